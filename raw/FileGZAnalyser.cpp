// gzip: measured by inflating its members with zlib; the inflated bytes are thrown away.
#include "raw/FileGZAnalyser.h"

#include "raw/RawWalk.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kGzipMagic[3] = {0x1F, 0x8B, 0x08};
// Inflated bytes one file may cost the scan (over all its members): a stream of a huge ratio is not followed
// further and cannot be vouched for.
constexpr uint64_t kMaxInflatedBytes = uint64_t(4) << 30;

struct InflateStream {
    z_stream z{};
    bool ready = false;
    InflateStream() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; } // gzip wrapper only
    ~InflateStream()
    {
        if (ready) inflateEnd(&z);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

bool StartsMember(RawSectorReader& reader, uint64_t offset)
{
    uint8_t head[3];
    return reader.Read(offset, head, sizeof head) && std::equal(head, head + 3, kGzipMagic);
}

// zlib stopped on the member's trailer: its data inflated to its end, but the CRC-32 or the length the trailer
// states is not that of the inflated bytes. zlib stops on a wrong CRC-32 before the length behind it (at pos): when
// that is wrong too, the trailer is no more the member's than its data, whose end lies in other bytes that happen
// to close a stream: the member breaks off.
bool TrailerFailed(RawSectorReader& reader, const z_stream& z, int status, uint64_t pos)
{
    if (status != Z_DATA_ERROR || z.msg == nullptr) return false;
    if (std::strcmp(z.msg, "incorrect length check") == 0) return true;
    if (std::strcmp(z.msg, "incorrect data check") != 0) return false;
    uint8_t length[4];
    if (!reader.Read(pos, length, sizeof length)) return true;
    const uint32_t stated =
        uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 | uint32_t(length[3]) << 24;
    return stated == uint32_t(z.total_out);
}

} // namespace

int MeasureGzipMembers(RawWalk& walk)
{
    RawSectorReader& reader = walk.Reader();
    const uint64_t limit = walk.Limit();
    auto stream = std::make_unique<InflateStream>();
    if (!stream->ready) return 0;
    z_stream& z = stream->z;
    // Thrown away: only the length of the input matters.
    auto scratch = std::make_unique<std::array<Bytef, 65536>>();

    uint64_t end = 0; // the end of the last whole member
    uint64_t inflated = 0;
    bool damaged = false;
    bool failedOwnCheck = false;
    bool cutAtLimit = false;
    uint64_t pos = 0; // the input taken by zlib so far
    bool first = true;
    while (pos < limit && StartsMember(reader, pos)) {
        if (!first && inflateReset(&z) != Z_OK) break;
        int status = Z_OK;
        while (status == Z_OK) {
            walk.Step();
            const std::span<const uint8_t> held = reader.GetSpan(pos);
            const uint64_t room = std::min<uint64_t>({held.size(), limit - pos, UINT_MAX});
            if (room == 0) break; // the member runs past the device or the size option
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
            // Past the bound the member cannot be checked to its end: it stops where zlib got to.
            if (inflated > kMaxInflatedBytes) status = Z_DATA_ERROR;
        }
        if (status != Z_STREAM_END) {
            // A broken first member (its data breaks off, or the trailer's CRC-32 or length does not match what
            // was inflated) is kept as far as it could be read when it gave any data at all, and told damaged;
            // a broken later one is not part of the file.
            if (first && z.total_out != 0) {
                end = pos;
                // Still whole as far as it went when the maximal RAW file size option stopped it: cut there.
                const bool atSizeOption =
                    status == Z_OK && pos >= walk.MaxSize() && walk.BytesToDeviceEnd() > walk.MaxSize();
                cutAtLimit = atSizeOption;
                damaged = !atSizeOption;
                // Its data ran to the trailer: the contents are damaged, they do not break off.
                failedOwnCheck = damaged && inflated <= kMaxInflatedBytes && TrailerFailed(reader, z, status, pos);
                // zlib stops on a wrong CRC-32 before the length behind it: the member's own bytes run to the end
                // of its trailer.
                if (failedOwnCheck && std::strcmp(z.msg, "incorrect data check") == 0) end = std::min(pos + 4, limit);
            }
            break;
        }
        end = pos;
        first = false;
    }
    if (end == 0) return 0;
    walk.Hit()->SetSize(end);
    walk.Hit()->SetDamaged(damaged);
    walk.Hit()->SetFailedOwnCheck(failedOwnCheck);
    if (cutAtLimit) walk.Hit()->SetCutAtLimit(true);
    return 1;
}

bool FileGZAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return rawsig::MatchesBytes(r, 0, {0x1F, 0x8B, 0x08}) && rawsig::Found(out, RawType::kGZ);
}

bool FileGZAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunRawWalk(hit, device, MeasureGzipMembers);
}
