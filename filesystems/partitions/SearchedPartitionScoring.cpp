// Ranking, ordering and recommendation of found partitions.
#include "filesystems/partitions/SearchedPartitionScoring.h"

#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

uint64_t SaturatingMultiply(uint64_t a, uint64_t b)
{
    uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

// The partition's bytes; a range that cannot be expressed reaches the end of the address space, so it is
// never inside the device.
SectorRange ByteRange(const CSearchedPartitionInfo& p)
{
    const uint64_t unit = p.nSectorSize ? p.nSectorSize : 512;
    const uint64_t start = SaturatingMultiply(p.u64StartSector, unit);
    uint64_t length = SaturatingMultiply(p.u64SectorsCount, unit);
    if (start == std::numeric_limits<uint64_t>::max() ||
        SaturatingAdd(start, length) == std::numeric_limits<uint64_t>::max())
        length = std::numeric_limits<uint64_t>::max() - start;
    return {start, length};
}

double LogValue(uint64_t v)
{
    return v >= 2 ? std::log(double(v)) : double(v);
}

void MoveToSecondPlace(CSearchedPartitionList& list, CSearchedPartitionInfo* p)
{
    auto it = std::find(list.begin(), list.end(), p);
    if (it == list.end() || std::distance(list.begin(), it) < 2) return;
    list.erase(it);
    auto second = std::next(list.begin());
    p->dRank = (*second)->dRank;
    list.insert(second, p);
}

bool Overlap(const SectorRange& a, const SectorRange& b)
{
    return a.start < b.start + b.length && b.start < a.start + a.length;
}

// A volume formatted again keeps its old folders on the disk: the old volume is found beside the new one and
// overlaps it, so the pass above leaves it out. Where every recommended volume it overlaps shows far fewer
// folders (a fresh, empty format), it is recommended too: its files are built and shown rather than dropped
// unseen. A volume of another file system that overlaps a recommended one, and shows folders of its own or
// ranks high by its own structures, is the other side of a format from one file system to the other (the files
// written before it, or after it): both hold the user's files, so both are built.
constexpr double kOtherKindRank = 0.5;

void RecommendFormattedOverVolumes(CSearchedPartitionList& partitions)
{
    std::vector<CSearchedPartitionInfo*> more;
    for (CSearchedPartitionInfo* p : partitions) {
        if (p->bRecommended || p->dRank <= 0) continue;
        bool overlapsFewer = false, overlapsAsMany = false, overlapsOtherKind = false, overlapsSameKind = false,
             overlapsOnlyFat = true;
        for (const CSearchedPartitionInfo* r : partitions) {
            if (!r->bRecommended || r == p || !Overlap(ByteRange(*p), ByteRange(*r))) continue;
            (SaturatingMultiply(r->u64FoldersMatch, 4) < p->u64FoldersMatch ? overlapsFewer : overlapsAsMany) = true;
            (r->nFileSystemKind != p->nFileSystemKind ? overlapsOtherKind : overlapsSameKind) = true;
            overlapsOnlyFat = overlapsOnlyFat && r->GetKind() == kSearchedPartitionFAT;
        }
        const bool ownFiles = p->u64FoldersMatch > 0 || p->dRank >= kOtherKindRank;
        // A FAT layout that folders of its own show, without a boot sector of its own, beside a FAT volume
        // recommended over the same sectors, is an earlier format of it (its folders do not fit that volume's
        // layout): however many folders the newer one shows, the older one's files are built rather than
        // dropped unseen. Two volumes that both keep a boot sector stay the user's choice.
        const auto* fat =
            p->GetKind() == kSearchedPartitionFAT ? static_cast<const CFATSearchedPartitionInfo*>(p) : nullptr;
        const bool olderFat = fat && !(fat->GetFlags() & kFATFlagsAnyBoot) && p->u64FoldersMatch > 0 && overlapsOnlyFat;
        if ((p->u64FoldersMatch > 0 && overlapsFewer && !overlapsAsMany) ||
            (olderFat && overlapsSameKind && !overlapsOtherKind) ||
            (ownFiles && overlapsOtherKind && !overlapsSameKind))
            more.push_back(p);
    }
    for (CSearchedPartitionInfo* p : more) p->bRecommended = 1;
}

// A volume found by its own first structure with the table that structure names where it says: a FAT boot
// sector with a copy of its table, an NTFS boot sector (or its copy at the volume's end) with the $MFT or
// $MFTMirr records of the same geometry, an ext2 superblock with its group descriptors.
bool StandsWithItsTable(const CSearchedPartitionInfo& p)
{
    switch (p.GetKind()) {
    case kSearchedPartitionFAT: {
        const uint32_t flags = static_cast<const CFATSearchedPartitionInfo&>(p).GetFlags();
        return (flags & kFATFlagsAnyBoot) && (flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2));
    }
    case kSearchedPartitionNTFS: {
        const uint32_t flags = static_cast<const CSearchedNTFSPartitionInfo&>(p).GetFlags();
        return (flags & (kNtfsEvidenceFirstBootRecord | kNtfsEvidenceLastBootRecord)) &&
               (flags & (kNtfsEvidenceMftPair | kNtfsEvidenceSingleMft | kNtfsEvidenceMftMirr));
    }
    case kSearchedPartitionExt2: {
        const auto& ext2 = static_cast<const CExt2SearchedPartitionInfo&>(p);
        return ext2.HasTable() && ext2.IsTableValid();
    }
    default: return false;
    }
}

// A volume placed without a boot sector of its own: a FAT layout its folders show, an NTFS its records show (a
// lone $MFT record among them, which may be a copy the $MFTMirr kept of another volume's).
bool FoundWithoutItsBootSector(const CSearchedPartitionInfo& p)
{
    switch (p.GetKind()) {
    case kSearchedPartitionFAT:
        return !(static_cast<const CFATSearchedPartitionInfo&>(p).GetFlags() & kFATFlagsAnyBoot);
    case kSearchedPartitionNTFS:
        return !(static_cast<const CSearchedNTFSPartitionInfo&>(p).GetFlags() &
                 (kNtfsEvidenceFirstBootRecord | kNtfsEvidenceLastBootRecord));
    default: return false;
    }
}

// Whether the volume was found by the boot sector at its own first sector (a FAT or NTFS boot sector there).
bool FoundByItsFirstBootSector(const CSearchedPartitionInfo& p)
{
    switch (p.GetKind()) {
    case kSearchedPartitionFAT:
        return static_cast<const CFATSearchedPartitionInfo&>(p).GetFlags() & kFATFlagsPrimaryBoot;
    case kSearchedPartitionNTFS:
        return static_cast<const CSearchedNTFSPartitionInfo&>(p).GetFlags() & kNtfsEvidenceFirstBootRecord;
    default: return false;
    }
}

// Whether former, found without the boot sector at its own first sector (by the copy at its end, or by its
// records), begins where present was found by its own: that sector holds present's boot sector now, so former
// is a volume present was formatted over. One sector holds one boot sector: it is no longer former's.
bool LostItsFirstSectorTo(const CSearchedPartitionInfo& former, const CSearchedPartitionInfo& present)
{
    return (former.GetKind() == kSearchedPartitionFAT || former.GetKind() == kSearchedPartitionNTFS) &&
           !FoundByItsFirstBootSector(former) && FoundByItsFirstBootSector(present) &&
           ByteRange(former).start == ByteRange(present).start;
}

// Whether of two volumes the one that begins later begins in the data of the other, past its boot sector and
// tables: a partition made over part of an older volume, or an older one a newer partition covers. One that
// begins among the other's tables is the same volume formatted again a little moved, and stays the user's
// choice.
bool BeginsInTheOthersData(const CSearchedPartitionInfo& a, const CSearchedPartitionInfo& b)
{
    const CSearchedPartitionInfo& first = ByteRange(a).start <= ByteRange(b).start ? a : b;
    const CSearchedPartitionInfo& second = &first == &a ? b : a;
    const uint64_t unitFirst = first.nSectorSize ? first.nSectorSize : 512;
    const SectorRange later = ByteRange(second);
    return later.start > ByteRange(first).start &&
           later.start >= SaturatingMultiply(std::max(first.u64DataAreaStartSector, first.u64StartSector), unitFirst);
}

// The reverse of a re-format seen from the other side: the old volume's many folders outrank the present one,
// which a boot sector and its table show but whose few folders score low. Where every recommended volume it
// overlaps is one guessed from its folders or records alone (no boot sector of its own), the present volume is
// recommended too: its live files are built and saved rather than dropped unseen. A volume found by a copy of
// its boot sector (or by its records) whose first sector holds the present volume's boot sector is such a former
// volume too: the present one was formatted over it. So too where such a volume,
// however weak, was chosen first only because the present one overlaps another chosen before it. Likewise a
// volume made over part of another (a partition of a new table, or the old one's, beginning inside the other):
// where every recommended volume it overlaps stands with its own table too but begins elsewhere, both hold the
// user's files; each is built, and the files of the older one that the newer wrote over are told.
void RecommendPresentUnderFormerVolumes(CSearchedPartitionList& partitions)
{
    std::vector<CSearchedPartitionInfo*> more;
    for (CSearchedPartitionInfo* p : partitions) {
        if (p->bRecommended || p->dRank <= 0 || !StandsWithItsTable(*p)) continue;
        bool overlapsGuessed = false, overlapsStandingElsewhere = false, overlapsOther = false;
        for (const CSearchedPartitionInfo* r : partitions) {
            if (!r->bRecommended || r == p || !Overlap(ByteRange(*p), ByteRange(*r))) continue;
            const bool guessed = FoundWithoutItsBootSector(*r) || LostItsFirstSectorTo(*r, *p);
            const bool elsewhere = !guessed && StandsWithItsTable(*r) && BeginsInTheOthersData(*p, *r);
            (guessed ? overlapsGuessed : elsewhere ? overlapsStandingElsewhere : overlapsOther) = true;
        }
        if ((overlapsGuessed || overlapsStandingElsewhere) && !overlapsOther) more.push_back(p);
    }
    for (CSearchedPartitionInfo* p : more) p->bRecommended = 1;
}

// An NTFS formatted again in place with another cluster size: the boot sector of one of the two volumes (the
// newer's, or the older's copy at its end) shows a volume of its own cluster size at the start of the one
// recommended, whose records that one cannot read (their runs count clusters of the other size). Where every
// recommended volume it overlaps is an NTFS beginning there with another cluster size, or one that overlaps such an
// NTFS as well (built beside it all the same), the best such volume of each cluster size is recommended too: each
// build reads its own volume's files and tells the other's.
void RecommendOtherClusterSizesAtSameStart(CSearchedPartitionList& partitions)
{
    std::vector<CSearchedPartitionInfo*> more;
    for (CSearchedPartitionInfo* p : partitions) {
        if (p->bRecommended || p->dRank <= 0 || p->GetKind() != kSearchedPartitionNTFS ||
            static_cast<const CSearchedNTFSPartitionInfo*>(p)->GetSerialNumber() == 0 || p->bySectorsPerCluster == 0)
            continue;
        const auto sameStartOtherSize = [&](const CSearchedPartitionInfo* r) {
            return r->GetKind() == kSearchedPartitionNTFS && r->u64DataAreaStartSector == p->u64DataAreaStartSector &&
                   uint64_t(r->bySectorsPerCluster) * r->nSectorSize !=
                       uint64_t(p->bySectorsPerCluster) * p->nSectorSize;
        };
        std::vector<const CSearchedPartitionInfo*> atStart, other;
        for (const CSearchedPartitionInfo* r : partitions) {
            if (!r->bRecommended || r == p || !Overlap(ByteRange(*p), ByteRange(*r))) continue;
            (sameStartOtherSize(r) ? atStart : other).push_back(r);
        }
        // Another recommended volume in the way stands in the way of the one recommended at this start as well:
        // that one is built beside it all the same, and so is this one.
        const bool besideAll = std::all_of(other.begin(), other.end(), [&](const CSearchedPartitionInfo* r) {
            return std::any_of(atStart.begin(), atStart.end(),
                               [&](const CSearchedPartitionInfo* q) { return Overlap(ByteRange(*q), ByteRange(*r)); });
        });
        if (atStart.empty() || !besideAll) continue;
        // One of each start and cluster size: the best ranked (the list is in order of rank).
        const bool taken = std::any_of(more.begin(), more.end(), [&](const CSearchedPartitionInfo* m) {
            return m->u64DataAreaStartSector == p->u64DataAreaStartSector &&
                   uint64_t(m->bySectorsPerCluster) * m->nSectorSize ==
                       uint64_t(p->bySectorsPerCluster) * p->nSectorSize;
        });
        if (!taken) more.push_back(p);
    }
    for (CSearchedPartitionInfo* p : more) p->bRecommended = 1;
}

// An ext2 volume made over part of an older one (a partition created again further in, or the same one
// formatted again): the older volume's many copies and folders outrank the newer one, which then overlaps it
// and is left out, its live files dropped unseen. The superblock a volume was found by tells when it was made
// or last checked (mke2fs sets the check time), and when it was last written: one checked after every
// recommended ext2 volume it overlaps was last written was made after they were given up, so it is
// recommended too. The newest go first; one overlapping a newer volume already chosen is not (that one was
// made over it). An NTFS volume found by its records alone, neither of its boot sectors left, that begins
// inside the ext2 volume past its superblock does not stand in the way: the ext2 volume holds its first
// sectors now, and what it held is judged as written over by what the ext2 volume holds.
void RecommendNewerExt2OverOlder(CSearchedPartitionList& partitions)
{
    const auto ext2 = [](const CSearchedPartitionInfo* p) {
        return p->GetKind() == kSearchedPartitionExt2 ? static_cast<const CExt2SearchedPartitionInfo*>(p) : nullptr;
    };
    const auto lastWritten = [](const ext2_super_block& sb) {
        return std::max({sb.s_wtime, sb.s_mtime, sb.s_lastcheck});
    };
    const auto bootlessInside = [](const CSearchedPartitionInfo* r, const CSearchedPartitionInfo* p) {
        return r->u64StartSector > p->u64StartSector + 2 && r->GetKind() == kSearchedPartitionNTFS &&
               !(static_cast<const CSearchedNTFSPartitionInfo*>(r)->GetFlags() &
                 (kNtfsEvidenceFirstBootRecord | kNtfsEvidenceLastBootRecord));
    };
    std::vector<CSearchedPartitionInfo*> newest;
    for (CSearchedPartitionInfo* p : partitions)
        if (!p->bRecommended && p->dRank > 0 && ext2(p) && ext2(p)->Record().s_lastcheck != 0) newest.push_back(p);
    std::stable_sort(newest.begin(), newest.end(),
                     [&](const CSearchedPartitionInfo* a, const CSearchedPartitionInfo* b) {
                         return ext2(a)->Record().s_lastcheck > ext2(b)->Record().s_lastcheck;
                     });
    for (CSearchedPartitionInfo* p : newest) {
        const uint32_t made = ext2(p)->Record().s_lastcheck;
        bool overlaps = false, madeAfterEvery = true;
        for (const CSearchedPartitionInfo* r : partitions) {
            if (!r->bRecommended || r == p || !Overlap(ByteRange(*p), ByteRange(*r)) || bootlessInside(r, p)) continue;
            overlaps = true;
            const CExt2SearchedPartitionInfo* older = ext2(r);
            madeAfterEvery =
                madeAfterEvery && older && lastWritten(older->Record()) != 0 && made > lastWritten(older->Record());
        }
        if (overlaps && madeAfterEvery) p->bRecommended = 1;
    }
}

// Whether the volume was found by its own first structure: a FAT or NTFS boot sector at its first sector, or an
// ext2 superblock where the primary one lies (1024 bytes in).
bool FoundAtItsOwnStart(const CSearchedPartitionInfo& p)
{
    if (p.GetKind() != kSearchedPartitionExt2) return FoundByItsFirstBootSector(p);
    const auto& ext2 = static_cast<const CExt2SearchedPartitionInfo&>(p);
    const uint64_t unit = p.nSectorSize ? p.nSectorSize : 512;
    if (ext2.Record().s_block_group_nr != 0 || ext2.m_lowestSector < p.u64StartSector) return false;
    const uint64_t offset = SaturatingMultiply(ext2.m_lowestSector - p.u64StartSector, unit);
    return offset <= 1024 && 1024 < SaturatingAdd(offset, unit);
}

// Whether p and r are one volume seen twice: of one file system at one start (the same volume, or one formatted
// again there, whose first sector the other now holds), or a copy of r's boot sector elsewhere (a backup, or one
// kept in a file) giving r's own size and cluster size.
bool SameVolumeAs(const CSearchedPartitionInfo& p, const CSearchedPartitionInfo& r)
{
    if (p.GetKind() != r.GetKind()) return false;
    if (ByteRange(p).start == ByteRange(r).start) return true;
    return ByteRange(p).length == ByteRange(r).length &&
           uint64_t(p.bySectorsPerCluster) * p.nSectorSize == uint64_t(r.bySectorsPerCluster) * r.nSectorSize;
}

} // namespace

const SectorRange* CFreeRangeList::FindContaining(const SectorRange& range) const
{
    for (const SectorRange& r : m_ranges)
        if (r.Contains(range)) return &r;
    return nullptr;
}

void CFreeRangeList::Take(const SectorRange& range)
{
    for (auto it = m_ranges.begin(); it != m_ranges.end(); ++it) {
        if (!it->Contains(range)) continue;
        const SectorRange f = *it;
        it = m_ranges.erase(it);
        const uint64_t rangeEnd = range.start + range.length;
        const uint64_t freeEnd = f.start + f.length;
        if (rangeEnd < freeEnd) it = m_ranges.insert(it, {rangeEnd, freeEnd - rangeEnd});
        if (range.start > f.start) m_ranges.insert(it, {f.start, range.start - f.start});
        return;
    }
}

void RankSearchedPartitions(CSearchedPartitionList& partitions)
{
    auto value = [](const CSearchedPartitionInfo* p) {
        return SaturatingAdd(SaturatingAdd(p->u64EvidenceScore, SaturatingMultiply(50, p->u64FoldersMatch)),
                             p->u64FilesMatch);
    };
    uint64_t best = 0;
    for (const CSearchedPartitionInfo* p : partitions) best = std::max(best, value(p));
    const double d = best >= 2 ? std::log(double(best)) : 1.0;
    for (CSearchedPartitionInfo* p : partitions) p->dRank = LogValue(value(p)) / d;
}

void SortPartitionsByScore(CSearchedPartitionList& partitions)
{
    // std::list::sort is stable.
    partitions.sort(
        [](const CSearchedPartitionInfo* a, const CSearchedPartitionInfo* b) { return a->dRank > b->dRank; });
}

void SelectRecommendedPartitions(CSearchedPartitionList& partitions, uint64_t deviceSectors, uint32_t deviceSectorSize)
{
    const uint64_t deviceBytes = SaturatingMultiply(deviceSectors, deviceSectorSize ? deviceSectorSize : 512);
    std::vector<CSearchedPartitionInfo*> candidates(partitions.begin(), partitions.end());
    CFreeRangeList free(SectorRange{0, deviceBytes});
    int picks = 0;
    for (;;) {
        CSearchedPartitionInfo* best = nullptr;
        for (CSearchedPartitionInfo* p : candidates)
            if (p->dRank > 0 && (!best || p->dRank > best->dRank) && free.IsFree(ByteRange(*p))) best = p;
        if (!best) break;
        best->bRecommended = 1;
        free.Take(ByteRange(*best));
        std::erase_if(candidates, [&](CSearchedPartitionInfo* p) { return p == best || !free.IsFree(ByteRange(*p)); });
        if (picks < 4) MoveToSecondPlace(partitions, best);
        ++picks;
    }

    RecommendFormattedOverVolumes(partitions);
    RecommendPresentUnderFormerVolumes(partitions);
    RecommendOtherClusterSizesAtSameStart(partitions);
    RecommendNewerExt2OverOlder(partitions);

    constexpr uint64_t kWholeDiskSlack = 16777216;
    for (CSearchedPartitionInfo* p : partitions) {
        const uint64_t bytes = SaturatingMultiply(p->u64SectorsCount, p->nSectorSize ? p->nSectorSize : 512);
        const uint64_t difference = bytes > deviceBytes ? bytes - deviceBytes : deviceBytes - bytes;
        // A candidate nothing on the disk speaks for (neither evidence nor folders nor files) is no volume.
        if (difference > kWholeDiskSlack || p->dRank <= 0) continue;
        if (p != partitions.front()) {
            p->bWholeDisk = 1;
            p->bRecommended = 1;
            MoveToSecondPlace(partitions, p);
        }
        break;
    }
}

std::vector<const CSearchedPartitionInfo*> VolumesLeftOut(const CSearchedPartitionList& partitions)
{
    std::vector<const CSearchedPartitionInfo*> out;
    for (const CSearchedPartitionInfo* p : partitions) {
        if (p->bRecommended || p->dRank <= 0 || !StandsWithItsTable(*p) || !FoundAtItsOwnStart(*p)) continue;
        const bool another = std::any_of(partitions.begin(), partitions.end(), [&](const CSearchedPartitionInfo* r) {
            if (!r->bRecommended || r == p) return false;
            // One that begins in the data of a chosen volume is kept there, in its files or its free space.
            const bool inItsData = ByteRange(*p).start > ByteRange(*r).start && Overlap(ByteRange(*p), ByteRange(*r)) &&
                                   BeginsInTheOthersData(*p, *r);
            return SameVolumeAs(*p, *r) || inItsData;
        });
        if (!another) out.push_back(p);
    }
    return out;
}
