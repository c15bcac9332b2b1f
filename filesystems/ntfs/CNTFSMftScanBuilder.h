// The directory-tree build of an NTFS volume from its master file table: the boot sector finds the $MFT,
// every FILE record of the $MFT is read in order (in use or not) and turned into properties, and the tree is
// assembled by parent record numbers from the root folder. Deleted files stay under their old folders;
// records whose parents cannot be reached go to "LostFiles%d" folders. Runs on a worker thread.
#pragma once

#include "core/bytes/ParseStatus.h"
#include "filesystems/ntfs/CNTFSMftTable.h"
#include "filesystems/ntfs/NtfsBuildArena.h"
#include "filesystems/ntfs/NtfsNamelessRecords.h"
#include "filesystems/ntfs/NtfsUnreadRecords.h"
#include "filesystems/common/CSearchedPartitionInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <span>
#include <vector>

class CFileNode;
class CFileSystemNode;
class CNTFSDBR;
class IDIRBuildCallback;
class IStorageDevice;

// Progress titles of the build.
inline constexpr const char* kNTFSTextReadingFiles = "NTFS:Reading files";
inline constexpr const char* kNTFSTextBuildingDirectories = "NTFS:Building Directories...";

// What one build met, for the log, the tests and the benchmark.
struct NTFSMftScanCounters {
    uint64_t recordSlots = 0;    // record positions of the $MFT looked at
    uint64_t entries = 0;        // records kept as entries (valid base records other than system files)
    uint64_t failedReads = 0;    // $MFT reads that failed: their sectors were taken as zeros
    uint64_t unreadSectors = 0;  // sectors of those reads that failed again when read alone
    uint64_t recordsRefused = 0; // records that held a file but gave none: damaged, or without a usable name
    // Records that held a file but whose sectors could not be read (see CNtfsUnreadRecords).
    uint64_t recordsUnread = 0;
    // The $MFT's map (through its attribute list) could not be read whole: the records it reached, and the
    // clusters past them found again by the records they hold.
    bool mftMapCut = false;
    uint64_t mftMappedRecords = 0;
    uint64_t mftClustersFound = 0;
    // Deleted records that had lost their names: named again from their folders' indexes, or saved as
    // "Record_<n>" in the lost-files folder.
    uint64_t namesFromIndexes = 0;
    uint64_t namelessFiles = 0;
};

// One build per object at a time. The device and the callback are the caller's and must outlive Build.
class CNTFSMftScanBuilder {
public:
    // Called on the starting thread every 10 ms while the worker runs (the user interface pumps its
    // messages there); may be empty.
    using MessagePump = std::function<void()>;
    // Sectors the $MFT is read in at a time.
    static constexpr uint32_t kWindowSectors = 128;

    CNTFSMftScanBuilder() = default;
    CNTFSMftScanBuilder(const CNTFSMftScanBuilder&) = delete;
    CNTFSMftScanBuilder& operator=(const CNTFSMftScanBuilder&) = delete;

    // The tree of the volume whose boot sector lies at startSector: a volume node (NTFS, geometry of the
    // volume, its label as name) with the folders and files below it. Null when there is no usable NTFS boot
    // sector or $MFT record, when no record yields a node, when no worker could be started, or when the
    // callback answered -1 (everything built so far is freed). The caller frees the tree with DeleteFoundTree.
    // A null callback is taken as one that never cancels.
    CFileSystemNode* Build(uint64_t startSector, IStorageDevice* device, IDIRBuildCallback* callback,
                           const MessagePump& pump = {});

    const NTFSMftScanCounters& GetCounters() const { return m_counters; }
    // How the last Build went. Cancelled: the callback answered -1 (no tree). Without a tree otherwise: IoFailure
    // when the boot sector or the $MFT's own record could not be read or no worker started, else Corrupt (no
    // usable boot sector or $MFT record). With a tree: IoFailure when $MFT reads failed (their records are missing), else Ok.
    // recordsRead counts the entries kept, readFailures the failed $MFT reads, recordsUnread the records that held
    // a file but could not be read (IoFailure too).
    const bytes::ParseResult& GetResult() const { return m_outcome; }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }

private:
    void Worker();
    CFileSystemNode* Scan();
    bool ReadBootSector(CNTFSDBR& bootSector);
    bool SetGeometry(const CNTFSDBR& bootSector);
    bool LocateMft(const CNTFSDBR& bootSector, CNTFSMftCandidate& candidate);
    // When the runs of a $MFT read through its attribute list do not map its dataSize bytes (a sector of the list
    // or an extension record could not be read): counted, told, and the clusters past the map found again by
    // the records they hold.
    void CompleteCutMftMap(CNTFSRunList& runs, uint64_t dataSize);
    // False when the record there is no $MFT record; *unreadable is set when the read failed.
    bool ReadMftRecordAt(uint64_t sector, std::vector<uint8_t>& buffer, bool* unreadable = nullptr);
    // False when the callback cancelled.
    // The entries are placed in entryArena, which must outlive the table, and their properties in
    // propertyArena.
    bool ReadMftRecords(CNTFSMftTable& table, NtfsBuildArena& entryArena, NtfsBuildArena& propertyArena);
    // Names the files of deleted records that lost their names from the indexes of the table's folders.
    void NameNamelessFiles(CNTFSMftTable& table, NtfsBuildArena& propertyArena);
    // Counts and logs a record that held a file but gives none.
    void RefuseRecord(uint64_t sector, const char* reason);
    // Names the files of the records that could not be read from their folders' indexes, and logs them.
    void NameUnreadFiles(CFileNode* root);
    // lost: one flag per sector of the window that could not be read.
    void ProcessMftWindow(CNTFSMftTable& table, std::span<uint8_t> window, const std::vector<uint64_t>& slots,
                          const std::vector<uint8_t>& lost, uint32_t sectors, uint64_t base, NtfsBuildArena& entryArena,
                          NtfsBuildArena& propertyArena);

    // Deleted files over clusters the volume uses now lose those clusters (TellOverwrittenDeletedFiles); those
    // under a later deleted file, or with a folder's index block in their data, are told. False when cancelled.
    bool TellOverwrittenFiles(CFileNode* root);
    // The clusters the checks above judge: the volume's, as far as the device holds them, within a bound.
    uint64_t CheckedClusters() const;

    CSearchedPartitionInfo m_partition;
    CNTFSRunList m_bitmapRuns; // $DATA of the volume's cluster bitmap, as its record gave it
    uint64_t m_bitmapBytes = 0;
    // Neither copy of the $MFT's own record could be read: the table was found again by the records it holds,
    // and nothing says how far it reaches.
    bool m_mftRecordLost = false;
    IStorageDevice* m_device = nullptr;
    IDIRBuildCallback* m_callback = nullptr;
    uint32_t m_sectorSize = 0;
    uint32_t m_bytesPerRecord = 0;
    uint32_t m_sectorsPerRecord = 0;
    uint64_t m_volumeClusters = 0;
    uint64_t m_deviceSectors = 0; // the device's sector count, read once as the build begins
    // The clusters of the other attributes of each deleted record that has some (OtherAttributeRuns cut to
    // CheckedClusters), by record sector: taken while the record is read, so that the checks need not read it
    // again.
    std::unordered_map<uint64_t, CNTFSRunList> m_deletedRecordRuns;
    NTFSMftScanCounters m_counters;
    CNtfsUnreadRecords m_unread;
    // The records of files a $MFT found by its copy in $MFTMirr held where another volume wrote over it.
    uint64_t m_recordsGone = 0;
    std::vector<uint32_t> m_userNumbers; // the numbers of the user records read whole
    std::vector<NtfsMissingFile> m_missing;
    std::vector<NtfsNamelessFile> m_nameless; // files of records that lost their names, till they are named
    uint64_t m_rootRecordSector = 0;          // the root folder's record, read with the table
    bool m_rootRecordKnown = false;
    bytes::ParseResult m_outcome;
    CFileSystemNode* m_result = nullptr;
    std::atomic<bool> m_done{false};
    std::mutex m_doneLock;
    std::condition_variable m_doneSignal;
};
