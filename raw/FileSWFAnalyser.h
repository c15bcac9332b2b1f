// Flash movies (SWF): "FWS" or "CWS"; the size is the file length field.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileSWFAnalyser : public RawHeaderAnalyser {
public:
    FileSWFAnalyser() : RawHeaderAnalyser(RawType::kSWF, RawSignature::FileSWFAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        return (r.matches(0, "FWS") || r.matches(0, "CWS")) && rawsig::Found(out, RawType::kSWF, r.u32le(4));
    }
    static constexpr RawSignatureTest kSignature{"SWF", rawsig::Key({'F', 'C'}), &MatchSignature};
};
