// The partitions a device's table begins, and the one a found volume was made in.
#include "filesystems/partitions/PartitionTableStarts.h"

#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/partitions/CPartitionTableAnalyze.h"

#include <algorithm>
#include <iterator>

PartitionTableExtents PartitionTableStarts(IStorageDevice* device)
{
    CBasicPartitionList entries;
    CPartitionTableAnalyze().ReadPartitions(device, entries);
    PartitionTableExtents starts;
    for (const CBasicPartitionInfo& entry : entries) {
        if (entry.u64StartSector == 0) continue;
        // Two entries at one start: the larger reach stands.
        uint64_t& count = starts[entry.u64StartSector];
        count = std::max(count, entry.u64SectorCount);
    }
    return starts;
}

std::optional<uint64_t> TableStartOf(const PartitionTableExtents& starts, const CSearchedPartitionInfo& volume)
{
    if (starts.count(volume.u64StartSector) != 0) return volume.u64StartSector;
    if (volume.GetKind() != kSearchedPartitionFAT) return std::nullopt;
    const auto& fat = static_cast<const CFATSearchedPartitionInfo&>(volume);
    if (fat.GetFlags() & kFATFlagsAnyBoot) return std::nullopt;
    // Its files lie from its data area on: the partition that holds the data area's first sector.
    const uint64_t data = std::max(fat.u64DataAreaStartSector, fat.u64StartSector + fat.GetReservedSectors());
    auto it = starts.upper_bound(data);
    if (it == starts.begin()) return std::nullopt;
    const auto& [start, count] = *std::prev(it);
    if (data - start >= count) return std::nullopt;
    // Its start is guessed back from its data by a reserved area it does not know: one of up to 0xFFFF sectors
    // reaches from the table's start over a guess before it.
    if (fat.u64StartSector < start && start - fat.u64StartSector > 0xFFFF) return std::nullopt;
    return start;
}
