// fuzz-target: salvix_partitions
// A 256 MiB volume whose pages the input lists (see PagedFuzzDevice), with its first sector, its sectors 2 and
// 3 (an ext2 primary superblock) or the sector its FAT boot sector names as the first FAT's failing, as the
// input's first byte chooses: the copies that stand in for them (a boot sector's copy, the second FAT, a
// backup superblock of any layout mke2fs makes), the volume analysers read through them and the volume read
// through them at its first sectors.
#include "filesystems/partitions/VolumeMetadataCopies.h"
#include "filesystems/partitions/VolumesReport.h"
#include "fuzz/common/PagedFuzzDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Fails every read that touches the sectors from first to last.
class FailingSectors : public IStorageDevice {
public:
    FailingSectors(IStorageDevice* inner, uint64_t first, uint64_t last) : m_inner(inner), m_first(first), m_last(last)
    {
    }
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount) override
    {
        if (sectorCount != 0 && firstSector <= m_last && firstSector + sectorCount - 1 >= m_first) return false;
        return m_inner->ReadSectors(buffer, firstSector, sectorCount);
    }
    uint64_t GetSectorCount() override { return m_inner->GetSectorCount(); }
    int32_t GetSectorSize() override { return m_inner->GetSectorSize(); }
    bool Open() override { return true; }
    bool Close() override { return true; }

private:
    IStorageDevice* m_inner;
    uint64_t m_first;
    uint64_t m_last;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 22) return -1;
    fuzz::PagedFuzzDevice paged({data + 1, size - 1}, 512, (256ull << 20) / 512);
    // The reserved-sector count of a FAT boot sector, where the first FAT begins.
    const std::vector<uint8_t> boot = paged.BytesAt(0, 512);
    const uint64_t fatStart = uint64_t(boot[14]) | uint64_t(boot[15]) << 8;
    const std::pair<uint64_t, uint64_t> failing[] = {{0, 0}, {2, 3}, {fatStart, fatStart}};
    const auto& [first, last] = failing[data[0] % 3];
    FailingSectors volume(&paged, first, last);

    volatile uint64_t sink = 0;
    VolumeMetadataCopy copy = FindVolumeMetadataCopy(&volume);
    sink = sink + copy.firstSector + copy.bytes.size() + copy.unreadableSectors;
    VolumeMetadataReading reading = ReadVolumeMetadataThroughCopies(&volume);
    if (reading.standIn) {
        const VolumeIdentity identity = IdentifyVolumeFileSystem(reading.standIn.get());
        sink = sink + uint64_t(identity.kind) + identity.totalSectors;
        std::vector<uint8_t> sectors(8 * 512);
        sink = sink + (reading.standIn->ReadSectors(sectors.data(), 0, 8) ? 1u : 0u) + sectors[1024];
    }
    (void)sink;
    return 0;
}
