// Measures QuickTime files (and files of other ftyp brands) by adding up their top-level atoms.
#pragma once

#include "raw/IRawFileAnalyser.h"

class FileMOVAnalyser : public IRawFileAnalyser {
public:
    FileMOVAnalyser() : IRawFileAnalyser(RawType::kMOV, RawSignature::FileMOVAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"MOV", rawsig::Key({'f'}, 4), &MatchSignature};

    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::FileMOVAnalyser, sector, hit);
    }
    // Size: for QuickTime files (brand "qt  ", no ftyp, or a brand of other than printable characters) the leading run of free, mdat, pnot, moov, wide and ftyp
    // atoms (0 when the first atom is none of them); for other brands the leading run of ISO base-media boxes
    // (WalkIsoBoxes).
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
    bool HoldsNestedHits() const override { return true; }
    bool KeepsWholeNestedFiles() const override { return true; }
};
