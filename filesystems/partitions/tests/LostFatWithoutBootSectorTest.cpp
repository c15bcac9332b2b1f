// The lost-partition search of a disk whose FAT volume lost its boot sector (a FAT32 its copy too): the volume is
// placed by its table copies, root and folders once the whole disk was read, and its live files read back through it; a volume
// so placed that lies over a partition found by its own boot sector is left to format recovery.
#include "filesystems/partitions/CLostPartitionSearchRunner.h"

#include "filesystems/fat/BuildFAT.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CFoundFileReader.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "tests/support/FixtureManifests.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using testsupport::MemoryDevice;

namespace {

constexpr uint64_t kVolumeAt = 2048;

struct Records {
    std::vector<CLostPartitionRecord> list;
    ~Records()
    {
        for (CLostPartitionRecord& r : list) delete r.pDevice;
    }
};

// The fixture image at kVolumeAt of a disk with room sectors after it, its first zeroed sectors zeroed.
std::vector<uint8_t> DiskWithoutBootSector(const std::string& fixture, uint64_t zeroed = 1, uint64_t room = 1024)
{
    const std::vector<uint8_t> image = testsupport::LoadFixtureImage(fixture);
    if (image.empty()) return {};
    std::vector<uint8_t> disk(kVolumeAt * 512 + image.size() + room * 512, 0);
    std::copy(image.begin(), image.end(), disk.begin() + kVolumeAt * 512);
    std::fill_n(disk.begin() + kVolumeAt * 512, zeroed * 512, uint8_t(0));
    return disk;
}

// Live files of the fixture's manifest, by path, with their SHA-256.
std::map<std::string, std::string> LiveFiles(const std::string& fixture)
{
    std::map<std::string, std::string> out;
    for (const std::vector<std::string>& row : testsupport::ReadManifestRows(fixture))
        if (row.size() >= 4 && row[0] == "live" && row[1].back() != '/') out[row[1]] = row[3];
    return out;
}

void Collect(CFileNode* node, const std::string& prefix, std::map<std::string, CFileNode*>& out)
{
    for (CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        const std::string path = prefix + "/" + child->GetProperties()->GetName();
        out[path] = child;
        Collect(child, path, out);
    }
}

std::string ShaOf(IStorageDevice* device, CFileNode* node)
{
    const uint64_t size = node->GetProperties()->GetSize();
    std::vector<uint8_t> bytes(size_t(size), 0);
    CFoundFileReader reader;
    if (size > 0 && !reader.Open(device, node)) return "unreadable";
    for (uint64_t at = 0; at < size;) {
        uint32_t got = 0;
        if (!reader.ReadAt(at, bytes.data() + at, uint32_t(std::min<uint64_t>(size - at, 65536)), got) || got == 0)
            return "unreadable";
        at += got;
    }
    return testsupport::Sha256Hex(bytes);
}

struct TreeDeleter {
    void operator()(CFileSystemNode* tree) const { DeleteFoundTree(tree); }
};

struct Case {
    const char* fixture;
    const char* fileSystem;
    // Where the volume is found: its first table copy's sector less the one reserved sector assumed.
    uint64_t start;
    uint64_t zeroed = 1;         // sectors zeroed from the volume's start
    uint64_t room = 1024;        // free sectors after the volume
    uint64_t end = 0;            // where the volume ends, its last cluster the last its table numbers (0: not asked)
    const char* name = nullptr;  // the test's name where the fixture's is taken already
    const char* after = nullptr; // a volume laid right after this one's own sectors, found by its boot sector
};

class LostFatWithoutBootSector : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(LostFatWithoutBootSector, IsFoundAndItsLiveFilesComeBackWhole)
{
    const Case& c = GetParam();
    std::vector<uint8_t> disk = DiskWithoutBootSector(c.fixture, c.zeroed, c.room);
    ASSERT_FALSE(disk.empty());
    if (c.after) {
        const std::vector<uint8_t> next = testsupport::LoadFixtureImage(c.after);
        const size_t at = disk.size() - c.room * 512;
        ASSERT_LE(next.size(), c.room * 512);
        std::copy(next.begin(), next.end(), disk.begin() + at);
    }
    const std::vector<uint8_t> before = disk;
    MemoryDevice device(std::move(disk));
    Records found;
    ASSERT_EQ(CLostPartitionSearchRunner::SearchDisk(&device, 255, found.list), PartitionSearchResult::Finished);
    ASSERT_EQ(found.list.size(), c.after ? 2u : 1u);
    const auto own = std::find_if(found.list.begin(), found.list.end(),
                                  [&](const CLostPartitionRecord& r) { return r.u64StartSector == c.start; });
    ASSERT_NE(own, found.list.end());
    const CLostPartitionRecord& record = *own;
    EXPECT_STREQ(GetFileSystemName(record.nFileSystemKind), c.fileSystem);
    EXPECT_EQ(record.u64StartSector, c.start);
    if (c.end != 0) {
        EXPECT_EQ(record.u64StartSector + record.u64SectorCount, c.end);
    }
    ASSERT_NE(record.pDevice, nullptr);

    bytes::ParseResult result;
    std::unique_ptr<CFileSystemNode, TreeDeleter> tree(BuildFAT(record.pDevice, false, true, nullptr, &result));
    ASSERT_TRUE(tree);
    std::map<std::string, CFileNode*> listed;
    Collect(tree.get(), "", listed);
    const std::map<std::string, std::string> live = LiveFiles(c.fixture);
    ASSERT_FALSE(live.empty());
    for (const auto& [path, sha] : live) {
        SCOPED_TRACE(path);
        const auto it = listed.find(path);
        ASSERT_NE(it, listed.end());
        EXPECT_EQ(ShaOf(record.pDevice, it->second), sha);
    }
    // The disk is only read.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), device.Bytes().begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LostFatWithoutBootSector,
    testing::Values(
        // Folders tie the layout down; four reserved sectors, of which one is assumed.
        Case{"fat16", "FAT16", kVolumeAt + 3},
        // A floppy whose one folder is its root: its files tell the layout.
        Case{"fat-media-f0-12-rootonly", "FAT12", kVolumeAt},
        // Its boot sector, information sector and their copies gone: the tables (a file in
        // pieces among their chains) and the root in cluster 2 place it; 32 reserved sectors.
        // Its data begins at 1292 and its copies of 630 sectors number 80638 clusters: it
        // ends there, not at the disk's end 16384 sectors past its own.
        Case{"fat32", "FAT32", kVolumeAt + 31, 8, 16384, kVolumeAt + 1292 + 80638},
        // The first copy's start gone too: the second, which runs up to the data, is its
        // one table, and sizes it alike.
        Case{"fat32", "FAT32", kVolumeAt + 661, 33, 16384, kVolumeAt + 1292 + 80638, "fat32_one_copy"},
        // A volume right after it: the clusters its copies number past its own sectors (the
        // table's rounding) are that volume's, and it ends where that one begins.
        Case{"fat32", "FAT32", kVolumeAt + 661, 33, 16384, kVolumeAt + 81920, "fat32_one_copy_volume_after", "fat12"}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name ? info.param.name : info.param.fixture;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A FAT found by its own boot sector inside the boot-less volume was made over it: the older volume read through
// its own table would give that one's bytes as its files', so it is not handed out.
TEST(LostFatWithoutBootSectorOver, APartitionFoundByItsBootSectorIsNotTaken)
{
    std::vector<uint8_t> disk = DiskWithoutBootSector("fat16");
    const std::vector<uint8_t> floppy = testsupport::LoadFixtureImage("fat12");
    ASSERT_FALSE(disk.empty());
    ASSERT_FALSE(floppy.empty());
    // Over the last part of the older volume's data.
    const uint64_t floppyAt = kVolumeAt + 32768 - floppy.size() / 512 - 64;
    std::copy(floppy.begin(), floppy.end(), disk.begin() + floppyAt * 512);
    MemoryDevice device(std::move(disk));
    Records found;
    ASSERT_EQ(CLostPartitionSearchRunner::SearchDisk(&device, 255, found.list), PartitionSearchResult::Finished);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_STREQ(GetFileSystemName(found.list.front().nFileSystemKind), "FAT12");
    EXPECT_EQ(found.list.front().u64StartSector, floppyAt);
}
