// Filling the scan findings from FILE records.
#include "filesystems/ntfs/NtfsScanFindings.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsIndexRecords.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "core/rsdata/IRSData.h"

#include <algorithm>
#include <iterator>
#include <tuple>

// Keeps the cluster size (0 when the record has an attribute list), the $DATA runs and the
// record's sector, and succeeds only when runs were found. The cluster size is stored before the
// runs are checked, so a false return can still leave it changed.
bool CNTFSMftCandidate::Fill(const CNTFSFileRecord& record, uint64_t recordSector, int sectorSize)
{
    if (!record.IsValid()) return false;
    uint8_t spc = 0;
    if (record.FindAttribute(ntfs::kAttrAttributeList)) {
        // The record holds only the first extents of the $MFT's $DATA, whose size is that of all of them: the
        // cluster size cannot be told from it (0, unknown; the readings of the scan try each one).
        spc = 0;
    } else if (!DeriveSectorsPerCluster(record.Record(), sectorSize, spc) || spc == 0) {
        return false;
    }
    m_sectorsPerCluster = spc;
    CollectDataRuns(record.Record(), m_runs, false, nullptr);
    m_recordSector = static_cast<int64_t>(recordSector);
    return !m_runs.empty();
}

// Wraps the raw bytes in a record view for this call only and hands them to the overload above.
bool CNTFSMftCandidate::Fill(std::span<const uint8_t> record, uint64_t recordSector, int sectorSize)
{
    const CNTFSFileRecord view(record);
    return Fill(view, recordSector, sectorSize);
}

void CNTFSMftCandidate::Save(IRSData* stream) const
{
    // Load reads the same fields in the same order; changing one without the other misreads every
    // stored candidate.
    RSWriteValue<int64_t>(stream, m_recordSector);
    RSWriteValue<uint8_t>(stream, m_sectorsPerRecord);
    RSWriteValue<uint8_t>(stream, m_sectorsPerCluster);
    m_runs.SaveRunList(stream);
}

void CNTFSMftCandidate::Load(IRSData* stream)
{
    m_recordSector = RSReadValue<int64_t>(stream);
    m_sectorsPerRecord = RSReadValue<uint8_t>(stream);
    m_sectorsPerCluster = RSReadValue<uint8_t>(stream);
    m_runs.LoadRunList(stream);
}

std::unique_ptr<CNTFSMftCandidate> NewMftCandidate(const CNTFSFileRecord& record, uint64_t recordSector, int sectorSize)
{
    auto c = std::make_unique<CNTFSMftCandidate>();
    // A candidate whose VCN 0 has no cluster (GetFirstCluster -1) gives no volume start, so it is
    // dropped here.
    if (!c->Fill(record, recordSector, sectorSize) || c->GetFirstCluster() < 0) return nullptr;
    return c;
}

bool CNTFSMftMirrCandidate::Fill(const CNTFSFileRecord& record, uint64_t recordSector, int sectorSize)
{
    if (!record.IsValid()) return false;
    uint8_t spc = 0;
    // Unlike the $MFT candidate, a derived cluster size of 0 is kept as unknown rather than
    // rejected.
    if (!DeriveSectorsPerCluster(record.Record(), sectorSize, spc)) return false;
    m_sectorsPerCluster = spc;
    CollectDataRuns(record.Record(), m_runs, false, nullptr);
    if (m_runs.empty()) return false;
    // The sector and LSN are set only once the runs are known to be non-empty.
    m_recordSector = static_cast<int64_t>(recordSector);
    m_lsn = record.GetLogSequenceNumber();
    return true;
}

bool CNTFSMftMirrCandidate::Fill(std::span<const uint8_t> record, uint64_t recordSector, int sectorSize)
{
    const CNTFSFileRecord view(record);
    return Fill(view, recordSector, sectorSize);
}

std::unique_ptr<CNTFSMftMirrCandidate> NewMftMirrCandidate(const CNTFSFileRecord& record, uint64_t recordSector,
                                                           int sectorSize)
{
    auto c = std::make_unique<CNTFSMftMirrCandidate>();
    if (!c->Fill(record, recordSector, sectorSize)) return nullptr;
    return c;
}

uint64_t NtfsMirroredRecords(const CNTFSFileRecord& mirror, uint64_t recordBytes)
{
    // The largest cluster (2 MiB) of the smallest records (512 bytes).
    constexpr uint64_t kMaxMirroredRecords = 4096;
    CNTFSRunList runs;
    uint64_t dataSize = 0;
    if (recordBytes == 0 || !mirror.IsValid() || !CollectDataRuns(mirror.Record(), runs, true, &dataSize))
        return ntfs::kFirstUnmirroredRecord;
    // Example: 1024-byte records and a data size of 4096 give 4. A 65536-byte cluster gives 64. A
    // size of 5000 leaves a remainder, so the result falls back to four.
    const uint64_t records = dataSize / recordBytes;
    if (records < ntfs::kFirstUnmirroredRecord || records > kMaxMirroredRecords || dataSize % recordBytes != 0)
        return ntfs::kFirstUnmirroredRecord;
    return records;
}

std::vector<uint64_t> NtfsMftVolumeStarts(IStorageDevice* device, const CNTFSMftCandidate& m)
{
    std::vector<uint64_t> starts;
    const int64_t first = m.GetFirstCluster();
    const uint64_t spc = m.GetSectorsPerCluster();
    const int64_t at = m.GetRecordSector();
    if (first < 0 || at < 0 || spc == 0) return starts;
    const uint64_t x = uint64_t(at);
    // The test keeps first × spc at or below x, so the subtraction cannot wrap. Example: x 800,
    // spc 8, first 100 gives 800 / 8 = 100, which passes, and a start of 0.
    if (uint64_t(first) <= x / spc) starts.push_back(x - uint64_t(first) * spc);
    const uint32_t perRecord = m.GetSectorsPerRecord();
    // With no device, the sector size is 0 and only the start from the $MFT's own first cluster is
    // returned.
    const int sectorSize = device ? device->GetSectorSize() : 0;
    if (perRecord == 0 || sectorSize <= 0) return starts;
    const size_t recordBytes = size_t(perRecord) * size_t(sectorSize);
    std::vector<uint8_t> mirrorRecord;
    // The record after m is read to see whether m is the copy that $MFTMirr keeps, which is
    // followed by the mirror's own record.
    if (!NtfsReadBytesAt(device, x + perRecord, recordBytes, mirrorRecord)) return starts;
    const CNTFSFileRecord view(std::span<uint8_t>(mirrorRecord), false);
    if (!view.IsValid() || !IsMftMirrRecord(view)) return starts;
    // The mirror copies as many records as its data holds: four, or a whole cluster of them where a cluster holds
    // more.
    const uint64_t mirrored = NtfsMirroredRecords(view, recordBytes);
    std::vector<uint8_t> record;
    // Example: 2 sectors per record and 4 mirrored records read sector x + 8. If that record calls
    // itself record 4, the $MFT continues past the copies, so m is the real $MFT and no mirror
    // start is added. A failed read goes on to the mirror check.
    if (NtfsReadBytesAt(device, x + mirrored * perRecord, recordBytes, record)) {
        const CNTFSFileRecord next(std::span<uint8_t>(record), false);
        if (next.IsValid() && next.HasRecordNumber() && next.GetRecordNumber() == mirrored) return starts;
    }
    const auto mirror = NewMftMirrCandidate(view, x + perRecord, sectorSize);
    // The mirror's cluster size must equal the $MFT's, unless the mirror's could not be told (0).
    if (!mirror || (mirror->GetSectorsPerCluster() != 0 && mirror->GetSectorsPerCluster() != spc)) return starts;
    const int64_t mirrorFirst = mirror->GetFirstCluster();
    if (mirrorFirst < 0 || uint64_t(mirrorFirst) > x / spc) return starts;
    const uint64_t start = x - uint64_t(mirrorFirst) * spc;
    // Both readings can give the same start, and it is listed once.
    if (std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(start);
    return starts;
}

bool CNTFSBitmapCandidate::Fill(const CNTFSFileRecord& record, uint64_t recordSector)
{
    if (!record.IsValid()) return false;
    CNTFSRunList runs;
    uint64_t size = 0;
    // Only the data size is kept; the runs serve to check that the $DATA maps at least one
    // cluster. On failure m_dataSize keeps its earlier value.
    if (!CollectDataRuns(record.Record(), runs, true, &size) || size == 0) return false;
    if (runs.GetRunListLength() == 0) return false;
    m_dataSize = size;
    m_recordSector = static_cast<int64_t>(recordSector);
    return true;
}

bool CNTFSFolderCandidate::Fill(std::span<const uint8_t> record, uint64_t recordSector, int sectorSize)
{
    const CNTFSFileRecord view(record);
    if (!view.IsValid() || view.IsExtension()) return false;
    // The index root gives the folder's own record number as the parent shared by its entries; -1
    // when it cannot.
    m_folderRecordNumber = NtfsIndexRootCommonParentRef(view.FindAttribute(ntfs::kAttrIndexRoot));

    const CNTFSAttributeHeader ia = view.FindAttribute(ntfs::kAttrIndexAllocation);
    if (!ia || ia.GetLength() == 0 || !ia.IsNonResident()) return false;
    const auto pairs = ia.GetMappingPairs();
    if (!IsValidRunList(pairs)) return false;
    // Earlier runs are cleared before decoding, so a failed fill after this point leaves the new
    // runs in place.
    m_runs.Clear();
    DecodeRunList(pairs, m_runs);
    // The cluster size comes from the initialized size spread over the run list's clusters; 0
    // rejects the record.
    m_sectorsPerCluster = SectorsPerClusterFromSize(ia.GetInitializedSize(), m_runs.GetRunListLength(), sectorSize);
    if (m_sectorsPerCluster == 0) return false;

    m_recordSector = static_cast<int64_t>(recordSector);
    m_lsn = view.GetLogSequenceNumber();
    if (view.HasRecordNumber()) {
        m_hasRecordNumber = 1;
        m_headerRecordNumber = view.GetRecordNumber();
        // Without an index-root answer, the header's own record number names the folder.
        if (m_folderRecordNumber == -1) m_folderRecordNumber = m_headerRecordNumber;
    }
    // The root folder is refused even though every field was filled.
    return m_folderRecordNumber != int64_t(ntfs::kRootFolderRecord) && m_folderRecordNumber != -1;
}

bool CNTFSRecordRun::Extend(uint64_t sector)
{
    if (sector < m_firstSector) return false;
    // Compared as a distance, so that a huge count cannot wrap the expected position.
    if ((sector - m_firstSector) / m_sectorsPerRecord != m_count || (sector - m_firstSector) % m_sectorsPerRecord != 0)
        return false;
    ++m_count;
    return true;
}

void AssignRunRecordSectors(CNTFSScanFindings& findings, uint32_t fallback)
{
    // The sectors each candidate's $MFT covers, [first, end), sorted: a lookup per run stays logarithmic
    // however many candidates and runs a state holds.
    struct Extent {
        uint64_t first;
        uint64_t end;
        uint32_t sectorsPerRecord;
    };
    std::vector<Extent> extents;
    for (const auto& m : findings.mftCandidates) {
        const uint64_t spc = m->GetSectorsPerCluster();
        const int64_t lcn0 = m->GetFirstCluster();
        if (spc == 0 || lcn0 < 0 || m->GetRecordSector() < 0 || m->GetSectorsPerRecord() == 0) continue;
        // Same guard as in NtfsMftVolumeStarts: the candidate's partition start must not fall
        // below sector 0.
        if (uint64_t(lcn0) > uint64_t(m->GetRecordSector()) / spc) continue;
        const uint64_t start = uint64_t(m->GetRecordSector()) - uint64_t(lcn0) * spc;
        for (const CNTFSRun& r : m->GetRunList().Runs()) {
            if (r.IsSparse() || r.lcn < 0 || r.length == 0) continue;
            // Together the two tests give (lcn + length) × spc ≤ UINT64_MAX − start, so neither
            // extent bound can overflow.
            if (uint64_t(r.lcn) > (UINT64_MAX - start) / spc || r.length > (UINT64_MAX - start) / spc - uint64_t(r.lcn))
                continue;
            extents.push_back(
                {start + uint64_t(r.lcn) * spc, start + (uint64_t(r.lcn) + r.length) * spc, m->GetSectorsPerRecord()});
        }
    }
    // The sort is by first sector, ties by end. Where extents overlap, only the one with the
    // greatest first sector at or below a run's start is tested.
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return std::tie(a.first, a.end) < std::tie(b.first, b.end); });
    for (CNTFSRecordRun& run : findings.recordRuns) {
        const uint64_t at = run.GetFirstSector();
        // upper_bound finds the first extent starting past the run, so the one before it is the
        // last that starts at or before it. Example: with one extent [1000, 1800) of 2 sectors per
        // record, a run at 1500 gets 2 and a run at 1900 gets fallback.
        auto it = std::upper_bound(extents.begin(), extents.end(), at,
                                   [](uint64_t s, const Extent& e) { return s < e.first; });
        const bool inside = it != extents.begin() && at < std::prev(it)->end;
        run.SetSectorsPerRecord(inside ? std::prev(it)->sectorsPerRecord : fallback);
    }
}
