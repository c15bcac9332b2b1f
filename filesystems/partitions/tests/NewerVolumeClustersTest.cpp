// The files of an older FAT tree over the sectors a newer volume wrote: which clusters become holes, the bytes
// counted overwritten (a last cluster only up to the file's size), what is left alone (folders, clusters past
// the size, sectors of a last cluster past the size, files clear of the newer volume), an older NTFS file whose data is kept in its FILE record, and which
// of an ext2 and a FAT found beside it without their first sectors is the newer, an ext2 whose first blocks or an
// NTFS whose fixed FILE records lie in an older file in use; and the same told on the lost-partition road, where
// the found partitions are records over windows of the disk.
#include "filesystems/partitions/NewerVolumeClusters.h"

#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"
#include "filesystems/partitions/CLostPartitionSearchRunner.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"

#include "filesystems/tree/FileSystemKind.h"

#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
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

// A file found by its signature at a device sector, below parent.
void AddRawFile(CFileNode* parent, uint64_t sector)
{
    CRawFileInfo hit;
    hit.SetStartSector(sector);
    hit.SetSize(2048);
    CRAWFileProperties* p = CreateRAWFileProperties();
    p->SetFromRawHit(&hit);
    p->SetRawFileName(("FILE" + std::to_string(sector)).c_str());
    CFileNode* node = NewFileNode();
    node->SetProperties(p);
    parent->AddChild(node);
}

// The raw files below tree, by their names.
std::vector<std::string> RawFileNames(CFileNode* tree)
{
    std::vector<std::string> names;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        if (node->GetProperties() && node->GetProperties()->GetPropertiesType() == kPropertiesRAW)
            names.push_back(node->GetProperties()->GetName());
    });
    std::sort(names.begin(), names.end());
    return names;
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
    CVolumeSectorClaims held;
    std::vector<bool> bits(64, false);
    bits[14] = bits[20] = true;
    held.AddVolume(0, 8, bits);
    ASSERT_TRUE(held.HoldsAny(119, 1));
    ASSERT_FALSE(held.HoldsAny(120, 40));
    // Another wrote sector 203 alone, the last of the old cluster 25 (sectors 200-203).
    std::vector<bool> sector(256, false);
    sector[203] = true;
    held.AddVolume(0, 1, sector);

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
    // Its last cluster's sector past its size is taken: its own bytes, in sectors 200-201, are not.
    CFATFileProperties* tail = AddFatFile(volume, "tail", 2048 + 1000, {{24, 2}});
    CFATFileProperties* folder = AddFatFile(volume, "folder", 0, {{3, 1}}, 0x10);

    EXPECT_EQ(TellFilesOverNewerVolume(volume, held, 512), 2u);
    EXPECT_EQ(RunsOf(*partly), (std::vector<DataRun>{{2, 1}, {kSparseCluster, 2}, {5, 1}}));
    EXPECT_EQ(partly->GetOverwrittenBytes(), 2048u + 904u);
    EXPECT_TRUE(partly->GetState() & kFileStateCrossLinked);
    EXPECT_EQ(whole->GetOverwrittenBytes(), 3000u);
    EXPECT_EQ(RunsOf(*whole), (std::vector<DataRun>{{kSparseCluster, 2}}));
    for (const CFATFileProperties* p : {past, clear, folder, tail}) {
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
    CVolumeSectorClaims held;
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

TEST(NewerVolumeClusters, ARecordInTheNewerVolumesRecordTableNamesNoFileOfTheOlderOne)
{
    // The newer volume's $MFT lies in sectors 800-807 and it wrote sectors 808-815 as file data. An older NTFS
    // tree (cluster n at sector 63 + 8n) holds records found there: one in the newer $MFT names that volume's file,
    // whatever clusters it gives; one in the newer volume's file data was left in the unwritten tail of its last
    // cluster (its header is whole) and stands as found; one clear of both is left alone.
    CVolumeSectorClaims held;
    std::vector<bool> records(128, false), wrote(128, false);
    records[100] = true;
    wrote[101] = true;
    held.AddVolume(0, 8, records, CVolumeSectorClaims::Claim::kRecords);
    held.AddVolume(0, 8, wrote);
    ASSERT_TRUE(held.WroteAny(803, 1));
    ASSERT_FALSE(held.RecordsAny(808, 8));
    struct Case {
        const char* name;
        uint64_t recordSector;
        bool told;
    };
    const Case cases[] = {
        {"in the newer $MFT", 802, true},
        {"in the newer volume's file data", 812, false},
        {"clear of the newer volume", 900, false},
    };
    CFileSystemNode* volume = NewFileSystemNode();
    volume->SetClusterGeometry(63, 8);
    std::vector<CNTFSFileProperties*> files;
    for (const Case& c : cases) {
        auto* p = new CNTFSFileProperties();
        p->SetName(c.name);
        p->SetSize(4096);
        p->SetRecordSector(c.recordSector);
        CNoneResidentNTFSDataRunList list;
        list.AddRun({200, 1});
        p->SetRunList(&list);
        CFileNode* node = NewFileNode();
        node->SetProperties(p);
        volume->AddChild(node);
        files.push_back(p);
    }
    EXPECT_EQ(TellFilesOverNewerVolume(volume, held, 512), 1u);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(bool(files[i]->GetState() & kFileStateCrossLinked), cases[i].told) << cases[i].name;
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
        const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, older, &device);
        EXPECT_EQ(held.HoldsAny(tableSector, 2), c.held);
        // Held in doubt, never as surely written, and a free block of the ext2 is not held.
        EXPECT_FALSE(held.WroteAny(tableSector, 2));
        EXPECT_FALSE(held.HoldsAny(freeSector, 2));
    }
}

TEST(NewerVolumeClusters, AnExt2HoldsWhatAFileItFreedSinceStillShowsByItsIndirectBlock)
{
    // An ext2 of 2048 1 KiB blocks made at device sector 128 over a FAT known by its folders alone; debugfs writes a
    // file of one block and one of 30 (12 direct blocks, an indirect block, 18 more), removes the larger and writes
    // one of 2 blocks, which takes its first two. The bitmaps mark nothing of the removed file's other blocks and no
    // inode names them, yet it wrote them over the FAT's files: its indirect block, free now, still names the
    // blocks it laid right past it, the direct ones lying right before it.
    const testsupport::TempDir dir;
    const std::string image = (dir / "ext2.img").string();
    const std::string d = dir.path().string();
    const std::string make =
        "cd '" + d + "' && head -c 1024 /dev/urandom >keep && head -c 30720 /dev/urandom >big && " +
        "head -c 2048 /dev/urandom >later && truncate -s 2M ext2.img && " +
        "mke2fs -q -F -t ext2 -b 1024 -E nodiscard ext2.img >/dev/null 2>&1 && " +
        "debugfs -w -R 'write keep keep' ext2.img >/dev/null 2>&1 && " +
        "debugfs -w -R 'write big big' ext2.img >/dev/null 2>&1 && " +
        "debugfs -R 'blocks /big' ext2.img >big.blocks 2>/dev/null && " +
        "debugfs -w -R 'rm big' ext2.img >/dev/null 2>&1 && debugfs -w -R 'write later later' ext2.img >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mke2fs or debugfs is missing";
    std::vector<uint64_t> bigBlocks;
    {
        std::ifstream list(dir / "big.blocks");
        for (uint64_t b = 0; list >> b;) bigBlocks.push_back(b);
    }
    // Its blocks as debugfs lists them, in the order they were handed out: the indirect block 13th.
    ASSERT_EQ(bigBlocks.size(), 31u);
    ASSERT_EQ(bigBlocks[30], bigBlocks[0] + 30);
    std::ifstream in(image, std::ios::binary);
    const std::vector<uint8_t> ext2{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(ext2.size(), 2048u * 1024);
    constexpr uint64_t kExt2Start = 128;
    const auto sectorOf = [](uint64_t block) { return kExt2Start + block * 2; };
    // A free block far from every file, and one before it that reads as a list of block numbers not beginning
    // right past it (data that happens to hold such numbers, not a block map the allocator laid in a row).
    constexpr uint64_t kFarBlock = 2000;
    constexpr uint64_t kListBlock = 1500;
    constexpr uint64_t kListed = 1600;

    CExt2SearchedPartitionInfo newer;
    newer.u64StartSector = kExt2Start;
    newer.u64SectorsCount = 4096;
    CFATSearchedPartitionInfo older;
    older.u64StartSector = 115;
    older.u64DataAreaStartSector = 228;
    older.u64SectorsCount = 4200;
    older.SetSectorsPerCluster(4);
    const CSearchedPartitionList found{&newer, &older};
    struct Case {
        const char* name;
        bool zeroIndirect;
        bool failFreeBlock; // a free block read with it failing
        bool heldRemoved;   // the removed file's blocks past its indirect one and right before it
    };
    const Case cases[] = {
        {"its indirect block left as it was", false, false, true},
        {"its indirect block zeroed since", true, false, false},
        {"a free block past the removed file failing", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(kExt2Start * 512, 0);
        bytes.insert(bytes.end(), ext2.begin(), ext2.end());
        const uint64_t indirect = bigBlocks[12];
        if (c.zeroIndirect) std::fill_n(bytes.begin() + ptrdiff_t(sectorOf(indirect) * 512), 1024, 0);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t name = uint32_t(kListed + i);
            for (uint32_t k = 0; k < 4; ++k) bytes[sectorOf(kListBlock) * 512 + i * 4 + k] = uint8_t(name >> (8 * k));
        }
        testsupport::MemoryDevice device(bytes);
        if (c.failFreeBlock) device.FailSector(sectorOf(bigBlocks[30] + 2));
        // Judged alone, and with the FAT's tree of one file over the removed file's 21st block, the only blocks
        // whose traces are then looked for: the indirect block lies 9 blocks before it.
        CFileSystemNode* tree = NewFileSystemNode();
        tree->SetClusterGeometry(older.u64DataAreaStartSector, 4);
        AddFatFile(tree, "older", 2048, {{int64_t((sectorOf(bigBlocks[21]) - older.u64DataAreaStartSector) / 4), 1}});
        const COlderVolumeTree olderTree{tree, 512};
        for (const COlderVolumeTree* judged : {static_cast<const COlderVolumeTree*>(nullptr), &olderTree}) {
            SCOPED_TRACE(judged ? "with the older tree" : "alone");
            const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, older, &device, judged);
            EXPECT_EQ(held.HoldsAny(sectorOf(bigBlocks[21]), 2), c.heldRemoved);
            EXPECT_EQ(held.HoldsAny(sectorOf(bigBlocks[30]), 2), c.heldRemoved);
            EXPECT_EQ(held.HoldsAny(sectorOf(indirect), 2), c.heldRemoved);
            EXPECT_EQ(held.HoldsAny(sectorOf(bigBlocks[5]), 2), c.heldRemoved);
            // The later file took the removed one's first blocks: its own now.
            EXPECT_TRUE(held.HoldsAny(sectorOf(bigBlocks[0]), 2));
            EXPECT_FALSE(held.WroteAny(sectorOf(bigBlocks[21]), 2));
            EXPECT_FALSE(held.HoldsAny(sectorOf(kFarBlock), 2));
            EXPECT_FALSE(held.HoldsAny(sectorOf(kListed + 1), 2));
            EXPECT_FALSE(held.HoldsAny(sectorOf(kListBlock), 2));
        }
        DeleteFoundTree(tree);
    }
}

TEST(NewerVolumeClusters, AnExt2WhoseFirstBlocksLieInAFileInUseOfTheOlderVolumeWasMadeOverIt)
{
    // An ext2 of 2048 1 KiB blocks in two groups made at device sector 128 inside an older FAT that kept its boot
    // sector (clusters of 4 sectors from sector 64 on), the ext2's superblock and its copy in free clusters of the
    // FAT. A file in use of the FAT lies over the ext2's first blocks: making the ext2 wrote those whole (its
    // descriptors, its first inode table, zeros), so it came later and the file is told. Where the first group's
    // block bitmap no longer marks the group's own blocks, what lies there is not the ext2's as it made it (a
    // file written over it since): nothing shows the ext2 newer. A file over a free block of it that reads as
    // zeros there was wiped by the ext2's making (a full format): that shows it newer, and the file is told.
    const testsupport::TempDir dir;
    const std::string path = (dir / "ext2.img").string();
    if (std::system(("truncate -s 2M '" + path + "' && mke2fs -q -F -E nodiscard -t ext2 -b 1024 -g 1024 '" + path +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "mke2fs is missing";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> ext2{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(ext2.size(), 2048u * 1024);
    const auto field = [&](size_t at) {
        return uint32_t(ext2[at]) | uint32_t(ext2[at + 1]) << 8 | uint32_t(ext2[at + 2]) << 16 |
               uint32_t(ext2[at + 3]) << 24;
    };
    const uint32_t blockBitmap = field(2048);
    const uint32_t inodeTable = field(2048 + 8);
    constexpr uint64_t kExt2Start = 128;
    constexpr uint64_t kDataStart = 64;
    const auto sectorOf = [](uint64_t block) { return kExt2Start + block * 2; };
    struct Case {
        const char* name;
        uint64_t fileBlock; // even: its cluster holds that block and the next
        bool zeroBitmap;
        bool ownBytes; // the file's cluster holds bytes of its own, not what the ext2 wrote there
        bool told;
    };
    const Case cases[] = {
        {"file over the first inode table", (inodeTable + 3) / 2 * 2, false, false, true},
        {"file over the descriptor block", 2, false, false, true},
        {"file over the first inode table, its block bitmap gone", (inodeTable + 3) / 2 * 2, true, true, false},
        {"file of zeros over a free block", 1500, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(kExt2Start * 512, 0);
        bytes.insert(bytes.end(), ext2.begin(), ext2.end());
        if (c.zeroBitmap) std::fill_n(bytes.begin() + ptrdiff_t(sectorOf(blockBitmap) * 512), 1024, 0);
        if (c.ownBytes) std::fill_n(bytes.begin() + ptrdiff_t(sectorOf(c.fileBlock) * 512), 2048, 0x5A);
        testsupport::MemoryDevice device(bytes);
        CExt2SearchedPartitionInfo newer(std::span<const uint8_t>(bytes).subspan(sectorOf(1) * 512, 1024), sectorOf(1));
        newer.AppendDescriptors(std::span<const uint8_t>(bytes).subspan(sectorOf(2) * 512, 512), sectorOf(2));
        ASSERT_EQ(newer.u64StartSector, kExt2Start);
        ASSERT_TRUE(newer.IsTableValid());
        CFATSearchedPartitionInfo older;
        older.nFileSystemKind = kFsKindFat16;
        older.u64StartSector = 0;
        older.u64DataAreaStartSector = kDataStart;
        older.u64SectorsCount = bytes.size() / 512;
        older.SetSectorsPerCluster(4);
        older.AddFlags(kFATFlagFAT16Boot);
        CFileSystemNode* tree = NewFileSystemNode();
        tree->SetClusterGeometry(kDataStart, 4);
        CFATFileProperties* file =
            AddFatFile(tree, "older", 2048, {{int64_t((sectorOf(c.fileBlock) - kDataStart) / 4), 1}});
        const COlderVolumeTree olderTree{tree, 512};
        const CSearchedPartitionList found{&newer, &older};
        const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, older, &device, &olderTree);
        EXPECT_EQ(TellFilesOverNewerVolume(tree, held, 512), c.told ? 1u : 0u);
        EXPECT_EQ(bool(file->GetState() & kFileStateCrossLinked), c.told);
        DeleteFoundTree(tree);
    }
}

TEST(NewerVolumeClusters, AnNtfsWhoseFixedRecordsLieInAFileInUseOfTheOlderVolumeWasMadeOverIt)
{
    // A 2 MiB NTFS of 4 KiB clusters quick-formatted at device sector 128 inside an older FAT that kept its boot
    // sector (clusters of 8 sectors from sector 64 on), the NTFS's boot sector in a free cluster of the FAT. A
    // file in use of the FAT lies over the NTFS's first $MFT records or over its $MFTMirr: making the NTFS wrote
    // those, and they still read as its records, so it came later and the file is told. Where the file's cluster
    // holds bytes of its own instead, nothing shows the NTFS newer (a quick format zeroes nothing) and the file
    // is left alone.
    const testsupport::TempDir dir;
    const std::string path = (dir / "ntfs.img").string();
    if (std::system(("truncate -s 2M '" + path + "' && mkntfs -F -Q -q -s 512 -c 4096 -p 0 -H 0 -S 0 '" + path +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "mkntfs is missing";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> ntfs{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(ntfs.size(), 2048u * 1024);
    const auto cluster = [&](size_t at) {
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i) v |= uint64_t(ntfs[at + i]) << (8 * i);
        return v;
    };
    constexpr uint64_t kNtfsStart = 128;
    constexpr uint64_t kDataStart = 64;
    const uint64_t mftSector = kNtfsStart + cluster(0x30) * 8;
    const uint64_t mirrorSector = kNtfsStart + cluster(0x38) * 8;
    ASSERT_EQ(mftSector % 8, 0u);
    struct Case {
        const char* name;
        uint64_t fileSector; // the first sector of the file's one cluster
        bool ownBytes;       // the file's cluster holds bytes of its own, not what the NTFS wrote there
        bool told;
    };
    const Case cases[] = {
        {"file over the first $MFT records", mftSector, false, true},
        {"file over the $MFTMirr", mirrorSector, false, true},
        {"file over the first $MFT records, written since", mftSector, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(kNtfsStart * 512, 0);
        bytes.insert(bytes.end(), ntfs.begin(), ntfs.end());
        if (c.ownBytes) std::fill_n(bytes.begin() + ptrdiff_t(c.fileSector * 512), 4096, 0x5A);
        testsupport::MemoryDevice device(bytes);
        CSearchedNTFSPartitionInfo newer(512);
        newer.nFileSystemKind = kFsKindNtfs;
        newer.u64StartSector = newer.u64DataAreaStartSector = kNtfsStart;
        newer.u64SectorsCount = ntfs.size() / 512;
        CFATSearchedPartitionInfo older;
        older.nFileSystemKind = kFsKindFat16;
        older.u64StartSector = 0;
        older.u64DataAreaStartSector = kDataStart;
        older.u64SectorsCount = bytes.size() / 512;
        older.SetSectorsPerCluster(8);
        older.AddFlags(kFATFlagFAT16Boot);
        CFileSystemNode* tree = NewFileSystemNode();
        tree->SetClusterGeometry(kDataStart, 8);
        CFATFileProperties* file = AddFatFile(tree, "older", 4096, {{int64_t((c.fileSector - kDataStart) / 8), 1}});
        const COlderVolumeTree olderTree{tree, 512};
        const CSearchedPartitionList found{&newer, &older};
        const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, older, &device, &olderTree);
        EXPECT_EQ(TellFilesOverNewerVolume(tree, held, 512), c.told ? 1u : 0u);
        EXPECT_EQ(bool(file->GetState() & kFileStateCrossLinked), c.told);
        DeleteFoundTree(tree);
    }
}

TEST(NewerVolumeClusters, AFatKnownByATableCopyInTheFirstBlocksOfAnExt2IsNewerThanIt)
{
    // A FAT12 volume (2 KiB clusters, one table copy after 8 reserved sectors) with one 5000-byte file, found by
    // its table copy alone (its boot sector failing), beside an ext2 volume of four groups of 1 KiB blocks found
    // by its first superblock copy (sector 2050), its own superblock gone.
    // Made over the ext2: its table lies in the ext2's reserved descriptor blocks, which making the ext2 wrote,
    // so it came later and its file's clusters are written over whatever ext2 file lay there.
    // Made before it, further in: its table lies in blocks of the first group that making the ext2 left alone,
    // and whatever lies there now, ext2 files included, may well be the ext2's.
    struct Case {
        const char* name;
        const char* make; // from an empty 4 MiB image
        uint64_t fatStart;
        bool newer;
        // Where the ext2's own superblock was, another ext2's (made at its start over fewer blocks) in place of
        // zeros: the magic alone does not tell it lost its own.
        bool anotherSuperBlock = false;
    };
    const Case cases[] = {
        {"FAT made over the ext2",
         "mke2fs -q -F -t ext2 -b 1024 -g 1024 {img} && mkfs.fat -F 12 -s 4 -R 8 -f 1 -r 64 {img} && "
         "MTOOLS_SKIP_CHECK=1 mcopy -i {img} {file} ::F.BIN",
         0, true},
        {"FAT made over the ext2, another ext2's superblock in its own's place",
         "mke2fs -q -F -t ext2 -b 1024 -g 1024 {img} && mkfs.fat -F 12 -s 4 -R 8 -f 1 -r 64 {img} && "
         "MTOOLS_SKIP_CHECK=1 mcopy -i {img} {file} ::F.BIN",
         0, true, true},
        {"FAT made before the ext2, further in",
         "mkfs.fat -F 12 -s 4 -R 8 -f 1 -r 64 --offset 1400 {img} 256 && "
         "MTOOLS_SKIP_CHECK=1 mcopy -i {img}@@716800 {file} ::F.BIN && "
         "mke2fs -q -F -E nodiscard -t ext2 -b 1024 -g 1024 {img}",
         1400, false},
    };
    const testsupport::TempDir dir;
    const std::string img = (dir / "disk.img").string();
    const std::string file = (dir / "f.bin").string();
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 5000; ++i) out.put(char(i * 7 + 1));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string make = c.make;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{img}", img}, {"{file}", file}})
            for (size_t at = make.find(key); at != std::string::npos; at = make.find(key))
                make.replace(at, key.size(), value);
        if (std::system(
                ("(rm -f '" + img + "' && truncate -s 4M '" + img + "' && " + make + ") >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "mke2fs, mkfs.fat or mcopy is missing";
        std::ifstream in(img, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), 4u << 20);
        const uint8_t* boot = bytes.data() + c.fatStart * 512;
        const uint64_t spc = boot[13];
        const uint64_t reserved = boot[14] | boot[15] << 8;
        const uint64_t spf = boot[22] | boot[23] << 8;
        const uint64_t rootSectors = (uint64_t(boot[17] | boot[18] << 8) * 32 + 511) / 512;
        const uint64_t table = c.fatStart + reserved;
        const uint64_t data = table + spf + rootSectors;
        ASSERT_EQ(spc, 4u);
        // The FAT's boot sector fails; the ext2's own superblock is gone (the FAT's reserved sectors, or damage).
        std::fill_n(bytes.begin() + c.fatStart * 512, 512, 0);
        std::fill_n(bytes.begin() + 1024, 1024, 0);
        if (c.anotherSuperBlock) {
            std::copy_n(bytes.begin() + 2050 * 512, 1024, bytes.begin() + 1024);
            bytes[1024 + 90] = 0;                        // s_block_group_nr
            bytes[1024 + 4] = 0, bytes[1024 + 5] = 0x0C; // s_blocks_count 3072 of 4096
        }
        testsupport::MemoryDevice device(bytes);

        CExt2SearchedPartitionInfo ext2(std::span<const uint8_t>(bytes).subspan(2050 * 512, 1024), 2050);
        ext2.AppendDescriptors(std::span<const uint8_t>(bytes).subspan(2052 * 512, 512), 2052);
        ASSERT_EQ(ext2.u64StartSector, 0u);
        ASSERT_TRUE(ext2.IsTableValid());
        CFATSearchedPartitionInfo fat;
        fat.nFileSystemKind = kFsKindFat12;
        fat.u64StartSector = table - 1;
        fat.SetReservedSectors(1);
        fat.SetSectorsPerFAT(uint32_t(spf));
        fat.u64DataAreaStartSector = data;
        fat.SetSectorsPerCluster(uint32_t(spc));
        fat.u64SectorsCount = 8192 - fat.u64StartSector;
        fat.AddFlags(kFATFlagFoundFAT1 | kFATFlagUseFAT1);
        const CSearchedPartitionList found{&ext2, &fat};
        const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, ext2, &device);

        // The file's three clusters and the table; not the free cluster after them.
        EXPECT_EQ(held.WroteAny(data + 2 * spc, 1), c.newer);
        EXPECT_EQ(held.WroteAny(table, 1), c.newer);
        EXPECT_FALSE(held.HoldsAny(data + 3 * spc, spc));
    }
}

TEST(NewerVolumeClusters, OnTheLostRoadTheFilesOfAnExt2UnderTheFatMadeOverItAreTold)
{
    // An ext2 of four groups of 1 KiB blocks with three files: a.bin (blocks 150-170), c.bin (200 KB after it) and
    // b.bin after that (blocks 338-368); then a 360 KiB FAT12 made at the disk's start over the ext2's first
    // blocks (its own superblock gone, so it is found by its copy in group 1) with one 200000-byte file filling its
    // data from its start (sector 37, or 68 after 32 reserved sectors) on: a.bin and the start of c.bin lie under
    // that file, b.bin past its end. The ext2's
    // bitmaps, inode table and folders (blocks 98-149) are put back as they were, as if the FAT file had held
    // the same bytes there, so that its tree can be read.
    // The FAT found by its boot sector, with the ext2 further in; and found by its tables alone, its boot sector
    // gone, over an ext2 beginning where it does: then its tables lie in the ext2's reserved descriptor blocks,
    // which the ext2's making wrote (its reserved sectors keep the FAT from beginning where the ext2 does: a
    // partition found at a start already taken is not found again).
    struct Case {
        const char* name;
        uint64_t ext2Start;
        const char* reserved;
        bool bootKept;
    };
    const Case cases[] = {{"FAT boot sector kept", 64, "1", true}, {"FAT boot sector gone", 0, "32", false}};
    const testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string make = "cd '" + dir.path().string() + "' && rm -f disk.img ext2.img && " +
                           "head -c 20000 /dev/urandom > a.bin && head -c 200000 /dev/urandom > c.bin && " +
                           "head -c 30000 /dev/urandom > b.bin && head -c 200000 /dev/urandom > f.bin && " +
                           "truncate -s 3M ext2.img && mke2fs -q -F -t ext2 -b 1024 -g 1024 -N 64 ext2.img";
        for (const char* name : {"a", "c", "b"})
            make += std::string(" && debugfs -w -R 'write ") + name + ".bin " + name + ".bin' ext2.img";
        make += " && truncate -s 4M disk.img && dd if=ext2.img of=disk.img conv=notrunc bs=512 seek=" +
                std::to_string(c.ext2Start) + " && mkfs.fat -F 12 -R " + c.reserved +
                " disk.img 360 && MTOOLS_SKIP_CHECK=1 mcopy -i disk.img f.bin ::F.BIN" +
                " && dd if=ext2.img of=disk.img conv=notrunc bs=512 skip=196 count=104 seek=" +
                std::to_string(c.ext2Start + 196);
        if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "mke2fs, debugfs, mkfs.fat or mcopy is missing";
        std::ifstream in(dir / "disk.img", std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), 4u << 20);
        if (!c.bootKept) std::fill_n(bytes.begin(), 512, 0);
        testsupport::MemoryDevice disk(bytes);
        std::vector<CLostPartitionRecord> found;
        ASSERT_EQ(CLostPartitionSearchRunner::SearchDisk(&disk, 255, found), PartitionSearchResult::Finished);
        std::vector<const CLostPartitionRecord*> all;
        const CLostPartitionRecord* ext2 = nullptr;
        for (const CLostPartitionRecord& r : found) {
            all.push_back(&r);
            if (r.nFileSystemKind == kFsKindExt2) ext2 = &r;
        }
        EXPECT_EQ(found.size(), 2u);
        ASSERT_NE(ext2, nullptr);
        ASSERT_EQ(ext2->u64StartSector, c.ext2Start);

        bytes::ParseResult result;
        CFileSystemNode* tree =
            FindFileSystemKind(ext2->nFileSystemKind)->buildVolumeTree(ext2->pDevice, true, nullptr, &result);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(TellLostPartitionFilesOverNewerVolumes(tree, all, *ext2, &disk), 2u);
        std::vector<std::string> told, whole;
        WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
            const IFileProperties* p = node->GetProperties();
            if (!p || (p->GetAttributes() & kFileAttrDirectory) || !p->GetName()) return;
            (p->GetState() & kFileStateCrossLinked ? told : whole).push_back(p->GetName());
        });
        std::sort(told.begin(), told.end());
        EXPECT_EQ(told, (std::vector<std::string>{"a.bin", "c.bin"}));
        EXPECT_EQ(whole, std::vector<std::string>{"b.bin"});
        DeleteFoundTree(tree);
        for (CLostPartitionRecord& r : found) delete r.pDevice;
    }
}

TEST(NewerVolumeClusters, FilesFoundByTheirSignatureInAFileOfAnotherVolumeAreLeftToThatVolume)
{
    // Volume a: cluster n at sector 100 + 4n. Its file in use holds sectors 108-115 (4096 bytes); a deleted one
    // sectors 140-143; one in use of 0 bytes names cluster 20 (sectors 180-183) and holds nothing.
    CFileSystemNode* a = NewFileSystemNode();
    a->SetClusterGeometry(100, 4);
    AddFatFile(a, "live", 4096, {{2, 2}});
    AddFatFile(a, "gone", 2048, {{10, 1}})->SetState(kFileStateDeleted);
    AddFatFile(a, "empty", 0, {{20, 1}});
    // Its own signature hit inside its own file is its own builder's to judge.
    CFileSystemNode* aRaw = NewFileSystemNode();
    aRaw->SetClusterGeometry(0, 1);
    a->AddChild(aRaw);
    AddRawFile(aRaw, 112);
    // Volume b: only files found by their signature.
    CFileSystemNode* b = NewFileSystemNode();
    b->SetClusterGeometry(0, 1);
    for (const uint64_t sector : {107, 108, 115, 116, 141, 181}) AddRawFile(b, sector);

    CFileSystemNode* trees[] = {a, b};
    EXPECT_EQ(DropRawFilesInOtherVolumesFiles(trees, 512), 2u);
    EXPECT_EQ(RawFileNames(b), (std::vector<std::string>{"FILE107", "FILE116", "FILE141", "FILE181"}));
    EXPECT_EQ(RawFileNames(a), (std::vector<std::string>{"FILE112"}));
    DeleteFoundTree(a);
    DeleteFoundTree(b);
}
