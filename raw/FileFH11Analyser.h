// Measures FreeHand 11 drawings up to their fixed trailer.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/FindTextMarker.h"

class FileFH11Analyser : public IRawFileAnalyser {
public:
    FileFH11Analyser() : IRawFileAnalyser(RawType::kFH11, RawSignature::FileFH11Analyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    // The entry is keyed on 0x1C, the first byte of the fixed opening.
    static constexpr RawSignatureTest kSignature{"FH11", rawsig::Key({0x1C}), &MatchSignature};
    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        // Matching goes through the shared signature table entry, which calls MatchSignature.
        return MatchRawSignature(RawSignature::FileFH11Analyser, sector, hit);
    }
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;

    // This returns the 11-byte trailer marker that Walk searches for.
    static TextMarker Marker();
    // The walk is static, so it can run over any SpanSource.
    static SpanWalkResult Walk(SpanSource& source, const SpanWalkLimits& limits);
};
