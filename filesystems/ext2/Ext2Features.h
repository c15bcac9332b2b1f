// The features of an ext2-family superblock that this reader does not follow: ext4's extents, 64-bit and
// flexible groups, inline data and the like change where a file's blocks, or a group's tables, lie. A volume
// that uses them is not read at all (its files would come out wrong) and is told by the features' names.
#pragma once

#include "filesystems/ext2/Ext2Structures.h"

#include <cstdint>
#include <string>

class IStorageDevice;

// The names mke2fs gives those features, comma-separated ("extent, flex_bg"); an incompatible feature without
// a name is told by its bit ("incompat 0x100000"). Empty when the reader follows the volume whole.
std::string Ext2UnreadFeatures(const ext2_super_block& superBlock);

// The same for the superblock of a volume that starts at firstSector of the device (in its sectors); empty
// when no ext2 superblock lies there or it cannot be read.
std::string ReadExt2UnreadFeatures(IStorageDevice* device, uint64_t firstSector);
