// The directory walk on byte-built volumes: runs of live and deleted files, chains that end, loop or leave the
// volume, long names carried between reads, folders that claim one cluster, recycle-bin names, placeholders.
#include "filesystems/fat/CFATBuildContext.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/fat/CFATTreeBuilder.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/fat/tests/FATImageBuilder.h"

#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/TreeReshaping.h"
#include "tests/support/LogCapture.h"

#include <mutex>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>

using namespace fattest;

namespace {

// Any next-cluster values at all, loops included (real tables with loops are refused when loaded).
struct FakeTable : IFATTable {
    // Next value per cluster; a cluster missing from the map reads as 0, a free entry.
    std::map<uint32_t, uint32_t> next;
    uint32_t GetNextCluster(uint32_t c) const override
    {
        auto f = next.find(c);
        return f == next.end() ? 0 : f->second;
    }
    // Links each cluster to the next and the last to kEndOfChain, e.g. {60, 61, 62, 70} gives
    // 60->61, 61->62, 62->70, 70->end. It overwrites earlier values, so tests can set loops with
    // next[] afterwards.
    void Chain(const std::vector<uint32_t>& clusters)
    {
        for (size_t i = 0; i < clusters.size(); ++i)
            next[clusters[i]] = i + 1 < clusters.size() ? clusters[i + 1] : fat::kEndOfChain;
    }
};

// Type 1 with a fixed root area, as the image lays it out; tests that walk a root held in clusters
// switch type to 2 and set rootCluster.
FATVolumeGeometry GeometryOf(Fat16Image& image)
{
    FATVolumeGeometry g;
    g.type = 1;
    g.sectorsPerCluster = image.SectorsPerCluster();
    g.rootSector = image.RootSector();
    g.rootSectors = Fat16Image::kRootSectors;
    g.rootPresent = true;
    g.dataStart = image.DataStart();
    g.sectorCount = image.Device().GetSectorCount();
    return g;
}

// A null list and an empty one both come back empty, so cases that expect no runs match either.
std::vector<DataRun> Runs(const std::unique_ptr<CFATDataRunList>& list)
{
    if (!list) return {};
    return {list->GetRuns().begin(), list->GetRuns().end()};
}

// Depth-first over the tree, keyed "/name/name" from the given root, which is itself left out; two
// siblings with one name would share one key, the later one kept.
std::map<std::string, CFileNode*> Paths(CFileNode* root)
{
    std::map<std::string, CFileNode*> out;
    std::vector<std::pair<CFileNode*, std::string>> stack{{root, ""}};
    while (!stack.empty()) {
        auto [node, prefix] = stack.back();
        stack.pop_back();
        for (CFileNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
            const std::string path = prefix + "/" + c->GetProperties()->GetName();
            out[path] = c;
            stack.push_back({c, path});
        }
    }
    return out;
}

// Lets TreePtr hand a built tree back to DeleteFoundTree when it goes out of scope.
struct TreeDeleter {
    void operator()(CFileSystemNode* tree) const { DeleteFoundTree(tree); }
};
using TreePtr = std::unique_ptr<CFileSystemNode, TreeDeleter>;

} // namespace

TEST(CFATBuildContext, RunsOfLiveAndDeletedFiles)
{
    Fat16Image image(8, 300); // 4096-byte clusters 2..301
    FakeTable table;
    // Values that are not links: 1, kBadCluster, 5000 (past the 300 clusters), and chain ends at
    // the volume's last clusters 300 and 301.
    table.next = {{7, 20},
                  {20, fat::kEndOfChain},
                  {30, fat::kEndOfChain},
                  {40, 1},
                  {41, fat::kBadCluster},
                  {42, 5000},
                  {101, fat::kBadCluster},
                  {300, fat::kEndOfChain},
                  {301, fat::kEndOfChain}};
    table.Chain({60, 61, 62, 70});
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    // Clusters 2..301 make 300, the bound that "past the cluster count" and "past the volume"
    // cases test against.
    EXPECT_EQ(context.GetClusterCount(), 300u);

    struct Case {
        const char* what;
        uint32_t first;
        uint64_t size;
        bool deleted;
        std::vector<DataRun> runs;
    };
    // Runs count from the first data cluster, so cluster c is run offset c - 2; e.g. 10000 bytes
    // deleted from 100 need three clusters, 100 then 102 and 103 past the bad 101, giving
    // {98,1},{100,2}.
    const Case cases[] = {
        {"chain jumping from 7 to 20", 7, 8192, false, {{5, 1}, {18, 1}}},
        {"consecutive clusters merge", 60, 4 * 4096, false, {{58, 3}, {68, 1}}},
        {"chain longer than the size stops at the size", 60, 4096, false, {{58, 1}}},
        {"chain ending early is lengthened to the size", 30, 3 * 4096, false, {{28, 3}}},
        {"next value 1 ends the chain", 40, 2 * 4096, false, {{38, 2}}},
        {"bad-cluster value ends the chain", 41, 2 * 4096, false, {{39, 2}}},
        {"next past the cluster count ends the chain", 42, 2 * 4096, false, {{40, 2}}},
        {"deleted 10000 bytes from 100 skip the bad 101", 100, 10000, true, {{98, 1}, {100, 2}}},
        {"deleted 10000 bytes from 200", 200, 10000, true, {{198, 3}}},
        {"deleted file at the last cluster is cut at the volume end", 301, 10000, true, {{299, 1}}},
        {"last cluster", 301, 4096, false, {{299, 1}}},
        {"runs past the volume", 300, 3 * 4096, false, {}},
        {"live first cluster 0 with a size", 0, 100, false, {}},
        {"live first cluster 1 with a size", 1, 100, false, {}},
        {"deleted first cluster 0", 0, 100, true, {}},
        {"first cluster past the volume", 302, 100, false, {}},
        {"empty file", 5, 0, false, {}},
        {"deleted empty file", 5, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Runs(context.BuildRunList(c.first, c.size, c.deleted)), c.runs);
    }
    // Asked for what live files took: a deleted file whose first cluster is taken has holes where the table
    // gives its clusters to a chain; one whose first cluster is free was written around those clusters.
    struct Taken {
        const char* what;
        uint32_t first;
        uint64_t size;
        std::vector<DataRun> runs;
        uint64_t overwritten;
        bool readAround; // passed over live clusters: never vouched for
    };
    const Taken taken[] = {
        {"first cluster free: the live chain's 60-62 passed over", 59, 3 * 4096, {{57, 1}, {61, 2}}, 0, true},
        {"first cluster taken: holes where the chain is", 61, 3 * 4096, {{kSparseCluster, 2}, {61, 1}}, 8192, false},
        {"every cluster in a live chain, the last one partly used", 60, 5000, {{kSparseCluster, 2}}, 5000, false},
        {"free clusters only", 200, 10000, {{198, 3}}, 0, false},
        {"the bad cluster is skipped, not taken", 100, 10000, {{98, 1}, {100, 2}}, 0, false},
    };
    // Deleted files read again, now asking for the overwritten byte count and whether live
    // clusters were stepped over.
    for (const Taken& c : taken) {
        SCOPED_TRACE(c.what);
        // Both outputs start at values no case expects, so each case shows they were written.
        uint64_t overwritten = 99;
        bool readAround = !c.readAround;
        // From 59 the file takes 59, then steps over the live 60 to 62 to take 63 and 64:
        // {57,1},{61,2}. From 61 it meets live 61 and 62 (two holes, 8192 bytes) before the free
        // 63.
        EXPECT_EQ(Runs(context.BuildRunList(c.first, c.size, true, &overwritten, &readAround)), c.runs);
        EXPECT_EQ(overwritten, c.overwritten);
        EXPECT_EQ(readAround, c.readAround);
    }
    // The bitmap is indexed by cluster - 2, like the runs; deleted files read above leave their
    // clusters unmarked.
    const auto& bits = context.GetClusterBitmap();
    EXPECT_TRUE(bits[5]);    // cluster 7, live
    EXPECT_TRUE(bits[18]);   // cluster 20, live
    EXPECT_FALSE(bits[198]); // cluster 200, deleted: free space
    EXPECT_FALSE(bits[6]);
}

TEST(CFATBuildContext, ALoopingChainEndsTheRunList)
{
    Fat16Image image(1, 100);
    FakeTable table;
    // Three loops: 10 <-> 11, 41 -> 60 -> 61 -> 41 after 40, and 71 -> 72 -> 71 after 70.
    table.next = {{10, 11}, {11, 10}, {40, 41}, {41, 60}, {60, 61}, {61, 41}, {70, 71}, {71, 72}, {72, 71}};
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    // The 100 clusters of 512 bytes hold far less than 1 GiB, so no list comes back whatever the
    // loop does.
    auto runs = context.BuildRunList(10, 1u << 30, false); // far larger than the volume: the loop must end it
    EXPECT_FALSE(runs);                                    // the size would run past the volume
    // A link back into the chain read so far holds one cluster for two parts of the file: the chain is broken
    // there, read on from where it stood (a guess) and told; the clusters before the loop stay as named.
    struct Case {
        const char* what;
        uint32_t first;
        uint64_t size;
        std::vector<DataRun> runs;
    };
    // After the looping link the file goes on with the clusters that follow the last one read: 10,
    // 11 then 12; 40, 41, 60, 61 then 62; 70, 71, 72 then 73.
    const Case cases[] = {
        {"back to the first cluster", 10, 3 * 512, {{8, 3}}},
        {"into an earlier run", 40, 5 * 512, {{38, 2}, {58, 3}}},
        {"into the run being read", 70, 4 * 512, {{68, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // isLong starts true so the case shows it was cleared; lost is passed but not checked.
        bool lost = false, cut = false, isLong = true;
        EXPECT_EQ(Runs(context.BuildRunList(c.first, c.size, false, nullptr, nullptr, &lost, &cut, &isLong)), c.runs);
        EXPECT_TRUE(cut);
        EXPECT_FALSE(isLong);
    }
}

TEST(CFATBuildContext, WalksFoldersLongNamesLoopsAndDuplicates)
{
    Fat16Image image(8, 300);
    FakeTable table;
    const uint32_t cb = image.ClusterBytes();

    // Root.
    std::vector<uint8_t> root;
    auto add = [&](const std::vector<uint8_t>& e) { root.insert(root.end(), e.begin(), e.end()); };
    // Attribute 0x08 makes this entry the volume label, which names the tree's root.
    EntryParams label = File("TESTVOL", "", 0, 0, 0x08);
    add(MakeEntry(label));
    // The long-name pieces in front of PROJEC~1 give the folder the name it is listed under.
    add(MakeLongNameEntries(u"Project notes folder", MakeEntry(Folder("PROJEC~1", 10))));
    add(MakeEntry(File("ROOT", "TXT", 12, 100)));
    // A first byte of 0xE5 marks an entry deleted; the walk lists it with '#' in that place.
    add(MakeEntry(File("\xE5"
                       "ELETED",
                       "TXT", 13, 5000)));
    add(MakeEntry(Folder("NODOTS", 20)));
    add(MakeEntry(Folder("LOOP", 30)));
    add(MakeEntry(Folder("FAR", 60)));
    add(MakeEntry(Folder("DOTTY", 70)));
    add(MakeEntry(Folder("\xE5"
                         "ARLY",
                         80)));
    add(MakeEntry(Folder("LATE", 80)));
    add(MakeEntry(File("EMPTY", "TXT", 0, 0)));
    image.PutRoot(0, root);
    table.Chain({12});
    // Deleted #ELETED.TXT starts at 13, and 13 -> 14 is a live chain in the table, so its 5000
    // bytes count as overwritten.
    table.Chain({13, 14});
    image.Fill(12);

    // Project notes (10 -> 15): a long name whose five entries start two before the end of cluster 10.
    image.Dots(10, 0);
    table.Chain({10, 15});
    // 124 empty entries from byte 64 fill cluster 10 up to entry 126, leaving two slots before the
    // end of its 4096 bytes.
    std::vector<uint8_t> fillers;
    for (int i = 2; i < 126; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "F%07d", i);
        auto e = MakeEntry(File(name, "TXT", 0, 0));
        fillers.insert(fillers.end(), e.begin(), e.end());
    }
    image.PutCluster(10, 64, fillers);
    auto straddler =
        MakeLongNameEntries(u"A long name across two reads.txt", MakeEntry(File("ALONGN~1", "TXT", 16, 10)));
    ASSERT_EQ(straddler.size(), 4u * 32);
    // The name has 32 characters, so three pieces plus the short entry; two go in the last slots
    // of cluster 10 and two at the start of cluster 15, so the long name must be carried from one
    // cluster's read to the next.
    image.PutCluster(10, 126 * 32, {straddler.begin(), straddler.begin() + 64});
    image.PutCluster(15, 0, {straddler.begin() + 64, straddler.end()});
    table.Chain({16});
    // SUBA and SUBB both claim cluster 40; only the first is listed.
    std::vector<uint8_t> twins = MakeEntry(Folder("SUBA", 40));
    auto b = MakeEntry(Folder("SUBB", 40));
    twins.insert(twins.end(), b.begin(), b.end());
    image.PutCluster(15, 64, twins);
    // The ".." of cluster 40 names 10, the folder that holds SUBA.
    image.Dots(40, 10);
    table.Chain({40});

    // Cluster 20 holds no dot entries, so NODOTS is not read as a folder and HIDDEN.TXT is not
    // listed.
    image.PutCluster(20, 0, MakeEntry(File("HIDDEN", "TXT", 21, 10)));
    table.Chain({20});

    // LOOP: 30 -> 31 -> 30; the file in 31 is listed once.
    image.Dots(30, 0);
    image.PutCluster(31, 0, MakeEntry(File("INLOOP", "TXT", 32, 10)));
    // A two-cluster loop: each cluster is read once, so INLOOP.TXT appears once.
    table.next[30] = 31;
    table.next[31] = 30;
    table.Chain({32});

    // FAR: 60 -> a cluster past the volume.
    image.Dots(60, 0);
    image.PutCluster(60, 64, MakeEntry(File("NEAR", "TXT", 61, 10)));
    // The link past the volume ends the folder's chain after cluster 60, whose entries are still
    // read.
    table.next[60] = 5000;
    table.Chain({61});

    // DOTTY: a damaged entry whose name begins with '.', and one holding '/', are read under mended names, and
    // the entries after them are read on; a third "." entry shows the rest of the cluster is no longer this
    // folder.
    image.Dots(70, 0);
    image.PutCluster(70, 64, MakeEntry(File(".HIDDEN", "TXT", 72, 10)));
    image.PutCluster(70, 96, MakeEntry(File("A/B", "TXT", 73, 10)));
    image.PutCluster(70, 128, MakeEntry(File("AFTER", "TXT", 71, 10)));
    EntryParams third = File(".", "", 0, 0, 0x10);
    image.PutCluster(70, 160, MakeEntry(third));
    image.PutCluster(70, 192, MakeEntry(File("BEYOND", "TXT", 74, 10)));
    table.Chain({70});

    // A deleted folder and a live one claim cluster 80; the live one wins.
    image.Dots(80, 0);
    image.PutCluster(80, 64, MakeEntry(File("INSIDE", "TXT", 81, 10)));
    table.Chain({80});
    table.Chain({81});

    // Built over the fake table, so the walk follows exactly the links set above.
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    // The last argument true lists live entries too; the next test passes false and gets only
    // folders and deleted entries.
    TreePtr tree(QuickBuildTree(context, nullptr, true));
    ASSERT_TRUE(tree);
    EXPECT_STREQ(tree->GetName(), "TESTVOL");
    auto paths = Paths(tree.get());

    EXPECT_EQ(paths.count("/Project notes folder"), 1u);
    EXPECT_EQ(paths.count("/Project notes folder/A long name across two reads.txt"), 1u);
    EXPECT_EQ(paths.count("/Project notes folder/SUBA"), 1u);
    EXPECT_EQ(paths.count("/Project notes folder/SUBB"), 0u);
    EXPECT_EQ(paths.count("/ROOT.TXT"), 1u);
    ASSERT_EQ(paths.count("/#ELETED.TXT"), 1u);
    // Its clusters 13 and 14 are a chain in the table: not its own any more, and told so.
    EXPECT_EQ(paths["/#ELETED.TXT"]->GetProperties()->GetState(), kFileStateDeleted | kFileStateCrossLinked);
    EXPECT_EQ(paths["/#ELETED.TXT"]->GetProperties()->GetOverwrittenBytes(), 5000u);
    EXPECT_EQ(paths.count("/EMPTY.TXT"), 1u);
    EXPECT_EQ(paths.count("/NODOTS/HIDDEN.TXT"), 0u);
    EXPECT_EQ(paths.count("/LOOP/INLOOP.TXT"), 1u);
    EXPECT_EQ(paths.count("/FAR/NEAR.TXT"), 1u);
    EXPECT_EQ(paths.count("/DOTTY/_HIDDEN.TXT"), 1u);
    EXPECT_EQ(paths.count("/DOTTY/A_B.TXT"), 1u);
    EXPECT_EQ(paths.count("/DOTTY/AFTER.TXT"), 1u);
    EXPECT_EQ(paths.count("/DOTTY/BEYOND.TXT"), 0u);
    EXPECT_EQ(paths.count("/#ARLY"), 0u);
    ASSERT_EQ(paths.count("/LATE/INSIDE.TXT"), 1u);
    EXPECT_EQ(paths["/LATE/INSIDE.TXT"]->GetProperties()->GetState(), 0);
    // The map from first cluster to folder node holds the live LATE, not the deleted entry met
    // before it.
    EXPECT_EQ(context.GetDirectoryMap().at(80), paths["/LATE"]);

    // The parent cluster is the folder's first cluster 10, though the short entry itself lies in
    // cluster 15.
    const auto* straddling = static_cast<CFATFileProperties*>(
        paths["/Project notes folder/A long name across two reads.txt"]->GetProperties());
    EXPECT_EQ(straddling->GetParentCluster(), 10u);
    EXPECT_EQ(straddling->GetFirstCluster(), 16u);
    (void)cb;
}

TEST(CFATBuildContext, IncludeAllOffListsFoldersAndDeletedEntriesOnly)
{
    Fat16Image image(8, 300);
    FakeTable table;
    std::vector<uint8_t> root;
    auto add = [&](const std::vector<uint8_t>& e) { root.insert(root.end(), e.begin(), e.end()); };
    add(MakeEntry(File("LIVE", "TXT", 10, 10)));
    // A passed-over live file's long name must not stick to the entry after it.
    add(MakeLongNameEntries(u"Live file with a long name.txt", MakeEntry(File("LIVEFI~1", "TXT", 14, 99))));
    add(MakeEntry(File("\xE5"
                       "ONE",
                       "TXT", 11, 10)));
    add(MakeEntry(Folder("\xE5"
                         "LDDIR",
                         12)));
    image.PutRoot(0, root);
    image.Dots(12, 0);
    image.PutCluster(12, 64, MakeEntry(File("KEPT", "TXT", 13, 10)));
    table.Chain({10});
    table.Chain({13});
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    TreePtr tree(QuickBuildTree(context, nullptr, false));
    ASSERT_TRUE(tree);
    auto paths = Paths(tree.get());
    EXPECT_EQ(paths.count("/LIVE.TXT"), 0u);
    ASSERT_EQ(paths.count("/#ONE.TXT"), 1u);
    EXPECT_EQ(paths["/#ONE.TXT"]->GetProperties()->GetSize(), 10u);
    // Only #ONE.TXT, #LDDIR and #LDDIR/KEPT.TXT: the live KEPT is listed because its folder is
    // deleted.
    EXPECT_EQ(paths.size(), 3u);
    ASSERT_EQ(paths.count("/#LDDIR/KEPT.TXT"), 1u);
    EXPECT_EQ(paths["/#LDDIR/KEPT.TXT"]->GetProperties()->GetState(), kFileStateDeleted); // below a deleted folder
}

TEST(CFATBuildContext, AFolderThatClaimsItsOwnAncestorsClusterIsDropped)
{
    // Deleted ANC (90) holds deleted SUB (91), which holds a newer deleted entry for cluster 90 again.
    Fat16Image image(8, 300);
    FakeTable table;
    image.PutRoot(0, MakeEntry(Folder("\xE5"
                                      "NC",
                                      90)));
    image.Dots(90, 0);
    image.PutCluster(90, 64,
                     MakeEntry(Folder("\xE5"
                                      "UB",
                                      91)));
    image.Dots(91, 90);
    // BACK claims 90, the cluster of its own grandparent ANC.
    EntryParams back = Folder("\xE5"
                              "ACK",
                              90);
    // A later date than ANC's; among deleted folders on one cluster the newer one is preferred,
    // yet being an ancestor drops it.
    back.wrtDate = DosDate(2030, 1, 1);
    image.PutCluster(91, 64, MakeEntry(back));
    table.Chain({90});
    table.Chain({91});
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    TreePtr tree(QuickBuildTree(context, nullptr, true));
    ASSERT_TRUE(tree);
    auto paths = Paths(tree.get());
    EXPECT_EQ(paths.count("/#NC/#UB"), 1u);
    EXPECT_EQ(paths.count("/#NC/#UB/#ACK"), 0u);
    // ANC and SUB only, so the tree stays free of a cycle.
    EXPECT_EQ(paths.size(), 2u);
}

TEST(CFATBuildContext, Fat32RootMustNotBeginWithADotEntry)
{
    Fat16Image image(8, 300);
    FakeTable table;
    image.Dots(5, 0);
    image.PutCluster(5, 64, MakeEntry(File("FILE", "TXT", 6, 10)));
    table.Chain({5});
    table.Chain({6});
    // The same clusters read as a FAT32 root starting at cluster 5, whose first entries are "."
    // and "..".
    FATVolumeGeometry g = GeometryOf(image);
    g.type = 2;
    g.rootCluster = 5;
    CFATBuildContext context(nullptr, &image.Device(), g, &table);
    TreePtr tree(QuickBuildTree(context, nullptr, true));
    ASSERT_TRUE(tree);
    // Nothing below the root is listed, not even FILE.TXT after the dot pair.
    EXPECT_EQ(tree->GetFirstChild(), nullptr);
}

TEST(CFATBuildContext, ARootChainRunningIntoOtherFoldersIsCorruptAndKeepsWhatItNamed)
{
    // Root 5 -> 6 -> 7, where 6 and 7 begin other folders: the run's third "." ends the root there.
    Fat16Image image(1, 100);
    FakeTable table;
    image.PutCluster(5, 0, MakeEntry(Folder("SUB", 10)));
    image.Dots(6, 0);
    image.Dots(7, 0);
    table.Chain({5, 6, 7});
    image.Dots(10, 0);
    image.PutCluster(10, 64, MakeEntry(File("INNER", "TXT", 11, 10)));
    table.Chain({10});
    table.Chain({11});
    FATVolumeGeometry g = GeometryOf(image);
    g.type = 2;
    g.rootCluster = 5;
    CFATBuildContext context(nullptr, &image.Device(), g, &table);
    bytes::ParseResult result;
    TreePtr tree(QuickBuildTree(context, nullptr, true, 0, &result));
    ASSERT_TRUE(tree);
    // The walk reports the root as corrupt, yet SUB, met in cluster 5 before the run went into
    // other folders, keeps its contents.
    EXPECT_EQ(result.status, bytes::ParseStatus::Corrupt);
    EXPECT_EQ(Paths(tree.get()).count("/SUB/INNER.TXT"), 1u);
}

TEST(CFATBuildContext, RecycleBinDataFilesTakeTheirOriginalNames)
{
    Fat16Image image(8, 300);
    FakeTable table;
    image.PutRoot(0, MakeEntry(Folder("RECYCLED", 10)));
    image.Dots(10, 0);
    std::vector<uint8_t> entries = MakeEntry(File("$IAB12CD", "TXT", 11, 200));
    auto data = MakeEntry(File("$RAB12CD", "TXT", 12, 10));
    entries.insert(entries.end(), data.begin(), data.end());
    image.PutCluster(10, 64, entries);
    std::vector<uint8_t> info(200, 0);
    info[0] = 1;
    const std::u16string path = u"C:\\Users\\me\\report final.txt";
    for (size_t i = 0; i < path.size(); ++i) {
        info[24 + 2 * i] = uint8_t(path[i]);
        info[25 + 2 * i] = uint8_t(path[i] >> 8);
    }
    image.PutCluster(11, 0, info);
    table.Chain({10});
    table.Chain({11});
    table.Chain({12});
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    TreePtr tree(QuickBuildTree(context, nullptr, true));
    ASSERT_TRUE(tree);
    auto paths = Paths(tree.get());
    EXPECT_EQ(paths.count("/RECYCLED/report final.txt"), 1u);
    EXPECT_EQ(paths.count("/RECYCLED/$IAB12CD.TXT"), 1u);
}

TEST(CFATBuildContext, PlaceholderNamesCountOnAcrossBuildsAndThreads)
{
    // The number is what follows the first three characters of a placeholder's name.
    auto number = [](FATNodePtr node) { return std::stoi(std::string(node->GetProperties()->GetName()).substr(3)); };
    const int first = number(CFATBuildContext::MakePlaceholderDirNode(5, 6));
    // Successive calls give successive numbers, whatever clusters they are asked for.
    EXPECT_EQ(number(CFATBuildContext::MakePlaceholderDirNode(5, 6)), first + 1);

    std::set<int> seen;
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const int n = number(CFATBuildContext::MakePlaceholderDirNode(kFATNoCluster, kFATNoCluster));
                std::lock_guard<std::mutex> g(lock);
                seen.insert(n);
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads of 200 calls give 800 distinct numbers, so no two calls, even at once, share a
    // name.
    EXPECT_EQ(seen.size(), 800u);

    const FATNodePtr lost = CFATBuildContext::MakeLostFoldersNode();
    EXPECT_STREQ(lost->GetProperties()->GetName(), "Lost Folders");
    EXPECT_EQ(lost->GetProperties()->GetState(), 9);
}

TEST(RemoveEmptyDeletedFolders, RemovesDeletedLeavesInOnePass)
{
    auto folder = [](const char* name, uint8_t state) {
        auto* p = new CFATFileProperties();
        p->SetName(name);
        p->SetAttributes(0x10);
        p->SetState(state);
        CFileNode* n = NewFileNode();
        n->SetProperties(p);
        return n;
    };
    CFileSystemNode* root = NewFileSystemNode();
    auto* rootProps = new CFATFileProperties();
    rootProps->SetAttributes(0x10);
    root->SetProperties(rootProps);
    root->AddChild(folder("live empty", 0));
    root->AddChild(folder("deleted empty", 1));
    CFileNode* outer = root->AddChild(folder("deleted outer", 1));
    outer->AddChild(folder("deleted inner", 1));
    // A single pass: the inner deleted folder is removed, which leaves the outer one empty but
    // still present.
    RemoveEmptyDeletedFolders(root);
    auto paths = Paths(root);
    EXPECT_EQ(paths.count("/live empty"), 1u);
    EXPECT_EQ(paths.count("/deleted empty"), 0u);
    EXPECT_EQ(paths.count("/deleted outer"), 1u); // emptied by this pass: stays
    EXPECT_EQ(paths.count("/deleted outer/deleted inner"), 0u);
    DeleteFoundTree(root);
}

TEST(CFATBuildContext, WhichOfTwoFoldersOnOneClusterStays)
{
    auto props = [](uint8_t state, uint16_t date) {
        auto p = std::make_unique<CFATFileProperties>();
        p->SetState(state);
        p->SetModificationTime(date, 0);
        return p;
    };
    const uint16_t older = DosDate(2020, 1, 1), newer = DosDate(2021, 1, 1);
    struct Case {
        const char* what;
        uint8_t existing;
        uint16_t existingDate;
        uint8_t candidate;
        uint16_t candidateDate;
        int sign;
    };
    // A negative result prefers the candidate, a positive one keeps the existing folder: live
    // beats deleted, deleted beats state 9, a newer deleted beats an older one, and two live ones
    // tie.
    const Case cases[] = {
        {"temporary vs temporary", 9, older, 9, older, 0},
        {"temporary vs live", 9, older, 0, older, -1},
        {"deleted vs temporary", 1, older, 9, older, 1},
        {"deleted vs newer deleted", 1, older, 1, newer, -1},
        {"deleted vs same-time deleted", 1, older, 1, older, 0},
        {"deleted vs older deleted", 1, newer, 1, older, 1},
        {"deleted vs live", 1, older, 0, older, -1},
        {"live vs deleted", 0, older, 1, newer, 1},
        {"live vs live", 0, older, 0, newer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int r = CFATBuildContext::CompareDuplicateDirectories(*props(c.existing, c.existingDate),
                                                                    *props(c.candidate, c.candidateDate));
        // Folds any magnitude to -1, 0 or 1 so only the sign is compared.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(CFATBuildContext, OfTwoDeletedFoldersOnOneClusterTheOneItsDotDotNamesReadsIt)
{
    // Deleted OLD (root) had cluster 10; once it was deleted, INNER was made in deleted OUTER (11) and took
    // cluster 10, its ".." naming 11. OLD is met first; INNER must still read cluster 10, whichever entry is
    // newer: the folder there is INNER's.
    struct Case {
        const char* what;
        uint16_t oldDate;
        uint16_t innerDate;
    };
    const Case cases[] = {
        {"same time", DosDate(2024, 5, 1), DosDate(2024, 5, 1)},
        {"the older folder's entry newer", DosDate(2025, 1, 1), DosDate(2024, 5, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat16Image image(8, 300);
        // With an empty table no cluster is claimed by a chain, so every folder is read from its
        // clusters alone.
        FakeTable table; // every cluster free: all of it was deleted
        EntryParams old = Folder("\xE5"
                                 "LD",
                                 10);
        old.wrtDate = c.oldDate;
        std::vector<uint8_t> root = MakeEntry(old);
        const std::vector<uint8_t> outer = MakeEntry(Folder("\xE5"
                                                            "UTER",
                                                            11));
        root.insert(root.end(), outer.begin(), outer.end());
        image.PutRoot(0, root);
        image.Dots(11, 0);
        EntryParams inner = Folder("\xE5"
                                   "NNER",
                                   10);
        inner.wrtDate = c.innerDate;
        image.PutCluster(11, 64, MakeEntry(inner));
        // Cluster 10's ".." names 11, OUTER's cluster, which is what ties the folder there to
        // INNER and not to OLD.
        image.Dots(10, 11);
        image.PutCluster(10, 64,
                         MakeEntry(File("\xE5"
                                        "EPORT",
                                        "DAT", 20, 5000)));
        image.Fill(20);
        CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
        TreePtr tree(QuickBuildTree(context, nullptr, true));
        ASSERT_TRUE(tree);
        auto paths = Paths(tree.get());
        ASSERT_EQ(paths.count("/#UTER/#NNER/#EPORT.DAT"), 1u);
        EXPECT_EQ(
            static_cast<CFATFileProperties*>(paths["/#UTER/#NNER/#EPORT.DAT"]->GetProperties())->GetParentCluster(),
            10u);
        EXPECT_EQ(paths.count("/#LD/#EPORT.DAT"), 0u);
        // The map gives cluster 10 to INNER in both cases, so the second case's newer OLD entry
        // does not win.
        EXPECT_EQ(context.GetDirectoryMap().at(10), paths["/#UTER/#NNER"]);
    }
}

TEST(CFATBuildContext, LostModeStopsAtTheFirstBadEntryAndKeepsMappedNodes)
{
    Fat16Image image(8, 300);
    FakeTable table;
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    TreePtr partition(context.MakePartitionNode(0));
    CFileNode* placeholder = CFATBuildContext::MakePlaceholderDirNode(40, kFATNoCluster).release();
    // Cluster 40 is already mapped to a placeholder, as a folder found by its clusters would be.
    context.GetDirectoryMap()[40] = placeholder;
    partition->AddChild(placeholder);

    std::vector<uint8_t> sector;
    auto add = [&](const std::vector<uint8_t>& e) { sector.insert(sector.end(), e.begin(), e.end()); };
    add(MakeEntry(File("\xE5"
                       "IRST",
                       "TXT", 10, 10)));
    add(MakeEntry(Folder("\xE5"
                         "ENAMED",
                         40)));
    // With both flags set a '*' stops the sector at this entry (reached is 64), where the full
    // walk below mends the same character.
    add(MakeEntry(File("BAD*NAME", "TXT", 11, 10)));
    add(MakeEntry(File("\xE5"
                       "ATER",
                       "TXT", 12, 10)));
    FATDirectoryQueue queue;
    const CFATBuildContext::EntriesResult processed =
        context.ProcessDirectoryEntries(sector, partition.get(), queue, true, true);
    EXPECT_EQ(processed.status, bytes::ParseStatus::Ok);
    EXPECT_EQ(processed.reached, 64u);
    auto paths = Paths(partition.get());
    EXPECT_EQ(paths.count("/#IRST.TXT"), 1u);
    EXPECT_EQ(paths.count("/#ATER.TXT"), 0u);
    // The deleted folder entry beats the placeholder: the mapped node stays and takes its name.
    EXPECT_EQ(context.GetDirectoryMap().at(40), placeholder);
    EXPECT_STREQ(placeholder->GetProperties()->GetName(), "#ENAMED");
    EXPECT_TRUE(queue.empty());
}

TEST(CFATBuildContext, CorruptEntriesAndFailedReadsAreCountedAndLoggedWithTheirOffsets)
{
    Fat16Image image(1, 100);
    FakeTable table;
    image.PutRoot(0, MakeEntry(File("\xE5"
                                    "OOD",
                                    "TXT", 5, 100)));
    // A control byte in the name, counted as a corrupt entry.
    image.PutRoot(1, MakeEntry(File("BA\x05"
                                    "D",
                                    "TXT", 6, 100)));           // a control byte: no name at all
    image.PutRoot(2, MakeEntry(File("FAR", "BIN", 9000, 100))); // first cluster past the volume
    image.PutRoot(3, MakeEntry(Folder("SUB", 10)));
    image.PutRoot(4, MakeEntry(Folder("GONE", 20)));
    image.Dots(10, 0);
    image.PutCluster(10, 64, MakeEntry(File("ST*R", "TXT", 7, 10))); // a character fsck mends: read as ST_R
    table.Chain({10});
    table.Chain({20});
    // One sector per cluster, so cluster c starts at DataStart + c - 2: GONE's cluster 20 is
    // DataStart + 18.
    const uint64_t goneSector = image.DataStart() + 18;
    image.Device().FailSector(goneSector);

    testsupport::LogCapture log;
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    TreePtr tree(QuickBuildTree(context, nullptr, true));
    ASSERT_TRUE(tree);
    // The sound entries are still found; empty slots are neither read entries nor corrupt ones.
    auto paths = Paths(tree.get());
    EXPECT_EQ(paths.count("/#OOD.TXT"), 1u);
    EXPECT_EQ(paths.count("/SUB"), 1u);
    EXPECT_EQ(paths.count("/SUB/ST_R.TXT"), 1u);
    EXPECT_EQ(context.GetMendedNames(), 1u);
    const bytes::ParseCounters& c = context.GetCounters();
    // The control byte and FAR's cluster 9000 are skipped; the mended ST*R is not counted as
    // corrupt.
    EXPECT_EQ(c.corruptSkipped, 2u);
    EXPECT_EQ(c.readFailures, 1u);
    EXPECT_EQ(c.recordsRead, 8u); // five in the root, the dot pair and one in SUB

    auto at = [](uint64_t byte) {
        char text[40];
        std::snprintf(text, sizeof text, "at byte 0x%" PRIX64 " skipped", byte);
        return std::string(text);
    };
    const std::string text = log.Text();
    // Each log line gives the entry's byte offset on the volume: root sector * 512 plus 32 per
    // entry.
    EXPECT_NE(text.find(at(image.RootSector() * 512 + 32) + ": fields out of range"), std::string::npos) << text;
    EXPECT_NE(text.find(at(image.RootSector() * 512 + 64) + ": first cluster outside the data area"), std::string::npos)
        << text;
    char mended[80];
    // SUB's cluster 10 begins at sector DataStart + 8, and ST*R lies 64 bytes in, after the dot
    // pair.
    std::snprintf(mended, sizeof mended, "at byte 0x%" PRIX64 " has a damaged name \"ST*R    TXT\"",
                  uint64_t((image.DataStart() + 8) * 512 + 64));
    EXPECT_NE(text.find(mended), std::string::npos) << text;
    EXPECT_NE(text.find("FAT directory read failed: 1 sectors at sector " + std::to_string(goneSector)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("2 corrupt ones skipped, 1 directory reads failed"), std::string::npos) << text;
}

TEST(CFATBuildContext, AWalkNamesWhereItStopped)
{
    // A walk says why it stopped, so that a cancel is never taken for a damaged folder nor a failed read for
    // an empty one.
    Fat16Image image(1, 100);
    FakeTable table;
    image.Dots(10, 0);
    table.Chain({10});
    image.PutCluster(30, 0, MakeEntry(File("PLAIN", "TXT", 31, 10))); // no dot entries: no folder
    table.Chain({30});
    image.Dots(20, 0);
    table.Chain({20});
    image.Device().FailSector(image.DataStart() + 18);
    image.Dots(40, 0);
    table.Chain({40});
    // 50 -> 51, where 51 begins another folder (cross-linked): its "." is the run's third.
    image.Dots(50, 0);
    image.Dots(51, 0);
    // Cluster 51 begins with its own "." and "..", so the chain from 50 runs into what looks like
    // another folder.
    table.Chain({50, 51});

    struct CancelAll : IDIRBuildCallback {
        int Begin(const char*, int) override { return 0; }
        int Step(int) override { return 0; }
        int SetPos(int) override { return 0; }
        int Finish() override { return 0; }
        // Cancels at every check, so the second context's walk stops before finishing.
        int CheckCancel() override { return -1; }
    } cancel;
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    CFATBuildContext cancelled(&cancel, &image.Device(), GeometryOf(image), &table);
    TreePtr root(context.MakePartitionNode(0));
    TreePtr other(cancelled.MakePartitionNode(0));
    const struct {
        const char* what;
        CFATBuildContext& context;
        uint32_t cluster;
        bytes::ParseStatus status;
    } cases[] = {
        {"a folder whose chain ends", context, 10, bytes::ParseStatus::Ok},
        {"the same cluster a second time (a loop)", context, 10, bytes::ParseStatus::Corrupt},
        {"a cluster that does not begin like a folder", context, 30, bytes::ParseStatus::Corrupt},
        {"a cluster the device cannot read", context, 20, bytes::ParseStatus::IoFailure},
        {"a chain that runs into another folder's first cluster", context, 50, bytes::ParseStatus::Corrupt},
        {"a walk the user cancelled", cancelled, 40, bytes::ParseStatus::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FATDirectoryQueue queue;
        CFileNode* under = &c.context == &context ? root.get() : other.get();
        // Partition nodes kept apart per context, so each walk adds under the root of its own
        // context.
        EXPECT_EQ(c.context.WalkClusterChain(under, c.cluster, queue, false, true), c.status);
    }
    EXPECT_FALSE(context.IsCancelled());
    EXPECT_TRUE(cancelled.IsCancelled());

    FATDirectoryQueue queue;
    EXPECT_EQ(context.WalkRootDirectory(root.get(), queue, true), bytes::ParseStatus::Ok);
    FATVolumeGeometry unknown = GeometryOf(image);
    unknown.rootPresent = false;
    // Without a root area the root walk cannot start and reports corruption.
    CFATBuildContext noRoot(nullptr, &image.Device(), unknown, &table);
    EXPECT_EQ(noRoot.WalkRootDirectory(root.get(), queue, true), bytes::ParseStatus::Corrupt);
    // Failing the root's first sector turns the next root walk from Ok into an I/O failure.
    image.Device().FailSector(image.RootSector());
    EXPECT_EQ(context.WalkRootDirectory(root.get(), queue, true), bytes::ParseStatus::IoFailure);
}

TEST(CFATBuildContext, LiveEntriesBelowAFolderKnownByItsClustersFollowTheTableAtAnyDepth)
{
    // A folder found by its clusters alone (its own entry lost) holds a folder whose entry is live: the live
    // files of both follow the table (fragmented ones too), and their empty live files are listed.
    Fat16Image image(8, 300);
    FakeTable table;
    const uint32_t cb = image.ClusterBytes();
    CFATBuildContext context(nullptr, &image.Device(), GeometryOf(image), &table);
    TreePtr partition(context.MakePartitionNode(0));
    CFileNode* placeholder = CFATBuildContext::MakePlaceholderDirNode(40, kFATNoCluster).release();
    context.GetDirectoryMap()[40] = placeholder;
    partition->AddChild(placeholder);

    image.Dots(40, 0);
    std::vector<uint8_t> entries;
    for (const EntryParams& e : {Folder("SUB", 41), File("FRAG", "BIN", 50, 2 * cb), File("EMPTY", "TXT", 0, 0)}) {
        const auto bytes = MakeEntry(e);
        entries.insert(entries.end(), bytes.begin(), bytes.end());
    }
    image.PutCluster(40, 64, entries);
    image.Dots(41, 40);
    entries.clear();
    for (const EntryParams& e : {File("DEEP", "BIN", 60, 2 * cb), File("EMPTY2", "TXT", 0, 0)}) {
        const auto bytes = MakeEntry(e);
        entries.insert(entries.end(), bytes.begin(), bytes.end());
    }
    image.PutCluster(41, 64, entries);
    table.Chain({40});
    table.Chain({41});
    table.Chain({50, 52});
    table.Chain({60, 62});

    FATDirectoryQueue queue;
    ASSERT_EQ(context.WalkClusterChain(placeholder, 40, queue, false, true), bytes::ParseStatus::Ok);
    // Only SUB is queued; walking it next, under its queued node, lists DEEP.BIN and EMPTY2.TXT.
    ASSERT_EQ(queue.size(), 1u);
    ASSERT_EQ(context.WalkClusterChain(queue.front(), 41, queue, false, true), bytes::ParseStatus::Ok);

    auto paths = Paths(placeholder);
    auto runs = [&](const char* path) {
        std::vector<DataRun> out;
        if (!paths.count(path)) return out;
        std::unique_ptr<IDataRunList> list(paths.at(path)->GetProperties()->GetDataRunList());
        if (list) out.assign(list->GetRuns().begin(), list->GetRuns().end());
        return out;
    };
    // The chains 50 -> 52 and 60 -> 62 each give two one-cluster runs at offsets c - 2, not two
    // clusters in a row.
    EXPECT_EQ(runs("/FRAG.BIN"), (std::vector<DataRun>{{48, 1}, {50, 1}}));
    EXPECT_EQ(runs("/SUB/DEEP.BIN"), (std::vector<DataRun>{{58, 1}, {60, 1}}));
    EXPECT_EQ(paths.count("/EMPTY.TXT"), 1u);
    EXPECT_EQ(paths.count("/SUB/EMPTY2.TXT"), 1u);
}

// A live file whose chain goes on past the clusters its size needs, on a volume whose layout was guessed (no
// boot sector: a cluster size too large makes every chain, counted in the real clusters, look long), is read up
// to its size and told; a chain that ends where the size does is whole. Read through a boot sector, a longer
// chain is a damaged table the file is still read through, cut at its size. The file after it keeps its chain.
TEST(CFATBuildContext, ALiveFileWhoseChainGoesOnPastItsSizeIsToldWhereTheLayoutWasGuessed)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> chain;
        bool guessed;
        bool told;
    };
    // DATA has 10000 bytes on 4096-byte clusters, so three clusters; only a chain going past the
    // third on a guessed layout is told.
    const Case cases[] = {
        {"guessed: a chain that ends with the size", {10, 11, 12}, true, false},
        {"guessed: a fragmented chain that ends with the size", {10, 20, 21}, true, false},
        {"guessed: one cluster more, contiguous", {10, 11, 12, 13}, true, true},
        {"guessed: going on elsewhere from the last needed cluster", {10, 11, 12, 40}, true, true},
        {"guessed: a fragmented chain going on", {10, 20, 21, 22, 23}, true, true},
        {"boot sector: one cluster more", {10, 11, 12, 13}, false, false},
        {"boot sector: a chain that ends with the size", {10, 11, 12}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat16Image image(8, 300); // 4096-byte clusters
        image.PutRoot(0, MakeEntry(File("DATA", "BIN", 10, 10000)));
        image.PutRoot(1, MakeEntry(File("NEXT", "BIN", 50, 5000)));
        FakeTable table;
        table.Chain(c.chain);
        table.Chain({50, 51});
        FATVolumeGeometry g = GeometryOf(image);
        g.layoutGuessed = c.guessed;
        CFATBuildContext context(nullptr, &image.Device(), g, &table);
        TreePtr tree(QuickBuildTree(context, nullptr, true));
        ASSERT_TRUE(tree);
        const auto paths = Paths(tree.get());
        ASSERT_TRUE(paths.count("/DATA.BIN") && paths.count("/NEXT.BIN"));
        const IFileProperties* data = paths.at("/DATA.BIN")->GetProperties();
        EXPECT_EQ((data->GetState() & kFileStateCrossLinked) != 0, c.told);
        // NEXT.BIN follows its own chain 50 -> 51, untouched by DATA's extra links.
        EXPECT_EQ(paths.at("/NEXT.BIN")->GetProperties()->GetState() & kFileStateCrossLinked, 0);
        EXPECT_EQ(context.GetChainLongFiles(), c.told ? 1u : 0u);
        // Told or not, the file is read from the chain's first clusters up to its size.
        std::unique_ptr<IDataRunList> list(data->GetDataRunList());
        ASSERT_TRUE(list);
        uint64_t clusters = 0;
        for (const DataRun& r : list->GetRuns()) {
            // Each run's start plus 2 is the chain cluster at the count read so far, e.g. chain
            // 10, 20, 21, 22, 23 gives runs at 8 (one cluster) and 18 (two).
            EXPECT_EQ(r.firstCluster + 2, int64_t(c.chain[clusters]));
            clusters += r.length;
        }
        // Three clusters in every case, however long the chain.
        EXPECT_EQ(clusters, 3u);
    }
}
