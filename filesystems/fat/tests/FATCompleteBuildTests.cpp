// The complete FAT build over a scan's directory sectors: a partition known only from its directories (no
// root: root-area entries, mapped folders, orphans under "Lost Folders", lost directory clusters), and the
// repair of a deleted folder whose first cluster lost its high word.
#include "filesystems/fat/FATCompleteBuild.h"
#include "filesystems/fat/BuildFAT.h"

#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/tests/FATImageBuilder.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IDataRunList.h"
#include "filesystems/tree/IFileProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace fattest;

namespace {

CFileNode* Child(CFileNode* parent, const char* name)
{
    for (CFileNode* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
        if (std::strcmp(c->GetProperties()->GetName(), name) == 0) return c;
    return nullptr;
}

// Names of the children, in order (the newest child first), joined by spaces; placeholder folders ("DIR<n>") as "DIR".
std::string Names(CFileNode* parent)
{
    std::string out;
    for (CFileNode* c = parent->GetFirstChild(); c; c = c->GetNextSibling()) {
        std::string name = c->GetProperties()->GetName();
        if (name.rfind("DIR", 0) == 0 && name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[3])))
            name = "DIR";
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

CFileNode* Folder(const char* name, uint32_t cluster, uint8_t state)
{
    auto* p = new CFATFileProperties();
    p->SetName(name);
    p->SetAttributes(0x10);
    p->SetState(state);
    p->SetFirstCluster(cluster);
    CFileNode* node = NewFileNode();
    node->SetProperties(p);
    return node;
}

} // namespace

TEST(FATCompleteBuild, APartitionKnownOnlyFromItsDirectories)
{
    Fat16Image image;
    image.PutRoot(0, MakeEntry(File("ROOT", "TXT", 12, 100)));
    image.PutRoot(1, MakeEntry(Folder("DOCS", 5)));
    image.Dots(5, 0);
    image.PutCluster(5, 64, MakeEntry(File("A", "TXT", 9, 10)));
    image.Dots(6, 77); // its parent cluster is nowhere: the folder is lost
    image.PutCluster(6, 64, MakeEntry(File("B", "TXT", 10, 10)));
    // A later cluster of some folder whose first cluster is gone: entries without the dot pair.
    image.PutCluster(7, 0, MakeEntry(File("C", "TXT", 11, 10)));
    std::memset(image.Device().Sector(0), 0, 512); // no boot sector

    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    EXPECT_EQ(statistics.FATFolders, 2);
    EXPECT_GE(statistics.FATFolderParts, 2); // the root sector and cluster 7

    CFATSearchedPartitionInfo partition;
    partition.nFileSystemKind = kFsKindFat16;
    partition.bySectorsPerCluster = image.SectorsPerCluster();
    partition.u64DataAreaStartSector = image.DataStart();
    partition.u64SectorsCount = image.Device().GetSectorCount() + 1000; // past the device: held to it
    partition.SetReservedSectors(1);
    partition.SetSectorsPerFAT(Fat16Image::kSectorsPerFAT);
    partition.SetRoot(Fat16Image::kRootSectors);
    partition.AddFlags(kFATFlagFromFolders);
    CFileSystemNode* tree = scan.BuildDirectoryTree(&partition, &image.Device(), 0, nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Names(tree), "Lost Folders DOCS ROOT.TXT");
    ASSERT_NE(Child(tree, "DOCS"), nullptr);
    EXPECT_EQ(Names(Child(tree, "DOCS")), "A.TXT");
    CFileNode* lost = Child(tree, "Lost Folders");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(Names(lost), "DIR DIR");
    EXPECT_EQ(Names(lost->GetFirstChild()) + "|" + Names(lost->GetFirstChild()->GetNextSibling()), "C.TXT|B.TXT");
    DeleteFoundTree(tree);

    // The set stays with the scanner: the same partition builds again.
    tree = scan.BuildDirectoryTree(&partition, &image.Device(), 0, nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Names(tree), "Lost Folders DOCS ROOT.TXT");
    DeleteFoundTree(tree);
}

// A cancel, a partition the build cannot use and a tree that lacks the folders of failed reads are told apart by
// the build's result, not by the tree alone.
TEST(FATCompleteBuild, TheResultTellsCancelFailureAndPartialTreeApart)
{
    using bytes::ParseStatus;
    // Answers -1 once the flag is set.
    struct Cancelling : IDIRBuildCallback {
        const bool* cancel = nullptr;
        int Answer() const { return *cancel ? -1 : 0; }
        int Begin(const char*, int) override { return Answer(); }
        int Step(int) override { return Answer(); }
        int SetPos(int) override { return Answer(); }
        int Finish() override { return Answer(); }
        int CheckCancel() override { return Answer(); }
    };
    Fat16Image image;
    image.PutRoot(0, MakeEntry(Folder("DOCS", 5)));
    image.Dots(5, 0);
    image.PutCluster(5, 64, MakeEntry(File("A", "TXT", 9, 10)));
    image.Dots(6, 5);
    image.PutCluster(6, 64, MakeEntry(File("B", "TXT", 10, 10)));
    std::memset(image.Device().Sector(0), 0, 512);
    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    CFATSearchedPartitionInfo partition;
    partition.nFileSystemKind = kFsKindFat16;
    partition.bySectorsPerCluster = image.SectorsPerCluster();
    partition.u64DataAreaStartSector = image.DataStart();
    partition.u64SectorsCount = image.Device().GetSectorCount();
    partition.SetReservedSectors(1);
    partition.SetSectorsPerFAT(Fat16Image::kSectorsPerFAT);
    partition.SetRoot(Fat16Image::kRootSectors);
    partition.AddFlags(kFATFlagFromFolders);
    CFATSearchedPartitionInfo unusable = partition;
    unusable.bySectorsPerCluster = 0;

    enum class Cancel { Never, AtOnce, AfterTheFailedRead };
    struct Case {
        const char* name;
        CFATSearchedPartitionInfo* partition;
        bool device;
        bool failFolder;
        Cancel cancel;
        bool tree;
        ParseStatus status;
    };
    const Case cases[] = {
        {"every folder read", &partition, true, false, Cancel::Never, true, ParseStatus::Ok},
        {"a folder unreadable", &partition, true, true, Cancel::Never, true, ParseStatus::IoFailure},
        {"cancelled", &partition, true, false, Cancel::AtOnce, false, ParseStatus::Cancelled},
        {"cancelled after a folder was unreadable", &partition, true, true, Cancel::AfterTheFailedRead, false,
         ParseStatus::Cancelled},
        {"no cluster size", &unusable, true, false, Cancel::Never, false, ParseStatus::Corrupt},
        {"no device", &partition, false, false, Cancel::Never, false, ParseStatus::IoFailure},
    };
    // The first sector of cluster 6, the second folder.
    const uint64_t folderSector = image.DataStart() + 4ull * image.SectorsPerCluster();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool cancel = c.cancel == Cancel::AtOnce;
        image.Device().ClearFailures();
        image.Device().SetReadHook([&](uint64_t first, uint64_t count) {
            if (c.cancel == Cancel::AfterTheFailedRead && first <= folderSector && folderSector < first + count)
                cancel = true;
        });
        if (c.failFolder) image.Device().FailSectors(folderSector, 1);
        Cancelling cancelling;
        cancelling.cancel = &cancel;
        bytes::ParseResult result;
        CFileSystemNode* tree = FATCompleteBuildThread(&cancelling, scan.GetDirSectors(), c.partition, nullptr,
                                                       c.device ? &image.Device() : nullptr, 0, &result);
        EXPECT_EQ(tree != nullptr, c.tree);
        EXPECT_EQ(result.status, c.status) << bytes::ParseStatusName(result.status);
        EXPECT_EQ(result.counters.readFailures != 0, c.failFolder) << result.counters.readFailures;
        DeleteFoundTree(tree);
    }
}

TEST(FATCompleteBuild, FoldersNamingEachOtherAsParentEndUnderLostFolders)
{
    Fat16Image image;
    image.Dots(8, 9);
    image.PutCluster(8, 64, MakeEntry(File("X", "TXT", 20, 10)));
    image.Dots(9, 8);
    image.PutCluster(9, 64, MakeEntry(File("Y", "TXT", 21, 10)));
    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    CFATSearchedPartitionInfo partition;
    partition.nFileSystemKind = kFsKindFat16;
    partition.bySectorsPerCluster = image.SectorsPerCluster();
    partition.u64DataAreaStartSector = image.DataStart();
    partition.u64SectorsCount = image.Device().GetSectorCount();
    partition.AddFlags(kFATFlagFromFolders);
    // Hanging each below the other would make a loop that no walk of the tree leaves.
    CFileSystemNode* tree = scan.BuildDirectoryTree(&partition, &image.Device(), 0, nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    CFileNode* lost = Child(tree, "Lost Folders");
    ASSERT_NE(lost, nullptr);
    ASSERT_EQ(Names(lost), "DIR");
    CFileNode* outer = lost->GetFirstChild();
    EXPECT_EQ(Names(outer), "DIR Y.TXT");
    EXPECT_EQ(Names(outer->GetFirstChild()), "X.TXT");
    DeleteFoundTree(tree);
}

TEST(FATCompleteBuild, ADeletedFolderThatLostItsHighWordTakesOverThePlaceholder)
{
    CFileNode* parent = Folder("PARENT", 3, 0);
    CFileNode* deleted = parent->AddChild(Folder("OLDDIR", 0x0005, kFileStateDeleted));
    CFileNode* other = parent->AddChild(Folder("OTHER", 0x0006, kFileStateDeleted));
    CFileNode* placeholder = parent->AddChild(Folder("DIR1", 0x00010005, kFileStateDeleted | kFileStateTemporary));
    placeholder->AddChild(Folder("INNER", 40, 0));

    FixPlaceholderDirectories(parent);
    const auto* taken = static_cast<const CFATFileProperties*>(placeholder->GetProperties());
    EXPECT_STREQ(taken->GetName(), "OLDDIR");
    EXPECT_EQ(taken->GetFirstCluster(), 0x00010005u);
    EXPECT_EQ(Names(placeholder), "INNER");
    EXPECT_STREQ(deleted->GetProperties()->GetName(), "DIR1"); // the emptied node, left for the pruning
    EXPECT_STREQ(other->GetProperties()->GetName(), "OTHER");
    DeleteTreeNodesAndProperties(parent);
}

namespace {

std::vector<uint8_t> Entries(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Short files FILLnnnn.TXT in slots [from, to) of a cluster of 16 entries.
void Fillers(Fat16Image& image, uint32_t cluster, uint32_t from, uint32_t to, bool deleted = false)
{
    for (uint32_t i = from; i < to; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "%sILL%04u", deleted ? "\xE5" : "F", cluster * 100 + i);
        image.PutCluster(cluster, i * 32, MakeEntry(File(name, "TXT", 200 + i, 10)));
    }
}

// The tree the format scan builds of the image as a FAT16 volume known by its folders alone (its table unread).
CFileSystemNode* BuildFromFoldersAlone(Fat16Image& image)
{
    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), nullptr);
    CFATSearchedPartitionInfo partition;
    partition.nFileSystemKind = kFsKindFat16;
    partition.bySectorsPerCluster = image.SectorsPerCluster();
    partition.u64DataAreaStartSector = image.DataStart();
    partition.u64SectorsCount = image.Device().GetSectorCount();
    partition.SetReservedSectors(1);
    partition.SetSectorsPerFAT(Fat16Image::kSectorsPerFAT);
    partition.AddFlags(kFATFlagFromFolders);
    return scan.BuildDirectoryTree(&partition, &image.Device(), 0, nullptr, nullptr);
}

std::vector<uint8_t> Deleted(std::vector<uint8_t> entries)
{
    for (size_t at = 0; at < entries.size(); at += 32) entries[at] = 0xE5;
    return entries;
}

} // namespace

// A quick format leaves no FAT: a folder's clusters are known only from the scan. One that filled its cluster
// goes on in the next one on the disk when that one holds directory entries, so a long name crossing the
// cluster end comes back whole and the files there stay in their folder; a folder named only in a lost cluster
// of its parent moves there from "Lost Folders".
TEST(FATCompleteBuild, FoldersGoOnInTheNextClusterWhenTheFATIsGone)
{
    Fat16Image image(1, 300); // 512-byte clusters of 16 entries
    std::memset(image.Device().Sector(0), 0, 512);
    image.PutRoot(0, Entries({MakeEntry(Folder("DOCS", 5)), MakeEntry(Folder("HALF", 20)),
                              MakeEntry(Folder("OTHER", 30)), MakeEntry(Folder("GONE", 60))}));

    // DOCS: 5 then 6. A name of four pieces starts three slots before the end of cluster 5.
    image.Dots(5, 0);
    Fillers(image, 5, 2, 13);
    const auto across = MakeLongNameEntries(u"A long name that goes on in the next cluster.txt",
                                            MakeEntry(File("ALONGN~1", "TXT", 150, 10)));
    ASSERT_EQ(across.size(), 5u * 32);
    image.PutCluster(5, 13 * 32, {across.begin(), across.begin() + 96});
    image.PutCluster(6, 0, {across.begin() + 96, across.end()});
    image.PutCluster(6, 64, Deleted(MakeLongNameEntries(u"Old reports", MakeEntry(Folder("OLDREP~1", 8)))));
    // The deleted folder: 8 then 9, its entries deleted too.
    image.Dots(8, 5);
    Fillers(image, 8, 2, 16, true);
    image.PutCluster(9, 0,
                     MakeEntry(File("\xE5"
                                    "ATE",
                                    "TXT", 160, 10)));

    // HALF ends inside its cluster (an end marker follows its file): cluster 21 is not its.
    image.Dots(20, 0);
    image.PutCluster(20, 64, MakeEntry(File("MINE", "TXT", 170, 10)));
    image.PutCluster(21, 0, MakeEntry(File("STRAY", "TXT", 171, 10)));

    // OTHER is full and cluster 31 holds entries, but the piece at its end belongs to another short entry.
    image.Dots(30, 0);
    Fillers(image, 30, 2, 15);
    auto foreign = MakeLongNameEntries(u"Some other name", MakeEntry(File("SOMEOT~1", "", 0, 0)));
    image.PutCluster(30, 15 * 32, {foreign.begin(), foreign.begin() + 32});
    image.PutCluster(31, 0, MakeLongNameEntries(u"Own name.txt", MakeEntry(File("OWNNAM~1", "TXT", 175, 10))));

    // GONE was deleted whole (every entry deleted): the live entries of cluster 61 are another folder's.
    image.Dots(60, 0);
    Fillers(image, 60, 2, 16, true);
    image.PutCluster(61, 0, MakeEntry(File("LIVE", "TXT", 185, 10)));

    // A folder whose parent's first cluster is gone, named in a later cluster of that parent.
    image.Dots(40, 45);
    image.PutCluster(40, 64, MakeEntry(File("CHILD", "TXT", 180, 10)));
    image.PutCluster(50, 0, Deleted(MakeLongNameEntries(u"Named child", MakeEntry(Folder("NAMEDC~1", 40)))));

    CFileSystemNode* tree = BuildFromFoldersAlone(image);
    ASSERT_NE(tree, nullptr);

    CFileNode* docs = Child(tree, "DOCS");
    ASSERT_NE(docs, nullptr);
    EXPECT_NE(Child(docs, "A long name that goes on in the next cluster.txt"), nullptr) << Names(docs);
    CFileNode* old = Child(docs, "Old reports");
    ASSERT_NE(old, nullptr) << Names(docs);
    EXPECT_NE(Child(old, "#ATE.TXT"), nullptr) << Names(old);
    EXPECT_NE(Child(old, "#ILL0802.TXT"), nullptr) << Names(old);

    ASSERT_NE(Child(tree, "HALF"), nullptr);
    EXPECT_EQ(Names(Child(tree, "HALF")), "MINE.TXT");
    ASSERT_NE(Child(tree, "OTHER"), nullptr);
    EXPECT_NE(Child(Child(tree, "OTHER"), "Own name.txt"), nullptr) << Names(Child(tree, "OTHER"));

    ASSERT_NE(Child(tree, "GONE"), nullptr) << Names(tree);
    EXPECT_EQ(Child(Child(tree, "GONE"), "LIVE.TXT"), nullptr);

    // Lost Folders: the stray clusters 21 and 61, and the lost cluster 50 holding the named child.
    CFileNode* lost = Child(tree, "Lost Folders");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(Names(lost), "DIR DIR DIR");
    std::string lostContents;
    for (CFileNode* f = lost->GetFirstChild(); f; f = f->GetNextSibling()) lostContents += "[" + Names(f) + "]";
    EXPECT_NE(lostContents.find("[STRAY.TXT]"), std::string::npos) << lostContents;
    EXPECT_NE(lostContents.find("[LIVE.TXT]"), std::string::npos) << lostContents;
    EXPECT_NE(lostContents.find("[Named child]"), std::string::npos) << lostContents;
    DeleteFoundTree(tree);
}

TEST(FATCompleteBuild, ALongNameCutByAClusterEndJoinsTheFolderToItsClusterFarAway)
{
    Fat16Image image(1, 300); // 512-byte clusters of 16 entries
    std::memset(image.Device().Sector(0), 0, 512);
    image.PutRoot(0, MakeEntry(Folder("DOCS", 5)));

    // DOCS: 5, then 90 far away (the FAT is gone). A name of four pieces starts three slots before the end of
    // cluster 5; cluster 90 begins with its last piece and its short entry, then one more file.
    image.Dots(5, 0);
    Fillers(image, 5, 2, 13);
    const auto across = MakeLongNameEntries(u"A long name that goes on in the next cluster.txt",
                                            MakeEntry(File("ALONGN~1", "TXT", 150, 10)));
    ASSERT_EQ(across.size(), 5u * 32);
    image.PutCluster(5, 13 * 32, {across.begin(), across.begin() + 96});
    image.PutCluster(90, 0, {across.begin() + 96, across.end()});
    image.PutCluster(90, 64, MakeEntry(File("AFTER", "TXT", 151, 10)));
    // Cluster 3 begins with a piece of the same checksum and number (another folder's name of the same short
    // name): a folder grows upwards, so cluster 90 is taken.
    const auto decoy =
        MakeLongNameEntries(u"Another name of that short.txt", MakeEntry(File("ALONGN~1", "TXT", 152, 10)));
    image.PutCluster(3, 0, {decoy.begin() + 64, decoy.end()});

    CFileSystemNode* tree = BuildFromFoldersAlone(image);
    ASSERT_NE(tree, nullptr);
    CFileNode* docs = Child(tree, "DOCS");
    ASSERT_NE(docs, nullptr) << Names(tree);
    EXPECT_NE(Child(docs, "A long name that goes on in the next cluster.txt"), nullptr) << Names(docs);
    EXPECT_NE(Child(docs, "AFTER.TXT"), nullptr) << Names(docs);
    // The decoy cluster is no part of DOCS and stays lost.
    CFileNode* lost = Child(tree, "Lost Folders");
    ASSERT_NE(lost, nullptr) << Names(tree);
    EXPECT_EQ(Names(lost), "DIR");
    DeleteFoundTree(tree);
}

TEST(FATCompleteBuild, TwoFoldersCutAtNamesOfOneShortNameGoOnNowhere)
{
    Fat16Image image(1, 300);
    std::memset(image.Device().Sector(0), 0, 512);
    image.PutRoot(0, MakeEntry(Folder("DOCS", 5)));
    image.PutRoot(32, MakeEntry(Folder("PICS", 6)));
    // DOCS (5) goes on in 90 and PICS (6) in 60, the FAT gone. Each ends with the first three pieces of a name
    // whose short name is the other's too (one checksum, one sequence): which cluster goes on which folder
    // nothing tells, and the nearer pick would name DOCS's file with PICS's first letters.
    const std::u16string names[] = {u"A long name that goes on in the next cluster.txt",
                                    u"B long name that goes on in the next cluster.txt"};
    const char* const plain[] = {"A long name that goes on in the next cluster.txt",
                                 "B long name that goes on in the next cluster.txt"};
    const uint32_t folders[] = {5, 6}, rests[] = {90, 60};
    for (int i = 0; i < 2; ++i) {
        image.Dots(folders[i], 0);
        Fillers(image, folders[i], 2, 13);
        const auto across = MakeLongNameEntries(names[i], MakeEntry(File("ALONGN~1", "TXT", 150 + i, 10)));
        image.PutCluster(folders[i], 13 * 32, {across.begin(), across.begin() + 96});
        image.PutCluster(rests[i], 0, {across.begin() + 96, across.end()});
    }

    CFileSystemNode* tree = BuildFromFoldersAlone(image);
    ASSERT_NE(tree, nullptr);
    for (const char* folder : {"DOCS", "PICS"}) {
        CFileNode* node = Child(tree, folder);
        ASSERT_NE(node, nullptr) << Names(tree);
        for (const char* name : plain) EXPECT_EQ(Child(node, name), nullptr) << Names(node);
    }
    DeleteFoundTree(tree);
}

namespace {

// The first file found anywhere in the tree whose name ends with the given text.
CFileNode* FindFile(CFileNode* tree, const std::string& ending)
{
    CFileNode* found = nullptr;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        const std::string name = node->GetProperties() ? node->GetProperties()->GetName() : "";
        if (!found && name.size() >= ending.size() && name.ends_with(ending)) found = node;
    });
    return found;
}

bool Told(CFileNode* tree, const std::string& ending)
{
    CFileNode* node = FindFile(tree, ending);
    EXPECT_NE(node, nullptr) << ending;
    return node && (node->GetProperties()->GetState() & kFileStateCrossLinked);
}

CFATSearchedPartitionInfo PartitionOf(Fat16Image& image, uint32_t flags)
{
    CFATSearchedPartitionInfo partition;
    partition.nFileSystemKind = kFsKindFat16;
    partition.bySectorsPerCluster = image.SectorsPerCluster();
    partition.u64DataAreaStartSector = image.DataStart();
    partition.u64SectorsCount = image.Device().GetSectorCount();
    partition.SetReservedSectors(1);
    partition.SetSectorsPerFAT(Fat16Image::kSectorsPerFAT);
    partition.SetRoot(Fat16Image::kRootSectors);
    partition.AddFlags(flags);
    return partition;
}

} // namespace

// Where the disk shows a folder of another layout, a lost folder cluster read with this one is vouched for only
// when something ties it to this layout: the data of its first file ending right before it (a folder grown
// while files were written), or a folder it lists beginning where this layout puts it. Otherwise its files are
// saved as found and told (a volume formatted over with its data elsewhere leaves such clusters).
TEST(FATCompleteBuild, ALostFolderClusterIsVouchedForOnlyWhereSomethingTiesItToThisLayout)
{
    Fat16Image image(1, 300);
    // A folder's first cluster whose "." entry names cluster 140: this layout puts it at 100.
    image.Dots(100, 0);
    image.PutCluster(100, 0, MakeEntry(Folder(".", 140)));
    image.PutCluster(100, 64, MakeEntry(File("OTHER", "BIN", 150, 100)));
    // Lost clusters of one entry each (and deleted ones), free in the table, without the dot pair.
    image.PutCluster(30, 0, MakeEntry(File("ENDS", "BIN", 26, 4 * 512))); // its data is clusters 26 to 29
    image.PutCluster(30, 32, Deleted(MakeEntry(File("XAFTER", "BIN", 31, 100))));
    image.PutCluster(50, 0, MakeEntry(File("FAR", "BIN", 60, 100)));
    image.PutCluster(50, 32, Deleted(MakeEntry(File("XGONE", "BIN", 61, 100))));
    image.PutCluster(70, 0, MakeEntry(Folder("SUB", 80)));
    image.PutCluster(70, 32, Deleted(MakeEntry(File("XBESIDE", "BIN", 90, 100))));
    image.Dots(80, 77); // SUB begins where this layout puts cluster 80
    image.PutCluster(80, 64, MakeEntry(File("INSUB", "BIN", 95, 100)));
    // A folder of this layout that filled its first cluster goes on in the next one (its walk reads it there);
    // a lost cluster after a free one goes on nothing.
    image.Dots(110, 0);
    for (uint32_t slot = 2; slot < 16; ++slot)
        image.PutCluster(110, slot * 32,
                         MakeEntry(File(("FULL" + std::to_string(slot)).c_str(), "TXT", 200 + slot, 10)));
    image.PutCluster(111, 0, MakeEntry(File("CONT", "BIN", 250, 100)));
    image.PutCluster(113, 0, MakeEntry(File("ALONE", "BIN", 251, 100)));

    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    CFATSearchedPartitionInfo partition = PartitionOf(image, kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1 |
                                                                 kFATFlagFoundFAT2 | kFATFlagUseFAT2);
    CFileSystemNode* tree = FATCompleteBuild(nullptr, scan.GetDirSectors(), &partition, nullptr, &image.Device(), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(Told(tree, "ENDS.BIN"));
    // Its deleted file is told all the same: the folder's first cluster went unread, and a live file listed there
    // may hold its clusters.
    EXPECT_TRUE(Told(tree, "AFTER.BIN"));
    EXPECT_TRUE(Told(tree, "FAR.BIN"));
    EXPECT_TRUE(Told(tree, "GONE.BIN"));
    EXPECT_FALSE(Told(tree, "BESIDE.BIN"));
    EXPECT_FALSE(Told(tree, "CONT.BIN"));
    EXPECT_TRUE(Told(tree, "ALONE.BIN"));
    DeleteFoundTree(tree);

    // Without the folder of another layout the same lost clusters are read alike: only where no older folder of
    // this layout shows on the disk are those that nothing ties to it told.
    image.PutCluster(100, 0, std::vector<uint8_t>(64, 0));
    CFATSearchController again;
    again.SetDevice(&image.Device());
    again.BeginSearch();
    again.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    tree = FATCompleteBuild(nullptr, again.GetDirSectors(), &partition, nullptr, &image.Device(), 0);
    ASSERT_NE(tree, nullptr);
    // SUB's folder (cluster 80, named by no entry the walk reached first) is such an older folder.
    EXPECT_FALSE(Told(tree, "FAR.BIN"));
    EXPECT_FALSE(Told(tree, "ENDS.BIN"));
    DeleteFoundTree(tree);
}

// Where nothing on the disk shows another layout, a lost cluster of one entry is read as it is (the tail of a
// file's data may begin like an entry), unless the entry's long name lies whole before it: that is a folder's
// block, and nothing ties it to this layout (a volume formatted again over folders whose data began elsewhere).
TEST(FATCompleteBuild, ALostClusterOfOneEntryWithItsLongNameWholeIsToldWhenNothingTiesItToThisLayout)
{
    Fat16Image image(1, 300);
    image.PutCluster(50, 0, MakeEntry(File("SHORT", "BIN", 120, 100)));
    image.PutCluster(60, 0,
                     MakeLongNameEntries(u"a long name of a file.txt", MakeEntry(File("ALONGN~1", "TXT", 130, 100))));
    // Pieces whose checksum is not their short entry's (or that miss a piece) make no whole name.
    std::vector<uint8_t> stray = MakeLongNameEntries(u"a stray name.txt", MakeEntry(File("ASTRAY~1", "TXT", 140, 100)));
    stray[13] ^= 1;
    stray[32 + 13] ^= 1;
    image.PutCluster(70, 0, stray);
    std::vector<uint8_t> gap =
        MakeLongNameEntries(u"a name with a gap in it.txt", MakeEntry(File("ANAMEW~1", "TXT", 150, 100)));
    gap.erase(gap.begin() + 32, gap.begin() + 64);
    image.PutCluster(80, 0, gap);
    // Deleted: every piece and the short entry lose their first byte, the pieces keep the checksum. The name's first
    // character gives the short name's; a short name that does not begin so is no end of those pieces.
    auto deleted = [](std::vector<uint8_t> entries) {
        for (size_t at = 0; at < entries.size(); at += 32) entries[at] = 0xE5;
        return entries;
    };
    image.PutCluster(90, 0,
                     deleted(MakeLongNameEntries(u"deleted name.txt", MakeEntry(File("DELETE~1", "TXT", 160, 100)))));
    image.PutCluster(100, 0,
                     deleted(MakeLongNameEntries(u"other name.txt", MakeEntry(File("BTHERN~1", "TXT", 170, 100)))));

    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    CFATSearchedPartitionInfo partition = PartitionOf(image, kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1 |
                                                                 kFATFlagFoundFAT2 | kFATFlagUseFAT2);
    CFileSystemNode* tree = FATCompleteBuild(nullptr, scan.GetDirSectors(), &partition, nullptr, &image.Device(), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(Told(tree, "SHORT.BIN"));
    EXPECT_TRUE(Told(tree, "a long name of a file.txt"));
    // (The walk names them with what their pieces give.)
    EXPECT_FALSE(Told(tree, "a stray name.txt"));
    EXPECT_FALSE(Told(tree, "a name with at"));
    EXPECT_TRUE(Told(tree, "eleted name.txt"));
    EXPECT_FALSE(Told(tree, "ther name.txt"));
    DeleteFoundTree(tree);
}

// A lost block of one entry, not told by itself (the tail of a file's data can look like one), is told where two
// other lost blocks begin with files that end at one same distance before them: a volume that writes each file's
// data before its entry, its data starting that far from this one's, wrote them. Files that begin right after
// their blocks (a writer that takes the folder's cluster first), distances that differ, or one that puts that
// data start before the volume show nothing.
TEST(FATCompleteBuild, ALoneEntryBlockIsToldWhereOtherLostBlocksShowAnotherDataStart)
{
    struct Case {
        const char* name;
        uint32_t firstA, sizeA; // the first file of the block at cluster 100
        uint32_t firstB, sizeB; // the first file of the block at cluster 120
        bool told;
    };
    const Case cases[] = {
        {"both end four sectors before their blocks", 95, 100, 113, 3 * 512, true},
        {"both begin right after their blocks", 101, 100, 121, 100, false},
        {"they end at different distances", 95, 100, 114, 100, false},
        {"the distance puts the other data start before the volume", 160, 100, 180, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fat16Image image(1, 300);
        image.PutCluster(100, 0, MakeEntry(File("FIRSTA", "BIN", c.firstA, c.sizeA)));
        image.PutCluster(100, 32, MakeEntry(File("SECONDA", "BIN", 250, 100)));
        image.PutCluster(120, 0, MakeEntry(File("FIRSTB", "BIN", c.firstB, c.sizeB)));
        image.PutCluster(120, 32, MakeEntry(File("SECONDB", "BIN", 260, 100)));
        image.PutCluster(140, 0, MakeEntry(File("LONE", "BIN", 200, 100)));

        CFATSearchController scan;
        scan.SetDevice(&image.Device());
        scan.BeginSearch();
        CIntelligentSearchStatistics statistics;
        scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
        CFATSearchedPartitionInfo partition = PartitionOf(
            image, kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT2);
        CFileSystemNode* tree =
            FATCompleteBuild(nullptr, scan.GetDirSectors(), &partition, nullptr, &image.Device(), 0);
        ASSERT_NE(tree, nullptr);
        EXPECT_TRUE(Told(tree, "SECONDA.BIN"));
        EXPECT_EQ(Told(tree, "LONE.BIN"), c.told);
        DeleteFoundTree(tree);
    }
}

namespace {

// A boot sector and both table copies, found and used.
constexpr uint32_t kTableFlags =
    kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT2;

CFileSystemNode* CompleteBuildOf(Fat16Image& image, uint32_t flags)
{
    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    CFATSearchedPartitionInfo partition = PartitionOf(image, flags);
    return FATCompleteBuild(nullptr, scan.GetDirSectors(), &partition, nullptr, &image.Device(), 0);
}

std::vector<DataRun> RunsOf(CFileNode* file)
{
    const std::unique_ptr<IDataRunList> runs(file ? file->GetProperties()->GetDataRunList() : nullptr);
    if (!runs) return {};
    return {runs->GetRuns().begin(), runs->GetRuns().end()};
}

} // namespace

// Read without the table, every file is one run from its first cluster. A run that reaches over another file's
// first cluster is not whole (fragmented round that file, or written over it after it was deleted), nor is one
// over a folder's entries; the first cluster a live entry names is its own, so the file beginning there keeps its
// state where the next file begins right after its run (and was not written before it), unless its entry is
// deleted or another live entry names the same cluster. Files that merely follow one another are not told.
TEST(FATCompleteBuild, FilesReadWithoutTheTableWhoseRunsMeetAreTold)
{
    struct Listed {
        const char* name; // an "X" first is the character a deleted entry loses
        uint32_t cluster, size;
        bool deleted, told;
        uint16_t written = 0; // the entry's time of last write (seconds / 2), all of one day
    };
    struct Case {
        const char* what;
        std::vector<Listed> files;
        uint32_t folder = 0; // a folder's cluster, its "." and ".." entries only
    };
    const Case cases[] = {
        {"a live run over live files' first clusters, each ending where the next begins",
         {{"LONG", 20, 3 * 512, false, true},
          {"INSIDE", 21, 512, false, false},
          {"AFTER", 22, 512, false, false},
          {"LAST", 23, 100, false, false}}},
        {"a live file inside another's run, ending where a file written before it begins",
         {{"LONG", 20, 2 * 512, false, true, 1},
          {"INSIDE", 21, 2 * 512, false, true, 3},
          {"OLDER", 23, 100, false, false, 2}}},
        {"a live file inside another's run, ending where a file written after it begins",
         {{"LONG", 20, 2 * 512, false, true, 1},
          {"INSIDE", 21, 2 * 512, false, false, 3},
          {"NEWER", 23, 100, false, false, 4}}},
        {"a live file inside another's run, no file beginning where it ends",
         {{"LONG", 20, 4 * 512, false, true}, {"INSIDE", 22, 100, false, true}}},
        {"two live files begin alike", {{"ONE", 20, 2 * 512, false, true}, {"TWO", 20, 100, false, true}}},
        {"a live run over a deleted file's first cluster",
         {{"LONG", 20, 4 * 512, false, true}, {"XGONE", 22, 100, true, true}}},
        {"a deleted run over a live file's first cluster",
         {{"XOLD", 20, 3 * 512, true, true}, {"NEW", 22, 512, false, false}, {"FOLLOW", 23, 100, false, false}}},
        {"a live file where a deleted one of its size began",
         {{"XTAKEN", 60, 100, true, true}, {"HOLDS", 60, 100, false, false}}},
        {"a live file where a smaller deleted one began, no file beginning where it ends",
         {{"XSMALL", 60, 512, true, true}, {"FILLS", 60, 2 * 512, false, true}}},
        {"runs that follow one another", {{"APART", 40, 2 * 512, false, false}, {"NEXT", 42, 100, false, false}}},
        {"a run over a folder's entries", {{"SPANS", 30, 3 * 512, false, true}}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat16Image image(1, 300);
        // In a folder of a root read whole (the deleted files of a volume whose root went unread are all told).
        image.PutRoot(0, MakeEntry(Folder("DOCS", 10)));
        image.Dots(10, 0);
        for (size_t i = 0; i < c.files.size(); ++i) {
            const Listed& f = c.files[i];
            EntryParams params = File(f.name, "BIN", f.cluster, f.size);
            params.wrtTime = f.written;
            const std::vector<uint8_t> entry = MakeEntry(params);
            image.PutCluster(10, uint32_t(64 + 32 * i), f.deleted ? Deleted(entry) : entry);
        }
        if (c.folder) image.Dots(c.folder, 10);
        std::memset(image.Device().Sector(0), 0, 512); // no boot sector, no table used

        CFileSystemNode* tree = CompleteBuildOf(image, kFATFlagFromFolders);
        ASSERT_NE(tree, nullptr);
        for (const Listed& f : c.files)
            EXPECT_EQ(Told(tree, std::string(f.name + 1) + ".BIN"), f.told) << f.name << " in " << Names(tree);
        DeleteFoundTree(tree);
    }
}

// Lost folder clusters that nothing ties to this layout are vouched for only where an older folder of this
// layout shows (an orphan folder listing files that were live). A folder this volume deleted, whose entry's slot
// a later file took, is an orphan too, but its files are all deleted: it shows nothing of an older volume.
TEST(FATCompleteBuild, AnOrphanFolderShowsAnOlderVolumeOfThisLayoutOnlyWithLiveFiles)
{
    for (const bool orphanLive : {false, true}) {
        SCOPED_TRACE(orphanLive ? "orphan with a live file" : "orphan of deleted files");
        Fat16Image image(1, 300);
        image.Dots(40, 0);
        const std::vector<uint8_t> inOrphan = MakeEntry(File("INOLD", "BIN", 45, 100));
        image.PutCluster(40, 64, orphanLive ? inOrphan : Deleted(inOrphan));
        image.PutCluster(50, 0, MakeEntry(File("FAR1", "BIN", 60, 100)));
        image.PutCluster(50, 32, MakeEntry(File("FAR2", "BIN", 61, 100)));
        CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Told(tree, "FAR1.BIN"), !orphanLive);
        DeleteFoundTree(tree);
    }
}

// A lost folder cluster whose files were written with larger clusters than this layout's shows another layout on
// the disk: the other lost clusters that nothing ties to this one are in doubt then, even beside an older folder
// of this layout.
TEST(FATCompleteBuild, ALostClusterOfLargerClustersPutsTheOtherLostClustersInDoubt)
{
    for (const bool largerShown : {false, true}) {
        SCOPED_TRACE(largerShown ? "a block of 1 KiB clusters" : "no such block");
        Fat16Image image(1, 300);
        image.Dots(80, 0); // an older folder of this layout, with a live file
        image.PutCluster(80, 64, MakeEntry(File("INOLD", "BIN", 85, 100)));
        image.PutCluster(70, 0, MakeEntry(File("NEAR1", "BIN", 120, 100)));
        image.PutCluster(70, 32, MakeEntry(File("NEAR2", "BIN", 121, 100)));
        if (largerShown) {
            // With 1 KiB clusters each ends where the next begins; with this layout's 512 bytes they meet.
            image.PutCluster(50, 0, MakeEntry(File("A", "BIN", 100, 1500)));
            image.PutCluster(50, 32, MakeEntry(File("B", "BIN", 102, 1000)));
            image.PutCluster(50, 64, MakeEntry(File("C", "BIN", 103, 900)));
            image.PutCluster(50, 96, MakeEntry(File("D", "BIN", 104, 1024)));
        }
        CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
        ASSERT_NE(tree, nullptr);
        // Not read, or read and told: never vouched for.
        CFileNode* near = FindFile(tree, "NEAR1.BIN");
        EXPECT_EQ(near && !(near->GetProperties()->GetState() & kFileStateCrossLinked), !largerShown);
        if (largerShown) {
            EXPECT_EQ(FindFile(tree, "A.BIN"), nullptr) << "the block of larger clusters is not read";
        }
        DeleteFoundTree(tree);
    }
}

// A lost folder block (a cluster free in the table) whose folders' first clusters hold live files' data in this
// layout is no folder of this layout, whatever chains the table gives those clusters: an older volume's folder
// whose data began elsewhere. Its deleted file is not vouched for with this layout's clusters. Where the folders'
// clusters are free, or hold their own folders, the block is read as before.
TEST(FATCompleteBuild, ALostBlockWhoseFoldersLieInLiveFilesDataIsNotVouchedFor)
{
    enum class Under { LiveFiles, FreeClusters, TheirFolders };
    for (const Under under : {Under::LiveFiles, Under::FreeClusters, Under::TheirFolders}) {
        SCOPED_TRACE(int(under));
        Fat16Image image(1, 300);
        image.PutRoot(0, MakeEntry(File("LIVE1", "BIN", 20, 512)));
        image.PutRoot(1, MakeEntry(File("LIVE2", "BIN", 21, 512)));
        image.Chain({20});
        image.Chain({21});
        image.Fill(20);
        image.Fill(21);
        const uint32_t sub1 = under == Under::LiveFiles ? 20 : 40;
        const uint32_t sub2 = under == Under::LiveFiles ? 21 : 41;
        if (under == Under::TheirFolders) {
            image.Chain({40});
            image.Chain({41});
            image.Dots(40, 0);
            image.Dots(41, 0);
        }
        image.PutCluster(90, 0, MakeEntry(Folder("SUB1", sub1)));
        image.PutCluster(90, 32, MakeEntry(Folder("SUB2", sub2)));
        image.PutCluster(90, 64, Deleted(MakeEntry(File("XOLDFILE", "DAT", 130, 512))));
        CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
        ASSERT_NE(tree, nullptr);
        CFileNode* old = FindFile(tree, "OLDFILE.DAT");
        const bool vouched = old && !(old->GetProperties()->GetState() & kFileStateCrossLinked);
        EXPECT_EQ(vouched, under == Under::TheirFolders);
        EXPECT_FALSE(Told(tree, "LIVE1.BIN"));
        DeleteFoundTree(tree);
    }
}

// A lost folder block is tied to this layout by a folder it lists beginning where this layout puts it, but not by
// a deleted entry's folder whose cluster this volume's table has in use: that folder is a later one (the root of a
// volume formatted over lists a folder it deleted, whose cluster number a newer folder happens to have), and the
// block's files are told where the disk shows another layout. Where the table leaves that cluster free, the folder
// there is the deleted one's own and ties the block as before.
TEST(FATCompleteBuild, ADeletedFolderEntryTiesALostBlockOnlyWhereItsClusterIsFree)
{
    for (const bool clusterInUse : {true, false}) {
        SCOPED_TRACE(clusterInUse ? "the folder's cluster in use" : "the folder's cluster free");
        Fat16Image image(1, 300);
        // A folder's first sector whose "." names a cluster this layout puts elsewhere: another layout shows.
        image.Dots(100, 0);
        image.PutCluster(100, 0, MakeEntry(Folder(".", 140)));
        if (clusterInUse) {
            image.PutRoot(0, MakeEntry(Folder("DATA", 40)));
            image.Chain({40});
        }
        image.Dots(40, 0);
        image.PutCluster(90, 0, Deleted(MakeEntry(Folder("XGONE", 40))));
        image.PutCluster(90, 32, MakeEntry(File("FAR", "BIN", 130, 100)));
        CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(FindFile(tree, "FAR.BIN"), nullptr);
        EXPECT_EQ(Told(tree, "FAR.BIN"), clusterInUse);
        DeleteFoundTree(tree);
    }
}

// A deleted folder's first cluster that a folder made since took (its ".." names that folder's parent) holds the
// new folder's live files: they follow their chains in the table, in the complete build and in the quick one,
// never read as the deleted folder's files from their first cluster on.
TEST(FATCompleteBuild, ADeletedFoldersClusterTakenByANewerFolderIsReadAsTheNewOnes)
{
    Fat16Image image(1, 300);
    image.PutRoot(0, Deleted(MakeEntry(Folder("XOLD", 10))));
    image.PutRoot(1, MakeEntry(Folder("DATA", 11)));
    image.PutRoot(2, MakeEntry(File("OTHER", "BIN", 21, 512)));
    image.Chain({11});
    image.Chain({21});
    image.Dots(11, 0);
    image.PutCluster(11, 64, MakeEntry(Folder("SUB", 10)));
    image.Chain({10});
    image.Dots(10, 11);
    image.PutCluster(10, 64, MakeEntry(File("FRAG", "BIN", 20, 3 * 512)));
    image.Chain({20, 22, 23});
    const std::vector<DataRun> chain{{18, 1}, {20, 2}};

    CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
    ASSERT_NE(tree, nullptr);
    CFileNode* frag = FindFile(tree, "FRAG.BIN");
    ASSERT_NE(frag, nullptr);
    EXPECT_EQ(RunsOf(frag), chain);
    DeleteFoundTree(tree);

    tree = BuildFAT(&image.Device(), false, true, nullptr);
    ASSERT_NE(tree, nullptr);
    frag = FindFile(tree, "FRAG.BIN");
    ASSERT_NE(frag, nullptr);
    EXPECT_EQ(RunsOf(frag), chain);
    DeleteFoundTree(tree);
}

// Without the table, a live file whose run reaches over a folder's entries went on elsewhere, as one whose run
// meets the next live file's did: a deleted file past it in its folder may have given it clusters and is told; a
// live file after it is not, nor a deleted file of another folder.
TEST(FATCompleteBuild, DeletedFilesPastALiveFileFragmentedAroundAFolderAreToldWithoutTheTable)
{
    Fat16Image image(1, 300);
    image.PutRoot(0, MakeEntry(Folder("DATA", 8))); // the root is read
    image.PutRoot(1, MakeEntry(Folder("ELSE", 9)));
    image.Dots(8, 0);
    // 100 101, around the folder at 102, then 110 111: the last two a deleted file of its folder gave up.
    image.PutCluster(8, 64, MakeEntry(File("AROUND", "BIN", 100, 4 * 512)));
    image.PutCluster(8, 96, MakeEntry(File("LATER", "BIN", 106, 100)));
    image.PutCluster(8, 128, Deleted(MakeEntry(File("XGAVE", "BIN", 110, 2 * 512))));
    image.Dots(102, 8);
    image.Dots(9, 0);
    image.PutCluster(9, 64, Deleted(MakeEntry(File("XOTHER", "BIN", 120, 100))));
    std::memset(image.Device().Sector(0), 0, 512); // no boot sector, no table used

    CFileSystemNode* tree = CompleteBuildOf(image, kFATFlagFromFolders);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "AROUND.BIN"));
    EXPECT_TRUE(Told(tree, "GAVE.BIN"));
    EXPECT_FALSE(Told(tree, "LATER.BIN"));
    EXPECT_FALSE(Told(tree, "OTHER.BIN"));
    DeleteFoundTree(tree);
}

// Without the table, a live file fragmented around another live one (its run meets that one's), or written
// where a smaller deleted file began, went on in clusters no live file held: a deleted file there, or past it in
// its folder, may have given them up and is told. Deleted files elsewhere, and beside unfragmented files, are not.
TEST(FATCompleteBuild, DeletedFilesWhereAFragmentedLiveFileWentOnAreToldWithoutTheTable)
{
    Fat16Image image(1, 300);
    image.Dots(5, 0);
    image.PutCluster(5, 64, MakeEntry(File("BIG", "BIN", 20, 5 * 512))); // 20 21, then 25 26 28
    image.PutCluster(5, 96, MakeEntry(File("MID", "BIN", 22, 3 * 512)));
    image.PutCluster(5, 128, Deleted(MakeEntry(File("XTAKEN", "BIN", 25, 2 * 512))));
    image.PutCluster(5, 160, MakeEntry(File("END", "BIN", 27, 100)));
    image.Dots(6, 0);
    image.PutCluster(6, 64, MakeEntry(File("FILLS", "BIN", 40, 4 * 512)));
    image.PutCluster(6, 96, Deleted(MakeEntry(File("XSMALL", "BIN", 40, 512))));
    image.PutCluster(6, 128, MakeEntry(File("NEXT", "BIN", 50, 100)));
    image.PutCluster(6, 160, Deleted(MakeEntry(File("XPAST", "BIN", 60, 100))));
    image.Dots(7, 0);
    image.PutCluster(7, 64, Deleted(MakeEntry(File("XELSE", "BIN", 70, 100))));
    image.PutCluster(7, 96, MakeEntry(File("PLAIN", "BIN", 80, 2 * 512)));
    image.PutCluster(7, 128, Deleted(MakeEntry(File("XAFTER", "BIN", 90, 100))));
    // The root is read: every live file is listed (see DeletedFilesOfAVolumeWhoseRootWentUnreadAreToldWithoutTheTable).
    image.PutRoot(0, MakeEntry(Folder("ONE", 5)));
    image.PutRoot(1, MakeEntry(Folder("TWO", 6)));
    image.PutRoot(2, MakeEntry(Folder("THREE", 7)));
    std::memset(image.Device().Sector(0), 0, 512); // no boot sector, no table used

    CFileSystemNode* tree = CompleteBuildOf(image, kFATFlagFromFolders);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "TAKEN.BIN"));
    EXPECT_TRUE(Told(tree, "PAST.BIN"));
    EXPECT_FALSE(Told(tree, "ELSE.BIN"));
    EXPECT_FALSE(Told(tree, "PLAIN.BIN"));
    EXPECT_FALSE(Told(tree, "AFTER.BIN"));
    DeleteFoundTree(tree);
}

// Without the table, a live file that went on elsewhere passed over the clusters holding a folder's entries, and
// live files fragmented alike went on together, each past what the ones before it got: a deleted file where the
// writer put what they still needed is told, of any folder; one past that is not.
TEST(FATCompleteBuild, DeletedFilesWhereFragmentedLiveFilesWentOnPastFoldersAndEachOtherAreToldWithoutTheTable)
{
    Fat16Image image(1, 300);
    image.Dots(5, 0);
    image.PutCluster(5, 64, MakeEntry(File("BIG", "BIN", 20, 4 * 512))); // 20, then 23 24 25 past TWO at 22
    image.PutCluster(5, 96, MakeEntry(File("MID", "BIN", 21, 100)));
    image.Dots(22, 0);
    image.PutCluster(22, 64, Deleted(MakeEntry(File("XAFTER", "BIN", 25, 512))));
    image.PutCluster(22, 96, Deleted(MakeEntry(File("XPAST", "BIN", 26, 512))));
    image.Dots(6, 0);
    image.PutCluster(6, 64, MakeEntry(File("FIRST", "BIN", 30, 4 * 512))); // 30, then 37 38 39
    image.PutCluster(6, 96, MakeEntry(File("BETWEEN", "BIN", 31, 4 * 512)));
    image.PutCluster(6, 128, MakeEntry(File("SECOND", "BIN", 35, 3 * 512))); // 35, then 40 41
    image.PutCluster(6, 160, MakeEntry(File("LAST", "BIN", 36, 100)));
    image.Dots(7, 0);
    image.PutCluster(7, 64, Deleted(MakeEntry(File("XJOINT", "BIN", 41, 512))));
    image.PutCluster(7, 96, Deleted(MakeEntry(File("XBEYOND", "BIN", 42, 512))));
    image.PutRoot(0, MakeEntry(Folder("ONE", 5)));
    image.PutRoot(1, MakeEntry(Folder("TWO", 22)));
    image.PutRoot(2, MakeEntry(Folder("THREE", 6)));
    image.PutRoot(3, MakeEntry(Folder("FOUR", 7)));
    std::memset(image.Device().Sector(0), 0, 512); // no boot sector, no table used

    CFileSystemNode* tree = CompleteBuildOf(image, kFATFlagFromFolders);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "AFTER.BIN"));
    EXPECT_TRUE(Told(tree, "JOINT.BIN"));
    EXPECT_FALSE(Told(tree, "PAST.BIN"));
    EXPECT_FALSE(Told(tree, "BEYOND.BIN"));
    DeleteFoundTree(tree);
}

// Without the table, a deleted file whose run holds a deleted folder's first cluster shared that cluster with it:
// one was written after the other went, and what took the cluster after the later one is not known (a live file
// fragmented around others goes on in clusters no live file holds). Such a deleted file is told, whether the
// folder began where it did or inside its run; a live file over a deleted folder's cluster, and a deleted file
// clear of every folder, are not.
TEST(FATCompleteBuild, DeletedFilesOverADeletedFoldersFirstClusterAreToldWithoutTheTable)
{
    Fat16Image image(1, 300);
    image.Dots(5, 0);
    image.PutCluster(5, 64, Deleted(MakeEntry(Folder("XGONE", 30))));
    image.PutCluster(5, 96, Deleted(MakeEntry(Folder("XWENT", 41))));
    image.PutCluster(5, 128, Deleted(MakeEntry(Folder("XOLD", 51))));
    image.Dots(6, 0);
    image.PutCluster(6, 64, Deleted(MakeEntry(File("XSAME", "BIN", 30, 2 * 512))));
    image.PutCluster(6, 96, Deleted(MakeEntry(File("XREACH", "BIN", 40, 2 * 512))));
    image.PutCluster(6, 128, MakeEntry(File("LIVE", "BIN", 50, 2 * 512)));
    image.PutCluster(6, 160, Deleted(MakeEntry(File("XCLEAR", "BIN", 60, 2 * 512))));
    image.PutRoot(0, MakeEntry(Folder("ONE", 5)));
    image.PutRoot(1, MakeEntry(Folder("TWO", 6)));
    std::memset(image.Device().Sector(0), 0, 512); // no boot sector, no table used

    CFileSystemNode* tree = CompleteBuildOf(image, kFATFlagFromFolders);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "SAME.BIN"));
    EXPECT_TRUE(Told(tree, "REACH.BIN"));
    EXPECT_FALSE(Told(tree, "LIVE.BIN"));
    EXPECT_FALSE(Told(tree, "CLEAR.BIN"));
    DeleteFoundTree(tree);
}

// A root found below the data start without its boot sector is this layout's when a folder it lists begins where
// this layout puts it, even where its files, each read as one run, fit clusters twice as large better (a live
// file fragmented around another reaches that one's first cluster): it is read, and the files in it whose runs
// meet are told, never left out with the old volume's root.
TEST(FATCompleteBuild, ARootListingAFolderOfThisLayoutIsReadWhateverItsFilesShow)
{
    for (const bool anchored : {false, true}) {
        SCOPED_TRACE(anchored ? "the root lists a folder of this layout" : "no folder anchors the root");
        Fat16Image image(1, 300);
        image.PutRoot(1, MakeEntry(File("FRAG", "BIN", 20, 6 * 512))); // 20 21 22, then 24 25 26
        image.PutRoot(2, MakeEntry(File("MID", "BIN", 23, 100)));
        image.PutRoot(3, MakeEntry(File("LAST", "BIN", 40, 100)));
        if (anchored) {
            image.PutRoot(0, MakeEntry(Folder("DOCS", 10)));
            image.Dots(10, 0);
            image.PutCluster(10, 64, MakeEntry(File("INDOCS", "BIN", 50, 100)));
        }
        std::memset(image.Device().Sector(0), 0, 512); // no boot sector, no table used

        CFileSystemNode* tree = CompleteBuildOf(image, kFATFlagFromFolders);
        ASSERT_NE(tree, nullptr);
        CFileNode* frag = FindFile(tree, "FRAG.BIN");
        EXPECT_EQ(frag != nullptr, anchored);
        if (anchored) {
            EXPECT_EQ(frag->GetParent(), tree) << "read as the root's own";
            EXPECT_TRUE(Told(tree, "FRAG.BIN"));
            EXPECT_TRUE(Told(tree, "MID.BIN"));
            EXPECT_FALSE(Told(tree, "LAST.BIN"));
        }
        DeleteFoundTree(tree);
    }
}

// Read without its table or its root, a volume's live files listed in the root held clusters nothing read tells:
// a deleted file whose clusters look free may have given them to one of those, and is told. So it is where the
// root is read in part: a root fills from its first sector on, and a sector of other bytes between two of its
// sectors lost the entries it held; so too where its last sector read is full, no end marker in it, and the
// next one below the data start holds other bytes (a volume made over it wrote there), and where the sector
// right before its first one read ends in entries after other bytes (a file of a newer volume ended inside the
// root's first sector). Where the whole root is read, it ends in its last sector read, or the sector before it
// holds other bytes alone, the same deleted file is vouched for; live files are vouched for either way.
TEST(FATCompleteBuild, DeletedFilesOfAVolumeWhoseRootWentUnreadAreToldWithoutTheTable)
{
    enum class Root {
        Unread,
        Read,
        ReadInPart,
        FullBeforeOtherBytes,
        EndsBeforeOtherBytes,
        FullBeforeZeros,
        AfterEntriesPastOtherBytes,
        AfterOtherBytes
    };
    const struct {
        Root root;
        const char* name;
        bool told;
    } cases[] = {
        {Root::Unread, "root unread", true},
        {Root::Read, "root read", false},
        {Root::ReadInPart, "root read in part", true},
        {Root::FullBeforeOtherBytes, "full root sector before other bytes", true},
        {Root::EndsBeforeOtherBytes, "root ends before other bytes", false},
        {Root::FullBeforeZeros, "full root sector before zeros", false},
        {Root::AfterEntriesPastOtherBytes, "root read after a sector of other bytes, then entries", true},
        {Root::AfterOtherBytes, "root read after a sector of other bytes alone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Root root = c.root;
        Fat16Image image(1, 300);
        const bool late = root == Root::AfterEntriesPastOtherBytes || root == Root::AfterOtherBytes;
        if (late) {
            // The root read begins in its second sector; its first was written over, in whole or up to its
            // second half.
            uint8_t* first = image.Device().Sector(image.RootSector());
            for (size_t i = 0; i < 512; ++i) first[i] = uint8_t(i * 37 + 11);
            if (root == Root::AfterEntriesPastOtherBytes)
                for (uint32_t i = 8; i < 16; ++i) {
                    const std::string name = "R" + std::to_string(i);
                    image.PutRoot(i, MakeEntry(File(name.c_str(), "TXT", 100 + i, 10)));
                }
            image.PutRoot(16, MakeEntry(Folder("DOCS", 10)));
        } else if (root != Root::Unread) {
            image.PutRoot(0, MakeEntry(Folder("DOCS", 10)));
        }
        if (root == Root::Read || root == Root::ReadInPart) image.PutRoot(32, MakeEntry(File("LATER", "BIN", 60, 100)));
        uint8_t* between = image.Device().Sector(image.RootSector() + 1);
        if (root == Root::ReadInPart || root == Root::FullBeforeOtherBytes || root == Root::EndsBeforeOtherBytes)
            for (size_t i = 0; i < 512; ++i) between[i] = uint8_t(i * 37 + 11); // written over by other bytes
        if (root == Root::Read)
            for (uint32_t i = 16; i < 32; ++i) {
                const std::string name = "F" + std::to_string(i);
                image.PutRoot(i, MakeEntry(File(name.c_str(), "TXT", 70 + i, 10)));
            }
        // The root's first sector filled up, or up to its last slot (left as the end marker).
        const uint32_t filled = root == Root::EndsBeforeOtherBytes ? 15 : 16;
        if (root == Root::FullBeforeOtherBytes || root == Root::EndsBeforeOtherBytes || root == Root::FullBeforeZeros)
            for (uint32_t i = 1; i < filled; ++i) {
                const std::string name = "R" + std::to_string(i);
                image.PutRoot(i, MakeEntry(File(name.c_str(), "TXT", 100 + i, 10)));
            }
        image.Dots(10, 0);
        image.PutCluster(10, 64, MakeEntry(File("LIVE", "BIN", 20, 2 * 512)));
        image.PutCluster(10, 96, Deleted(MakeEntry(File("XGONE", "BIN", 30, 3 * 512))));
        std::memset(image.Device().Sector(0), 0, 512); // no boot sector, no table used

        CFileSystemNode* tree = CompleteBuildOf(image, kFATFlagFromFolders);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Told(tree, "GONE.BIN"), c.told);
        EXPECT_FALSE(Told(tree, "LIVE.BIN"));
        DeleteFoundTree(tree);
    }
}

// With the table, a lost folder's files are older than the deleted files the walk lists from the root (a volume
// formatted over this layout, or a folder deleted before): one whose run meets such a deleted file's was written
// over since and is told; the deleted file stays whole, as do a lost file just past it and the same file seen
// twice.
TEST(FATCompleteBuild, ALostFolderFileUnderADeletedFileOfTheWalkIsTold)
{
    Fat16Image image(1, 300);
    // An older folder of this layout (an orphan listing a live file): lost clusters are read with this layout.
    image.Dots(40, 0);
    image.PutCluster(40, 64, MakeEntry(File("INOLD", "BIN", 45, 100)));
    image.PutRoot(0, Deleted(MakeEntry(File("NEWER", "BIN", 100, 10 * 512))));
    image.PutCluster(50, 0, MakeEntry(File("OVER", "BIN", 108, 1024)));
    image.PutCluster(50, 32, MakeEntry(File("PAST", "BIN", 110, 100)));
    image.PutCluster(60, 0, MakeEntry(File("SAME", "BIN", 100, 10 * 512)));
    image.PutCluster(60, 32, MakeEntry(File("ALSO", "BIN", 140, 100)));
    CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "OVER.BIN"));
    EXPECT_FALSE(Told(tree, "EWER.BIN"));
    EXPECT_FALSE(Told(tree, "PAST.BIN"));
    EXPECT_FALSE(Told(tree, "SAME.BIN"));
    EXPECT_FALSE(Told(tree, "ALSO.BIN"));
    EXPECT_FALSE(Told(tree, "INOLD.BIN"));
    DeleteFoundTree(tree);
}

// With the table, a lost folder's files whose first clusters it leaves free are read by guess, one run each: a
// live file fragmented around the files of its folder reaches over their first clusters and is told, as are the
// deleted files its run meets; the live files that begin inside its run keep their own first clusters and stay
// whole, and a file past them all too.
TEST(FATCompleteBuild, LostFolderFilesWhoseGuessedRunsMeetAreToldWithTheTable)
{
    Fat16Image image(1, 300);
    // An orphan folder (its parent's cluster holds no folder) of files this volume's table knows nothing of.
    image.Dots(50, 77);
    image.PutCluster(50, 64, MakeEntry(File("LONG", "BIN", 100, 6 * 512))); // clusters 100, 102, 103, 107...
    image.PutCluster(50, 96, Deleted(MakeEntry(File("XFIRST", "BIN", 100, 512))));
    image.PutCluster(50, 128, MakeEntry(File("MID", "BIN", 101, 512)));
    image.PutCluster(50, 160, Deleted(MakeEntry(File("XGAVE", "BIN", 102, 1024))));
    image.PutCluster(50, 192, MakeEntry(File("LAST", "BIN", 104, 3 * 512)));
    image.PutCluster(50, 224, MakeEntry(File("APART", "BIN", 120, 100)));
    CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "LONG.BIN"));
    EXPECT_TRUE(Told(tree, "FIRST.BIN"));
    EXPECT_TRUE(Told(tree, "GAVE.BIN"));
    EXPECT_FALSE(Told(tree, "MID.BIN"));
    EXPECT_FALSE(Told(tree, "LAST.BIN"));
    EXPECT_FALSE(Told(tree, "APART.BIN"));
    DeleteFoundTree(tree);
}

// A volume formatted again with the same layout hands out the same clusters: an older folder's live file whose
// first cluster begins a chain that ends with its size may lie in the chain of a folder or a file the newer volume
// made since (a chain of one cluster fits any small file). Those bytes are not the old file's: it is told, below
// an orphan hung at the root or below a newer folder alike, while a file whose chain nothing else holds, and one
// whose first cluster the table leaves free, stay whole.
TEST(FATCompleteBuild, AnOrphanFileWhoseChainANewerFolderOrFileHoldsIsTold)
{
    Fat16Image image(1, 300);
    image.PutRoot(0, MakeEntry(Folder("NEWDIR", 40)));
    image.Dots(40, 0);
    image.Chain({40});
    image.PutRoot(1, MakeEntry(File("NEWBIG", "BIN", 60, 1024)));
    image.Chain({60, 61});
    image.PutRoot(2, MakeEntry(File("NEWSMALL", "BIN", 65, 10)));
    image.Chain({65});
    // An older folder whose ".." names the root: it hangs there, no entry naming it.
    image.Dots(50, 0);
    image.PutCluster(50, 64, MakeEntry(File("INDIR", "BIN", 40, 100)));
    image.PutCluster(50, 96, MakeEntry(File("INFILE", "BIN", 61, 100)));
    image.PutCluster(50, 128, MakeEntry(File("OWN", "BIN", 70, 100)));
    image.Chain({70});
    image.PutCluster(50, 160, MakeEntry(File("FREE", "BIN", 80, 100)));
    // An older folder whose ".." names cluster 40, a newer folder's now: it hangs below that one.
    image.Dots(55, 40);
    image.PutCluster(55, 64, MakeEntry(File("UNDER", "BIN", 65, 100)));
    CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "INDIR.BIN"));
    EXPECT_TRUE(Told(tree, "INFILE.BIN"));
    EXPECT_TRUE(Told(tree, "UNDER.BIN"));
    EXPECT_FALSE(Told(tree, "OWN.BIN"));
    EXPECT_FALSE(Told(tree, "FREE.BIN"));
    EXPECT_FALSE(Told(tree, "NEWBIG.BIN"));
    DeleteFoundTree(tree);
}

// A lost folder cluster without its "." entry is a later cluster of a folder whose first one went unread. Where it
// lists a live file the table knows nothing of (a volume formatted again with this layout), the live files listed
// in the unread clusters may have taken a deleted file's clusters since: its deleted files are told. A block of
// deleted files alone shows no such volume, and a folder read from its "." entry on lists what it held.
TEST(FATCompleteBuild, DeletedFilesOfAFolderWhoseFirstClusterWentUnreadAreTold)
{
    Fat16Image image(1, 300);
    // An older folder of this layout (an orphan listing a live file): lost clusters are read with this layout.
    image.Dots(40, 0);
    image.PutCluster(40, 64, MakeEntry(File("INOLD", "BIN", 45, 100)));
    image.PutCluster(40, 96, Deleted(MakeEntry(File("XDOTTED", "BIN", 46, 100))));
    // A later cluster of an older folder: a live file and a deleted one, apart, their clusters free in the table.
    image.PutCluster(50, 0, MakeEntry(File("KEPT", "BIN", 52, 100)));
    image.PutCluster(50, 32, Deleted(MakeEntry(File("XGAVE", "BIN", 53, 1024))));
    image.PutCluster(50, 64, MakeEntry(File("LATER", "BIN", 56, 100)));
    // One of deleted files alone.
    image.PutCluster(60, 0, Deleted(MakeEntry(File("XQUIET", "BIN", 62, 100))));
    image.PutCluster(60, 32, Deleted(MakeEntry(File("XSTILL", "BIN", 63, 100))));
    CFileSystemNode* tree = CompleteBuildOf(image, kTableFlags);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Told(tree, "GAVE.BIN"));
    EXPECT_FALSE(Told(tree, "KEPT.BIN"));
    EXPECT_FALSE(Told(tree, "LATER.BIN"));
    EXPECT_FALSE(Told(tree, "DOTTED.BIN"));
    EXPECT_FALSE(Told(tree, "INOLD.BIN"));
    EXPECT_FALSE(Told(tree, "QUIET.BIN"));
    EXPECT_FALSE(Told(tree, "STILL.BIN"));
    DeleteFoundTree(tree);
}

// Two layouts of other cluster sizes can put one cluster in the same sector: an orphan folder whose "." entry
// this layout puts where it lies is another found volume's when that layout puts its parent's first sector, "."
// naming it, where its ".." says. Read with this layout, its files are told; without that parent, it is an
// orphan of this volume and stays whole.
TEST(FATCompleteBuild, AnOrphanFolderBelowAFolderOfAnotherFoundLayoutIsTold)
{
    for (const bool parentThere : {true, false}) {
        SCOPED_TRACE(parentThere ? "its parent begins where the other layout puts it" : "no parent anywhere");
        Fat16Image image(1, 300);
        // The other layout: clusters of 2 sectors from 8 sectors below this one's data start, so that both put
        // cluster 10 in one sector; it puts cluster 20 where this one puts 30.
        const FATFoundLayouts others{{0, image.Device().GetSectorCount(), image.DataStart() - 8, 2, kFsKindFat16, 1,
                                      Fat16Image::kSectorsPerFAT, kFATFlagFromFolders}};
        image.Dots(10, 20);
        image.PutCluster(10, 64, MakeEntry(File("INOTHER", "BIN", 40, 100)));
        if (parentThere) {
            image.PutCluster(30, 0, MakeEntry(Folder(".", 20)));
            image.PutCluster(30, 32, MakeEntry(Folder("..", 0)));
        }
        CFATSearchController scan;
        scan.SetDevice(&image.Device());
        scan.BeginSearch();
        CIntelligentSearchStatistics statistics;
        scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
        CFATSearchedPartitionInfo partition = PartitionOf(image, kTableFlags);
        CFileSystemNode* tree =
            FATCompleteBuild(nullptr, scan.GetDirSectors(), &partition, nullptr, &image.Device(), 0, nullptr, &others);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Told(tree, "INOTHER.BIN"), parentThere);
        DeleteFoundTree(tree);
    }
}

// A small file written over a deleted folder's first cluster, deleted since too, covers only its own bytes: the
// folder's "." and ".." are gone, its deleted entries after them are still there and are read as its own, by
// the walk of the volume and by the build from the scan alike. A long name whose last part went with the file
// leaves its entry under the short name; a cluster the file filled holds no entries at all.
TEST(FATCompleteBuild, ADeletedFolderWhoseStartALaterFileCoveredKeepsItsEntriesPastIt)
{
    struct Case {
        const char* what;
        uint32_t fileBytes; // of the later file, from the cluster's start
        const char* report; // the name the long-named entry comes back under; null when nothing is read
    };
    const Case cases[] = {
        {"the file covers the dot pair", 64, "Report of May 2024.dat"},
        {"the file ends inside \"..\"", 40, "Report of May 2024.dat"},
        {"the file covers the long name's last part", 96, "#EPORT~1.DAT"},
        {"the file fills the cluster", 512, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat16Image image(1, 300);
        image.PutRoot(0, MakeEntry(Folder("DATA", 8)));
        image.Chain({8});
        image.Dots(8, 0);
        image.PutCluster(8, 64, Deleted(MakeEntry(Folder("XONG", 10))));
        image.PutRoot(1, Deleted(MakeEntry(File("XSMALL", "BIN", 10, c.fileBytes))));
        image.Dots(10, 8);
        image.PutCluster(
            10, 64,
            Deleted(MakeLongNameEntries(u"Report of May 2024.dat", MakeEntry(File("REPORT~1", "DAT", 20, 100)))));
        image.PutCluster(10, 160, Deleted(MakeEntry(File("NOTES", "TXT", 21, 300))));
        std::vector<uint8_t> later(c.fileBytes);
        for (size_t i = 0; i < later.size(); ++i) later[i] = uint8_t(i * 131 + 7);
        image.PutCluster(10, 0, later);
        image.Fill(20);
        image.Fill(21);

        auto check = [&](CFileSystemNode* tree) {
            ASSERT_NE(tree, nullptr);
            if (!c.report) {
                // Left empty, the deleted folder is not listed.
                EXPECT_EQ(FindFile(tree, "#ONG"), nullptr);
                EXPECT_EQ(FindFile(tree, "#OTES.TXT"), nullptr);
                return;
            }
            CFileNode* folder = FindFile(tree, "#ONG");
            ASSERT_NE(folder, nullptr);
            EXPECT_STREQ(folder->GetParent()->GetProperties()->GetName(), "DATA");
            EXPECT_EQ(Names(folder), std::string("#OTES.TXT ") + c.report);
            EXPECT_EQ(RunsOf(Child(folder, "#OTES.TXT")), (std::vector<DataRun>{{19, 1}}));
            EXPECT_EQ(RunsOf(Child(folder, c.report)), (std::vector<DataRun>{{18, 1}}));
        };
        CFileSystemNode* tree = BuildFAT(&image.Device(), false, true, nullptr);
        check(tree);
        DeleteFoundTree(tree);
        tree = CompleteBuildOf(image, kTableFlags);
        check(tree);
        DeleteFoundTree(tree);
    }
}

// A deleted folder's first cluster that a live folder grew into since, its live entries first and its own deleted
// ones after them, is that folder's: the deleted one reads nothing there, and the live one keeps all of it.
TEST(FATCompleteBuild, ADeletedFoldersClusterALiveFolderGrewIntoStaysTheLiveOnes)
{
    Fat16Image image(1, 300);
    image.PutRoot(0, Deleted(MakeEntry(Folder("XOLD", 10)))); // met first
    image.PutRoot(1, MakeEntry(Folder("DATA", 8)));
    image.Chain({8, 10});
    image.Dots(8, 0);
    Fillers(image, 8, 2, 16);
    image.PutCluster(10, 0, MakeEntry(File("LIVE", "BIN", 20, 100)));
    image.PutCluster(10, 32, Deleted(MakeEntry(File("GONE", "TXT", 21, 100))));
    image.Chain({20});
    image.Fill(20);
    image.Fill(21);
    CFileSystemNode* tree = BuildFAT(&image.Device(), false, true, nullptr);
    ASSERT_NE(tree, nullptr);
    for (const char* name : {"LIVE.BIN", "#ONE.TXT"}) {
        CFileNode* file = FindFile(tree, name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_STREQ(file->GetParent()->GetProperties()->GetName(), "DATA") << name;
    }
    DeleteFoundTree(tree);
}

// A volume whose layout was guessed (no boot sector), read with its table: where more live files' chains go on
// past their size than chains of two clusters or more end with it, the cluster size is shown wrong and every
// file read with it is told, those of one cluster too; a stray long chain among chains that fit tells only its
// own file. Read through the boot sector, the same chains are a damaged table: the files are cut at their size.
TEST(FATCompleteBuild, ChainsLongerThanTheirFilesTellTheFilesOfAGuessedLayout)
{
    constexpr uint32_t kGuessedWithTable =
        kFATFlagFromFolders | kFATFlagFoundFAT1 | kFATFlagUseFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT2;
    struct Listed {
        const char* name;
        uint64_t size;
        std::vector<uint32_t> chain;
    };
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<Listed> files;
        std::vector<const char*> told;
    };
    const std::vector<Listed> denying = {
        {"LONG1", 512, {20, 21}}, {"LONG2", 700, {30, 31, 32}}, {"ONE", 100, {40}}, {"FIT", 1000, {50, 51}}};
    const Case cases[] = {
        {"guessed: the chains deny the layout", kGuessedWithTable, denying, {"LONG1", "LONG2", "ONE", "FIT"}},
        {"guessed: one stray long chain among fitting ones",
         kGuessedWithTable,
         {{"LONG1", 512, {20, 21}}, {"FIT1", 1000, {30, 31}}, {"FIT2", 1500, {40, 41, 42}}, {"ONE", 100, {50}}},
         {"LONG1"}},
        {"boot sector", kTableFlags, denying, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat16Image image(1, 300);
        image.PutRoot(0, MakeEntry(Folder("DATA", 8)));
        image.Dots(8, 0);
        image.Chain({8});
        uint32_t slot = 64;
        for (const Listed& f : c.files) {
            image.PutCluster(8, slot, MakeEntry(File(f.name, "BIN", f.chain.front(), uint32_t(f.size))));
            image.Chain(f.chain);
            slot += 32;
        }
        CFileSystemNode* tree = CompleteBuildOf(image, c.flags);
        ASSERT_NE(tree, nullptr);
        for (const Listed& f : c.files) {
            const bool expected = std::find_if(c.told.begin(), c.told.end(), [&](const char* n) {
                                      return std::strcmp(n, f.name) == 0;
                                  }) != c.told.end();
            EXPECT_EQ(Told(tree, std::string(f.name) + ".BIN"), expected) << f.name;
        }
        DeleteFoundTree(tree);
    }
}

// The older volume's own folder at sector: its "." and ".." entries and one file, OLDFILE.BIN, in the cluster
// after the folder's.
void PutOlderFolder(Fat16Image& image, uint64_t sector, uint32_t folder)
{
    const std::vector<uint8_t> dot = MakeEntry(Folder(".", folder)), dotDot = MakeEntry(Folder("..", 0));
    const std::vector<uint8_t> oldFile = MakeEntry(File("OLDFILE", "BIN", folder + 1, 100));
    image.Device().Write(sector * 512, dot.data(), dot.size());
    image.Device().Write(sector * 512 + 32, dotDot.data(), dotDot.size());
    image.Device().Write(sector * 512 + 64, oldFile.data(), oldFile.size());
}

// Format recovery's build of older, a volume known from its folders alone, beside the newer volumes of others.
CFileSystemNode* BuildOlderBeside(Fat16Image& image, CFATSearchedPartitionInfo& older, const FATFoundLayouts& others)
{
    CFATSearchController scan;
    scan.SetDevice(&image.Device());
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, image.Device().GetSectorCount(), &statistics);
    return FATCompleteBuild(nullptr, scan.GetDirSectors(), &older, nullptr, &image.Device(), 0, nullptr, &others);
}

// A volume formatted over an older one of larger clusters and a later data start, the older known from its folders
// alone: the newer volume's root, and a later cluster of a folder of its own, lie where the older layout looks for
// its root. Neither is read as the older one's root (its files would be saved with the bytes the older clusters
// hold): not the newer root listing a folder that begins where the newer layout puts it (the newer volume guessed
// too, so its system area is not known), nor a folder's later cluster that the newer table chains to a folder
// whose first sector the scan saw (the newer root unread, so its walk never reaches that folder). The older
// volume's own folder is still read and vouched for.
TEST(FATCompleteBuild, TheNewerVolumesRootAndFoldersAreNotReadAsTheOlderOnesRoot)
{
    struct Case {
        const char* what;
        bool newerBoot; // the newer volume found by its boot sector and tables, its root unread
    };
    for (const Case c : {Case{"newer volume guessed, its root read", false},
                         Case{"newer volume by its boot sector, its root unread", true}}) {
        SCOPED_TRACE(c.what);
        Fat16Image image(1, 300);
        const uint64_t olderData = image.DataStart() + 64;
        constexpr uint32_t kOlderCluster = 4;
        auto olderSector = [&](uint32_t cluster) { return olderData + uint64_t(cluster - 2) * kOlderCluster; };
        // A folder whose first cluster is full goes on in its second, past a gap.
        image.Dots(10, 0);
        for (uint32_t slot = 2; slot < 16; ++slot) {
            const std::string name = "INDOCS" + std::to_string(slot);
            image.PutCluster(10, 32 * slot, MakeEntry(File(name.c_str(), "BIN", 100 + slot, 100)));
        }
        image.Chain({10, 14});
        const char* newerFiles[] = {"NEWA", "NEWB", "NEWC", "NEWD"};
        for (uint32_t i = 0; i < 4; ++i) {
            const auto entry = MakeEntry(File(newerFiles[i], "BIN", 20 + 4 * i, 100));
            if (c.newerBoot)
                image.PutCluster(14, 32 * i, entry);
            else
                image.PutRoot(i + 1, entry);
        }
        if (!c.newerBoot) image.PutRoot(0, MakeEntry(Folder("DOCS", 10)));
        // The older volume's own folder, its "." where the older layout puts it, and a file in it.
        const uint32_t oldFolder = uint32_t((image.Device().GetSectorCount() - olderData) / kOlderCluster) - 4;
        PutOlderFolder(image, olderSector(oldFolder), oldFolder);

        const FATFoundLayouts others{{0, image.Device().GetSectorCount(), image.DataStart(), 1, kFsKindFat16, 1,
                                      Fat16Image::kSectorsPerFAT, c.newerBoot ? kTableFlags : kFATFlagFromFolders}};
        CFATSearchedPartitionInfo older = PartitionOf(image, kFATFlagFromFolders);
        older.bySectorsPerCluster = kOlderCluster;
        older.u64DataAreaStartSector = olderData;
        CFileSystemNode* tree = BuildOlderBeside(image, older, others);
        ASSERT_NE(tree, nullptr);
        for (const char* name : newerFiles) {
            const CFileNode* file = FindFile(tree, std::string(name) + ".BIN");
            EXPECT_TRUE(!file || (file->GetProperties()->GetState() & kFileStateCrossLinked)) << name;
        }
        EXPECT_FALSE(Told(tree, "OLDFILE.BIN"));
        DeleteFoundTree(tree);
    }
}

// A volume found by its boot sector and table beside an older one known from its folders alone, their clusters of
// one size but their data areas apart: a later cluster of a newer folder (no "." in it, its chain in the newer
// table) lies where the older layout begins a cluster that no older walk reads. Read as an older lost folder, its
// entries name the newer volume's clusters in the older layout, whose bytes are other files': they are told. Where
// the newer table holds no chain there and its allocator never went that far, the block is the older volume's.
TEST(FATCompleteBuild, ALostFolderInAClusterANewerVolumeHoldsTellsItsFiles)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> newerChain;
        bool told;
    };
    const Case cases[] = {{"the newer table chains its folder on there", {10, 100}, true},
                          {"the newer table holds nothing there", {10}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat16Image image(1, 300);
        const uint64_t olderData = image.DataStart() + 64;
        image.Dots(10, 0);
        image.Chain(c.newerChain);
        // The older volume's own folder, where its layout puts it, and a file in it. The newer block names a
        // folder of its own by the same cluster number: read with the older layout, it seems anchored there.
        const uint32_t oldFolder = uint32_t(image.Device().GetSectorCount() - olderData) - 4;
        const char* newerFiles[] = {"NEWA", "NEWB", "NEWC", "NEWD"};
        image.PutCluster(100, 0, MakeEntry(Folder("NEWDIR", oldFolder)));
        for (uint32_t i = 0; i < 4; ++i)
            image.PutCluster(100, 32 * (i + 1), MakeEntry(File(newerFiles[i], "BIN", 200 + 4 * i, 100)));
        // Where the older layout reads those files: bytes no volume's table or allocator speaks for.
        for (uint32_t cluster = 264; cluster < 280; ++cluster) image.Fill(cluster);
        PutOlderFolder(image, olderData + oldFolder - 2, oldFolder);

        const FATFoundLayouts others{{0, image.Device().GetSectorCount(), image.DataStart(), 1, kFsKindFat16, 1,
                                      Fat16Image::kSectorsPerFAT, kTableFlags}};
        CFATSearchedPartitionInfo older = PartitionOf(image, kFATFlagFromFolders);
        older.u64DataAreaStartSector = olderData;
        CFileSystemNode* tree = BuildOlderBeside(image, older, others);
        ASSERT_NE(tree, nullptr);
        for (const char* name : newerFiles) EXPECT_EQ(Told(tree, std::string(name) + ".BIN"), c.told) << name;
        EXPECT_FALSE(Told(tree, "OLDFILE.BIN"));
        DeleteFoundTree(tree);
    }
}
