// A volume whose first metadata sectors cannot be read (its boot sector, the first sector of its first FAT, its
// primary superblock), read through the copies its file system keeps: the FAT32 boot sector's copy at sector 6,
// NTFS's copy in the volume's last sector, the second FAT, the ext2 backup superblocks. The deleted-file road
// reads the volume through the stand-in so that one bad sector does not hide it; where no copy serves, the count
// of metadata sectors that could not be read tells why the volume cannot be read.
#pragma once

#include "core/devices/IStorageDevice.h"

#include <cstdint>
#include <memory>

struct VolumeMetadataReading {
    // The volume with copies in the place of its unreadable metadata sectors; null when none was needed or none
    // could be read.
    std::unique_ptr<IStorageDevice> standIn;
    // Metadata sectors that could not be read and that no copy stood in for.
    uint64_t unreadableSectors = 0;
};

// The volume (not owned; it must outlive the stand-in) looked at from its start.
VolumeMetadataReading ReadVolumeMetadataThroughCopies(IStorageDevice* volume);
