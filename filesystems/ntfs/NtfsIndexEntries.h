// The entries of a folder's $I30 index: each names a child by its record number, with its name, size and
// flags as the folder last wrote them. They name a file whose own record cannot be read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class IStorageDevice;

struct NtfsIndexedName {
    uint64_t record = 0; // the child's record number (48 bits)
    std::string name;    // as text; never empty
    uint64_t size = 0;   // the data size the entry states
    uint8_t nameSpace = 0;
    bool folder = false;
};

// The entries of one index node whose header the bytes begin with (the node of an $INDEX_ROOT value at its
// offset 16, or of an INDX record at offset 24), appended to out. False when an entry is damaged or the node
// reaches past the bytes: the entries before it are kept.
bool NtfsIndexNodeEntries(std::span<const uint8_t> node, std::vector<NtfsIndexedName>& out);
// The entries of an $INDEX_ROOT attribute's value.
bool NtfsIndexRootEntries(std::span<const uint8_t> value, std::vector<NtfsIndexedName>& out);
// The entries of an INDX record as it lies on disk (its update sequence checked and applied to a copy); false,
// and none, when it does not check.
bool NtfsIndxRecordEntries(std::span<const uint8_t> record, std::vector<NtfsIndexedName>& out);

// Where the folder's record lies and how its volume is laid out, to read its index.
struct NtfsFolderIndexPlace {
    uint64_t recordSector = 0;
    uint32_t sectorsPerRecord = 0;
    uint64_t partitionStart = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t volumeClusters = 0;
};

// The entries of the $I30 index of the folder whose record lies there: its $INDEX_ROOT and the blocks of its
// $INDEX_ALLOCATION (at most maxBlocks of them). Blocks that cannot be read or do not check give none. False
// when the record cannot be read or is no folder's.
bool ReadNtfsFolderIndex(IStorageDevice* device, const NtfsFolderIndexPlace& place, std::vector<NtfsIndexedName>& out,
                         uint64_t maxBlocks = 1u << 16);
