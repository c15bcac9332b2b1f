// The FAT test of the lost-partition search: a FAT12, FAT16 or FAT32 boot sector whose first table copy
// starts where its reserved sectors end (or, every copy failing there, whose root holds directory entries);
// and, once the whole disk was read, a FAT volume whose boot sector is gone (a FAT32 its copy too), placed by its
// table copies, root and folders as format recovery places it.
#pragma once

#include "filesystems/partitions/IPartitionFileSystemSearchController.h"

#include <memory>
#include <vector>

class CFATDBR;
class CFATSearchController;
class CFATSearchedPartitionInfo;
class CSearchedPartitionInfo;

class CPartitionFATSearchController : public IPartitionFileSystemSearchController {
public:
    CPartitionFATSearchController();
    ~CPartitionFATSearchController() override;
    void SetDevice(IStorageDevice* disk) override;
    // The format scan that sees every sector of the whole-disk pass starts afresh.
    void Begin() override;
    void LookAtBlock(std::span<const uint8_t> bytes, uint64_t first) override;
    // The FAT volumes without a boot sector that the format scan hands out with their table copies placed,
    // each read through a boot sector made from that layout (standing in for the lost one). None that overlaps a
    // partition found otherwise (that one's own first sectors excepted: a volume formatted over it wrote them),
    // unless the partition table begins a partition with it and names none at that one's start (then it was made
    // over that one since, and is placed at the table's start); nor two such volumes that overlap each other:
    // which of them is newer is format recovery's to judge.
    void TakePartitionsFoundLate(std::span<const FoundPartitionExtent> found,
                                 std::vector<CLostPartitionRecord>& records) override;
    // The volumes the format scan found without a boot sector that got no record: known by their folders alone,
    // or not taken above.
    void TakeVolumesWithoutRecord(std::vector<std::unique_ptr<CSearchedPartitionInfo>>& volumes) override;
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
    // The record of a volume the format scan placed without its boot sector, read from start (at or before its
    // first table, its reserved sectors reaching that) through a boot sector made from its layout; false where
    // that layout cannot be told by a boot sector of its own type.
    bool FillVolumeWithoutBoot(const CFATSearchedPartitionInfo& volume, uint64_t start,
                               CLostPartitionRecord& record) const;

    IStorageDevice* m_disk = nullptr; // not owned
    int32_t m_sectorSize = 512;
    uint64_t m_unreadableStarts = 0;
    std::unique_ptr<CFATSearchController> m_scan; // from Begin until the partitions found late are taken
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> m_withoutRecord;
};
