// Classifies a FAT boot sector as FAT12, FAT16 or FAT32 (or none) by its layout, and reads its geometry fields.
#pragma once

#include <cstdint>
#include <span>

// Holds a view of the caller's sector (not a copy): the caller keeps the bytes alive while it is used.
// Every accessor answers 0 for a sector that did not classify (type 7), except GetRootEntryCount and
// GetReservedSectorCount, which read their field whatever the type.
//
// The type follows the layout, never the type text at 0x36 or 0x52 (informational; old formatters and cameras
// write "FAT     " or nothing): FAT32 when the 16-bit FAT size is 0 and the 32-bit size and the root cluster
// are set, whatever the cluster count; otherwise FAT12 below 4085 clusters and FAT16 from there.
//
// A volume may have larger sectors than the device it is read through (a volume of 4096-byte sectors in an
// image file read as 512-byte sectors): the geometry accessors then answer in the device's sectors, so that
// every caller reads the volume through the device it has. The boot sector's own sector size must be a
// multiple of the device's.
class CFATDBR {
public:
    CFATDBR(std::span<const uint8_t> sector, int32_t sectorSize);

    bool IsValid() const { return m_type != 7; }
    // 0 FAT12, 1 FAT16, 2 FAT32, 7 none.
    int GetFATType() const { return m_type; }
    // In sectors of the device (the boot sector's count times its sector size over the device's).
    uint32_t GetSectorsPerCluster() const;
    uint16_t GetReservedSectors() const;
    uint16_t GetReservedSectorCount() const;
    uint8_t GetNumberOfFATs() const;
    uint16_t GetRootEntryCount() const;
    uint32_t GetSectorsPerFAT() const;
    uint64_t GetTotalSectors() const;
    uint32_t GetRootCluster() const;
    // Byte 0x15, the media descriptor, whatever the type; entry 0 of every FAT copy repeats it.
    uint8_t GetMediaDescriptor() const;
    // Word 0x0B, the volume's own sector size, whatever the type.
    uint16_t GetBytesPerSector() const;

    // Device sectors of the fixed root directory of FAT12/16: root entries * 32 bytes rounded up to whole sectors
    // of the volume; 0 for FAT32.
    uint32_t GetRootDirSectors() const;
    // The same rounded down: mtools places the data area there when the entries end inside a sector. Equal to
    // GetRootDirSectors when they fill whole sectors.
    uint32_t GetRootDirSectorsRoundedDown() const;

private:
    int Classify() const;
    uint8_t u8(size_t at) const;
    uint16_t u16(size_t at) const;
    uint32_t u32(size_t at) const;

    std::span<const uint8_t> m_sector;
    int32_t m_sectorSize;
    uint32_t m_ratio = 1; // volume sectors to device sectors
    int m_type = 7;
};
