// Money files (MNY): "MSISAM Database" at 4; their length is not stated, so a fixed 1 MiB is taken.
#pragma once

#include "raw/RawHeaderAnalyser.h"

// The fixed size of Money files.
inline constexpr uint64_t kRawMnySize = 1048576;

class FileMNYAnalyser : public RawHeaderAnalyser {
public:
    FileMNYAnalyser() : RawHeaderAnalyser(RawType::kMNY, RawSignature::FileMNYAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        return r.matches(4, "MSISAM Database") && rawsig::Found(out, RawType::kMNY, kRawMnySize);
    }
    static constexpr RawSignatureTest kSignature{"MNY", rawsig::Key({'M'}, 4), &MatchSignature};
};
