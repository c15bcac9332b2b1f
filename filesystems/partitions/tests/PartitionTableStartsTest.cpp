// Which partition of the table a found volume was made in: one whose first sector the table names, or a FAT
// found without its boot sector (its start guessed back from its data) whose data lies in a partition.
#include "filesystems/partitions/PartitionTableStarts.h"

#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/tree/FileSystemKind.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Placement {
    const char* what;
    uint64_t start;    // the volume's first sector, as found
    uint64_t data;     // its data area's first sector
    uint16_t reserved; // its reserved sectors, as found
    bool boot;         // found by its boot sector
    std::optional<uint64_t> tableStart;
};

TEST(PartitionTableStarts, AVolumeIsInThePartitionItsDataLiesIn)
{
    // One partition at 80000 of 196608 sectors.
    const PartitionTableExtents table{{80000, 196608}};
    const Placement cases[] = {
        {"boot sector at the table's start", 80000, 83034, 8, true, 80000},
        {"boot sector elsewhere", 80060, 83034, 8, true, std::nullopt},
        {"folders alone, start guessed before the partition", 79975, 83034, 8, false, 80000},
        {"folders alone, start guessed inside it", 80060, 83034, 8, false, 80000},
        {"folders alone, data before the partition", 78000, 79900, 8, false, std::nullopt},
        {"folders alone, data past the partition's end", 276000, 276608, 8, false, std::nullopt},
        {"folders alone, guess further back than a reserved area reaches", 80000 - 0x10000, 83034, 8, false,
         std::nullopt},
    };
    for (const Placement& c : cases) {
        CFATSearchedPartitionInfo fat;
        fat.nFileSystemKind = kFsKindFat32;
        fat.u64StartSector = c.start;
        fat.u64DataAreaStartSector = c.data;
        fat.u64SectorsCount = 100000;
        fat.SetReservedSectors(c.reserved);
        if (c.boot) fat.AddFlags(kFATFlagFAT32Boot);
        EXPECT_EQ(TableStartOf(table, fat), c.tableStart) << c.what;
    }
}

} // namespace
