// The NTFS directory-tree build from the master file table.
#include "filesystems/ntfs/CNTFSMftScanBuilder.h"

#include "core/CRecoverySettings.h"
#include "core/devices/CReadLossRelay.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/CNTFSFileRecordGroup.h"
#include "filesystems/ntfs/CNTFSTreeAssembler.h"
#include "filesystems/ntfs/NTFSPartitionNode.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsIndexBlocksOverFiles.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsMftMapRepair.h"
#include "filesystems/ntfs/NtfsNamelessRecords.h"
#include "filesystems/ntfs/NtfsOverwrittenFiles.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/TreeReshaping.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t kBootBufferBytes = 4096;
constexpr uint32_t kMaxSectorSize = 65536;
// The record of $Bitmap, the volume's map of clusters in use.
constexpr uint64_t kBitmapRecord = 6;
// Clusters of the map of clusters in use at most (one bit each).
constexpr uint64_t kMaxInUseClusters = 1ull << 34;
// A real $MFT needs one or two passes over its attribute list; a crafted chain must not take quadratic time.

// Files in use (not folders) among files with data in clusters inUse leaves unmarked become deleted ones. The
// files found so.
uint64_t MarkStaleFilesInUse(const std::vector<CNTFSFileProperties*>& files, const std::vector<bool>& inUse,
                             uint64_t clusterBytes)
{
    std::vector<bool> freeClusters(inUse.size());
    for (size_t c = 0; c < inUse.size(); ++c) freeClusters[c] = !inUse[c];
    uint64_t found = 0;
    for (CNTFSFileProperties* file : files) {
        if ((file->GetState() & kFileStateDeleted) || (file->GetAttributes() & ntfs::kFileAttrDirectory)) continue;
        if (BytesInMarkedClusters(*file, freeClusters, clusterBytes) == 0) continue;
        file->SetState(uint8_t(file->GetState() | kFileStateDeleted));
        ++found;
    }
    return found;
}

} // namespace

CFileSystemNode* CNTFSMftScanBuilder::Build(uint64_t startSector, IStorageDevice* device, IDIRBuildCallback* callback,
                                            const MessagePump& pump)
{
    using bytes::ParseStatus;
    m_result = nullptr;
    m_counters = {};
    m_unread = {};
    m_missing.clear();
    m_nameless.clear();
    m_rootRecordSector = 0;
    m_rootRecordKnown = false;
    m_outcome = {};
    m_done.store(false, std::memory_order_release);
    if (!device) {
        m_outcome.Merge(ParseStatus::IoFailure);
        return nullptr;
    }
    const int32_t sectorSize = device->GetSectorSize();
    if (sectorSize <= 0 || uint32_t(sectorSize) > kMaxSectorSize) {
        m_outcome.Merge(ParseStatus::Corrupt);
        return nullptr;
    }
    const uint64_t sectorCount = device->GetSectorCount();
    m_partition = CSearchedPartitionInfo(uint32_t(sectorSize));
    m_partition.nSectorSize = uint32_t(sectorSize);
    m_partition.nFileSystemKind = kFsKindNtfs;
    m_partition.u64SectorsCount = sectorCount == 0 ? 0 : sectorCount - 1;
    m_deviceSectors = sectorCount;
    m_partition.u64DataAreaStartSector = startSector;
    m_partition.u64StartSector = startSector;
    m_partition.bySectorsPerCluster = 1;
    m_sectorSize = uint32_t(sectorSize);
    m_device = device;
    m_callback = &CallbackOrQuiet(callback);

    CNTFSDBR bootSector;
    if (!ReadBootSector(bootSector) || !SetGeometry(bootSector)) {
        m_outcome.Merge(ParseStatus::Corrupt); // an unreadable boot sector has made it IoFailure already
        return nullptr;
    }

    CReadLossRelay losses;
    std::thread worker;
    try {
        worker = std::thread([this, &losses] {
            CReadLossRelay::Collector collect(losses);
            Worker();
        });
    } catch (const std::system_error&) {
        m_outcome.Merge(ParseStatus::IoFailure); // nothing could be read
        return nullptr;
    }
    std::unique_lock lock(m_doneLock);
    while (!m_done.load(std::memory_order_acquire)) {
        m_doneSignal.wait_for(lock, std::chrono::milliseconds(10));
        if (pump && !m_done.load(std::memory_order_acquire)) {
            lock.unlock();
            pump();
            lock.lock();
        }
    }
    lock.unlock();
    worker.join();
    losses.Deliver();
    return m_result;
}

void CNTFSMftScanBuilder::Worker()
{
    CFileSystemNode* tree = Scan();
    if (m_callback->CheckCancel() == -1) {
        DeleteFoundTree(tree);
        tree = nullptr;
        m_outcome.Merge(bytes::ParseStatus::Cancelled);
    }
    if (!tree) m_outcome.Merge(bytes::ParseStatus::Corrupt);
    m_counters.recordsUnread = m_unread.Count() + m_recordsGone;
    if (m_counters.recordsUnread != 0)
        LogError("NTFS: %" PRIu64 " file records could not be read: the files they held are missing\n",
                 m_counters.recordsUnread);
    if (m_counters.failedReads != 0 || m_counters.recordsUnread != 0) m_outcome.Merge(bytes::ParseStatus::IoFailure);
    m_outcome.counters.recordsUnread = m_counters.recordsUnread;
    for (const NtfsMissingFile& file : m_missing) m_outcome.counters.missingFiles.push_back(MissingFileText(file));
    if (m_counters.mftMapCut) {
        m_outcome.Merge(bytes::ParseStatus::IoFailure);
        m_outcome.counters.recordMapsCut = 1;
        m_outcome.counters.recordMapCutPast = m_counters.mftMappedRecords == 0 ? 0 : m_counters.mftMappedRecords - 1;
    }
    m_outcome.counters.recordsRead = m_counters.entries;
    m_outcome.counters.readFailures = m_counters.failedReads;
    m_outcome.counters.corruptSkipped = m_counters.recordsRefused;
    m_result = tree;
    {
        std::lock_guard lock(m_doneLock);
        m_done.store(true, std::memory_order_release);
    }
    m_doneSignal.notify_all();
}

bool CNTFSMftScanBuilder::ReadBootSector(CNTFSDBR& bootSector)
{
    std::vector<uint8_t> buffer(std::max(kBootBufferBytes, m_sectorSize), 0);
    if (!m_device->ReadSectors(buffer.data(), m_partition.u64DataAreaStartSector, 1)) {
        m_outcome.Merge(bytes::ParseStatus::IoFailure);
        return false;
    }
    return bootSector.Attach(std::span<const uint8_t>(buffer).first(CNTFSDBR::kSize));
}

bool CNTFSMftScanBuilder::SetGeometry(const CNTFSDBR& bootSector)
{
    // Clusters and records are counted in the device's sectors, which need not be the boot sector's.
    const uint64_t bytesPerCluster = uint64_t(bootSector.GetBytesPerSector()) * bootSector.GetSectorsPerCluster();
    const uint64_t sectorsPerCluster = bytesPerCluster / m_sectorSize;
    m_bytesPerRecord = bootSector.GetBytesPerFileRecord();
    // A record smaller than a sector has no sector of its own to be found at.
    if (bytesPerCluster % m_sectorSize != 0 || sectorsPerCluster == 0 || sectorsPerCluster > 128 ||
        m_bytesPerRecord == 0 || m_bytesPerRecord % m_sectorSize != 0)
        return false;
    m_sectorsPerRecord = m_bytesPerRecord / m_sectorSize;
    m_partition.bySectorsPerCluster = uint8_t(sectorsPerCluster);
    // The clusters a file's runs may map; the total is counted in the boot sector's own sectors.
    const uint64_t totalSectors = bootSector.GetTotalSectors();
    m_volumeClusters = totalSectors > UINT64_MAX / bootSector.GetBytesPerSector()
                           ? UINT64_MAX / bytesPerCluster
                           : totalSectors * bootSector.GetBytesPerSector() / bytesPerCluster;
    return true;
}

CFileSystemNode* CNTFSMftScanBuilder::Scan()
{
    CNTFSDBR bootSector;
    m_bitmapRuns.Clear();
    m_bitmapBytes = 0;
    m_mftRecordLost = false;
    m_deletedRecordRuns.clear();
    m_userNumbers.clear();
    m_recordsGone = 0;
    if (!ReadBootSector(bootSector) || !SetGeometry(bootSector)) return nullptr;
    // The records' entries and properties, by the hundred thousand on a large volume, in memory of the build's
    // own (the entries' arena outlives the table; the properties go on with the tree).
    NtfsBuildArena entryArena;
    NtfsBuildArena propertyArena;
    auto table = std::make_unique<CNTFSMftTable>();
    CNTFSMftCandidate& candidate = table->GetCandidate();
    if (!LocateMft(bootSector, candidate)) return nullptr;
    // Found by the copy of its first record that $MFTMirr keeps, its own first record gone: another volume
    // wrote over the table, and the copy tells which of its records held files.
    m_recordsGone = NtfsRecordsGoneUnderOtherVolume(m_device, m_partition.u64DataAreaStartSector,
                                                    m_partition.bySectorsPerCluster, candidate);
    if (m_recordsGone)
        LogError("NTFS: the $MFT lies under another volume's data: %" PRIu64 " records of its files are gone\n",
                 m_recordsGone);

    std::string label;
    const bool hasLabel = candidate.GetRecordSector() >= 0 &&
                          ReadVolumeLabelNearMft(candidate.GetRecordSector(), m_device, label, m_bytesPerRecord);

    if (!ReadMftRecords(*table, entryArena, propertyArena)) {
        m_outcome.Merge(bytes::ParseStatus::Cancelled);
        return nullptr;
    }
    m_counters.entries = table->GetEntries().size();
    NameNamelessFiles(*table, propertyArena);

    m_callback->Begin(kNTFSTextBuildingDirectories, ClampToProgress(table->GetEntries().size()));
    CFileSystemNode* root = NewNTFSFileNode(m_partition.u64DataAreaStartSector, m_partition.bySectorsPerCluster, 0,
                                            hasLabel ? label.c_str() : nullptr);
    CNTFSTreeAssembler assembler(m_device, &propertyArena);
    assembler.Assemble(*table, root, m_partition, m_callback);
    if (assembler.WasCancelled()) {
        DeleteFoundTree(root);
        m_outcome.Merge(bytes::ParseStatus::Cancelled);
        return nullptr;
    }
    if (!TellOverwrittenFiles(root)) {
        DeleteFoundTree(root);
        m_outcome.Merge(bytes::ParseStatus::Cancelled);
        return nullptr;
    }
    NameUnreadFiles(root);
    if (GetRecoverySettings()->m_photoMode) PruneEmptyFolders2(root);
    // The entries go with the table; the nodes must not keep pointing at them.
    ClearEntryLinks(root);
    table.reset();
    // A volume whose $MFT was read but holds nothing beyond the system files (a freshly formatted one) was
    // read: its tree is the bare root, not a failure.
    return root;
}

bool CNTFSMftScanBuilder::ReadMftRecordAt(uint64_t sector, std::vector<uint8_t>& buffer, bool* unreadable)
{
    buffer.assign(size_t(m_sectorsPerRecord) * m_sectorSize, 0);
    const CReadLossScope losses;
    if (!m_device->ReadSectors(buffer.data(), sector, m_sectorsPerRecord)) {
        if (unreadable) *unreadable = true;
        return false;
    }
    if (ValidateFileRecord(buffer) && IsMftRecord(std::span<const uint8_t>(buffer).first(ntfs::kMinFileRecord)))
        return true;
    // Read as zeros where the source failed.
    if (unreadable && !losses.Empty()) *unreadable = true;
    return false;
}

bool CNTFSMftScanBuilder::LocateMft(const CNTFSDBR& bootSector, CNTFSMftCandidate& candidate)
{
    const uint64_t start = m_partition.u64DataAreaStartSector;
    const uint64_t spc = m_partition.bySectorsPerCluster;
    const uint64_t deviceSectors = m_device->GetSectorCount();
    bool unreadable = false;
    for (const uint64_t cluster : {bootSector.GetMftCluster(), bootSector.GetMftMirrCluster()}) {
        if (start >= deviceSectors || cluster > (deviceSectors - start) / spc) continue;
        const uint64_t sector = start + cluster * spc;
        std::vector<uint8_t> buffer;
        if (!ReadMftRecordAt(sector, buffer, &unreadable)) continue;
        const CNTFSFileRecord record{std::span<const uint8_t>(buffer)};
        if (record.FindAttribute(ntfs::kAttrAttributeList)) {
            LogInfo("MFT file record has 0x20 attribute, MFT start sector is %" PRIu64 "\n", sector);
            uint64_t dataSize = 0;
            CollectMftRunsThroughAttributeList(buffer, m_partition.u64DataAreaStartSector,
                                               m_partition.bySectorsPerCluster, m_sectorsPerRecord, m_device,
                                               candidate.GetRunList(), &dataSize);
            candidate.SetSectorsPerCluster(uint8_t(spc));
            candidate.SetSectorsPerRecord(uint8_t(m_sectorsPerRecord));
            CompleteCutMftMap(candidate.GetRunList(), dataSize);
            return true;
        }
        if (!candidate.Fill(record, sector, int(m_sectorSize))) {
            candidate.GetRunList().Clear();
            continue;
        }
        candidate.SetSectorsPerCluster(uint8_t(spc));
        candidate.SetSectorsPerRecord(uint8_t(m_sectorsPerRecord));
        return true;
    }
    // Neither copy of the $MFT's own record: lost to a failed read rather than damage when one was unreadable.
    if (!unreadable) return false;
    m_outcome.Merge(bytes::ParseStatus::IoFailure);
    m_mftRecordLost = true;
    // Its map is lost with it: the $MFT is found again by the records it holds, each of which names its own
    // place in it (as a search of the whole disk finds them).
    const uint64_t volumeBytes =
        m_volumeClusters > UINT64_MAX / (spc * m_sectorSize) ? UINT64_MAX : m_volumeClusters * spc * m_sectorSize;
    candidate.GetRunList().Clear();
    CompleteCutMftMap(candidate.GetRunList(), volumeBytes);
    if (candidate.GetRunList().empty()) return false;
    candidate.SetSectorsPerCluster(uint8_t(spc));
    candidate.SetSectorsPerRecord(uint8_t(m_sectorsPerRecord));
    return true;
}

void CNTFSMftScanBuilder::CompleteCutMftMap(CNTFSRunList& runs, uint64_t dataSize)
{
    const uint64_t spc = m_partition.bySectorsPerCluster;
    const uint64_t clusterBytes = spc * m_sectorSize;
    const uint64_t recordBytes = uint64_t(m_sectorsPerRecord) * m_sectorSize;
    if (dataSize == 0 || recordBytes == 0) return;
    const uint64_t mapped = MftRecordsMapped(runs, clusterBytes, recordBytes, dataSize);
    if (mapped >= dataSize / recordBytes) return;
    // An extension record or a sector of the attribute list could not be read: the records past the map are
    // found again by looking through the volume for records that name their own place in the table.
    m_counters.mftMapCut = true;
    m_counters.mftMappedRecords = mapped;
    const uint64_t start = m_partition.u64DataAreaStartSector;
    const uint64_t volumeSectors =
        m_volumeClusters > (UINT64_MAX - start) / spc ? UINT64_MAX - start : m_volumeClusters * spc;
    m_counters.mftClustersFound = CompleteMftMapFromRecords(m_device, start, uint32_t(spc), m_sectorsPerRecord,
                                                            dataSize, {{start, start + volumeSectors}}, runs);
    LogError("NTFS: the master file table's map could not be read past record %" PRIu64 " (of %" PRIu64 "); %" PRIu64
             " of its clusters past it were found again by the records they hold\n",
             mapped == 0 ? 0 : mapped - 1, dataSize / recordBytes, m_counters.mftClustersFound);
}

bool CNTFSMftScanBuilder::ReadMftRecords(CNTFSMftTable& table, NtfsBuildArena& entryArena,
                                         NtfsBuildArena& propertyArena)
{
    const uint64_t start = m_partition.u64DataAreaStartSector;
    const uint64_t spc = m_partition.bySectorsPerCluster;
    const uint64_t deviceSectors = m_device->GetSectorCount();
    const std::vector<CNTFSRun> runs = table.GetCandidate().GetRunList().Runs();

    // The $MFT cannot be larger than the device: a damaged run list must not make the walk endless.
    uint64_t total = 0;
    for (const CNTFSRun& run : runs) {
        const uint64_t sectors = run.length > deviceSectors / spc ? deviceSectors : run.length * spc;
        total = std::min(deviceSectors, total + sectors);
    }
    // Its allocation may reach past its data: the records there are none of its files (an older $MFT's at
    // the same place, after a re-format).
    if (table.GetCandidate().GetRecordSector() >= 0)
        if (const uint64_t dataSize =
                ReadMftDataSize(m_device, uint64_t(table.GetCandidate().GetRecordSector()), m_sectorsPerRecord)) {
            const uint64_t dataSectors = dataSize / m_sectorSize + (dataSize % m_sectorSize ? 1 : 0);
            if (dataSectors < total) {
                LogInfo("NTFS: the $MFT holds %" PRIu64 " bytes of records; the %" PRIu64
                        " sectors of its allocation past them are not read\n",
                        dataSize, total - dataSectors);
                total = dataSectors;
            }
        }
    m_callback->Begin(kNTFSTextReadingFiles, ClampToProgress(total / kWindowSectors));
    // About one entry a slot: room for them at once rather than by doubling (bounded, should the map be wrong).
    constexpr uint64_t kMaxReservedEntries = uint64_t(1) << 22;
    table.GetEntries().reserve(size_t(std::min(total / m_sectorsPerRecord, kMaxReservedEntries)));

    std::vector<uint8_t> window(size_t(kWindowSectors) * m_sectorSize, 0);
    std::vector<uint64_t> slots(kWindowSectors, 0);
    std::vector<uint8_t> lost(kWindowSectors, 0);
    uint32_t filled = 0;
    uint64_t base = 0;
    uint64_t budget = total;
    for (const CNTFSRun& run : runs) {
        if (budget == 0) break;
        uint64_t left = std::min(budget, run.length > deviceSectors / spc ? deviceSectors : run.length * spc);
        budget -= left;
        // A hole in the $MFT, or a run outside the device, holds no records: its slots stay zero.
        const bool readable =
            !run.IsSparse() && uint64_t(run.lcn) <= (deviceSectors - std::min(deviceSectors, start)) / spc;
        uint64_t sector = readable ? start + uint64_t(run.lcn) * spc : 0;
        while (left > 0) {
            const uint32_t piece = uint32_t(std::min<uint64_t>(left, kWindowSectors - filled));
            uint8_t* at = window.data() + size_t(filled) * m_sectorSize;
            std::fill_n(lost.begin() + filled, piece, uint8_t(0));
            if (!readable) {
                std::memset(at, 0, size_t(piece) * m_sectorSize);
            } else {
                const CReadLossScope losses;
                if (!m_device->ReadSectors(at, sector, piece)) {
                    // Which sectors of the piece came is unknown: they are read again one at a time, and those
                    // that fail again are zeros, so that the window's earlier content cannot come back as ghosts
                    // at these sectors.
                    const std::vector<uint8_t> zeroed = NtfsLostSectors(m_device, sector, at, piece);
                    std::copy(zeroed.begin(), zeroed.end(), lost.begin() + filled);
                    ++m_counters.failedReads;
                    m_counters.unreadSectors += uint64_t(std::count(zeroed.begin(), zeroed.end(), uint8_t(1)));
                    LogError("NTFS: reading %u $MFT sectors at sector %" PRIu64 " failed\n", piece, sector);
                } else if (!losses.Empty()) {
                    // Read as zeros where the source failed: which records they were is told below.
                    const std::vector<uint8_t> zeroed = NtfsLostSectors(m_device, sector, at, piece);
                    std::copy(zeroed.begin(), zeroed.end(), lost.begin() + filled);
                }
            }
            for (uint32_t k = 0; k < piece; ++k) slots[filled + k] = sector + k;
            filled += piece;
            sector += piece;
            left -= piece;
            if (filled == kWindowSectors) {
                ProcessMftWindow(table, window, slots, lost, filled, base, entryArena, propertyArena);
                base += kWindowSectors;
                filled = 0;
                if (m_callback->SetPos(ClampToProgress(base / kWindowSectors)) == -1 || m_callback->CheckCancel() == -1)
                    return false;
            }
        }
    }
    ProcessMftWindow(table, window, slots, lost, filled, base, entryArena, propertyArena);
    return true;
}

void CNTFSMftScanBuilder::NameUnreadFiles(CFileNode* root)
{
    const std::vector<uint64_t> unread = m_unread.Numbers();
    if (unread.empty()) return;
    const NtfsFolderIndexPlace place{m_rootRecordSector, m_sectorsPerRecord, m_partition.u64DataAreaStartSector,
                                     m_partition.bySectorsPerCluster, m_volumeClusters};
    m_missing = NameUnreadRecords(m_device, root, unread, place, m_rootRecordKnown);
    for (const NtfsMissingFile& file : m_missing)
        LogError("NTFS: the record %" PRIu64 " could not be read: it held %s, which is missing\n", file.record,
                 MissingFileText(file).c_str());
}

void CNTFSMftScanBuilder::NameNamelessFiles(CNTFSMftTable& table, NtfsBuildArena& propertyArena)
{
    if (m_nameless.empty()) return;
    // The folders whose indexes may name them: the root, and every other folder of the table.
    std::vector<NtfsIndexFolder> folders;
    if (m_rootRecordKnown) folders.push_back({ntfs::kRootFolderRecord, m_rootRecordSector});
    for (const auto& entry : table.GetEntries())
        if (entry->folder && entry->recordNumber >= 0 && entry->properties)
            folders.push_back({uint64_t(entry->recordNumber), entry->recordSector});
    const CNTFSRunList& runs = table.GetCandidate().GetRunList();
    const uint64_t recordLimit = runs.GetRunListLength() * m_partition.bySectorsPerCluster / m_sectorsPerRecord;
    const NtfsFolderIndexPlace place{0,
                                     m_sectorsPerRecord,
                                     m_partition.u64DataAreaStartSector,
                                     m_partition.bySectorsPerCluster,
                                     m_volumeClusters,
                                     recordLimit};
    const NtfsNamingOutcome outcome = ::NameNamelessFiles(m_device, place, folders, m_nameless, &propertyArena);
    m_counters.namesFromIndexes = outcome.named;
    m_counters.namelessFiles = outcome.nameless;
    m_nameless.clear();
}

void CNTFSMftScanBuilder::RefuseRecord(uint64_t sector, const char* reason)
{
    ++m_counters.recordsRefused;
    LogError("NTFS: the record at sector %" PRIu64 " gives no file: %s\n", sector, reason);
}

void CNTFSMftScanBuilder::ProcessMftWindow(CNTFSMftTable& table, std::span<uint8_t> window,
                                           const std::vector<uint64_t>& slots, const std::vector<uint8_t>& lost,
                                           uint32_t sectors, uint64_t base, NtfsBuildArena& entryArena,
                                           NtfsBuildArena& propertyArena)
{
    const uint64_t start = m_partition.u64DataAreaStartSector;
    const uint32_t spc = m_partition.bySectorsPerCluster;
    const uint32_t r = m_sectorsPerRecord;
    const CNTFSRunList& mftRuns = table.GetCandidate().GetRunList();
    const uint64_t checkedClusters = CheckedClusters();
    for (uint32_t i = 0; i < sectors; i += r) {
        ++m_counters.recordSlots;
        const size_t length = size_t(std::min(r, sectors - i)) * m_sectorSize;
        if (length < ntfs::kMinFileRecord) continue;
        const std::span<uint8_t> raw = window.subspan(size_t(i) * m_sectorSize, length);
        const uint64_t sector = slots[i];
        const uint64_t number = (base + i) / r;
        if (number == ntfs::kRootFolderRecord) {
            // Its index names the files of the root whose records cannot be read.
            m_rootRecordSector = sector;
            m_rootRecordKnown = true;
        }
        if (ntfs::IsCountedWhenUnread(number)) {
            // A record whose sectors could not be read gives no file: what is left of it cannot be vouched for.
            // A metafile's record is lost with them as a user's is, unless its copy in $MFTMirr reads.
            const std::span<const uint8_t> slotLost(lost.data() + i, std::min(r, sectors - i));
            if (!NtfsMirrorCopyStandsFor(m_device, start, spc, table.GetCandidate(), number, slotLost) &&
                m_unread.NoteSlot(number, raw, slotLost, m_sectorSize)) {
                LogError("NTFS: the record %" PRIu64 " at sector %" PRIu64 " could not be read\n", number, sector);
                continue;
            }
            if (IsFileRecordHeader(raw)) m_unread.NoteRecordRead(number);
        }
        // Made only for a record that gives an entry: the arena never hands back what a skipped slot took.
        std::unique_ptr<CNTFSRecordEntry> entry;
        std::vector<CNTFSExtensionEntry> extensions;
        int64_t parent = -1;
        int chosenName = 0;
        std::vector<NtfsLinkName> otherNames;
        std::unique_ptr<CNTFSFileProperties> properties;
        bool hasAttributeList = false;
        // A deleted record that lost its names: kept as "Record_<n>" until its folder's index names it.
        bool lostNames = false;
        uint16_t sequence = 0;
        // A user's record that held attributes of a file: giving none is a loss, not an empty slot.
        const bool userRecord = (base + i) / r >= ntfs::kFirstUserFileRecord;
        bool heldFile = false;
        {
            // Fixed up in place while the view lives.
            const CNTFSFileRecord view(raw, false);
            if (!view.IsValid()) {
                // A record whose header says FILE but whose attributes are damaged.
                if (userRecord && IsFileRecordHeader(raw)) RefuseRecord(sector, "its attributes are damaged");
                continue;
            }
            if (userRecord && number <= UINT32_MAX) m_userNumbers.push_back(uint32_t(number));
            if ((base + i) / r == kBitmapRecord && view.IsInUse() && !view.IsExtension() && IsBitmapRecord(view)) {
                // The volume's cluster bitmap: read once the tree is built, against the deleted files.
                m_bitmapRuns.Clear();
                m_bitmapBytes = 0;
                if (!CollectDataRuns(view.Record(), m_bitmapRuns, false, &m_bitmapBytes)) m_bitmapRuns.Clear();
            }
            if (view.IsExtension() || IsSystemMetafile(view)) continue;
            entry.reset(new (entryArena) CNTFSRecordEntry());
            if (!entry->Fill(view, sector)) continue;
            if (!view.IsInUse()) {
                CNTFSRunList other = OtherAttributeRuns(view, checkedClusters);
                if (!other.empty()) m_deletedRecordRuns.insert_or_assign(sector, std::move(other));
            }
            heldFile = userRecord && (bool(view.FindAttribute(ntfs::kAttrStandardInformation)) ||
                                      bool(view.FindAttribute(ntfs::kAttrFileName)));
            hasAttributeList = bool(view.FindAttribute(ntfs::kAttrAttributeList));
            if (!hasAttributeList) {
                // The record alone: its group reads the view's fixed-up bytes.
                CNTFSFileRecordGroup group(view, sector, m_device, &extensions);
                lostNames = userRecord && IsNamelessDeletedRecord(view);
                sequence = view.GetSequenceNumber();
                const std::string nameless = lostNames ? NamelessNtfsFileName(number) : std::string();
                properties = BuildNTFSFileProperties(group, sector, spc * m_sectorSize, &parent, &propertyArena,
                                                     m_volumeClusters, &chosenName, lostNames ? &nameless : nullptr);
                if (properties) otherNames = OtherNtfsNames(group, chosenName, parent);
            }
        }
        entry->recordNumber = int64_t((base + i) / r);

        if (hasAttributeList) {
            // The group takes the bytes as they lie on disk, and reads the extension records.
            extensions = GetExtensionRecordSectors(raw, sector, spc, start, m_device, mftRuns, r);
            CNTFSFileRecordGroup group(raw, sector, m_device, &extensions);
            const std::string nameless = NamelessNtfsFileName(number);
            properties = BuildNTFSFileProperties(group, sector, spc * m_sectorSize, &parent, &propertyArena,
                                                 m_volumeClusters, &chosenName, &nameless);
            if (properties) otherNames = OtherNtfsNames(group, chosenName, parent);
        }
        if (!properties && heldFile) RefuseRecord(sector, "it has no usable name or its attributes are damaged");
        if (properties) {
            properties->SetExtensionRecords(std::move(extensions));
            TakeNamedParent(*entry, parent);
            entry->properties = std::move(properties);
            if (lostNames) m_nameless.push_back({entry.get(), number, sequence, entry->properties->GetSize()});
        }
        const CNTFSRecordEntry& named = *entry;
        table.GetEntries().push_back(std::move(entry));
        AppendLinkEntries(table.GetEntries(), named, otherNames, &entryArena, &propertyArena);
    }
}

uint64_t CNTFSMftScanBuilder::CheckedClusters() const
{
    // The device's size as the build began: an image's is a system call each time, and this is asked for
    // every window of the $MFT.
    const uint64_t deviceSectors = m_deviceSectors;
    const uint64_t start = m_partition.u64DataAreaStartSector;
    return std::min<uint64_t>({m_volumeClusters,
                               deviceSectors > start ? (deviceSectors - start) / m_partition.bySectorsPerCluster : 0,
                               kMaxInUseClusters});
}

bool CNTFSMftScanBuilder::TellOverwrittenFiles(CFileNode* root)
{
    // Clusters in use: those the volume's bitmap marks, and those its files in use hold (should the bitmap
    // be unreadable or missing).
    const uint64_t clusterBytes = uint64_t(m_partition.bySectorsPerCluster) * m_sectorSize;
    const uint64_t start = m_partition.u64DataAreaStartSector;
    const uint64_t clusters = CheckedClusters();
    // The properties of every file, gathered once: the steps below change files' runs and states, never the tree.
    std::vector<CNTFSFileProperties*> files;
    // About a file a table entry: room for them at once rather than by doubling.
    files.reserve(m_counters.entries);
    AddDeletedFilesWithRuns(root, files);
    // Two files in use of one volume never hold the same clusters: where records of this $MFT do, one of them is
    // of a volume formatted over this one or under it (a record the $MFT no longer uses, whose slot its lost
    // record bitmap cannot tell free), and the one written later holds them.
    {
        if (const uint64_t found = TellFilesInUseOverEachOther(files, clusterBytes, clusters))
            LogInfo("NTFS: %" PRIu64 " files in use lie partly or wholly in clusters a file in use written later "
                    "holds (told overwritten)\n",
                    found);
    }
    std::vector<bool> inUse(size_t(clusters), false);
    bool bitmapWhole = false;
    const bool bitmapRead = !m_bitmapRuns.empty() && m_bitmapBytes != 0;
    if (bitmapRead) {
        uint64_t unread = 0;
        const std::vector<uint8_t> bitmap = ReadNtfsVolumeBitmap(
            m_bitmapRuns, m_bitmapBytes, (clusters + 7) / 8, m_device, start, m_partition.bySectorsPerCluster, &unread);
        MarkBitmapClusters(bitmap, inUse);
        LogInfo("NTFS: cluster bitmap of %zu bytes read\n", bitmap.size());
        if (unread)
            LogError("NTFS: %" PRIu64 " sectors of the cluster bitmap could not be read; files in use stand for them\n",
                     unread);
        // Its runs may be only those of its base record (the rest behind an attribute list): then not whole.
        bitmapWhole = unread == 0 && bitmap.size() >= (clusters + 7) / 8 &&
                      m_bitmapRuns.GetRunListLength() >= (bitmap.size() + clusterBytes - 1) / clusterBytes;
    }
    // With the $MFT's own record lost, so is its size: its allocation past the records it uses may hold an older
    // table's records (a quick format in place leaves them), which still call themselves in use. A file in use
    // of this volume holds clusters its bitmap marks in use; one whose data lies in clusters the bitmap, read
    // whole, marks free is no longer in use, and is judged as a deleted one below.
    if (m_mftRecordLost && bitmapWhole) {
        if (const uint64_t stale = MarkStaleFilesInUse(files, inUse, clusterBytes))
            LogInfo("NTFS: %" PRIu64 " files whose records say in use lie in clusters the volume's bitmap marks "
                    "free: read as deleted ones (the $MFT's own record could not be read)\n",
                    stale);
    }
    // The bitmap read whole marks every file in use already; where it was not, the files in use stand for it,
    // and the records in use for the clusters of their other attributes (index blocks, security descriptors,
    // named streams).
    if (!bitmapWhole) {
        MarkLiveFileClusters(root, inUse, clusterBytes);
        MarkLiveRecordAttributeClusters(m_device, root, inUse, clusterBytes);
    }
    if (const uint64_t found = TellOverwrittenDeletedFiles(root, inUse, clusterBytes))
        LogInfo("NTFS: %" PRIu64 " deleted files lie partly or wholly in clusters in use now (told overwritten)\n",
                found);
    // Without its bitmap, what a record that is gone held is not known: it may have been a file that took a
    // deleted one's clusters since (its record written over by a volume formatted there, or unreadable).
    if (!bitmapRead && UserRecordMissing(std::move(m_userNumbers))) {
        if (const uint64_t found = TellDeletedFilesUnderGoneRecords(files, inUse, clusterBytes))
            LogInfo("NTFS: %" PRIu64 " deleted files lie in clusters a FILE record of their volume that is gone may "
                    "have taken since, with no bitmap read to tell (told possibly overwritten)\n",
                    found);
    }
    // A deleted record's other attributes (a folder's index blocks, a security descriptor, a named stream) may
    // lie where a file deleted before it was made had its data.
    std::vector<std::unique_ptr<CNTFSFileProperties>> indexHolders;
    AddDeletedRecordHolders(files, m_deletedRecordRuns, clusterBytes, indexHolders);
    std::vector<const CNTFSFileProperties*> holders;
    holders.reserve(indexHolders.size());
    for (const auto& h : indexHolders) holders.push_back(h.get());
    if (const uint64_t found = TellDeletedFilesTakenByLater(files, clusterBytes, clusters, holders))
        LogInfo("NTFS: %" PRIu64 " deleted files lie partly or wholly in clusters a file deleted later held "
                "(told overwritten)\n",
                found);
    // A folder made after a file was deleted may have grown its index over that file's clusters, and been
    // deleted in turn, its record taken by another file since: no record names those clusters and the bitmap
    // has them free, but an index block whose update sequence checks over the file's data says they were
    // written after the file.
    std::vector<CNTFSFileProperties*> deleted;
    std::copy_if(files.begin(), files.end(), std::back_inserter(deleted),
                 [](const CNTFSFileProperties* p) { return (p->GetState() & kFileStateDeleted) != 0; });
    CNtfsIndexBlocksOverFiles probe(m_device, start, clusterBytes, m_volumeClusters);
    bool cancelled = false;
    const auto stop = [&] {
        if (m_callback->CheckCancel() == -1) cancelled = true;
        return cancelled;
    };
    if (const uint64_t found = TellFilesOverIndexBlocks(probe, deleted, stop))
        LogInfo("NTFS: %" PRIu64 " deleted files hold index blocks of a folder in their data (told possibly "
                "overwritten)\n",
                found);
    if (probe.Unchecked())
        LogInfo("NTFS: %" PRIu64 " deleted files were not looked through for index blocks (past the %" PRIu64
                " bytes read for that)\n",
                probe.Unchecked(), probe.BytesRead());
    return !cancelled;
}
