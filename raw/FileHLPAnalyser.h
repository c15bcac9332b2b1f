// Help files (HLP): magic 3F 5F 03 00; the size is the file size field at 12.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileHLPAnalyser : public RawHeaderAnalyser {
public:
    FileHLPAnalyser() : RawHeaderAnalyser(RawType::kHLP, RawSignature::FileHLPAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!rawsig::MatchesBytes(r, 0, {0x3F, 0x5F, 0x03, 0x00})) return false;
        const uint32_t size = r.u32le(12);
        if (size < 512 || size < r.u32le(4)) return false;
        return rawsig::Found(out, RawType::kHLP, size);
    }
    static constexpr RawSignatureTest kSignature{"HLP", rawsig::Key({0x3F}), &MatchSignature};
};
