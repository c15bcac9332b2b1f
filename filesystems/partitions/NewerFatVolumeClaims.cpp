#include "filesystems/partitions/NewerFatVolumeClaims.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/common/CVolumeSectorClaims.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATClustersHandedOut.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/tree/FileSystemKind.h"

#include <algorithm>
#include <deque>

namespace {

// One folder to read: the sectors of a FAT12/16 root, or a chain of clusters from first.
struct Folder {
    uint32_t first = 0;      // first cluster; 0 for the fixed root
    bool followChain = true; // a live folder's clusters follow its chain; a deleted one's first cluster only
    bool needsDots = true;   // a subfolder begins with its "." and ".." entries
};

bool IsDotEntry(bytes::ByteReader& entry, bool dotDot)
{
    static constexpr char kDot[] = ".          ";
    static constexpr char kDotDot[] = "..         ";
    const char* want = dotDot ? kDotDot : kDot;
    for (size_t i = 0; i < 11; ++i)
        if (entry.u8(i) != uint8_t(want[i])) return false;
    return entry.ok() && (entry.u8(11) & fat::kAttrDirectory);
}

// Whether a short entry's name and attribute are what a FAT driver writes (a deleted one's first byte aside).
bool PlausibleEntry(bytes::ByteReader& entry)
{
    const uint8_t attr = entry.u8(11);
    if (attr == fat::kAttrLongName) return true;
    if (attr & 0xC0) return false;
    for (size_t i = 1; i < 11; ++i)
        if (entry.u8(i) < 0x20) return false;
    return entry.ok();
}

class DeletedEntryWalk {
public:
    DeletedEntryWalk(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, const IFATTable& table,
                     const std::vector<bool>& held)
        : m_fat(fat),
          m_device(device),
          m_table(table),
          m_held(held),
          m_wrote(held.size(), false),
          m_likely(held.size(), false),
          m_read(held.size(), false)
    {
    }

    void Run(CVolumeSectorClaims& out)
    {
        const uint64_t sectorSize = uint64_t(m_device->GetSectorSize());
        const uint64_t spc = m_fat.GetSectorsPerCluster();
        if (sectorSize == 0 || spc == 0 || spc * sectorSize > fat::kMaxClusterBytes) return;
        m_clusterBytes = spc * sectorSize;
        m_fat32 = m_fat.nFileSystemKind == kFsKindFat32;
        std::deque<Folder> folders;
        if (m_fat32) {
            folders.push_back({RootCluster(sectorSize), true, false});
        } else {
            ReadFixedRoot(sectorSize, folders);
        }
        while (!folders.empty()) {
            const Folder folder = folders.front();
            folders.pop_front();
            ReadFolder(folder, folders);
        }
        out.AddVolume(m_fat.u64DataAreaStartSector, spc, std::move(m_wrote));
        out.AddVolume(m_fat.u64DataAreaStartSector, spc, std::move(m_likely), CVolumeSectorClaims::Claim::kHeld);
    }

private:
    bool InVolume(uint32_t cluster) const { return cluster >= 2 && cluster - 2 < m_held.size(); }

    // The FAT32 root's first cluster: as found, else as the volume's boot sector gives it (a volume found lost
    // may come without it); 0 when neither names a cluster of the volume.
    uint32_t RootCluster(uint64_t sectorSize) const
    {
        if (InVolume(m_fat.GetRoot())) return m_fat.GetRoot();
        if (!(m_fat.GetFlags() & kFATFlagsPrimaryBoot)) return 0;
        std::vector<uint8_t> boot(static_cast<size_t>(sectorSize));
        if (!m_device->ReadSectors(boot.data(), m_fat.u64StartSector, 1)) return 0;
        bytes::ByteReader reader(boot.data(), boot.size());
        const uint32_t root = reader.u32le(0x2C) & fat::kFAT32EntryMask;
        return reader.ok() && InVolume(root) ? root : 0;
    }

    void ReadFixedRoot(uint64_t sectorSize, std::deque<Folder>& folders)
    {
        const uint64_t sectors = m_fat.GetRoot();
        const uint64_t dataStart = m_fat.u64DataAreaStartSector;
        if (sectors == 0 || sectors > dataStart || sectors * sectorSize > (uint64_t(1) << 22)) return;
        std::vector<uint8_t> data(size_t(sectors * sectorSize));
        if (!m_device->ReadSectors(data.data(), dataStart - sectors, sectors)) return;
        ReadEntries(data, folders);
    }

    // Reads the folder's clusters; false ends it (its end mark, a cluster read before, unreadable or damaged).
    void ReadFolder(const Folder& folder, std::deque<Folder>& folders)
    {
        uint32_t cluster = folder.first;
        bool first = true;
        std::vector<uint8_t> data(static_cast<size_t>(m_clusterBytes));
        while (InVolume(cluster) && !m_read[cluster - 2]) {
            m_read[cluster - 2] = true;
            const uint64_t sector = m_fat.u64DataAreaStartSector + uint64_t(cluster - 2) * m_fat.GetSectorsPerCluster();
            if (!m_device->ReadSectors(data.data(), sector, m_fat.GetSectorsPerCluster())) return;
            if (first && folder.needsDots) {
                bytes::ByteReader dot(data.data(), fat::kDirEntrySize);
                bytes::ByteReader dotDot(data.data() + fat::kDirEntrySize, fat::kDirEntrySize);
                if (!IsDotEntry(dot, false) || !IsDotEntry(dotDot, true)) return;
            }
            first = false;
            if (!ReadEntries(data, folders) || !folder.followChain) return;
            cluster = m_table.GetNextCluster(cluster);
            if (fat::IsChainEnd(cluster)) return;
        }
    }

    // Reads one stretch of folder entries; false at the folder's end mark or where the stretch is damaged (then
    // none of it is taken).
    bool ReadEntries(const std::vector<uint8_t>& data, std::deque<Folder>& folders)
    {
        const size_t count = data.size() / fat::kDirEntrySize;
        size_t used = count;
        for (size_t i = 0; i < count; ++i) {
            bytes::ByteReader entry(data.data() + i * fat::kDirEntrySize, fat::kDirEntrySize);
            if (entry.u8(0) == 0) {
                used = i;
                break;
            }
            if (!PlausibleEntry(entry)) return false;
        }
        for (size_t i = 0; i < used; ++i) {
            bytes::ByteReader entry(data.data() + i * fat::kDirEntrySize, fat::kDirEntrySize);
            const uint8_t attr = entry.u8(11);
            if (attr == fat::kAttrLongName || (attr & fat::kAttrVolumeLabel) || entry.u8(0) == '.') continue;
            const uint32_t first = (m_fat32 ? uint32_t(entry.u16le(20)) << 16 : 0) | entry.u16le(26);
            if (!InVolume(first)) continue;
            const bool deleted = entry.u8(0) == fat::kDeletedMark;
            if (attr & fat::kAttrDirectory) {
                if (deleted) m_wrote[first - 2] = true;
                folders.push_back({first, !deleted, true});
                continue;
            }
            if (!deleted) continue;
            m_wrote[first - 2] = true;
            const uint64_t size = entry.u32le(28);
            const uint64_t clusters = size / m_clusterBytes + (size % m_clusterBytes ? 1 : 0);
            for (uint64_t k = 1; k < clusters; ++k) {
                const uint64_t at = uint64_t(first - 2) + k;
                if (at >= m_held.size() || m_held[size_t(at)]) break;
                m_likely[size_t(at)] = true;
            }
        }
        return used == count;
    }

    const CFATSearchedPartitionInfo& m_fat;
    IStorageDevice* m_device;
    const IFATTable& m_table;
    const std::vector<bool>& m_held;
    std::vector<bool> m_wrote;
    std::vector<bool> m_likely;
    std::vector<bool> m_read; // folder clusters read, so that no loop of chains is read twice
    uint64_t m_clusterBytes = 0;
    bool m_fat32 = false;
};

} // namespace

void AddFatDeletedEntryClaims(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, const IFATTable& table,
                              const std::vector<bool>& held, CVolumeSectorClaims& out)
{
    DeletedEntryWalk(fat, device, table, held).Run(out);
}

namespace {

// Whether a short entry reads as a FAT driver writes one beyond its name: the case byte it keeps beside the name
// holds no bits but the two it uses.
bool PlausibleShortEntry(bytes::ByteReader& entry)
{
    return PlausibleEntry(entry) && (entry.u8(11) == fat::kAttrLongName || (entry.u8(12) & ~uint8_t(0x18)) == 0) &&
           entry.ok();
}

// The furthest cluster (its index from cluster 2, plus one) that the entries of a folder part of the FAT volume
// lying in one of its clusters from index from on name, each file's clusters taken to follow its first: a part
// of a folder deleted since, or of one whose entry is gone, is found by its entries alone (its first cluster,
// which begins with "." and "..", may be written over, and its other clusters are linked by no chain any more).
// A cluster is such a part when every entry in it up to its end mark reads as a FAT driver writes one and at
// least one names a cluster of the volume. 0 where none is found.
uint64_t FurthestNamedByFolderParts(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, uint64_t clusters,
                                    uint64_t from)
{
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    const uint64_t spc = fat.GetSectorsPerCluster();
    if (sectorSize < fat::kDirEntrySize * 2 || spc == 0 || spc * sectorSize > fat::kMaxClusterBytes) return 0;
    const bool fat32 = fat.nFileSystemKind == kFsKindFat32;
    const uint64_t clusterBytes = spc * sectorSize;
    std::vector<uint8_t> data(static_cast<size_t>(clusterBytes));
    uint64_t furthest = 0;
    // Whether the entries of bytes read as a folder's, up to its end mark; the entries in use counted in used.
    const auto plausible = [](const uint8_t* bytes, size_t count, size_t& used) {
        used = count;
        for (size_t e = 0; e < count; ++e) {
            bytes::ByteReader entry(bytes + e * fat::kDirEntrySize, fat::kDirEntrySize);
            if (entry.u8(0) == 0) {
                used = e;
                return e > 0;
            }
            if (!PlausibleShortEntry(entry)) return false;
        }
        return true;
    };
    for (uint64_t i = from; i < clusters; ++i) {
        const uint64_t sector = fat.u64DataAreaStartSector + i * spc;
        size_t used = 0;
        if (!device->ReadSectors(data.data(), sector, 1) ||
            !plausible(data.data(), size_t(sectorSize / fat::kDirEntrySize), used))
            continue;
        if (used == size_t(sectorSize / fat::kDirEntrySize)) {
            if (!device->ReadSectors(data.data(), sector, spc) ||
                !plausible(data.data(), size_t(clusterBytes / fat::kDirEntrySize), used))
                continue;
        }
        for (size_t e = 0; e < used; ++e) {
            bytes::ByteReader entry(data.data() + e * fat::kDirEntrySize, fat::kDirEntrySize);
            const uint8_t attr = entry.u8(11);
            if (attr == fat::kAttrLongName || (attr & fat::kAttrVolumeLabel) || entry.u8(0) == '.') continue;
            const uint64_t first = (fat32 ? uint64_t(entry.u16le(20)) << 16 : 0) | entry.u16le(26);
            if (first < 2 || first - 2 >= clusters) continue;
            const uint64_t size = attr & fat::kAttrDirectory ? 0 : uint64_t(entry.u32le(28));
            const uint64_t span = std::max<uint64_t>(1, (size + clusterBytes - 1) / clusterBytes);
            furthest = std::max(furthest, std::min(first - 2 + span, clusters));
        }
    }
    return furthest;
}

} // namespace

void AddFatHandedOutClaims(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, const std::vector<bool>& held,
                           CVolumeSectorClaims& out)
{
    uint64_t handedOut = std::min<uint64_t>(FATClustersHandedOut(device, fat.u64StartSector, held), held.size());
    // Folder parts past it whose entries name clusters further on: its allocator went there too.
    handedOut = std::max(handedOut, FurthestNamedByFolderParts(fat, device, held.size(), handedOut));
    std::vector<bool> taken(size_t(handedOut), false);
    for (uint64_t i = 0; i < handedOut; ++i) taken[size_t(i)] = !held[size_t(i)];
    out.AddVolume(fat.u64DataAreaStartSector, fat.GetSectorsPerCluster(), std::move(taken),
                  CVolumeSectorClaims::Claim::kHeld);
}

bool AddFatFolderNamedClaims(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, uint64_t clusters,
                             CVolumeSectorClaims& out)
{
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    const uint64_t spc = fat.GetSectorsPerCluster();
    if (sectorSize < fat::kDirEntrySize * 2 || spc == 0 || spc * sectorSize > fat::kMaxClusterBytes ||
        clusters > 0x0FFFFFF6)
        return false;
    const bool fat32 = fat.nFileSystemKind == kFsKindFat32;
    const uint64_t clusterBytes = spc * sectorSize;
    // reach[i]: cluster i + 2 is a folder of the volume, or the furthest one an entry of it names.
    std::vector<bool> folders(size_t(clusters), false), reach(size_t(clusters), false);
    std::vector<uint8_t> head(static_cast<size_t>(sectorSize)), data;
    bool any = false;
    for (uint64_t i = 0; i < clusters; ++i) {
        const uint64_t sector = fat.u64DataAreaStartSector + i * spc;
        if (!device->ReadSectors(head.data(), sector, 1)) continue;
        bytes::ByteReader dot(head.data(), fat::kDirEntrySize);
        bytes::ByteReader dotDot(head.data() + fat::kDirEntrySize, fat::kDirEntrySize);
        const uint32_t self = (fat32 ? uint32_t(dot.u16le(20)) << 16 : 0) | dot.u16le(26);
        if (!IsDotEntry(dot, false) || !IsDotEntry(dotDot, true) || uint64_t(self) != i + 2) continue;
        data.resize(static_cast<size_t>(clusterBytes));
        if (!device->ReadSectors(data.data(), sector, spc)) continue;
        // A folder whose entries do not read as a FAT driver writes them is not taken, in part or whole.
        const size_t count = data.size() / fat::kDirEntrySize;
        size_t used = count;
        bool plausible = true;
        for (size_t e = 0; e < count && plausible; ++e) {
            bytes::ByteReader entry(data.data() + e * fat::kDirEntrySize, fat::kDirEntrySize);
            if (entry.u8(0) == 0) {
                used = e;
                break;
            }
            plausible = PlausibleEntry(entry);
        }
        if (!plausible) continue;
        any = true;
        folders[size_t(i)] = reach[size_t(i)] = true;
        for (size_t e = 2; e < used; ++e) {
            bytes::ByteReader entry(data.data() + e * fat::kDirEntrySize, fat::kDirEntrySize);
            const uint8_t attr = entry.u8(11);
            if (attr == fat::kAttrLongName || (attr & fat::kAttrVolumeLabel)) continue;
            const uint64_t first = (fat32 ? uint64_t(entry.u16le(20)) << 16 : 0) | entry.u16le(26);
            if (first < 2 || first - 2 >= clusters) continue;
            const uint64_t size = attr & fat::kAttrDirectory ? 0 : uint64_t(entry.u32le(28));
            const uint64_t span = std::max<uint64_t>(1, (size + clusterBytes - 1) / clusterBytes);
            reach[size_t(std::min(first - 2 + span, clusters) - 1)] = true;
        }
    }
    if (!any) return false;
    AddFatHandedOutClaims(fat, device, reach, out);
    for (uint64_t i = 0; i < clusters; ++i) reach[size_t(i)] = reach[size_t(i)] && !folders[size_t(i)];
    out.AddVolume(fat.u64DataAreaStartSector, spc, std::move(reach), CVolumeSectorClaims::Claim::kHeld);
    out.AddVolume(fat.u64DataAreaStartSector, spc, std::move(folders));
    return true;
}
