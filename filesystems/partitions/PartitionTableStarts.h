// Where a device's partition table begins its partitions, and which of them a volume found on the device was
// made in: what shows a volume made in a partition the table was written for newer than one the table no longer
// names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

class CSearchedPartitionInfo;
class IStorageDevice;

// The partitions a device's table names: first sector to sector count.
using PartitionTableExtents = std::map<uint64_t, uint64_t>;

// The partitions the device's partition table begins; none when it has no table (a volume read as the whole
// device, from sector 0, is no partition a table names).
PartitionTableExtents PartitionTableStarts(IStorageDevice* device);

// Where the partition table begins a partition with volume: at its start, or, for a FAT volume found without its
// boot sector (its start only guessed from its data area back, by a reserved area and tables it does not know),
// at the start of the partition its data area lies in, which a reserved area (counted in 16 bits) reaches from
// its guessed start: its files lie in that partition, made there whatever the guess. None when the table begins
// none with it.
std::optional<uint64_t> TableStartOf(const PartitionTableExtents& starts, const CSearchedPartitionInfo& volume);
