// Measures GIF images by walking their extensions, image descriptors and data sub-blocks to the trailer.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/SpanWalk.h"

class FileGIFAnalyser : public IRawFileAnalyser {
public:
    FileGIFAnalyser() : IRawFileAnalyser(RawType::kGIF, RawSignature::FileGIFAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"GIF", rawsig::Key({'G'}), &MatchSignature};
    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(RawSignature::FileGIFAnalyser, sector, hit);
    }
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;

    // The walk over the file's bytes.
    static SpanWalkResult Walk(SpanSource& source, const SpanWalkLimits& limits);
};
