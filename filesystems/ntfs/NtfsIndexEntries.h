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
    uint16_t sequence = 0; // the sequence number the entry gives the child's record
    uint64_t parent = 0;   // the folder its name gives (48 bits)
};

// The entries of one index node whose header the bytes begin with (the node of an $INDEX_ROOT value at its
// offset 16, or of an INDX record at offset 24), appended to out. False when an entry is damaged or the node
// reaches past the bytes: the entries before it are kept.
bool NtfsIndexNodeEntries(std::span<const uint8_t> node, std::vector<NtfsIndexedName>& out);
// The entries left in the slack of one index node (its bytes after the end of its entries in use, up to its
// allocated end): entries of names since removed or moved on. Only those that check out are appended to out
// (lengths within the slack, a name of sane characters in a key that holds it, a record number below
// recordLimit); the rest of the slack is passed over 8 bytes at a time. How many were appended.
size_t NtfsIndexNodeSlackEntries(std::span<const uint8_t> node, uint64_t recordLimit,
                                 std::vector<NtfsIndexedName>& out);
// The entries of an $INDEX_ROOT attribute's value.
bool NtfsIndexRootEntries(std::span<const uint8_t> value, std::vector<NtfsIndexedName>& out);
// The entries of an INDX record as it lies on disk (its update sequence checked and applied to a copy); false,
// and none, when it does not check.
// With slack, the entries its slack still holds go there (see NtfsIndexNodeSlackEntries).
bool NtfsIndxRecordEntries(std::span<const uint8_t> record, std::vector<NtfsIndexedName>& out,
                           std::vector<NtfsIndexedName>* slack = nullptr, uint64_t recordLimit = UINT64_MAX);

// Where the folder's record lies and how its volume is laid out, to read its index.
struct NtfsFolderIndexPlace {
    uint64_t recordSector = 0;
    uint32_t sectorsPerRecord = 0;
    uint64_t partitionStart = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t volumeClusters = 0;
    uint64_t recordLimit = UINT64_MAX; // the records of the $MFT, for the entries of slack
};

// The entries of the $I30 index of the folder whose record lies there: its $INDEX_ROOT and the blocks of its
// $INDEX_ALLOCATION (at most maxBlocks of them). Blocks that cannot be read or do not check give none. False
// when the record cannot be read or is no folder's. With slack, the entries the slack of its nodes still holds
// go there. blocksRead, when given, counts the blocks read (added to).
bool ReadNtfsFolderIndex(IStorageDevice* device, const NtfsFolderIndexPlace& place, std::vector<NtfsIndexedName>& out,
                         uint64_t maxBlocks = 1u << 16, std::vector<NtfsIndexedName>* slack = nullptr,
                         uint64_t* blocksRead = nullptr);
