// PNG walker (big-endian): the image header must be the first chunk and give a positive width and height; the
// chunks are then followed to the end chunk, none beyond 20 MiB, each checked against its CRC-32; an absurd
// length or a chunk type of other than letters after image data ends the file where it stands, damaged.
#include "raw/FilePNGAnalyser.h"

#include "core/bytes/ByteReader.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "raw/RawAnalyserGlue.h"

#include <zlib.h>

#include <algorithm>

namespace {
constexpr uint64_t kMaxOffset = 20971520;
} // namespace

bool FilePNGAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return rawsig::MatchesBytes(r, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) &&
           rawsig::Found(out, RawType::kPNG);
}

namespace {

// Chunk types are four ASCII letters.
bool IsChunkType(std::span<const uint8_t> type)
{
    for (const uint8_t c : type)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// The chunk at offset (length given) holds the CRC-32 of its type and data that it states; false also when
// any of its bytes cannot be read.
bool ChunkCrcMatches(SpanCursor& cursor, uint64_t offset, uint32_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const uint64_t summedEnd = offset + 8 + uint64_t(length);
    for (uint64_t at = offset + 4; at < summedEnd;) {
        const std::span<const uint8_t> bytes = cursor.At(at);
        if (bytes.empty()) return false;
        const uint64_t take = std::min<uint64_t>(bytes.size(), summedEnd - at);
        crc = crc32(crc, bytes.data(), uInt(take));
        at += take;
    }
    bytes::ByteReader stored(cursor.Bytes(summedEnd, 4));
    const uint32_t stated = stored.u32be(0);
    return stored.ok() && stated == uint32_t(crc);
}

} // namespace

SpanWalkResult FilePNGAnalyser::Walk(SpanSource& source, const SpanWalkLimits& limits)
{
    SpanCursor cursor(source);
    bytes::ByteReader head(cursor.Bytes(0, 24));
    if (!head.matches(12, "IHDR")) return SpanWalkResult::Fail();
    const auto width = static_cast<int32_t>(head.u32be(16));
    const auto height = static_cast<int32_t>(head.u32be(20));
    if (!head || width <= 0 || height <= 0) return SpanWalkResult::Fail();

    // Every chunk's CRC is checked: a mismatch (bytes written over the image) or a walk that ends without the
    // end chunk (the image's tail written over, or broken off) gives a damaged file. Where the chunks stop
    // making sense, the image's own bytes end; before any image data, nothing there is an image.
    uint64_t offset = 8;
    bool seenData = false;
    bool damaged = false;
    const auto broken = [&](uint64_t at) { return seenData ? SpanWalkResult::Damaged(at) : SpanWalkResult::Fail(); };
    for (uint64_t chunks = 1;; ++chunks) {
        if (offset > kMaxOffset) return broken(offset);
        if (offset > limits.maxFileSize) return SpanWalkResult::Sized(offset);
        bytes::ByteReader chunk(cursor.Bytes(offset, 8));
        const uint32_t length = chunk.u32be(0);
        if (!chunk) return broken(offset);
        if (length > kMaxOffset || !IsChunkType(chunk.span(4, 4))) return broken(offset);
        const bool end = chunk.matches(4, "IEND");
        seenData = seenData || chunk.matches(4, "IDAT");
        if (!ChunkCrcMatches(cursor, offset, length)) damaged = true;
        offset += 12 + uint64_t(length);
        // All chunks to the end chunk are there: a CRC that does not match is contents written over.
        if (end) return damaged ? SpanWalkResult::FailedOwnCheck(offset) : SpanWalkResult::Ended(offset);
        if (chunks % 10 == 0) limits.Pump();
    }
}

bool FilePNGAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunSpanWalk(hit, device, Walk);
}
