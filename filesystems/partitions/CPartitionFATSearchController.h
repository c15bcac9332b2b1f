// The FAT test of the lost-partition search: a FAT12, FAT16 or FAT32 boot sector whose first table copy
// starts where its reserved sectors end.
#pragma once

#include "filesystems/partitions/IPartitionFileSystemSearchController.h"

class CPartitionFATSearchController : public IPartitionFileSystemSearchController {
public:
    void SetDevice(IStorageDevice* disk) override;
    int CheckSector(std::span<const uint8_t> bytes, uint64_t sector, CLostPartitionRecord& record) override;
    // The boot-sector signature at bytes 510 and 511.
    bool MayBeginAt(std::span<const uint8_t> bytes) const override
    {
        return bytes.size() >= 512 && bytes[510] == 0x55 && bytes[511] == 0xAA;
    }

private:
    IStorageDevice* m_disk = nullptr; // not owned
    int32_t m_sectorSize = 512;
};
