// A volume whose first sector cannot be read, shown with the copy of its boot sector in its place: what reads
// the volume from its boot sector on (the tree builders) then reads it as if the first sector were whole. The
// lost-partition search hands it out for a volume it found by that copy.
#pragma once

#include "core/devices/IStorageDevice.h"

#include <memory>

// Owns the window over the volume, not the disk (which must outlive it). Thread safety is the disk's.
class CBackupBootSectorDevice : public IStorageDevice {
public:
    // copyDiskSector: where the copy lies on the disk, in the disk's sectors (often just past the window's end).
    CBackupBootSectorDevice(std::unique_ptr<IStorageDevice> volume, IStorageDevice* disk, uint64_t copyDiskSector);

    // Sector 0 is read from the copy; every other sector from the volume.
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount) override;
    uint64_t GetSectorCount() override { return m_volume->GetSectorCount(); }
    int32_t GetSectorSize() override { return m_volume->GetSectorSize(); }
    bool Open() override { return true; }
    bool Close() override { return true; }

    IStorageDevice* GetVolume() const { return m_volume.get(); }

private:
    std::unique_ptr<IStorageDevice> m_volume;
    IStorageDevice* m_disk;
    uint64_t m_copyDiskSector;
};
