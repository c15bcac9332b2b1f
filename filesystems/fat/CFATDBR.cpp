// Boot-sector classification by layout: the 0x55 0xAA signature, a sector size the device can read, a
// power-of-two cluster, at least one FAT copy, a media descriptor, a root directory (taking whole sectors)
// and a data area inside the volume; then the width by the layout and the cluster count, as Linux decides it.
#include "filesystems/fat/CFATDBR.h"

#include "core/bytes/ByteReader.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/tree/FileSystemKind.h"

namespace {

// Clusters below this are FAT12, from it on FAT16 (for volumes without the FAT32 layout).
constexpr uint64_t kFAT16MinClusters = 4085;
constexpr uint64_t kFAT16MaxClusters = 65524;
constexpr uint64_t kFAT32MaxClusters = 0x0FFFFFF5;

} // namespace

CFATDBR::CFATDBR(std::span<const uint8_t> sector, int32_t sectorSize) : m_sector(sector), m_sectorSize(sectorSize)
{
    const uint16_t bytesPerSector = u16(0x0B);
    if (sectorSize > 0 && bytesPerSector >= uint32_t(sectorSize) && bytesPerSector % uint32_t(sectorSize) == 0)
        m_ratio = bytesPerSector / uint32_t(sectorSize);
    m_type = Classify();
    if (m_type == kFsKindNone) m_ratio = 1;
}

uint8_t CFATDBR::u8(size_t at) const
{
    return bytes::ByteReader(m_sector).u8(at);
}
uint16_t CFATDBR::u16(size_t at) const
{
    return bytes::ByteReader(m_sector).u16le(at);
}
uint32_t CFATDBR::u32(size_t at) const
{
    return bytes::ByteReader(m_sector).u32le(at);
}

int CFATDBR::Classify() const
{
    if (m_sector.size() < 512 || m_sector[510] != 0x55 || m_sector[511] != 0xAA) return kFsKindNone;
    const uint32_t bytesPerSector = u16(0x0B);
    if (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 && bytesPerSector != 4096)
        return kFsKindNone;
    if (m_sectorSize <= 0 || bytesPerSector % uint32_t(m_sectorSize) != 0) return kFsKindNone;
    const uint64_t spc = u8(0x0D);
    if (spc == 0 || (spc & (spc - 1)) != 0 || spc * m_ratio > fat::kMaxDeviceSectorsPerCluster) return kFsKindNone;
    const uint64_t reserved = u16(0x0E);
    const uint64_t fats = u8(0x10);
    if (reserved == 0 || fats == 0 || !IsFATMediaByte(u8(0x15))) return kFsKindNone;

    const uint16_t small = u16(0x13);
    const uint64_t total = small != 0 ? small : u32(0x20);
    const uint64_t fat16Size = u16(0x16);
    const bool fat32Layout = fat16Size == 0;
    const uint64_t spf = fat32Layout ? u32(0x24) : fat16Size;
    if (spf == 0 || spf * m_ratio > UINT32_MAX) return kFsKindNone;
    uint64_t rootSectors = 0;
    if (fat32Layout) {
        if (u32(0x2C) < 2) return kFsKindNone;
    } else {
        // Whole sectors of 512 bytes; a volume of larger sectors may end its root inside one (mkfs.fat -a
        // -S 1024 -r 112), which still takes the whole sector.
        const uint64_t rootBytes = uint64_t(u16(0x11)) * 32;
        if (rootBytes == 0 || rootBytes % 512 != 0) return kFsKindNone;
        rootSectors = (rootBytes + bytesPerSector - 1) / bytesPerSector;
    }
    const uint64_t metadata = reserved + fats * spf + rootSectors;
    if (total <= metadata) return kFsKindNone;
    uint64_t clusters = (total - metadata) / spc;
    if (clusters == 0) return kFsKindNone;
    if (fat32Layout) {
        if (clusters > kFAT32MaxClusters || u32(0x2C) >= clusters + 2) return kFsKindNone;
        return kFsKindFat32;
    }
    // A table too short for the area counts only the clusters it can name, as Linux does.
    const uint64_t bits = clusters < kFAT16MinClusters ? 12 : 16;
    const uint64_t named = spf * bytesPerSector * 8 / bits;
    if (named > 2 && clusters > named - 2) clusters = named - 2;
    if (bits == 12) return kFsKindFat12;
    return clusters <= kFAT16MaxClusters ? kFsKindFat16 : kFsKindNone;
}

uint32_t CFATDBR::GetSectorsPerCluster() const
{
    return IsValid() ? uint32_t(u8(0x0D)) * m_ratio : 0;
}
uint16_t CFATDBR::GetReservedSectors() const
{
    return IsValid() ? GetReservedSectorCount() : 0;
}
uint16_t CFATDBR::GetReservedSectorCount() const
{
    const uint64_t reserved = uint64_t(u16(0x0E)) * m_ratio;
    return reserved > UINT16_MAX ? UINT16_MAX : uint16_t(reserved);
}
uint8_t CFATDBR::GetNumberOfFATs() const
{
    return IsValid() ? u8(0x10) : 0;
}
uint16_t CFATDBR::GetRootEntryCount() const
{
    return u16(0x11);
}

uint32_t CFATDBR::GetSectorsPerFAT() const
{
    switch (m_type) {
    case kFsKindFat12:
    case kFsKindFat16: return uint32_t(u16(0x16)) * m_ratio;
    case kFsKindFat32: return u32(0x24) * m_ratio;
    default: return 0;
    }
}

uint64_t CFATDBR::GetTotalSectors() const
{
    if (!IsValid()) return 0;
    // The 16-bit field holds the count of every small volume, FAT32 ones included; the 32-bit field the rest.
    const uint16_t small = u16(0x13);
    return uint64_t(small != 0 ? small : u32(0x20)) * m_ratio;
}

uint32_t CFATDBR::GetRootCluster() const
{
    return m_type == kFsKindFat32 ? u32(0x2C) : 0;
}

uint8_t CFATDBR::GetMediaDescriptor() const
{
    return m_sector.size() > 0x15 ? u8(0x15) : 0;
}

uint16_t CFATDBR::GetBytesPerSector() const
{
    return u16(0x0B);
}

uint32_t CFATDBR::GetRootDirSectors() const
{
    if (m_type != kFsKindFat12 && m_type != kFsKindFat16) return 0;
    // Whole sectors of the volume, however many of the device's each one is.
    const uint32_t bytesPerSector = GetBytesPerSector();
    if (bytesPerSector == 0) return 0;
    return (uint32_t(GetRootEntryCount()) * 32 + bytesPerSector - 1) / bytesPerSector * m_ratio;
}

uint32_t CFATDBR::GetRootDirSectorsRoundedDown() const
{
    if (m_type != kFsKindFat12 && m_type != kFsKindFat16) return 0;
    const uint32_t bytesPerSector = GetBytesPerSector();
    if (bytesPerSector == 0) return 0;
    return uint32_t(GetRootEntryCount()) * 32 / bytesPerSector * m_ratio;
}
