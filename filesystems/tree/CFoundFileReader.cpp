// Reading a found file through its runs, cluster by cluster, or its resident data from the FILE record.
#include "filesystems/tree/CFoundFileReader.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/IDataRunList.h"
#include "filesystems/tree/IFileProperties.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// FILE record header fields used here (little-endian): 0 "FILE", 4 update-sequence offset (2),
// 6 update-sequence count (2), 0x1C bytes allocated for the record (4). The last two bytes of every
// 512-byte stride hold the sequence number and are restored from the update-sequence array.
constexpr size_t kFixupStride = 512;

// Whole sectors are read, rounding up: 1024 bytes at a 4096-byte sector size read one sector into
// a 4096-byte buffer, so out may be longer than bytes and is zero-filled to that length first.
bool ReadRecordSectors(IStorageDevice* device, uint64_t sector, size_t bytes, std::vector<uint8_t>& out)
{
    const size_t sectorSize = size_t(device->GetSectorSize());
    const size_t sectors = (bytes + sectorSize - 1) / sectorSize;
    out.assign(sectors * sectorSize, 0);
    return device->ReadSectors(out.data(), sector, sectors);
}

// The FILE record at sector with its fix-ups applied; empty when it is not a sound record.
std::vector<uint8_t> ReadFileRecord(IStorageDevice* device, uint64_t sector)
{
    std::vector<uint8_t> record;
    const int32_t sectorSize = device->GetSectorSize();
    // Bounds the sector size before it sizes a buffer.
    if (sectorSize <= 0 || sectorSize > 65536) return {};
    // The first 1024 bytes, the smallest record size accepted, are enough to reach the magic and
    // the allocated-size field.
    if (!ReadRecordSectors(device, sector, 1024, record)) return {};
    if (std::memcmp(record.data(), "FILE", 4) != 0) return {};
    const size_t recordSize = bytes::ByteReader(record).u32le(0x1C);
    const size_t largest = std::max<size_t>(4096, size_t(sectorSize));
    // The size must be a power of two from 1024 up to max(4096, sector size): 1024 passes, 1536
    // fails since 1536 & 1535 is 1024.
    if (recordSize < 1024 || recordSize > largest || (recordSize & (recordSize - 1))) return {};
    // Rereads from the same sector only when the first read fell short: with 512-byte sectors and
    // a 4096-byte record, 2 sectors and then 8.
    if (record.size() < recordSize && !ReadRecordSectors(device, sector, recordSize, record)) return {};
    record.resize(recordSize);

    bytes::ByteReader r(record);
    const size_t usaOffset = r.u16le(4);
    const size_t usaCount = r.u16le(6);
    // One entry per 512-byte stride plus the sequence number itself, so a 1024-byte record needs a
    // count of 3, and the array must lie inside the record.
    if (usaCount != recordSize / kFixupStride + 1 || usaOffset + 2 * usaCount > recordSize) return {};
    const uint16_t sequence = r.u16le(usaOffset);
    // Entry i restores the last two bytes of stride i, e.g. bytes 510–511 and 1022–1023 of a
    // 1024-byte record.
    for (size_t i = 1; i < usaCount; ++i) {
        const size_t at = i * kFixupStride - 2;
        if (r.u16le(at) != sequence) return {}; // torn write: the record is not whole
        record[at] = record[usaOffset + 2 * i];
        record[at + 1] = record[usaOffset + 2 * i + 1];
    }
    return record;
}

} // namespace

bool CFoundFileReader::Open(IStorageDevice* device, CFileNode* node)
{
    // Closing first means a failed open leaves the reader closed rather than still on the previous
    // file.
    Close();
    if (!device || !node) return false;
    uint64_t firstSector = 0;
    int32_t sectorsPerCluster = 0;
    if (!node->GetClusterGeometry(firstSector, sectorsPerCluster)) return false;
    const int32_t sectorSize = device->GetSectorSize();
    if (sectorSize <= 0 || sectorsPerCluster <= 0) return false;
    // E.g. 512-byte sectors and 8 sectors per cluster give 4096; kMaxClusterBytes bounds the
    // buffer allocated below.
    const uint64_t clusterSize = uint64_t(sectorSize) * uint64_t(sectorsPerCluster);
    if (clusterSize > kMaxClusterBytes) return false;
    IFileProperties* properties = node->GetProperties();
    if (!properties || properties->GetSize() == 0) return false;
    // The list is only checked to exist here; ReadAt and ReadResident fetch it again on each call.
    std::unique_ptr<IDataRunList> runs(properties->GetDataRunList());
    if (!runs) return false;

    m_device = device;
    m_node = node;
    m_clusterSize = clusterSize;
    m_sectorsPerCluster = sectorsPerCluster;
    m_fileSize = properties->GetSize();
    m_firstSectorOfCluster0 = firstSector;
    // One cluster of buffer, reused by every ReadCluster.
    m_buffer.assign(clusterSize, 0);
    return true;
}

void CFoundFileReader::Close()
{
    m_device = nullptr;
    m_node = nullptr;
    m_clusterSize = 0;
    m_sectorsPerCluster = 0;
    m_fileSize = 0;
    m_firstSectorOfCluster0 = 0;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

bool CFoundFileReader::ReadCluster(int64_t volumeCluster)
{
    // Holes, and clusters that a damaged run puts before the volume, read as zeros.
    if (volumeCluster < 0) {
        std::fill(m_buffer.begin(), m_buffer.end(), 0);
        return true;
    }
    const uint64_t spc = uint64_t(m_sectorsPerCluster);
    const uint64_t cluster = uint64_t(volumeCluster);
    // Rejects a cluster whose sector, cluster * spc + first sector, would pass UINT64_MAX.
    if (cluster > (UINT64_MAX - m_firstSectorOfCluster0) / spc) return false;
    return m_device->ReadSectors(m_buffer.data(), cluster * spc + m_firstSectorOfCluster0, spc);
}

bool CFoundFileReader::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& bytesRead)
{
    bytesRead = 0;
    if (!m_device || !m_node || offset >= m_fileSize) return false;
    // Clipped to the file end: 100 bytes asked at offset 4000 of a 4050-byte file become 50.
    if (count > m_fileSize - offset) count = uint32_t(m_fileSize - offset);
    IFileProperties* properties = m_node->GetProperties();
    std::unique_ptr<IDataRunList> runs(properties ? properties->GetDataRunList() : nullptr);
    if (!runs) return false;
    if (runs->IsResident()) return ReadResident(offset, buffer, count, bytesRead);

    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint64_t start = offset;
    // Runs are walked from file cluster 0; runStart is the file cluster where the current run
    // begins, held at UINT64_MAX if the sum wraps.
    uint64_t cluster = offset / m_clusterSize;
    uint64_t runStart = 0;
    for (const DataRun* run = runs->First(); run && count > 0; run = runs->Next()) {
        const uint64_t runEnd = runStart + run->length < runStart ? UINT64_MAX : runStart + run->length;
        while (count > 0 && cluster < runEnd) {
            // Sparse runs and runs with a negative start give -1, read as zeros; otherwise first
            // cluster 1000 with runStart 8 maps file cluster 10 to volume cluster 1002.
            const int64_t volumeCluster = run->IsSparse() || run->firstCluster < 0
                                              ? -1
                                              : int64_t(uint64_t(run->firstCluster) + (cluster - runStart));
            // A sum that comes out below -1 has left the signed range, and the read fails.
            if (volumeCluster < -1 || !ReadCluster(volumeCluster)) return false;
            // Only the first cluster read can start inside a cluster; after it offset sits on
            // cluster boundaries.
            const uint64_t inCluster = offset % m_clusterSize;
            const uint32_t n = uint32_t(std::min<uint64_t>(m_clusterSize - inCluster, count));
            std::memcpy(out, m_buffer.data() + inCluster, n);
            out += n;
            bytesRead += n;
            offset += n;
            count -= n;
            ++cluster;
        }
        // When the runs end before count is used up, the loop stops and the read still succeeds
        // with bytesRead short.
        runStart = runEnd;
    }
    // Past the valid data the file's clusters were never written: they read as zeros.
    if (const uint64_t valid = properties->GetValidDataLength(); valid < start + bytesRead) {
        // With valid data 5000, start 4096 and 4096 bytes read, from is 904 and buffer bytes 904
        // to 4095 become zeros.
        const uint64_t from = std::max(valid, start) - start;
        std::memset(static_cast<uint8_t*>(buffer) + from, 0, size_t(bytesRead - from));
    }
    return true;
}

bool CFoundFileReader::ReadResident(uint64_t offset, void* buffer, uint32_t count, uint32_t& bytesRead)
{
    bytesRead = 0;
    if (!m_device || !m_node) return false;
    IFileProperties* properties = m_node->GetProperties();
    std::unique_ptr<IDataRunList> runs(properties ? properties->GetDataRunList() : nullptr);
    if (!runs || !runs->IsResident() || runs->GetRunCount() == 0) return false;
    // For resident data the first run's firstCluster holds the sector of the FILE record.
    const int64_t recordSector = runs->GetRuns().front().firstCluster;
    if (recordSector < 0) return false;
    const std::vector<uint8_t> record = ReadFileRecord(m_device, uint64_t(recordSector));
    const size_t valueOffset = size_t(runs->GetResidentOffset());
    if (record.empty() || valueOffset >= record.size()) return false;
    // Bounded by both the file size and the record end: a value at 0x98 in a 1024-byte record
    // gives at most 872 bytes.
    const uint64_t length = std::min<uint64_t>(m_fileSize, record.size() - valueOffset);
    // An offset at or past the value's end fails rather than reading nothing.
    if (offset >= length) return false;
    const uint32_t n = uint32_t(std::min<uint64_t>(count, length - offset));
    std::memcpy(buffer, record.data() + valueOffset + offset, n);
    bytesRead = n;
    return true;
}
