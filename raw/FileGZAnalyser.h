// gzip files (GZ): 1F 8B 08. A gzip member does not state its length, so the file is measured by running its
// deflate stream to the end with zlib: the member's header, its compressed data and its 8-byte trailer (CRC-32
// and length, both checked), then any further members that follow directly.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class RawWalk;

class FileGZAnalyser : public RawHeaderAnalyser {
public:
    FileGZAnalyser() : RawHeaderAnalyser(RawType::kGZ, RawSignature::FileGZAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"GZ", rawsig::Key({0x1F}), &MatchSignature};

    // Size: every whole member from the start. A first member that breaks off (damaged data, the end of the
    // device, 4 GiB inflated) is kept up to the last byte zlib took when it gave any data, and marked damaged; one
    // whose trailer's CRC-32 or length (not both) is wrong is kept to its trailer's end and marked failing its own
    // check; one stopped by the maximal RAW file size option is marked cut at the limit; otherwise 0.
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
};

// The measuring walk of FileGZAnalyser (sets the hit's size; 1 on success, 0 when nothing was measured).
int MeasureGzipMembers(RawWalk& walk);
