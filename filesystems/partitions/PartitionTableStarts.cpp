// The partitions a device's table begins, and the one a found volume was made in.
#include "filesystems/partitions/PartitionTableStarts.h"

#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/partitions/CPartitionTableAnalyze.h"

#include <iterator>

std::set<uint64_t> PartitionTableStarts(IStorageDevice* device)
{
    CBasicPartitionList entries;
    CPartitionTableAnalyze().ReadPartitions(device, entries);
    std::set<uint64_t> starts;
    for (const CBasicPartitionInfo& entry : entries)
        if (entry.u64StartSector != 0) starts.insert(entry.u64StartSector);
    return starts;
}

std::optional<uint64_t> TableStartOf(const std::set<uint64_t>& starts, const CSearchedPartitionInfo& volume)
{
    if (starts.count(volume.u64StartSector) != 0) return volume.u64StartSector;
    if (volume.GetKind() != kSearchedPartitionFAT) return std::nullopt;
    const auto& fat = static_cast<const CFATSearchedPartitionInfo&>(volume);
    if (fat.GetFlags() & kFATFlagsAnyBoot) return std::nullopt;
    const uint64_t tables = fat.u64StartSector + fat.GetReservedSectors();
    auto it = starts.upper_bound(tables);
    if (it == starts.begin() || tables - *std::prev(it) > 0xFFFF) return std::nullopt;
    return *std::prev(it);
}
