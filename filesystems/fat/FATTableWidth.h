// The entry width a FAT12/16 volume's table was written with. A volume whose root ends inside a sector has two
// cluster counts, one for each way of rounding the root; where the count of the rounded-down layout (mtools's)
// reaches 4085 while the boot sector's rounded-up one stays below, mtools writes 16-bit entries after the 12-bit
// start mkfs.fat gave the table.
#pragma once

#include <cstdint>

class CFATDBR;
class IStorageDevice;

// kFsKindFat16 where the volume (boot sector at bootSector) is FAT12 by its boot sector, its data area begins
// after rootSectors (FATRootDirSectorsOnDisk) that are fewer than the rounded-up root, that layout counts 4085
// clusters or more, and the table bears 16-bit entries out: the chains of the root's live files hold (end where
// their sizes say, inside the volume) under 16 bits, all or nearly, and more of them fail under 12. Otherwise the
// boot sector's type. Reads the root and the start of one table copy that names the clusters (the second where
// the first fails); a copy that cannot be read so keeps the boot sector's type.
int FATTableTypeOnDisk(IStorageDevice* device, const CFATDBR& boot, uint64_t bootSector, uint32_t rootSectors);

// Whether the table of a candidate volume of this type and these flags starts with the 12-bit mark: a FAT16
// reading (FATTableTypeOnDisk) of a volume whose boot sector counts it FAT12.
bool FATTableMarkedTwelveBit(int type, uint32_t flags);
