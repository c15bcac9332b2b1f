// Mapping-pair decoding, $DATA run gathering and non-resident reads.
#include "filesystems/ntfs/NtfsMappingPairs.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/tree/MappingPairs.h"

#include <cmath>
#include <cstring>
#include <vector>

// Only the header bytes are walked: each one's low nibble gives the width of the length field and
// its high nibble the width of the offset field, and both fields are skipped unread. For example,
// with bytes 21 xx xx xx 00 the header 0x21 moves pos from 0 to 4, where the zero header gives
// true.
bool IsValidRunList(std::span<const uint8_t> pairs)
{
    size_t pos = 0;
    while (pos < pairs.size()) {
        const uint8_t header = pairs[pos];
        if (header == 0) return true;
        const unsigned lengthBytes = header & 0x0F;
        const unsigned offsetBytes = header >> 4;
        // Fields wider than 4 bytes are refused here, although the decoder itself stops only past
        // 8.
        if (lengthBytes > 4 || offsetBytes > 4) return false;
        pos += 1 + lengthBytes + offsetBytes;
    }
    // The bytes ended without a zero header. This includes a last pair whose fields would end past
    // the span, because pos then jumps beyond size.
    return false;
}

// Sparse runs are stored with lcn -1, and each run's VCN is the sum of the earlier lengths. For
// example, with firstVcn 10 and runs of 3 and 5 clusters, the VCNs are 10 and 13. The count
// returned covers only this call's runs, not what the list held before.
size_t DecodeRunList(std::span<const uint8_t> pairs, CNTFSRunList& list, uint64_t firstVcn)
{
    // The pair format itself is decoded by the found-file tree's decoder; here the runs gain their VCNs.
    std::vector<DataRun> runs;
    DecodeMappingPairs(pairs.data(), pairs.size(), runs);
    uint64_t vcn = firstVcn;
    for (const DataRun& r : runs) {
        list.Append({r.IsSparse() ? -1 : r.firstCluster, vcn, r.length});
        vcn += r.length;
    }
    return runs.size();
}

uint32_t GetMappingPairsLength(std::span<const uint8_t> pairs)
{
    std::vector<DataRun> runs;
    DecodeMappingPairs(pairs.data(), pairs.size(), runs);
    uint32_t total = 0;
    // Each length is cut to 32 bits and the sum wraps modulo 2^32.
    for (const DataRun& r : runs) total += static_cast<uint32_t>(r.length);
    return total;
}

std::optional<uint64_t> AppendAttributeRuns(const CNTFSAttributeHeader& attribute, CNTFSRunList& list,
                                            uint64_t* dataSize)
{
    if (!attribute || attribute.IsNamed() || !attribute.IsNonResident()) return std::nullopt;
    if (!IsValidAttributeHeader(attribute.Bytes())) return std::nullopt;
    const uint64_t firstVcn = attribute.GetStartVcn();
    const auto pairs = attribute.GetMappingPairs();
    uint64_t size = 0;
    // Empty or malformed pairs append nothing, yet the first VCN is still returned, with size 0.
    if (!pairs.empty() && IsValidRunList(pairs)) {
        // Straight into the list: a tree build gathers the runs of every file.
        DecodeRunList(pairs, list, firstVcn);
        size = attribute.GetDataSize();
    }
    if (dataSize) *dataSize = size;
    return firstVcn;
}

bool CollectDataRuns(std::span<const uint8_t> record, CNTFSRunList& list, bool check, uint64_t* dataSize)
{
    // A record holds far fewer than this many attributes; the cap only guards the loop.
    for (int n = 0; n < 1024; ++n) {
        const CNTFSAttributeHeader a = FindAttribute(record, ntfs::kAttrData, n);
        if (!a) return true;
        // A zero-length header marks a damaged record, so the whole gathering fails.
        if (a.GetLength() == 0) return false;
        if (a.IsNamed()) continue;
        if (!a.IsNonResident()) return false;
        if (check && !a.IsCompressed()) {
            // An extent from VCN 0 to VCN 99 must map exactly 100 clusters.
            const uint64_t expected = a.GetLastVcn() - a.GetStartVcn() + 1;
            if (GetMappingPairsLength(a.GetMappingPairs()) != expected) return false;
        }
        uint64_t size = 0;
        const auto firstVcn = AppendAttributeRuns(a, list, &size);
        // Only the extent starting at VCN 0 supplies the data size. An extent refused by
        // AppendAttributeRuns is passed over silently.
        if (firstVcn && *firstVcn == 0 && dataSize) *dataSize = size;
    }
    return true;
}

bool ReadNonResidentData(std::span<const uint8_t> pairs, std::span<uint8_t> buffer, uint64_t partitionStart,
                         uint32_t sectorsPerCluster, IStorageDevice* device)
{
    if (!device || sectorsPerCluster == 0) return false;
    const int32_t sectorSize = device->GetSectorSize();
    if (sectorSize <= 0) return false;
    if (!buffer.empty()) std::memset(buffer.data(), 0, buffer.size());
    CNTFSRunList runs;
    DecodeRunList(pairs, runs);
    uint64_t bytesDone = 0;
    for (const CNTFSRun& run : runs.Runs()) {
        // Sizes in bytes, compared against what is left so that nothing wraps.
        const uint64_t maxSectors = (buffer.size() - bytesDone) / uint64_t(sectorSize);
        if (run.length > maxSectors / sectorsPerCluster) break;
        const uint64_t count = run.length * sectorsPerCluster;
        if (!run.IsSparse()) {
            // A cluster number whose sector would not fit in 64 bits is skipped; reads past the device fail there.
            const uint64_t lcn = static_cast<uint64_t>(run.lcn);
            if (count > 0 && lcn <= (~uint64_t(0) - partitionStart) / sectorsPerCluster)
                device->ReadSectors(buffer.data() + bytesDone, partitionStart + lcn * sectorsPerCluster, count);
        }
        // Sparse runs and unread runs still advance the offset, so later runs land at their own
        // place.
        bytesDone += count * uint64_t(sectorSize);
    }
    // Failed reads are not reported, so true means only that the device was usable.
    return true;
}

uint8_t SectorsPerClusterFromSize(uint64_t dataSize, uint64_t clusters, int sectorSize)
{
    if (clusters == 0 || sectorSize <= 0) return 0;
    // For example, 262144 bytes over 64 clusters of 512-byte sectors gives q = 8, so 8 is
    // returned, while q = 3 rounds up to 4. A data size of 0 gives q = 0, and q above 128 matches
    // no power, so both return 0.
    const double q = std::ceil(double(dataSize) / double(clusters) / double(sectorSize));
    for (uint32_t p = 1; p <= 128; p <<= 1)
        if (q >= 1 && q <= p) return static_cast<uint8_t>(p);
    return 0;
}

bool DeriveSectorsPerCluster(std::span<const uint8_t> record, int sectorSize, uint8_t& sectorsPerCluster)
{
    // kNoSize stays in dataSize when no unnamed extent starts at VCN 0, which makes the derivation
    // fail.
    constexpr uint64_t kNoSize = ~uint64_t(0);
    CNTFSRunList runs;
    uint64_t dataSize = kNoSize;
    if (!CollectDataRuns(record, runs, true, &dataSize) || dataSize == kNoSize) return false;
    // The list's GetRunListLength serves as the cluster count.
    sectorsPerCluster = SectorsPerClusterFromSize(dataSize, runs.GetRunListLength(), sectorSize);
    return true;
}

bool NtfsIsRecordIndexAt(uint64_t sector, uint64_t n, uint64_t partitionStart, uint32_t sectorsPerCluster)
{
    if (sectorsPerCluster == 0 || sector < partitionStart) return false;
    const uint64_t rel = sector - partitionStart;
    // With partitionStart 2048 and 8 sectors per cluster, sector 2088 gives rel 40, so it is true
    // only for n = 5.
    return rel % sectorsPerCluster == 0 && rel / sectorsPerCluster == n;
}
