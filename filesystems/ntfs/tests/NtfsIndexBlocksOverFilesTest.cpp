// Index blocks and attribute lists over lost files' data: which files hold one (in their data, or reaching in from
// just before a run; a list at a cluster's start), what is left alone (holes, bytes past the valid data, damaged
// blocks, unreadable sectors), and the read budget.
#include "filesystems/ntfs/NtfsIndexBlocksOverFiles.h"

#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsIndexRecords.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace testsupport;

constexpr uint64_t kBlockCluster = 1024;
constexpr uint64_t kIndexStart = 4; // the partition's first sector
constexpr uint64_t kIndexVolumeClusters = 40;

// A volume of 1 KiB clusters: an old root's index block (4096 bytes) at clusters 10-13, and one whose update
// sequence was broken at clusters 20-23; a record's attribute list at the start of cluster 34, and the same bytes
// half way into cluster 36.
Bytes IndexBlocksImage()
{
    Bytes image((kIndexStart + kIndexVolumeClusters * kBlockCluster / 512) * 512, 0);
    const auto place = [&](uint64_t cluster, const Bytes& block) {
        std::copy(block.begin(), block.end(),
                  image.begin() + std::ptrdiff_t(kIndexStart * 512 + cluster * kBlockCluster));
    };
    const Bytes block =
        NtfsIndxRecord({NtfsIndexEntry(64, 5, u"report.txt"), NtfsIndexEntry(65, 5, u"budget.jpg")}, 4096, 20);
    place(10, block);
    Bytes broken = block;
    broken[3 * 512 - 2] ^= 0xFF;
    place(20, broken);
    Bytes list;
    for (const uint32_t type : {0x10u, 0x30u, 0x80u}) {
        const Bytes entry = NtfsAttributeListEntry(type, 0x0001000000000041ull);
        list.insert(list.end(), entry.begin(), entry.end());
    }
    place(34, list);
    std::copy(list.begin(), list.end(), image.begin() + std::ptrdiff_t(kIndexStart * 512 + 36 * kBlockCluster + 512));
    return image;
}

std::unique_ptr<CNTFSFileProperties> LostFile(const std::vector<CNTFSRun>& runs, uint64_t size,
                                              uint64_t valid = IFileProperties::kAllDataValid)
{
    auto p = std::make_unique<CNTFSFileProperties>();
    p->SetSize(size);
    p->SetValidDataLength(valid);
    p->SetState(kFileStateDeleted);
    CNTFSRunList list;
    uint64_t vcn = 0;
    for (CNTFSRun r : runs) {
        r.vcn = vcn;
        vcn += r.length;
        list.Append(r);
    }
    p->SetPackedRuns(PackNonResidentRuns(list));
    return p;
}

} // namespace

TEST(NtfsIndexBlocksOverFiles, FilesWhoseDataAnIndexBlockOrAnAttributeListLiesOver)
{
    struct Case {
        const char* name;
        std::vector<CNTFSRun> runs; // lcn -1: a hole
        uint64_t size;
        uint64_t valid;
        bool holds;
    };
    constexpr uint64_t kAll = IFileProperties::kAllDataValid;
    const Case cases[] = {
        {"the block begins at its first cluster", {{10, 0, 2}}, 1686, kAll, true},
        {"the block begins two clusters before its run and reaches in", {{12, 0, 6}}, 5171, kAll, true},
        {"the block begins in its second run", {{30, 0, 2}, {10, 0, 1}}, 3000, kAll, true},
        {"the block ends where its run begins", {{14, 0, 2}}, 2048, kAll, false},
        {"the block begins where its run ends", {{6, 0, 4}}, 4096, kAll, false},
        {"the block begins past its size", {{8, 0, 4}}, 1500, kAll, false},
        {"the block begins past its valid data", {{8, 0, 4}}, 4096, 1024, false},
        {"a hole where the block lies", {{8, 0, 2}, {-1, 0, 4}}, 6144, kAll, false},
        {"the block's update sequence is broken", {{20, 0, 4}}, 4096, kAll, false},
        {"its runs lie past the volume", {{kIndexVolumeClusters, 0, 4}}, 4096, kAll, false},
        {"an attribute list at its first cluster", {{34, 0, 2}}, 1500, kAll, true},
        {"an attribute list at a cluster of its second run", {{26, 0, 1}, {34, 0, 1}}, 2048, kAll, true},
        {"an attribute list in the cluster before its run", {{35, 0, 1}}, 1024, kAll, false},
        {"an attribute list past its valid data", {{33, 0, 2}}, 2048, 1024, false},
        {"the same bytes half way into a cluster", {{36, 0, 1}}, 1024, kAll, false},
    };
    MemoryDevice device(IndexBlocksImage());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNtfsIndexBlocksOverFiles probe(&device, kIndexStart, kBlockCluster, kIndexVolumeClusters);
        EXPECT_EQ(probe.Holds(*LostFile(c.runs, c.size, c.valid)), c.holds);
        EXPECT_EQ(probe.Unchecked(), 0u);
    }
}

TEST(NtfsIndexBlocksOverFiles, UnreadableSectorsShowNoBlockAndHideNoOther)
{
    MemoryDevice device(IndexBlocksImage());
    // The sector before the block fails: the read of the stretch fails, its other sectors are read one by one.
    device.FailSector(kIndexStart + 9 * kBlockCluster / 512);
    CNtfsIndexBlocksOverFiles probe(&device, kIndexStart, kBlockCluster, kIndexVolumeClusters);
    EXPECT_TRUE(probe.Holds(*LostFile({{8, 0, 6}}, 6 * kBlockCluster)));
    // The block's own first sector fails: nothing shows it.
    device.FailSector(kIndexStart + 10 * kBlockCluster / 512);
    EXPECT_FALSE(probe.Holds(*LostFile({{8, 0, 6}}, 6 * kBlockCluster)));
}

TEST(NtfsIndexBlocksOverFiles, FilesPastTheReadBudgetAreLeftUnreadAndCounted)
{
    MemoryDevice device(IndexBlocksImage());
    // The first file takes 5.5 KiB (its clusters and the sectors before them); a second as long would pass 8 KiB.
    CNtfsIndexBlocksOverFiles probe(&device, kIndexStart, kBlockCluster, kIndexVolumeClusters, 8192);
    EXPECT_TRUE(probe.Holds(*LostFile({{10, 0, 2}}, 2 * kBlockCluster)));
    device.ResetCounters();
    EXPECT_FALSE(probe.Holds(*LostFile({{12, 0, 2}}, 2 * kBlockCluster)));
    EXPECT_EQ(device.ReadCount(), 0u);
    EXPECT_EQ(probe.Unchecked(), 1u);
}

TEST(NtfsIndexBlocksOverFiles, FilesOverABlockAreToldAsPossiblyOverwritten)
{
    MemoryDevice device(IndexBlocksImage());
    CNtfsIndexBlocksOverFiles probe(&device, kIndexStart, kBlockCluster, kIndexVolumeClusters);
    auto over = LostFile({{10, 0, 2}}, 1686);
    auto beside = LostFile({{14, 0, 2}}, 2048);
    auto folder = LostFile({{10, 0, 2}}, 2048);
    folder->SetAttributes(ntfs::kFileAttrDirectory);
    auto toldAlready = LostFile({{12, 0, 2}}, 2048);
    toldAlready->SetState(kFileStateDeleted | kFileStateCrossLinked);
    // A cancel asked before the first file ends the walk with nothing read.
    EXPECT_EQ(TellFilesOverIndexBlocks(probe, {over.get()}, [] { return true; }), 0u);
    EXPECT_EQ(probe.BytesRead(), 0u);
    EXPECT_EQ(TellFilesOverIndexBlocks(probe, {over.get(), beside.get(), folder.get(), toldAlready.get(), nullptr}),
              1u);
    EXPECT_TRUE(over->GetState() & kFileStateCrossLinked);
    EXPECT_EQ(over->GetOverwrittenBytes(), 0u);
    EXPECT_FALSE(beside->GetState() & kFileStateCrossLinked);
    EXPECT_FALSE(folder->GetState() & kFileStateCrossLinked);
}

TEST(NtfsIndexBlocksOverFiles, AFileCutByTheDeviceEndShowsNothingOfTheFileReadBefore)
{
    // The device ends where cluster 30 begins, inside the volume: a file there has only the sectors before its
    // run on the device. Read after the file over the block, in a piece of the same length, the block's bytes
    // must not show again where its own run would be.
    Bytes image = IndexBlocksImage();
    image.resize(size_t(kIndexStart * 512 + 30 * kBlockCluster));
    MemoryDevice device(image);
    CNtfsIndexBlocksOverFiles probe(&device, kIndexStart, kBlockCluster, kIndexVolumeClusters);
    EXPECT_TRUE(probe.Holds(*LostFile({{10, 0, 4}}, 4 * kBlockCluster)));
    EXPECT_FALSE(probe.Holds(*LostFile({{30, 0, 4}}, 4 * kBlockCluster)));
    EXPECT_FALSE(probe.Holds(*LostFile({{38, 0, 2}}, 2 * kBlockCluster)));
}
