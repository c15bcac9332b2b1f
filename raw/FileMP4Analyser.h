// Measures MPEG-4 files (every brand of the ISO base media family: isom, iso2 to iso9, mp41, mp42, avc1, dash,
// M4A, M4V and their kin, fragmented or not) by adding up their top-level atoms. Sounds (major brand "M4A ") and
// audiobooks ("M4B ") get the types kM4A and kM4B, and are saved as .m4a and .m4b.
#pragma once

#include "raw/IRawFileAnalyser.h"

class FileMP4Analyser : public IRawFileAnalyser {
public:
    FileMP4Analyser() : IRawFileAnalyser(RawType::kMP4, RawSignature::FileMP4Analyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"MP4", rawsig::Key({'f', 'F'}, 4), &MatchSignature};

    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::FileMP4Analyser, sector, hit);
    }
    // Size: the first atom and the top-level boxes of the file after it (IsMp4FileAtom), at most 501 atoms in all.
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
    bool HoldsNestedHits() const override { return true; }
    bool KeepsWholeNestedFiles() const override { return true; }
};
