// Partition window with sectors larger than the disk's.
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"

#include "core/devices/CBasicPartitionDevice.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"

#include <algorithm>
#include <cstring>
#include <limits>

// The ratio is disk sectors per window sector: 4096-byte sectors on a 512-byte disk give 8. No
// disk, or a size that is not such a multiple, leaves the ratio 0 and the count 0, so every later
// read is refused.
CLargeSectorPartitionDevice::CLargeSectorPartitionDevice(IStorageDevice* disk, uint64_t firstDiskSector,
                                                         uint64_t sectorCount, int32_t sectorSize)
    : m_disk(disk), m_firstDiskSector(firstDiskSector), m_sectorCount(sectorCount), m_sectorSize(sectorSize), m_ratio(0)
{
    const int32_t diskSize = disk ? disk->GetSectorSize() : 0;
    if (diskSize > 0 && sectorSize >= diskSize && sectorSize % diskSize == 0)
        m_ratio = uint64_t(sectorSize / diskSize);
    else
        m_sectorCount = 0;
}

bool CLargeSectorPartitionDevice::ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount)
{
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t size = uint64_t(m_sectorSize > 0 ? m_sectorSize : 0);
    // Checked before any memset, so the byte count sectorCount * size cannot overflow size_t.
    const bool sizeFits = size != 0 && sectorCount <= std::numeric_limits<size_t>::max() / size;
    if (sectorCount == 0) return true;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // The last test keeps the disk address m_firstDiskSector + firstSector * m_ratio from
    // overflowing uint64_t.
    if (!m_disk || m_ratio == 0 || !sizeFits || firstSector >= m_sectorCount || sectorCount > m_sectorCount ||
        firstSector > (kMax - m_firstDiskSector) / m_ratio) {
        if (sizeFits) std::memset(out, 0, size_t(sectorCount * size));
        return false;
    }
    // Clips at the window's end: asking 10 sectors from 95 of a 100-sector window reads 5 from the
    // disk, and the other 5 are zeroed.
    const uint64_t inside = std::min(sectorCount, m_sectorCount - firstSector);
    const bool result = m_disk->ReadSectors(out, m_firstDiskSector + firstSector * m_ratio, inside * m_ratio);
    std::memset(out + inside * size, 0, size_t((sectorCount - inside) * size));
    return result;
}

std::unique_ptr<IStorageDevice> MakeVolumeWindow(IStorageDevice* disk, uint64_t firstDiskSector, uint64_t sectorCount,
                                                 uint64_t ratio, int32_t sectorSize)
{
    // With ratio 1, sectorSize is not used.
    if (ratio == 1) return std::make_unique<CBasicPartitionDevice>(disk, firstDiskSector, sectorCount);
    return std::make_unique<CLargeSectorPartitionDevice>(disk, firstDiskSector, sectorCount, sectorSize);
}

int32_t DiskSectorSizeOf(IStorageDevice* window)
{
    if (const auto* standIn = dynamic_cast<const CStandInSectorsDevice*>(window)) window = standIn->GetVolume();
    if (const auto* large = dynamic_cast<const CLargeSectorPartitionDevice*>(window))
        return large->GetParent() ? large->GetParent()->GetSectorSize() : 0;
    return window ? window->GetSectorSize() : 0;
}
