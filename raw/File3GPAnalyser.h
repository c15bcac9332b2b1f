// Measures 3GPP and 3GPP2 files (brands 3gp* and 3g2*) by adding up their top-level atoms.
#pragma once

#include "raw/IRawFileAnalyser.h"

class File3GPAnalyser : public IRawFileAnalyser {
public:
    File3GPAnalyser() : IRawFileAnalyser(RawType::k3GP, RawSignature::File3GPAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"3GP", rawsig::Key({'f', 'F'}, 4), &MatchSignature};

    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::File3GPAnalyser, sector, hit);
    }
    // Size: the first atom and the mdat, moov, free, moof and mfra atoms after it, at most 501 atoms in all.
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
    bool HoldsNestedHits() const override { return true; }
    bool KeepsWholeNestedFiles() const override { return true; }
};
