// A volume whose first metadata sectors cannot be read (its boot sector, the first sector of its first FAT, its
// primary superblock), read through the copies its file system keeps: the FAT32 boot sector's copy at sector 6,
// NTFS's copy in the volume's last sector, the second FAT, the ext2 backup superblocks. The volume list and the
// deleted-file road read the volume through the stand-in so that one bad sector does not hide it; where no copy
// serves, the count of metadata sectors that could not be read tells why the volume cannot be read.
#pragma once

#include "core/devices/IStorageDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

// The copy found for a volume's unreadable metadata sectors, as whole sectors to stand in from firstSector on.
struct VolumeMetadataCopy {
    uint64_t firstSector = 0;
    std::vector<uint8_t> bytes; // empty when none was needed or none could be read
    // Metadata sectors that could not be read and that no copy stands in for.
    uint64_t unreadableSectors = 0;
};

// The volume looked at from its start; only read.
VolumeMetadataCopy FindVolumeMetadataCopy(IStorageDevice* volume);

// The volume read with the copy in place of its unreadable sectors; owns what it reads. Null without a copy.
std::unique_ptr<IStorageDevice> ReadThroughCopy(std::unique_ptr<IStorageDevice> volume, VolumeMetadataCopy copy);

struct VolumeMetadataReading {
    // The volume with copies in the place of its unreadable metadata sectors; null when none was needed or none
    // could be read.
    std::unique_ptr<IStorageDevice> standIn;
    // Metadata sectors that could not be read and that no copy stood in for.
    uint64_t unreadableSectors = 0;
};

// The volume (not owned; it must outlive the stand-in) looked at from its start.
VolumeMetadataReading ReadVolumeMetadataThroughCopies(IStorageDevice* volume);
