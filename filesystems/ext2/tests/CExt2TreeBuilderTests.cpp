// The tree build on byte-built volumes: names matched to inodes in either order, orphans, the cycle guard,
// the listing filter, partition folder names, properties of inodes and their stream form.
#include "filesystems/ext2/BuildEXT2.h"
#include "filesystems/ext2/CExt2FileProperties.h"
#include "filesystems/ext2/CExt2FileSystem.h"
#include "filesystems/ext2/CExt2Inode.h"
#include "filesystems/ext2/CExt2TreeBuilder.h"
#include "filesystems/ext2/Ext2Structures.h"
#include "filesystems/ext2/tests/Ext2TestSupport.h"

#include "core/CRecoverySettings.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"
#include "platform/Clock.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/MemoryRSData.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

using ext2test::Ext2TestImage;
using testsupport::MemoryDevice;

namespace {

struct TreeDeleter {
    void operator()(CFileSystemNode* tree) const { DeleteFoundTree(tree); }
};
using TreePtr = std::unique_ptr<CFileSystemNode, TreeDeleter>;

void CollectPaths(const CFileNode* node, const std::string& prefix, std::set<std::string>& out)
{
    for (const CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        const bool folder = child->GetProperties()->GetAttributes() & kFileAttrDirectory;
        const std::string path = prefix + "/" + child->GetProperties()->GetName();
        out.insert(folder ? path + "/" : path);
        CollectPaths(child, path, out);
    }
}

const CFileNode* Find(const CFileNode* node, const std::string& name)
{
    for (const CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
        if (name == child->GetProperties()->GetName()) return child;
    return nullptr;
}

constexpr uint32_t kDeletedAt = 1600001000;

// The inode walk goes by number, so a folder numbered below its parent is met before its parent is read.
Ext2TestImage NamingVolume()
{
    Ext2TestImage image;
    image.AddDirectory(
        2, 2,
        {{30, "docs"}, {13, "a.txt"}, {14, "photo.jpg"}, {60, "sixty"}, {61, "sixty one"}, {63, "d63"}, {64, "d64"}});
    image.AddFile(13, 100);
    image.AddFile(14, 3000);
    image.AddDirectory(25, 30, {{26, "inner.txt"}});
    image.AddFile(26, 10);
    image.AddDirectory(30, 2, {{25, "early folder"}, {40, "notes.txt"}});
    image.AddFile(40, 20);
    image.AddFile(42, 2000, 0, kDeletedAt);                      // named by no one
    image.AddDirectory(50, 2, {{51, "inside.txt"}}, kDeletedAt); // a deleted folder
    image.AddFile(51, 1500, 0, kDeletedAt);
    image.AddDirectory(60, 2, {{70, "first name"}}); // both read before inode 70
    image.AddDirectory(61, 2, {{70, "second name"}});
    image.AddFile(62, 30); // met before both of its folders
    image.AddDirectory(63, 2, {{62, "from 63"}});
    image.AddDirectory(64, 2, {{62, "from 64"}});
    image.AddFile(70, 40);
    image.AddDirectory(80, 2, {{81, "loop"}}); // each holds the other
    image.AddDirectory(81, 80, {{80, "back"}});
    return image;
}

TreePtr Build(const Ext2TestImage& image, int index = 0)
{
    MemoryDevice device(image.Bytes());
    CExt2TreeBuilder builder(index);
    return TreePtr(Ext2BuildDirectoryThread(&builder, &device, nullptr, 2, 0));
}

} // namespace

TEST(Ext2TreeBuilder, PlacesEveryInodeOnceWhateverTheOrder)
{
    const TreePtr tree = Build(NamingVolume());
    ASSERT_TRUE(tree);
    std::set<std::string> paths;
    CollectPaths(tree.get(), "", paths);
    const std::set<std::string> expected{
        "/docs/", "/docs/early folder/", "/docs/early folder/inner.txt", "/docs/notes.txt", "/a.txt", "/photo.jpg",
        // No directory names these: orphans under the partition.
        "/Inode_2a", "/Inode_32/", "/Inode_32/inside.txt",
        // A file that two folders name (a hard link) is under each name, whichever the walk met first.
        "/sixty/", "/sixty/first name", "/sixty one/", "/sixty one/second name", "/d63/", "/d63/from 63", "/d64/",
        "/d64/from 64",
        // A folder whose entry would put it inside itself stays an orphan, with its name and contents.
        "/back/", "/back/loop/"};
    EXPECT_EQ(paths, expected);

    const CFileNode* orphan = Find(tree.get(), "Inode_2a");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->GetProperties()->GetState(), kFileStateDeleted);
    EXPECT_EQ(orphan->GetProperties()->GetSize(), 2000u);
    const CFileNode* kept = Find(tree.get(), "a.txt");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetProperties()->GetState(), 0);
}

// Removing an entry leaves its record in the slack of the one before it. A removed record names a deleted inode
// no live entry names (a file, or a folder with what it holds); it gives no name to a live inode (an old name of
// a file that lives on), to an inode of another type than it records, or to a deleted inode a live entry names.
// Two removed records of one inode keep both names, told as cross-linked. Garbage in the slack names nothing,
// and neither does the index data behind ".." of a folder with a hash index.
TEST(Ext2TreeBuilder, RemovedRecordsNameDeletedInodesOnly)
{
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed folder" : "plain folder");
        Ext2TestImage image;
        const Ext2TestImage::Inode root = image.AddDirectory(2, 2, {{13, "a.txt"}, {30, "docs"}});
        image.AddFile(13, 100);
        image.AddDirectory(30, 2, {{44, "current.txt"}});
        image.AddFile(42, 2000, 0, kDeletedAt);
        image.AddFile(43, 700, 0, kDeletedAt);
        image.AddFile(44, 900, 0, kDeletedAt);
        image.AddFile(45, 800, 0, kDeletedAt);
        image.AddDirectory(50, 2, {{51, "inside.txt"}}, kDeletedAt);
        image.AddFile(51, 1500, 0, kDeletedAt);
        uint8_t* block = image.Block(root.block[0]);
        // "." 12, ".." 12, "a.txt" 16, "docs" 12 (the last, to the block's end): removed records follow each.
        uint8_t* slack = block + 12 + 12 + 16 + 12;
        const auto put = [&](uint32_t inode, const std::string& name, uint8_t type) {
            const uint16_t length = uint16_t((name.size() + 11) & ~size_t(3));
            ext2test::PutDirRecord(slack, inode, length, name);
            slack[7] = type;
            slack += length;
        };
        put(42, "old report.doc", 1);
        put(13, "a renamed.txt", 1);    // a.txt lives on
        put(43, "not a folder", 2);     // inode 43 is a file
        put(44, "earlier name.txt", 1); // docs/current.txt names it
        put(45, "first.bin", 1);
        put(45, "second.bin", 0);
        put(50, "trash", 2);
        slack += 8;
        ext2test::PutDirRecord(slack, 99999, 16, "bad/name"); // past the inodes, and a '/'
        if (indexed) {
            // The ".." record runs over the whole block as in an index root: every record behind it is index data
            // (a.txt and docs included, so nothing names them).
            block[12 + 4] = uint8_t(image.BlockSize() - 12);
            block[12 + 5] = uint8_t((image.BlockSize() - 12) >> 8);
            uint8_t* record = image.Block(image.InodeTable()) + (2 - 1) * 128;
            record[ext2::kInodeFlags + 1] |= 0x10;
        }
        const TreePtr tree = Build(image);
        ASSERT_TRUE(tree);
        std::set<std::string> paths;
        CollectPaths(tree.get(), "", paths);
        const std::set<std::string> expected =
            indexed
                ? std::set<std::string>{"/Inode_d",  "/Inode_1e/", "/Inode_1e/current.txt", "/Inode_2a", "/Inode_2b",
                                        "/Inode_2d", "/Inode_32/", "/Inode_32/inside.txt"}
                : std::set<std::string>{"/a.txt",          "/docs/",    "/docs/current.txt",
                                        "/old report.doc", "/Inode_2b", "/first.bin",
                                        "/second.bin",     "/trash/",   "/trash/inside.txt"};
        EXPECT_EQ(paths, expected);
        if (indexed) continue;
        for (const char* name : {"first.bin", "second.bin"}) {
            const CFileNode* node = Find(tree.get(), name);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->GetProperties()->GetState(), kFileStateDeleted | kFileStateCrossLinked) << name;
        }
        EXPECT_EQ(Find(tree.get(), "old report.doc")->GetProperties()->GetState(), kFileStateDeleted);
    }
}

// A deleted file's freed blocks may have gone to a later file, deleted too: when inodes could not be read (a
// failing inode-table sector), that file may be one of them, so every deleted file is told as possibly
// overwritten, wherever its own inode lies; live files stay as they are.
TEST(Ext2TreeBuilder, UnreadInodesLeaveNoDeletedFileVouchedFor)
{
    Ext2TestImage image;
    image.AddDirectory(2, 2, {{12, "live.txt"}});
    image.AddFile(12, 1000);
    image.AddFile(13, 2000, 0, kDeletedAt);
    const uint64_t tableSector = uint64_t(image.InodeTable()) * image.BlockSize() / 512;
    const uint64_t farInodeSector = tableSector + (100 - 1) * 128 / 512;
    struct Case {
        const char* what;
        uint64_t failSector; // 0: none
        uint8_t deletedState;
    };
    const Case cases[] = {
        {"read whole", 0, kFileStateDeleted},
        {"a failing sector of other inodes", farInodeSector, kFileStateDeleted | kFileStateCrossLinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(image.Bytes());
        if (c.failSector != 0) device.FailSector(c.failSector);
        CExt2TreeBuilder builder;
        const TreePtr tree(Ext2BuildDirectoryThread(&builder, &device, nullptr, 2, 0));
        ASSERT_TRUE(tree);
        const CFileNode* deleted = Find(tree.get(), "Inode_d");
        const CFileNode* live = Find(tree.get(), "live.txt");
        ASSERT_TRUE(deleted && live);
        EXPECT_EQ(deleted->GetProperties()->GetState(), c.deletedState);
        EXPECT_EQ(live->GetProperties()->GetState(), 0);
        EXPECT_EQ(builder.GetResult().status == bytes::ParseStatus::Ok, c.failSector == 0);
    }
}

// A deleted file's freed block may go to a folder made later and removed in turn: the block then holds that
// folder's records. Whichever of the two was deleted last wrote the block; a file that lost it, or that cannot
// be told from the folder by their times, is told as possibly overwritten, not saved whole.
TEST(Ext2TreeBuilder, ADeletedFileWhoseBlockADeletedFolderTookIsTold)
{
    struct Case {
        const char* what;
        uint32_t folderDeleted;
        uint8_t fileState;
    };
    const Case cases[] = {
        {"folder deleted later", kDeletedAt + 5, kFileStateDeleted | kFileStateCrossLinked},
        {"deleted at the same time", kDeletedAt, kFileStateDeleted | kFileStateCrossLinked},
        {"folder deleted first", kDeletedAt - 5, kFileStateDeleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ext2TestImage image;
        image.AddDirectory(2, 2, {});
        const Ext2TestImage::Inode folder = image.AddDirectory(13, 2, {}, c.folderDeleted);
        Ext2TestImage::Inode file = image.AddFile(12, 1000, 0, kDeletedAt);
        file.block[0] = folder.block[0];
        image.SetInode(12, file);
        image.AddFile(14, 700, 0, kDeletedAt); // a deleted neighbour of blocks of its own
        const TreePtr tree = Build(image);
        ASSERT_TRUE(tree);
        const CFileNode* shared = Find(tree.get(), "Inode_c");
        const CFileNode* neighbour = Find(tree.get(), "Inode_e");
        ASSERT_TRUE(shared && neighbour && Find(tree.get(), "Inode_d"));
        EXPECT_EQ(shared->GetProperties()->GetState(), c.fileState);
        EXPECT_EQ(neighbour->GetProperties()->GetState(), kFileStateDeleted);
    }
}

// A deleted file that took a block of a file deleted before it keeps that block as the one deleted last, unless an
// inode was made or changed at or after its deletion: a file made since may have taken the block in turn and been
// deleted, its inode given to the file there now, so that nothing names the block any more. A deleted file whose
// blocks no other file maps, and the earlier file, are not judged by that.
TEST(Ext2TreeBuilder, TheFileDeletedLastKeepsASharedBlockOnlyWhenNothingWasMadeSince)
{
    struct Case {
        const char* what;
        uint32_t other;       // the inode changed last besides the two files
        uint32_t otherChange; // its change time
        uint8_t lastState;
    };
    constexpr uint8_t kTold = kFileStateDeleted | kFileStateCrossLinked;
    const Case cases[] = {
        {"nothing made since", 14, kDeletedAt - 1, kFileStateDeleted},
        {"a live file made in the same second", 14, kDeletedAt, kTold},
        {"a live file made later", 14, kDeletedAt + 60, kTold},
        {"a deleted file changed later", 16, kDeletedAt + 60, kTold},
        {"the root folder changed later (never given to a new file)", 2, kDeletedAt + 60, kFileStateDeleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ext2TestImage image;
        Ext2TestImage::Inode root = image.AddDirectory(2, 2, {{14, "live.txt"}});
        const Ext2TestImage::Inode first = image.AddFile(12, 1000, 0, kDeletedAt - 30);
        Ext2TestImage::Inode last = image.AddFile(13, 1000, kDeletedAt - 10, kDeletedAt);
        last.block[0] = first.block[0];
        image.SetInode(13, last);
        Ext2TestImage::Inode live = image.AddFile(14, 500, kDeletedAt - 20);
        image.AddFile(15, 700, 0, kDeletedAt - 5);                               // blocks of its own
        Ext2TestImage::Inode later = image.AddFile(16, 300, 0, kDeletedAt + 60); // made before, deleted later
        Ext2TestImage::Inode* changed = c.other == 2 ? &root : c.other == 14 ? &live : &later;
        changed->ctime = c.otherChange;
        image.SetInode(c.other, *changed);
        const TreePtr tree = Build(image);
        ASSERT_TRUE(tree);
        const CFileNode* lastNode = Find(tree.get(), "Inode_d");
        const CFileNode* firstNode = Find(tree.get(), "Inode_c");
        const CFileNode* aloneNode = Find(tree.get(), "Inode_f");
        ASSERT_TRUE(lastNode && firstNode && aloneNode);
        EXPECT_EQ(lastNode->GetProperties()->GetState(), c.lastState);
        EXPECT_EQ(firstNode->GetProperties()->GetState(), kTold);
        EXPECT_EQ(aloneNode->GetProperties()->GetState(), kFileStateDeleted);
    }
}

// A deleted file's block that a live file holds now is marked in the block bitmap. Where the bitmap cannot be read,
// or is not this volume's (its own blocks unmarked), nothing tells which blocks went to live files: no deleted
// file with a block in its group is vouched for. The live file stays as it is.
TEST(Ext2TreeBuilder, AnUnknownBlockBitmapLeavesNoDeletedFileOfItsGroupVouchedFor)
{
    constexpr uint8_t kTold = kFileStateDeleted | kFileStateCrossLinked;
    struct Case {
        const char* what;
        bool failBitmap;
        bool clearBitmap;
        uint8_t freeState; // the deleted file whose block is free
    };
    const Case cases[] = {
        {"bitmap read whole", false, false, kFileStateDeleted},
        {"bitmap sector failing", true, false, kTold},
        {"bitmap not this volume's", false, true, kTold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blocks of 4 KiB: the bitmap lies past the sectors read to open the volume.
        Ext2TestImage image(Ext2TestImage::Options{.blockSize = 4096, .blocks = 256});
        image.AddDirectory(2, 2, {{12, "live.txt"}});
        const Ext2TestImage::Inode live = image.AddFile(12, 1000);
        image.MarkBlockUsed(live.block[0]);
        Ext2TestImage::Inode taken = image.AddFile(13, 1000, 0, kDeletedAt);
        taken.block[0] = live.block[0];
        image.SetInode(13, taken);
        image.AddFile(14, 1000, 0, kDeletedAt);
        if (c.clearBitmap) std::memset(image.Block(image.BlockBitmap()), 0, image.BlockSize());
        MemoryDevice device(image.Bytes());
        if (c.failBitmap) device.FailSector(uint64_t(image.BlockBitmap()) * image.BlockSize() / 512);
        CExt2TreeBuilder builder;
        const TreePtr tree(Ext2BuildDirectoryThread(&builder, &device, nullptr, 2, 0));
        ASSERT_TRUE(tree);
        const CFileNode* takenNode = Find(tree.get(), "Inode_d");
        const CFileNode* freeNode = Find(tree.get(), "Inode_e");
        const CFileNode* liveNode = Find(tree.get(), "live.txt");
        ASSERT_TRUE(takenNode && freeNode && liveNode);
        EXPECT_EQ(takenNode->GetProperties()->GetState(), kTold);
        EXPECT_EQ(freeNode->GetProperties()->GetState(), c.freeState);
        EXPECT_EQ(liveNode->GetProperties()->GetState(), 0);
    }
}

// A volume formatted over this one may end a file of its own inside an inode record, leaving the record's mode
// and size its bytes and its block pointers as they were. A mode of no type ext2 writes shows it: the file is
// saved as found and told, never vouched for; its neighbours of known types are not.
TEST(Ext2TreeBuilder, AnInodeOfNoKnownTypeIsTold)
{
    Ext2TestImage image;
    image.AddDirectory(2, 2, {{12, "over.txt"}, {13, "next.txt"}});
    Ext2TestImage::Inode over = image.AddFile(12, 2048);
    over.mode = 0xEDBD; // type 0xE000
    over.size = 4884;
    image.SetInode(12, over);
    image.AddFile(13, 1000);
    const TreePtr tree = Build(image);
    ASSERT_TRUE(tree);
    const CFileNode* told = Find(tree.get(), "over.txt");
    const CFileNode* next = Find(tree.get(), "next.txt");
    ASSERT_TRUE(told && next);
    EXPECT_EQ(told->GetProperties()->GetState() & kFileStateCrossLinked, kFileStateCrossLinked);
    EXPECT_EQ(next->GetProperties()->GetState(), 0);
}

TEST(Ext2TreeBuilder, ListingFilterDropsFilesButKeepsFolders)
{
    const ext2test::ScopedExtensionFilter filter({".jpg"});
    const TreePtr tree = Build(NamingVolume());
    ASSERT_TRUE(tree);
    std::set<std::string> paths;
    CollectPaths(tree.get(), "", paths);
    const std::set<std::string> expected{"/docs/",  "/docs/early folder/", "/photo.jpg", "/Inode_32/",
                                         "/sixty/", "/sixty one/",         "/d63/",      "/d64/",
                                         "/back/",  "/back/loop/"};
    EXPECT_EQ(paths, expected);
}

TEST(Ext2TreeBuilder, PartitionFolder)
{
    Ext2TestImage image;
    image.AddDirectory(2, 2, {});
    {
        const TreePtr tree = Build(image, 2);
        ASSERT_TRUE(tree);
        EXPECT_STREQ(tree->GetProperties()->GetName(), "Ext2 3");
        EXPECT_STREQ(tree->GetName(), "TESTVOL");
        uint64_t first = 99;
        int32_t perCluster = 0;
        ASSERT_TRUE(tree->GetClusterGeometry(first, perCluster));
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(perCluster, 2);
        EXPECT_EQ(tree->GetFileSystemKind(), 4);
    }
    CRecoverySettings* settings = GetRecoverySettings();
    const uint8_t letter = settings->m_selectedDriveLetter;
    const std::string source = settings->m_selectedSourceName;
    const std::string device = settings->m_selectedDeviceName;
    settings->m_selectedDriveLetter = 'E';
    settings->m_selectedSourceName = "DATA";
    settings->m_selectedDeviceName = "sdb1";
    image.SuperBlock().s_journal_inum = 8;
    image.WriteHeaders();
    const TreePtr tree = Build(image);
    settings->m_selectedDriveLetter = letter;
    settings->m_selectedSourceName = source;
    settings->m_selectedDeviceName = device;
    ASSERT_TRUE(tree);
    EXPECT_STREQ(tree->GetProperties()->GetName(), "sdb1 (DATA - Ext3 1)");
    EXPECT_EQ(tree->GetFileSystemKind(), 5);
}

TEST(Ext2TreeBuilder, NoFileSystemGivesNoTree)
{
    MemoryDevice blank(4096);
    bytes::ParseResult result;
    EXPECT_EQ(BuildEXT2(&blank, nullptr, &result), nullptr);
    EXPECT_EQ(result.status, bytes::ParseStatus::Corrupt);
    EXPECT_EQ(BuildEXT2(nullptr, nullptr, &result), nullptr);
    EXPECT_EQ(result.status, bytes::ParseStatus::IoFailure);
}

TEST(Ext2TreeBuilder, UsedBlocksOfFoundFiles)
{
    Ext2TestImage image;
    const Ext2TestImage::Inode root = image.AddDirectory(2, 2, {{12, "f"}});
    const Ext2TestImage::Inode file = image.AddFile(12, 14 * 1024);
    MemoryDevice device(image.Bytes());
    CExt2FileSystem fs(&device, 2);
    CExt2TreeBuilder builder;
    const TreePtr tree(Ext2BuildDirectoryTreeThread(&builder, &fs, nullptr));
    ASSERT_TRUE(tree);
    const std::vector<bool>& used = builder.GetUsedBlocks();
    ASSERT_EQ(used.size(), 2048u);
    EXPECT_TRUE(used[file.block[0]] && used[file.block[11]]);
    EXPECT_FALSE(used[root.block[0]]);                     // folders have no runs
    EXPECT_FALSE(used[file.block[ext2::kSingleIndirect]]); // nor are map blocks data
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 14);
}

TEST(Ext2FileProperties, FromAnInode)
{
    Ext2TestImage image;
    Ext2TestImage::Inode sparse;
    sparse.size = 10 * 1024;
    sparse.units = 2;
    sparse.block[1] = image.AllocBlock();
    sparse.mtime = 1600000000;
    sparse.atime = 1600000500;
    sparse.ctime = 0x80000000; // before 1970 as a signed value
    sparse.dtime = kDeletedAt;
    image.SetInode(20, sparse);
    image.AddDirectory(21, 2, {});
    MemoryDevice device(image.Bytes());
    CExt2FileSystem fs(&device, 2);

    std::unique_ptr<CExt2FileProperties> p(CExt2TreeBuilder::MakeProperties(CExt2Inode(&fs, 20), nullptr));
    EXPECT_EQ(p->GetSize(), 10u * 1024);
    EXPECT_EQ(p->GetAttributes(), kFileAttrSparse);
    EXPECT_EQ(p->GetState(), kFileStateDeleted);
    EXPECT_EQ(p->GetInodeNumber(), 20u);
    EXPECT_EQ(p->GetModificationTime(), plat::FileTimeToLocalFileTime(plat::FileTimeFromUnix(1600000000)));
    EXPECT_EQ(p->GetAccessTime(), plat::FileTimeToLocalFileTime(plat::FileTimeFromUnix(1600000500)));
    EXPECT_EQ(p->GetCreationTime(), plat::FileTimeToLocalFileTime(plat::FileTimeFromUnix(0)));
    std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
    ASSERT_TRUE(runs);
    EXPECT_EQ(std::vector<DataRun>(runs->GetRuns().begin(), runs->GetRuns().end()),
              (std::vector<DataRun>{{kSparseCluster, 1}, {int64_t(sparse.block[1]), 1}, {kSparseCluster, 8}}));

    std::unique_ptr<CExt2FileProperties> folder(CExt2TreeBuilder::MakeProperties(CExt2Inode(&fs, 21), nullptr));
    EXPECT_EQ(folder->GetAttributes(), kFileAttrDirectory);
    EXPECT_EQ(folder->GetDataRunList(), nullptr);
    EXPECT_EQ(folder->GetState(), 0);
}

TEST(Ext2FileProperties, PendingNames)
{
    CExt2FileProperties folder;
    folder.AddPendingName(30, "thirty");
    folder.AddPendingName(31, "thirty-one");
    folder.AddPendingName(30, "renamed");
    EXPECT_EQ(folder.TakePendingName(30), "renamed");
    EXPECT_EQ(folder.TakePendingName(30), "");
    EXPECT_EQ(folder.TakePendingName(31), "thirty-one");
    EXPECT_EQ(folder.TakePendingName(99), "");
}

TEST(Ext2FileProperties, StreamFormRoundTrip)
{
    CExt2FileProperties p;
    p.SetName("report.doc");
    p.SetSize(123456);
    p.SetAttributes(kFileAttrSparse);
    p.SetTimes(1, 2, 3);
    p.SetState(kFileStateDeleted);
    p.SetCheckState(kCheckAll);
    p.SetUserFlag(1);
    p.SetInodeNumber(77);
    CExt2DataRunList runs;
    runs.AddRun({500, 3});
    runs.AddRun({kSparseCluster, 10});
    runs.AddRun({900, 1});
    p.SetRunList(&runs);

    testsupport::MemoryRSData stream = testsupport::MemoryRSData::Writer();
    p.Write(&stream);
    const std::vector<uint8_t> bytes = stream.SectionBytes();
    // Saved states are read back by later versions: these bytes stay exactly as they are.
    EXPECT_EQ(testsupport::HexOf(bytes),
              "0a007265706f72742e646f6340e2010000000000000201000000000000000200000000000000030000000000"
              "000001010000000b0000002103f401010a21019001000000");
    // Name length and name, size, attributes, three times, state, the runs flag, then the packed runs.
    ASSERT_GT(bytes.size(), 2u + 10 + 8 + 2 + 24 + 1 + 4);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[2 + 10 + 8 + 2 + 24], kFileStateDeleted);
    EXPECT_EQ(bytes[2 + 10 + 8 + 2 + 24 + 1], 1);

    testsupport::MemoryRSData reader = testsupport::MemoryRSData::Reader(bytes);
    CExt2FileProperties back;
    back.SetCheckState(kCheckPartial);
    back.Read(&reader);
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_STREQ(back.GetName(), "report.doc");
    EXPECT_EQ(back.GetSize(), 123456u);
    EXPECT_EQ(back.GetAttributes(), kFileAttrSparse);
    EXPECT_EQ(back.GetCreationTime(), 1u);
    EXPECT_EQ(back.GetModificationTime(), 2u);
    EXPECT_EQ(back.GetAccessTime(), 3u);
    EXPECT_EQ(back.GetState(), kFileStateDeleted);
    EXPECT_EQ(back.GetCheckState(), 0);
    EXPECT_EQ(back.GetUserFlag(), 0);
    EXPECT_EQ(back.GetPropertiesType(), kPropertiesExt2);
    std::unique_ptr<IDataRunList> list(back.GetDataRunList());
    ASSERT_TRUE(list);
    EXPECT_EQ(std::vector<DataRun>(list->GetRuns().begin(), list->GetRuns().end()),
              (std::vector<DataRun>{{500, 3}, {kSparseCluster, 10}, {900, 1}}));

    // Without runs the form ends with a 4-byte 0; a name longer than the limit is refused.
    CExt2FileProperties plain;
    testsupport::MemoryRSData empty = testsupport::MemoryRSData::Writer();
    plain.Write(&empty);
    EXPECT_EQ(empty.SectionBytes().size(), 2u + 8 + 2 + 24 + 1 + 4);
    std::vector<uint8_t> tooLong = empty.SectionBytes();
    tooLong[0] = 0x01;
    tooLong[1] = 0x04; // 1025
    testsupport::MemoryRSData bad = testsupport::MemoryRSData::Reader(tooLong);
    try {
        CExt2FileProperties().Read(&bad);
        ADD_FAILURE() << "long name accepted";
    } catch (const CRSException& e) {
        EXPECT_EQ(e.GetCode(), RS_ERROR_BAD_LENGTH);
    }
    EXPECT_EQ(std::unique_ptr<CExt2FileProperties>(NewExt2FileProperties())->GetPropertiesType(), kPropertiesExt2);
}

TEST(Ext2TreeBuilder, TheCallingThreadPumpsWhileTheWorkerBuilds)
{
    const Ext2TestImage image = NamingVolume();
    MemoryDevice device(image.Bytes());
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id reader;
    std::atomic<int> pumps{0};
    std::atomic<bool> held{false};
    // The worker's first read waits for the caller's first pump (a minute only keeps a fault from hanging the
    // run), so the build cannot end before the caller has had a turn however the threads are scheduled.
    device.SetReadHook([&](uint64_t, uint64_t) {
        reader = std::this_thread::get_id();
        if (reader == caller || held.exchange(true)) return;
        testsupport::WaitUntil([&] { return pumps.load() > 0; });
    });
    bool onCaller = true;
    bytes::ParseResult result;
    result.status = bytes::ParseStatus::Cancelled;
    const TreePtr tree(BuildEXT2(&device, nullptr, &result, [&] {
        ++pumps;
        onCaller = onCaller && std::this_thread::get_id() == caller;
    }));
    ASSERT_TRUE(tree);
    EXPECT_EQ(result.status, bytes::ParseStatus::Ok);
    EXPECT_GT(pumps.load(), 0);
    EXPECT_TRUE(onCaller);
    EXPECT_NE(reader, caller);
}
