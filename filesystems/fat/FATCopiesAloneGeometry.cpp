// The cluster geometry of a FAT volume known only from its table copies and root.
#include "filesystems/fat/FATCopiesAloneGeometry.h"

#include "core/devices/IStorageDevice.h"
#include "core/devices/PartitionTableSectors.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/tree/FileSystemKind.h"

#include <algorithm>
#include <span>

namespace {

// Cluster sizes tried, in device sectors: 512 bytes to 128 KiB through 512-byte sectors.
constexpr uint32_t kMostSectorsPerCluster = 256;
// Sectors read between the root's first and the first file sector, at most (a root of 65535 entries).
constexpr uint64_t kMostRootSectors = 4096;
// Device sectors a table can be longer than its entries need by rounding alone (to a 4 KiB volume sector).
constexpr uint64_t kRoundingSlack = 8;

// Files a root lists, at most (a root of 65535 entries).
constexpr size_t kMostRootFiles = 65535;
// Links followed along the chains of all the root's files, at most: a root of many entries naming one long
// chain would otherwise walk it once for each.
constexpr uint64_t kMostChainLinks = 1u << 20;

// The sectors a table of sectorsPerFAT device sectors can be longer than its entries need by rounding: it is a
// whole number of the volume's sectors, so one of those divides its length, and rounding adds less than one.
uint64_t RoundingSlack(uint32_t sectorsPerFAT)
{
    return std::min<uint64_t>(kRoundingSlack, sectorsPerFAT & (~sectorsPerFAT + 1));
}

// The end of the partition that the disk's partition table (an MBR, or a GPT whose CRCs vouch for it) gives to
// sector: a volume made there fills no more than its partition. UINT64_MAX where the disk has no table that can
// be read or none of its entries holds sector. An extended partition holding it bounds its logical ones.
uint64_t EndOfPartitionHolding(IStorageDevice* device, uint64_t sector)
{
    uint64_t end = UINT64_MAX;
    for (const TableExtent& e : ReadTableExtents(device))
        if (e.first <= sector && sector < e.end) end = std::min(end, e.end);
    return end;
}

struct GeometryCandidate {
    FATClusterGeometry geometry;
    bool clusterAtData = false;
    bool tight = false;
};

// What the root between rootStart and the first file sector lists: each live file's size with the length of the
// chain the table gives it (files whose chain is free or broken are left out), and the lowest first cluster of
// any entry, live or deleted.
struct RootListing {
    std::vector<std::pair<uint64_t, uint64_t>> sizeAndClusters;
    uint64_t lowest = UINT64_MAX;
};

RootListing ReadRootListing(IStorageDevice* device, uint64_t rootStart, uint64_t firstFileSector,
                            const IFATTable& table)
{
    RootListing listing;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    std::vector<uint8_t> sector(size_t(device->GetSectorSize()), 0);
    uint64_t links = 0;
    for (uint64_t s = rootStart; s < firstFileSector; ++s) {
        if (!device->ReadSectors(sector.data(), s, 1)) return listing;
        const std::span<const uint8_t> bytes(sector);
        for (size_t at = 0; at + fat::kDirEntrySize <= bytes.size(); at += fat::kDirEntrySize) {
            const CFATDirEntry e(bytes.subspan(at, fat::kDirEntrySize));
            if (e.IsEndMarker() || !e.IsValidEntry(false, checks)) return listing;
            if (e.IsLongNameEntry() || e.IsVolumeLabel() || e.IsDotEntry() || e.IsDotDotEntry()) continue;
            const uint32_t first = e.GetFirstCluster() & 0xFFFF;
            if (first < 2) continue;
            listing.lowest = std::min<uint64_t>(listing.lowest, first);
            if (e.IsDeleted() || e.IsDirectory() || e.GetFileSize() == 0 ||
                listing.sizeAndClusters.size() >= kMostRootFiles)
                continue;
            uint64_t length = 0;
            bool whole = false;
            for (uint32_t c = first;; ++links) {
                if (links >= kMostChainLinks) return listing;
                const uint32_t next = table.GetNextCluster(c);
                if (next == fat::kNoInformation || next == fat::kBadCluster) break;
                ++length;
                if (fat::IsChainEnd(next)) {
                    whole = true;
                    break;
                }
                c = next;
            }
            if (whole) listing.sizeAndClusters.emplace_back(e.GetFileSize(), length);
        }
    }
    return listing;
}

// Sectors a table of the given type needs for the clusters of a volume from dataStart to end in clusters of k
// sectors; 0 where the entries table holds cannot number them all.
uint64_t TableSectorsNeeded(uint64_t dataStart, uint64_t end, uint32_t k, uint64_t bits, uint64_t entries,
                            uint64_t unit)
{
    const uint64_t clusters = (end - dataStart) / k;
    if (clusters == 0 || clusters + 2 > entries) return 0;
    return ((clusters + 2) * bits / 8 + unit - 1) / unit;
}

// Where no folder of the volume shows its data start: the cluster sizes under which each live file the root
// lists fills the chain the table gives it (more than its last cluster, none past it); the lowest cluster listed
// begins at the first file sector. One file of two clusters or more leaves one size at most, and the volume's
// end is not known here (the layout's runs to the end of the older volume's guess, or of the disk), so the table
// is not asked to fit it.
// Where every file fits one cluster, any size above the largest fits them: the table's length tells instead.
// The layout's end is the furthest the volume reaches, so a size whose clusters up to there could not fill the
// table (the volume's format would have made it shorter) is not the volume's; of the sizes left, where more
// than one, those whose clusters fill the table to the layout's end just so. A size is taken only where one is
// left.
std::vector<GeometryCandidate> GeometriesOfRootListing(IStorageDevice* device, const FATFoundLayout& layout,
                                                       const IFATTable& table, uint64_t rootStart, uint64_t bits,
                                                       uint64_t entries)
{
    const uint64_t unit = uint64_t(device->GetSectorSize());
    const uint64_t end = layout.start + layout.sectorCount;
    const RootListing listing = ReadRootListing(device, rootStart, layout.dataStart, table);
    const bool spanning = std::any_of(listing.sizeAndClusters.begin(), listing.sizeAndClusters.end(),
                                      [](const auto& f) { return f.second >= 2; });
    if (listing.sizeAndClusters.empty() || listing.lowest == UINT64_MAX) return {};
    // Below this many clusters the table would be shorter than it is by more than rounding.
    const uint64_t slack = RoundingSlack(layout.sectorsPerFAT);
    const uint64_t fewest = layout.sectorsPerFAT > slack ? (layout.sectorsPerFAT - slack) * unit * 8 / bits : 0;
    std::vector<GeometryCandidate> candidates;
    for (uint32_t k = 1; k <= kMostSectorsPerCluster; k *= 2) {
        const uint64_t bytes = uint64_t(k) * unit;
        const bool fits =
            std::all_of(listing.sizeAndClusters.begin(), listing.sizeAndClusters.end(),
                        [&](const auto& f) { return (f.second - 1) * bytes < f.first && f.first <= f.second * bytes; });
        const uint64_t offset = (listing.lowest - 2) * k;
        if (!fits || offset >= layout.dataStart || layout.dataStart - offset <= rootStart) continue;
        const uint64_t d = layout.dataStart - offset;
        if (d + k > end) continue;
        if (!spanning) {
            const uint64_t most = std::min<uint64_t>((end - d) / k, entries >= 2 ? entries - 2 : 0);
            if (most + 2 <= fewest) continue;
            const uint64_t needed = TableSectorsNeeded(d, end, k, bits, entries, unit);
            candidates.push_back({{d, k}, true, needed != 0 && layout.sectorsPerFAT - needed <= slack});
            continue;
        }
        candidates.push_back({{d, k}, true, true});
    }
    if (!spanning && candidates.size() > 1) {
        std::erase_if(candidates, [](const GeometryCandidate& c) { return !c.tight; });
        if (candidates.size() != 1) return {};
    }
    return candidates;
}

} // namespace

std::vector<FATClusterGeometry> GeometriesOfCopiesAlone(IStorageDevice* device, const FATFoundLayout& found,
                                                        const IFATTable& table)
{
    if (!device || device->GetSectorSize() <= 0 || found.sectorsPerFAT == 0) return {};
    if (found.type != kFsKindFat12 && found.type != kFsKindFat16) return {};
    const uint64_t unit = uint64_t(device->GetSectorSize());
    const uint64_t copies = (found.flags & kFATFlagFoundFAT2) ? 2 : 1;
    // The layout runs to the disk's end or an older volume's guessed one: the partition that holds the copies,
    // where the disk's table gives one, ends it sooner. Past its real end the table would have room for clusters
    // the volume never had, and a cluster size too small would seem to fill it.
    FATFoundLayout layout = found;
    const uint64_t partitionEnd = EndOfPartitionHolding(device, found.start + found.reservedSectors);
    if (partitionEnd > found.start && partitionEnd - found.start < found.sectorCount)
        layout.sectorCount = partitionEnd - found.start;
    const uint64_t rootStart = layout.start + layout.reservedSectors + copies * layout.sectorsPerFAT;
    const uint64_t end = layout.start + layout.sectorCount;
    const uint64_t slack = RoundingSlack(layout.sectorsPerFAT);
    if (rootStart + 1 >= layout.dataStart || layout.dataStart - rootStart - 1 > kMostRootSectors ||
        layout.dataStart >= end)
        return {};
    // The folders the table holds whose first sector lies below the first file sector: (sector, cluster).
    std::vector<std::pair<uint64_t, uint32_t>> folders;
    std::vector<uint8_t> sector(size_t(unit), 0);
    for (uint64_t s = rootStart + 1; s < layout.dataStart; ++s) {
        if (!device->ReadSectors(sector.data(), s, 1)) continue;
        const std::span<const uint8_t> bytes(sector);
        const CFATDirEntry dot(bytes.first(fat::kDirEntrySize));
        const CFATDirEntry dotDot(bytes.subspan(fat::kDirEntrySize, fat::kDirEntrySize));
        if (!dot.IsDotEntry() || !dotDot.IsDotDotEntry()) continue;
        const uint32_t cluster = dot.GetFirstCluster() & 0xFFFF;
        if (cluster < 2 || table.GetNextCluster(cluster) == fat::kNoInformation) continue;
        folders.emplace_back(s, cluster);
    }
    const uint64_t bits = layout.type == kFsKindFat12 ? 12 : 16;
    const uint64_t entries = uint64_t(layout.sectorsPerFAT) * unit * 8 / bits;
    std::vector<GeometryCandidate> candidates;
    if (folders.empty()) candidates = GeometriesOfRootListing(device, layout, table, rootStart, bits, entries);
    for (uint32_t k = 1; k <= kMostSectorsPerCluster; k *= 2) {
        for (const auto& [s, cluster] : folders) {
            const uint64_t offset = uint64_t(cluster - 2) * k;
            if (offset >= s) continue;
            const uint64_t d = s - offset;
            if (d <= rootStart || d > layout.dataStart) continue;
            const uint64_t needed = TableSectorsNeeded(d, end, k, bits, entries, unit);
            if (needed == 0) continue;
            GeometryCandidate c{{d, k}, (layout.dataStart - d) % k == 0, layout.sectorsPerFAT - needed <= slack};
            if (std::none_of(candidates.begin(), candidates.end(),
                             [&](const GeometryCandidate& o) { return o.geometry == c.geometry; }))
                candidates.push_back(c);
        }
    }
    auto keepOnly = [&](bool GeometryCandidate::*mark) {
        if (std::any_of(candidates.begin(), candidates.end(), [&](const GeometryCandidate& c) { return c.*mark; }))
            std::erase_if(candidates, [&](const GeometryCandidate& c) { return !(c.*mark); });
    };
    keepOnly(&GeometryCandidate::clusterAtData);
    keepOnly(&GeometryCandidate::tight);
    std::vector<FATClusterGeometry> out;
    out.reserve(candidates.size());
    for (const GeometryCandidate& c : candidates) out.push_back(c.geometry);
    return out;
}
