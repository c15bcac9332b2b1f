// A partition read in sectors larger than its disk's: a volume laid out in 4096-byte sectors on an image or a
// disk that reads in 512-byte ones (the copy of a drive with 4096-byte sectors). Its first sector is counted in
// the disk's sectors, its size and every read in its own. Never reads outside its range.
#pragma once

#include "core/devices/IStorageDevice.h"

#include <memory>

// Does not own the disk, which must outlive it. Thread safety is the disk's.
class CLargeSectorPartitionDevice : public IStorageDevice {
public:
    // sectorSize: a multiple of the disk's sector size; sectorCount: in sectors of that size.
    CLargeSectorPartitionDevice(IStorageDevice* disk, uint64_t firstDiskSector, uint64_t sectorCount,
                                int32_t sectorSize);

    // Refuses a request that starts at or past the end or asks for more sectors than the window holds (false,
    // buffer zeroed); the part of a request past the end reads as zeros.
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount) override;
    uint64_t GetSectorCount() override { return m_sectorCount; }
    int32_t GetSectorSize() override { return m_sectorSize; }
    bool Open() override { return true; }
    bool Close() override { return true; }

    uint64_t GetStartSector() const { return m_firstDiskSector; }
    IStorageDevice* GetParent() const { return m_disk; }

private:
    IStorageDevice* m_disk;
    uint64_t m_firstDiskSector;
    uint64_t m_sectorCount;
    int32_t m_sectorSize;
    uint64_t m_ratio; // disk sectors per sector of the window; 0 when the sizes do not fit
};

// The window of a volume found at firstDiskSector of disk: a plain partition window when its sectors are the
// disk's (ratio 1), else one read in its own sectors of sectorSize bytes (ratio disk sectors each). sectorCount
// is in the volume's sectors.
std::unique_ptr<IStorageDevice> MakeVolumeWindow(IStorageDevice* disk, uint64_t firstDiskSector, uint64_t sectorCount,
                                                 uint64_t ratio, int32_t sectorSize);

// The sector size of the disk under a volume's window (through a copy standing in for its first sectors and a
// window of larger sectors), in which the volume's record counts its first sector and size; 0 without a window.
int32_t DiskSectorSizeOf(IStorageDevice* window);
