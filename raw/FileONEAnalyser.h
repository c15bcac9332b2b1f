// Note files (ONE): the file-type GUID; the size is the expected file length of the header, with a
// fixed 3 MiB when it is 0 or implausibly large.
#pragma once

#include "raw/RawHeaderAnalyser.h"

// A stated length of 0 or above 1 GiB is not trusted.
inline constexpr uint64_t kRawOneFallbackSize = 3145728;
inline constexpr uint64_t kRawOneMaxStatedSize = 1073741824;

class FileONEAnalyser : public RawHeaderAnalyser {
public:
    FileONEAnalyser() : RawHeaderAnalyser(RawType::kONE, RawSignature::FileONEAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!rawsig::MatchesBytes(
                r, 0, {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D, 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3}))
            return false;
        uint64_t size = r.u32le(196);
        if (size == 0 || size > kRawOneMaxStatedSize) size = kRawOneFallbackSize;
        return rawsig::Found(out, RawType::kONE, size);
    }
    static constexpr RawSignatureTest kSignature{"ONE", rawsig::Key({0xE4}), &MatchSignature};
};
