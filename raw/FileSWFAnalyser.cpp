// Flash movies: an uncompressed one by its length field, a compressed one by inflating its zlib stream.
#include "raw/FileSWFAnalyser.h"

#include "raw/RawWalk.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr uint64_t kStreamStart = 8;
// Inflated bytes one movie may cost the scan; its length field is a u32, so a whole movie never needs more.
constexpr uint64_t kMaxInflatedBytes = uint64_t(UINT32_MAX);

bool IsZlibHeader(uint8_t cmf, uint8_t flg)
{
    // Deflate with a window of at most 32 KiB, no preset dictionary, and the check bits that make the pair a
    // multiple of 31.
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && ((cmf << 8) | flg) % 31 == 0;
}

struct ZlibStream {
    z_stream z{};
    bool ready = false;
    ZlibStream() { ready = inflateInit(&z) == Z_OK; }
    ~ZlibStream()
    {
        if (ready) inflateEnd(&z);
    }
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;
};

} // namespace

bool FileSWFAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    const bool plain = r.matches(0, "FWS");
    if (!plain && !r.matches(0, "CWS")) return false;
    const uint8_t version = r.u8(3);
    const uint32_t length = r.u32le(4);
    if (!r || version < (plain ? 1 : 6) || version > kMaxVersion || length < kMinLength) return false;
    if (plain) return rawsig::Found(out, RawType::kSWF, length);
    return IsZlibHeader(r.u8(8), r.u8(9)) && rawsig::Found(out, RawType::kSWF);
}

int MeasureCompressedSwf(RawWalk& walk)
{
    RawSectorReader& reader = walk.Reader();
    RawSignatureMatch found;
    {
        const std::span<const uint8_t> head = reader.GetSpan(0);
        if (head.size() < kRawMatchBytes ||
            !FileSWFAnalyser::MatchSignature(bytes::ByteReader(head.first(kRawMatchBytes)), found) || found.size != 0)
            return 0;
    }
    const uint64_t body = reader.GetReader(0).u32le(4) - kStreamStart; // the inflated bytes the header states
    const uint64_t limit = walk.Limit();
    auto stream = std::make_unique<ZlibStream>();
    if (!stream->ready) return 0;
    z_stream& z = stream->z;
    // Thrown away: only the length of the input matters.
    auto scratch = std::make_unique<std::array<Bytef, 65536>>();

    uint64_t pos = kStreamStart; // the input taken by zlib so far
    uint64_t inflated = 0;
    int status = Z_OK;
    // Inflated to the stream's end, past the stated length too: a stream that ends tells its own length.
    while (status == Z_OK && inflated <= kMaxInflatedBytes) {
        walk.Step();
        const std::span<const uint8_t> held = pos < limit ? reader.GetSpan(pos) : std::span<const uint8_t>();
        const uint64_t room = std::min<uint64_t>({held.size(), limit - std::min(pos, limit), UINT_MAX});
        if (room == 0) break; // the stream runs past the device, its readable bytes or the size option
        z.next_in = const_cast<Bytef*>(held.data());
        z.avail_in = uInt(room);
        do {
            z.next_out = scratch->data();
            z.avail_out = uInt(scratch->size());
            status = inflate(&z, Z_NO_FLUSH);
            inflated += scratch->size() - z.avail_out;
            // Z_BUF_ERROR: no progress was possible with the input given; more is read below.
            if (status == Z_BUF_ERROR) status = Z_OK;
        } while (status == Z_OK && (z.avail_in != 0 || z.avail_out == 0) && inflated <= kMaxInflatedBytes);
        pos += room - z.avail_in;
    }
    // A stream that gives nothing is no movie (a chance signature in other data).
    if (inflated == 0) return 0;
    CRawFileInfo* hit = walk.Hit();
    hit->SetSize(pos);
    if (status == Z_STREAM_END && inflated == body) {
        hit->SetEndFound(true);
        return 1;
    }
    // The stream ran to its end, but either does not give the length the header states or its Adler-32 (the last 4
    // bytes, taken by zlib before it compares) is not that of what it gave: the movie's contents are damaged, its
    // data does not break off. When both fail, the stream's end is no more the movie's than its length: a stream
    // that broke off into other bytes ends where those happen to, and the movie is told as breaking off.
    const bool adlerFailed =
        status == Z_DATA_ERROR && z.msg != nullptr && std::strcmp(z.msg, "incorrect data check") == 0;
    if ((status == Z_STREAM_END && inflated != body) || (adlerFailed && inflated == body)) {
        hit->SetDamaged(true);
        hit->SetFailedOwnCheck(true);
        return 1;
    }
    // Still whole as far as it went when the maximal RAW file size option stopped it: cut there.
    if (status == Z_OK && inflated <= body && pos >= walk.MaxSize() && walk.BytesToDeviceEnd() > walk.MaxSize()) {
        hit->SetCutAtLimit(true);
        return 1;
    }
    hit->SetDamaged(true);
    return 1;
}

bool FileSWFAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    if (hit == nullptr) return false;
    bool compressed = false;
    try {
        RawSectorReader reader(device, hit->GetStartSector());
        compressed = reader.GetReader(0).matches(0, "CWS");
    } catch (...) {
        hit->SetSize(0);
        return false;
    }
    if (!compressed) return RawHeaderAnalyser::Analyse(hit, device);
    return RunRawWalk(hit, device, MeasureCompressedSwf);
}
