// Where the data area of a FAT16 volume begins when its root's entries end inside a sector: 112 entries of a
// volume of 1024-byte sectors read through 512-byte ones (8 device sectors rounded up, 6 rounded down).
#include "filesystems/fat/FATRootLayout.h"

#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/tests/FATTestBytes.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fattest;
using testsupport::MemoryDevice;

namespace {

constexpr uint64_t kRootSector = 42; // (1 reserved + 2 x 10 sectors per FAT) x 2
constexpr uint32_t kFolderCluster = 5;

std::vector<uint8_t> OddRootBoot()
{
    BootParams p;
    p.type = 1;
    p.bytesPerSector = 1024;
    p.rootEntries = 112;
    p.sectorsPerFAT = 10;
    p.totalSectors = 5025;
    return MakeBootSector(p, 1024);
}

void PutDots(MemoryDevice& device, uint64_t sector, uint32_t cluster)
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

} // namespace

TEST(FATRootLayout, FoldersOrTheRootsLastSectorTellWhereTheDataBegins)
{
    const std::vector<uint8_t> boot = OddRootBoot();
    const CFATDBR dbr(boot, 512);
    ASSERT_TRUE(dbr.IsValid());
    ASSERT_EQ(dbr.GetRootDirSectors(), 8u);
    ASSERT_EQ(dbr.GetRootDirSectorsRoundedDown(), 6u);
    EntryParams folder;
    folder.name = "SUB";
    folder.ext = "";
    folder.attr = 0x10;
    folder.cluster = kFolderCluster;
    struct Case {
        const char* what;
        std::function<void(MemoryDevice&)> shape;
        uint32_t expected;
    };
    const uint64_t down = kRootSector + 6 + (kFolderCluster - 2) * 2;
    const uint64_t up = kRootSector + 8 + (kFolderCluster - 2) * 2;
    const Case cases[] = {
        {"a folder that begins where the root is rounded up", [&](MemoryDevice& d) { PutDots(d, up, kFolderCluster); },
         8},
        {"a folder that begins where the root is rounded down",
         [&](MemoryDevice& d) { PutDots(d, down, kFolderCluster); }, 6},
        {"nothing to tell by: rounded up, as fsck.fat reads it", [](MemoryDevice&) {}, 8},
        {"data past the last entry (cluster 2 of mtools)",
         [](MemoryDevice& d) { d.Write(kRootSector * 512 + 112 * 32 + 100, "data", 4); }, 6},
        {"a deleted folder is no evidence",
         [&](MemoryDevice& d) {
             d.Write(kRootSector * 512, "\xE5", 1);
             PutDots(d, down, kFolderCluster);
         },
         8},
        {"an unreadable root",
         [&](MemoryDevice& d) {
             PutDots(d, down, kFolderCluster);
             d.FailSectors(kRootSector, 6);
         },
         8},
        {"the root's last sector fails: its first still names the folder",
         [&](MemoryDevice& d) {
             PutDots(d, down, kFolderCluster);
             d.FailSectors(kRootSector + 6, 2);
         },
         6},
        {"the root's first sectors fail: cluster 2 begins where the root is rounded down",
         [&](MemoryDevice& d) {
             d.FailSectors(kRootSector, 6);
             PutDots(d, kRootSector + 6, 2);
         },
         6},
        {"the root's first sectors fail: cluster 2 begins where the root is rounded up",
         [&](MemoryDevice& d) {
             d.FailSectors(kRootSector, 6);
             PutDots(d, kRootSector + 8, 2);
         },
         8},
        {"a folder at cluster 2 that the root no longer lists",
         [&](MemoryDevice& d) { PutDots(d, kRootSector + 6, 2); }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(200);
        device.Write(0, boot.data(), boot.size());
        device.Write(kRootSector * 512, MakeEntry(folder).data(), 32);
        c.shape(device);
        EXPECT_EQ(FATRootDirSectorsOnDisk(&device, dbr, 0), c.expected);
    }
}
