// Windows metafiles (WMF), with or without the placeable header; the size is the metafile's word count
// doubled (plus the 22-byte placeable header).
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileWMFAnalyser : public RawHeaderAnalyser {
public:
    FileWMFAnalyser() : RawHeaderAnalyser(RawType::kWMF, RawSignature::FileWMFAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (rawsig::MatchesBytes(r, 0, {0x01, 0x00, 0x09, 0x00})) {
            if (r.u16le(16) != 0) return false;
            return rawsig::Found(out, RawType::kWMF, 2 * uint64_t(r.u32le(6)));
        }
        if (!rawsig::MatchesBytes(r, 0, {0xD7, 0xCD, 0xC6, 0x9A})) return false;
        uint16_t checksum = 0;
        for (size_t at = 0; at < 20; at += 2) checksum ^= r.u16le(at);
        if (r.u16le(20) != checksum || r.u16le(4) != 0 || r.u32le(16) != 0 ||
            !rawsig::MatchesBytes(r, 22, {0x01, 0x00, 0x09, 0x00}) || r.u16le(38) != 0)
            return false;
        return rawsig::Found(out, RawType::kWMF, 22 + 2 * uint64_t(r.u32le(28)));
    }
    static constexpr RawSignatureTest kSignature{"WMF", rawsig::Key({0x01, 0xD7}), &MatchSignature};
};
