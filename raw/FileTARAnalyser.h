// Measures ustar archives by stepping over 512-byte member headers and their data.
#pragma once

#include "raw/IRawFileAnalyser.h"

class FileTARAnalyser : public IRawFileAnalyser {
public:
    FileTARAnalyser() : IRawFileAnalyser(RawType::kTAR, RawSignature::FileTARAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"TAR", rawsig::Key({'u'}, 257), &MatchSignature};

    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::FileTARAnalyser, sector, hit);
    }
    // Size: through the all-zero block that ends the archive (and the second one when it follows). An archive cut
    // short ends after its last whole member, told damaged; one that a newer archive was written over (a header
    // chain that begins in a member's data and steps over the place of the next header; or, from one of its member
    // headers on, members of another owner, or zeros that fill the newer one's record, while its own members
    // resume after the newer one's end) ends where the newer begins, told damaged; the newer is a file of its own.
    // Where only some of that shows, the archive keeps its size and is told damaged.
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
    bool HoldsNestedHits() const override { return true; }
};
