// A ZIP entry's data against its stated sizes and CRC-32: stored data is summed as it lies, deflated data is
// inflated into a fixed buffer and the output summed and counted.
#include "raw/ZipEntryCheck.h"

#include "raw/RawWalk.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kEncryptedFlag = 0x0001;

ZipEntryVerdict Verdict(ZipEntryVerdict::Kind kind, uint64_t goodBytes = 0)
{
    return {kind, goodBytes};
}

} // namespace

struct ZipEntryChecker::Inflater {
    z_stream z{};
    bool ready = false;
    // Left unset: inflate writes every byte before it is summed, and zeroing 64 KiB for each checker cost
    // more than checking a short entry.
    std::array<Bytef, 65536> out;
    Inflater() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; } // raw deflate, as ZIP entries hold it
    ~Inflater()
    {
        if (ready) inflateEnd(&z);
    }
};

ZipEntryChecker::ZipEntryChecker(uint64_t inflateBudget) : m_budget(inflateBudget) {}

ZipEntryChecker::~ZipEntryChecker() = default;

ZipEntryVerdict ZipEntryChecker::Check(RawWalk& walk, uint64_t dataStart, const ZipEntryFacts& facts)
{
    if ((facts.flags & kEncryptedFlag) != 0) return Verdict(ZipEntryVerdict::Kind::kUnchecked);
    const uint64_t limit = walk.Limit();
    if (dataStart > limit || !walk.WithinBound(dataStart)) return Verdict(ZipEntryVerdict::Kind::kUnchecked);
    const bool held = facts.compressedSize <= limit - dataStart;
    // An empty entry some writers mark deflated without writing even an empty stream.
    if (facts.compressedSize == 0 && facts.size == 0 && facts.crc == 0) return Verdict(ZipEntryVerdict::Kind::kGood);
    if (facts.method == kStored && held) return CheckStored(walk, dataStart, facts);
    // Deflated data that runs past the limit is inflated as far as the limit: where its stream breaks before,
    // a later file lies over it.
    if (facts.method == kDeflated)
        return CheckDeflated(walk, dataStart, facts, held ? facts.compressedSize : limit - dataStart);
    return Verdict(ZipEntryVerdict::Kind::kUnchecked);
}

ZipEntryVerdict ZipEntryChecker::CheckStored(RawWalk& walk, uint64_t dataStart, const ZipEntryFacts& facts)
{
    // Stored bytes cannot tell where foreign data begins: a damaged entry keeps all its stated bytes.
    if (facts.compressedSize != facts.size) return Verdict(ZipEntryVerdict::Kind::kDamaged, facts.compressedSize);
    RawSectorReader& reader = walk.Reader();
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t done = 0; done < facts.size;) {
        walk.Step();
        const std::span<const uint8_t> held = reader.GetSpan(dataStart + done);
        if (held.empty()) return Verdict(ZipEntryVerdict::Kind::kDamaged, facts.compressedSize);
        const uint64_t take = std::min<uint64_t>({held.size(), facts.size - done, UINT_MAX});
        crc = crc32(crc, held.data(), uInt(take));
        done += take;
    }
    if (uint32_t(crc) != facts.crc) return Verdict(ZipEntryVerdict::Kind::kDamaged, facts.compressedSize);
    return Verdict(ZipEntryVerdict::Kind::kGood);
}

ZipEntryVerdict ZipEntryChecker::CheckDeflated(RawWalk& walk, uint64_t dataStart, const ZipEntryFacts& facts,
                                               uint64_t available)
{
    if (!m_inflater) m_inflater = std::make_unique<Inflater>();
    Inflater& inflater = *m_inflater;
    if (!inflater.ready || inflateReset(&inflater.z) != Z_OK) return Verdict(ZipEntryVerdict::Kind::kUnchecked);
    z_stream& z = inflater.z;
    RawSectorReader& reader = walk.Reader();

    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t consumed = 0;
    uint64_t produced = 0;
    int status = Z_OK;
    while (consumed < available && status == Z_OK) {
        walk.Step();
        const std::span<const uint8_t> held = reader.GetSpan(dataStart + consumed);
        if (held.empty()) return Verdict(ZipEntryVerdict::Kind::kDamaged, consumed);
        const uint64_t room = std::min<uint64_t>({held.size(), available - consumed, UINT_MAX});
        z.next_in = const_cast<Bytef*>(held.data());
        z.avail_in = uInt(room);
        // Inflate until the input is taken and no output waits in zlib.
        do {
            z.next_out = inflater.out.data();
            z.avail_out = uInt(inflater.out.size());
            status = inflate(&z, Z_NO_FLUSH);
            const uint64_t got = inflater.out.size() - z.avail_out;
            crc = crc32(crc, inflater.out.data(), uInt(got));
            produced += got;
            // More data than stated: the entry is not what its header says, whatever follows.
            if (produced > facts.size) return Verdict(ZipEntryVerdict::Kind::kDamaged, consumed + (room - z.avail_in));
            if (produced > m_budget) {
                m_budget = 0;
                return Verdict(ZipEntryVerdict::Kind::kUnchecked);
            }
            // No progress with the input given: more is read below.
            if (status == Z_BUF_ERROR) status = Z_OK;
        } while (status == Z_OK && (z.avail_in != 0 || z.avail_out == 0));
        consumed += room - z.avail_in;
    }
    m_budget -= produced;
    if (status == Z_MEM_ERROR) return Verdict(ZipEntryVerdict::Kind::kUnchecked);
    // The stream breaks where bytes that are no deflate data begin (or runs on past the stated size).
    if (status != Z_OK && status != Z_STREAM_END) return Verdict(ZipEntryVerdict::Kind::kDamaged, consumed);
    // Whole as far as the limit: the walk tells the cut.
    if (status == Z_OK && available < facts.compressedSize) return Verdict(ZipEntryVerdict::Kind::kUnchecked);
    if (status != Z_STREAM_END || produced != facts.size || uint32_t(crc) != facts.crc)
        return Verdict(ZipEntryVerdict::Kind::kDamaged, facts.compressedSize);
    return Verdict(ZipEntryVerdict::Kind::kGood);
}
