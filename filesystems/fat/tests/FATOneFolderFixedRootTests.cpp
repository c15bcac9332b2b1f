// A FAT12/16 whose boot sector and tables are gone (another volume was formatted over them), found by the one folder
// its root lists: the fixed root before its data makes it a FAT16 with that root, however large the disk beyond it.
#include "filesystems/fat/CFATSearchController.h"

#include "core/CRecoverySettings.h"
#include "filesystems/fat/tests/FATImageBuilder.h"
#include "filesystems/fat/tests/FATTestBytes.h"
#include "filesystems/tree/FileSystemKind.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

using testsupport::MemoryDevice;

namespace one_folder_root {

// entries laid one after another from the start of count sectors, the rest zeros.
std::vector<uint8_t> Entries(const std::vector<fattest::EntryParams>& entries, size_t count)
{
    std::vector<uint8_t> bytes;
    for (const auto& e : entries) {
        const std::vector<uint8_t> raw = fattest::MakeEntry(e);
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
    bytes.resize(count * 512, 0);
    return bytes;
}

struct Found {
    CSearchedPartitionList list;
    ~Found()
    {
        for (auto* p : list) delete p;
    }
};

} // namespace one_folder_root

// The root of a FAT16 of 2-sector clusters (of 112 or 512 entries, named files up to its last) lists one folder, at cluster 36, and the files before and after it; the disk reaches far past
// the volume, so its data to the disk's end would hold a FAT32's count of clusters. Read as a FAT32 its root would
// be cluster 2 (a file's bytes) and every file the fixed root names would be lost, a file read without its table
// then taken whole over the clusters those files hold.
TEST(FATOneFolderFixedRoot, TheRootBeforeTheDataOfOneFolderMakesAFat16)
{
    using namespace one_folder_root;
    struct Row {
        const char* what;
        uint64_t rootSectors;
    };
    for (const Row& row : {Row{"a root of 112 entries", 7}, Row{"a root of 512 entries", 32}}) {
        SCOPED_TRACE(row.what);
        MemoryDevice device(150000);
        const uint64_t data = 3000, root = data - row.rootSectors;
        std::vector<fattest::EntryParams> rootEntries{fattest::File("DIFF", "", 0, 0, 0x08)};
        const size_t listed = size_t(row.rootSectors) * 16 - 1;
        for (size_t i = 0; i + 1 < listed; ++i) {
            char name[9];
            std::snprintf(name, sizeof name, "F%u", unsigned(i));
            rootEntries.push_back(fattest::File(name, "BIN", uint32_t(40 + i), 600));
            if (i == 3) rootEntries.push_back(fattest::Folder("NOTES", 36));
        }
        const auto rootBytes = Entries(rootEntries, size_t(row.rootSectors));
        device.Write(root * 512, rootBytes.data(), rootBytes.size());
        const auto folder = Entries({fattest::File(".", "", 36, 0, 0x10), fattest::File("..", "", 0, 0, 0x10),
                                     fattest::File("A", "BIN", 37, 1054), fattest::File("B", "BIN", 30, 900)},
                                    1);
        device.Write((data + 2 * (36 - 2)) * 512, folder.data(), folder.size());

        CFATSearchController scan;
        scan.SetDevice(&device);
        scan.BeginSearch();
        scan.AnalyzeBlock(0, device.GetSectorCount(), nullptr);
        Found found;
        scan.GetSearchedPartitions(found.list);
        ASSERT_EQ(found.list.size(), 1u);
        const auto& fat = static_cast<const CFATSearchedPartitionInfo&>(*found.list.front());
        EXPECT_EQ(fat.nFileSystemKind, kFsKindFat16);
        EXPECT_EQ(fat.u64DataAreaStartSector, data);
        EXPECT_EQ(fat.GetSectorsPerCluster(), 2u);
        EXPECT_EQ(fat.GetRoot(), row.rootSectors);
        EXPECT_LT(fat.u64StartSector + fat.u64SectorsCount, device.GetSectorCount() / 2);
    }
}
