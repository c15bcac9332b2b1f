// Records that spread over extension records: the file references of a record's $ATTRIBUTE_LIST, the
// mapping of a record number to its sector through the $MFT runs, and the extension records of a base record.
#pragma once

#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsStructures.h"

#include <cstdint>
#include <span>
#include <vector>

class IStorageDevice;

// Largest attribute list read from clusters; a longer one is treated as damaged.
inline constexpr uint64_t kMaxAttributeListBytes = 256 * 1024;

// The distinct record numbers named by the record's first $ATTRIBUTE_LIST, in order of first appearance,
// each with sector -1 and the sequence number of its first entry; empty when the record is not valid, has no list, or the list cannot be read.
std::vector<CNTFSExtensionEntry> ReadAttributeList(std::span<const uint8_t> record, uint64_t partitionStart,
                                                   uint32_t sectorsPerCluster, IStorageDevice* device);

// The entries of a list's value (a resident $ATTRIBUTE_LIST) naming an unnamed attribute of the type, each
// an extent of it wherever it lies; entries past a damaged one are not counted.
int CountUnnamedListEntries(std::span<const uint8_t> value, uint32_t type);

// Whether the bytes begin as the value of an $ATTRIBUTE_LIST a volume wrote: three entries at least, each of a
// known attribute type (types in order) with its name right after the entry's fixed part and its length that of
// the name rounded up to 8 bytes, the first the record's $STANDARD_INFORMATION and the next its $FILE_NAME, both
// unnamed from their start. What follows the third is not looked at: a list's clusters hold stale bytes past
// its end.
bool LooksLikeAttributeList(std::span<const uint8_t> bytes);

// The sector of a record through the $MFT runs (sectors per record and per cluster in device sectors), or -1
// when its cluster is not mapped.
int64_t MftRecordToSector(uint64_t recordNumber, uint32_t sectorsPerCluster, uint64_t partitionStart,
                          const CNTFSRunList& mftRuns, uint32_t sectorsPerRecord);

// ReadAttributeList with every entry mapped to its sector; entries that do not map or that are the base
// record itself are dropped.
std::vector<CNTFSExtensionEntry> GetExtensionRecordSectors(std::span<const uint8_t> record, uint64_t recordSector,
                                                           uint32_t sectorsPerCluster, uint64_t partitionStart,
                                                           IStorageDevice* device, const CNTFSRunList& mftRuns,
                                                           uint32_t sectorsPerRecord);

// The runs of a $MFT whose record has an attribute list, appended to runs and sorted by VCN: those of the
// record's own unnamed $DATA extents, then those of the extension records the list names. An extension
// record may lie in a part of the $MFT that only another extension record describes: each pass maps what the
// runs found so far allow, until a pass maps nothing more. dataSize, when given, receives the $MFT's data size
// (that of its extent at VCN 0; 0 when that extent was not read).
void CollectMftRunsThroughAttributeList(std::span<const uint8_t> record, uint64_t partitionStart,
                                        uint32_t sectorsPerCluster, uint32_t sectorsPerRecord, IStorageDevice* device,
                                        CNTFSRunList& runs, uint64_t* dataSize = nullptr);
