// A volume read with copies in place of sectors that cannot be read.
#include "filesystems/partitions/CStandInSectorsDevice.h"

#include <algorithm>
#include <cstring>

CStandInSectorsDevice::CStandInSectorsDevice(std::unique_ptr<IStorageDevice> volume, uint64_t firstSector,
                                             std::vector<uint8_t> bytes)
    : m_volume(std::move(volume)), m_first(firstSector), m_count(0), m_bytes(std::move(bytes))
{
    const int32_t size = m_volume ? m_volume->GetSectorSize() : 0;
    if (size > 0) m_count = m_bytes.size() / uint64_t(size);
}

bool CStandInSectorsDevice::ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount)
{
    const int32_t signedSize = m_volume->GetSectorSize();
    const uint64_t end = firstSector + sectorCount;
    if (signedSize <= 0 || m_count == 0 || end < firstSector || end <= m_first || firstSector >= m_first + m_count)
        return m_volume->ReadSectors(buffer, firstSector, sectorCount);
    const uint64_t size = uint64_t(signedSize);
    auto* out = static_cast<uint8_t*>(buffer);
    // Before the stand-ins, the stand-ins, after them.
    const uint64_t from = std::max(firstSector, m_first), to = std::min(end, m_first + m_count);
    bool result = true;
    if (from > firstSector) result = m_volume->ReadSectors(out, firstSector, from - firstSector) && result;
    std::memcpy(out + (from - firstSector) * size, m_bytes.data() + (from - m_first) * size,
                size_t((to - from) * size));
    if (end > to) result = m_volume->ReadSectors(out + (to - firstSector) * size, to, end - to) && result;
    return result;
}
