// Which table of a volume keeps its files from being found when sectors fail: the master file table where the
// NTFS boot sector places it (in the volume's own sector size), the FAT only when every copy fails.
#include "filesystems/partitions/UnreadableTables.h"
#include "filesystems/partitions/tests/PartitionTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

TEST(UnreadableTables, TheTableOnTheFailingSectorsIsNamed)
{
    struct Case {
        const char* name;
        int32_t deviceSectorSize;
        uint64_t volumeStart;
        bool ntfs;
        std::vector<uint64_t> failing; // device sectors
        UnreadTable expected;
    };
    // NTFS: $MFT at cluster 4 of 4096 bytes, 16384 bytes into the volume. FAT16: one reserved sector, two
    // copies of 32 sectors.
    const Case cases[] = {
        {"ntfs mft fails", 512, 2048, true, {2048 + 32}, UnreadTable::MasterFileTable},
        {"ntfs sector before the mft fails", 512, 2048, true, {2048 + 31}, UnreadTable::None},
        {"ntfs of 4096-byte sectors", 4096, 0, true, {4}, UnreadTable::MasterFileTable},
        {"ntfs boot sector fails", 512, 0, true, {0, 32}, UnreadTable::None},
        {"fat both copies fail", 512, 0, false, {1, 33}, UnreadTable::Fat},
        {"fat second copy reads", 512, 0, false, {1}, UnreadTable::None},
        {"fat first copy reads", 512, 0, false, {33}, UnreadTable::None},
        {"fat clean", 512, 0, false, {}, UnreadTable::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parttest::SparseDevice device(100000, c.deviceSectorSize);
        if (c.ntfs) {
            device.Write(c.volumeStart, parttest::MakeNtfsBootSector(60000, uint16_t(c.deviceSectorSize)));
        } else {
            parttest::FatBootOptions fat;
            device.Write(c.volumeStart, parttest::MakeFatBootSector(fat));
        }
        for (uint64_t s : c.failing) device.FailSector(s);
        EXPECT_EQ(FindUnreadableTable(&device, c.volumeStart), c.expected);
    }
    // No volume there, or no device.
    parttest::SparseDevice empty(1000);
    empty.FailSector(1);
    EXPECT_EQ(FindUnreadableTable(&empty, 0), UnreadTable::None);
    EXPECT_EQ(FindUnreadableTable(nullptr, 0), UnreadTable::None);
}
