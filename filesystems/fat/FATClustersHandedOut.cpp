#include "filesystems/fat/FATClustersHandedOut.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/tree/FileSystemKind.h"

#include <algorithm>

namespace {

// The FSInfo sector's marks and fields.
constexpr uint32_t kFSInfoLeadMark = 0x41615252;
constexpr uint32_t kFSInfoStructMark = 0x61417272;
constexpr uint32_t kFSInfoTrailMark = 0xAA550000;
constexpr uint64_t kFSInfoSectorField = 0x30;
constexpr uint64_t kFSInfoStructMarkAt = 484;
constexpr uint64_t kFSInfoFreeCountAt = 488;
constexpr uint64_t kFSInfoNextFreeAt = 492;
constexpr uint64_t kFSInfoTrailMarkAt = 508;

// The clusters from cluster 2 on up to the one the FSInfo sector names as the last handed out; 0 where the volume
// is no FAT32 or its FSInfo sector is missing, unreadable or not plausible for a volume of as many clusters as its
// boot sector gives it.
uint64_t HandedOutByFSInfo(IStorageDevice* device, uint64_t bootSector)
{
    const int32_t sectorSize = device ? device->GetSectorSize() : 0;
    if (sectorSize < 512) return 0;
    std::vector<uint8_t> sector(static_cast<size_t>(sectorSize));
    if (!device->ReadSectors(sector.data(), bootSector, 1)) return 0;
    const CFATDBR boot(sector, sectorSize);
    if (boot.GetFATType() != kFsKindFat32 || boot.GetSectorsPerCluster() == 0) return 0;
    const uint64_t system =
        uint64_t(boot.GetReservedSectors()) + uint64_t(boot.GetNumberOfFATs()) * boot.GetSectorsPerFAT();
    if (boot.GetTotalSectors() <= system) return 0;
    const uint64_t clusters = (boot.GetTotalSectors() - system) / boot.GetSectorsPerCluster();
    bytes::ByteReader bootReader(sector);
    const uint16_t at = bootReader.u16le(kFSInfoSectorField);
    if (!bootReader.ok() || at == 0 || at >= boot.GetReservedSectors() || bootSector > UINT64_MAX - at) return 0;
    if (!device->ReadSectors(sector.data(), bootSector + at, 1)) return 0;
    bytes::ByteReader info(sector);
    const uint32_t freeCount = info.u32le(kFSInfoFreeCountAt);
    const uint32_t next = info.u32le(kFSInfoNextFreeAt);
    if (info.u32le(0) != kFSInfoLeadMark || info.u32le(kFSInfoStructMarkAt) != kFSInfoStructMark ||
        info.u32le(kFSInfoTrailMarkAt) != kFSInfoTrailMark || !info.ok())
        return 0;
    // Clusters are numbered 2 to clusters + 1; those past next were never handed out by an allocator that never
    // came back to cluster 2, so they are all free.
    if (next < 2 || uint64_t(next) > clusters + 1 || freeCount > clusters || uint64_t(freeCount) < clusters + 1 - next)
        return 0;
    return uint64_t(next) - 1;
}

} // namespace

uint64_t FATClustersHandedOut(IStorageDevice* device, uint64_t bootSector, const std::vector<bool>& held)
{
    uint64_t highest = 0;
    for (uint64_t i = held.size(); i > 0; --i)
        if (held[size_t(i - 1)]) {
            highest = i;
            break;
        }
    return std::max(highest, HandedOutByFSInfo(device, bootSector));
}
