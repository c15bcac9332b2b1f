// The cluster geometry of a FAT volume known only from its table copies and root.
#include "filesystems/fat/FATCopiesAloneGeometry.h"

#include "core/devices/IStorageDevice.h"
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

struct GeometryCandidate {
    FATClusterGeometry geometry;
    bool clusterAtData = false;
    bool tight = false;
};

} // namespace

std::vector<FATClusterGeometry> GeometriesOfCopiesAlone(IStorageDevice* device, const FATFoundLayout& layout,
                                                        const IFATTable& table)
{
    if (!device || device->GetSectorSize() <= 0 || layout.sectorsPerFAT == 0) return {};
    if (layout.type != kFsKindFat12 && layout.type != kFsKindFat16) return {};
    const uint64_t unit = uint64_t(device->GetSectorSize());
    const uint64_t copies = (layout.flags & kFATFlagFoundFAT2) ? 2 : 1;
    const uint64_t rootStart = layout.start + layout.reservedSectors + copies * layout.sectorsPerFAT;
    const uint64_t end = layout.start + layout.sectorCount;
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
    for (uint32_t k = 1; k <= kMostSectorsPerCluster; k *= 2) {
        for (const auto& [s, cluster] : folders) {
            const uint64_t offset = uint64_t(cluster - 2) * k;
            if (offset >= s) continue;
            const uint64_t d = s - offset;
            if (d <= rootStart || d > layout.dataStart) continue;
            const uint64_t clusters = (end - d) / k;
            if (clusters == 0 || clusters + 2 > entries) continue;
            const uint64_t needed = ((clusters + 2) * bits / 8 + unit - 1) / unit;
            GeometryCandidate c{
                {d, k}, (layout.dataStart - d) % k == 0, layout.sectorsPerFAT - needed <= kRoundingSlack};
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
