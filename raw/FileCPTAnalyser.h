// Measures Corel PHOTO-PAINT images through the chain of offsets in their header.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/SpanWalk.h"

class FileCPTAnalyser : public IRawFileAnalyser {
public:
    FileCPTAnalyser() : IRawFileAnalyser(RawType::kCPT, RawSignature::FileCPTAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"CPT", rawsig::Key({'C'}), &MatchSignature};
    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::FileCPTAnalyser, sector, hit);
    }
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;

    // The walk over the file's bytes.
    static SpanWalkResult Walk(SpanSource& source, const SpanWalkLimits& limits);
};
