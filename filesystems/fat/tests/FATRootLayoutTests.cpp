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
// SUB's cluster; at 2 device sectors a cluster its "." lies (5 - 2) x 2 = 6 sectors past the data
// start.
constexpr uint32_t kFolderCluster = 5;

// The root's 112 entries take 112 x 32 = 3584 bytes, 3.5 volume sectors of 1024 bytes, so it spans
// 4 of them (8 device sectors) rounded up or 3 (6) rounded down.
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

// Writes a "." naming cluster and a ".." naming 0, the root, as the first two entries at that
// device sector, as a folder's first cluster begins.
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

constexpr uint64_t kTableSector = 2; // the one reserved sector of 1024 bytes

// 32 bytes no directory writer leaves: attribute 0x5B, dates out of range.
const char kFileBytes[] = "\xBE\x9D\xE5\x53\xD6\x39\x11\x60\x10\x5F\xC2\x5B\x7B\x85\x46\x49"
                          "\xCE\xAD\xDF\x44\x8F\xA6\x08\x54\xE9\x92\xEB\xEE\xB2\x9A\xFC\x22";

// A file of the root at cluster 2 (its entry after the folder's), and cluster 2 in use in the table.
void FileAtClusterTwo(MemoryDevice& device)
{
    EntryParams file;
    file.name = "A";
    file.ext = "BIN";
    file.cluster = 2;
    file.size = 600;
    // Slot 1 of the root, at byte 32, after the SUB entry that each case writes in slot 0.
    device.Write(kRootSector * 512 + 32, MakeEntry(file).data(), 32);
    // Cluster 2's 16-bit entry lies at byte 2 x 2 = 4 of the first table; 0xFFFF ends a chain
    // there, so the cluster is in use.
    device.Write(kTableSector * 512 + 4, "\xFF\xFF", 2);
}

} // namespace

TEST(FATRootLayout, FoldersOrTheRootsLastSectorTellWhereTheDataBegins)
{
    const std::vector<uint8_t> boot = OddRootBoot();
    // Read through 512-byte device sectors, the root counts 8 sectors rounded up and 6 rounded
    // down; each case expects one of the two.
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
    // down = 42 + 6 + 3 x 2 = 54 and up = 42 + 8 + 6 = 56: where SUB's "." lies under each
    // rounding.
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
             // 0xE5 over the first name byte deletes the SUB entry, so dots at the rounded-down
             // place no longer tie to it.
             d.Write(kRootSector * 512, "\xE5", 1);
             PutDots(d, down, kFolderCluster);
         },
         8},
        {"an unreadable root",
         [&](MemoryDevice& d) {
             PutDots(d, down, kFolderCluster);
             // Sectors 42 to 47 fail and take the SUB entry with them, so nothing links the dots
             // to the root and rounding up stands.
             d.FailSectors(kRootSector, 6);
         },
         8},
        {"the root's last sector fails: its first still names the folder",
         [&](MemoryDevice& d) {
             PutDots(d, down, kFolderCluster);
             // Only sectors 48 and 49 fail; sector 42 still lists SUB, whose dots at 54 give 6.
             d.FailSectors(kRootSector + 6, 2);
         },
         6},
        {"the root's first sectors fail: cluster 2 begins where the root is rounded down",
         [&](MemoryDevice& d) {
             d.FailSectors(kRootSector, 6);
             // A "." of cluster 2 at sector 48 or at 50 tells the data start by itself when the
             // root's entries cannot be read.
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
        // No folder tells: the sector in which the entries end begins with a file's bytes, cluster 2 in use.
        {"the root's last sector begins with no entry: cluster 2's file",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             // Sector 48 holds the last entries under rounding up but cluster 2's first bytes
             // under rounding down; bytes that are no entry there point to 6.
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
         },
         6},
        {"the same with cluster 2 free in the table",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             // With cluster 2 free, nothing claims sector 48 as a file's data, and rounding up
             // stands.
             d.Write(kTableSector * 512 + 4, "\0\0", 2);
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
         },
         8},
        {"the same with the first table's sector failing: the second has cluster 2 in use",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             // The second copy begins 10 volume sectors after the first, at device sector 2 + 20 =
             // 22; it keeps cluster 2 in use while the first fails.
             d.Write((kTableSector + 20) * 512 + 4, "\xFF\xFF", 2);
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
             d.FailSectors(kTableSector, 1);
         },
         6},
        {"the same with a doubtful entry before it",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             // The same bytes in root slot 2 show that the root holds such bytes itself, so at
             // sector 48 they prove no data.
             d.Write(kRootSector * 512 + 64, kFileBytes, 32);
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
         },
         8},
        {"the last sector begins with a deleted entry of the root",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             EntryParams gone;
             // A name beginning 0xE5 is a deleted entry, which belongs to the root and not to a
             // file.
             gone.name = "\xE5ONE";
             d.Write(kRootSector * 512 + 6 * 512, MakeEntry(gone).data(), 32);
         },
         8},
        {"the last sector fails",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
             d.FailSectors(kRootSector + 6, 1);
         },
         8},
        {"the root's first sector fails: the ones that answer hold entries",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             d.Write(kRootSector * 512 + 2 * 512, MakeEntry(EntryParams{}).data(), 32);
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
             // Sectors 42 and 43, one volume sector, fail; the default entry at sector 44 shows
             // that the sectors which do read hold entries.
             d.FailSectors(kRootSector, 2);
         },
         6},
        {"the root's first sector reads as zeros, its loss untold",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             const std::vector<uint8_t> zeros(1024, 0);
             // Zeros over the first volume sector wipe the SUB and file entries without any read
             // failure.
             d.Write(kRootSector * 512, zeros.data(), zeros.size());
             d.Write(kRootSector * 512 + 2 * 512, MakeEntry(EntryParams{}).data(), 32);
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
         },
         6},
        {"a folder that begins where the root is rounded up outweighs it",
         [&](MemoryDevice& d) {
             FileAtClusterTwo(d);
             d.Write(kRootSector * 512 + 6 * 512, kFileBytes, 32);
             // Dots at 56 favour rounding up, and the file bytes at 48 do not overturn them.
             PutDots(d, up, kFolderCluster);
         },
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh 200-sector device, large enough past sector 56, with the boot
        // sector and the SUB entry in slot 0 written before the case's own changes.
        MemoryDevice device(200);
        device.Write(0, boot.data(), boot.size());
        device.Write(kRootSector * 512, MakeEntry(folder).data(), 32);
        c.shape(device);
        EXPECT_EQ(FATRootDirSectorsOnDisk(&device, dbr, 0), c.expected);
    }
}
