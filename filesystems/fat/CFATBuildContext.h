// The state one FAT directory-tree build shares between its walkers: geometry, the FAT table, the directory
// map from first clusters to folder nodes, the clusters already read, the cluster-use bitmap of live files,
// and the walkers that turn directory entries into found-file nodes with runs.
#pragma once

#include "core/bytes/ParseStatus.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/TreeReshaping.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CFileNode;
class CFileSystemNode;
class IDIRBuildCallback;
class IFATTable;
class IFileProperties;
class IStorageDevice;
class CFATDataRunList;

// Where a FAT volume's structures lie, in sectors of the device.
struct FATVolumeGeometry {
    int type = kFsKindNone; // kFsKindFat12, kFsKindFat16 or kFsKindFat32
    uint64_t start = 0;     // first sector of the partition
    uint32_t sectorsPerCluster = 0;
    uint64_t rootSector = 0;  // first sector of the fixed root directory (FAT12/16)
    uint32_t rootSectors = 0; // sectors of the fixed root directory (FAT12/16)
    uint32_t rootCluster = 0; // first cluster of the root directory (FAT32)
    bool rootPresent = false; // the build knows where the root directory is
    // The root of a volume known from its directories alone (no boot sector), seen by the scan in its cluster.
    bool rootSeenByScan = false;
    uint64_t dataStart = 0; // first sector of cluster 2
    // No boot sector was read: the cluster size and data start were found from folders or table copies, and a
    // live file whose chain holds more clusters than its size needs shows they may be wrong.
    bool layoutGuessed = false;
    uint64_t sectorCount = 0; // sectors of the partition
};

// Folders waiting to be walked, in the order found.
using FATDirectoryQueue = std::deque<CFileNode*>;

// Answers whether a cluster holds directory entries that do not begin a directory (as a scan saw it).
using FATDirectoryPartTest = std::function<bool(uint32_t cluster)>;

// Where a long name cut by a cluster's end may go on: the clusters (as a scan saw them) that begin with its
// given piece (its checksum and sequence number), and how many clusters end with the piece before it (the
// cluster asking among them).
struct FATLongNameContinuations {
    std::vector<uint32_t> clusters;
    size_t cutNames = 0;
};
using FATLongNameContinuationLookup = std::function<FATLongNameContinuations(uint8_t checksum, uint8_t sequence)>;

// A node the build made that no tree holds yet: freed with its properties unless handed on (release()).
struct FATNodeDeleter {
    void operator()(CFileNode* node) const { DeleteNodeWithProperties(node); }
};
using FATNodePtr = std::unique_ptr<CFileNode, FATNodeDeleter>;

// Used by one build on one thread. The tree it builds is handed to the caller; until then FreeBuildTree frees
// it (nodes and properties) together with folders that never found a parent.
class CFATBuildContext {
public:
    // Directory clusters are read in runs of at most this many sectors (one cluster when that is larger).
    static constexpr uint32_t kReadRunSectors = 128;
    // Bytes of an unfinished long name carried from one run into the next, at most.
    static constexpr size_t kMaxCarry = 1023;
    // How many clusters ahead a deleted folder's next cluster is looked for (one sector read each at most).
    static constexpr uint32_t kDeletedFolderReach = 4096;
    // What ProcessDirectoryEntries found in a buffer: Ok and the offset reached, or Corrupt (reached 0) when
    // the buffer is no directory.
    struct EntriesResult {
        bytes::ParseStatus status;
        size_t reached;
    };

    // callback may be null; table is the build's (not owned) and may answer 0 for everything.
    CFATBuildContext(IDIRBuildCallback* callback, IStorageDevice* device, const FATVolumeGeometry& geometry,
                     const IFATTable* table);
    ~CFATBuildContext();
    CFATBuildContext(const CFATBuildContext&) = delete;
    CFATBuildContext& operator=(const CFATBuildContext&) = delete;

    // The entries of buffer under parent. Answers Ok with the offset reached, or with the offset of a long name
    // whose short entry was not in the buffer (so the caller can carry it into the next read), or Corrupt when a
    // third "." entry shows the buffer is no directory. Folders found are entered in the map and appended to queue.
    // Lost mode: the first invalid or out-of-range entry ends the buffer, and a folder that wins over a
    // mapped one gives that one its properties instead of replacing the node.
    EntriesResult ProcessDirectoryEntries(std::span<const uint8_t> buffer, CFileNode* parent, FATDirectoryQueue& queue,
                                          bool lostMode, bool includeAll);
    // Reads the directory whose first cluster is given through the FAT, in runs of consecutive clusters.
    // Where the FAT knows nothing of the next cluster (a deleted folder, a zeroed table) and a directory-part
    // test is set, a directory that filled its last cluster goes on in the cluster right after it when that
    // one is free in the FAT, unread and holds directory entries (live ones only when the folder has some).
    // Ok when its chain ended; else where it stopped: Cancelled, IoFailure (a read failed, or there is no device
    // or cluster size to read with) or Corrupt (a cluster read before, a first cluster that does not begin like
    // a directory, a cluster that is no directory: see RanIntoAnotherFolder).
    bytes::ParseStatus WalkClusterChain(CFileNode* directory, uint32_t firstCluster, FATDirectoryQueue& queue,
                                        bool isRoot, bool includeAll);
    // Whether the last WalkClusterChain stopped (Corrupt) at a run whose entries show it is no directory (a
    // third "." entry: the chain runs into another folder's first cluster); the entries read before it stand.
    bool RanIntoAnotherFolder() const { return m_ranIntoAnotherFolder; }
    // Ok once the root was read; Corrupt when the build does not know where it is, IoFailure when it could not
    // be read (a FAT32 root: as WalkClusterChain, RanIntoAnotherFolder included).
    bytes::ParseStatus WalkRootDirectory(CFileNode* root, FATDirectoryQueue& queue, bool includeAll);
    // Lets directory walks go on into the next cluster on the disk where the FAT says nothing (see
    // WalkClusterChain). Unset, a walk follows the FAT only.
    void SetDirectoryPartTest(FATDirectoryPartTest test) { m_directoryPart = std::move(test); }
    // Lets directory walks go on, where the FAT says nothing, into the cluster anywhere on the disk that
    // begins with the rest of a long name that the last cluster read began (folders grown over time have their
    // clusters far apart). Unset, only the next cluster on the disk is tried.
    void SetLongNameContinuationLookup(FATLongNameContinuationLookup lookup) { m_continuation = std::move(lookup); }
    // The folder that holds folders without a known parent: a folder hanging there moves under the folder
    // whose entries name it, with that entry's name, when a lost directory cluster is read.
    void SetLostFoldersNode(CFileNode* node) { m_lostFolders = node; }
    // One sector before the data start read as directory entries under the partition node, in lost mode.
    void ProcessRootAreaSector(uint64_t sector);

    // The runs of a file: a deleted one gets consecutive clusters from its first one (bad ones skipped) up to
    // its size, a live one follows its chain. Null when there is nothing to read or the runs would leave the
    // data area. The clusters of a live file are marked in the cluster-use bitmap. With overwritten set, the
    // clusters the table gives to a chain are another file's: when the deleted file's first cluster is free it
    // was written around them and they are passed over; when its first cluster is taken too they become holes,
    // and *overwritten the bytes of the file they held.
    // With readAround set, *readAround tells whether a deleted file whose first cluster is free was read around
    // clusters the table gives to chains now: it was written around files kept then, or files written since took
    // its clusters, and which of the two cannot be told from the volume.
    // With chainLost set, *chainLost tells whether the file's clusters were guessed past an entry of the table
    // that the device could not give (a live file's chain cut there, a deleted file over clusters whose use is
    // not known). With chainCut set, *chainCut tells whether a live file's chain, begun in the table, ended
    // before its size was covered in an entry the table does give (free, an end mark, a bad cluster, a link out
    // of the volume, a loop), or ran into a cluster the table has free, its size covered or not: the rest was
    // read on from there, a guess. With chainLong set, *chainLong tells whether a live file's chain goes on past
    // the clusters its size needs (cut there). A live file whose chain does not fit its size in the table while
    // the volume's other copy holds one that does is read through that copy (a stray link in one copy).
    std::unique_ptr<CFATDataRunList> BuildRunList(uint32_t firstCluster, uint64_t size, bool deleted,
                                                  uint64_t* overwritten = nullptr, bool* readAround = nullptr,
                                                  bool* chainLost = nullptr, bool* chainCut = nullptr,
                                                  bool* chainLong = nullptr);
    // The runs of a live file through the volume's other copy of the table, where that copy gives its chain
    // otherwise than the copy answering and ends it where the size does (a stray link in one copy that still
    // fits the size, seen only where the chain meets another file's clusters); null where it does not. The
    // clusters are marked in the cluster-use bitmap.
    std::unique_ptr<CFATDataRunList> RunsThroughOtherCopy(uint32_t firstCluster, uint64_t size);
    // Which of two folders claiming one first cluster stays: below 0 the new one wins.
    static int CompareDuplicateDirectories(const CFATFileProperties& existing, const CFATFileProperties& candidate);

    // The volume node: FAT properties named for the volume and its number (index + 1), geometry and kind.
    CFileSystemNode* MakePartitionNode(int index);
    static FATNodePtr MakeLostFoldersNode();
    // A folder named "DIR%d" from a process-wide counter that only counts up.
    static FATNodePtr MakePlaceholderDirNode(uint32_t firstCluster, uint32_t parentCluster);

    // Frees the tree under partitionNode and every mapped folder outside it, with their properties.
    void FreeBuildTree(CFileNode* partitionNode);

    // What the walk met so far: directory entries read, corrupt ones skipped (each logged with its device
    // byte offset; empty slots are not counted) and directory reads the device refused.
    const bytes::ParseCounters& GetCounters() const { return m_counters; }
    // Short entries whose damaged name (a first '.', a '/') was mended so that they could be listed.
    uint64_t GetMendedNames() const { return m_mendedNames; }
    // Deleted files listed with clusters that live files use now (see BuildRunList).
    uint64_t GetOverwrittenFiles() const { return m_overwrittenFiles; }
    // Files listed whose clusters were guessed past a table entry that could not be read (see BuildRunList).
    uint64_t GetChainLostFiles() const { return m_chainLostFiles; }
    // Live files listed whose chain ended before their size did (see BuildRunList).
    uint64_t GetChainCutFiles() const { return m_chainCutFiles; }
    // Live files listed whose chain holds more clusters than their size needs, told (see LongChainsTold).
    uint64_t GetChainLongFiles() const { return m_chainLongFiles; }
    // Live files listed whose chain of two clusters or more ends where their size does: on a volume whose
    // layout was guessed, they vouch for its cluster size as long chains speak against it.
    uint64_t GetChainFitFiles() const { return m_chainFitFiles; }
    // Whether a live file whose chain is longer than its size needs is told: on a volume whose layout was
    // guessed, where a cluster size too large makes every chain (counted in the real, smaller clusters) look long.
    bool LongChainsTold() const { return m_geometry.layoutGuessed; }
    // Corrupt entries logged one by one, at most; the rest are only counted.
    static constexpr uint64_t kMaxLoggedCorrupt = 64;

    // Once the user cancelled, the build stops and frees what it made.
    bool IsCancelled() const { return m_cancelled; }
    void Cancel() { m_cancelled = true; }
    IDIRBuildCallback* GetCallback() const { return m_callback; }
    const FATVolumeGeometry& GetGeometry() const { return m_geometry; }
    int32_t GetSectorSize() const { return m_sectorSize; }
    uint64_t GetClusterCount() const { return m_clusterCount; }
    CFileSystemNode* GetPartitionNode() const { return m_partitionNode; }
    std::map<uint32_t, CFileNode*>& GetDirectoryMap() { return m_directoryMap; }
    const std::map<uint32_t, CFileNode*>& GetDirectoryMap() const { return m_directoryMap; }
    const std::unordered_set<uint32_t>& GetVisitedClusters() const { return m_visited; }
    // Bit i stands for cluster i + 2: in use by a live file found so far.
    const std::vector<bool>& GetClusterBitmap() const { return m_clusterBitmap; }
    // Whether the file's own directory entry is deleted (a file listed below a deleted or lost folder counts as
    // deleted too, while its entry may be live).
    bool IsEntryDeleted(const IFileProperties* file) const { return m_deletedEntries.count(file) != 0; }
    // Whether the file was read as a live one, its clusters the chain the table gives its first cluster, in a
    // folder the root reaches through live entries: its entry live below a folder in use, or below a folder found
    // by its clusters alone (its own entry read only later) where that chain ends with its size. Its state may
    // still say deleted: a folder's entries can be read before the entry that names the folder is. The files of a
    // folder no live entry reaches from the root (an older volume's, say) are not.
    // So is a folder whose own entry was read live in such a folder.
    bool IsReadAsLive(const IFileProperties* file) const;
    // Lists as live the files and folders below tree that IsReadAsLive answers for but whose state says deleted
    // (they were listed so because the folder holding them was read before the entry naming it): a folder found
    // by its clusters alone stays as it is, and so do deleted entries. Answers how many.
    uint64_t ListReadAsLive(CFileNode* tree);
    // The first clusters named by deleted folder entries (the entry deleted, or listed below a deleted folder).
    const std::set<uint32_t>& GetDeletedFolderClusters() const { return m_deletedFolderClusters; }
    // The clusters a walk read that begin with a "." and a ".." entry: a folder's entries begin there now.
    const std::set<uint32_t>& GetFolderStartClusters() const { return m_folderStarts; }
    // The clusters a walk read as a folder in use (the root included): they hold its entries, no file's bytes.
    // So do those of a folder read before a live entry named it (found by its clusters alone, or listed below
    // such a one), once live entries reach it from the root.
    std::set<uint32_t> GetLiveFolderClusters() const;
    // Whether the table's chain from firstCluster ends properly after exactly the clusters size needs.
    bool ChainFitsSize(uint32_t firstCluster, uint64_t size) const;

    // Whether a deleted folder's first cluster, without its "." and "..", still holds the folder's entries past
    // the bytes a later file wrote over its start (see EntriesPastLaterFile); a failed read answers false. The
    // cluster must be free in the table: one in a chain is a live file's or folder's now (a live folder's
    // cluster may end in deleted entries, its own).
    bool DeletedFolderPastLaterFile(uint32_t cluster);
    // Where a deleted folder's own entries resume in its first cluster when a later file took the cluster and
    // wrote only its own bytes over the start ("." and ".." among them): the offset of the first slot from
    // which the cluster reads on as deleted entries of a folder; 0 when it does not.
    size_t EntriesPastLaterFile(std::span<const uint8_t> firstCluster) const;
    // No table, or the table gives the cluster to no chain.
    bool ClusterFreeInTable(uint32_t cluster) const;
    // Whether the sector holds a file's last tailBytes, fewer than one directory entry's 32, and only zeros
    // after them: whatever a scan took it for (a lone entry followed by the end of a folder), it is the tail
    // of the file. False when it cannot be read.
    bool HoldsOnlyFileTail(uint64_t sector, uint64_t tailBytes) const;

    uint64_t ClusterToSector(uint32_t cluster) const;
    uint32_t SectorToCluster(uint64_t sector) const;
    bool IsClusterStart(uint64_t sector) const;
    // 2 <= cluster < cluster count + 2.
    bool IsDataCluster(uint32_t cluster) const;

private:
    // A live entry's folder: its first cluster, and whether that folder was read as one in use (the root too).
    struct LiveEntryParent {
        uint32_t cluster = 0;
        bool inUse = false;
    };
    // The node of a folder found in parent's entries, entered in the map and the queue; null when a mapped
    // folder of the same first cluster stays (in lost mode it takes the new properties when they win). liveEntry:
    // the folder holding a live entry that names it, when the properties kept are read as live (see IsReadAsLive).
    FATNodePtr AddDirectory(std::unique_ptr<CFATFileProperties> properties, CFileNode* parent, FATDirectoryQueue& queue,
                            bool lostMode, std::optional<LiveEntryParent> liveEntry);
    bool ChainFitsSize(const IFATTable& table, uint32_t firstCluster, uint64_t size) const;
    // A live file's runs through one table's chain (see BuildRunList for the flags).
    std::unique_ptr<CFATDataRunList> ChainRuns(const IFATTable* table, uint32_t firstCluster, uint64_t size,
                                               bool* chainLost, bool* chainCut, bool* chainLong);
    // Whether a deleted folder's first cluster, as read now, begins a folder of another parent: one made since
    // took the cluster.
    bool FolderTakenSince(const CFATFileProperties& deleted, std::span<const uint8_t> firstCluster) const;
    // Which of two deleted folders claiming one first cluster owns what it holds now, by the ".." there: below 0
    // the candidate, above 0 the existing one, 0 when the cluster does not tell.
    int CompareByFolderStart(const CFATFileProperties& existing, const CFATFileProperties& candidate) const;
    std::unique_ptr<CFATDataRunList> AddContiguousClusters(uint32_t firstCluster, uint64_t size, uint64_t* overwritten,
                                                           bool* readAround);
    // Where the buffer handed to ProcessDirectoryEntries came from, for the offsets in log lines: its first
    // `carried` bytes end at carriedEnd, the rest start at byte (both device byte offsets).
    struct BufferOrigin {
        bool known = false;
        size_t carried = 0;
        uint64_t carriedEnd = 0;
        uint64_t byte = 0;
    };
    void SkipCorruptEntry(const CFATDirEntry& entry, size_t at, const char* why);
    // Traces a short entry read under a mended name (see ProcessDirectoryEntries).
    void NoteMendedName(const CFATDirEntry& entry, size_t at);
    // The cluster after a directory's last one read, when the directory goes on there (see WalkClusterChain);
    // else kNoInformation. lastRun: the bytes of the clusters just read.
    uint32_t NextDirectoryClusterOnDisk(uint32_t lastCluster, std::span<const uint8_t> lastRun);
    // The cluster a deleted folder (all its entries deleted, its chain freed) goes on in: the nearest one
    // ahead, within kDeletedFolderReach, that is free, unread and holds only deleted entries of a directory
    // part, carrying on a long name cut at the cluster's end. kNoInformation when none.
    uint32_t NextDeletedDirectoryCluster(uint32_t lastCluster, std::span<const uint8_t> lastRun);
    // Where a long name whose pieces began in bytes carried from the run before ends at the short entry at
    // `at`: the pieces must carry one checksum, the short entry's own when it is not deleted. Otherwise only
    // the pieces after the carried bytes (if any) are kept.
    std::optional<size_t> CheckCarriedLongName(std::span<const uint8_t> buffer, size_t nameStart, size_t at) const;
    void CountFailedRead(uint64_t sector, uint64_t count);

    IDIRBuildCallback* m_callback;
    IStorageDevice* m_device;
    FATVolumeGeometry m_geometry;
    const IFATTable* m_table;
    FATEntryChecks m_checks; // the options' entry tests, taken once when the build starts
    bool m_cancelled = false;
    bool m_ranIntoAnotherFolder = false;
    bool m_walkingDeleted = false; // the folder WalkClusterChain reads was deleted (not a placeholder)
    std::map<uint32_t, CFileNode*> m_directoryMap;
    std::unordered_set<uint32_t> m_visited;
    std::vector<bool> m_clusterBitmap;
    std::unordered_set<const IFileProperties*> m_deletedEntries;
    // Whether a live entry names the folder at that first cluster from a folder the root reaches so.
    bool ReachedFromRoot(uint32_t folderCluster) const;
    // The files and folders read as live ones, with the folder holding their entry (properties freed during the
    // build leave it).
    std::unordered_map<const IFileProperties*, LiveEntryParent> m_liveReadFiles;
    std::set<uint32_t> m_deletedFolderClusters;
    std::set<uint32_t> m_folderStarts;
    std::set<uint32_t> m_liveFolderClusters;
    // The clusters each walk read, by the folder's first cluster (a deleted folder's are left out), and the
    // folders live entries name, by first cluster, with the folder holding the entry.
    std::map<uint32_t, std::vector<uint32_t>> m_walkedFolderClusters;
    std::map<uint32_t, LiveEntryParent> m_liveNamedFolders;
    CFileSystemNode* m_partitionNode = nullptr;
    int32_t m_sectorSize = 512;
    uint64_t m_clusterCount = 0;
    uint64_t m_clusterBytes = 0;
    bytes::ParseCounters m_counters;
    uint64_t m_mendedNames = 0; // short entries read under a mended name
    uint64_t m_overwrittenFiles = 0;
    uint64_t m_chainLostFiles = 0;
    uint64_t m_chainCutFiles = 0;
    uint64_t m_chainLongFiles = 0;
    uint64_t m_chainFitFiles = 0;
    BufferOrigin m_origin;
    FATDirectoryPartTest m_directoryPart;
    FATLongNameContinuationLookup m_continuation;
    CFileNode* m_lostFolders = nullptr;
    // First clusters of folders whose own entry is live but that lie below a folder found by its clusters alone
    // (listed as deleted with it): their live entries are read through the table as that folder's are.
    std::unordered_set<uint32_t> m_liveBelowLostFolder;
};
