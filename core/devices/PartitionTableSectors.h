// The partition tables' sectors as every reader of them decodes them: a GPT header and its entries, each
// vouched for by its CRC, and the extents a disk's MBR or GPT gives its partitions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class IStorageDevice;

inline constexpr uint32_t kGptEntrySize = 128;
// Entries a GPT header may state and still be read (a 512 KiB array); the tools write 128.
inline constexpr uint32_t kMostGptEntries = 4096;

struct GptHeaderFields {
    bool valid = false; // "EFI PART", the LBA it states its own, entries of 128 bytes, its CRC right
    uint64_t entriesLba = 0;
    uint32_t entryCount = 0;
    uint32_t entriesCrc = 0;
};

// The GPT header in sector, read from lba.
GptHeaderFields DecodeGptHeader(std::span<const uint8_t> sector, uint64_t lba);
// Whether the first entryCount entries of entries match the header's CRC of them (false where fewer are given).
bool GptEntriesMatch(const GptHeaderFields& header, std::span<const uint8_t> entries);
// The header read from lba and its entries, read whole and matching its CRC, into entries (entryCount of them).
// False where any read fails or any check does.
bool ReadCheckedGpt(IStorageDevice* device, uint64_t lba, GptHeaderFields& header, std::vector<uint8_t>& entries);

// A partition a table gives: sectors [first, end).
struct TableExtent {
    uint64_t first = 0;
    uint64_t end = 0;
};

// The partitions the disk's table gives: the primary entries of an MBR (a signature and boot flags of 0x00 or
// 0x80; extended ones too), or behind a protective entry the GPT's (the primary table, else the backup in the
// last sector); where sector 0 holds no table at all, the backup GPT's. GPT entries count only where their
// CRCs match. Empty where no table can be read.
std::vector<TableExtent> ReadTableExtents(IStorageDevice* device);
