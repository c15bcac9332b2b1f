// Icons and cursors (ICO, CUR): up to 16 directory entries; the size is the directory plus every image.
#pragma once

#include "raw/RawHeaderAnalyser.h"

// A larger sum of entries is no icon.
inline constexpr uint64_t kRawIcoMaxSize = 1048576;
inline constexpr uint32_t kRawIcoMaxEntrySize = 10485760;

class FileICOAnalyser : public RawHeaderAnalyser {
public:
    FileICOAnalyser() : RawHeaderAnalyser(RawType::kICO, RawSignature::FileICOAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        const uint16_t kind = r.u16le(2);
        if (r.u16le(0) != 0 || (kind != 1 && kind != 2)) return false;
        const uint16_t count = r.u16le(4);
        if (count < 1 || count > 16) return false;
        uint64_t size = 6;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t entry = 6 + 16 * size_t(i);
            const uint32_t bytes = r.u32le(entry + 8);
            if (r.u8(entry + 3) != 0 || r.u16le(entry + 6) > 256 || bytes > kRawIcoMaxEntrySize ||
                r.u32le(entry + 12) > kRawIcoMaxEntrySize)
                return false;
            size += 16 + uint64_t(bytes);
        }
        if (size > kRawIcoMaxSize) return false;
        return rawsig::Found(out, kind == 1 ? RawType::kICO : RawType::kCUR, size);
    }
    static constexpr RawSignatureTest kSignature{"ICO", rawsig::Key({0x00}), &MatchSignature};
};
