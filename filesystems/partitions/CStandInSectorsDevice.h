// A volume some of whose first sectors cannot be read, shown with copies standing in for them (the copy of a
// boot sector, a backup superblock): what reads the volume from its start (the tree builders) then reads it as if
// those sectors were whole. The lost-partition search hands it out for a volume it found by such a copy.
#pragma once

#include "core/devices/IStorageDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

// Owns the window over the volume. Thread safety is the window's.
class CStandInSectorsDevice : public IStorageDevice {
public:
    // The bytes stand in for whole sectors of the volume from firstSector on (a partial last sector is dropped).
    CStandInSectorsDevice(std::unique_ptr<IStorageDevice> volume, uint64_t firstSector, std::vector<uint8_t> bytes);

    // The sectors stood in for are read from the copy, every other sector from the volume.
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount) override;
    uint64_t GetSectorCount() override { return m_volume->GetSectorCount(); }
    int32_t GetSectorSize() override { return m_volume->GetSectorSize(); }
    bool Open() override { return true; }
    bool Close() override { return true; }

    IStorageDevice* GetVolume() const { return m_volume.get(); }
    // The first sector stood in for, and the bytes standing in (whole sectors).
    uint64_t GetFirstStandInSector() const { return m_first; }
    const std::vector<uint8_t>& GetStandInBytes() const { return m_bytes; }

private:
    std::unique_ptr<IStorageDevice> m_volume;
    uint64_t m_first;
    uint64_t m_count; // sectors stood in for
    std::vector<uint8_t> m_bytes;
};
