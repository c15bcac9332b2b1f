// The FAT directory walk: directory entries to found-file nodes, cluster chains of folders, runs of files,
// folders that claim the same cluster, and the nodes the build makes itself.
#include "filesystems/fat/CFATBuildContext.h"

#include "core/CRecoverySettings.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/CFATDirSectorInfo.h"
#include "filesystems/fat/CFATLongNameEntry.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/common/PartitionNaming.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/RecycleBinNames.h"
#include "filesystems/tree/TreeReshaping.h"
#include "platform/Log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <optional>

namespace {

// Numbers the "DIR%d" folders of every build of the process.
std::atomic<unsigned> s_placeholderCounter{0};

CFATFileProperties* FATProperties(const CFileNode* node)
{
    return node ? dynamic_cast<CFATFileProperties*>(node->GetProperties()) : nullptr;
}

bool IsSameOrAncestor(const CFileNode* candidate, const CFileNode* node)
{
    for (const CFileNode* n = node; n; n = n->GetParent())
        if (n == candidate) return true;
    return false;
}

// Recycle bins sit at the top of a volume with their pairs right inside them. Asking only this far up keeps a
// deep chain of damaged folders from costing a walk to the root, name tests included, for every folder.
constexpr int kRecycleBinSearchDepth = 32;

bool NearRecycleBin(const CFileNode* folder)
{
    int depth = 0;
    for (const CFileNode* n = folder; n && depth < kRecycleBinSearchDepth; n = n->GetParent(), ++depth)
        if (IsRecycleBinFolder(n)) return true;
    return false;
}

// A node that owns the properties.
FATNodePtr MakeNode(std::unique_ptr<CFATFileProperties> properties)
{
    FATNodePtr node(NewFileNode());
    node->SetProperties(properties.release());
    return node;
}

// A short entry whose name is damaged in a way fsck mends, with the name mended: a first '.' that makes no dot
// entry, and the characters no file name may hold ('/' and the like, but not control bytes, which mark bytes
// that never were an entry), each become '_'. Nothing when the entry needs no mending, or when the mended one is
// still not valid.
std::optional<std::array<uint8_t, fat::kDirEntrySize>> MendedShortEntry(const CFATDirEntry& entry,
                                                                        const FATEntryChecks& checks)
{
    if (entry.IsEndMarker() || entry.IsLongNameEntry() || entry.IsVolumeLabel() || entry.IsDotEntry() ||
        entry.IsDotDotEntry())
        return std::nullopt;
    std::array<uint8_t, fat::kDirEntrySize> mended = entry.Bytes();
    bool changed = false;
    if (mended[0] == '.') {
        mended[0] = '_';
        changed = true;
    }
    for (size_t i = 0; i < 11; ++i) {
        if (mended[i] >= 0x80) {
            ++i; // a double-byte character takes the byte after it along
            continue;
        }
        if (mended[i] > 0x20 && std::strchr("\"*/:<>?\\|", mended[i]) != nullptr) {
            mended[i] = '_';
            changed = true;
        }
    }
    if (!changed || !CFATDirEntry(mended).IsValidEntry(false, checks)) return std::nullopt;
    return mended;
}

const char* FATTypeName(int type)
{
    switch (type) {
    case kFsKindFat12: return "FAT12";
    case kFsKindFat16: return "FAT16";
    case kFsKindFat32: return "FAT32";
    default: return "UNKNOWN";
    }
}

} // namespace

CFATBuildContext::CFATBuildContext(IDIRBuildCallback* callback, IStorageDevice* device,
                                   const FATVolumeGeometry& geometry, const IFATTable* table)
    : m_callback(callback),
      m_device(device),
      m_geometry(geometry),
      m_table(table),
      m_checks(FATEntryChecks::FromOptions())
{
    if (device != nullptr && device->GetSectorSize() > 0) m_sectorSize = device->GetSectorSize();
    const uint64_t end = geometry.start + geometry.sectorCount;
    if (geometry.sectorsPerCluster > 0 && end > geometry.dataStart) {
        m_clusterCount = (end - geometry.dataStart) / geometry.sectorsPerCluster;
        // Cluster numbers are 28 bits (16 on FAT12 and FAT16); anything past that cannot be named by an entry.
        const bool narrow = geometry.type == kFsKindFat12 || geometry.type == kFsKindFat16;
        const uint64_t named = narrow ? 0xFFF7 - 2 : fat::kBadCluster - 2;
        m_clusterCount = std::min<uint64_t>(m_clusterCount, named);
    }
    // The size is the boot sector's even when the device is shorter (an image cut short): what lies past its
    // end is unreadable, and the files there are still listed so that saving counts them.
    if (device != nullptr && end > device->GetSectorCount())
        LogError("The FAT volume at sector %" PRIu64 " has %" PRIu64 " sectors but the device ends at sector %" PRIu64
                 "; what lies past its end cannot be read",
                 geometry.start, geometry.sectorCount, device->GetSectorCount());
    m_clusterBytes = uint64_t(geometry.sectorsPerCluster) * uint64_t(m_sectorSize);
    m_clusterBitmap.assign(size_t(m_clusterCount) + 3, false);
}

CFATBuildContext::~CFATBuildContext() = default;

uint64_t CFATBuildContext::ClusterToSector(uint32_t cluster) const
{
    return m_geometry.dataStart + (uint64_t(cluster) - 2) * m_geometry.sectorsPerCluster;
}

uint32_t CFATBuildContext::SectorToCluster(uint64_t sector) const
{
    if (m_geometry.sectorsPerCluster == 0 || sector < m_geometry.dataStart) return 0;
    return uint32_t((sector - m_geometry.dataStart) / m_geometry.sectorsPerCluster + 2);
}

bool CFATBuildContext::IsClusterStart(uint64_t sector) const
{
    return m_geometry.sectorsPerCluster != 0 && sector >= m_geometry.dataStart &&
           (sector - m_geometry.dataStart) % m_geometry.sectorsPerCluster == 0;
}

std::set<uint32_t> CFATBuildContext::GetLiveFolderClusters() const
{
    std::set<uint32_t> clusters = m_liveFolderClusters;
    for (const auto& [first, read] : m_walkedFolderClusters)
        if (ReachedFromRoot(first)) clusters.insert(read.begin(), read.end());
    return clusters;
}

bool CFATBuildContext::IsReadAsLive(const IFileProperties* file) const
{
    const auto found = m_liveReadFiles.find(file);
    return found != m_liveReadFiles.end() && (found->second.inUse || ReachedFromRoot(found->second.cluster));
}

uint64_t CFATBuildContext::ListReadAsLive(CFileNode* tree)
{
    uint64_t listed = 0;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        CFATFileProperties* p = FATProperties(node);
        if (!p || (p->GetState() & (kFileStateDeleted | kFileStateTemporary)) != kFileStateDeleted || !IsReadAsLive(p))
            return;
        p->SetState(uint8_t(p->GetState() & ~kFileStateDeleted));
        ++listed;
    });
    return listed;
}

bool CFATBuildContext::ReachedFromRoot(uint32_t folderCluster) const
{
    // Up the live entries that name each folder; a loop of them (never more steps than entries) reaches nothing.
    for (size_t step = 0; step <= m_liveNamedFolders.size(); ++step) {
        const auto named = m_liveNamedFolders.find(folderCluster);
        if (named == m_liveNamedFolders.end()) return false;
        if (named->second.inUse) return true;
        folderCluster = named->second.cluster;
    }
    return false;
}

bool CFATBuildContext::IsDataCluster(uint32_t cluster) const
{
    return cluster >= 2 && uint64_t(cluster) - 2 < m_clusterCount;
}

CFATBuildContext::EntriesResult CFATBuildContext::ProcessDirectoryEntries(std::span<const uint8_t> buffer,
                                                                          CFileNode* parent, FATDirectoryQueue& queue,
                                                                          bool lostMode, bool includeAll)
{
    const CFATFileProperties* parentProperties = FATProperties(parent);
    const uint32_t parentCluster = parentProperties ? parentProperties->GetFirstCluster() : 0;
    const bool parentDeleted = parentProperties && (parentProperties->GetState() & kFileStateDeleted);
    // A folder whose own entry is lost (found by its clusters alone) was not deleted: its live entries may
    // still own their chains in the table. So may those of a folder whose own entry is live below such a one,
    // at any depth: it is listed as deleted only because the folder above it is.
    const bool parentPlaceholder =
        parentProperties && ((parentProperties->GetState() & kFileStateTemporary) ||
                             (parentDeleted && m_liveBelowLostFolder.count(parentCluster) != 0));
    const bool inRecycleBin = NearRecycleBin(parent);
    RecyclePendingList pending;
    std::optional<size_t> longNameStart;
    int dotEntries = 0;

    size_t at = 0;
    for (; at + fat::kDirEntrySize <= buffer.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(buffer.subspan(at, fat::kDirEntrySize));
        // An empty slot is no entry at all; lost mode reads sectors that may not be directories, so what it
        // stops at is not counted either.
        if (!entry.IsEndMarker() && !lostMode) ++m_counters.recordsRead;
        // A name fsck would mend is saved under the mended name and told; the entries after it are read on.
        std::optional<std::array<uint8_t, fat::kDirEntrySize>> mended;
        if (!lostMode) mended = MendedShortEntry(entry, m_checks);
        if (!mended && !entry.IsValidEntry(false, m_checks)) {
            longNameStart.reset();
            if (lostMode) break;
            if (!entry.IsEndMarker()) SkipCorruptEntry(entry, at, "fields out of range");
            continue;
        }
        if (entry.IsLongNameEntry()) {
            if (!longNameStart) longNameStart = at;
            continue;
        }
        // From here every path ends the pending long name: it belongs to this entry or to nothing.
        const std::optional<size_t> nameStart = longNameStart;
        longNameStart.reset();
        if (entry.IsVolumeLabel()) {
            if (!lostMode && !entry.IsDeleted() && m_partitionNode)
                m_partitionNode->SetName(entry.GetShortName(true).c_str());
            continue;
        }
        if (entry.IsDotEntry() || entry.IsDotDotEntry() || (entry.Bytes()[0] == '.' && !mended)) {
            // A folder's own "." and ".."; a third pair means the chain ran into another folder.
            if (++dotEntries > 2) return {bytes::ParseStatus::Corrupt, 0};
            continue;
        }
        if (mended) NoteMendedName(entry, at);
        const bool isDirectory = entry.IsDirectory();
        if (!includeAll && !parentDeleted && !isDirectory && !entry.IsDeleted()) continue;
        const uint32_t firstCluster = entry.GetFirstCluster();
        if (firstCluster > 2 && !IsDataCluster(firstCluster)) {
            if (lostMode) break;
            SkipCorruptEntry(entry, at, "first cluster outside the data area");
            continue;
        }
        const bool emptyFile = !isDirectory && entry.GetFileSize() == 0;
        // An entry naming its own directory's cluster; the root's number is 0, like an empty file's, which
        // is still listed.
        if (firstCluster == parentCluster && !emptyFile) continue;

        size_t from = nameStart.value_or(at);
        // A long name carried over from the run before is joined only when its pieces belong to this entry.
        if (nameStart && *nameStart < m_origin.carried && at >= m_origin.carried)
            from = CheckCarriedLongName(buffer, *nameStart, at).value_or(at);
        std::unique_ptr<CFATFileProperties> properties;
        if (mended) {
            std::vector<uint8_t> entries(buffer.begin() + std::ptrdiff_t(from), buffer.begin() + std::ptrdiff_t(at));
            entries.insert(entries.end(), mended->begin(), mended->end());
            properties = MakeFATFileProperties(entries);
        } else {
            properties = MakeFATFileProperties(buffer.subspan(from, at + fat::kDirEntrySize - from));
        }
        if (!properties) continue;
        if (parentDeleted) properties->SetState(kFileStateDeleted);
        properties->SetParentCluster(parentCluster);
        properties->SetFirstCluster(firstCluster);

        FATNodePtr node;
        if (isDirectory) {
            DebugTrace("Find directory: %s at cluster :%x, parent :%x", properties->GetName(), firstCluster,
                       parentCluster);
            if ((entry.IsDeleted() || parentDeleted) && firstCluster >= 2) m_deletedFolderClusters.insert(firstCluster);
            // A live entry of a folder in use, or of one found by its clusters alone: the folder it names is in use.
            std::optional<LiveEntryParent> liveEntry;
            if (!entry.IsDeleted() && (!parentDeleted || parentPlaceholder) && firstCluster >= 2) {
                liveEntry = LiveEntryParent{parentCluster, !parentDeleted};
                if (auto [named, added] = m_liveNamedFolders.try_emplace(firstCluster, *liveEntry);
                    !added && !parentDeleted)
                    named->second = {parentCluster, true}; // a folder in use naming it is the one to follow
            }
            node = AddDirectory(std::move(properties), parent, queue, lostMode, liveEntry);
            if (!node) continue;
            if (parentPlaceholder && !entry.IsDeleted()) m_liveBelowLostFolder.insert(firstCluster);
        } else {
            DebugTrace("Found a File %s!", properties->GetName());
            bool deleted = (properties->GetState() & kFileStateDeleted) != 0;
            // An entry deleted itself had its clusters freed; one under a deleted folder may not have.
            bool tellTaken = entry.IsDeleted();
            // A live empty entry of a folder cut off from its parent owns no clusters to check: it is listed.
            if (deleted && parentPlaceholder && !entry.IsDeleted() && emptyFile) deleted = false;
            if (deleted && parentPlaceholder && !entry.IsDeleted() && m_table &&
                m_table->GetNextCluster(firstCluster) != fat::kNoInformation) {
                // A live entry of a folder cut off from its parent: the chain the table gives its first cluster
                // is its own when it ends where its size does; otherwise the clusters the table gives to a
                // chain hold some other file's bytes and are told, never read as this file's.
                if (ChainFitsSize(firstCluster, properties->GetSize()))
                    deleted = false;
                else
                    tellTaken = true;
            }
            uint64_t overwritten = 0;
            bool readAround = false;
            bool chainLost = false;
            bool chainCut = false;
            bool chainLong = false;
            std::unique_ptr<CFATDataRunList> runs =
                BuildRunList(firstCluster, properties->GetSize(), deleted, tellTaken ? &overwritten : nullptr,
                             tellTaken ? &readAround : nullptr, &chainLost, &chainCut, &chainLong);
            if (chainLong && runs && LongChainsTold()) {
                // Saved as read, never vouched for: the chain does not end where the size does, so the layout
                // the clusters were read with may not be the volume's.
                properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
                ++m_chainLongFiles;
                LogInfo("%s: its chain in the table goes on past the clusters its size needs; saved from the "
                        "clusters it names up to its size, they may be another file's",
                        properties->GetName());
            }
            if (runs && !deleted && !chainLong && !chainCut && !chainLost && m_table &&
                IsDataCluster(m_table->GetNextCluster(firstCluster)))
                ++m_chainFitFiles;
            if (chainCut && runs) {
                // Saved as read, never vouched for: past the chain's end the clusters may be any file's.
                properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
                ++m_chainCutFiles;
                LogInfo("%s: its chain in the table ends before its size does, or runs into a cluster the table has "
                        "free; saved from the clusters it names and those that follow, they may be another file's",
                        properties->GetName());
            }
            if (chainLost && runs) {
                // Saved as read, never vouched for: which clusters are its own the table no longer tells.
                properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
                ++m_chainLostFiles;
                LogInfo("%s: the table sector that holds its chain cannot be read; saved from the clusters that "
                        "follow its last known one, they may be another file's",
                        properties->GetName());
            }
            if (readAround) {
                // Saved as read, never vouched for: the clusters passed over may have been its own.
                properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
                ++m_overwrittenFiles;
                DebugTrace("Deleted file %s: read around clusters live files use now", properties->GetName());
            }
            if (overwritten != 0) {
                properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
                properties->SetOverwrittenBytes(overwritten);
                ++m_overwrittenFiles;
                DebugTrace("Deleted file %s: %" PRIu64 " of its bytes lie in clusters live files use now",
                           properties->GetName(), overwritten);
            }
            // A live empty file has nothing to read and is still listed.
            if (!runs && !(emptyFile && !deleted)) {
                DebugTrace("Failed build Datarun list!");
                continue;
            }
            properties->SetRunList(runs.get());
            if (entry.IsDeleted()) m_deletedEntries.insert(properties.get());
            if (!deleted) m_liveReadFiles[properties.get()] = {parentCluster, !parentDeleted};
            node = MakeNode(std::move(properties));
        }
        CFileNode* added = parent->AddChild(node.release());
        if (inRecycleBin) {
            if (CFileNode* partner = FindRecyclePartner(pending, added)) {
                const bool addedIsInfo = IsRecycleInfoFile(added);
                ApplyRecycleInfo(m_device, addedIsInfo ? partner : added, addedIsInfo ? added : partner);
            }
        }
    }
    if (longNameStart) {
        ReleaseTrace("Unporcessed long file name directory entry at %d", int(*longNameStart));
        return {bytes::ParseStatus::Ok, *longNameStart};
    }
    return {bytes::ParseStatus::Ok, at};
}

void CFATBuildContext::NoteMendedName(const CFATDirEntry& entry, size_t at)
{
    if (++m_mendedNames > kMaxLoggedCorrupt) return;
    const std::array<uint8_t, 32>& b = entry.Bytes();
    const std::string name(b.begin(), b.begin() + 11);
    const uint64_t where = !m_origin.known         ? at
                           : at < m_origin.carried ? m_origin.carriedEnd - (m_origin.carried - at)
                                                   : m_origin.byte + (at - m_origin.carried);
    ReleaseTrace("FAT directory entry at byte 0x%" PRIX64 " has a damaged name \"%s\": read under a mended name", where,
                 name.c_str());
}

void CFATBuildContext::SkipCorruptEntry(const CFATDirEntry& entry, size_t at, const char* why)
{
    if (++m_counters.corruptSkipped > kMaxLoggedCorrupt) return;
    const std::array<uint8_t, 32>& b = entry.Bytes();
    if (!m_origin.known) {
        ReleaseTrace("FAT directory entry at buffer offset %zu skipped: %s (first byte 0x%02X, attribute 0x%02X, "
                     "first cluster %u)",
                     at, why, b[0], b[11], entry.GetFirstCluster());
        return;
    }
    const uint64_t where =
        at < m_origin.carried ? m_origin.carriedEnd - (m_origin.carried - at) : m_origin.byte + (at - m_origin.carried);
    ReleaseTrace("FAT directory entry at byte 0x%" PRIX64 " skipped: %s (first byte 0x%02X, attribute 0x%02X, "
                 "first cluster %u)",
                 where, why, b[0], b[11], entry.GetFirstCluster());
}

void CFATBuildContext::CountFailedRead(uint64_t sector, uint64_t count)
{
    ++m_counters.readFailures;
    ReleaseTrace("FAT directory read failed: %" PRIu64 " sectors at sector %" PRIu64, count, sector);
}

FATNodePtr CFATBuildContext::AddDirectory(std::unique_ptr<CFATFileProperties> properties, CFileNode* parent,
                                          FATDirectoryQueue& queue, bool lostMode,
                                          std::optional<LiveEntryParent> liveEntry)
{
    const uint32_t cluster = properties->GetFirstCluster();
    auto found = m_directoryMap.find(cluster);
    if (found == m_directoryMap.end()) {
        if (liveEntry) m_liveReadFiles[properties.get()] = *liveEntry;
        FATNodePtr node = MakeNode(std::move(properties));
        m_directoryMap[cluster] = node.get();
        queue.push_back(node.get());
        return node;
    }
    CFileNode* existing = found->second;
    CFATFileProperties* existingProperties = FATProperties(existing);
    // A folder that is the one being read, or above it, is never replaced from below: that would free the
    // folder the walk is filling.
    const bool kept = existingProperties == nullptr || IsSameOrAncestor(existing, parent);
    // Of two deleted folders the cluster is the one's whose ".." it names, whatever their times say (a folder
    // made in the second the other was deleted has the same). In lost mode the mapped node keeps its place, so
    // the times alone decide there.
    int order = 0;
    if (!kept && !lostMode) order = CompareByFolderStart(*existingProperties, *properties);
    if (!kept && order == 0) order = CompareDuplicateDirectories(*existingProperties, *properties);
    if (kept || order >= 0) {
        DebugTrace("Discard a directory named %s, cur:%x, parent:%x", properties->GetName(), cluster,
                   properties->GetParentCluster());
        return nullptr;
    }
    DebugTrace("Discard a directory named %s, cur: %x, parent:%x", existingProperties->GetName(), cluster,
               existingProperties->GetParentCluster());
    m_liveReadFiles.erase(existingProperties);
    if (liveEntry) m_liveReadFiles[properties.get()] = *liveEntry;
    if (lostMode) {
        properties->SetParentCluster(existingProperties->GetParentCluster());
        // The mapped node keeps its place and takes the winner's properties; its own are freed.
        const std::unique_ptr<IFileProperties> replaced(existing->GetProperties());
        existing->SetProperties(properties.release());
        // A folder whose parent was not known finds it here: the directory cluster that names it.
        if (m_lostFolders && existing->GetParent() == m_lostFolders && !IsSameOrAncestor(existing, parent)) {
            m_lostFolders->RemoveChild(existing);
            parent->AddChild(existing);
        }
        return nullptr;
    }
    FATNodePtr node = MakeNode(std::move(properties));
    if (CFileNode* oldParent = existing->GetParent()) oldParent->RemoveChild(existing);
    MoveChildNodes(existing, node.get());
    found->second = node.get();
    std::erase(queue, existing);
    DeleteNodeWithProperties(existing);
    queue.push_back(node.get());
    return node;
}

int CFATBuildContext::CompareByFolderStart(const CFATFileProperties& existing,
                                           const CFATFileProperties& candidate) const
{
    auto deletedFolder = [](const CFATFileProperties& p) {
        return (p.GetState() & kFileStateDeleted) && !(p.GetState() & kFileStateTemporary);
    };
    if (!deletedFolder(existing) || !deletedFolder(candidate) || m_device == nullptr || m_sectorSize <= 0) return 0;
    const uint32_t cluster = existing.GetFirstCluster();
    if (!IsDataCluster(cluster) || candidate.GetFirstCluster() != cluster) return 0;
    std::vector<uint8_t> sector(static_cast<size_t>(m_sectorSize));
    if (!m_device->ReadSectors(sector.data(), ClusterToSector(cluster), 1)) return 0;
    const bool existingGone = FolderTakenSince(existing, sector);
    const bool candidateGone = FolderTakenSince(candidate, sector);
    if (existingGone == candidateGone) return 0;
    return existingGone ? -1 : 1;
}

int CFATBuildContext::CompareDuplicateDirectories(const CFATFileProperties& existing,
                                                  const CFATFileProperties& candidate)
{
    const bool existingTemporary = existing.GetState() & kFileStateTemporary;
    const bool candidateTemporary = candidate.GetState() & kFileStateTemporary;
    const bool existingDeleted = existing.GetState() & kFileStateDeleted;
    const bool candidateDeleted = candidate.GetState() & kFileStateDeleted;
    if (existingTemporary) return candidateTemporary ? 0 : -1;
    if (existingDeleted) {
        if (candidateTemporary) return 1;
        if (!candidateDeleted) return -1;
        const FILETIME a = existing.GetModificationTime();
        const FILETIME b = candidate.GetModificationTime();
        return b > a ? -1 : (b == a ? 0 : 1);
    }
    if (candidateTemporary || candidateDeleted) return 1;
    ReleaseTrace(
        "Some thing must be wrong! \t\t\t\t\t\t\tWe found two undeleted directory got the same first cluster number!");
    return 0;
}

std::unique_ptr<CFATDataRunList> CFATBuildContext::BuildRunList(uint32_t firstCluster, uint64_t size, bool deleted,
                                                                uint64_t* overwritten, bool* readAround,
                                                                bool* chainLost, bool* chainCut, bool* chainLong)
{
    if (overwritten) *overwritten = 0;
    if (readAround) *readAround = false;
    if (chainLost) *chainLost = false;
    if (chainCut) *chainCut = false;
    if (chainLong) *chainLong = false;
    // Clusters 0 and 1 would point at the FAT or the root area; a file of size 0 has nothing to read.
    if (size == 0 || m_clusterBytes == 0 || !IsDataCluster(firstCluster)) return nullptr;
    if (deleted) {
        std::unique_ptr<CFATDataRunList> runs = AddContiguousClusters(firstCluster, size, overwritten, readAround);
        // A cluster whose entry was lost may be a live file's now: nothing tells.
        if (runs && chainLost && m_table) {
            for (const DataRun& run : runs->GetRuns()) {
                for (uint64_t j = 0; run.firstCluster != kSparseCluster && j < run.length && !*chainLost; ++j)
                    *chainLost = m_table->IsEntryLost(uint32_t(uint64_t(run.firstCluster) + 2 + j));
            }
        }
        return runs;
    }

    // A stray link in one copy (a bit flipped, a write cut short) leaves the other copy's chain whole: where
    // the chain does not fit the file's size in the copy answering, the other's that does is the file's.
    const IFATTable* table = m_table;
    if (m_table && !ChainFitsSize(*m_table, firstCluster, size)) {
        const IFATTable* other = m_table->GetOtherCopy();
        if (other && ChainFitsSize(*other, firstCluster, size)) {
            table = other;
            LogInfo("FAT: the chain from cluster %" PRIu32 " does not fit its file's %" PRIu64
                    " bytes in one copy of the table; it is read through the other copy, where it does",
                    firstCluster, size);
        }
    }
    return ChainRuns(table, firstCluster, size, chainLost, chainCut, chainLong);
}

std::unique_ptr<CFATDataRunList> CFATBuildContext::RunsThroughOtherCopy(uint32_t firstCluster, uint64_t size)
{
    const IFATTable* other = m_table ? m_table->GetOtherCopy() : nullptr;
    if (!other || m_clusterBytes == 0 || !IsDataCluster(firstCluster) || !ChainFitsSize(*other, firstCluster, size))
        return nullptr;
    // Only a chain the copies give differently is another reading.
    const uint64_t needed = (size + m_clusterBytes - 1) / m_clusterBytes;
    bool differs = false;
    for (uint32_t c = firstCluster, i = 0; i < needed && !differs; ++i) {
        const uint32_t next = other->GetNextCluster(c);
        differs = m_table->GetNextCluster(c) != next;
        c = next;
    }
    if (!differs) return nullptr;
    bool lost = false, cut = false, isLong = false;
    std::unique_ptr<CFATDataRunList> runs = ChainRuns(other, firstCluster, size, &lost, &cut, &isLong);
    if (!runs || lost || cut || isLong) return nullptr;
    LogInfo("FAT: the chain from cluster %" PRIu32 " meets another file's clusters in one copy of the table; it is "
            "read through the other copy, where it ends with its file's %" PRIu64 " bytes and differs",
            firstCluster, size);
    return runs;
}

std::unique_ptr<CFATDataRunList> CFATBuildContext::ChainRuns(const IFATTable* table, uint32_t firstCluster,
                                                             uint64_t size, bool* chainLost, bool* chainCut,
                                                             bool* chainLong)
{
    auto list = std::make_unique<CFATDataRunList>();
    uint64_t covered = 0;
    uint32_t runStart = firstCluster;
    uint64_t runLength = 1;
    uint32_t cluster = firstCluster;
    auto fits = [&] { return uint64_t(runStart) - 2 + runLength <= m_clusterCount; };
    // The runs read so far, [first, end) in cluster numbers keyed by first: a link back into one of them (or
    // into the run being grown) makes the chain a loop, which holds the same cluster twice for two parts of the
    // file. It is broken there like a chain that ends early: the rest is read on from it, a guess, and told.
    std::map<uint32_t, uint32_t> read;
    const auto readBefore = [&](uint32_t c) {
        if (c >= runStart && c <= cluster) return true;
        auto at = read.upper_bound(c);
        return at != read.begin() && c < (--at)->second;
    };
    for (uint64_t steps = 0;; ++steps) {
        const uint32_t next = table ? table->GetNextCluster(cluster) : fat::kNoInformation;
        const bool loops = IsDataCluster(next) && readBefore(next);
        if (loops && chainCut) *chainCut = true;
        // A chain longer than the volume has clusters loops; it ends here like any other broken chain.
        if (fat::IsChainEnd(next) || !IsDataCluster(next) || loops || steps >= m_clusterCount) {
            // The chain goes on in an entry the device could not give: the rest is read on from here, a guess.
            const bool uncovered = covered + runLength * m_clusterBytes < size;
            const bool lost = next == fat::kNoInformation && table && table->IsEntryLost(cluster);
            if (chainLost && uncovered && lost) *chainLost = true;
            // A chain the table began for this file and ended before its size, in an entry it does give: which
            // clusters hold the rest it does not tell. (A first cluster the table has free tells no chain at
            // all: the file is read as found, as where there is no table.) A chain that runs into a cluster
            // the table has free is broken there, whether its size is covered or not: a link led astray.
            const bool intoFree = steps > 0 && next == fat::kNoInformation && !lost;
            if (chainCut && ((uncovered && !lost && (steps > 0 || next != fat::kNoInformation)) || intoFree))
                *chainCut = true;
            runLength = (size - covered + m_clusterBytes - 1) / m_clusterBytes;
            if (!fits()) {
                ReleaseTrace("File overflows partition!");
                return nullptr;
            }
            list->AddRun({int64_t(runStart) - 2, runLength});
            break;
        }
        // A run stops growing once it covers the size: a small file naming the start of a long contiguous
        // chain (cross-linked by damage) must not cost the whole chain.
        if (next == cluster + 1 && covered + runLength * m_clusterBytes < size) {
            ++runLength;
        } else {
            // A chain longer than the file (cross-linked) is cut where the size ends.
            runLength = std::min(runLength, (size - covered + m_clusterBytes - 1) / m_clusterBytes);
            if (!fits()) {
                ReleaseTrace("File overflows partition!");
                return nullptr;
            }
            list->AddRun({int64_t(runStart) - 2, runLength});
            read[runStart] = uint32_t(runStart + runLength);
            covered += runLength * m_clusterBytes;
            if (covered >= size) {
                // The size ends while the chain goes on in a data cluster.
                if (chainLong) *chainLong = true;
                break;
            }
            runStart = next;
            runLength = 1;
        }
        cluster = next;
    }
    for (const DataRun& run : list->GetRuns()) {
        for (uint64_t j = 0; j < run.length; ++j) {
            const uint64_t bit = uint64_t(run.firstCluster) + j;
            if (bit < m_clusterBitmap.size()) m_clusterBitmap[size_t(bit)] = true;
        }
    }
    return list;
}

bool CFATBuildContext::ChainFitsSize(uint32_t firstCluster, uint64_t size) const
{
    return m_table && ChainFitsSize(*m_table, firstCluster, size);
}

bool CFATBuildContext::ChainFitsSize(const IFATTable& table, uint32_t firstCluster, uint64_t size) const
{
    if (m_clusterBytes == 0 || size == 0) return false;
    const uint64_t needed = (size + m_clusterBytes - 1) / m_clusterBytes;
    uint64_t length = 1;
    for (uint32_t cluster = firstCluster;; ++length) {
        const uint32_t next = table.GetNextCluster(cluster);
        if (next == fat::kNoInformation || next == fat::kBadCluster) return false;
        if (fat::IsChainEnd(next)) return length == needed;
        if (!IsDataCluster(next) || length >= needed) return false;
        cluster = next;
    }
}

std::unique_ptr<CFATDataRunList> CFATBuildContext::AddContiguousClusters(uint32_t firstCluster, uint64_t size,
                                                                         uint64_t* overwritten, bool* readAround)
{
    auto list = std::make_unique<CFATDataRunList>();
    uint64_t covered = 0;
    // A file whose first cluster is still free was written around the clusters that files kept after it: the
    // allocator passed over them then, and so does the reading. One whose first cluster is taken again was
    // overwritten from its start: allocators hand out the first free cluster they meet, and that was its.
    const bool writtenAround = overwritten && m_table && m_table->GetNextCluster(firstCluster) == fat::kNoInformation;
    for (uint32_t c = firstCluster; covered < size && IsDataCluster(c); ++c) {
        const uint32_t next = m_table ? m_table->GetNextCluster(c) : fat::kNoInformation;
        if (next == fat::kBadCluster) continue;
        if (writtenAround && next != fat::kNoInformation) {
            if (readAround) *readAround = true;
            continue;
        }
        // Deleting a file frees its clusters in the table: one the table gives to a chain again holds a live
        // file's bytes now, never this file's.
        if (overwritten && next != fat::kNoInformation) {
            list->AddRun({kSparseCluster, 1});
            *overwritten += std::min(m_clusterBytes, size - covered);
        } else {
            list->AddRun({int64_t(c) - 2, 1});
        }
        covered += m_clusterBytes;
    }
    if (list->GetRunCount() == 0) return nullptr;
    return list;
}

bool CFATBuildContext::FolderTakenSince(const CFATFileProperties& deleted, std::span<const uint8_t> firstCluster) const
{
    if (firstCluster.size() < 2 * fat::kDirEntrySize) return false;
    const CFATDirEntry dot(firstCluster.first(fat::kDirEntrySize));
    const CFATDirEntry dotDot(firstCluster.subspan(fat::kDirEntrySize, fat::kDirEntrySize));
    if (!dot.IsDotEntry() || !dotDot.IsDotDotEntry() || dot.GetFirstCluster() != deleted.GetFirstCluster())
        return false;
    // The root is 0 in a ".." entry, or its own cluster on FAT32.
    auto root = [&](uint32_t c) { return c == 0 || (m_geometry.type == kFsKindFat32 && c == m_geometry.rootCluster); };
    const uint32_t named = dotDot.GetFirstCluster(), parent = deleted.GetParentCluster();
    // A folder listed in a directory block whose own folder is not known has no parent to compare.
    if (parent == kFATNoCluster) return false;
    return named != parent && !(root(named) && root(parent));
}

bool CFATBuildContext::ClusterFreeInTable(uint32_t cluster) const
{
    return !m_table || m_table->GetNextCluster(cluster) == fat::kNoInformation;
}

bool CFATBuildContext::HoldsOnlyFileTail(uint64_t sector, uint64_t tailBytes) const
{
    if (m_device == nullptr || tailBytes >= fat::kDirEntrySize) return false;
    std::vector<uint8_t> data(static_cast<size_t>(m_sectorSize));
    const CReadLossScope losses;
    if (!m_device->ReadSectors(data.data(), sector, 1) || !losses.Empty()) return false;
    return std::all_of(data.begin() + std::ptrdiff_t(tailBytes), data.end(), [](uint8_t b) { return b == 0; });
}

bool CFATBuildContext::DeletedFolderPastLaterFile(uint32_t cluster)
{
    const uint32_t spc = m_geometry.sectorsPerCluster;
    if (m_device == nullptr || spc == 0 || !IsDataCluster(cluster) || !ClusterFreeInTable(cluster)) return false;
    std::vector<uint8_t> bytes(size_t(spc) * size_t(m_sectorSize));
    if (!m_device->ReadSectors(bytes.data(), ClusterToSector(cluster), spc)) return false;
    const CFATDirEntry dot(std::span<const uint8_t>(bytes).first(fat::kDirEntrySize));
    return !dot.IsDotEntry() && EntriesPastLaterFile(bytes) != 0;
}

size_t CFATBuildContext::EntriesPastLaterFile(std::span<const uint8_t> firstCluster) const
{
    const size_t slots = firstCluster.size() / fat::kDirEntrySize;
    auto slot = [&](size_t i) {
        return CFATDirEntry(firstCluster.subspan(i * fat::kDirEntrySize, fat::kDirEntrySize));
    };
    // The later file's bytes end somewhere in the cluster; from the slot after them to the cluster's end (or
    // its end marker) every slot is a deleted entry of the folder, for a folder deleted whole left none live.
    // Bytes of a file seldom read so: each such slot begins with the deleted mark and passes the entry tests.
    for (size_t from = 1; from < slots; ++from) {
        size_t shortEntries = 0;
        bool reads = true;
        for (size_t i = from; i < slots && reads; ++i) {
            const CFATDirEntry entry = slot(i);
            if (entry.IsEndMarker()) break;
            if (!entry.IsDeleted() || !entry.IsValidEntry(true, m_checks)) {
                reads = false;
            } else if (!entry.IsLongNameEntry()) {
                const uint32_t cluster = entry.GetFirstCluster();
                reads = !entry.IsVolumeLabel() && (cluster == 0 || IsDataCluster(cluster));
                ++shortEntries;
            }
        }
        if (!reads || shortEntries == 0) continue;
        // Long-name pieces are stored last part first: pieces left at the start are a whole name only when
        // the first of them ends the name. Otherwise its start went with the later file and the entry after
        // them is read under its short name.
        size_t at = from;
        if (slot(at).IsLongNameEntry()) {
            std::u16string units;
            CFATLongNameEntry::AppendUnits(firstCluster.subspan(at * fat::kDirEntrySize, fat::kDirEntrySize), units);
            if (units.size() >= 13)
                while (slot(at).IsLongNameEntry()) ++at;
        }
        return at * fat::kDirEntrySize;
    }
    return 0;
}

bytes::ParseStatus CFATBuildContext::WalkClusterChain(CFileNode* directory, uint32_t firstCluster,
                                                      FATDirectoryQueue& queue, bool isRoot, bool includeAll)
{
    using bytes::ParseStatus;
    const uint32_t spc = m_geometry.sectorsPerCluster;
    if (spc == 0 || m_device == nullptr) return ParseStatus::IoFailure;
    const uint32_t maxRunClusters = std::max<uint32_t>(1, kReadRunSectors / spc);
    std::vector<uint8_t> buffer(kMaxCarry + size_t(maxRunClusters) * spc * size_t(m_sectorSize));
    size_t carried = 0;
    uint64_t carriedEnd = 0; // device byte just past the bytes carried into the next run
    size_t head = 0;         // bytes at the start of the run that are no entries (see EntriesPastLaterFile)
    bool firstRun = true;
    m_ranIntoAnotherFolder = false;
    const CFATFileProperties* walked = FATProperties(directory);
    m_walkingDeleted =
        walked && (walked->GetState() & kFileStateDeleted) && !(walked->GetState() & kFileStateTemporary);

    for (uint32_t cluster = firstCluster; IsDataCluster(cluster);) {
        const uint32_t runStart = cluster;
        uint32_t count = 1;
        uint32_t next = m_table ? m_table->GetNextCluster(cluster) : fat::kNoInformation;
        while (next == runStart + count && count < maxRunClusters && IsDataCluster(next) && !m_visited.count(next)) {
            ++count;
            next = m_table->GetNextCluster(next);
        }
        if (m_callback && m_callback->CheckCancel() == -1) {
            m_cancelled = true;
            return ParseStatus::Cancelled;
        }
        // A cluster read before means the chain loops (or another folder owns it).
        if (m_visited.count(runStart)) return ParseStatus::Corrupt;
        const size_t readBytes = size_t(count) * spc * size_t(m_sectorSize);
        if (!m_device->ReadSectors(buffer.data() + carried, ClusterToSector(runStart), uint64_t(count) * spc)) {
            CountFailedRead(ClusterToSector(runStart), uint64_t(count) * spc);
            return ParseStatus::IoFailure;
        }
        if (firstRun && m_walkingDeleted && !isRoot && FolderTakenSince(*walked, {buffer.data(), readBytes})) {
            // The deleted folder's first cluster went to a folder made since (its ".." names another parent): the
            // entries there are that folder's, read when its own entry is met, never as the deleted one's.
            DebugTrace("Deleted folder %s: its first cluster %u is another folder's now", walked->GetName(), runStart);
            return ParseStatus::Ok;
        }
        if (firstRun) {
            const CFATDirEntry first(std::span<const uint8_t>(buffer.data(), fat::kDirEntrySize));
            const CFATDirEntry second(std::span<const uint8_t>(buffer.data() + fat::kDirEntrySize, fat::kDirEntrySize));
            const bool dotted = first.IsDotEntry() && second.IsDotDotEntry();
            if (isRoot ? first.IsDotEntry() : !dotted) {
                // A folder in use whose first sector was wiped lost the entries it held, never the ones of the
                // rest of its clusters: those are read on, and the lost block is counted.
                const bool inUse = walked && !(walked->GetState() & (kFileStateDeleted | kFileStateTemporary));
                const std::span<const uint8_t> firstSector(buffer.data() + carried, size_t(m_sectorSize));
                // A deleted folder whose first cluster a later file took for a few bytes, and left, keeps the
                // entries past them: those are read, the later file's bytes are not entries. A cluster the table
                // gives to a chain is a live file's or folder's now, whatever deleted entries it ends in.
                if (!isRoot && m_walkingDeleted && ClusterFreeInTable(runStart))
                    head = EntriesPastLaterFile({buffer.data(), size_t(spc) * size_t(m_sectorSize)});
                if (head != 0) {
                    LogInfo("FAT: deleted folder %s: a later file's bytes cover the start of its first cluster "
                            "(sector %" PRIu64 "); its entries after them are read",
                            walked->GetName(), ClusterToSector(runStart));
                } else if (isRoot || !inUse ||
                           std::any_of(firstSector.begin(), firstSector.end(), [](uint8_t b) { return b; })) {
                    return ParseStatus::Corrupt;
                } else {
                    ++m_counters.directoryBlocksLost;
                    LogInfo("FAT: the first sector of folder %s (sector %" PRIu64 ") holds nothing but zeros: the "
                            "names it held are lost, the rest of the folder is read",
                            walked->GetName(), ClusterToSector(runStart));
                }
            }
            if (dotted) m_folderStarts.insert(runStart);
            firstRun = false;
        }
        // Claimed only once read as this folder's: a first cluster refused above may be another folder's to read.
        for (uint32_t i = 0; i < count; ++i) m_visited.insert(runStart + i);
        // A folder in use (the root too) holds its clusters as its entries show: no live file's bytes lie there.
        if (isRoot || (walked && !(walked->GetState() & (kFileStateDeleted | kFileStateTemporary))))
            for (uint32_t i = 0; i < count; ++i) m_liveFolderClusters.insert(runStart + i);
        // Those of a folder found by its clusters alone, or listed live below one, are its own once a live entry
        // names it (see GetLiveFolderClusters); a deleted folder's clusters past its first may be anyone's now.
        if (!m_walkingDeleted || m_liveBelowLostFolder.count(firstCluster)) {
            std::vector<uint32_t>& read = m_walkedFolderClusters[firstCluster];
            for (uint32_t i = 0; i < count; ++i) read.push_back(runStart + i);
        }

        const size_t total = carried + readBytes;
        if (next == fat::kNoInformation)
            next = NextDirectoryClusterOnDisk(runStart + count - 1, {buffer.data() + carried, readBytes});
        const uint64_t runByte = ClusterToSector(runStart) * uint64_t(m_sectorSize);
        // head is past carried bytes only in the first run, where nothing is carried.
        m_origin = {true, carried, carriedEnd, runByte + head};
        EntriesResult processed =
            ProcessDirectoryEntries({buffer.data() + head, total - head}, directory, queue, false, includeAll);
        processed.reached += head;
        head = 0;
        m_origin = {};
        carriedEnd = runByte + readBytes;
        if (processed.status != ParseStatus::Ok) {
            // The chain runs into another folder's first cluster (cross-linked): the entries before it stand.
            m_ranIntoAnotherFolder = true;
            return ParseStatus::Corrupt;
        }
        const size_t rest = total - processed.reached;
        if (rest == 0 || rest > kMaxCarry) {
            carried = 0;
        } else {
            ReleaseTrace("Found unproessed buffer, lengh:%d bytes", int(rest));
            std::memmove(buffer.data(), buffer.data() + processed.reached, rest);
            carried = rest;
        }
        cluster = next;
    }
    return ParseStatus::Ok;
}

namespace {

// Counts the live and deleted short entries of a piece of directory (dot entries, long-name pieces and labels
// left out), up to its end marker.
struct EntryStates {
    size_t live = 0;
    size_t deleted = 0;
};

EntryStates CountEntryStates(std::span<const uint8_t> entries)
{
    EntryStates states;
    for (size_t at = 0; at + fat::kDirEntrySize <= entries.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(entries.subspan(at, fat::kDirEntrySize));
        if (entry.IsEndMarker()) break;
        if (entry.IsLongNameEntry() || entry.IsVolumeLabel() || entry.Bytes()[0] == '.') continue;
        ++(entry.IsDeleted() ? states.deleted : states.live);
    }
    return states;
}

} // namespace

uint32_t CFATBuildContext::NextDirectoryClusterOnDisk(uint32_t lastCluster, std::span<const uint8_t> lastRun)
{
    if (m_device == nullptr || lastRun.size() < fat::kDirEntrySize) return fat::kNoInformation;
    // A long name cut by the cluster's end goes on in the cluster that begins with its next piece, wherever
    // that lies: the pieces carry the name's checksum and their sequence numbers.
    const CFATDirEntry last(lastRun.last(fat::kDirEntrySize));
    if (m_continuation && last.IsLongNameEntry() && !last.IsDeleted()) {
        const uint8_t sequence = last.Bytes()[0] & 0x1F;
        if (sequence > 1) {
            const FATLongNameContinuations found = m_continuation(last.GetLongNameChecksum(), uint8_t(sequence - 1));
            std::vector<uint32_t> above, below;
            for (uint32_t next : found.clusters) {
                if (!IsDataCluster(next) || m_visited.count(next)) continue;
                if (m_table && m_table->GetNextCluster(next) != fat::kNoInformation) continue;
                (next > lastCluster ? above : below).push_back(next);
            }
            // A folder grows towards higher clusters: a piece after this cluster is taken before any below it.
            // Names of one short name in two folders have one checksum: where another cluster ends with the same
            // piece, or two clusters could go on with it, which folder goes on where cannot be told, and a wrong
            // pick would give one folder's files the other's names. Neither is followed then.
            const std::vector<uint32_t>& side = above.empty() ? below : above;
            if (found.cutNames <= 1 && side.size() == 1) {
                DebugTrace("Directory cluster %u goes on in cluster %u, where its last long name does", lastCluster,
                           side.front());
                return side.front();
            }
            if (!side.empty())
                ReleaseTrace("Directory cluster %u ends with a long name that %zu clusters could go on and %zu "
                             "clusters end with: not followed",
                             lastCluster, side.size(), found.cutNames);
        }
    }
    // A directory gets another cluster only once every slot of its last one was taken: an end marker there
    // says it ends in this cluster.
    if (last.IsEndMarker()) return fat::kNoInformation;
    if (!m_directoryPart)
        return m_walkingDeleted ? NextDeletedDirectoryCluster(lastCluster, lastRun) : fat::kNoInformation;
    const uint32_t next = lastCluster + 1;
    if (!IsDataCluster(next) || m_visited.count(next))
        return m_walkingDeleted ? NextDeletedDirectoryCluster(lastCluster, lastRun) : fat::kNoInformation;
    // A cluster the FAT gives to a chain belongs to that chain.
    if (m_table && m_table->GetNextCluster(next) != fat::kNoInformation) return fat::kNoInformation;
    if (!m_directoryPart(next))
        return m_walkingDeleted ? NextDeletedDirectoryCluster(lastCluster, lastRun) : fat::kNoInformation;
    // A folder deleted whole has only deleted entries: a cluster with live ones was given to another folder
    // after it was freed.
    const EntryStates here = CountEntryStates(lastRun);
    if (here.live == 0 && here.deleted > 0) {
        std::vector<uint8_t> sector(static_cast<size_t>(m_sectorSize));
        if (!m_device->ReadSectors(sector.data(), ClusterToSector(next), 1)) return fat::kNoInformation;
        if (CountEntryStates(sector).live > 0)
            return m_walkingDeleted ? NextDeletedDirectoryCluster(lastCluster, lastRun) : fat::kNoInformation;
    }
    DebugTrace("Directory cluster %u goes on in cluster %u", lastCluster, next);
    return next;
}

uint32_t CFATBuildContext::NextDeletedDirectoryCluster(uint32_t lastCluster, std::span<const uint8_t> lastRun)
{
    // Only a folder deleted whole, every entry of its last cluster deleted, goes on this way.
    const EntryStates here = CountEntryStates(lastRun);
    if (here.live != 0 || here.deleted == 0) return fat::kNoInformation;
    const CFATDirEntry last(lastRun.last(fat::kDirEntrySize));
    std::vector<uint8_t> sector(static_cast<size_t>(m_sectorSize));
    // A folder grows into the free clusters after its last one while files fill those between: the nearest
    // cluster ahead that is free, unread and a piece of a deleted folder is taken.
    for (uint32_t step = 1; step <= kDeletedFolderReach; ++step) {
        const uint32_t next = lastCluster + step;
        if (!IsDataCluster(next)) break;
        if (m_visited.count(next)) continue;
        if (m_table && m_table->GetNextCluster(next) != fat::kNoInformation) continue;
        if (m_directoryPart && !m_directoryPart(next)) continue;
        if (!m_device->ReadSectors(sector.data(), ClusterToSector(next), 1)) continue;
        CFATDirSectorInfo info;
        if (!info.Analyse(sector, m_checks) || info.kind != CFATDirSectorInfo::kPart) continue;
        const EntryStates there = CountEntryStates(sector);
        if (there.live != 0 || there.deleted == 0) continue;
        // A name cut by the cluster's end goes on with pieces of the same checksum.
        const CFATDirEntry first(std::span<const uint8_t>(sector).first(fat::kDirEntrySize));
        if (last.IsLongNameEntry() &&
            (!first.IsLongNameEntry() || first.GetLongNameChecksum() != last.GetLongNameChecksum()))
            continue;
        if (!last.IsLongNameEntry() && first.IsLongNameEntry() && !first.IsDeleted()) continue;
        DebugTrace("Deleted directory cluster %u goes on in cluster %u", lastCluster, next);
        return next;
    }
    return fat::kNoInformation;
}

std::optional<size_t> CFATBuildContext::CheckCarriedLongName(std::span<const uint8_t> buffer, size_t nameStart,
                                                             size_t at) const
{
    const CFATDirEntry shortEntry(buffer.subspan(at, fat::kDirEntrySize));
    const uint8_t first = CFATDirEntry(buffer.subspan(nameStart, fat::kDirEntrySize)).GetLongNameChecksum();
    // A deleted short entry has lost its first name byte, and with it the checksum to compare with; its
    // pieces must still agree among themselves.
    bool joined = shortEntry.IsDeleted() || first == shortEntry.GetShortNameChecksum();
    for (size_t o = nameStart; joined && o < at; o += fat::kDirEntrySize)
        joined = CFATDirEntry(buffer.subspan(o, fat::kDirEntrySize)).GetLongNameChecksum() == first;
    if (joined) return nameStart;
    ReleaseTrace("Long name pieces carried into the next directory cluster do not belong to the entry after them");
    const size_t own = std::max(nameStart, m_origin.carried);
    if (own >= at) return std::nullopt;
    return own;
}

bytes::ParseStatus CFATBuildContext::WalkRootDirectory(CFileNode* root, FATDirectoryQueue& queue, bool includeAll)
{
    using bytes::ParseStatus;
    m_ranIntoAnotherFolder = false;
    if (!m_geometry.rootPresent) return ParseStatus::Corrupt;
    if (m_device == nullptr) return ParseStatus::IoFailure;
    if (m_geometry.type == kFsKindFat32) return WalkClusterChain(root, m_geometry.rootCluster, queue, true, includeAll);
    // A fixed root holds at most 65535 entries.
    const uint64_t maxSectors = (65535ull * 32 + uint64_t(m_sectorSize) - 1) / uint64_t(m_sectorSize);
    const uint64_t sectors = std::min<uint64_t>(m_geometry.rootSectors, maxSectors);
    if (sectors == 0) return ParseStatus::Corrupt;
    std::vector<uint8_t> buffer(size_t(sectors) * size_t(m_sectorSize));
    if (!m_device->ReadSectors(buffer.data(), m_geometry.rootSector, sectors)) {
        CountFailedRead(m_geometry.rootSector, sectors);
        return ParseStatus::IoFailure;
    }
    m_origin = {true, 0, 0, m_geometry.rootSector * uint64_t(m_sectorSize)};
    ProcessDirectoryEntries(buffer, root, queue, false, includeAll);
    m_origin = {};
    return ParseStatus::Ok;
}

void CFATBuildContext::ProcessRootAreaSector(uint64_t sector)
{
    if (m_device == nullptr || m_partitionNode == nullptr) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(m_sectorSize));
    if (!m_device->ReadSectors(buffer.data(), sector, 1)) return;
    FATDirectoryQueue scratch;
    ProcessDirectoryEntries(buffer, m_partitionNode, scratch, true, true);
}

CFileSystemNode* CFATBuildContext::MakePartitionNode(int index)
{
    auto properties = std::make_unique<CFATFileProperties>();
    properties->SetName(FormatPartitionName(FATTypeName(m_geometry.type), index + 1).c_str());
    properties->SetAttributes(uint16_t(properties->GetAttributes() | fat::kAttrDirectory));
    properties->SetFirstCluster(0);
    properties->SetParentCluster(kFATNoCluster);
    // The node is the caller's (the tree it heads), or FreeBuildTree's.
    CFileSystemNode* node = NewFileSystemNode();
    node->SetProperties(properties.release());
    node->SetClusterGeometry(m_geometry.dataStart, int32_t(m_geometry.sectorsPerCluster));
    node->SetFileSystemKind(m_geometry.type);
    m_partitionNode = node;
    return node;
}

FATNodePtr CFATBuildContext::MakeLostFoldersNode()
{
    auto properties = std::make_unique<CFATFileProperties>();
    properties->SetName("Lost Folders");
    properties->SetAttributes(fat::kAttrDirectory);
    properties->SetState(kFileStateDeleted | kFileStateTemporary);
    properties->SetFirstCluster(kFATNoCluster);
    properties->SetParentCluster(kFATNoCluster);
    return MakeNode(std::move(properties));
}

FATNodePtr CFATBuildContext::MakePlaceholderDirNode(uint32_t firstCluster, uint32_t parentCluster)
{
    char name[32];
    std::snprintf(name, sizeof name, "DIR%u", s_placeholderCounter.fetch_add(1));
    auto properties = std::make_unique<CFATFileProperties>();
    properties->SetName(name);
    properties->SetState(kFileStateDeleted | kFileStateTemporary);
    properties->SetAttributes(fat::kAttrDirectory);
    properties->SetFirstCluster(firstCluster);
    properties->SetParentCluster(parentCluster);
    return MakeNode(std::move(properties));
}

void CFATBuildContext::FreeBuildTree(CFileNode* partitionNode)
{
    // Every node once: the tree, and the subtrees of mapped folders that never found a parent.
    std::vector<CFileNode*> nodes;
    std::unordered_set<CFileNode*> seen;
    auto collect = [&](CFileNode* top) {
        if (!top || seen.count(top)) return;
        WalkFileTreeBreadthFirst(top, [&](CFileNode* n) {
            if (seen.insert(n).second) nodes.push_back(n);
        });
    };
    collect(partitionNode);
    for (auto& [cluster, node] : m_directoryMap) {
        CFileNode* top = node;
        while (top->GetParent()) top = top->GetParent();
        collect(top);
    }
    m_directoryMap.clear();
    for (CFileNode* node : nodes) DeleteNodeWithProperties(node);
    if (m_partitionNode == partitionNode) m_partitionNode = nullptr;
}
