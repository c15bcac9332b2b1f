// Bitmaps (BMP): "BM" with a 40- or 124-byte information header; the size is the header's file size.
#pragma once

#include "raw/RawHeaderAnalyser.h"

#include <algorithm>

class FileBMPAnalyser : public RawHeaderAnalyser {
public:
    FileBMPAnalyser() : RawHeaderAnalyser(RawType::kBMP, RawSignature::FileBMPAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!r.matches(0, "BM") || r.u16le(6) != 0 || r.u16le(8) != 0) return false;
        const uint32_t dibSize = r.u32le(14);
        if (dibSize != 40 && dibSize != 124) return false;
        rawsig::Found(out, RawType::kBMP, r.u32le(2));
        out.whole = RowsFillTheStatedSize(r, dibSize, out.size);
        return true;
    }
    // Uncompressed rows (plain or with colour masks) after the stated pixel-data offset end exactly at the stated
    // file size.
    static bool RowsFillTheStatedSize(bytes::ByteReader r, uint32_t dibSize, uint64_t size)
    {
        const uint32_t dataOffset = r.u32le(10);
        const int64_t width = int32_t(r.u32le(18));
        const int64_t height = int32_t(r.u32le(22));
        const uint16_t planes = r.u16le(26);
        const uint16_t bits = r.u16le(28);
        const uint32_t compression = r.u32le(30);
        if (!r || planes != 1 || width <= 0 || height == 0 || dataOffset < 14 + dibSize) return false;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
        if (compression != 0 && compression != 3) return false;
        const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
        const uint64_t rows = uint64_t(height < 0 ? -height : height);
        if (rowBytes != 0 && rows > (size - std::min<uint64_t>(size, dataOffset)) / rowBytes) return false;
        return uint64_t(dataOffset) + rowBytes * rows == size;
    }
    static constexpr RawSignatureTest kSignature{"BMP", rawsig::Key({'B'}), &MatchSignature};
};
