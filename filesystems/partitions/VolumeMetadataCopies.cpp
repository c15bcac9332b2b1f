// Copies standing in for a volume's unreadable metadata sectors.
#include "filesystems/partitions/VolumeMetadataCopies.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CBasicPartitionDevice.h"
#include "core/devices/CReadLossScope.h"
#include "filesystems/ext2/CExt2SuperBlock.h"
#include "filesystems/ext2/Ext2Structures.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kFat32BootCopySector = 6;
constexpr uint64_t kSuperBlockSector = 2; // 1024 bytes in, in 512-byte units
constexpr size_t kSuperBlockBytes = 1024;
constexpr size_t kGroupNumberOffset = 90;

// Reads count sectors from first; false when the read failed or gave any sector as zeros.
bool ReadWhole(IStorageDevice* device, std::vector<uint8_t>& bytes, uint64_t first, uint64_t count)
{
    const uint64_t size = uint64_t(device->GetSectorSize());
    if (count == 0 || first >= device->GetSectorCount() || count > device->GetSectorCount() - first) return false;
    bytes.assign(size_t(size * count), 0);
    CReadLossScope losses;
    return device->ReadSectors(bytes.data(), first, count) && losses.Empty();
}

bool IsNtfsBootSector(const std::vector<uint8_t>& bytes)
{
    static constexpr uint8_t kOemId[] = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
    bytes::ByteReader r(bytes);
    const std::span<const uint8_t> oem = r.span(3, sizeof kOemId);
    const uint16_t signature = r.u16le(510);
    return r && std::equal(oem.begin(), oem.end(), std::begin(kOemId), std::end(kOemId)) && signature == 0xAA55;
}

std::unique_ptr<IStorageDevice> StandIn(IStorageDevice* volume, uint64_t first, std::vector<uint8_t> bytes)
{
    return std::make_unique<CStandInSectorsDevice>(
        std::make_unique<CBasicPartitionDevice>(volume, 0, volume->GetSectorCount()), first, std::move(bytes));
}

// The boot sector is unreadable: its FAT32 copy at sector 6, or NTFS's copy in the last sector.
std::unique_ptr<IStorageDevice> BootSectorCopy(IStorageDevice* volume, int32_t sectorSize)
{
    std::vector<uint8_t> copy;
    if (ReadWhole(volume, copy, kFat32BootCopySector, 1)) {
        const CFATDBR boot(copy, sectorSize);
        if (boot.IsValid() && boot.GetFATType() == kFsKindFat32) {
            LogInfo("Volume: its boot sector is unreadable; read by the FAT32 boot sector's copy");
            return StandIn(volume, 0, std::move(copy));
        }
    }
    const uint64_t sectors = volume->GetSectorCount();
    if (sectors > 1 && ReadWhole(volume, copy, sectors - 1, 1) && IsNtfsBootSector(copy)) {
        LogInfo("Volume: its boot sector is unreadable; read by NTFS's backup boot sector");
        return StandIn(volume, 0, std::move(copy));
    }
    return nullptr;
}

// The first sector of the first FAT is unreadable: the same sector of the second FAT.
VolumeMetadataReading FatTableCopy(IStorageDevice* volume, const CFATDBR& boot)
{
    VolumeMetadataReading reading;
    if (boot.GetBytesPerSector() != uint32_t(volume->GetSectorSize())) return reading;
    const uint64_t first = boot.GetReservedSectors();
    std::vector<uint8_t> sector;
    if (ReadWhole(volume, sector, first, 1)) return reading;
    if (boot.GetNumberOfFATs() >= 2 && ReadWhole(volume, sector, first + boot.GetSectorsPerFAT(), 1)) {
        LogInfo("Volume: the first sector of its first FAT is unreadable; read by the second FAT's");
        reading.standIn = StandIn(volume, first, std::move(sector));
        return reading;
    }
    reading.unreadableSectors = boot.GetNumberOfFATs() >= 2 ? 2 : 1;
    return reading;
}

// The primary superblock is unreadable: the first backup superblock that reads, as the primary (group 0).
VolumeMetadataReading SuperBlockCopy(IStorageDevice* volume)
{
    VolumeMetadataReading reading;
    std::vector<uint8_t> primary;
    if (volume->GetSectorSize() != 512 || ReadWhole(volume, primary, kSuperBlockSector, 2)) return reading;
    // Group 1's copy for blocks of 1, 2 and 4 KiB (8 x block size blocks per group), then group 3's.
    for (const uint64_t group : {1u, 3u})
        for (const uint64_t blockSize : {1024u, 2048u, 4096u}) {
            const uint64_t block = group * blockSize * 8 + (blockSize == 1024 ? 1 : 0);
            const uint64_t sector = block * (blockSize / 512);
            std::vector<uint8_t> copy;
            if (!ReadWhole(volume, copy, sector, 2)) continue;
            const CExt2SuperBlock superBlock{std::span<const uint8_t>(copy)};
            if (!superBlock.IsValid() || superBlock.GetBlockSize() != blockSize ||
                superBlock.GetCopyOffset() != int64_t(sector - kSuperBlockSector))
                continue;
            copy[kGroupNumberOffset] = 0;
            copy[kGroupNumberOffset + 1] = 0;
            copy.resize(kSuperBlockBytes);
            LogInfo("Volume: its primary superblock is unreadable; read by a backup one");
            reading.standIn = StandIn(volume, kSuperBlockSector, std::move(copy));
            return reading;
        }
    // Said unreadable only when nothing else at the start shows another file system.
    reading.unreadableSectors = 2;
    return reading;
}

} // namespace

VolumeMetadataReading ReadVolumeMetadataThroughCopies(IStorageDevice* volume)
{
    VolumeMetadataReading reading;
    if (!volume || volume->GetSectorCount() < 8) return reading;
    const int32_t sectorSize = volume->GetSectorSize();
    std::vector<uint8_t> boot;
    if (!ReadWhole(volume, boot, 0, 1)) {
        reading.standIn = BootSectorCopy(volume, sectorSize);
        if (!reading.standIn) reading.unreadableSectors = 1;
        return reading;
    }
    const CFATDBR fat(boot, sectorSize);
    if (fat.IsValid()) return FatTableCopy(volume, fat);
    if (IsNtfsBootSector(boot)) return reading;
    return SuperBlockCopy(volume);
}
