// A FAT32 formatted over an older volume claims, in doubt, the clusters its allocator handed out and gave up since:
// a file deleted there whose entry is gone left no trace in the table or a folder, but wrote over the older files.
#include "filesystems/partitions/NewerVolumeClusters.h"

#include "filesystems/common/CVolumeSectorClaims.h"
#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/tree/FileSystemKind.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

} // namespace

TEST(NewerFatHandedOutClusters, ClustersHandedOutAndFreedSinceAreHeldInDoubt)
{
    // A 40 MiB FAT32 of 512-byte clusters over an older volume (an ext2 whose superblock it took) holding A.BIN
    // (clusters 3-8) and B.BIN (9-14), 3000 bytes each; one of them deleted and its entry cleared as a slot taken
    // since leaves it, so nothing but the table's highest cluster in use and the FSInfo sector (the last cluster
    // handed out: 14) tell that it was written.
    const testsupport::TempDir dir;
    const std::string img = (dir / "disk.img").string();
    const std::string file = (dir / "f.bin").string();
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(char(i * 13 + 5));
    }
    struct Case {
        const char* name;
        const char* deleted;
        bool freeCountStale; // the FSInfo free count leaves clusters past its hint in use
        bool heldInDoubt;    // the deleted file's clusters
        uint32_t freedFirst, freedLast;
    };
    const Case cases[] = {
        {"last file deleted: the FSInfo hint reaches past the table's highest cluster in use", "B.BIN", false, true, 9,
         14},
        {"an FSInfo whose free count the allocator cannot have left is not taken", "B.BIN", true, false, 9, 14},
        {"first file deleted: below the table's highest cluster in use", "A.BIN", true, true, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string make = "rm -f '" + img + "' && truncate -s 40M '" + img + "' && mkfs.fat -F 32 -s 1 -R 32 '" +
                                 img + "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" + file +
                                 "' ::A.BIN && MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" + file +
                                 "' ::B.BIN && MTOOLS_SKIP_CHECK=1 mdel -i '" + img + "' ::" + c.deleted;
        if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "mkfs.fat or mtools is missing";
        std::ifstream in(img, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), 40u << 20);
        const uint64_t reserved = bytes[14] | bytes[15] << 8;
        const uint32_t spf = U32(bytes, 36);
        const uint64_t data = reserved + 2 * uint64_t(spf);
        ASSERT_EQ(bytes[13], 1);
        ASSERT_EQ(U32(bytes, 512 + 492), 14u); // the last cluster handed out
        // The deleted entry names no cluster any more.
        for (size_t at = data * 512; at < data * 512 + 512; at += 32)
            if (bytes[at] == 0xE5) {
                std::fill_n(bytes.begin() + at + 20, 2, 0);
                std::fill_n(bytes.begin() + at + 26, 6, 0);
            }
        if (c.freeCountStale) PutU32(bytes, 512 + 488, 10);
        testsupport::MemoryDevice device(bytes);

        CExt2SearchedPartitionInfo older;
        older.u64StartSector = 0;
        older.u64SectorsCount = bytes.size() / 512;
        CFATSearchedPartitionInfo fat;
        fat.nFileSystemKind = kFsKindFat32;
        fat.u64StartSector = 0;
        fat.u64SectorsCount = bytes.size() / 512;
        fat.u64DataAreaStartSector = data;
        fat.SetSectorsPerCluster(1);
        fat.SetReservedSectors(uint16_t(reserved));
        fat.SetSectorsPerFAT(spf);
        fat.SetRoot(2);
        fat.AddFlags(kFATFlagFAT32Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT2);
        const CSearchedPartitionList found{&older, &fat};
        const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, older, &device);

        const auto sectorOf = [&](uint32_t cluster) { return data + cluster - 2; };
        for (uint32_t cluster = c.freedFirst; cluster <= c.freedLast; ++cluster) {
            SCOPED_TRACE("cluster " + std::to_string(cluster));
            EXPECT_EQ(held.HoldsAny(sectorOf(cluster), 1), c.heldInDoubt);
            EXPECT_FALSE(held.WroteAny(sectorOf(cluster), 1));
        }
        // The live file's clusters are written; those never handed out are not claimed.
        const uint32_t live = c.deleted == std::string("A.BIN") ? 9 : 3;
        EXPECT_TRUE(held.WroteAny(sectorOf(live), 1));
        EXPECT_FALSE(held.HoldsAny(sectorOf(15), 100));
    }
}

TEST(NewerFatHandedOutClusters, FolderPartsPastTheTablesLastClusterNameWhatItsAllocatorGaveOut)
{
    // A 20 MiB FAT16 of 512-byte clusters over an older volume: A.BIN (clusters 2-7) stays; folder D (first
    // cluster 8) took 20 one-cluster files, a second cluster once its first was full of entries, and BIG.BIN of
    // 3000 bytes last, and was deleted with all it held. The table holds nothing past A.BIN, and D's deleted
    // entry leads to its first cluster alone: only D's second cluster, linked by no chain now, still names
    // BIG.BIN's clusters, which wrote over the older volume's files.
    const testsupport::TempDir dir;
    const std::string img = (dir / "disk.img").string();
    const std::string file = (dir / "f.bin").string();
    const std::string small = (dir / "s.bin").string();
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(char(i * 13 + 5));
        std::ofstream(small, std::ios::binary) << "small";
    }
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    std::string make = "truncate -s 20M '" + img + "' && mkfs.fat -F 16 -s 1 -r 512 '" + img + "' && " + mtools +
                       "mcopy -i '" + img + "' '" + file + "' ::A.BIN && " + mtools + "mmd -i '" + img + "' ::D";
    for (int i = 0; i < 20; ++i)
        make += " && " + mtools + "mcopy -i '" + img + "' '" + small + "' ::D/F" + std::to_string(10 + i) + ".BIN";
    make += " && " + mtools + "mcopy -i '" + img + "' '" + file + "' ::D/BIG.BIN && " + mtools + "mdeltree -i '" + img +
            "' ::D";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "mkfs.fat or mtools is missing";
    std::ifstream in(img, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 20u << 20);
    ASSERT_EQ(bytes[13], 1);
    const uint64_t reserved = bytes[14] | bytes[15] << 8;
    const uint64_t spf = bytes[22] | bytes[23] << 8;
    const uint64_t rootSectors = 512 * 32 / 512;
    const uint64_t data = reserved + 2 * spf + rootSectors;
    const auto sectorOf = [&](uint32_t cluster) { return data + cluster - 2; };
    // BIG.BIN's clusters, as D's second cluster names them: the last deleted entry there.
    uint32_t bigFirst = 0;
    for (uint32_t cluster = 9; cluster < 40 && bigFirst == 0; ++cluster) {
        const size_t at = size_t(sectorOf(cluster)) * 512;
        if (std::string(reinterpret_cast<const char*>(&bytes[at]), 11) == ".          ") continue;
        for (size_t e = at; e < at + 512; e += 32)
            if (bytes[e] == 0xE5 && std::string(reinterpret_cast<const char*>(&bytes[e + 1]), 10) == "IG     BIN")
                bigFirst = bytes[e + 26] | bytes[e + 27] << 8;
    }
    ASSERT_GT(bigFirst, 20u) << "BIG.BIN is named in a cluster of D past its first";

    CExt2SearchedPartitionInfo older;
    older.u64StartSector = 0;
    older.u64SectorsCount = bytes.size() / 512;
    CFATSearchedPartitionInfo fat;
    fat.nFileSystemKind = kFsKindFat16;
    fat.u64StartSector = 0;
    fat.u64SectorsCount = bytes.size() / 512;
    fat.u64DataAreaStartSector = data;
    fat.SetSectorsPerCluster(1);
    fat.SetReservedSectors(uint16_t(reserved));
    fat.SetSectorsPerFAT(uint32_t(spf));
    fat.SetRoot(uint32_t(rootSectors));
    fat.AddFlags(kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT2);
    const CSearchedPartitionList found{&older, &fat};
    testsupport::MemoryDevice device(bytes);
    const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, older, &device);

    EXPECT_TRUE(held.WroteAny(sectorOf(2), 6)); // A.BIN
    for (uint32_t cluster = bigFirst; cluster < bigFirst + 6; ++cluster) {
        SCOPED_TRACE("cluster " + std::to_string(cluster));
        EXPECT_TRUE(held.HoldsAny(sectorOf(cluster), 1));
    }
    // Past what its entries name, nothing was handed out.
    EXPECT_FALSE(held.HoldsAny(sectorOf(bigFirst + 6), 100));
}
