// 3D Studio scenes (3DS): main chunk 4D4D followed by the editor chunk 3D3D; the size is the main
// chunk's length.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class File3DSAnalyser : public RawHeaderAnalyser {
public:
    File3DSAnalyser() : RawHeaderAnalyser(RawType::k3DS, RawSignature::File3DSAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (r.u16le(0) != 0x4D4D || r.u16le(16) != 0x3D3D) return false;
        const uint32_t size = r.u32le(2);
        if (size == 0 || size < r.u32le(18)) return false;
        return rawsig::Found(out, RawType::k3DS, size);
    }
    static constexpr RawSignatureTest kSignature{"3DS", rawsig::Key({0x4D}), &MatchSignature};
};
