// The ext2/ext3 test of the lost-partition search: a primary superblock 1024 bytes after the candidate
// sector from which the whole file system opens.
#pragma once

#include "filesystems/partitions/IPartitionFileSystemSearchController.h"

class CPartitionEXT2SearchController : public IPartitionFileSystemSearchController {
public:
    void SetDevice(IStorageDevice* disk) override { m_disk = disk; }
    int CheckSector(std::span<const uint8_t> bytes, uint64_t sector, CLostPartitionRecord& record) override;
    // The superblock's magic 1024 bytes on.
    bool MayBeginAt(std::span<const uint8_t> bytes) const override;

private:
    // A backup superblock (group 1 on) whose file system's primary one cannot be read: the partition it belongs
    // to, read with the copy in the primary's place.
    int CheckBackupCopy(std::span<const uint8_t> bytes, uint64_t sector, CLostPartitionRecord& record);

    IStorageDevice* m_disk = nullptr; // not owned
};
