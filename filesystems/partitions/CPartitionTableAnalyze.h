// Reads the partition table of a device (an MBR with its chain of extended boot records, or the GUID
// partition table behind a protective MBR) into entries with window devices. The size a file system at an
// entry's start states replaces the table's, and when the two disagree by two cylinders or more both
// readings are listed. Disks that carry a dynamic-disk entry give no entries.
//
// MBR and EBR sector: 446 four entries of 16 bytes, 510 0x55 0xAA. Entry: 0 boot indicator (0x00 or 0x80),
//   4 partition type, 8 first sector (u32), 12 sector count (u32). Links of an EBR count from the start of
//   the extended partition, its data entries from the EBR itself.
// GPT header (sector 1, its backup in the last sector): 0 "EFI PART", 24 its own LBA (u64), 72 entry array LBA
//   (u64), 80 entry count (u32), 84 entry size (u32). GPT entry array: from sector 2, 128 entries of 128 bytes:
//   0 type GUID, 32 first LBA (u64), 40 last LBA (u64, inclusive).
#pragma once

#include "core/bytes/ParseStatus.h"
#include "core/devices/PartitionTableSectors.h"
#include "filesystems/partitions/CBasicPartitionInfo.h"

#include <cstdint>
#include <set>
#include <span>
#include <vector>

class IStorageDevice;

// One call reads one device; the object keeps only the verdict of its last call.
class CPartitionTableAnalyze {
public:
    static constexpr uint8_t kTypeDynamic = 0x42;
    static constexpr uint8_t kTypeGptProtective = 0xEE;
    // Tables with absurd chains of extended boot records stop here.
    static constexpr size_t kMaxExtendedBootRecords = 4096;
    // Two cylinders of 255 heads and 63 sectors.
    static constexpr int64_t kSizeDisagreement = 32130;

    virtual ~CPartitionTableAnalyze() = default;

    // Appends the device's entries to list; returns the list's size afterwards. GetResult then tells whether
    // every table sector was read (IoFailure: a sector of the table could not be read, so the list may miss
    // entries; Corrupt: an extended boot record in the chain had no valid signature and was skipped).
    int ReadPartitions(IStorageDevice* device, CBasicPartitionList& list);
    const bytes::ParseResult& GetResult() const { return m_result; }

    // A sector of the table behind which partitions may lie that the list cannot hold: an extended boot record
    // that cannot be read or has no valid signature (the logical partitions it and the records after it name),
    // a GPT entry array that cannot be read and has no readable backup.
    struct UnreadTableSector {
        uint64_t sector = 0;
        const char* what = "";   // "extended boot record", "GPT entry array"
        const char* reason = ""; // "it cannot be read", "it has no valid signature"
    };
    const std::vector<UnreadTableSector>& GetUnreadTableSectors() const { return m_unread; }

    static bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

    struct MbrEntry {
        uint8_t bootIndicator = 0;
        uint8_t type = 0;
        uint32_t firstSector = 0;
        uint32_t sectorCount = 0;
        bool empty = true;
    };
    struct MbrSector {
        bool signature = false; // 0x55 0xAA at byte 510
        bool valid = false;     // the signature and four boot indicators of 0x00 or 0x80
        MbrEntry entries[4];
    };
    // The four entries and the signature of an MBR or EBR sector (at least 512 bytes; fewer give an empty,
    // invalid sector).
    static MbrSector DecodeMbrSector(std::span<const uint8_t> sector);

private:
    // Reads and decodes one sector; a failed read gives an empty sector and is counted in the result.
    MbrSector ReadMbrSector(IStorageDevice* device, uint64_t sector);
    void CountFailedRead(uint64_t sector, uint64_t count);
    bool HasDynamicPartitionEntry(const MbrSector& mbr) const;
    bool IsProtectiveGptDisk(const MbrSector& mbr) const;
    struct GptHeader : GptHeaderFields {
        bool read = false; // the sector could be read
    };
    GptHeader ReadGptHeader(IStorageDevice* device, uint64_t lba);
    // The entries a valid header names, read whole and matching its CRC, into bytes (a failed read is counted).
    bool ReadCheckedGptEntries(IStorageDevice* device, const GptHeader& header, std::vector<uint8_t>& bytes);
    // The backup table in the disk's last sector: its header and entries, each checked by its CRC.
    bool ReadBackupGpt(IStorageDevice* device, std::vector<uint8_t>& bytes);
    // count sectors from firstLba; a failed read is counted in the result.
    bool ReadGptEntryArray(IStorageDevice* device, uint64_t firstLba, uint64_t count, std::vector<uint8_t>& bytes);
    void ReadGptPartitions(IStorageDevice* device, CBasicPartitionList& list);
    void AddGptEntries(IStorageDevice* device, const std::vector<uint8_t>& bytes, CBasicPartitionList& list);
    void AddGptPartition(IStorageDevice* device, uint64_t firstLba, uint64_t lastLba, CBasicPartitionList& list);
    void ReadMbrPartitions(IStorageDevice* device, const MbrSector& mbr, CBasicPartitionList& list);
    void AddWholeDeviceVolume(IStorageDevice* device, const MbrSector& mbr, CBasicPartitionList& list);
    void ReadMbrChain(IStorageDevice* device, const MbrSector& mbr, CBasicPartitionList& list);
    void ReadExtendedChain(IStorageDevice* device, uint64_t base, CBasicPartitionList& list,
                           std::set<uint64_t>& visited);
    void AddPartition(IStorageDevice* device, const MbrEntry& entry, uint64_t relativeBase, CBasicPartitionList& list);

    bytes::ParseResult m_result;
    std::vector<UnreadTableSector> m_unread;
};
