// Why a volume gave no file when the source failed: the table its files are found through could not be read.
// Format recovery asks it of a volume whose tree came back empty (or of the device when no volume was found),
// so that the user is told which structure lies on the unreadable sectors instead of a bare "no files".
#pragma once

#include "core/devices/IStorageDevice.h"

#include <cstdint>

enum class UnreadTable {
    None,
    MasterFileTable, // NTFS: the $MFT's first record, where the boot sector places it
    Fat,             // FAT12/16/32: the first sector of every copy of the allocation table
};

// The table of the NTFS or FAT volume whose boot sector lies at firstSector of the device that does not read;
// None when the boot sector does not read or is neither, or when the table reads.
UnreadTable FindUnreadableTable(IStorageDevice* device, uint64_t firstSector);

// The table's name for the console ("master file table", "FAT"); empty for None.
const char* UnreadTableName(UnreadTable table);
