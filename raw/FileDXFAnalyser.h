// Measures drawing exchange files up to their end-of-file line.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/FindTextMarker.h"

class FileDXFAnalyser : public IRawFileAnalyser {
public:
    FileDXFAnalyser() : IRawFileAnalyser(RawType::kDXF, RawSignature::FileDXFAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    // The entry is keyed on the space that opens the signature text.
    static constexpr RawSignatureTest kSignature{"DXF", rawsig::Key({' '}), &MatchSignature};
    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        // Matching goes through the shared signature table entry for this analyser, which uses
        // MatchSignature.
        return MatchRawSignature(RawSignature::FileDXFAnalyser, sector, hit);
    }
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;

    // This returns the "EOF\r\n" marker that Walk searches for.
    static TextMarker Marker();
    // The walk is static, so it can run over any SpanSource without an analyser object.
    static SpanWalkResult Walk(SpanSource& source, const SpanWalkLimits& limits);
};
