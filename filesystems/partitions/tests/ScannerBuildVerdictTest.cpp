// The tree builds of the format-search scanners tell a cancel, a damaged partition and a whole build apart,
// for every family of the registry.
#include "filesystems/partitions/FileSystemRegistry.h"

#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/common/IFileSystemSearchController.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "tests/support/FixtureManifests.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

using Image = std::vector<uint8_t>;

// Every progress call answers -1, so a build using this callback is asked to stop at its first
// check; the test expects Cancelled and no tree.
struct CancelAll : IDIRBuildCallback {
    int Begin(const char*, int) override { return -1; }
    int Step(int) override { return -1; }
    int SetPos(int) override { return -1; }
    int Finish() override { return 0; }
    int CheckCancel() override { return -1; }
};

// Frees each listed partition when it leaves scope, including when an ASSERT returns early.
struct Found {
    CSearchedPartitionList list;
    ~Found()
    {
        for (CSearchedPartitionInfo* p : list) DeleteSearchedPartitionInfo(p);
    }
};

// Reads up to four bytes, low byte first.
uint32_t Le(const Image& image, size_t at, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint32_t(image[at + i]) << (8 * i);
    return v;
}

// A FAT32 volume at sector 0 whose root directory begins like a subfolder (a "." entry).
Image RootLikeAFolder(Image image)
{
    // The data area starts past the reserved sectors and every FAT copy, using the 32-bit FAT size
    // at 0x24. Clusters are numbered from 2, so with 32 reserved sectors, two FATs of 100 sectors
    // and root cluster 2, the root is at sector 232. The byte offset assumes 512-byte sectors.
    const uint64_t dataStart = Le(image, 0x0E, 2) + uint64_t(image[0x10]) * Le(image, 0x24, 4);
    const uint64_t rootSector = dataStart + (Le(image, 0x2C, 4) - 2) * uint64_t(image[0x0D]);
    uint8_t* entry = image.data() + rootSector * 512;
    // Blank-pads the 11-byte name, then writes a '.' with the directory attribute 0x10.
    std::memset(entry, ' ', 11);
    entry[0] = '.';
    entry[11] = 0x10;
    return image;
}

Image Wiped(Image image)
{
    std::fill(image.begin(), image.end(), uint8_t(0));
    return image;
}

// Its first quarter: the inode tables of the later groups are gone.
Image FirstQuarter(Image image)
{
    // Truncates the image, so a 4 MiB image keeps its first 1 MiB.
    image.resize(image.size() / 4);
    return image;
}

} // namespace

TEST(ScannerBuildVerdict, CancelDamageAndAWholeBuildAreToldApart)
{
    const struct {
        const char* fixture;
        int kind;
        std::function<Image(Image)> damage;
        bool damagedTree; // whether the damaged partition still gives a (partial) tree
    } rows[] = {
        {"fat32", kFsKindFat32, RootLikeAFolder, true},
        {"ntfs_small", kFsKindNtfs, Wiped, false},
        {"ext2-1k", kFsKindExt2, FirstQuarter, true},
    };
    std::set<int> families;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        const Image image = testsupport::LoadFixtureImage(row.fixture);
        ASSERT_FALSE(image.empty());
        testsupport::MemoryDevice device(image);
        const FileSystemKindInfo* family = FindFileSystemFamily(row.kind);
        ASSERT_NE(family, nullptr);
        families.insert(family->kind);
        // The scanner is driven in this order: device and block size, BeginSearch, every block,
        // EndSearch, and only then GetSearchedPartitions.
        std::unique_ptr<IFileSystemSearchController> scanner = family->makeScanner();
        scanner->SetDevice(&device);
        scanner->SetBlockSectors(2048);
        scanner->BeginSearch();
        CIntelligentSearchStatistics statistics;
        // The last block is shortened: 5000 sectors are read as 2048, 2048 and 904.
        for (uint64_t first = 0; first < device.GetSectorCount(); first += 2048)
            scanner->AnalyzeBlock(first, std::min<uint64_t>(2048, device.GetSectorCount() - first), &statistics);
        scanner->EndSearch();
        Found found;
        scanner->GetSearchedPartitions(found.list);
        auto partition = std::find_if(found.list.begin(), found.list.end(), [&](CSearchedPartitionInfo* p) {
            return scanner->IsFileSystemSupported(p->nFileSystemKind);
        });
        ASSERT_NE(partition, found.list.end());

        // The partition found on the intact image is reused over the damaged bytes, so the build
        // reads damage at the same location.
        testsupport::MemoryDevice damaged(row.damage(image));
        CancelAll cancel;
        const struct {
            const char* what;
            IStorageDevice* device;
            IDIRBuildCallback* callback;
            bytes::ParseStatus status;
            bool tree;
        } cases[] = {
            {"whole", &device, nullptr, bytes::ParseStatus::Ok, true},
            {"cancelled", &device, &cancel, bytes::ParseStatus::Cancelled, false},
            {"damaged", &damaged, nullptr, bytes::ParseStatus::Corrupt, row.damagedTree},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            bytes::ParseResult result;
            CFileSystemNode* tree = scanner->BuildDirectoryTree(*partition, c.device, 0, c.callback, &result);
            EXPECT_EQ(result.status, c.status) << bytes::ParseStatusName(result.status);
            EXPECT_EQ(tree != nullptr, c.tree);
            DeleteFoundTree(tree);
        }
    }
    // Every family with a scanner is in the table.
    for (const FileSystemKindInfo& row : FileSystemKinds()) {
        if (row.makeScanner) {
            EXPECT_TRUE(families.count(row.kind)) << row.name;
        }
    }
}
