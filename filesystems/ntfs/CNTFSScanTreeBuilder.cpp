// The NTFS tree built from scan results.
#include "filesystems/ntfs/CNTFSScanTreeBuilder.h"

#include "core/CRecoverySettings.h"
#include "core/bytes/ByteReader.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/CNTFSFileRecordGroup.h"
#include "filesystems/ntfs/CNTFSMftScanBuilder.h"
#include "filesystems/ntfs/CNTFSTreeAssembler.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"
#include "filesystems/ntfs/NTFSPartitionNode.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsIndexBlocksOverFiles.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsMftMapRepair.h"
#include "filesystems/ntfs/NtfsNamelessRecords.h"
#include "filesystems/ntfs/NtfsOverwrittenFiles.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/ntfs/NtfsUnreadRecords.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"
#include "filesystems/tree/CClusterUseBitMap.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/CRawResultTreeBuilder.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IDataRunList.h"
#include "filesystems/tree/TreeReshaping.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// A $MFT whose record has an attribute list: the scan kept the runs of the record's own extents; the rest
// are read through the extension records the list names, on this partition's geometry. When those do not map
// the whole $MFT (a sector of the list or an extension record cannot be read), the clusters past the map are
// found again among the records the scan saw, each of which names its place in the table. The records the map
// reached when it was cut short, else -1.
int64_t CompleteMftRuns(IStorageDevice* device, uint64_t start, CNTFSMftCandidate& candidate,
                        const std::vector<CNTFSRecordRun>& recordRuns)
{
    const int32_t sectorSize = device->GetSectorSize();
    const uint32_t sectorsPerRecord = candidate.GetSectorsPerRecord();
    if (sectorSize <= 0 || sectorsPerRecord == 0 || candidate.GetRecordSector() < 0) return -1;
    std::vector<uint8_t> record(size_t(sectorsPerRecord) * size_t(sectorSize), 0);
    if (!device->ReadSectors(record.data(), uint64_t(candidate.GetRecordSector()), sectorsPerRecord)) return -1;
    const CNTFSFileRecord view{std::span<const uint8_t>(record)};
    if (!view.IsValid() || !view.FindAttribute(ntfs::kAttrAttributeList)) return -1;
    CNTFSRunList runs;
    uint64_t dataSize = 0;
    const uint32_t spc = candidate.GetSectorsPerCluster();
    CollectMftRunsThroughAttributeList(record, start, spc, sectorsPerRecord, device, runs, &dataSize);
    const uint64_t clusterBytes = uint64_t(spc) * uint64_t(sectorSize);
    const uint64_t recordBytes = uint64_t(sectorsPerRecord) * uint64_t(sectorSize);
    int64_t cutAt = -1;
    if (const uint64_t mapped = MftRecordsMapped(runs, clusterBytes, recordBytes, dataSize);
        recordBytes != 0 && mapped < dataSize / recordBytes) {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        ranges.reserve(recordRuns.size());
        for (const CNTFSRecordRun& run : recordRuns) {
            const uint64_t sectors = run.GetCount() > UINT64_MAX / run.GetSectorsPerRecord()
                                         ? UINT64_MAX
                                         : run.GetCount() * run.GetSectorsPerRecord();
            ranges.emplace_back(run.GetFirstSector(),
                                run.GetFirstSector() + std::min(sectors, UINT64_MAX - run.GetFirstSector()));
        }
        const uint64_t found = CompleteMftMapFromRecords(device, start, spc, sectorsPerRecord, dataSize, ranges, runs);
        LogError("NTFS: the map of the master file table at sector %" PRId64 " could not be read past record %" PRIu64
                 "; %" PRIu64 " of its clusters past it were found again by the records the scan saw\n",
                 candidate.GetRecordSector(), mapped == 0 ? 0 : mapped - 1, found);
        cutAt = int64_t(mapped);
    }
    if (runs.GetRunListLength() > candidate.GetRunList().GetRunListLength()) candidate.GetRunList() = std::move(runs);
    return cutAt;
}

constexpr uint32_t kMaxRecordBytes = 4096;
constexpr uint64_t kMaxSectorSize = 65536;

// Calls f(v, w) for every window of the walk over the record runs inside [start, end), in order; f answers
// false to stop.
template <class F>
void WalkWindows(const std::vector<CNTFSRecordRun>& runs, uint64_t start, uint64_t end, uint64_t deviceSectors, F&& f)
{
    uint64_t windowEnd = start;
    for (const CNTFSRecordRun& run : runs) {
        const uint64_t spr = run.GetSectorsPerRecord();
        const uint64_t first = run.GetFirstSector();
        const uint64_t count = run.GetCount();
        uint64_t i = 0;
        while (i < count) {
            // The first position of the run at or past both the partition start and the last window.
            const uint64_t from = std::max(start, windowEnd);
            if (first < from) {
                const uint64_t skip = (from - first + spr - 1) / spr;
                if (skip > i) i = skip;
                if (i >= count) break;
            }
            if (i > (UINT64_MAX - first) / spr) break;
            const uint64_t v = first + i * spr;
            if (v >= end || v >= deviceSectors) return;
            const uint64_t w = std::min<uint64_t>(CNTFSScanTreeBuilder::kWindowSectors, end - v);
            if (!f(v, w)) return;
            windowEnd = v + w;
            ++i;
        }
    }
}

struct BuildContext {
    IStorageDevice* device = nullptr;
    uint32_t sectorSize = 512;
    uint64_t start = 0;
    uint32_t spc = 1;
    uint32_t sectorsPerRecord = 2;
    const CSearchedNTFSPartitionInfo* partition = nullptr;
    std::vector<std::unique_ptr<CNTFSMftTable>>* tables = nullptr;
    std::vector<std::unique_ptr<CNTFSRecordEntry>>* freeEntries = nullptr;
    NTFSScanTreeCounters* counters = nullptr;
    // Of records no $MFT holds that are in use: the clusters their other attributes hold, by record sector.
    std::map<uint64_t, NtfsHeldRuns>* lostHeld = nullptr;
    // The numbers of the user records read whole (by their place in a $MFT, else as their header gives them), by
    // the $MFT table that holds them (null: none).
    std::map<const CNTFSMftTable*, std::vector<uint32_t>>* userNumbers = nullptr;
    // Per $MFT table: its records whose sectors could not be read.
    std::map<const CNTFSMftTable*, CNtfsUnreadRecords>* unread = nullptr;
    // The $MFTs found of volumes that begin elsewhere than this partition, with where each volume begins.
    std::vector<std::pair<const CNTFSMftCandidate*, uint64_t>> otherMfts;
    // What the files of those records hold, in this partition's clusters, with their times and state.
    std::vector<std::unique_ptr<CNTFSFileProperties>>* otherVolumeHolders = nullptr;
    // Per $MFT table (null: no table): the files of its deleted records that lost their names.
    std::map<CNTFSMftTable*, std::vector<NtfsNamelessFile>>* nameless = nullptr;
};

// The $MFT of a volume that begins elsewhere at whose place for number the record at sector s lies, with where
// that volume begins; null when none: a record there is that volume's, none of this one's.
const std::pair<const CNTFSMftCandidate*, uint64_t>* OtherVolumesMft(const BuildContext& ctx, uint64_t s,
                                                                     uint64_t number)
{
    for (const auto& other : ctx.otherMfts)
        if (RecordNumberOfSector(s, *other.first, other.second, other.first->GetSectorsPerCluster()) == int64_t(number))
            return &other;
    return nullptr;
}

// The clusters a base record of another volume (beginning at volumeStart, spc sectors a cluster) holds, all its
// non-resident attributes, in this partition's clusters, as a file of its times and state; null when it holds
// none here or has no times to be judged by.
std::unique_ptr<CNTFSFileProperties> OtherVolumeHolder(const BuildContext& ctx, const CNTFSFileRecord& view,
                                                       uint64_t volumeStart, uint64_t spc)
{
    const CNTFSAttributeHeader si = view.FindAttribute(ntfs::kAttrStandardInformation);
    if (view.IsExtension() || !si || si.IsNonResident() || si.GetValue().size() < 0x10 || spc == 0) return nullptr;
    bytes::ByteReader times(si.GetValue());
    const uint64_t made = times.u64le(0x00);
    const uint64_t written = times.u64le(0x08);
    if (made == 0 && written == 0) return nullptr;
    CNTFSRunList own;
    CollectDataRuns(view.Record(), own, false, nullptr);
    const CNTFSRunList others = OtherAttributeRuns(view);
    for (const CNTFSRun& run : others.Runs()) own.Append({run.lcn, 0, run.length});
    constexpr uint64_t kMaxHeldClusters = 1ull << 40;
    CNTFSRunList here;
    uint64_t vcn = 0;
    for (const CNTFSRun& run : own.Runs()) {
        if (run.IsSparse() || run.lcn < 0 || run.length == 0 || run.length > kMaxHeldClusters ||
            uint64_t(run.lcn) > kMaxHeldClusters)
            continue;
        const uint64_t first = volumeStart + uint64_t(run.lcn) * spc;
        const uint64_t end = first + run.length * spc;
        if (end <= ctx.start) continue;
        const uint64_t from = (std::max(first, ctx.start) - ctx.start) / ctx.spc;
        const uint64_t to = (end - 1 - ctx.start) / ctx.spc;
        here.Append({int64_t(from), vcn, to - from + 1});
        vcn += to - from + 1;
    }
    const uint64_t clusterBytes = uint64_t(ctx.spc) * ctx.sectorSize;
    if (vcn == 0 || vcn > UINT64_MAX / clusterBytes) return nullptr;
    auto holder = std::make_unique<CNTFSFileProperties>();
    holder->SetSize(vcn * clusterBytes);
    holder->SetTimes(made, written, 0);
    holder->SetState(view.IsInUse() ? 0 : uint8_t(kFileStateDeleted));
    holder->SetPackedRuns(PackNonResidentRuns(here));
    return holder;
}

// The $MFT table whose runs hold the sector, or null (none when the partition's $MFTs are not to be used).
CNTFSMftTable* TableOfSector(const BuildContext& ctx, uint64_t s)
{
    if (!ctx.partition->bUseMft || s < ctx.start) return nullptr;
    const uint64_t cluster = (s - ctx.start) / ctx.spc;
    for (auto& t : *ctx.tables)
        if (t->GetCandidate().GetRunList().IsLcnInRunList(int64_t(cluster))) return t.get();
    return nullptr;
}

// Reads the window; lost receives one flag per sector that could not be read (read as zeros).
void ReadWindow(const BuildContext& ctx, std::vector<uint8_t>& buffer, uint64_t v, uint64_t sectors,
                std::vector<uint8_t>& lost)
{
    std::fill(buffer.begin(), buffer.end(), 0);
    lost.assign(size_t(sectors), 0);
    {
        const CReadLossScope losses;
        if (ctx.device->ReadSectors(buffer.data(), v, sectors)) {
            if (!losses.Empty()) lost = NtfsLostSectors(ctx.device, v, buffer.data(), sectors);
            return;
        }
    }
    for (uint64_t i = 0; i < sectors; ++i) {
        uint8_t* at = buffer.data() + i * ctx.sectorSize;
        const CReadLossScope losses;
        if (!ctx.device->ReadSectors(at, v + i, 1) || !losses.Empty()) {
            std::memset(at, 0, ctx.sectorSize);
            lost[size_t(i)] = 1;
            if (losses.Empty()) ++ctx.counters->unreadSectors;
        }
    }
}

void ProcessRecord(const BuildContext& ctx, std::span<uint8_t> raw, uint64_t s)
{
    CNTFSMftTable* table = nullptr;
    const uint64_t cluster = (s - ctx.start) / ctx.spc;
    for (auto& t : *ctx.tables)
        if (t->GetCandidate().GetRunList().IsLcnInRunList(int64_t(cluster))) {
            table = t.get();
            break;
        }
    if (ctx.partition->bMftOnly && !table) return;
    if (!ctx.partition->bUseMft) table = nullptr;

    const int64_t tableNumber = table ? RecordNumberOfSector(s, table->GetCandidate(), ctx.start, ctx.spc) : -1;
    // A user's record that held a file but gives none is a loss, not an empty slot (told with its sector).
    auto refuse = [&](int64_t number, const char* reason) {
        if (number < int64_t(ntfs::kFirstUserFileRecord)) return;
        ++ctx.counters->recordsRefused;
        LogError("NTFS: the record at sector %llu gives no file: %s\n", static_cast<unsigned long long>(s), reason);
    };
    auto entry = std::make_unique<CNTFSRecordEntry>();
    bool hasAttributeList = false;
    bool heldFile = false;
    CNTFSRunList otherRuns;
    uint64_t recordChanged = 0; // the record's own last change ($STANDARD_INFORMATION), when it has one
    bool lostNames = false;     // a deleted record that lost its names: "Record_<n>" till an index names it
    uint16_t sequence = 0;
    {
        const CNTFSFileRecord view(raw, false);
        if (!view.IsValid()) {
            // Only a record of a $MFT is known to be one: elsewhere the bytes may be anything.
            if (IsFileRecordHeader(raw)) refuse(tableNumber, "its attributes are damaged");
            return;
        }
        if (!table && view.HasRecordNumber())
            if (const auto* other = OtherVolumesMft(ctx, s, view.GetRecordNumber())) {
                ++ctx.counters->otherVolumeRecords;
                if (ctx.otherVolumeHolders && !IsSystemMetafile(view))
                    if (auto holder = OtherVolumeHolder(ctx, view, other->second, other->first->GetSectorsPerCluster()))
                        ctx.otherVolumeHolders->push_back(std::move(holder));
                return;
            }
        const int64_t number =
            tableNumber != -1 ? tableNumber : (view.HasRecordNumber() ? int64_t(view.GetRecordNumber()) : -1);
        if (ctx.userNumbers && number >= int64_t(ntfs::kFirstUserFileRecord) && number <= int64_t(UINT32_MAX))
            (*ctx.userNumbers)[table].push_back(uint32_t(number));
        if (view.IsExtension()) return;
        ++ctx.counters->records;
        if (!entry->Fill(view, s) || IsSystemMetafile(view)) return;
        hasAttributeList = bool(view.FindAttribute(ntfs::kAttrAttributeList));
        if (!table && ctx.lostHeld && view.IsInUse()) {
            otherRuns = OtherAttributeRuns(view);
            // An attribute added since the file was last written (a security descriptor) changes only this time.
            if (const CNTFSAttributeHeader si = view.FindAttribute(ntfs::kAttrStandardInformation);
                !otherRuns.empty() && si && !si.IsNonResident() && si.GetValue().size() >= 0x18)
                recordChanged = bytes::ByteReader(si.GetValue()).u64le(0x10);
        }
        heldFile =
            bool(view.FindAttribute(ntfs::kAttrStandardInformation)) || bool(view.FindAttribute(ntfs::kAttrFileName));
        lostNames = IsNamelessDeletedRecord(view);
        sequence = view.GetSequenceNumber();
    }
    if (tableNumber != -1) entry->recordNumber = tableNumber;
    std::vector<CNTFSExtensionEntry> extensions;
    if (table && hasAttributeList)
        extensions =
            GetExtensionRecordSectors(raw, s, ctx.spc, ctx.start, ctx.device, table->GetCandidate().GetRunList(),
                                      table->GetCandidate().GetSectorsPerRecord());
    CNTFSFileRecordGroup group(raw, s, ctx.device, &extensions);
    int64_t parent = -1;
    int chosenName = 0;
    // A found partition's size may be only what the source holds (a source cut short, whose files past its
    // end are unreadable, not damaged): here only runs over clusters the file already maps are judged.
    const uint64_t volumeClusters = UINT64_MAX;
    // A record whose names are gone with its extension records is named by its number, when that is known.
    const std::string nameless = entry->recordNumber >= 0 ? NamelessNtfsFileName(uint64_t(entry->recordNumber)) : "";
    std::unique_ptr<CNTFSFileProperties> properties =
        BuildNTFSFileProperties(group, s, ctx.spc * ctx.sectorSize, &parent, nullptr, volumeClusters, &chosenName,
                                entry->recordNumber >= 0 ? &nameless : nullptr);
    if (!properties) {
        if (heldFile) refuse(entry->recordNumber, "it has no usable name or its attributes are damaged");
        return;
    }
    const std::vector<NtfsLinkName> otherNames = OtherNtfsNames(group, chosenName, parent);
    properties->SetExtensionRecords(std::move(extensions));
    if (!otherRuns.empty()) {
        const uint64_t written =
            std::max({properties->GetCreationTime(), properties->GetModificationTime(), recordChanged});
        (*ctx.lostHeld)[s] = NtfsHeldRuns{written != 0 ? written : UINT64_MAX, std::move(otherRuns)};
    }
    TakeNamedParent(*entry, parent);
    entry->properties = std::move(properties);
    if (lostNames && entry->recordNumber >= 0 && ctx.nameless)
        (*ctx.nameless)[table].push_back(
            {entry.get(), uint64_t(entry->recordNumber), sequence, entry->properties->GetSize()});
    auto& entries = table ? table->GetEntries() : *ctx.freeEntries;
    const size_t before = entries.size();
    const CNTFSRecordEntry& named = *entry;
    entries.push_back(std::move(entry));
    AppendLinkEntries(entries, named, otherNames, nullptr, nullptr);
    (table ? ctx.counters->tableEntries : ctx.counters->freeEntries) += entries.size() - before;
}

// Names the files of deleted records that lost their names from the indexes of the folders of their own table
// (the free records' from those of the free folders).
void NameNamelessFilesOfTables(const BuildContext& ctx,
                               std::map<CNTFSMftTable*, std::vector<NtfsNamelessFile>>& nameless,
                               const std::vector<std::unique_ptr<CNTFSRecordEntry>>& freeEntries,
                               uint64_t deviceSectors)
{
    const uint64_t volumeClusters = deviceSectors > ctx.start ? (deviceSectors - ctx.start) / ctx.spc : 0;
    for (auto& [table, files] : nameless) {
        std::vector<NtfsIndexFolder> folders;
        uint32_t sectorsPerRecord = ctx.sectorsPerRecord;
        uint64_t recordLimit = uint64_t(UINT32_MAX) + 1; // a record header's number has 32 bits
        if (table) {
            const CNTFSMftCandidate& c = table->GetCandidate();
            sectorsPerRecord = c.GetSectorsPerRecord();
            if (sectorsPerRecord == 0) continue;
            recordLimit = c.GetRunList().GetRunListLength() * ctx.spc / sectorsPerRecord;
            const int64_t rootSector =
                MftRecordToSector(ntfs::kRootFolderRecord, ctx.spc, ctx.start, c.GetRunList(), sectorsPerRecord);
            if (rootSector >= 0) folders.push_back({ntfs::kRootFolderRecord, uint64_t(rootSector)});
        }
        for (const auto& e : table ? table->GetEntries() : freeEntries)
            if (e && e->folder && e->recordNumber >= 0) folders.push_back({uint64_t(e->recordNumber), e->recordSector});
        const NtfsFolderIndexPlace place{0, sectorsPerRecord, ctx.start, ctx.spc, volumeClusters, recordLimit};
        const NtfsNamingOutcome outcome = NameNamelessFiles(ctx.device, place, folders, files, nullptr);
        ctx.counters->namesFromIndexes += outcome.named;
        ctx.counters->namelessFiles += outcome.nameless;
    }
}

void ProcessWindow(const BuildContext& ctx, std::vector<uint8_t>& buffer, uint64_t v, uint64_t w, uint64_t end)
{
    // Records that start in the window's last sectors are read whole: the window reaches past itself.
    const uint64_t extra = std::max<uint64_t>(1, kMaxRecordBytes / ctx.sectorSize) - 1;
    const uint64_t limit = std::min(end, ctx.device->GetSectorCount());
    const uint64_t sectors = std::min(w + extra, limit > v ? limit - v : 0);
    if (sectors == 0) return;
    std::vector<uint8_t> lost;
    ReadWindow(ctx, buffer, v, sectors, lost);
    for (uint64_t i = 0; i < w && i < sectors; ++i) {
        const size_t at = size_t(i * ctx.sectorSize);
        const size_t available = size_t(sectors * ctx.sectorSize) - at;
        const std::span<uint8_t> bytes(buffer.data() + at, available);
        const bool header = IsFileRecordHeader(bytes);
        // A slot of a $MFT whose sectors could not be read: the file its record held is missing, told.
        if (header || lost[size_t(i)])
            if (const CNTFSMftTable* table = TableOfSector(ctx, v + i)) {
                const int64_t number = RecordNumberOfSector(v + i, table->GetCandidate(), ctx.start, ctx.spc);
                if (number >= 0 && ntfs::IsCountedWhenUnread(uint64_t(number))) {
                    CNtfsUnreadRecords& unread = (*ctx.unread)[table];
                    const uint64_t slotSectors =
                        std::min<uint64_t>(table->GetCandidate().GetSectorsPerRecord(), sectors - i);
                    const std::span<const uint8_t> slotLost(lost.data() + i, size_t(slotSectors));
                    // A record of the first four whose copy in $MFTMirr reads is lost nowhere.
                    if (!NtfsMirrorCopyStandsFor(ctx.device, ctx.start, ctx.spc, table->GetCandidate(),
                                                 uint64_t(number), slotLost) &&
                        unread.NoteSlot(uint64_t(number), bytes.first(size_t(slotSectors) * ctx.sectorSize), slotLost,
                                        ctx.sectorSize)) {
                        LogError("NTFS: the record %" PRId64 " at sector %" PRIu64 " could not be read\n", number,
                                 v + i);
                        continue;
                    }
                    if (header) unread.NoteRecordRead(uint64_t(number));
                }
            }
        if (!header) continue;
        const uint32_t allocated = bytes::LoadU32le(bytes.data() + 0x1C);
        ProcessRecord(ctx, bytes.first(std::min<size_t>(allocated, available)), v + i);
    }
}

// What a file's saved bytes come from: its name, its size and the clusters its data maps; empty when its data
// lies in its record (a copy of the record holds its own bytes) or it has no clusters.
std::string ContentSignature(const IFileProperties& p)
{
    const std::unique_ptr<IDataRunList> runs{p.GetDataRunList()};
    if (!runs || runs->GetResidentOffset() != 0 || runs->GetRuns().empty()) return {};
    std::string key = p.GetName() ? p.GetName() : "";
    key += '\0';
    key += std::to_string(p.GetSize());
    for (const DataRun& r : runs->GetRuns())
        key += ':' + std::to_string(r.firstCluster) + ',' + std::to_string(r.length);
    return key;
}

// Whether copy is an earlier state of the record of live, a file in use: the same name and making time, and every
// cluster its data maps (up to its size) the one live's data maps at the same place in the file. Such a copy
// (a file grown or rewritten in place since a copy of the $MFT was taken) describes live's own clusters.
bool EarlierStateOf(const IFileProperties& copy, const IFileProperties& live, uint64_t clusterBytes)
{
    if (clusterBytes == 0 || !(copy.GetValidMask() & kValidCreationTime) ||
        !(live.GetValidMask() & kValidCreationTime) || copy.GetCreationTime() == 0 ||
        copy.GetCreationTime() != live.GetCreationTime() || !copy.GetName() || !live.GetName() ||
        std::string_view(copy.GetName()) != std::string_view(live.GetName()))
        return false;
    const std::unique_ptr<IDataRunList> copyRuns{copy.GetDataRunList()};
    const std::unique_ptr<IDataRunList> liveRuns{live.GetDataRunList()};
    if (!copyRuns || !liveRuns || copyRuns->IsResident() || liveRuns->IsResident()) return false;
    // The live file's runs by where they begin in the file.
    std::vector<std::pair<uint64_t, DataRun>> placed;
    uint64_t vcn = 0;
    for (const DataRun& run : liveRuns->GetRuns()) {
        placed.emplace_back(vcn, run);
        if (run.length > UINT64_MAX - vcn) return false;
        vcn += run.length;
    }
    const uint64_t clusters = copy.GetSize() / clusterBytes + (copy.GetSize() % clusterBytes ? 1 : 0);
    bool mapsAny = false;
    vcn = 0;
    for (const DataRun& run : copyRuns->GetRuns()) {
        if (vcn >= clusters) break;
        const uint64_t length = std::min(run.length, clusters - vcn);
        if (!run.IsSparse() && run.firstCluster >= 0) {
            // Each cluster of the run, at the same place of the live file, in the same cluster of the volume.
            for (uint64_t done = 0; done < length;) {
                const uint64_t at = vcn + done;
                auto it = std::upper_bound(placed.begin(), placed.end(), at,
                                           [](uint64_t v, const auto& p) { return v < p.first; });
                if (it == placed.begin()) return false;
                const auto& [from, liveRun] = *std::prev(it);
                if (liveRun.IsSparse() || liveRun.firstCluster < 0 || at - from >= liveRun.length ||
                    uint64_t(liveRun.firstCluster) + (at - from) != uint64_t(run.firstCluster) + done)
                    return false;
                done += std::min(length - done, liveRun.length - (at - from));
            }
            mapsAny = true;
        }
        vcn += run.length;
    }
    return mapsAny;
}

// Highest cluster the runs reach, or -1 for none.
int64_t HighestCluster(const CNTFSRunList& runs)
{
    int64_t high = -1;
    for (const CNTFSRun& r : runs.Runs()) {
        if (r.IsSparse() || r.length == 0) continue;
        if (r.length - 1 > uint64_t(INT64_MAX - r.lcn)) return INT64_MAX;
        high = std::max(high, r.lcn + int64_t(r.length - 1));
    }
    return high;
}

void MarkSector(const NtfsClusterMarker& m, uint64_t sector, uint64_t sectors)
{
    if (sector < m.firstSector || m.sectorsPerCluster == 0) return;
    const uint64_t first = (sector - m.firstSector) / m.sectorsPerCluster;
    const uint64_t last = (sector - m.firstSector + std::max<uint64_t>(sectors, 1) - 1) / m.sectorsPerCluster;
    for (uint64_t c = first; c <= last && c < m.bits->size(); ++c) (*m.bits)[c] = true;
}

// Whether the table's $MFT is the one the boot sector at the partition's start names.
bool IsBootSectorsMft(const BuildContext& ctx, const CNTFSDBR& boot, const CNTFSMftTable& table)
{
    const uint64_t otherBytes = uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster();
    const int64_t recordSector = table.GetCandidate().GetRecordSector();
    return otherBytes != 0 && boot.GetMftCluster() <= UINT64_MAX / otherBytes && recordSector >= int64_t(ctx.start) &&
           (uint64_t(recordSector) - ctx.start) * ctx.sectorSize == boot.GetMftCluster() * otherBytes;
}

// The clusters the cluster bitmap of the volume whose boot sector lies at the partition's start marks in use,
// when that volume is the one the table's $MFT holds (same cluster size, its $MFT where the boot sector
// says). Empty otherwise or when the bitmap cannot be read. The clusters of the bitmap's sectors that cannot be
// read are left unmarked and marked in unread instead; those of its metafiles but its $MFT in structures.
std::vector<bool> CurrentVolumeInUse(const BuildContext& ctx, const CNTFSMftTable& table, uint64_t volumeClusters,
                                     std::vector<bool>& unread, std::vector<bool>& structures)
{
    std::vector<uint8_t> sector;
    CNTFSDBR boot;
    if (volumeClusters == 0 || !NtfsReadBytesAt(ctx.device, ctx.start, CNTFSDBR::kSize, sector) || !boot.Attach(sector))
        return {};
    const uint64_t clusterBytes = uint64_t(ctx.spc) * ctx.sectorSize;
    if (uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster() != clusterBytes ||
        !IsBootSectorsMft(ctx, boot, table))
        return {};
    // The copy of its boot sector lies past its last cluster, in the one right past the partition's clusters
    // when the partition ends with the volume: what lies there is the volume's too.
    const uint64_t copyCluster = boot.GetTotalSectors() <= UINT64_MAX / boot.GetBytesPerSector()
                                     ? boot.GetTotalSectors() * boot.GetBytesPerSector() / clusterBytes
                                     : 0;
    const uint64_t deviceSectors = ctx.device->GetSectorCount();
    const bool copyPast = copyCluster == volumeClusters && volumeClusters < CNTFSScanTreeBuilder::kMaxBitmapClusters &&
                          deviceSectors > ctx.start && (deviceSectors - ctx.start) / ctx.spc > volumeClusters;
    std::vector<bool> bits(size_t(copyPast ? volumeClusters + 1 : volumeClusters), false);
    NtfsRecordTraces traces;
    if (!MarkOtherVolumeClusters(ctx.device, ctx.start, boot, clusterBytes, bits, true, &unread, nullptr, &traces))
        return {};
    structures = std::move(traces.structures);
    return bits;
}

// The clusters held in use by the volume whose boot sector lies at the partition's start now, when that is
// another volume than the one this partition is (another cluster size, or another serial number and a $MFT
// none of the tables is): a volume formatted there since, over the older one's clusters. Empty when there is
// none. Its $MFT may start where the older one did: a table of that $MFT holds the newer volume's records
// (read here with the wrong cluster size, and told so) and, past its end, the older volume's. The clusters its
// bitmap's unreadable sectors speak for are marked in unread.
std::vector<bool> OtherVolumeInUse(const BuildContext& ctx, const std::vector<std::unique_ptr<CNTFSMftTable>>& tables,
                                   uint64_t volumeClusters, std::vector<bool>& unread)
{
    std::vector<uint8_t> sector;
    CNTFSDBR boot;
    if (volumeClusters == 0 || !NtfsReadBytesAt(ctx.device, ctx.start, CNTFSDBR::kSize, sector) || !boot.Attach(sector))
        return {};
    const uint64_t clusterBytes = uint64_t(ctx.spc) * ctx.sectorSize;
    const uint64_t otherBytes = uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster();
    if (otherBytes == 0) return {};
    // The same geometry with a $MFT of these tables, or the same serial number: the volume itself.
    if (otherBytes == clusterBytes) {
        const uint64_t serial = ctx.partition->u64SerialNumber;
        if (serial == 0 || serial == boot.GetSerialNumber()) return {};
        for (const auto& t : tables)
            if (IsBootSectorsMft(ctx, boot, *t)) return {};
    }
    std::vector<bool> bits(size_t(volumeClusters), false);
    if (!MarkOtherVolumeClusters(ctx.device, ctx.start, boot, clusterBytes, bits, false, &unread)) return {};
    return bits;
}

// Sectors read at once when looking through a $MFT's data for sectors that cannot be read.
constexpr uint64_t kMftProbeSectors = 256;

// The first record past the volume's fixed metafiles (the $MFT, its bitmap, the log and the rest), which are
// never deleted and whose clusters the bitmap keeps in use. The records from here on may hold a file deleted
// since; those kept in reserve for the $MFT's extensions may still hold what a format left there.
constexpr uint64_t kFirstRecordPastMetafiles = 16;

// Whether a record of the table's $MFT past its fixed metafiles (within the $MFT's data) lies in a sector that
// cannot be read. Such a record may have been a file deleted since, whose data went anywhere the volume has
// free now.
bool HidesFreeableRecord(const BuildContext& ctx, const CNTFSMftTable& table, uint64_t volumeClusters)
{
    const CNTFSMftCandidate& candidate = table.GetCandidate();
    const uint64_t recordBytes = uint64_t(candidate.GetSectorsPerRecord()) * ctx.sectorSize;
    const uint64_t clusterBytes = uint64_t(ctx.spc) * ctx.sectorSize;
    if (candidate.GetRecordSector() < 0 || recordBytes == 0 || clusterBytes == 0) return false;
    const uint64_t dataSize =
        ReadMftDataSize(ctx.device, uint64_t(candidate.GetRecordSector()), candidate.GetSectorsPerRecord());
    std::vector<uint8_t> buffer(size_t(kMftProbeSectors) * ctx.sectorSize);
    // A sector that cannot be read fails the read, or (when bad sectors are skipped) comes back as zeros that
    // the read tells as lost.
    const auto readsWhole = [&](uint64_t sector, uint64_t count) {
        const CReadLossScope losses;
        return ctx.device->ReadSectors(buffer.data(), sector, count) && losses.Empty();
    };
    for (const CNTFSRun& run : candidate.GetRunList().Runs()) {
        if (run.IsSparse() || uint64_t(run.lcn) >= volumeClusters || run.vcn > dataSize / clusterBytes) continue;
        const uint64_t clusters = std::min(run.length, volumeClusters - uint64_t(run.lcn));
        const uint64_t runBytes = std::min(clusters * clusterBytes, dataSize - run.vcn * clusterBytes);
        const uint64_t sectors = runBytes / ctx.sectorSize + (runBytes % ctx.sectorSize ? 1 : 0);
        const uint64_t first = ctx.start + uint64_t(run.lcn) * ctx.spc;
        // The record number at the end of a sector of the run, counted from the $MFT's start.
        const auto lastRecordOf = [&](uint64_t sector) {
            return (run.vcn * clusterBytes + (sector + 1) * ctx.sectorSize - 1) / recordBytes;
        };
        for (uint64_t s = 0; s < sectors; s += kMftProbeSectors) {
            const uint64_t count = std::min(kMftProbeSectors, sectors - s);
            if (lastRecordOf(s + count - 1) < kFirstRecordPastMetafiles) continue;
            if (readsWhole(first + s, count)) continue;
            for (uint64_t k = 0; k < count; ++k)
                if (lastRecordOf(s + k) >= kFirstRecordPastMetafiles && !readsWhole(first + s + k, 1)) return true;
        }
    }
    return false;
}

} // namespace

void MarkTreeClusters(CFileNode* root, const NtfsClusterMarker& marker)
{
    if (!root || !marker.bits || marker.sectorsPerCluster == 0) return;
    const uint64_t clusterBytes = uint64_t(marker.sectorsPerCluster) * marker.sectorSize;
    // A record is as long as the marker says, else 1024 bytes (one sector when sectors are larger).
    const uint64_t recordSectors =
        marker.recordSectors != 0 ? marker.recordSectors : std::max<uint64_t>(1, 1024 / marker.sectorSize);
    WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
        IFileProperties* properties = node->GetProperties();
        if (!properties) return;
        if (std::unique_ptr<IDataRunList> runs{properties->GetDataRunList()}) {
            if (runs->GetResidentOffset() != 0) {
                if (runs->GetRunCount() != 0 && runs->GetRuns().front().firstCluster >= 0)
                    MarkSector(marker, uint64_t(runs->GetRuns().front().firstCluster), recordSectors);
            } else {
                const uint64_t size = properties->GetSize();
                uint64_t counted = 0;
                for (const DataRun& run : runs->GetRuns()) {
                    if (counted >= size) break;
                    for (uint64_t k = 0; k < run.length && counted < size; ++k) {
                        if (!run.IsSparse()) {
                            const uint64_t c = uint64_t(run.firstCluster) + k;
                            if (c >= marker.bits->size()) {
                                // The rest of the run lies outside the bitmap: only its size still counts.
                                const uint64_t rest = run.length - k;
                                counted = rest > (size - counted) / clusterBytes ? size : counted + rest * clusterBytes;
                                break;
                            }
                            (*marker.bits)[c] = true;
                        } else if (run.length - k > (size - counted) / clusterBytes) {
                            counted = size;
                            break;
                        } else {
                            counted += (run.length - k) * clusterBytes;
                            break;
                        }
                        counted += clusterBytes;
                    }
                }
            }
        }
        if (properties->GetPropertiesType() == kPropertiesNTFS)
            MarkSector(marker, static_cast<CNTFSFileProperties*>(properties)->GetRecordSector(), recordSectors);
    });
}

CFileSystemNode* CNTFSScanTreeBuilder::Build(const CNTFSScanFindings& findings, CSearchedPartitionInfo* partitionInfo,
                                             CRawFileList* hits, IStorageDevice* device, int index,
                                             IDIRBuildCallback* callback)
{
    using bytes::ParseStatus;
    callback = &CallbackOrQuiet(callback);
    m_counters = {};
    m_result = {};
    auto* partition = dynamic_cast<CSearchedNTFSPartitionInfo*>(partitionInfo);
    const int32_t sectorSize = device ? device->GetSectorSize() : 0;
    if (!partition || !device || sectorSize <= 0 || uint64_t(sectorSize) > kMaxSectorSize ||
        partition->bySectorsPerCluster == 0) {
        m_result.Merge(device ? ParseStatus::Corrupt : ParseStatus::IoFailure);
        return nullptr;
    }

    BuildContext ctx;
    ctx.device = device;
    ctx.sectorSize = uint32_t(sectorSize);
    ctx.start = partition->u64DataAreaStartSector;
    ctx.spc = partition->bySectorsPerCluster;
    // The partition's record size as the scan found it (its $MFT record or boot sector); a value no record
    // can have falls back to what the device's sectors imply.
    const uint64_t recordBytes = uint64_t(partition->nSectorsPerMftRecord) * ctx.sectorSize;
    ctx.sectorsPerRecord = ntfs::IsFileRecordSize(recordBytes, ctx.sectorSize)
                               ? partition->nSectorsPerMftRecord
                               : std::max<uint32_t>(1, GetFileRecordSize(device) / ctx.sectorSize);
    ctx.partition = partition;
    ctx.counters = &m_counters;
    const uint64_t end =
        ctx.start + partition->u64SectorsCount < ctx.start ? UINT64_MAX : ctx.start + partition->u64SectorsCount;

    // One table per $MFT candidate that fits this partition.
    std::vector<std::unique_ptr<CNTFSMftTable>> tables;
    for (const auto& m : findings.mftCandidates) {
        const int64_t first = m->GetFirstCluster();
        if (first < 0 || m->GetRecordSector() < 0) continue;
        if (!NtfsIsRecordIndexAt(uint64_t(m->GetRecordSector()), uint64_t(first), ctx.start, ctx.spc)) continue;
        auto table = std::make_unique<CNTFSMftTable>();
        CNTFSMftCandidate& candidate = table->GetCandidate();
        candidate = *m;
        candidate.SetSectorsPerCluster(uint8_t(ctx.spc));
        // Each $MFT's records are as long as its own first record says; the partition's size only when the
        // candidate's is none a record can have.
        const uint64_t ownBytes = uint64_t(m->GetSectorsPerRecord()) * ctx.sectorSize;
        if (!ntfs::IsFileRecordSize(ownBytes, ctx.sectorSize))
            candidate.SetSectorsPerRecord(uint8_t(ctx.sectorsPerRecord));
        const int64_t cutAt = CompleteMftRuns(device, ctx.start, candidate, findings.recordRuns);
        // Told once: for the $MFT the volume's boot sector names, else for the first cut short.
        if (cutAt >= 0 && (!m_counters.mftMapCut || uint64_t(m->GetRecordSector()) == partition->u64MftSector)) {
            m_counters.mftMapCut = true;
            m_counters.mftMappedRecords = uint64_t(cutAt);
        }
        const int64_t high = HighestCluster(candidate.GetRunList());
        if (high < 0 || uint64_t(high) >= partition->u64SectorsCount / ctx.spc) continue;
        tables.push_back(std::move(table));
    }
    // The $MFTs of volumes that begin elsewhere (by where their record 0 lies and the cluster it names, or the
    // cluster its $MFTMirr names when the record is the mirror's copy).
    for (const auto& m : findings.mftCandidates)
        for (const uint64_t volumeStart : NtfsMftVolumeStarts(device, *m))
            if (volumeStart != ctx.start) ctx.otherMfts.emplace_back(m.get(), volumeStart);
    std::vector<std::unique_ptr<CNTFSRecordEntry>> freeEntries;
    std::map<uint64_t, NtfsHeldRuns> lostHeld;
    std::map<const CNTFSMftTable*, std::vector<uint32_t>> userNumbers;
    ctx.userNumbers = &userNumbers;
    ctx.tables = &tables;
    ctx.freeEntries = &freeEntries;
    ctx.lostHeld = &lostHeld;
    std::map<const CNTFSMftTable*, CNtfsUnreadRecords> unread;
    ctx.unread = &unread;
    std::vector<std::unique_ptr<CNTFSFileProperties>> otherVolumeHolders;
    ctx.otherVolumeHolders = &otherVolumeHolders;
    std::map<CNTFSMftTable*, std::vector<NtfsNamelessFile>> nameless;
    ctx.nameless = &nameless;

    const uint64_t deviceSectors = device->GetSectorCount();
    uint64_t windows = 0;
    WalkWindows(findings.recordRuns, ctx.start, end, deviceSectors, [&](uint64_t, uint64_t) {
        ++windows;
        return true;
    });
    const std::string reading = kNTFSTextReadingFiles;
    callback->Begin(reading.c_str(), ClampToProgress(windows));
    std::vector<uint8_t> buffer(size_t(kWindowSectors + kMaxRecordBytes / ctx.sectorSize + 1) * ctx.sectorSize, 0);
    bool cancelled = false;
    WalkWindows(findings.recordRuns, ctx.start, end, deviceSectors, [&](uint64_t v, uint64_t w) {
        ProcessWindow(ctx, buffer, v, w, end);
        ++m_counters.windows;
        if (callback->Step(1) == -1) {
            cancelled = true;
            return false;
        }
        return true;
    });
    if (m_counters.otherVolumeRecords)
        LogInfo("NTFS: %" PRIu64 " FILE records lie in the $MFT of a volume that begins elsewhere, each at its own "
                "number's place there (left to that volume)\n",
                m_counters.otherVolumeRecords);
    if (m_counters.unreadSectors)
        LogError("NTFS: %" PRIu64 " sectors around found records could not be read; they were taken as zeros\n",
                 m_counters.unreadSectors);
    for (const auto& [table, records] : unread) m_counters.recordsUnread += records.Count();
    // A $MFT another volume wrote over leaves none of its records to read: the copy of its first record that the
    // $MFTMirr keeps tells which held files.
    for (const auto& m : findings.mftCandidates)
        if (const uint64_t gone = NtfsRecordsGoneUnderOtherVolume(device, ctx.start, ctx.spc, *m)) {
            LogError("NTFS: the $MFT of the volume at sector %" PRIu64 " lies under another volume's data: %" PRIu64
                     " records of its files are gone\n",
                     ctx.start, gone);
            m_counters.recordsUnread += gone;
        }
    if (m_counters.recordsUnread)
        LogError("NTFS: %" PRIu64 " file records could not be read: the files they held are missing\n",
                 m_counters.recordsUnread);

    NameNamelessFilesOfTables(ctx, nameless, freeEntries, deviceSectors);

    uint64_t entries = freeEntries.size();
    for (auto& t : tables) entries += t->GetEntries().size();
    callback->Begin(kNTFSTextBuildingDirectories, ClampToProgress(entries));

    std::string label;
    const bool hasLabel =
        partition->u64MftSector != CSearchedNTFSPartitionInfo::kUnknown &&
        partition->u64MftSector <= uint64_t(INT64_MAX) &&
        ReadVolumeLabelNearMft(int64_t(partition->u64MftSector), device, label, ctx.sectorsPerRecord * ctx.sectorSize);
    CFileSystemNode* root = NewNTFSFileNode(ctx.start, uint8_t(ctx.spc), index, hasLabel ? label.c_str() : nullptr);
    CNTFSTreeAssembler assembler(device);
    const uint64_t clusterBytes = uint64_t(ctx.spc) * ctx.sectorSize;
    const uint64_t volumeClusters =
        std::min<uint64_t>({partition->u64SectorsCount / ctx.spc,
                            deviceSectors > ctx.start ? (deviceSectors - ctx.start) / ctx.spc : 0, kMaxBitmapClusters});
    // A $MFT's allocation may reach past its data: the records there are none of its files but what an older
    // $MFT at the same place left. They are lost records, judged as those no $MFT holds.
    uint64_t pastData = 0;
    std::map<const CNTFSMftTable*, uint64_t> recordsInData; // each table's records within its $MFT's data
    for (auto& t : tables) {
        const uint64_t dataSize = t->GetCandidate().GetRecordSector() < 0
                                      ? 0
                                      : ReadMftDataSize(device, uint64_t(t->GetCandidate().GetRecordSector()),
                                                        t->GetCandidate().GetSectorsPerRecord());
        const uint64_t ownRecordBytes = uint64_t(t->GetCandidate().GetSectorsPerRecord()) * ctx.sectorSize;
        if (dataSize == 0 || ownRecordBytes == 0) continue;
        recordsInData[t.get()] = dataSize / ownRecordBytes;
        auto& tableEntries = t->GetEntries();
        for (auto& e : tableEntries)
            if (e && e->recordNumber >= 0 && uint64_t(e->recordNumber) >= dataSize / ownRecordBytes) {
                e->recordNumber = -1;
                freeEntries.push_back(std::move(e));
                ++pastData;
            }
        std::erase_if(tableEntries, [](const std::unique_ptr<CNTFSRecordEntry>& e) { return !e; });
    }
    if (pastData)
        LogInfo("NTFS: %" PRIu64 " FILE records lie past the data of their $MFT (left from an older one)\n", pastData);
    // Files each $MFT's records held before the ones they hold now: gone with no record left to show them.
    std::vector<uint64_t> earlierFiles;
    for (const auto& t : tables) {
        uint64_t earlier = 0;
        for (const auto& e : t->GetEntries())
            if (e && e->recordNumber >= int64_t(ntfs::kFirstUserFileRecord)) earlier += e->earlierFiles;
        earlierFiles.push_back(earlier);
    }
    std::vector<bool> otherInUse;
    // Clusters that the bitmap of the volume formatted here last speaks for in sectors that cannot be read.
    std::vector<bool> unreadBitmap;
    std::vector<bool> currentBitmap;
    std::vector<bool> currentWrote;
    std::vector<bool> currentFreed;
    // Clusters a record of the volume in use that cannot be read may have held and written.
    std::vector<bool> hiddenDoubt;
    for (auto& t : tables) {
        if (cancelled) break;
        assembler.Assemble(*t, t->GetRootNode(), *partition, callback);
        cancelled = assembler.WasCancelled();
    }
    // The files of the records that could not be read, named by the indexes of their table's folders.
    for (const auto& [table, records] : unread) {
        if (cancelled) break;
        const std::vector<uint64_t> numbers = records.Numbers();
        if (numbers.empty()) continue;
        const CNTFSMftCandidate& c = table->GetCandidate();
        const int64_t rootSector =
            MftRecordToSector(ntfs::kRootFolderRecord, ctx.spc, ctx.start, c.GetRunList(), c.GetSectorsPerRecord());
        const NtfsFolderIndexPlace place{rootSector < 0 ? 0 : uint64_t(rootSector), c.GetSectorsPerRecord(), ctx.start,
                                         ctx.spc, volumeClusters};
        for (const NtfsMissingFile& file :
             NameUnreadRecords(device, table->GetRootNode(), numbers, place, rootSector >= 0)) {
            LogError("NTFS: the record %" PRIu64 " could not be read: it held %s, which is missing\n", file.record,
                     MissingFileText(file).c_str());
            m_result.counters.missingFiles.push_back(MissingFileText(file));
        }
    }
    if (!cancelled) {
        // The $MFT the volume's boot sector names is the one in use now; any other is of a volume formatted
        // since (or a copy). Clusters the files in use of the current one hold belong to them: a file of an
        // older $MFT there, and a deleted file of any $MFT over clusters its own files in use hold, was
        // overwritten.
        const CNTFSMftTable* current = nullptr;
        if (partition->u64MftSector != CSearchedNTFSPartitionInfo::kUnknown)
            for (const auto& t : tables)
                if (t->GetCandidate().GetRecordSector() >= 0 &&
                    uint64_t(t->GetCandidate().GetRecordSector()) == partition->u64MftSector)
                    current = t.get();
        std::vector<bool> currentLive;
        if (current && tables.size() > 1) {
            currentLive.assign(size_t(volumeClusters), false);
            MarkLiveFileClusters(current->GetRootNode(), currentLive, clusterBytes);
        }
        // Its cluster bitmap marks as well the clusters of files in use whose records were not found.
        std::vector<bool> currentStructures;
        if (current) currentBitmap = CurrentVolumeInUse(ctx, *current, volumeClusters, unreadBitmap, currentStructures);
        if (!currentBitmap.empty()) {
            uint64_t found = 0;
            for (auto& t : tables) found += TellOverwrittenDeletedFiles(t->GetRootNode(), currentBitmap, clusterBytes);
            if (found)
                LogInfo("NTFS: %" PRIu64 " deleted files lie partly or wholly in clusters the volume's bitmap marks in "
                        "use (told overwritten)\n",
                        found);
        }
        uint64_t overwrittenDeleted = 0;
        uint64_t overwrittenFormatted = 0;
        for (auto& t : tables) {
            const bool older = !currentLive.empty() && t.get() != current;
            std::vector<bool> live = older ? currentLive : std::vector<bool>(size_t(volumeClusters), false);
            MarkLiveFileClusters(t->GetRootNode(), live, clusterBytes);
            // Its records in use hold their other attributes' clusters, folders their index blocks (the bitmap
            // shows those of the volume in use, where it was read).
            if (t.get() != current || currentBitmap.empty() || !unreadBitmap.empty())
                MarkLiveRecordAttributeClusters(device, t->GetRootNode(), live, clusterBytes);
            overwrittenDeleted += TellOverwrittenDeletedFiles(t->GetRootNode(), live, clusterBytes);
            if (older)
                overwrittenFormatted += TellOverwrittenFormattedFiles(t->GetRootNode(), currentLive, clusterBytes);
        }
        // The volume the boot sector names wrote its metadata and every file its $MFT holds or held, deleted
        // ones too, after the volumes of the other $MFTs here were formatted over: their files there are gone.
        // What its bitmap marks in use, and the data of every file of its table.
        if (current && !currentBitmap.empty() && (tables.size() > 1 || !freeEntries.empty())) {
            currentWrote = currentBitmap;
            // The records at or past the first user record that held earlier files: their files may have been
            // made after one of those (a record below held a file when they were made).
            size_t at = 0;
            while (tables[at].get() != current) ++at;
            int64_t firstFreeing = INT64_MAX;
            for (const auto& e : tables[at]->GetEntries())
                if (e && e->earlierFiles != 0 && e->recordNumber >= int64_t(ntfs::kFirstUserFileRecord))
                    firstFreeing = std::min(firstFreeing, e->recordNumber);
            std::unordered_set<uint64_t> madeAfterFreedRecords;
            for (const auto& e : tables[at]->GetEntries())
                if (e && e->recordNumber >= firstFreeing) madeAfterFreedRecords.insert(e->recordSector);
            std::vector<bool> known(currentWrote.size(), false);
            std::vector<bool> madeAfterFreed(currentWrote.size(), false);
            uint64_t largest = 0; // clusters of its largest known file
            WalkFileTreeBreadthFirst(current->GetRootNode(), [&](CFileNode* node) {
                const IFileProperties* p = node->GetProperties();
                if (!p || (p->GetAttributes() & ntfs::kFileAttrDirectory)) return;
                MarkFileClusters(*p, known, clusterBytes);
                if (p->GetPropertiesType() == kPropertiesNTFS &&
                    madeAfterFreedRecords.count(static_cast<const CNTFSFileProperties*>(p)->GetRecordSector()))
                    MarkFileClusters(*p, madeAfterFreed, clusterBytes);
                largest = std::max(largest, p->GetSize() / clusterBytes + (p->GetSize() % clusterBytes ? 1 : 0));
            });
            for (size_t c = 0; c < known.size(); ++c)
                if (known[c]) currentWrote[c] = true;
            // Files it held whose records went to later ones lay in clusters it freed; which ones is unknown, but
            // its allocator left them as holes among the clusters its known files hold, each no larger than
            // those files all together could be. What lies there may be theirs now.
            if (earlierFiles[at] != 0) {
                currentFreed.assign(currentWrote.size(), false);
                const uint64_t maxStretch =
                    largest > UINT64_MAX / earlierFiles[at] ? UINT64_MAX : largest * earlierFiles[at];
                MarkFreedAmongWritten(currentBitmap, known, maxStretch, currentFreed, madeAfterFreed,
                                      currentStructures);
            }
        }
        // A record of the volume in use that cannot be read may be a file it held and deleted since: what it
        // wrote may lie anywhere its bitmap has free now. The files of the volumes formatted over there are
        // saved as found and told as ones that may be overwritten.
        if (!currentWrote.empty() && HidesFreeableRecord(ctx, *current, volumeClusters)) {
            hiddenDoubt.assign(currentWrote.size(), false);
            for (size_t c = 0; c < currentWrote.size(); ++c) hiddenDoubt[c] = !currentWrote[c];
            uint64_t inDoubt = 0;
            for (auto& t : tables)
                if (t.get() != current) inDoubt += TellFilesInDoubt(t->GetRootNode(), hiddenDoubt, clusterBytes);
            LogInfo("NTFS: a FILE record of the volume in use cannot be read; %" PRIu64 " files of a volume "
                    "formatted over lie partly or wholly in clusters free now, which a file of that record may "
                    "have written (told possibly overwritten)\n",
                    inDoubt);
        }
        if (!currentWrote.empty())
            for (auto& t : tables) {
                if (t.get() == current) continue;
                overwrittenDeleted += TellOverwrittenDeletedFiles(t->GetRootNode(), currentWrote, clusterBytes);
                overwrittenFormatted += TellOverwrittenFormattedFiles(t->GetRootNode(), currentWrote, clusterBytes);
                if (const uint64_t inDoubt = TellFilesInDoubt(t->GetRootNode(), currentFreed, clusterBytes))
                    LogInfo("NTFS: %" PRIu64 " files of a volume formatted over lie partly or wholly in clusters the "
                            "volume in use freed among its files (told possibly overwritten)\n",
                            inDoubt);
            }
        // A volume of another geometry formatted at this start since: what it holds in use (its metadata,
        // $MFT and log, its files) lies over the files of every table here.
        otherInUse = OtherVolumeInUse(ctx, tables, volumeClusters, unreadBitmap);
        if (!otherInUse.empty())
            for (auto& t : tables) {
                overwrittenDeleted += TellOverwrittenDeletedFiles(t->GetRootNode(), otherInUse, clusterBytes);
                overwrittenFormatted += TellOverwrittenFormattedFiles(t->GetRootNode(), otherInUse, clusterBytes);
            }
        // Where that volume's bitmap could not be read, what it holds there is unknown: the files of the volumes
        // it was formatted over are saved as found and told as ones that may be overwritten.
        if (!unreadBitmap.empty()) {
            uint64_t inDoubt = 0;
            for (auto& t : tables)
                if (t.get() != current) inDoubt += TellFilesInDoubt(t->GetRootNode(), unreadBitmap, clusterBytes);
            if (inDoubt)
                LogInfo("NTFS: %" PRIu64 " files of a volume formatted over lie partly or wholly in clusters whose "
                        "bitmap sectors of the volume formatted since cannot be read (told possibly overwritten)\n",
                        inDoubt);
        }
        if (overwrittenDeleted || overwrittenFormatted)
            LogInfo("NTFS: %" PRIu64 " deleted files and %" PRIu64 " files of a volume formatted since lie partly or "
                    "wholly in clusters files in use hold now (told overwritten)\n",
                    overwrittenDeleted, overwrittenFormatted);
    }
    // The tables' top folders move under the partition's root.
    for (auto& t : tables)
        while (CFileNode* child = t->GetRootNode()->GetFirstChild()) {
            t->GetRootNode()->RemoveChild(child, nullptr);
            root->AddChild(child);
        }
    if (!cancelled && !freeEntries.empty()) {
        // Records that no $MFT of this volume holds but that lie in the data of a file it holds in use are
        // that file's content (a volume image, old copies of a $MFT as shadow copies keep them): they belong
        // to the volume inside the file, or to none, never to this volume's lost files. A lost record whose
        // data lies in clusters such a file now holds was overwritten: what it would give is told unreadable.
        std::vector<bool> live(size_t(volumeClusters), false);
        MarkLiveFileClusters(root, live, clusterBytes);
        const size_t before = freeEntries.size();
        std::erase_if(freeEntries, [&](const std::unique_ptr<CNTFSRecordEntry>& e) {
            if (e->recordSector < ctx.start) return false;
            const uint64_t c = (e->recordSector - ctx.start) / ctx.spc;
            return c < live.size() && live[size_t(c)];
        });
        // A lost record that is an old copy of the record of a file in use here (the same name, size and clusters:
        // a copy of the $MFT left in freed clusters) describes that file, whose bytes are saved with it: it is no
        // file of its own, and nothing of it is lost or overwritten.
        // So is a copy taken before that file grew or was written to in place: an earlier state of its record,
        // whose clusters are all the file's own at the same places (see EarlierStateOf).
        std::set<std::string> liveFiles;
        std::multimap<FILETIME, const IFileProperties*> liveByMaking;
        WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
            const IFileProperties* p = node->GetProperties();
            if (!p || (p->GetAttributes() & ntfs::kFileAttrDirectory) || (p->GetState() & kFileStateDeleted)) return;
            if (std::string key = ContentSignature(*p); !key.empty()) liveFiles.insert(std::move(key));
            if (p->GetValidMask() & kValidCreationTime) liveByMaking.emplace(p->GetCreationTime(), p);
        });
        const size_t beforeCopies = freeEntries.size();
        std::erase_if(freeEntries, [&](const std::unique_ptr<CNTFSRecordEntry>& e) {
            if (!e->properties || (e->properties->GetAttributes() & ntfs::kFileAttrDirectory)) return false;
            const std::string key = ContentSignature(*e->properties);
            if (!key.empty() && liveFiles.count(key) != 0) return true;
            if (!(e->properties->GetValidMask() & kValidCreationTime)) return false;
            const auto [first, last] = liveByMaking.equal_range(e->properties->GetCreationTime());
            return std::any_of(first, last, [&](const auto& made) {
                return EarlierStateOf(*e->properties, *made.second, clusterBytes);
            });
        });
        if (beforeCopies != freeEntries.size())
            LogInfo("NTFS: %zu FILE records no $MFT holds are old copies of records of files in use (left to them)\n",
                    beforeCopies - freeEntries.size());
        // Lost files in use and deleted ones over the same clusters (of a $MFT no candidate gave, whether none
        // is left of it or this volume has none at all): the one written there later holds them.
        // A lost folder in use holds the clusters of its index blocks as a file in use holds its data.
        std::vector<CNTFSFileProperties*> lostFiles;
        std::vector<std::unique_ptr<CNTFSFileProperties>> indexHolders;
        for (const auto& e : freeEntries) {
            if (!e->properties) continue;
            lostFiles.push_back(e->properties.get());
            if ((e->properties->GetAttributes() & ntfs::kFileAttrDirectory) &&
                !(e->properties->GetState() & kFileStateDeleted))
                if (auto holder = RecordAttributesHolder(device, *e->properties, clusterBytes, volumeClusters))
                    indexHolders.push_back(std::move(holder));
        }
        std::vector<const CNTFSFileProperties*> holders;
        holders.reserve(indexHolders.size() + otherVolumeHolders.size());
        for (const auto& h : indexHolders) holders.push_back(h.get());
        // The files of another volume's records found here hold their clusters by their own times too.
        for (const auto& h : otherVolumeHolders) holders.push_back(h.get());
        uint64_t overwritten = TellLostFilesOverEachOther(lostFiles, clusterBytes, volumeClusters, holders);
        // The same for the clusters their other attributes hold (a security descriptor, a folder's index).
        std::vector<NtfsHeldRuns> held;
        for (const auto& e : freeEntries)
            if (auto it = lostHeld.find(e->recordSector); it != lostHeld.end()) held.push_back(std::move(it->second));
        overwritten += TellLostFilesUnderHeldRuns(lostFiles, held, clusterBytes, volumeClusters);
        // A deleted lost file whose clusters a file in use of this volume's tables holds was overwritten.
        for (auto& e : freeEntries)
            if (e->properties && (e->properties->GetState() & kFileStateDeleted) &&
                TellOverwrittenFile(*e->properties, live, clusterBytes))
                ++overwritten;
        for (auto& e : freeEntries) {
            if (!e->properties) continue;
            const uint64_t lost = BytesInMarkedClusters(*e->properties, live, clusterBytes);
            if (lost == 0) continue;
            e->properties->SetDamagedBytes(std::max(e->properties->GetDamagedBytes(), lost));
            ++overwritten;
        }
        if (before != freeEntries.size() || overwritten)
            LogInfo("NTFS: %zu FILE records lie in the data of files in use (left to the volume they hold); %" PRIu64
                    " lost files lie partly or wholly in such data (told overwritten)\n",
                    before - freeEntries.size(), overwritten);
    }
    if (!cancelled) {
        // Deleted files of every $MFT here and lost ones: the one of a later time holds clusters both had.
        std::vector<CNTFSFileProperties*> files;
        AddDeletedFilesWithRuns(root, files);
        std::vector<CNTFSFileProperties*> lost;
        for (auto& e : freeEntries)
            if (e->properties) lost.push_back(e->properties.get());
        files.insert(files.end(), lost.begin(), lost.end());
        // A deleted record's other attributes (a folder's index blocks, a security descriptor, a named stream)
        // may lie where a file deleted before it was made had its data.
        std::vector<std::unique_ptr<CNTFSFileProperties>> deletedIndexes;
        AddDeletedRecordHolders(device, root, clusterBytes, volumeClusters, deletedIndexes);
        AddDeletedRecordHolders(device, lost, clusterBytes, volumeClusters, deletedIndexes);
        std::vector<const CNTFSFileProperties*> holders;
        holders.reserve(deletedIndexes.size() + otherVolumeHolders.size());
        for (const auto& h : deletedIndexes) holders.push_back(h.get());
        for (const auto& h : otherVolumeHolders) holders.push_back(h.get());
        if (const uint64_t found = TellDeletedFilesTakenByLater(files, clusterBytes, volumeClusters, holders))
            LogInfo("NTFS: %" PRIu64 " deleted files lie partly or wholly in clusters a file deleted later held "
                    "(told overwritten)\n",
                    found);
    }
    // Counts the lost files (the deleted ones alone, where asked) that `tell` marks.
    const auto tellLostFiles = [&](bool deletedOnly, const auto& tell) {
        uint64_t told = 0;
        for (auto& e : freeEntries)
            if (e->properties && (!deletedOnly || (e->properties->GetState() & kFileStateDeleted)) &&
                tell(*e->properties))
                ++told;
        return told;
    };
    if (!cancelled && !currentBitmap.empty()) {
        if (const uint64_t found = tellLostFiles(
                true, [&](CNTFSFileProperties& p) { return TellOverwrittenFile(p, currentBitmap, clusterBytes); }))
            LogInfo("NTFS: %" PRIu64 " deleted lost files lie partly or wholly in clusters the volume's bitmap marks "
                    "in use (told overwritten)\n",
                    found);
    }
    if (!cancelled && !currentWrote.empty()) {
        // Records no $MFT of the volume in use holds are of a volume formatted over: in use or deleted there,
        // what the volume in use wrote since lies over their data.
        if (const uint64_t overwritten = tellLostFiles(
                false, [&](CNTFSFileProperties& p) { return TellOverwrittenFile(p, currentWrote, clusterBytes); }))
            LogInfo("NTFS: %" PRIu64 " lost files of a volume formatted over lie partly or wholly in clusters the "
                    "volume in use wrote since (told overwritten)\n",
                    overwritten);
    }
    if (!cancelled && !currentFreed.empty()) {
        // The files of the volumes formatted over, in clusters the volume in use may have written since.
        if (const uint64_t inDoubt = tellLostFiles(
                false, [&](CNTFSFileProperties& p) { return TellFileInDoubt(p, currentFreed, clusterBytes); }))
            LogInfo("NTFS: %" PRIu64 " lost files of a volume formatted over lie partly or wholly in clusters the "
                    "volume in use freed among its files, which files it no longer shows may have written (told "
                    "possibly overwritten)\n",
                    inDoubt);
    }
    if (!cancelled && !hiddenDoubt.empty()) {
        if (const uint64_t inDoubt = tellLostFiles(
                false, [&](CNTFSFileProperties& p) { return TellFileInDoubt(p, hiddenDoubt, clusterBytes); }))
            LogInfo("NTFS: %" PRIu64 " lost files lie partly or wholly in clusters a FILE record of the volume in use "
                    "that cannot be read may have written (told possibly overwritten)\n",
                    inDoubt);
    }
    if (!cancelled && !unreadBitmap.empty()) {
        if (const uint64_t inDoubt = tellLostFiles(
                false, [&](CNTFSFileProperties& p) { return TellFileInDoubt(p, unreadBitmap, clusterBytes); }))
            LogInfo("NTFS: %" PRIu64 " lost files lie partly or wholly in clusters whose bitmap sectors of the volume "
                    "formatted here last cannot be read (told possibly overwritten)\n",
                    inDoubt);
    }
    // The numbers of the records of the volume the lost files belong to. Where the volume in use read its bitmap,
    // they are of a volume formatted over (that bitmap tells nothing of what its files took): the records of the
    // $MFT in use, within its data, are the newer volume's, written over the older one's at the same places, and
    // leave its records there gone.
    std::vector<uint32_t> lostVolumeNumbers;
    if (!cancelled && !freeEntries.empty()) {
        const CNTFSMftTable* newer = nullptr;
        if (!currentBitmap.empty())
            for (const auto& t : tables)
                if (t->GetCandidate().GetRecordSector() >= 0 &&
                    uint64_t(t->GetCandidate().GetRecordSector()) == partition->u64MftSector)
                    newer = t.get();
        const auto inData = recordsInData.find(newer);
        const uint64_t newerRecords = newer ? (inData == recordsInData.end() ? UINT64_MAX : inData->second) : 0;
        for (const auto& [table, numbers] : userNumbers)
            for (const uint32_t n : numbers)
                if (table != newer || n >= newerRecords) lostVolumeNumbers.push_back(n);
    }
    if (!cancelled && !freeEntries.empty() && UserRecordMissing(std::move(lostVolumeNumbers))) {
        // Deleted lost files of a volume whose bitmap was not read (or was formatted over), while a user record
        // below the highest one read is gone (written over by what came after, or unreadable): that record may have been a file that
        // took their clusters after they were deleted, and nothing left can tell whether it did. Saved as found
        // and told as possibly overwritten, in the clusters no file in use found here holds (what one holds
        // was judged above). Files in use stay as they are.
        // The numbers of every $MFT of that volume and of the records none holds are taken together: a volume
        // whose records are all there, in a table or lost, has none missing.
        std::vector<bool> held(size_t(volumeClusters), false);
        MarkLiveFileClusters(root, held, clusterBytes);
        std::vector<CNTFSFileProperties*> lost;
        for (const auto& e : freeEntries) {
            if (!e->properties) continue;
            lost.push_back(e->properties.get());
            if (!(e->properties->GetAttributes() & ntfs::kFileAttrDirectory) &&
                !(e->properties->GetState() & kFileStateDeleted))
                MarkFileClusters(*e->properties, held, clusterBytes);
        }
        if (const uint64_t found = TellDeletedFilesUnderGoneRecords(lost, held, clusterBytes))
            LogInfo("NTFS: %" PRIu64 " deleted lost files lie in clusters a FILE record of their volume that is gone "
                    "may have taken since, with no bitmap read to tell (told possibly overwritten)\n",
                    found);
    }
    if (!cancelled && !otherInUse.empty()) {
        // The lost files as well, with or without a $MFT of this geometry.
        if (const uint64_t overwritten = tellLostFiles(
                false, [&](CNTFSFileProperties& p) { return TellOverwrittenFile(p, otherInUse, clusterBytes); }))
            LogInfo("NTFS: %" PRIu64 " lost files lie partly or wholly in clusters the volume formatted here since "
                    "wrote (told overwritten)\n",
                    overwritten);
    }
    if (!cancelled) {
        // A folder's index that grew over the clusters of a deleted or lost file, where no record left shows its
        // runs (an old root whose record a format wrote over, a deleted folder whose record went to another
        // file): an index block whose update sequence checks over the file's data says those bytes are the
        // folder's now. So does a record's attribute list at the start of one of its clusters.
        std::vector<CNTFSFileProperties*> files;
        AddDeletedFilesWithRuns(root, files);
        std::erase_if(files, [](const CNTFSFileProperties* p) { return !(p->GetState() & kFileStateDeleted); });
        for (const auto& e : freeEntries)
            if (e->properties) files.push_back(e->properties.get());
        CNtfsIndexBlocksOverFiles probe(device, ctx.start, clusterBytes, volumeClusters);
        const auto stop = [&] {
            if (callback->CheckCancel() == -1) cancelled = true;
            return cancelled;
        };
        if (const uint64_t found = TellFilesOverIndexBlocks(probe, files, stop))
            LogInfo("NTFS: %" PRIu64 " deleted or lost files hold index blocks of a folder or a record's attribute "
                    "list in their data (told possibly overwritten)\n",
                    found);
        if (probe.Unchecked())
            LogInfo("NTFS: %" PRIu64
                    " deleted or lost files were not looked through for index blocks (past the %" PRIu64
                    " bytes read for that)\n",
                    probe.Unchecked(), probe.BytesRead());
    }
    if (!cancelled && !freeEntries.empty()) {
        std::vector<std::pair<int64_t, CNTFSRecordEntry*>> leftOver;
        leftOver.reserve(freeEntries.size());
        for (auto& e : freeEntries) leftOver.emplace_back(e->parent, e.get());
        std::stable_sort(leftOver.begin(), leftOver.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (CFileNode* lost = assembler.GatherOrphans(leftOver, callback)) root->AddChild(lost);
        cancelled = assembler.WasCancelled();
    }
    ClearEntryLinks(root);
    if (GetRecoverySettings()->m_photoMode) PruneEmptyFolders2(root);

    if (!cancelled && hits && callback->CheckCancel() == -1) cancelled = true;
    if (!cancelled && hits) {
        const uint64_t clusters = std::min<uint64_t>(
            {partition->u64SectorsCount / ctx.spc,
             deviceSectors > ctx.start ? (deviceSectors - ctx.start) / ctx.spc : 0, kMaxBitmapClusters});
        std::vector<bool> bits(size_t(clusters), false);
        MarkTreeClusters(root, {&bits, ctx.start, ctx.spc, ctx.sectorSize, ctx.sectorsPerRecord});
        const CClusterUseBitMap bitmap({&bits, ctx.start, ctx.spc, clusters, ctx.sectorSize});
        CRawResultTreeBuilder raw;
        if (CFileSystemNode* rawRoot = raw.Build(device, hits->GetIterator(), &bitmap, callback, hits->GetMeasurer()))
            root->AddChild(rawRoot);
    }

    tables.clear();
    freeEntries.clear();
    m_result.counters.recordsRead = m_counters.records;
    m_result.counters.corruptSkipped = m_counters.recordsRefused;
    m_result.counters.recordsUnread = m_counters.recordsUnread;
    if (m_counters.mftMapCut) {
        m_result.Merge(ParseStatus::IoFailure);
        m_result.counters.recordMapsCut = 1;
        m_result.counters.recordMapCutPast = m_counters.mftMappedRecords == 0 ? 0 : m_counters.mftMappedRecords - 1;
    }
    if (m_counters.unreadSectors != 0 || m_counters.recordsUnread != 0) m_result.Merge(ParseStatus::IoFailure);
    if (cancelled) m_result.Merge(ParseStatus::Cancelled);
    if (!root->GetFirstChild()) {
        DeleteFoundTree(root);
        m_result.Merge(ParseStatus::Corrupt);
        return nullptr;
    }
    return root;
}
