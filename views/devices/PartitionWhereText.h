// Where a found partition lies, as the found-partition lists tell it under each row: "Starts at sector N
// (X into the disk)", or "into the partition" for one found inside a volume.
#pragma once

#include <QString>

#include <cstdint>

// The language library's keys of the two texts: %1 the start sector, %2 its distance from the source's start.
inline constexpr const char* kPartitionWhereKey = "wizard.found.where";
inline constexpr const char* kPartitionWhereInVolumeKey = "wizard.found.where.volume";

// The text for a partition starting at startSector of a disk (or, with inVolume, of a volume) whose sectors
// are sectorSize bytes.
QString PartitionWhereText(uint64_t startSector, uint32_t sectorSize, bool inVolume = false);
