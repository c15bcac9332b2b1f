// The ustar walk: header, data rounded up to 512 bytes, next header, until the all-zero end blocks and the zeros
// that fill the last record.
#include "raw/FileTARAnalyser.h"

#include "raw/ArchiveHeaders.h"
#include "raw/RawWalk.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t kTarRecordSize = 20 * kTarBlockSize;

// GNU tar writes whole records of 20 blocks (10,240 bytes): the end of the record after the end blocks when the
// bytes up to it are zeros and lie on the device within the size option; end otherwise.

uint64_t AfterRecordPadding(RawWalk& walk, uint64_t end)
{
    const uint64_t recordEnd = (end + kTarRecordSize - 1) / kTarRecordSize * kTarRecordSize;
    if (recordEnd > walk.Limit()) return end;
    for (uint64_t at = end; at < recordEnd;) {
        const std::span<const uint8_t> held = walk.Reader().GetSpan(at);
        if (held.empty()) return end;
        const size_t n = size_t(std::min<uint64_t>(held.size(), recordEnd - at));
        if (std::any_of(held.begin(), held.begin() + ptrdiff_t(n), [](uint8_t b) { return b != 0; })) return end;
        at += n;
    }
    return recordEnd;
}

// The bytes of one member (its header and its data rounded up to whole blocks); 0 when it would wrap the offset.
uint64_t TarMemberLength(std::span<const uint8_t> header, uint64_t offset)
{
    // Below 2^34 (eleven digits): the rounding cannot wrap.
    const uint64_t size = ParseTarSize(header.subspan(124, 12));
    // The data is padded to whole 512-byte blocks, whatever the device's sector size.
    const uint64_t member = kTarBlockSize + (size + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize;
    return member > UINT64_MAX - offset ? 0 : member;
}

// The offset of the first block of [from, to) that is a ustar header; to when none is, or the bytes cannot be read.
uint64_t FindTarHeader(RawWalk& walk, uint64_t from, uint64_t to)
{
    for (uint64_t at = from; at < to;) {
        const std::span<const uint8_t> held = walk.Reader().GetSpan(at);
        const uint64_t blocks = std::min<uint64_t>(held.size() / kTarBlockSize, (to - at) / kTarBlockSize);
        if (blocks == 0) return to;
        walk.Step();
        for (uint64_t k = 0; k < blocks; ++k) {
            const std::span<const uint8_t> block = held.subspan(size_t(k * kTarBlockSize), kTarBlockSize);
            if (block[257] == 'u' && ClassifyTarHeader(block) == TarHeaderKind::Member) return at + k * kTarBlockSize;
        }
        at += blocks * kTarBlockSize;
    }
    return to;
}

// Follows the headers of an archive from its header at `at` while they lie before `next`; answers where the chain
// stopped: at its end block or a block that is no header before `next`, at `next` itself, or past it (a member
// whose data runs over `next`).
uint64_t FollowTarChain(RawWalk& walk, uint64_t at, uint64_t next)
{
    while (at < next) {
        walk.Step();
        const std::span<const uint8_t> header = walk.Reader().GetSpan(at);
        if (ClassifyTarHeader(header) != TarHeaderKind::Member) return at;
        const uint64_t member = TarMemberLength(header, at);
        if (member == 0) return UINT64_MAX;
        at += member;
    }
    return at;
}

// Where the archive's own bytes end inside the data [from, next) of one of its members: ustar headers carry no
// offset, so a newer archive written over this one from a block of that data shows only by its chain of headers.
// One whose chain stops within the data, or reaches the next header where this archive's own lies, is part of the
// data (an archive kept in the archive); one whose chain steps over that place was written over this archive
// there. Answers the newer archive's start, or next when there is none.
uint64_t FindArchiveWrittenOver(RawWalk& walk, uint64_t from, uint64_t next)
{
    const uint64_t to = std::min(next, walk.Limit());
    for (uint64_t at = from; at < to;) {
        const uint64_t found = FindTarHeader(walk, at, to);
        if (found >= to) break;
        const uint64_t stopped = FollowTarChain(walk, found, next);
        if (stopped > next) return found;
        at = std::max(stopped, found + kTarBlockSize);
    }
    return next;
}

// Who wrote a member: its owner's ids and names, and the format's magic and version. The members of one archive
// share it as a rule; a newer archive of another owner written over an older one changes it where it begins.
bool SameOwner(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    auto same = [&](size_t at, size_t n) {
        return std::equal(a.begin() + ptrdiff_t(at), a.begin() + ptrdiff_t(at + n), b.begin() + ptrdiff_t(at));
    };
    return a.size() >= kTarBlockSize && b.size() >= kTarBlockSize && same(108, 16) && same(257, 72);
}

// How far past an archive's end its own members are looked for.
constexpr uint64_t kResumeSearchBytes = uint64_t(1) << 20;

// Whether, in the bytes from `from` on, a chain of members of the owner of `first` resumes and closes with end
// blocks (whose zeros fill the record of this archive, counted from its start, when `filledRecord`): the older
// archive's members after a newer one written over its middle. A chain that begins on a 4 KiB boundary from this
// archive's start may be another archive that merely follows on the disk (a file of a volume of 4 KiB clusters
// begins there): it tells nothing.
constexpr uint64_t kFileStartAlign = 4096;
bool OwnerChainResumes(RawWalk& walk, uint64_t from, std::span<const uint8_t> first, bool filledRecord = true)
{
    const uint64_t to = std::min(walk.Limit(), from + kResumeSearchBytes);
    for (uint64_t at = from; at < to;) {
        const uint64_t found = FindTarHeader(walk, at, to);
        if (found >= to) return false;
        if (found % kFileStartAlign != 0 && SameOwner(walk.Reader().GetSpan(found), first)) {
            const uint64_t stopped = FollowTarChain(walk, found, walk.Limit());
            if (stopped < walk.Limit() && ClassifyTarHeader(walk.Reader().GetSpan(stopped)) == TarHeaderKind::End) {
                uint64_t end = stopped + kTarBlockSize;
                if (IsTarZeroBlock(walk.Reader().GetSpan(end))) end += kTarBlockSize;
                if (!filledRecord || AfterRecordPadding(walk, end) % kTarRecordSize == 0) return true;
            }
        }
        at = found + kTarBlockSize;
    }
    return false;
}

// The offset of the first byte in [from, to) that is not zero; to when there is none or the bytes cannot be read.
uint64_t FirstNonZero(RawWalk& walk, uint64_t from, uint64_t to)
{
    for (uint64_t at = from; at < to;) {
        const std::span<const uint8_t> held = walk.Reader().GetSpan(at);
        if (held.empty()) return to;
        const size_t n = size_t(std::min<uint64_t>(held.size(), to - at));
        const auto found = std::find_if(held.begin(), held.begin() + ptrdiff_t(n), [](uint8_t b) { return b != 0; });
        if (found != held.begin() + ptrdiff_t(n)) return at + uint64_t(found - held.begin());
        at += n;
    }
    return to;
}

// A newer archive written from the place of one of an older one's member headers, known by its record.
struct NewerByRecord {
    uint64_t start = 0;     // its first header, from this archive's start; 0 when none shows
    uint64_t recordEnd = 0; // the end of its last record
};

// Writers fill an archive's last record with zeros counted from its own start, so where the zeros after the end
// blocks stop tells where the archive began. When they stop (other bytes follow) before this archive's record is
// filled, on a record counted from one of its later member headers, the archive that closed here may have begun
// at that header. Zeros that run on past this archive's record tell nothing: a file's slack stops anywhere.
NewerByRecord NewerArchiveByItsRecord(RawWalk& walk, const std::vector<uint64_t>& headers, uint64_t closed)
{
    if (closed % kTarRecordSize == 0) return {};
    const uint64_t to = std::min(walk.Limit(), (closed + kTarRecordSize - 1) / kTarRecordSize * kTarRecordSize);
    const uint64_t stop = FirstNonZero(walk, closed, to);
    if (stop >= to) return {};
    for (const uint64_t h : headers)
        if (h != 0 && h < closed && (stop - h) % kTarRecordSize == 0) return {h, stop};
    return {};
}

int MeasureTar(RawWalk& walk)
{
    RawSectorReader& reader = walk.Reader();
    uint64_t offset = 0;
    // The first member's header, and where the owner first changed; whether it changed back after.
    std::vector<uint8_t> first;
    // Where each member header stands.
    std::vector<uint64_t> headers;
    uint64_t ownerChangedAt = 0;
    bool ownerChangedBack = false;
    // Members of size 0 (folders, links, empty files) are ordinary members: only the zero block ends the
    // archive. Each header adds at least 512 bytes, so the bound ends the walk.
    while (walk.WithinBound(offset)) {
        walk.Step();
        const std::span<const uint8_t> header = reader.GetSpan(offset);
        const TarHeaderKind kind = ClassifyTarHeader(header);
        if (kind == TarHeaderKind::NotTar) {
            if (offset == 0) return 0;
            // Cut short where its next header should stand: the archive ends after its last whole member, and
            // is not whole.
            walk.Hit()->SetDamaged(true);
            break;
        }
        if (kind == TarHeaderKind::End) {
            offset += kTarBlockSize;
            // Writers close an archive with two zero blocks, and fill its last record with zeros.
            if (IsTarZeroBlock(reader.GetSpan(offset))) offset += kTarBlockSize;
            const uint64_t closed = offset;
            offset = AfterRecordPadding(walk, offset);
            walk.Hit()->SetEndFound(true);
            // A newer archive written from the place of one of this one's member headers shows no seam (ustar
            // headers carry no offset): the chain runs on through the newer's members to its end. It shows when
            // the owner changed once for good along the chain and, past the end, members of the first owner
            // resume and close with their own end: this archive's own bytes end where the owner changed.
            if (ownerChangedAt != 0 && !ownerChangedBack && OwnerChainResumes(walk, offset, first)) {
                walk.Hit()->SetDamaged(true);
                walk.Hit()->SetSize(ownerChangedAt);
                return 1;
            }
            // The same owner's newer archive over an older one shows when two things meet: the zeros after its
            // end blocks fill a record counted from one of this archive's member headers but not this archive's
            // own record, and past them this archive's members resume and close on its own record (so its writer
            // fills records, and would have filled this one). This archive's own bytes then end at that header,
            // and the newer one is a file of its own. Members of the first owner resuming past an archive that
            // fills no record (a writer that fills none, as bsdtar writing a file does) place no seam: the archive
            // is told not whole at its full size, which holds every byte. Either sign alone past an archive that
            // filled its record tells nothing: zeros that stop on a record of one of its headers may be a file's
            // slack, and an older archive's last members with their long run of zeros may follow a whole one.
            if (headers.size() > 1 && offset == closed && closed % kTarRecordSize != 0) {
                const NewerByRecord newer = NewerArchiveByItsRecord(walk, headers, closed);
                if (newer.start != 0 && OwnerChainResumes(walk, newer.recordEnd, first)) {
                    walk.Hit()->SetDamaged(true);
                    walk.Hit()->SetSize(newer.start);
                    return 1;
                }
                if (OwnerChainResumes(walk, offset, first, false)) walk.Hit()->SetDamaged(true);
            }
            break;
        }
        headers.push_back(offset);
        if (offset == 0) {
            first.assign(header.begin(), header.begin() + ptrdiff_t(std::min<uint64_t>(header.size(), kTarBlockSize)));
        } else if (ownerChangedAt == 0 && !SameOwner(header, first)) {
            ownerChangedAt = offset;
        } else if (ownerChangedAt != 0 && SameOwner(header, first)) {
            ownerChangedBack = true;
        }
        const uint64_t member = TarMemberLength(header, offset);
        if (member == 0) break;
        // A newer archive written over this one's member data ends this one where it begins, told damaged.
        if (member > kTarBlockSize) {
            const uint64_t own = FindArchiveWrittenOver(walk, offset + kTarBlockSize, offset + member);
            if (own < offset + member) {
                walk.Hit()->SetDamaged(true);
                walk.Hit()->SetEndFound(true);
                walk.Hit()->SetSize(own);
                return 1;
            }
        }
        offset += member;
    }
    walk.Hit()->SetSize(offset);
    return 1;
}

} // namespace

bool FileTARAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return r.matches(257, "ustar") && rawsig::Found(out, RawType::kTAR);
}

bool FileTARAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunRawWalk(hit, device, MeasureTar);
}
