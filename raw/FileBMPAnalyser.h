// Bitmaps (BMP): "BM" with a 40- or 124-byte information header; the size is the header's file size.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileBMPAnalyser : public RawHeaderAnalyser {
public:
    FileBMPAnalyser() : RawHeaderAnalyser(RawType::kBMP, RawSignature::FileBMPAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!r.matches(0, "BM") || r.u16le(6) != 0 || r.u16le(8) != 0) return false;
        const uint32_t dibSize = r.u32le(14);
        if (dibSize != 40 && dibSize != 124) return false;
        return rawsig::Found(out, RawType::kBMP, r.u32le(2));
    }
    static constexpr RawSignatureTest kSignature{"BMP", rawsig::Key({'B'}), &MatchSignature};
};
