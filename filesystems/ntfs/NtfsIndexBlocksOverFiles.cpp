// Index blocks and attribute lists over the data of files whose records no longer tell who holds their clusters.
#include "filesystems/ntfs/NtfsIndexBlocksOverFiles.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsIndexRecords.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/tree/CFoundFileProperties.h"
#include "filesystems/tree/IDataRunList.h"

#include <algorithm>
#include <memory>

namespace {

// An index block is most often 4096 bytes; one that begins up to this far before a run can reach into it.
constexpr uint64_t kLookBackBytes = 4096 - ntfs::kUnitSize;
// Bytes read at a time along a run.
constexpr uint64_t kChunkBytes = 64 * 1024;

uint64_t RoundUp(uint64_t value, uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// A stretch of the partition to look at: index blocks beginning in [from, to) count where they reach past start.
struct Stretch {
    uint64_t from;
    uint64_t start;
    uint64_t to;
};

} // namespace

CNtfsIndexBlocksOverFiles::CNtfsIndexBlocksOverFiles(IStorageDevice* device, uint64_t partitionStart,
                                                     uint64_t clusterBytes, uint64_t volumeClusters, uint64_t maxBytes)
    : m_device(device),
      m_partitionStart(partitionStart),
      m_clusterBytes(clusterBytes),
      m_volumeClusters(volumeClusters),
      m_maxBytes(maxBytes)
{
    const int32_t sectorSize = device ? device->GetSectorSize() : 0;
    // Positions are looked at every 512 bytes, so a sector must hold whole units; a cluster whole sectors.
    if (sectorSize > 0 && uint64_t(sectorSize) % ntfs::kUnitSize == 0 && clusterBytes % uint64_t(sectorSize) == 0)
        m_sectorSize = uint64_t(sectorSize);
    // Asked once: an image's size is a system call each time, and a probe reads once or more per file.
    m_deviceSectors = device ? device->GetSectorCount() : 0;
}

bool CNtfsIndexBlocksOverFiles::ReadSectorsAt(uint64_t at, uint64_t count, std::vector<uint8_t>& out)
{
    // Not zeroed first: the read fills what it reaches (zeros where it fails), and only the part past the
    // device's end is cleared here. The buffer keeps its room from one read to the next.
    out.resize(size_t(count));
    const uint64_t deviceSectors = m_deviceSectors;
    const uint64_t first = m_partitionStart + at / m_sectorSize;
    const uint64_t sectors = count / m_sectorSize;
    if (first >= deviceSectors || sectors == 0) {
        std::fill(out.begin(), out.end(), uint8_t(0));
        return false;
    }
    const uint64_t inside = std::min(sectors, deviceSectors - first);
    std::fill(out.begin() + std::ptrdiff_t(inside * m_sectorSize), out.end(), uint8_t(0));
    m_read += inside * m_sectorSize;
    if (m_device->ReadSectors(out.data(), first, inside)) return true;
    // A piece that fails is read sector by sector: the others still show what they hold.
    bool any = false;
    for (uint64_t k = 0; k < inside; ++k) {
        uint8_t* into = out.data() + k * m_sectorSize;
        if (m_device->ReadSectors(into, first + k, 1))
            any = true;
        else
            std::fill_n(into, size_t(m_sectorSize), uint8_t(0));
    }
    return any;
}

bool CNtfsIndexBlocksOverFiles::BlockAt(std::span<const uint8_t> bytes, uint64_t from, uint64_t at)
{
    const std::span<const uint8_t> here = bytes.subspan(size_t(at - from));
    const uint32_t length = NtfsIndxRecordBytes(here);
    if (length == 0) return false;
    std::vector<uint8_t> block;
    if (length <= here.size()) {
        block.assign(here.begin(), here.begin() + length);
    } else {
        const uint64_t first = at / m_sectorSize * m_sectorSize;
        std::vector<uint8_t> sectors;
        if (!ReadSectorsAt(first, RoundUp(at + length, m_sectorSize) - first, sectors)) return false;
        block.assign(sectors.begin() + std::ptrdiff_t(at - first),
                     sectors.begin() + std::ptrdiff_t(at - first + length));
    }
    return NtfsCheckAndFixIndxRecord(block);
}

bool CNtfsIndexBlocksOverFiles::Holds(const IFileProperties& file)
{
    if (!m_device || m_sectorSize == 0 || m_clusterBytes == 0) return false;
    std::vector<DataRun> runs;
    if (!DecodeNonResidentRuns(file, runs)) return false;
    const uint64_t valid = std::min(file.GetSize(), file.GetValidDataLength());
    const uint64_t lookBack = RoundUp(kLookBackBytes, m_sectorSize);
    std::vector<Stretch> stretches;
    uint64_t bytes = 0;
    uint64_t offset = 0; // in the file
    uint64_t previousEnd = UINT64_MAX;
    for (const DataRun& run : runs) {
        if (offset >= valid) break;
        const uint64_t left = valid - offset;
        const uint64_t length = std::min<uint64_t>(run.length, left / m_clusterBytes + (left % m_clusterBytes ? 1 : 0));
        if (length > (UINT64_MAX - offset) / m_clusterBytes) break;
        const uint64_t runOffset = offset;
        offset += length * m_clusterBytes;
        if (run.IsSparse() || run.firstCluster < 0 || uint64_t(run.firstCluster) >= m_volumeClusters) continue;
        // Clusters past the volume are none of its files' (a damaged record).
        const uint64_t clusters = std::min(length, m_volumeClusters - uint64_t(run.firstCluster));
        const uint64_t start = uint64_t(run.firstCluster) * m_clusterBytes;
        const uint64_t end = start + std::min(clusters * m_clusterBytes, valid - runOffset);
        // Right after the run before, the sectors before it were read with that one.
        const uint64_t from = start == previousEnd ? start : start - std::min(start, lookBack);
        previousEnd = start + clusters * m_clusterBytes;
        stretches.push_back({from, start, end});
        bytes += RoundUp(end, m_sectorSize) - from;
        // A damaged record's many runs over the same clusters end the count before it could wrap.
        if (bytes > m_maxBytes) break;
    }
    if (bytes > m_maxBytes - std::min(m_read, m_maxBytes)) {
        ++m_unchecked;
        return false;
    }
    std::vector<uint8_t>& chunk = m_chunk;
    for (const Stretch& s : stretches)
        for (uint64_t at = s.from; at < s.to; at += kChunkBytes) {
            const uint64_t count = std::min(kChunkBytes, RoundUp(s.to, m_sectorSize) - at);
            if (!ReadSectorsAt(at, count, chunk)) continue;
            for (uint64_t p = at; p < at + count && p < s.to; p += ntfs::kUnitSize) {
                const uint8_t* h = chunk.data() + (p - at);
                // A record's attribute list that went to one of its clusters begins at the cluster's start.
                if (p >= s.start && p % m_clusterBytes == 0 &&
                    LooksLikeAttributeList(std::span(h, size_t(at + count - p))))
                    return true;
                if (h[0] != 'I' || h[1] != 'N' || h[2] != 'D' || h[3] != 'X') continue;
                // One that ends before the run is another's, whole as it is.
                if (p < s.start && p + NtfsIndxRecordBytes(std::span(h, size_t(at + count - p))) <= s.start) continue;
                if (BlockAt(chunk, at, p)) return true;
            }
        }
    return false;
}

uint64_t TellFilesOverIndexBlocks(CNtfsIndexBlocksOverFiles& probe, const std::vector<CNTFSFileProperties*>& files,
                                  const std::function<bool()>& stop)
{
    uint64_t found = 0;
    for (CNTFSFileProperties* p : files) {
        if (stop && stop()) break;
        if (!p || (p->GetAttributes() & ntfs::kFileAttrDirectory) || (p->GetState() & kFileStateCrossLinked)) continue;
        if (!probe.Holds(*p)) continue;
        p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
        ++found;
    }
    return found;
}
