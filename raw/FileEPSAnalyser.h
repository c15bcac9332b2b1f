// Encapsulated PostScript with a binary header (EPS): the size is where the last of its PostScript, WMF
// and TIFF parts ends.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileEPSAnalyser : public RawHeaderAnalyser {
public:
    FileEPSAnalyser() : RawHeaderAnalyser(RawType::kEPS, RawSignature::FileEPSAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!rawsig::MatchesBytes(r, 0, {0xC5, 0xD0, 0xD3, 0xC6}) || !rawsig::MatchesBytes(r, 28, {0xFF, 0xFF}))
            return false;
        const uint8_t a = rawsig::Lower(r.u8(30));
        const uint8_t b = rawsig::Lower(r.u8(31));
        if (!((a == 0x25 && b == 0x21) || (a == 0 && b == 0) || (a == 'i' && b == 'i'))) return false;
        // The file ends where the last of its three parts (PostScript, WMF and TIFF preview) ends; an absent part
        // has offset and length 0.
        uint64_t end = 0;
        for (size_t at : {4u, 12u, 20u}) end = std::max(end, uint64_t(r.u32le(at)) + r.u32le(at + 4));
        return rawsig::Found(out, RawType::kEPS, end);
    }
    static constexpr RawSignatureTest kSignature{"EPS", rawsig::Key({0xC5}), &MatchSignature};
};
