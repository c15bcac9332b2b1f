// Measures standard MIDI files by following their track chunks.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/SpanWalk.h"

class FileMIDAnalyser : public IRawFileAnalyser {
public:
    FileMIDAnalyser() : IRawFileAnalyser(RawType::kMID, RawSignature::FileMIDAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"MID", rawsig::Key({'M'}), &MatchSignature};
    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::FileMIDAnalyser, sector, hit);
    }
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;

    // The walk over the file's bytes.
    static SpanWalkResult Walk(SpanSource& source, const SpanWalkLimits& limits);
};
