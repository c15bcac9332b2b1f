// Mail store files (DBX): one of the known class GUIDs; the size is the file size field at 124.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileDBXAnalyser : public RawHeaderAnalyser {
public:
    FileDBXAnalyser() : RawHeaderAnalyser(RawType::kDBX, RawSignature::FileDBXAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        static constexpr uint8_t kHead[4] = {0xCF, 0xAD, 0x12, 0xFE};
        static constexpr uint8_t kMailTail[11] = {0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};
        static constexpr uint8_t kFolders[12] = {0x30, 0x9D, 0xFE, 0x26, 0x8F, 0x1A,
                                                 0xD2, 0x11, 0xAA, 0xBF, 0x00, 0x60};
        bool known = false;
        // The first form is four fixed bytes. They are followed by either a fifth byte of C5, C6
        // or C7 plus the eleven-byte tail, or the twelve folder bytes.
        if (r.matches(0, kHead)) {
            const uint8_t b = r.u8(4);
            known = ((b == 0xC5 || b == 0xC6 || b == 0xC7) && r.matches(5, kMailTail)) || r.matches(4, kFolders);
        }
        // When the first form fails, an eight-byte header is tried.
        if (!known) known = rawsig::MatchesBytes(r, 0, {0x4A, 0x4D, 0x46, 0x36, 0x03, 0x00, 0x10, 0x00});
        // Either form takes the 32-bit value at 124 as the size with no further check, so a zero
        // size is reported as it stands.
        return known && rawsig::Found(out, RawType::kDBX, r.u32le(124));
    }
    // The key bytes are the first bytes of the two header forms.
    static constexpr RawSignatureTest kSignature{"DBX", rawsig::Key({0xCF, 0x4A}), &MatchSignature};
};
