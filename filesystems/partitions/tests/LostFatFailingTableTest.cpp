// The lost-partition search of a FAT volume whose boot sector reads but whose only table copy fails at its
// start: the volume is found where its root holds directory entries, as the tree build reads such a volume, and
// only then; a boot sector whose root holds none stays an unreadable start.
#include "filesystems/partitions/CLostPartitionSearchRunner.h"

#include "filesystems/fat/BuildFAT.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Records {
    std::vector<CLostPartitionRecord> list;
    ~Records()
    {
        for (CLostPartitionRecord& r : list) delete r.pDevice;
    }
};

struct TreeDeleter {
    void operator()(CFileSystemNode* tree) const { DeleteFoundTree(tree); }
};

bool Lists(CFileNode* node, const std::string& name)
{
    for (CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
        if (child->GetProperties()->GetName() == name || Lists(child, name)) return true;
    return false;
}

} // namespace

TEST(LostFatFailingTable, FoundWhereItsRootHoldsEntries)
{
    // FAT16, one table copy after 4 reserved sectors, a 512-entry root of 32 sectors, one file in the root.
    const testsupport::TempDir dir;
    const std::string img = (dir / "disk.img").string();
    const std::string file = (dir / "f.bin").string();
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(char(i * 13 + 5));
    }
    if (std::system(("(truncate -s 8M '" + img + "' && mkfs.fat -F 16 -s 1 -f 1 -R 4 -r 512 -n LOSTTAB '" + img +
                     "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" + file + "' ::F.BIN) >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "mkfs.fat or mcopy is missing";
    std::ifstream in(img, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 8u << 20);
    const uint64_t table = 4;
    const uint64_t spf = bytes[22] | bytes[23] << 8;
    const uint64_t root = table + spf;

    struct Case {
        const char* name;
        bool rootZeroed;
        bool found;
    };
    for (const Case& c : {Case{"root holds entries", false, true}, Case{"root zeroed", true, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> disk = bytes;
        if (c.rootZeroed) std::fill_n(disk.begin() + root * 512, 512, uint8_t(0));
        testsupport::MemoryDevice device(std::move(disk));
        device.FailSector(table);
        Records found;
        uint64_t unreadable = 0;
        ASSERT_EQ(CLostPartitionSearchRunner::SearchDisk(&device, 255, found.list, nullptr, &unreadable),
                  PartitionSearchResult::Finished);
        if (!c.found) {
            EXPECT_TRUE(found.list.empty());
            EXPECT_EQ(unreadable, 1u);
            continue;
        }
        ASSERT_EQ(found.list.size(), 1u);
        const CLostPartitionRecord& record = found.list.front();
        EXPECT_STREQ(GetFileSystemName(record.nFileSystemKind), "FAT16");
        EXPECT_EQ(record.u64StartSector, 0u);
        EXPECT_EQ(record.u64SectorCount, 16384u);
        EXPECT_STREQ(record.szLabel, "LOSTTAB");
        EXPECT_EQ(unreadable, 0u);
        ASSERT_NE(record.pDevice, nullptr);
        std::unique_ptr<CFileSystemNode, TreeDeleter> tree(BuildFAT(record.pDevice, false, true, nullptr));
        ASSERT_TRUE(tree);
        EXPECT_TRUE(Lists(tree.get(), "F.BIN"));
    }
}
