// The FAT test of the lost-partition search: a FAT12, FAT16 or FAT32 boot sector whose first table copy
// starts where its reserved sectors end.
#pragma once

#include "filesystems/partitions/IPartitionFileSystemSearchController.h"

class CFATDBR;

class CPartitionFATSearchController : public IPartitionFileSystemSearchController {
public:
    void SetDevice(IStorageDevice* disk) override;
    int CheckSector(std::span<const uint8_t> bytes, uint64_t sector, CLostPartitionRecord& record) override;
    uint64_t GetUnreadableStarts() const override { return m_unreadableStarts; }
    // The boot-sector signature at bytes 510 and 511.
    bool MayBeginAt(std::span<const uint8_t> bytes) const override
    {
        return bytes.size() >= 512 && bytes[510] == 0x55 && bytes[511] == 0xAA;
    }

private:
    // Whether the volume the boot sector describes begins at the sector (a copy of its first table sector where
    // the boot sector says); if so, the record is filled. ratio: disk sectors per sector of the volume.
    bool FillVolumeAt(const CFATDBR& boot, uint64_t sector, uint64_t ratio, CLostPartitionRecord& record);

    IStorageDevice* m_disk = nullptr; // not owned
    int32_t m_sectorSize = 512;
    uint64_t m_unreadableStarts = 0;
};
