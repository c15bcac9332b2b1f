// The root-directory size that the clusters of a FAT12/16 volume were written with.
#include "filesystems/fat/FATRootLayout.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/tree/FileSystemKind.h"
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

// Whether cluster 2 is in use in the table of the FAT12/16 volume whose boot sector lies at bootSector: in the
// first copy whose first sector can be read.
bool ClusterTwoInUse(IStorageDevice* device, const CFATDBR& boot, uint64_t bootSector, std::vector<uint8_t>& buffer)
{
    const uint32_t copies = std::min<uint32_t>(boot.GetNumberOfFATs(), 2);
    for (uint32_t copy = 0; copy < copies; ++copy) {
        const uint64_t at = bootSector + boot.GetReservedSectors() + uint64_t(copy) * boot.GetSectorsPerFAT();
        const CReadLossScope losses;
        if (!device->ReadSectors(buffer.data(), at, 1) || !losses.Empty()) continue;
        bytes::ByteReader table(buffer);
        // Entry 2 of a 12-bit table: the low byte at 3 and the low half of byte 4; of a 16-bit one, bytes 4, 5.
        const uint16_t entry = boot.GetFATType() == kFsKindFat12 ? uint16_t(table.u16le(3) & 0x0FFF) : table.u16le(4);
        return table.ok() && entry != 0;
    }
    return false;
}

// Where no folder tells the layout, the sector in which the root's entries end still may. Read as the root, it
// holds entries from its start, or zeros where no entry was ever written; read where mtools put it, it is
// cluster 2, and the bytes of the file there begin it. A first slot that is no entry at all, after sectors
// whose slots are all sound entries or zeros, with cluster 2 in use in the table, is taken as that file's. A
// zeroed or unreadable sector, a slot that passes for an entry, or a doubtful slot before it leaves the
// rounded-up reading.
bool LastSectorHoldsClusterTwo(IStorageDevice* device, const CFATDBR& boot, uint64_t bootSector,
                               const std::vector<uint8_t>& root, const std::vector<bool>& readable, uint32_t down,
                               size_t sectorSize)
{
    const size_t shared = size_t(down) * sectorSize;
    if (shared + fat::kDirEntrySize > root.size() || !readable[down]) return false;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    bool anyEntry = false;
    for (size_t at = 0; at < shared; at += fat::kDirEntrySize) {
        // A sector that fails tells nothing either way; the ones that answer still must hold entries.
        if (!readable[at / sectorSize]) continue;
        const std::span<const uint8_t> slot = std::span<const uint8_t>(root).subspan(at, fat::kDirEntrySize);
        // Slots no writer has been to are zero; so is a sector some reader could not get, whose loss it did not
        // tell (a scan's read-ahead). Either tells nothing.
        if (std::all_of(slot.begin(), slot.end(), [](uint8_t b) { return b == 0; })) continue;
        const CFATDirEntry entry(slot);
        if (entry.IsEndMarker() || !entry.IsValidEntry(false, checks)) return false;
        anyEntry = true;
    }
    const CFATDirEntry first(std::span<const uint8_t>(root).subspan(shared, fat::kDirEntrySize));
    if (!anyEntry || first.IsEndMarker() || first.IsValidEntry(false, checks)) return false;
    std::vector<uint8_t> sector(sectorSize);
    return ClusterTwoInUse(device, boot, bootSector, sector);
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
    // A root with failing sectors is read sector by sector: the ones that answer (and the folders' own first
    // sectors) still tell the layout, and a failing one reads as zeros past which no entry is looked for.
    // A device that stands in zeros for what it could not read and tells the loss says so through the scope.
    std::vector<bool> readable(up, true);
    bool whole = false;
    {
        const CReadLossScope losses;
        whole = device->ReadSectors(root.data(), rootSector, up) && losses.Empty();
    }
    if (!whole) {
        for (uint32_t s = 0; s < up; ++s) {
            uint8_t* at = root.data() + size_t(s) * sectorSize;
            const CReadLossScope losses;
            readable[s] = device->ReadSectors(at, rootSector + s, 1) && losses.Empty();
            if (!readable[s]) std::fill(at, at + sectorSize, uint8_t(0));
        }
    }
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
    bool triedSecond = false;
    // The entries mtools can have written lie in the sectors both readings share.
    const size_t shared = size_t(down) * sectorSize;
    for (size_t at = 0; at + fat::kDirEntrySize <= shared && tried < kFoldersTried; at += fat::kDirEntrySize) {
        if (!readable[at / sectorSize]) continue;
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
        triedSecond = triedSecond || cluster == 2;
    }
    // Writers take clusters from 2 up, and the first folder made is often there: where the root cannot name
    // its folders (its sectors fail) that cluster's "." entry still shows where the clusters begin. The root
    // itself never holds a "." entry, so the sector where the two readings part cannot fake one.
    if (!triedSecond) {
        if (BeginsFolder(device, rootSector + down, 2, sector)) ++downHolds;
        if (BeginsFolder(device, rootSector + up, 2, sector)) ++upHolds;
    }
    if (downHolds > upHolds) {
        ReleaseTrace("FAT volume at sector %" PRIu64 ": its %u root entries end inside a sector and its folders "
                     "begin where the root is rounded down to %u sectors",
                     bootSector, unsigned(boot.GetRootEntryCount()), unsigned(down));
        return down;
    }
    if (upHolds == 0 && LastSectorHoldsClusterTwo(device, boot, bootSector, root, readable, down, sectorSize)) {
        ReleaseTrace("FAT volume at sector %" PRIu64 ": its %u root entries end inside a sector that begins with "
                     "no directory entry while cluster 2 is in use; the data area starts where the root is "
                     "rounded down to %u sectors",
                     bootSector, unsigned(boot.GetRootEntryCount()), unsigned(down));
        return down;
    }
    return up;
}
