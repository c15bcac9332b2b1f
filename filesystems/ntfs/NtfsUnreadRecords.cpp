// Record slots that could not be read.
#include "filesystems/ntfs/NtfsUnreadRecords.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsScanFindings.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/FileTree.h"

#include <algorithm>
#include <cstring>

std::vector<uint8_t> NtfsLostSectors(IStorageDevice* device, uint64_t first, uint8_t* buffer, uint64_t sectors)
{
    std::vector<uint8_t> lost(size_t(sectors), 0);
    const int32_t sectorSize = device ? device->GetSectorSize() : 0;
    if (sectorSize <= 0) return lost;
    for (uint64_t k = 0; k < sectors; ++k) {
        uint8_t* at = buffer + k * uint64_t(sectorSize);
        const CReadLossScope losses;
        if (device->ReadSectors(at, first + k, 1) && losses.Empty()) continue;
        std::memset(at, 0, size_t(sectorSize));
        lost[size_t(k)] = 1;
    }
    return lost;
}

namespace {

// Reads the record number through runs (of the $MFT or its mirror) whole into record; false when it is not
// mapped or a sector of it could not be read.
bool ReadWholeRecord(IStorageDevice* device, uint64_t start, uint32_t spc, const CNTFSRunList& runs,
                     uint32_t sectorsPerRecord, uint64_t number, std::vector<uint8_t>& record)
{
    const int64_t sector = MftRecordToSector(number, spc, start, runs, sectorsPerRecord);
    if (sector < 0) return false;
    const CReadLossScope losses;
    return NtfsReadBytesAt(device, uint64_t(sector), size_t(sectorsPerRecord) * size_t(device->GetSectorSize()),
                           record) &&
           losses.Empty();
}

// The runs of the $MFTMirr's data (see NtfsMirrorCopyStandsFor); empty when nothing tells them.
CNTFSRunList MirrorRuns(IStorageDevice* device, uint64_t start, uint32_t spc, const CNTFSMftCandidate& mft)
{
    const uint32_t perRecord = mft.GetSectorsPerRecord();
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    CNTFSRunList runs;
    std::vector<uint8_t> bytes;
    CNTFSDBR boot;
    if (NtfsReadBytesAt(device, start, CNTFSDBR::kSize, bytes) && boot.Attach(bytes) && mft.GetFirstCluster() >= 0 &&
        boot.GetMftCluster() == uint64_t(mft.GetFirstCluster()) &&
        uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster() == spc * sectorSize &&
        boot.GetMftMirrCluster() <= uint64_t(INT64_MAX)) {
        // Laid out whole from its first cluster, as a volume makes it.
        runs.Append({int64_t(boot.GetMftMirrCluster()), 0, ntfs::kFirstUnmirroredRecord * perRecord / spc + 1});
        return runs;
    }
    if (!ReadWholeRecord(device, start, spc, mft.GetRunList(), perRecord, 1, bytes)) return runs;
    const CNTFSFileRecord view(std::span<uint8_t>(bytes), false);
    if (view.IsValid() && IsMftMirrRecord(view) && !CollectDataRuns(view.Record(), runs, true, nullptr)) runs.Clear();
    return runs;
}

} // namespace

bool NtfsMirrorCopyStandsFor(IStorageDevice* device, uint64_t start, uint32_t spc, const CNTFSMftCandidate& mft,
                             uint64_t number, std::span<const uint8_t> lost)
{
    if (!ntfs::HasMirrorCopy(number) || std::find(lost.begin(), lost.end(), uint8_t(1)) == lost.end() || !device ||
        device->GetSectorSize() <= 0 || spc == 0 || mft.GetSectorsPerRecord() == 0)
        return false;
    const CNTFSRunList runs = MirrorRuns(device, start, spc, mft);
    std::vector<uint8_t> record;
    if (runs.empty() || !ReadWholeRecord(device, start, spc, runs, mft.GetSectorsPerRecord(), number, record))
        return false;
    const CNTFSFileRecord view(std::span<uint8_t>(record), false);
    return view.IsValid() && view.IsInUse() && (!view.HasRecordNumber() || view.GetRecordNumber() == number);
}

namespace {

// The largest $MFT bitmap read: enough for 64 Mi records.
constexpr uint64_t kMaxMftBitmapBytes = uint64_t(8) << 20;

// The first cluster of the data of the $MFTMirr whose record reads whole at sector, or -1.
int64_t MirrorFirstClusterAt(IStorageDevice* device, uint64_t sector, uint32_t sectorsPerRecord)
{
    std::vector<uint8_t> bytes;
    const CReadLossScope losses;
    if (!NtfsReadBytesAt(device, sector, size_t(sectorsPerRecord) * size_t(device->GetSectorSize()), bytes) ||
        !losses.Empty())
        return -1;
    const CNTFSFileRecord view(std::span<uint8_t>(bytes), false);
    CNTFSRunList runs;
    if (!view.IsValid() || !IsMftMirrRecord(view) || !CollectDataRuns(view.Record(), runs, true, nullptr)) return -1;
    return runs.VcnToLcn(0);
}

} // namespace

uint64_t NtfsRecordsGoneUnderOtherVolume(IStorageDevice* device, uint64_t start, uint32_t spc,
                                         const CNTFSMftCandidate& copy)
{
    const uint32_t perRecord = copy.GetSectorsPerRecord();
    const int32_t sectorSize = device ? device->GetSectorSize() : 0;
    const int64_t first = copy.GetFirstCluster();
    const int64_t at = copy.GetRecordSector();
    if (sectorSize <= 0 || spc == 0 || perRecord == 0 || first < 0 || at < 0 || uint64_t(at) < start ||
        uint64_t(first) > (UINT64_MAX - start) / spc)
        return 0;
    const uint64_t mftSector = start + uint64_t(first) * spc;
    if (mftSector == uint64_t(at)) return 0;
    // The record after the copy is the $MFTMirr's, whose data begins where the copy lies.
    const int64_t mirrorFirst = MirrorFirstClusterAt(device, uint64_t(at) + perRecord, perRecord);
    if (mirrorFirst < 0 || start + uint64_t(mirrorFirst) * spc != uint64_t(at)) return 0;
    const size_t recordBytes = size_t(perRecord) * size_t(sectorSize);
    std::vector<uint8_t> record;
    {
        // The $MFT's own first record is gone: its slot reads whole, as something else.
        const CReadLossScope losses;
        if (!NtfsReadBytesAt(device, mftSector, recordBytes, record) || !losses.Empty() || IsFileRecordHeader(record))
            return 0;
    }
    {
        const CReadLossScope losses;
        if (!NtfsReadBytesAt(device, uint64_t(at), recordBytes, record) || !losses.Empty()) return 0;
    }
    const CNTFSFileRecord view(std::span<uint8_t>(record), false);
    if (!view.IsValid() || !IsMftRecord(view) || view.FindAttribute(ntfs::kAttrAttributeList)) return 0;
    CNTFSRunList runs;
    uint64_t dataSize = 0;
    if (!CollectDataRuns(view.Record(), runs, true, &dataSize) || runs.VcnToLcn(0) != first) return 0;
    const CNTFSAttributeHeader bitmapAttribute = view.FindAttribute(ntfs::kAttrBitmap);
    if (!bitmapAttribute || bitmapAttribute.IsNamed()) return 0;
    std::vector<uint8_t> bitmap;
    if (!bitmapAttribute.IsNonResident()) {
        const std::span<const uint8_t> value = bitmapAttribute.GetValue();
        bitmap.assign(value.begin(), value.end());
    } else {
        const uint64_t clusterBytes = uint64_t(spc) * uint64_t(sectorSize);
        const uint64_t allocated = bitmapAttribute.GetAllocatedSize();
        if (allocated == 0 || allocated > kMaxMftBitmapBytes || allocated % clusterBytes != 0 ||
            bitmapAttribute.GetDataSize() > allocated)
            return 0;
        bitmap.assign(size_t(allocated), 0);
        const CReadLossScope losses;
        if (!ReadNonResidentData(bitmapAttribute.GetMappingPairs(), bitmap, start, spc, device) || !losses.Empty())
            return 0;
        bitmap.resize(size_t(bitmapAttribute.GetDataSize()));
    }
    // The metafiles' records (0 to 10) are always in use: a bitmap that does not mark them was written over as
    // well, and every slot of the $MFT's data past the reserved records is counted, though some may have held
    // no file yet.
    const bool bitmapHolds = bitmap.size() >= 2 && bitmap[0] == 0xFF && (bitmap[1] & 0x07) == 0x07;
    // The copy's sizes are not trusted further than its runs map and the device holds.
    const uint64_t clusters = runs.GetRunListLength();
    const uint64_t mapped = clusters > UINT64_MAX / spc ? UINT64_MAX / perRecord : clusters * spc / perRecord;
    const uint64_t sectorCount = device->GetSectorCount();
    const uint64_t fits = sectorCount > start ? (sectorCount - start) / perRecord : 0;
    uint64_t records = std::min({dataSize / recordBytes, mapped, fits});
    if (bitmapHolds) records = std::min<uint64_t>(records, uint64_t(bitmap.size()) * 8);
    uint64_t gone = 0;
    std::vector<uint8_t> slot;
    for (uint64_t n = ntfs::kFirstUserFileRecord; n < records; ++n) {
        if (bitmapHolds && !(bitmap[size_t(n / 8)] & (1u << (n % 8)))) continue;
        const int64_t sector = MftRecordToSector(n, spc, start, runs, perRecord);
        if (sector >= 0 && NtfsReadBytesAt(device, uint64_t(sector), recordBytes, slot)) {
            const CNTFSFileRecord held(std::span<uint8_t>(slot), false);
            if (held.IsValid() && (!held.HasRecordNumber() || held.GetRecordNumber() == n)) continue;
        }
        ++gone;
    }
    return gone;
}

bool CNtfsUnreadRecords::NoteSlot(uint64_t number, std::span<const uint8_t> slot, std::span<const uint8_t> lost,
                                  uint32_t sectorSize)
{
    if (lost.empty() || sectorSize == 0 || !std::any_of(lost.begin(), lost.end(), [](uint8_t l) { return l; }))
        return false;
    const size_t sectors = std::min(lost.size(), slot.size() / sectorSize);
    if (lost[0]) {
        bool restRead = false;
        bool written = false;
        for (size_t k = 1; k < sectors; ++k) {
            if (lost[k]) continue;
            restRead = true;
            const auto sector = slot.subspan(k * sectorSize, sectorSize);
            written = written || std::any_of(sector.begin(), sector.end(), [](uint8_t b) { return b != 0; });
        }
        if (written) {
            m_counted.push_back(number);
            return true;
        }
        if (!restRead) m_unseen.push_back(number);
        return false;
    }
    // The header was read: what the record uses must have been read too.
    if (!IsFileRecordHeader(slot)) return false;
    NoteRecordRead(number);
    const uint64_t used = std::min<uint64_t>(bytes::ByteReader(slot).u32le(0x18), slot.size());
    for (size_t k = 1; k < sectors; ++k)
        if (lost[k] && uint64_t(k) * sectorSize < used) {
            m_counted.push_back(number);
            return true;
        }
    return false;
}

void CNtfsUnreadRecords::NoteRecordRead(uint64_t number)
{
    if (!m_anyRead || number > m_highestRead) m_highestRead = number;
    m_anyRead = true;
}

uint64_t CNtfsUnreadRecords::Count() const
{
    return Numbers().size();
}

std::vector<uint64_t> CNtfsUnreadRecords::Numbers() const
{
    std::vector<uint64_t> numbers = m_counted;
    if (m_anyRead)
        for (const uint64_t n : m_unseen)
            if (n < m_highestRead) numbers.push_back(n);
    return numbers;
}

namespace {

// The names from the node up to the volume's node, "/" between them.
std::string PathOf(const CFileNode* node)
{
    std::vector<const char*> names;
    for (; node && !node->IsFileSystemNode(); node = node->GetParent())
        if (const IFileProperties* p = node->GetProperties()) names.push_back(p->GetName());
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += *it;
    }
    return path;
}

} // namespace

std::vector<NtfsMissingFile> NameUnreadRecords(IStorageDevice* device, CFileNode* root,
                                               const std::vector<uint64_t>& unread, const NtfsFolderIndexPlace& place,
                                               bool rootRecordKnown)
{
    std::vector<NtfsMissingFile> named;
    if (!device || !root || unread.empty()) return named;
    std::vector<uint64_t> wanted = unread;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // Per record: the entry taken and whether it is in the long namespace.
    std::vector<std::optional<std::pair<NtfsMissingFile, bool>>> found(wanted.size());
    std::vector<NtfsIndexedName> entries;
    const auto lookThrough = [&](const CFileNode* folder, uint64_t recordSector) {
        entries.clear();
        NtfsFolderIndexPlace at = place;
        at.recordSector = recordSector;
        if (!ReadNtfsFolderIndex(device, at, entries)) return;
        for (const NtfsIndexedName& e : entries) {
            const auto it = std::lower_bound(wanted.begin(), wanted.end(), e.record);
            if (it == wanted.end() || *it != e.record) continue;
            auto& slot = found[size_t(it - wanted.begin())];
            const bool longName = e.nameSpace != ntfs::kNamespaceDos;
            if (slot && (slot->second || !longName)) continue;
            const std::string folderPath = PathOf(folder);
            slot.emplace(NtfsMissingFile{e.record, folderPath.empty() ? e.name : folderPath + "/" + e.name, e.size},
                         longName);
        }
    };
    if (rootRecordKnown) lookThrough(root, place.recordSector);
    WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
        const IFileProperties* p = node->GetProperties();
        if (!p || p->GetPropertiesType() != kPropertiesNTFS || !(p->GetAttributes() & ntfs::kFileAttrDirectory) ||
            (p->GetState() & kFileStateDeleted))
            return;
        lookThrough(node, static_cast<const CNTFSFileProperties*>(p)->GetRecordSector());
    });
    for (auto& slot : found)
        if (slot) named.push_back(std::move(slot->first));
    return named;
}

std::string MissingFileText(const NtfsMissingFile& file)
{
    return file.path + " (" + std::to_string(file.size) + " bytes)";
}
