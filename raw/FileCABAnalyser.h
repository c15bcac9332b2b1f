// Cabinet archives (CAB): "MSCF" version 1.3; the size is the cabinet size field.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileCABAnalyser : public RawHeaderAnalyser {
public:
    FileCABAnalyser() : RawHeaderAnalyser(RawType::kCAB, RawSignature::FileCABAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        // Besides the tag, the three 32-bit fields at 4, 12 and 20 must be zero and the 16-bit
        // version at 24 must be 0x0103.
        if (!r.matches(0, "MSCF") || r.u32le(4) != 0 || r.u32le(12) != 0 || r.u32le(20) != 0 || r.u16le(24) != 0x0103)
            return false;
        const uint32_t size = r.u32le(8);
        // A zero cabinet size is refused, so the header cannot yield a hit without a length.
        return size != 0 && rawsig::Found(out, RawType::kCAB, size);
    }
    static constexpr RawSignatureTest kSignature{"CAB", rawsig::Key({'M'}), &MatchSignature};
};
