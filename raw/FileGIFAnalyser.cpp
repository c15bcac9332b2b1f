// GIF walker: after the screen descriptor and its colour table, extensions and images are skipped by their
// data sub-blocks until the trailer ";"; before the first image a bounded search finds the image descriptor,
// after it the blocks must follow one another.
#include "raw/FileGIFAnalyser.h"

#include "filesystems/tree/CRawFileInfo.h"
#include "raw/RawAnalyserGlue.h"

namespace {

constexpr int kTrailer = 0x3B;
constexpr int kExtension = 0x21;
constexpr int kImage = 0x2C;
constexpr int kMaxSearchSteps = 1024;

uint64_t ColourTableBytes(int flags)
{
    return (flags & 0x80) ? 3ull << (1 + (flags & 7)) : 0;
}

// Skips data sub-blocks from pos to their terminator; false on a read failure. Stops, leaving pos beyond
// the bound, when the walk passes the bound.
bool SkipSubBlocks(SpanCursor& cursor, uint64_t& pos, uint64_t bound)
{
    for (;;) {
        if (pos > bound) return true;
        const int n = cursor.Byte(pos);
        if (n < 0) return false;
        if (n == 0) return true;
        pos += uint64_t(n) + 1;
    }
}

} // namespace

bool FileGIFAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return (r.matches(0, "GIF87a") || r.matches(0, "GIF89a")) && rawsig::Found(out, RawType::kGIF);
}

SpanWalkResult FileGIFAnalyser::Walk(SpanSource& source, const SpanWalkLimits& limits)
{
    SpanCursor cursor(source);
    const int version = cursor.Byte(4);
    const int screenFlags = cursor.Byte(10);
    if (version < 0 || screenFlags < 0) return SpanWalkResult::Fail();
    const bool gif89 = version == '9';
    const uint64_t bound = limits.maxFileSize;
    uint64_t pos = 13 + ColourTableBytes(screenFlags);

    // Once an image was walked, bytes that cannot follow it (no extension, image or trailer where one must
    // stand, the device's end) are where the picture's own bytes end: a later file was written over its tail, or
    // it breaks off. It is kept that far and told damaged.
    bool imageSeen = false;
    const auto broken = [&](uint64_t at) { return imageSeen ? SpanWalkResult::Damaged(at) : SpanWalkResult::Fail(); };
    for (uint64_t passes = 1;; ++passes) {
        if (pos > bound) return SpanWalkResult::Sized(pos);
        int b = cursor.Byte(pos);
        if (b < 0) return broken(pos);
        if (b == kTrailer) return SpanWalkResult::Ended(pos + 1);
        const uint64_t blockStart = pos;

        while (b == kExtension) {
            pos += 2;
            if (!SkipSubBlocks(cursor, pos, bound)) return broken(blockStart);
            if (pos > bound) return SpanWalkResult::Sized(pos);
            ++pos;
            b = cursor.Byte(pos);
            if (b < 0) return broken(blockStart);
        }

        const uint64_t searchStart = pos;
        for (int steps = 0; b != kImage; b = cursor.Byte(pos)) {
            if (b < 0) return broken(searchStart);
            if (b == kTrailer && cursor.Byte(pos + 1) == 0) break;
            // After an image nothing else may stand here: the picture ends where its blocks stop.
            if (imageSeen) return broken(searchStart);
            if (++steps > kMaxSearchSteps) return SpanWalkResult::Fail();
            if (gif89 && b == kExtension) {
                const int skip = cursor.Byte(pos + 2);
                if (skip < 0) return SpanWalkResult::Fail();
                pos += uint64_t(skip);
            }
            ++pos;
        }
        if (b == kTrailer) continue;

        const int imageFlags = cursor.Byte(pos + 9);
        if (imageFlags < 0) return broken(blockStart);
        pos += 10 + ColourTableBytes(imageFlags) + 1;
        if (!SkipSubBlocks(cursor, pos, bound)) return broken(blockStart);
        if (pos > bound) return SpanWalkResult::Sized(pos);
        ++pos;
        imageSeen = true;
        if (cursor.Byte(pos) < 0) return broken(pos); // the data ends with the readable bytes
        if (passes % 10 == 0) limits.Pump();
    }
}

bool FileGIFAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunSpanWalk(hit, device, Walk);
}
