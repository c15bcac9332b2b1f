// The root-directory size that the clusters of a FAT12/16 volume were written with.
#include "filesystems/fat/FATRootLayout.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/FATStructures.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <span>
#include <vector>

namespace {

// Folders of the root looked at, at most: each costs one sector read per reading of the layout.
constexpr int kFoldersTried = 4;

// Whether the sector at `sector` begins a folder whose first cluster is `cluster`.
bool BeginsFolder(IStorageDevice* device, uint64_t sector, uint32_t cluster, std::vector<uint8_t>& buffer)
{
    if (!device->ReadSectors(buffer.data(), sector, 1)) return false;
    const CFATDirEntry dot(std::span<const uint8_t>(buffer).first(fat::kDirEntrySize));
    const CFATDirEntry dotDot(std::span<const uint8_t>(buffer).subspan(fat::kDirEntrySize, fat::kDirEntrySize));
    return dot.IsDotEntry() && dotDot.IsDotDotEntry() && (dot.GetFirstCluster() & 0xFFFF) == cluster;
}

} // namespace

uint32_t FATRootDirSectorsOnDisk(IStorageDevice* device, const CFATDBR& boot, uint64_t bootSector)
{
    const uint32_t up = boot.GetRootDirSectors();
    const uint32_t down = boot.GetRootDirSectorsRoundedDown();
    if (up == down || down == 0 || device == nullptr || device->GetSectorSize() <= 0) return up;
    const uint64_t rootSector =
        bootSector + boot.GetReservedSectors() + uint64_t(boot.GetNumberOfFATs()) * boot.GetSectorsPerFAT();
    const size_t sectorSize = size_t(device->GetSectorSize());
    std::vector<uint8_t> root(size_t(up) * sectorSize);
    if (!device->ReadSectors(root.data(), rootSector, up)) return up;
    // Past the last entry the root's last sector is padding that formatters zero and no writer of the root
    // touches; where mtools put cluster 2 it holds that cluster's bytes.
    const size_t entriesEnd = size_t(boot.GetRootEntryCount()) * fat::kDirEntrySize;
    if (entriesEnd < root.size() &&
        std::any_of(root.begin() + std::ptrdiff_t(entriesEnd), root.end(), [](uint8_t b) { return b != 0; })) {
        ReleaseTrace("FAT volume at sector %" PRIu64 ": its root of %u entries ends inside a sector whose rest "
                     "holds data; the data area starts where the root is rounded down to %u sectors",
                     bootSector, unsigned(boot.GetRootEntryCount()), unsigned(down));
        return down;
    }
    const uint32_t spc = boot.GetSectorsPerCluster();
    std::vector<uint8_t> sector(sectorSize);
    int tried = 0;
    int downHolds = 0;
    int upHolds = 0;
    // The entries mtools can have written lie in the sectors both readings share.
    const size_t shared = size_t(down) * sectorSize;
    for (size_t at = 0; at + fat::kDirEntrySize <= shared && tried < kFoldersTried; at += fat::kDirEntrySize) {
        const CFATDirEntry entry(std::span<const uint8_t>(root).subspan(at, fat::kDirEntrySize));
        if (entry.IsEndMarker()) break;
        if (entry.IsDeleted() || entry.IsLongNameEntry() || entry.IsVolumeLabel() || !entry.IsDirectory() ||
            entry.IsDotEntry() || entry.IsDotDotEntry())
            continue;
        const uint32_t cluster = entry.GetFirstCluster() & 0xFFFF;
        if (cluster < 2) continue;
        ++tried;
        const uint64_t offset = uint64_t(cluster - 2) * spc;
        if (BeginsFolder(device, rootSector + down + offset, cluster, sector)) ++downHolds;
        if (BeginsFolder(device, rootSector + up + offset, cluster, sector)) ++upHolds;
    }
    if (downHolds > upHolds) {
        ReleaseTrace("FAT volume at sector %" PRIu64 ": its %u root entries end inside a sector and its folders "
                     "begin where the root is rounded down to %u sectors",
                     bootSector, unsigned(boot.GetRootEntryCount()), unsigned(down));
        return down;
    }
    return up;
}
