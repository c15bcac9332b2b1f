// Where a device's partition table begins its partitions, and which of them a volume found on the device was
// made in: what shows a volume made in a partition the table was written for newer than one the table no longer
// names.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

class CSearchedPartitionInfo;
class IStorageDevice;

// The sectors the device's partition table begins its partitions at; none when it has no table (a volume read as
// the whole device, from sector 0, is no partition a table names).
std::set<uint64_t> PartitionTableStarts(IStorageDevice* device);

// Where the partition table begins a partition with volume: at its start, or, for a FAT volume found without its
// boot sector (its start only guessed from its tables), at the nearest of starts at or before its first table,
// which its reserved sectors (counted in 16 bits) reach. None when the table begins none with it.
std::optional<uint64_t> TableStartOf(const std::set<uint64_t>& starts, const CSearchedPartitionInfo& volume);
