// The table width of a FAT12 volume whose clusters were laid out under a root rounded down to whole sectors.
#include "filesystems/fat/FATTableWidth.h"

#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <span>
#include <vector>

namespace {

constexpr uint64_t kWidthFAT16MinClusters = 4085;
// Root entries whose chains are followed, at most.
constexpr int kFilesTried = 64;

// How the root's live files fare under one reading of the table.
struct ChainVotes {
    int hold = 0;
    int fail = 0;
};

// Whether the chain from `first` under `table` ends exactly after `length` clusters, each inside the volume.
bool ChainHolds(const IFATTable& table, uint32_t first, uint64_t length, uint64_t clusters)
{
    uint32_t cluster = first;
    for (uint64_t count = 1;; ++count) {
        const uint32_t next = table.GetNextCluster(cluster);
        if (next >= fat::kEndOfChain) return count == length;
        if (next < 2 || next == fat::kBadCluster || next >= clusters + 2 || count >= length) return false;
        cluster = next;
    }
}

// The sectors of the first copy that hold the entries of `entries` clusters at 16 bits, read whole, else those
// of the second; empty when neither can be.
std::vector<uint8_t> ReadCopyStart(IStorageDevice* device, const CFATDBR& boot, uint64_t bootSector, uint64_t entries)
{
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    const uint32_t spf = boot.GetSectorsPerFAT();
    const uint64_t sectors = std::min<uint64_t>(spf, (entries * 2 + sectorSize - 1) / sectorSize);
    std::vector<uint8_t> bytes(size_t(sectors * sectorSize));
    const uint32_t copies = std::min<uint32_t>(boot.GetNumberOfFATs(), 2);
    for (uint32_t copy = 0; copy < copies; ++copy) {
        const uint64_t at = bootSector + boot.GetReservedSectors() + uint64_t(copy) * spf;
        const CReadLossScope losses;
        if (device->ReadSectors(bytes.data(), at, sectors) && losses.Empty()) return bytes;
    }
    return {};
}

} // namespace

int FATTableTypeOnDisk(IStorageDevice* device, const CFATDBR& boot, uint64_t bootSector, uint32_t rootSectors)
{
    const int type = boot.GetFATType();
    if (type != kFsKindFat12 || device == nullptr || device->GetSectorSize() <= 0 ||
        rootSectors >= boot.GetRootDirSectors())
        return type;
    const uint64_t spc = boot.GetSectorsPerCluster();
    const uint64_t metadata =
        uint64_t(boot.GetReservedSectors()) + uint64_t(boot.GetNumberOfFATs()) * boot.GetSectorsPerFAT() + rootSectors;
    const uint64_t total = boot.GetTotalSectors();
    if (spc == 0 || total <= metadata) return type;
    const uint64_t clusters = (total - metadata) / spc;
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    // A table too short to name every cluster in 16 bits was never written that way.
    if (clusters < kWidthFAT16MinClusters || uint64_t(boot.GetSectorsPerFAT()) * sectorSize / 2 < clusters + 2)
        return type;

    // The boot sector counts fewer than 4085 clusters, and the rounded-down root adds at most one per sector it
    // gives up: what is read stays a few sectors.
    std::vector<uint8_t> copy = ReadCopyStart(device, boot, bootSector, clusters + 2);
    if (copy.empty()) return type;
    const CFAT12Table narrow(copy, int32_t(sectorSize));
    const CFAT16Table wide(std::move(copy), int32_t(sectorSize));
    if (!narrow.IsLoaded() || !wide.IsLoaded()) return type;

    std::vector<uint8_t> root(size_t(rootSectors) * sectorSize);
    const uint64_t rootSector =
        bootSector + boot.GetReservedSectors() + uint64_t(boot.GetNumberOfFATs()) * boot.GetSectorsPerFAT();
    {
        const CReadLossScope losses;
        if (!device->ReadSectors(root.data(), rootSector, rootSectors) || !losses.Empty()) return type;
    }
    const uint64_t clusterBytes = spc * sectorSize;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    ChainVotes narrowVotes;
    ChainVotes wideVotes;
    int tried = 0;
    for (size_t at = 0; at + fat::kDirEntrySize <= root.size() && tried < kFilesTried; at += fat::kDirEntrySize) {
        const CFATDirEntry entry(std::span<const uint8_t>(root).subspan(at, fat::kDirEntrySize));
        if (entry.IsEndMarker()) break;
        if (entry.IsDeleted() || entry.IsLongNameEntry() || entry.IsVolumeLabel() || entry.IsDirectory() ||
            !entry.IsValidEntry(false, checks))
            continue;
        const uint32_t first = entry.GetFirstCluster() & 0xFFFF;
        if (first < 2 || first >= clusters + 2 || entry.GetFileSize() == 0) continue;
        ++tried;
        const uint64_t length = (uint64_t(entry.GetFileSize()) + clusterBytes - 1) / clusterBytes;
        ++(ChainHolds(narrow, first, length, clusters) ? narrowVotes.hold : narrowVotes.fail);
        ++(ChainHolds(wide, first, length, clusters) ? wideVotes.hold : wideVotes.fail);
    }
    // Nearly every chain tried holds under 16 bits (a stray link may have been cut), more than under 12, and
    // more fail under 12.
    if (wideVotes.hold <= narrowVotes.hold || wideVotes.fail >= narrowVotes.fail || wideVotes.fail * 4 > wideVotes.hold)
        return type;
    ReleaseTrace("FAT volume at sector %" PRIu64 ": its boot sector counts it FAT12, but its clusters lie where the "
                 "root is rounded down, %" PRIu64 " of them, and its table holds %d chains of the root's files "
                 "under 16-bit entries (%d under 12-bit ones): read as FAT16",
                 bootSector, clusters, wideVotes.hold, narrowVotes.hold);
    return kFsKindFat16;
}

bool FATTableMarkedTwelveBit(int type, uint32_t flags)
{
    return type == kFsKindFat16 && (flags & kFATFlagFAT12Boot) != 0;
}
