// A FAT volume read by its boot sector whose one table sector cannot be read at all: no chain is known, so a
// live file of more than one cluster is read by guess from its first cluster and told, never taken as whole.
#include "filesystems/fat/BuildFAT.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "core/devices/CImageFileDevice.h"
#include "tests/support/DamagedTreeChecks.h"
#include "tests/support/FailingSectorsBlockDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

TEST(FATUnreadTable, LiveFilesOfMoreThanOneClusterAreToldWhereTheWholeTableFails)
{
    // FAT12 of 512-byte clusters, one table copy of one sector. B.BIN takes one cluster; BIG.BIN, written after
    // A.BIN was deleted, begins in A's cluster and goes on past B's: fragmented.
    const testsupport::TempDir dir;
    const std::string img = (dir / "v.img").string();
    const std::string make = "cd '" + dir.path().string() +
                             "' && head -c 500 /dev/urandom > a.bin && head -c 500 /dev/urandom > b.bin && "
                             "head -c 3000 /dev/urandom > big.bin && truncate -s 100K v.img && "
                             "mkfs.fat -F 12 -S 512 -s 1 -f 1 -r 16 -R 1 v.img && export MTOOLS_SKIP_CHECK=1 && "
                             "mcopy -i v.img a.bin ::A.BIN && mcopy -i v.img b.bin ::B.BIN && mdel -i v.img ::A.BIN && "
                             "mcopy -i v.img big.bin ::BIG.BIN";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "mkfs.fat or mtools is missing";
    std::ifstream in(img, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 100u * 1024);
    ASSERT_EQ(bytes[22] | bytes[23] << 8, 1) << "one table sector";

    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "table sector failing" : "table read");
        // Read as the program reads a dying disk: the failing sector comes as zeros and is told as lost.
        using Bad = testsupport::FailingSectorsBlockDevice::Ranges;
        CImageFileDevice device(img, [&](std::unique_ptr<plat::IBlockDevice> inner) {
            return std::make_unique<testsupport::FailingSectorsBlockDevice>(std::move(inner),
                                                                            failing ? Bad{{1, 1}} : Bad{});
        });
        ASSERT_TRUE(device.IsOpen());
        testsupport::TreePtr tree(BuildFAT(&device, false, true, nullptr));
        ASSERT_TRUE(tree);
        std::map<std::string, bool> told;
        WalkFileTreeBreadthFirst(tree.get(), [&](CFileNode* node) {
            const IFileProperties* p = node->GetProperties();
            if (p && p->GetName() && !(p->GetAttributes() & kFileAttrDirectory) && !(p->GetState() & kFileStateDeleted))
                told[p->GetName()] = (p->GetState() & kFileStateCrossLinked) != 0;
        });
        EXPECT_EQ(told, (std::map<std::string, bool>{{"B.BIN", false}, {"BIG.BIN", failing}}));
    }
}
