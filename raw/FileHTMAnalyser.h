// Measures HTML pages up to their closing tag (at most 1 MiB); measures UTF-16 pages too, since hits of both
// kinds of page are handed to this analyser.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/FindTextMarker.h"

class FileHTMAnalyser : public IRawFileAnalyser {
public:
    FileHTMAnalyser() : IRawFileAnalyser(RawType::kHTM, RawSignature::FileHTMAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"HTM", rawsig::Key({'<'}), &MatchSignature};
    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::FileHTMAnalyser, sector, hit);
    }
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;

    static TextMarker Marker();
    static SpanWalkResult Walk(SpanSource& source, const SpanWalkLimits& limits);
};
