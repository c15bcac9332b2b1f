// FreeHand 11 drawings end with the trailer "Decode" 00 FF FF FF FF.
#include "raw/FileFH11Analyser.h"

#include "filesystems/tree/CRawFileInfo.h"
#include "raw/RawAnalyserGlue.h"

namespace {
// The bytes include a zero, so their length must be given explicitly rather than found as a C
// string.
constexpr uint8_t kTrailer[11] = {'D', 'e', 'c', 'o', 'd', 'e', 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
} // namespace

bool FileFH11Analyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    // Sixteen fixed bytes at 0 and the u16 at 34 both have to match before the hit is reported.
    return rawsig::MatchesBytes(
               r, 0,
               {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x01, 0x14, 0x00, 0x02, 0x00, 0x14, 0x1C, 0x01}) &&
           r.u16le(34) == 0x3131 && rawsig::Found(out, RawType::kFH11);
}

TextMarker FileFH11Analyser::Marker()
{
    // sizeof gives all 11 bytes; a length taken by strlen would stop at the zero after "Decode".
    return MakeTextMarker(kTrailer, sizeof kTrailer, 0);
}

SpanWalkResult FileFH11Analyser::Walk(SpanSource& source, const SpanWalkLimits& limits)
{
    // The size is whatever WalkTextMarker finds for the trailer.
    return WalkTextMarker(source, Marker(), limits);
}

bool FileFH11Analyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunSpanWalk(hit, device, Walk);
}
