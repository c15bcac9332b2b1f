// FAT label entries in the root directory.
#include "filesystems/partitions/CFatVolumeLabelReader.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"

#include <span>
#include <unordered_set>
#include <vector>

namespace {

// A FAT directory holds at most 65,536 entries of 32 bytes; a root chain longer than that is damaged.
constexpr uint64_t kMaxDirectoryBytes = 65536ull * 32;

} // namespace

// Falls back to 512-byte sectors when there is no device or it reports a size of zero or less.
CFatVolumeLabelReader::CFatVolumeLabelReader(IStorageDevice* device)
    : m_device(device), m_sectorSize(device && device->GetSectorSize() > 0 ? device->GetSectorSize() : 512)
{
}

// Cluster numbers start at 2. For types 0 and 1 the data area follows the fixed root directory;
// for type 2 it starts right after the FATs. Example for type 2: start 0, 32 reserved sectors, 2
// FATs of 100 sectors, 8 sectors per cluster; cluster 5 maps to 232 + 24 = 256. Any other type
// gives all ones.
uint64_t CFatVolumeLabelReader::ClusterToSector(uint64_t volumeStart, const CFATDBR& boot, uint64_t cluster) const
{
    const uint64_t fatArea =
        volumeStart + boot.GetReservedSectorCount() + uint64_t(boot.GetNumberOfFATs()) * boot.GetSectorsPerFAT();
    const uint64_t dataCluster = (cluster - 2) * boot.GetSectorsPerCluster();
    switch (boot.GetFATType()) {
    case 0:
    case 1: return fatArea + boot.GetRootDirSectors() + dataCluster;
    case 2: return fatArea + dataCluster;
    default: return ~uint64_t(0);
    }
}

// Reads one cluster and walks its 32-byte entries. The first entry that fails validation stops the
// scan with false. Deleted and non-label entries are skipped, and the first live label found is
// returned.
bool CFatVolumeLabelReader::ScanClusterForLabel(uint64_t sector, const CFATDBR& boot, std::string& label)
{
    const uint32_t sectorsPerCluster = boot.GetSectorsPerCluster();
    if (!m_device || sectorsPerCluster == 0) return false;
    std::vector<uint8_t> buffer(size_t(sectorsPerCluster) * size_t(m_sectorSize), 0);
    if (!m_device->ReadSectors(buffer.data(), sector, sectorsPerCluster)) return false;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    for (size_t at = 0; at + 32 <= buffer.size(); at += 32) {
        const CFATDirEntry entry(std::span<const uint8_t>(buffer).subspan(at, 32));
        if (!entry.IsValidEntry(false, checks)) return false;
        if (entry.IsDeleted() || !entry.IsVolumeLabel()) continue;
        if (entry.IsEndMarker()) return false;
        label = entry.GetShortName(true);
        return true;
    }
    return false;
}

bool CFatVolumeLabelReader::ReadFixedRoot(uint64_t volumeStart, const CFATDBR& boot, std::string& label)
{
    const uint64_t rootSectors = boot.GetRootDirSectors();
    const uint64_t sectorsPerCluster = boot.GetSectorsPerCluster();
    if (rootSectors == 0 || sectorsPerCluster == 0) return false;
    // Whole clusters are read, so the last piece can reach into the first data clusters.
    const uint64_t pieces = (rootSectors - 1) / sectorsPerCluster + 1;
    const uint64_t rootStart =
        volumeStart + boot.GetReservedSectorCount() + uint64_t(boot.GetNumberOfFATs()) * boot.GetSectorsPerFAT();
    // A piece whose read fails or whose entries stop being valid is passed over, and the next
    // piece is tried.
    for (uint64_t i = 0; i < pieces; ++i)
        if (ScanClusterForLabel(rootStart + i * sectorsPerCluster, boot, label)) return true;
    return false;
}

// Follows the root chain cluster by cluster and scans each for the label. The FAT is read in
// windows of one cluster's size from the first FAT copy. The window last loaded is kept, so
// clusters whose entries fall in the same window are not read again.
bool CFatVolumeLabelReader::ReadRootChain(uint64_t volumeStart, const CFATDBR& boot, std::string& label)
{
    const uint64_t sectorsPerCluster = boot.GetSectorsPerCluster();
    if (sectorsPerCluster == 0) return false;
    const uint64_t clusterBytes = sectorsPerCluster * uint64_t(m_sectorSize);
    // With 4096-byte clusters a window holds 1024 entries; cluster 1500 lies in window 1, at byte
    // 476 * 4.
    const uint64_t window = clusterBytes / 4; // FAT entries per window of one cluster's size
    std::vector<uint8_t> fat(clusterBytes, 0);
    uint64_t loaded = ~uint64_t(0);
    // Caps the walk at one cluster more than the largest directory: with 4096-byte clusters, 2 MiB
    // / 4096 + 1 = 513 clusters.
    const uint64_t maxClusters = kMaxDirectoryBytes / clusterBytes + 1;
    std::unordered_set<uint64_t> visited;
    uint64_t cluster = boot.GetRootCluster();
    // The walk also stops at the first cluster seen twice, which ends a looping chain.
    while (IsValidFAT32Cluster(cluster) && visited.size() < maxClusters && visited.insert(cluster).second) {
        if (ScanClusterForLabel(ClusterToSector(volumeStart, boot, cluster), boot, label)) return true;
        const uint64_t piece = cluster / window;
        if (piece != loaded) {
            if (!m_device->ReadSectors(fat.data(),
                                       volumeStart + boot.GetReservedSectorCount() + piece * sectorsPerCluster,
                                       sectorsPerCluster))
                return false;
            loaded = piece;
        }
        // Taken whole: a value with the top four bits set fails the cluster test and ends the chain.
        cluster = bytes::ByteReader(fat).u32le(size_t(cluster % window) * 4);
    }
    return false;
}

// Fails without a device or for an unknown FAT type.
bool CFatVolumeLabelReader::ReadLabel(uint64_t volumeStart, const CFATDBR& boot, std::string& label)
{
    if (!m_device) return false;
    switch (boot.GetFATType()) {
    case 0:
    case 1: return ReadFixedRoot(volumeStart, boot, label);
    case 2: return ReadRootChain(volumeStart, boot, label);
    default: return false;
    }
}
