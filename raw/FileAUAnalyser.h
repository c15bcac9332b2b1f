// Sun/NeXT audio (AU): ".snd" with a known data size; the size is the data offset plus the data size.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileAUAnalyser : public RawHeaderAnalyser {
public:
    FileAUAnalyser() : RawHeaderAnalyser(RawType::kAU, RawSignature::FileAUAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!r.matches(0, ".snd")) return false;
        const uint32_t dataOffset = r.u32be(4);
        const uint32_t dataSize = r.u32be(8);
        if (dataOffset <= 23 || dataSize == 0xFFFFFFFF) return false;
        return rawsig::Found(out, RawType::kAU, uint64_t(dataOffset) + dataSize);
    }
    static constexpr RawSignatureTest kSignature{"AU", rawsig::Key({'.'}), &MatchSignature};
};
