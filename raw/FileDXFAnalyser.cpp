// Drawing exchange files end with the line "EOF" followed by CR LF.
#include "raw/FileDXFAnalyser.h"

#include "filesystems/tree/CRawFileInfo.h"
#include "raw/RawAnalyserGlue.h"

bool FileDXFAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    // The opening group codes and names must match exactly, with every line ended by CR LF.
    return r.matches(0, "  0\r\nSECTION\r\n  2\r\nHEADER\r\n") && rawsig::Found(out, RawType::kDXF);
}

TextMarker FileDXFAnalyser::Marker()
{
    // All five bytes must match, CR LF included.
    return MakeTextMarker("EOF\r\n", 5, 0);
}

SpanWalkResult FileDXFAnalyser::Walk(SpanSource& source, const SpanWalkLimits& limits)
{
    // The size is whatever WalkTextMarker finds for that marker.
    return WalkTextMarker(source, Marker(), limits);
}

bool FileDXFAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunSpanWalk(hit, device, Walk);
}
