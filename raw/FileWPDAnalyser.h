// WordPerfect documents, graphics and presentations (WPD, WPG, SHW): FF "WPC" with a known product
// and file type; the size is the file size field at 20.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileWPDAnalyser : public RawHeaderAnalyser {
public:
    FileWPDAnalyser() : RawHeaderAnalyser(RawType::kWPD, RawSignature::FileWPDAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!rawsig::MatchesBytes(r, 0, {0xFF, 'W', 'P', 'C'})) return false;
        int type = 0;
        if (rawsig::MatchesBytes(r, 8, {0x01, 0x0A, 0x02, 0x01}) &&
            rawsig::MatchesBytes(r, 14, {0x00, 0x02, 0x05, 0x00}))
            type = RawType::kWPD;
        else if (rawsig::MatchesBytes(r, 8, {0x01, 0x16, 0x02, 0x00}) &&
                 rawsig::MatchesBytes(r, 14, {0x00, 0x00, 0x03, 0x00}))
            type = RawType::kWPG;
        else if (rawsig::MatchesBytes(r, 8, {0x0F, 0x0F, 0x01, 0x00}) &&
                 rawsig::MatchesBytes(r, 14, {0x00, 0x00, 0x03, 0x00}))
            type = RawType::kSHW;
        return type != 0 && rawsig::Found(out, type, r.u32le(20));
    }
    static constexpr RawSignatureTest kSignature{"WPD", rawsig::Key({0xFF}), &MatchSignature};
};
