// Flash movies (SWF): "FWS" (uncompressed) or "CWS" (zlib), a version byte, then the u32 length of the movie
// uncompressed. An uncompressed movie is as long as that field says. A compressed one is not: its zlib stream
// from offset 8 is inflated to its end, and its length is the header and the bytes the stream took.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class RawWalk;

class FileSWFAnalyser : public RawHeaderAnalyser {
public:
    FileSWFAnalyser() : RawHeaderAnalyser(RawType::kSWF, RawSignature::FileSWFAnalyser) {}

    // The highest version byte taken: every player version so far writes far lower; a movie's version byte
    // names the player that plays it.
    static constexpr uint8_t kMaxVersion = 64;
    // Header, the smallest frame rectangle, frame rate, frame count and the end tag.
    static constexpr uint32_t kMinLength = 15;

    // "FWS" with a version of 1 to kMaxVersion and a length of at least kMinLength: size the length. "CWS" with a
    // version of 6 (the first that compresses) to kMaxVersion, such a length and a zlib header at 8 (deflate, a
    // window of at most 32 KiB, no preset dictionary, its check bits right): measured by Analyse. Anything else,
    // such as "CWS" in random bytes, is no movie.
    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"SWF", rawsig::Key({'F', 'C'}), &MatchSignature};

    // An uncompressed movie by its header (RawHeaderAnalyser). A compressed one by inflating it: whole when the
    // stream ends and gave the stated length; failing its own check, to the stream's end, when the stream ends but
    // either gives more or fewer bytes than stated or its Adler-32 does not match; damaged, up to the last byte
    // zlib took, when the stream breaks off, both fail, or it runs on past 4 GiB; cut at the limit when the
    // maximal RAW file size option stops it; size 0 (no movie) when it gives no bytes.
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
};

// The measuring walk of a compressed movie (sets the hit's size; 1 when measured, 0 when not).
int MeasureCompressedSwf(RawWalk& walk);
