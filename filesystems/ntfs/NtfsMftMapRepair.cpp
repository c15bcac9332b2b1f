// Completing a master file table's map cut short.
#include "filesystems/ntfs/NtfsMftMapRepair.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/NtfsFileRecord.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>

namespace {

// Sectors read at once while looking through the ranges.
constexpr uint64_t kChunkSectors = 2048;

struct Place {
    int64_t lcn = -1;
    uint64_t lsn = 0;
};

} // namespace

uint64_t MftRecordsMapped(const CNTFSRunList& runs, uint64_t clusterBytes, uint64_t recordBytes, uint64_t dataSize)
{
    if (clusterBytes == 0 || recordBytes == 0) return 0;
    std::vector<CNTFSRun> sorted = runs.Runs();
    std::stable_sort(sorted.begin(), sorted.end(), [](const CNTFSRun& a, const CNTFSRun& b) { return a.vcn < b.vcn; });
    uint64_t next = 0; // the first VCN not mapped yet
    for (const CNTFSRun& run : sorted) {
        if (run.vcn > next) break;
        if (run.IsSparse()) {
            if (run.vcn <= next && run.vcn + run.length > next) break;
            continue;
        }
        if (run.length > UINT64_MAX - run.vcn) break;
        next = std::max(next, run.vcn + run.length);
    }
    const uint64_t bytes = next > UINT64_MAX / clusterBytes ? UINT64_MAX : next * clusterBytes;
    return std::min(bytes, dataSize) / recordBytes;
}

uint64_t CompleteMftMapFromRecords(IStorageDevice* device, uint64_t partitionStart, uint32_t sectorsPerCluster,
                                   uint32_t sectorsPerRecord, uint64_t dataSize,
                                   const std::vector<std::pair<uint64_t, uint64_t>>& sectorRanges, CNTFSRunList& runs)
{
    if (!device || sectorsPerCluster == 0 || sectorsPerRecord == 0) return 0;
    const int32_t sectorSize = device->GetSectorSize();
    const uint64_t deviceSectors = device->GetSectorCount();
    if (sectorSize <= 0 || partitionStart >= deviceSectors) return 0;
    const uint64_t clusterBytes = uint64_t(sectorsPerCluster) * uint64_t(sectorSize);
    const uint64_t recordBytes = uint64_t(sectorsPerRecord) * uint64_t(sectorSize);
    const uint64_t deviceClusters = (deviceSectors - partitionStart) / sectorsPerCluster;
    // The table cannot hold more clusters than the device.
    const uint64_t clusters = std::min(dataSize / clusterBytes + (dataSize % clusterBytes ? 1 : 0), deviceClusters);
    if (clusters == 0) return 0;
    // The VCNs and the clusters the runs map already, each as ordered disjoint ranges [first, end).
    std::vector<std::pair<uint64_t, uint64_t>> mappedVcns;
    std::vector<std::pair<uint64_t, uint64_t>> held;
    for (const CNTFSRun& run : runs.Runs()) {
        if (run.IsSparse() || run.length == 0) continue;
        const uint64_t length = std::min(run.length, deviceClusters);
        held.emplace_back(uint64_t(run.lcn), uint64_t(run.lcn) + length);
        mappedVcns.emplace_back(run.vcn, run.vcn + std::min(length, UINT64_MAX - run.vcn));
    }
    std::sort(held.begin(), held.end());
    std::sort(mappedVcns.begin(), mappedVcns.end());
    const auto inRanges = [](const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t x) {
        auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(x, UINT64_MAX));
        for (int back = 0; back < 2 && it != ranges.begin(); ++back) // the runs of one table do not overlap
            if (x < (--it)->second) return true;
        return false;
    };
    // Clusters one record covers (a record larger than a cluster spans several).
    const uint64_t recordClusters = std::max<uint64_t>(1, recordBytes / clusterBytes);
    // Places found, by VCN: as many as the records found, never more than the table's clusters.
    std::map<uint64_t, Place> places;

    std::vector<uint8_t> buffer(size_t(kChunkSectors + sectorsPerRecord) * size_t(sectorSize));
    for (const auto& [rangeFirst, rangeEnd] : sectorRanges) {
        const uint64_t end = std::min(rangeEnd, deviceSectors);
        for (uint64_t first = std::max(rangeFirst, partitionStart); first < end; first += kChunkSectors) {
            const uint64_t count = std::min(kChunkSectors, end - first);
            // Records that begin in the chunk's last sectors are read whole.
            const uint64_t reach = std::min<uint64_t>(count + sectorsPerRecord - 1, deviceSectors - first);
            std::fill(buffer.begin(), buffer.end(), uint8_t(0));
            // A chunk that does not read whole is read a sector at a time: only the sectors that fail are lost.
            if (!device->ReadSectors(buffer.data(), first, reach))
                for (uint64_t k = 0; k < reach; ++k)
                    if (!device->ReadSectors(buffer.data() + k * uint64_t(sectorSize), first + k, 1))
                        std::fill_n(buffer.data() + k * uint64_t(sectorSize), size_t(sectorSize), uint8_t(0));
            for (uint64_t k = 0; k < count && k + sectorsPerRecord <= reach; ++k) {
                const std::span<const uint8_t> bytes(buffer.data() + k * uint64_t(sectorSize), size_t(recordBytes));
                if (bytes[0] != 'F' || !IsFileRecordHeader(bytes)) continue;
                const uint64_t rel = first + k - partitionStart;
                const uint64_t lcn = rel / sectorsPerCluster;
                if (inRanges(held, lcn)) continue;
                const CNTFSFileRecord record(bytes);
                // A record of another size is of another volume (one formatted over this one or under it),
                // whose numbers say nothing of this table's places.
                if (!record.IsValid() || !record.HasRecordNumber() || record.GetAllocatedSize() != recordBytes)
                    continue;
                const uint64_t offset = uint64_t(record.GetRecordNumber()) * recordBytes;
                // The record must lie at its own offset in its cluster.
                if (offset % clusterBytes != (rel % sectorsPerCluster) * uint64_t(sectorSize)) continue;
                const uint64_t vcn = offset / clusterBytes;
                for (uint64_t c = 0; c < recordClusters && vcn + c < clusters; ++c) {
                    if (inRanges(mappedVcns, vcn + c)) continue;
                    Place& place = places[vcn + c];
                    if (place.lcn < 0 || record.GetLogSequenceNumber() > place.lsn)
                        place = {int64_t(lcn + c), record.GetLogSequenceNumber()};
                }
            }
        }
    }
    std::vector<CNTFSRun> found;
    for (const auto& [vcn, place] : places) {
        // Consecutive clusters in order make one run.
        if (!found.empty() && found.back().vcn + found.back().length == vcn &&
            found.back().lcn + int64_t(found.back().length) == place.lcn)
            ++found.back().length;
        else
            found.push_back({place.lcn, vcn, 1});
    }
    for (const CNTFSRun& run : found) runs.Append(run);
    runs.SortByVcn();
    // Clusters of the table no record was found in (never written, or unreadable) stay holes, so that every
    // record after them keeps its number.
    std::vector<CNTFSRun> holes;
    uint64_t next = 0;
    for (const CNTFSRun& run : runs.Runs()) {
        if (run.vcn > next) holes.push_back({-1, next, run.vcn - next});
        next = std::max(next, run.vcn + std::min(run.length, UINT64_MAX - run.vcn));
    }
    if (!holes.empty()) {
        for (const CNTFSRun& hole : holes) runs.Append(hole);
        runs.SortByVcn();
    }
    return places.size();
}
