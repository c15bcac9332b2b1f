// The ext2/ext3 test of the lost-partition search: a primary superblock 1024 bytes after the candidate
// sector from which the whole file system opens.
#pragma once

#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/partitions/IPartitionFileSystemSearchController.h"

#include <memory>
#include <vector>

class CPartitionEXT2SearchController : public IPartitionFileSystemSearchController {
public:
    void SetDevice(IStorageDevice* disk) override { m_disk = disk; }
    int CheckSector(std::span<const uint8_t> bytes, uint64_t sector, CLostPartitionRecord& record) override;
    // The superblock's magic 1024 bytes on.
    bool MayBeginAt(std::span<const uint8_t> bytes) const override;
    // Notes which starts were reported by a volume's own first sectors.
    void TakePartitionsFoundLate(std::span<const FoundPartitionExtent> found,
                                 std::vector<CLostPartitionRecord>& records) override;
    // The volumes found by a backup superblock whose primary place another ext2 made there since took, where that
    // one was reported at the same start (one partition a start): judged against as the partitions are.
    void TakeVolumesWithoutRecord(std::vector<std::unique_ptr<CSearchedPartitionInfo>>& volumes) override;

private:
    // A backup superblock (group 1 on) whose file system's primary one cannot be read, or is another file
    // system's: the partition it belongs to, read with the copy in the primary's place.
    int CheckBackupCopy(std::span<const uint8_t> bytes, uint64_t sector, CLostPartitionRecord& record);
    // The volume of that copy with the descriptor table that follows it, kept for TakeVolumesWithoutRecord when
    // the table is whole and valid.
    void KeepOvertakenVolume(std::span<const uint8_t> copy, uint64_t copySector);

    IStorageDevice* m_disk = nullptr; // not owned
    std::vector<std::unique_ptr<CExt2SearchedPartitionInfo>> m_overtaken;
    std::vector<uint64_t> m_ownStarts;
};
