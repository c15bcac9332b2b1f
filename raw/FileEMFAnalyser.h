// Enhanced metafiles (EMF): " EMF" at 40 in the header record; the size is the header's byte count.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileEMFAnalyser : public RawHeaderAnalyser {
public:
    FileEMFAnalyser() : RawHeaderAnalyser(RawType::kEMF, RawSignature::FileEMFAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!r.matches(40, " EMF") || r.u16le(58) != 0) return false;
        const uint32_t size = r.u32le(48);
        return size != 0 && rawsig::Found(out, RawType::kEMF, size);
    }
    static constexpr RawSignatureTest kSignature{"EMF", rawsig::Key({' '}, 40), &MatchSignature};
};
