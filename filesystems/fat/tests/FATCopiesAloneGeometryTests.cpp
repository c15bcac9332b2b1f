// The data start and cluster size of a FAT16 whose boot sector is gone, from its two table copies (sectors 1 and
// 5, four sectors each: 1022 clusters at most), its root (sectors 9 to 12) and the folders below its first file
// sector, or else the files its root lists. Its clusters are four sectors from sector 13.
#include "filesystems/fat/FATCopiesAloneGeometry.h"

#include "core/Crc.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/fat/tests/FATTestBytes.h"
#include "filesystems/tree/FileSystemKind.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace fattest;
using testsupport::MemoryDevice;

namespace {

constexpr uint64_t kVolumeSectors = 4096;

void PutCopies(MemoryDevice& device, std::initializer_list<std::pair<uint32_t, uint16_t>> links)
{
    for (const uint64_t copy : {1u, 5u}) {
        uint8_t* t = device.Sector(copy);
        Put16(t, 0xFFF8);
        Put16(t + 2, 0xFFFF);
        for (const auto& [cluster, next] : links) Put16(t + 2 * cluster, next);
    }
}

void PutFolderStart(MemoryDevice& device, uint64_t sector, uint32_t cluster)
{
    EntryParams dot;
    dot.name = ".";
    dot.ext = "";
    dot.attr = 0x10;
    dot.cluster = cluster;
    EntryParams dotDot = dot;
    dotDot.name = "..";
    dotDot.cluster = 0;
    device.Write(sector * 512, MakeEntry(dot).data(), 32);
    device.Write(sector * 512 + 32, MakeEntry(dotDot).data(), 32);
}

void PutRootFile(MemoryDevice& device, int index, uint32_t cluster, uint32_t size, bool deleted = false)
{
    EntryParams file;
    file.name = deleted ? "\xE5ILE" : "FILE" + std::to_string(index);
    file.ext = "BIN";
    file.cluster = cluster;
    file.size = size;
    device.Write(9 * 512 + uint64_t(index) * 32, MakeEntry(file).data(), 32);
}

} // namespace

TEST(FATCopiesAloneGeometry, FoldersTheTableHoldsGiveTheDataStartAndTheTableTheClusterSize)
{
    struct Case {
        const char* what;
        uint64_t firstFileSector;
        std::function<void(MemoryDevice&)> shape;
        std::vector<FATClusterGeometry> expected;
    };
    const Case cases[] = {
        {"a folder in cluster 2, a file's data in cluster 3",
         17,
         [](MemoryDevice& d) {
             PutCopies(d, {{2, 0xFFFF}, {3, 0xFFFF}});
             PutFolderStart(d, 13, 2);
         },
         {{13, 4}}},
        {"a folder in cluster 3 past an empty cluster 2: smaller clusters would not fit the table, larger ones "
         "would put it in the root",
         21,
         [](MemoryDevice& d) {
             PutCopies(d, {{3, 0xFFFF}, {4, 0xFFFF}});
             PutFolderStart(d, 17, 3);
         },
         {{13, 4}}},
        {"a folder whose cluster the table leaves free",
         17,
         [](MemoryDevice& d) {
             PutCopies(d, {{3, 0xFFFF}});
             PutFolderStart(d, 13, 2);
         },
         {}},
        {"no folder below the first file sector",
         13,
         [](MemoryDevice& d) {
             PutCopies(d, {{2, 0xFFFF}});
         },
         {}},
        {"the folder's sector cannot be read",
         17,
         [](MemoryDevice& d) {
             PutCopies(d, {{2, 0xFFFF}, {3, 0xFFFF}});
             PutFolderStart(d, 13, 2);
             d.FailSector(13);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(kVolumeSectors);
        c.shape(device);
        const FATFoundLayout layout{
            0, kVolumeSectors, c.firstFileSector, 0, kFsKindFat16, 1, 4, kFATFlagFoundFAT1 | kFATFlagFoundFAT2};
        const auto table = CreateDoubleFATTable(&device, 1, kFsKindFat16, 4, true, true);
        ASSERT_TRUE(table && table->GetFirstCopy());
        EXPECT_EQ(GeometriesOfCopiesAlone(&device, layout, *table), c.expected);
    }
}

// No folder of the volume lies below its first file sector: the files its root lists give the cluster size (each
// fills the chain the table gives it), and the lowest cluster listed begins at the first file sector.
TEST(FATCopiesAloneGeometry, WithoutAFolderTheRootsFilesAndTheirChainsGiveTheClusterSize)
{
    struct Case {
        const char* what;
        uint64_t firstFileSector;
        std::function<void(MemoryDevice&)> shape;
        std::vector<FATClusterGeometry> expected;
    };
    const Case cases[] = {
        {"a file of two clusters beside one of one",
         13,
         [](MemoryDevice& d) {
             PutCopies(d, {{2, 3}, {3, 0xFFFF}, {4, 0xFFFF}});
             PutRootFile(d, 0, 2, 3000);
             PutRootFile(d, 1, 4, 100);
         },
         {{13, 4}}},
        {"cluster 2 never written: the lowest cluster listed begins at the first file sector",
         17,
         [](MemoryDevice& d) {
             PutCopies(d, {{3, 4}, {4, 0xFFFF}});
             PutRootFile(d, 0, 3, 3000);
         },
         {{13, 4}}},
        {"a deleted file in cluster 2, its chain freed, still marks the lowest cluster",
         13,
         [](MemoryDevice& d) {
             PutCopies(d, {{3, 4}, {4, 0xFFFF}});
             PutRootFile(d, 0, 2, 2048, true);
             PutRootFile(d, 1, 3, 3000);
         },
         {{13, 4}}},
        {"files of one cluster each show no size",
         13,
         [](MemoryDevice& d) {
             PutCopies(d, {{2, 0xFFFF}, {3, 0xFFFF}});
             PutRootFile(d, 0, 2, 100);
             PutRootFile(d, 1, 3, 1500);
         },
         {}},
        {"a file longer than any cluster size its neighbour's chain allows",
         13,
         [](MemoryDevice& d) {
             PutCopies(d, {{2, 3}, {3, 0xFFFF}, {4, 0xFFFF}});
             PutRootFile(d, 0, 2, 3000);
             PutRootFile(d, 1, 4, 5000);
         },
         {}},
        {"the root's sector cannot be read",
         13,
         [](MemoryDevice& d) {
             PutCopies(d, {{2, 3}, {3, 0xFFFF}});
             PutRootFile(d, 0, 2, 3000);
             d.FailSector(9);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(kVolumeSectors);
        c.shape(device);
        const FATFoundLayout layout{
            0, kVolumeSectors, c.firstFileSector, 0, kFsKindFat16, 1, 4, kFATFlagFoundFAT1 | kFATFlagFoundFAT2};
        const auto table = CreateDoubleFATTable(&device, 1, kFsKindFat16, 4, true, true);
        ASSERT_TRUE(table && table->GetFirstCopy());
        EXPECT_EQ(GeometriesOfCopiesAlone(&device, layout, *table), c.expected);
    }
}

// Every file the root lists fits one cluster, so any cluster size above the largest fits them: the table's length
// picks the one whose clusters, up to the furthest the volume can reach, fill it. Here a FAT16 with two copies
// of 24 sectors (6144 entries) from sector 1, its root at sectors 49 to 52, clusters of four sectors from
// sector 53 and 6100 of them, so that it ends at sector 24453.
TEST(FATCopiesAloneGeometry, FilesOfOneClusterEachLeaveTheSizeWhoseClustersFillTheTable)
{
    constexpr uint32_t kTableSectors = 24;
    constexpr uint64_t kDataStart = 53;
    constexpr uint64_t kVolumeEnd = kDataStart + 6100 * 4;
    struct Case {
        const char* what;
        uint32_t largest;   // bytes of the largest file the root lists
        uint64_t layoutEnd; // how far the layout reaches (the older volume's end, or the disk's)
        std::vector<FATClusterGeometry> expected;
    };
    const Case cases[] = {
        {"a file of more than two sectors: four-sector clusters, eight would leave the table half empty",
         1500,
         kVolumeEnd,
         {{kDataStart, 4}}},
        {"the layout reaching past the volume (to the disk's end) bounds it only",
         1500,
         kVolumeEnd + 1500,
         {{kDataStart, 4}}},
        {"files of two sectors at most: of two and four, four fills the table to the layout's end",
         900,
         kVolumeEnd,
         {{kDataStart, 4}}},
        {"files of two sectors at most, the layout's end past the volume's: no size is sure",
         900,
         kVolumeEnd + 1500,
         {}},
        {"no size fits both the files and the table", 5000, kVolumeEnd, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(c.layoutEnd);
        for (const uint64_t copy : {1u, 1u + kTableSectors}) {
            uint8_t* t = device.Sector(copy);
            Put16(t, 0xFFF8);
            Put16(t + 2, 0xFFFF);
            for (uint32_t cluster = 2; cluster < 6; ++cluster) Put16(t + 2 * cluster, 0xFFFF);
        }
        for (int i = 0; i < 4; ++i) {
            EntryParams file;
            file.name = "FILE" + std::to_string(i);
            file.ext = "BIN";
            file.cluster = uint32_t(i + 2);
            file.size = i == 1 ? c.largest : 300;
            device.Write(49 * 512 + uint64_t(i) * 32, MakeEntry(file).data(), 32);
        }
        const FATFoundLayout layout{
            0, c.layoutEnd, kDataStart, 0, kFsKindFat16, 1, kTableSectors, kFATFlagFoundFAT1 | kFATFlagFoundFAT2};
        const auto table = CreateDoubleFATTable(&device, 1, kFsKindFat16, kTableSectors, true, true);
        ASSERT_TRUE(table && table->GetFirstCopy());
        EXPECT_EQ(GeometriesOfCopiesAlone(&device, layout, *table), c.expected);
    }
}

// A FAT12 of 1024-byte sectors made in a partition from sector 128 to 32895 of a disk of 34944 sectors: two
// copies of six sectors from sector 192, its root at sectors 204 to 235, clusters of 16 sectors from sector 236
// (2041 of them, which a table of three 1024-byte sectors numbers just so). Its root lists files of one cluster
// each, of 2000 bytes at most, which clusters of four sectors and up hold alike: where the volume ends tells the
// size, and the copies' length allows no more slack than a 1024-byte sector's rounding.
TEST(FATCopiesAloneGeometry, ThePartitionHoldingTheCopiesEndsTheVolumeTheirTableMustFill)
{
    constexpr uint64_t kDisk = 34944;
    constexpr uint64_t kPartitionStart = 128;
    constexpr uint64_t kPartitionEnd = 32896;
    constexpr uint64_t kDataStart = 236;
    enum class Table { None, Gpt, Mbr, BootCode };
    struct Case {
        const char* what;
        uint64_t diskSectors;
        Table table;
        uint64_t entryFirst, entryEnd; // the one partition the table lists
        std::vector<FATClusterGeometry> expected;
    };
    const Case cases[] = {
        {"a GPT entry ends the volume before the disk does",
         kDisk,
         Table::Gpt,
         kPartitionStart,
         kPartitionEnd,
         {{kDataStart, 16}}},
        {"an MBR entry likewise", kDisk, Table::Mbr, kPartitionStart, kPartitionEnd, {{kDataStart, 16}}},
        {"no table, the disk ending where the volume does", kPartitionEnd, Table::None, 0, 0, {{kDataStart, 16}}},
        {"no table, the disk running on past the volume: no size is sure", kDisk, Table::None, 0, 0, {}},
        {"the table's one partition lies past the copies", kDisk, Table::Gpt, 33000, 34900, {}},
        {"a boot sector's code where the entries would be", kDisk, Table::BootCode, kPartitionStart, kPartitionEnd, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(c.diskSectors);
        if (c.table != Table::None) {
            uint8_t* mbr = device.Sector(0);
            uint8_t* entry = mbr + 446;
            entry[0] = c.table == Table::BootCode ? 0x3C : 0x00;
            entry[4] = c.table == Table::Gpt ? 0xEE : 0x01;
            const uint64_t first = c.table == Table::Gpt ? 1 : c.entryFirst;
            Put32(entry + 8, uint32_t(first));
            Put32(entry + 12, uint32_t((c.table == Table::Gpt ? c.diskSectors : c.entryEnd) - first));
            Put16(mbr + 510, 0xAA55);
        }
        if (c.table == Table::Gpt) {
            uint8_t* header = device.Sector(1);
            std::memcpy(header, "EFI PART", 8);
            Put32(header + 72, 2);
            Put32(header + 80, 128);
            Put32(header + 84, 128);
            uint8_t* entry = device.Sector(2);
            std::fill_n(entry, 16, uint8_t(0xA2));
            Put32(entry + 32, uint32_t(c.entryFirst));
            Put32(entry + 40, uint32_t(c.entryEnd - 1));
            // The header's own LBA and size, and the CRCs of its entries and of itself.
            Put32(header + 12, 92);
            Put32(header + 24, 1);
            Put32(header + 88, Crc32Reflected(entry, 128 * 128));
            Put32(header + 16, Crc32Reflected(header, 92));
        }
        // Clusters 2 to 5 each a chain of one (FAT12: two entries to three bytes).
        for (const uint64_t copy : {192u, 198u}) {
            uint8_t* t = device.Sector(copy);
            const uint8_t head[] = {0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(t, head, sizeof head);
        }
        for (int i = 0; i < 4; ++i) {
            EntryParams file;
            file.name = "FILE" + std::to_string(i);
            file.ext = "BIN";
            file.cluster = uint32_t(i + 2);
            file.size = i == 1 ? 2000 : 300;
            device.Write(204 * 512 + uint64_t(i) * 32, MakeEntry(file).data(), 32);
        }
        // Found with one reserved sector assumed before the copies, running to the disk's end.
        const FATFoundLayout layout{
            191, c.diskSectors - 191, kDataStart, 0, kFsKindFat12, 1, 6, kFATFlagFoundFAT1 | kFATFlagFoundFAT2};
        const auto table = CreateDoubleFATTable(&device, 192, kFsKindFat12, 6, true, true);
        ASSERT_TRUE(table && table->GetFirstCopy());
        EXPECT_EQ(GeometriesOfCopiesAlone(&device, layout, *table), c.expected);
    }
}
