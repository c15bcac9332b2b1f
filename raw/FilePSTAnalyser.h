// Personal mail folders (PST): "!BDN"; the size is the file size of the ANSI or Unicode header, else 1 MiB.
#pragma once

#include "raw/RawHeaderAnalyser.h"

// The size taken when the header states none.
inline constexpr uint64_t kRawDefaultPstSize = 1048576;

class FilePSTAnalyser : public RawHeaderAnalyser {
public:
    FilePSTAnalyser() : RawHeaderAnalyser(RawType::kPST, RawSignature::FilePSTAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!r.matches(0, "!BDN")) return false;
        switch (r.u8(10)) {
        case 14: return rawsig::Found(out, RawType::kPST, r.u32le(168));
        // The Unicode form keeps a 64-bit file size; its low half alone would wrap files past 4 GiB.
        case 23: return rawsig::Found(out, RawType::kPST, r.u64le(184));
        default: return rawsig::Found(out, RawType::kPST, kRawDefaultPstSize);
        }
    }
    static constexpr RawSignatureTest kSignature{"PST", rawsig::Key({'!'}), &MatchSignature};
};
