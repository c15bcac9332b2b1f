// Measures QuickTime files (and files of other ftyp brands) by adding up their top-level atoms.
#pragma once

#include "raw/IRawFileAnalyser.h"

// The RAW type of an ISO base-media file from its ftyp box (the first sector's bytes): kAVIF, kHEIC, or kMOV for
// every other brand.
int IsoImageType(bytes::ByteReader ftyp);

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
    // HEIF and AVIF pictures (by their major brand, or a generic image brand with a compatible AV1 brand) get
    // the types kHEIC and kAVIF.
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
    bool HoldsNestedHits() const override { return true; }
    bool KeepsWholeNestedFiles() const override { return true; }
};
