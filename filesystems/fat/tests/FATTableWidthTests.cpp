// The entry width of a FAT12 volume's table where its root ends inside a 4096-byte sector: 224 entries, 4084
// clusters under the root rounded up (the boot sector's count), 4085 under the root rounded down, where mtools
// writes 16-bit entries after the 12-bit start mkfs.fat gave the table.
#include "filesystems/fat/FATTableWidth.h"

#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/tests/FATTestBytes.h"
#include "filesystems/tree/FileSystemKind.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fattest;
using testsupport::MemoryDevice;

namespace {

constexpr int32_t kSector = 4096;
// With 8 reserved sectors, one table of two sectors and then the root, the table fills sectors 8
// and 9 and the root begins at sector 10.
constexpr uint64_t kWidthTableSector = 8;
constexpr uint64_t kWidthRootSector = 10;
// Eight files of three clusters take clusters 2 to 25; as 16-bit entries that is bytes 4 to 51,
// all inside the table's first sector.
constexpr uint32_t kFiles = 8;
constexpr uint32_t kClustersEach = 3;

// The 224 root entries take 7168 bytes, 1.75 sectors: 2 rounded up, 1 rounded down. At one sector
// per cluster that leaves 4096 - 8 - 2 - 2 = 4084 or 4096 - 8 - 2 - 1 = 4085 data clusters.
std::vector<uint8_t> BoundaryBoot()
{
    BootParams p;
    p.bytesPerSector = uint16_t(kSector);
    p.reserved = 8;
    p.fats = 1;
    p.rootEntries = 224;
    p.totalSectors = 4096;
    p.sectorsPerFAT = 2;
    return MakeBootSector(p, kSector);
}

// The root's files, each of three clusters one after the other from cluster 2.
void PutFiles(MemoryDevice& device)
{
    for (uint32_t f = 0; f < kFiles; ++f) {
        EntryParams file;
        file.name = "FILE" + std::to_string(f) + "   ";
        file.ext = "BIN";
        file.cluster = 2 + f * kClustersEach;
        // 3 * 4096 - 100 = 12188 bytes, which needs exactly the three clusters each chain holds.
        file.size = kClustersEach * kSector - 100;
        device.Write(kWidthRootSector * kSector + f * 32, MakeEntry(file).data(), 32);
    }
}

// Entry c of the table, of the given width; the table starts with the 12-bit mark either way.
void PutEntry(MemoryDevice& device, int bits, uint32_t c, uint32_t value)
{
    uint8_t* table = device.Sector(kWidthTableSector);
    if (bits == 16) {
        Put16(table + 2 * c, uint16_t(value));
        return;
    }
    // A 12-bit entry c begins at byte c*3/2 and shares a byte with its neighbour: entry 2 takes
    // byte 3 and the low nibble of byte 4, entry 3 the high nibble of byte 4 and byte 5, so the
    // neighbour's nibble is kept from the old word.
    uint8_t* at = table + c * 3 / 2;
    const uint16_t old = uint16_t(at[0] | at[1] << 8);
    const uint16_t v =
        (c & 1) ? uint16_t((old & 0x000F) | (value & 0xFFF) << 4) : uint16_t((old & 0xF000) | (value & 0xFFF));
    Put16(at, v);
}

void PutChains(MemoryDevice& device, int bits)
{
    // Both widths get these same four bytes, so only the entries from cluster 2 on differ between
    // cases; at 12 bits, entry 2 then overwrites the zero in byte 3.
    const uint8_t mark[4] = {0xF8, 0xFF, 0xFF, 0x00};
    device.Write(kWidthTableSector * kSector, mark, sizeof mark);
    const uint32_t end = bits == 16 ? 0xFFFF : 0xFFF;
    for (uint32_t f = 0; f < kFiles; ++f) {
        const uint32_t first = 2 + f * kClustersEach;
        // Each cluster links to the next one of its file and the third ends the chain, e.g. file 0
        // gives 2 -> 3 -> 4 -> end.
        for (uint32_t k = 0; k < kClustersEach; ++k)
            PutEntry(device, bits, first + k, k + 1 == kClustersEach ? end : first + k + 1);
    }
}

} // namespace

TEST(FATTableWidth, SixteenBitEntriesOnlyWhereTheLayoutCountsAndTheChainsHold)
{
    const std::vector<uint8_t> boot = BoundaryBoot();
    const CFATDBR dbr(boot, kSector);
    // The boot sector alone classes the volume as FAT12 and gives both root sizes that the cases
    // pass in.
    ASSERT_EQ(dbr.GetFATType(), kFsKindFat12);
    ASSERT_EQ(dbr.GetRootDirSectors(), 2u);
    ASSERT_EQ(dbr.GetRootDirSectorsRoundedDown(), 1u);
    struct Case {
        const char* what;
        std::function<void(MemoryDevice&)> shape;
        uint32_t rootSectors;
        int expected;
    };
    // Only a root of 1 sector with 16-bit chains that follow the files gives FAT16; the same bytes
    // under the rounded-up 2 stay FAT12.
    const Case cases[] = {
        {"16-bit chains, clusters under the rounded-down root", [](MemoryDevice& d) { PutChains(d, 16); }, 1,
         kFsKindFat16},
        {"one chain of them cut by a stray link",
         [](MemoryDevice& d) {
             PutChains(d, 16);
             // Freeing entry 3 cuts file 0's chain after cluster 3; one broken chain among eight
             // still yields FAT16.
             PutEntry(d, 16, 3, 0);
         },
         1, kFsKindFat16},
        {"the same table under the rounded-up root: 4084 clusters", [](MemoryDevice& d) { PutChains(d, 16); }, 2,
         kFsKindFat12},
        {"12-bit chains", [](MemoryDevice& d) { PutChains(d, 12); }, 1, kFsKindFat12},
        {"the table cannot be read",
         [](MemoryDevice& d) {
             PutChains(d, 16);
             // All the chain entries lie in sector 8, yet failing sector 9 alone is enough for the
             // answer to fall back to FAT12.
             d.FailSectors(kWidthTableSector + 1, 1);
         },
         1, kFsKindFat12},
        {"no file in the root to tell",
         [](MemoryDevice& d) {
             PutChains(d, 16);
             // With the root zeroed no entry gives a first cluster to follow, so 16-bit links
             // alone do not make it FAT16.
             const std::vector<uint8_t> zeros(kSector, 0);
             d.Write(kWidthRootSector * kSector, zeros.data(), zeros.size());
         },
         1, kFsKindFat12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device per case keeps one case's failing sector or zeroed root from reaching the
        // next.
        MemoryDevice device(4096, kSector);
        device.Write(0, boot.data(), boot.size());
        PutFiles(device);
        c.shape(device);
        EXPECT_EQ(FATTableTypeOnDisk(&device, dbr, 0, c.rootSectors), c.expected);
    }
}
