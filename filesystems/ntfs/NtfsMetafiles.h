// Recognition of the NTFS system files by the name their record carries: the system-file table and the
// named tests ($MFT, $MFTMirr, $LogFile, $Volume, $Bitmap, $AttrDef, $UpCase), each on a record view or on a
// raw buffer (wrapped as a view on a private copy).
#pragma once

#include "filesystems/ntfs/CNTFSFileRecord.h"

#include <cstdint>
#include <span>
#include <string_view>

class IStorageDevice;

// The number of the system-file table row ($MFT 0 ... $UpCase 10, $Extend 11, $Quota 32, $ObjId 33,
// $Reparse 34) whose name the first $FILE_NAME of a base record carries, or -1. The $MFT's record whose
// $FILE_NAME moved to an extension record (see IsMftRecord) is 0 too.
int GetSystemFileNumber(const CNTFSFileRecord& record);
// A system-file number and $STANDARD_INFORMATION attributes with hidden (0x2) and system (0x4) both set.
bool IsSystemMetafile(const CNTFSFileRecord& record);
// The record's first $STANDARD_INFORMATION has hidden and system set and its first $FILE_NAME is the name.
// Whether the record is in use is not consulted.
bool IsMetafileNamed(const CNTFSFileRecord& record, std::u16string_view name);
bool IsMetafileNamed(std::span<const uint8_t> buffer, std::u16string_view name);

// Named "$MFT"; or, when the $MFT's runs outgrew its record and its $FILE_NAME moved to an extension record,
// record 0 by its header, hidden and system, with an attribute list and the first extent of its $DATA.
bool IsMftRecord(const CNTFSFileRecord& record);
bool IsMftMirrRecord(const CNTFSFileRecord& record);
bool IsLogFileRecord(const CNTFSFileRecord& record);
bool IsVolumeRecord(const CNTFSFileRecord& record);
bool IsBitmapRecord(const CNTFSFileRecord& record);
bool IsAttrDefRecord(const CNTFSFileRecord& record);
bool IsUpCaseRecord(const CNTFSFileRecord& record);
bool IsMftRecord(std::span<const uint8_t> buffer);
bool IsMftMirrRecord(std::span<const uint8_t> buffer);
bool IsLogFileRecord(std::span<const uint8_t> buffer);
bool IsVolumeRecord(std::span<const uint8_t> buffer);
bool IsBitmapRecord(std::span<const uint8_t> buffer);
bool IsAttrDefRecord(std::span<const uint8_t> buffer);
bool IsUpCaseRecord(std::span<const uint8_t> buffer);

// Raw buffer (no fix-ups, no validation): the directory flag is set and the first $INDEX_ALLOCATION is
// non-resident.
bool IsFolderWithIndexAllocation(std::span<const uint8_t> buffer);

// The data size of the $MFT whose own record (of sectorsPerRecord device sectors) lies at the sector, as that
// record gives it; 0 when it cannot be read, is no $MFT record or has an attribute list (its size may then lie
// in an extension record). Its allocation may reach further: records there are none of its files.
uint64_t ReadMftDataSize(IStorageDevice* device, uint64_t recordSector, uint32_t sectorsPerRecord);
