// The files of an older FAT tree over the sectors a newer volume wrote: which clusters become holes, the bytes
// counted overwritten (a last cluster only up to the file's size), what is left alone (folders, clusters past
// the size, files clear of the newer volume), and an older NTFS file whose data is kept in its FILE record.
#include "filesystems/partitions/NewerVolumeClusters.h"

#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"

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

CFATFileProperties* AddFatFile(CFileNode* parent, const char* name, uint64_t size, const std::vector<DataRun>& runs,
                               uint16_t attributes = 0)
{
    auto* p = new CFATFileProperties();
    p->SetName(name);
    p->SetSize(size);
    p->SetAttributes(attributes);
    CFATDataRunList list;
    for (const DataRun& r : runs) list.AppendRunCopy(r);
    p->SetRunList(&list);
    CFileNode* node = NewFileNode();
    node->SetProperties(p);
    parent->AddChild(node);
    return p;
}

std::vector<DataRun> RunsOf(const CFATFileProperties& p)
{
    std::unique_ptr<IDataRunList> runs{p.GetDataRunList()};
    return runs ? std::vector<DataRun>(runs->GetRuns().begin(), runs->GetRuns().end()) : std::vector<DataRun>{};
}

} // namespace

TEST(NewerVolumeClusters, FilesOverWhatTheNewerVolumeWroteGetHolesAndAreToldTheRestIsLeft)
{
    // The old volume: cluster n at sector 100 + 4n, 512-byte sectors (2048-byte clusters). The newer volume
    // starts at sector 0 with 8-sector clusters; it wrote its clusters 14 and 20 (sectors 112-119, 160-167):
    // the old clusters 3 and 4 (sectors 112-119), 15 and 16 (sectors 160-167).
    CNewerVolumeSectors held;
    std::vector<bool> bits(64, false);
    bits[14] = bits[20] = true;
    held.AddVolume(0, 8, bits);
    ASSERT_TRUE(held.HoldsAny(119, 1));
    ASSERT_FALSE(held.HoldsAny(120, 40));

    CFileSystemNode* volume = NewFileSystemNode();
    volume->SetClusterGeometry(100, 4);
    // Clusters 2-5, 5000 bytes: 3 and 4 are taken, 4 only in part (its bytes 4096-4999 end the file); 5 lies
    // past the size.
    CFATFileProperties* partly = AddFatFile(volume, "partly", 5000, {{2, 4}});
    // Clusters 15-16 and nothing else: all of it.
    CFATFileProperties* whole = AddFatFile(volume, "whole", 3000, {{15, 2}});
    // A run whose clusters past the size are taken: nothing is read there, nothing is judged.
    CFATFileProperties* past = AddFatFile(volume, "past", 100, {{14, 3}});
    CFATFileProperties* clear = AddFatFile(volume, "clear", 8192, {{5, 4}});
    CFATFileProperties* folder = AddFatFile(volume, "folder", 0, {{3, 1}}, 0x10);

    EXPECT_EQ(TellFilesOverNewerVolume(volume, held, 512), 2u);
    EXPECT_EQ(RunsOf(*partly), (std::vector<DataRun>{{2, 1}, {kSparseCluster, 2}, {5, 1}}));
    EXPECT_EQ(partly->GetOverwrittenBytes(), 2048u + 904u);
    EXPECT_TRUE(partly->GetState() & kFileStateCrossLinked);
    EXPECT_EQ(whole->GetOverwrittenBytes(), 3000u);
    EXPECT_EQ(RunsOf(*whole), (std::vector<DataRun>{{kSparseCluster, 2}}));
    for (const CFATFileProperties* p : {past, clear, folder}) {
        EXPECT_EQ(p->GetOverwrittenBytes(), 0u) << p->GetName();
        EXPECT_FALSE(p->GetState() & kFileStateCrossLinked) << p->GetName();
    }
    EXPECT_EQ(RunsOf(*past), (std::vector<DataRun>{{14, 3}}));
    DeleteFoundTree(volume);
}

TEST(NewerVolumeClusters, DataKeptInItsRecordIsToldWhereTheNewerVolumeHoldsTheSectorsItFills)
{
    // The newer volume holds sectors 800-807 alone. An older NTFS file's data kept in its FILE record lies from
    // the record's sector plus the value's offset on: the record may begin before the held sectors and its data
    // run into them (a newer file written there from the sector's start on leaves the record's header and
    // update sequence as they were), or the record may begin in them and its data lie past them.
    CNewerVolumeSectors held;
    std::vector<bool> bits(128, false);
    bits[100] = true;
    held.AddVolume(0, 8, bits);
    struct Case {
        const char* name;
        uint64_t recordSector;
        int offset;
        uint64_t size;
        bool told;
    };
    const Case cases[] = {
        {"a record before the held sectors, its data running into them", 798, 384, 822, true},
        {"data ending on the last byte before them", 798, 600, 424, false},
        {"data reaching their first byte", 798, 600, 425, true},
        {"a record wholly before them", 790, 384, 822, false},
        {"a record beginning in them, its data past them", 806, 1100, 100, false},
    };
    CFileSystemNode* volume = NewFileSystemNode();
    volume->SetClusterGeometry(63, 8);
    std::vector<CNTFSFileProperties*> files;
    for (const Case& c : cases) {
        auto* p = new CNTFSFileProperties();
        p->SetName(c.name);
        p->SetSize(c.size);
        CResidentNTFSDataRunList list;
        list.SetResident(c.recordSector, c.offset);
        p->SetRunList(&list);
        CFileNode* node = NewFileNode();
        node->SetProperties(p);
        volume->AddChild(node);
        files.push_back(p);
    }
    EXPECT_EQ(TellFilesOverNewerVolume(volume, held, 512), 2u);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(bool(files[i]->GetState() & kFileStateCrossLinked), cases[i].told) << cases[i].name;
        // Its data is read from its record as before: nothing of it becomes a hole.
        std::unique_ptr<IDataRunList> runs{files[i]->GetDataRunList()};
        ASSERT_TRUE(runs && runs->IsResident()) << cases[i].name;
        EXPECT_EQ(runs->GetResidentOffset(), cases[i].offset) << cases[i].name;
    }
    DeleteFoundTree(volume);
}

TEST(NewerVolumeClusters, AnExt2OverAFatFoundByItsFoldersIsJudgedFromTheFatsDataArea)
{
    // An ext2 of 2048 1 KiB blocks made at device sector 128; the FAT it was formatted over is known by its folders
    // alone, its first sector guessed from its data area and so not quite where it was.
    const testsupport::TempDir dir;
    const std::string path = (dir / "ext2.img").string();
    if (std::system(
            ("truncate -s 2M '" + path + "' && mke2fs -q -F -t ext2 -b 1024 '" + path + "' >/dev/null 2>&1").c_str()) !=
        0)
        GTEST_SKIP() << "mke2fs is missing";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> ext2{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(ext2.size(), 2048u * 1024);
    constexpr uint64_t kExt2Start = 128;
    std::vector<uint8_t> bytes(kExt2Start * 512, 0);
    bytes.insert(bytes.end(), ext2.begin(), ext2.end());
    testsupport::MemoryDevice device(bytes);
    // The first group's inode table, from its descriptor in block 2.
    const uint32_t inodeTable = uint32_t(ext2[2048 + 8]) | uint32_t(ext2[2048 + 9]) << 8 |
                                uint32_t(ext2[2048 + 10]) << 16 | uint32_t(ext2[2048 + 11]) << 24;
    ASSERT_GT(inodeTable, 2u);
    const uint64_t tableSector = kExt2Start + uint64_t(inodeTable) * 2;
    const uint64_t freeSector = kExt2Start + 2000 * 2;

    CExt2SearchedPartitionInfo newer;
    newer.u64StartSector = kExt2Start;
    newer.u64SectorsCount = 4096;
    struct Case {
        const char* name;
        uint64_t fatStart;
        uint64_t fatDataStart;
        bool held;
    };
    const Case cases[] = {
        {"guessed first sector before the ext2's, data after its start", 115, 228, true},
        {"first sector and data after the ext2's start", 130, 228, true},
        // An ext2 beginning inside the FAT's data may be an image kept in one of its files.
        {"data before the ext2's start", 100, 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFATSearchedPartitionInfo older;
        older.u64StartSector = c.fatStart;
        older.u64DataAreaStartSector = c.fatDataStart;
        older.u64SectorsCount = 4200;
        older.SetSectorsPerCluster(4);
        const CSearchedPartitionList found{&newer, &older};
        const CNewerVolumeSectors held = SectorsOfNewerVolumes(found, older, &device);
        EXPECT_EQ(held.HoldsAny(tableSector, 2), c.held);
        // Held in doubt, never as surely written, and a free block of the ext2 is not held.
        EXPECT_FALSE(held.WroteAny(tableSector, 2));
        EXPECT_FALSE(held.HoldsAny(freeSector, 2));
    }
}
