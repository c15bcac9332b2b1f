// A volume read with its boot sector's copy in place of its first sector.
#include "filesystems/partitions/CBackupBootSectorDevice.h"

#include <cstring>

CBackupBootSectorDevice::CBackupBootSectorDevice(std::unique_ptr<IStorageDevice> volume, IStorageDevice* disk,
                                                 uint64_t copyDiskSector)
    : m_volume(std::move(volume)), m_disk(disk), m_copyDiskSector(copyDiskSector)
{
}

bool CBackupBootSectorDevice::ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount)
{
    // Reads that do not start at sector 0, and empty reads, go straight to the volume.
    if (firstSector != 0 || sectorCount == 0) return m_volume->ReadSectors(buffer, firstSector, sectorCount);
    const int32_t size = m_volume->GetSectorSize();
    const int32_t diskSize = m_disk ? m_disk->GetSectorSize() : 0;
    // The copy is read in disk sectors. A 4096-byte volume sector over 512-byte disk sectors reads
    // 8 sectors at m_copyDiskSector.
    if (size <= 0 || diskSize <= 0 || size % diskSize != 0) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    bool result = m_disk->ReadSectors(out, m_copyDiskSector, uint64_t(size / diskSize));
    // Both results are combined, and the second read runs even if the copy failed.
    if (sectorCount > 1) result = m_volume->ReadSectors(out + size, 1, sectorCount - 1) && result;
    return result;
}
