// Where the data area of a FAT12/16 volume begins when its root-directory entries end inside a sector: fsck.fat,
// mkfs.fat and The Sleuth Kit round the root up to whole sectors, mtools rounds it down and writes its clusters
// one sector earlier. The volume's own folders tell which of the two its files were written with.
#pragma once

#include <cstdint>

class CFATDBR;
class IStorageDevice;

// Device sectors of the fixed root directory of the volume whose boot sector (boot, valid) lies at bootSector:
// GetRootDirSectors, unless the root's entries end inside a sector and either the rest of that sector holds
// data (cluster 2 of mtools) or the first clusters of the root's live folders begin with their "." entry only
// (or that of cluster 2, which the first folder made takes) when the root is rounded down, or, where no folder
// tells, the sector in which the entries end begins with bytes that are no entry while the sectors before it
// hold sound entries and cluster 2 is in use (a file's bytes): then GetRootDirSectorsRoundedDown. Reads the root and at most a few sectors more; root sectors that fail are left
// out, and where nothing readable tells, the answer is the rounded-up one.
uint32_t FATRootDirSectorsOnDisk(IStorageDevice* device, const CFATDBR& boot, uint64_t bootSector);
