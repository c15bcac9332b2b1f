// Guessed chains of a FAT tree read without its table: files whose clusters cross another file's are told, in
// either order of their first clusters; one file listed twice, folders and clusters past a file's size cross
// nothing.
#include "filesystems/fat/FATGuessedChains.h"

#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Clusters of 2048 bytes (4 sectors of 512).
constexpr uint64_t kCluster = 2048;

CFATFileProperties* AddFile(CFileNode* parent, const char* name, uint64_t size, std::vector<DataRun> runs,
                            uint16_t attributes = 0)
{
    auto* p = new CFATFileProperties();
    p->SetName(name);
    p->SetSize(size);
    p->SetAttributes(attributes);
    p->SetFirstCluster(uint32_t(runs.front().firstCluster + 2));
    CFATDataRunList list;
    for (const DataRun& r : runs) list.AppendRunCopy(r);
    p->SetRunList(&list);
    CFileNode* node = NewFileNode();
    node->SetProperties(p);
    parent->AddChild(node);
    return p;
}

std::map<std::string, int> ToldFiles(CFileNode* tree)
{
    std::map<std::string, int> told;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        if (const IFileProperties* p = node->GetProperties())
            if (p->GetState() & kFileStateCrossLinked) ++told[p->GetName()];
    });
    return told;
}

} // namespace

TEST(FATGuessedChains, FilesWhoseGuessedClustersCrossAreToldTheOthersAreLeft)
{
    CFileSystemNode* volume = NewFileSystemNode();
    volume->SetClusterGeometry(100, 4);
    AddFile(volume, "long", 10 * kCluster, {{10, 10}}); // 10-19
    AddFile(volume, "inside", kCluster, {{15, 1}});     // inside the one that began before it
    AddFile(volume, "twice", 2 * kCluster, {{30, 2}});  // one file listed in two folders
    AddFile(volume, "twice", 2 * kCluster, {{30, 2}});
    AddFile(volume, "short", 100, {{40, 3}});            // reads cluster 40 only
    AddFile(volume, "after short", kCluster, {{41, 1}}); // clear of what short reads
    AddFile(volume, "folder", 0, {{50, 1}}, 0x10);       // folders are not judged
    AddFile(volume, "over folder", kCluster, {{50, 1}});
    AddFile(volume, "before", 6 * kCluster, {{55, 6}});            // 55-60
    AddFile(volume, "listed twice", 2 * kCluster, {{60, 2}});      // its second listing reaches furthest: the
    AddFile(volume, "listed twice", 2 * kCluster, {{60, 2}});      // end of another file before it still counts
    AddFile(volume, "two runs", 3 * kCluster, {{90, 1}, {95, 2}}); // its second run over the next one
    AddFile(volume, "next", kCluster, {{96, 1}});

    EXPECT_EQ(TellCrossingGuessedChains(volume, 512), 7u);
    EXPECT_EQ(ToldFiles(volume),
              (std::map<std::string, int>{
                  {"long", 1}, {"inside", 1}, {"before", 1}, {"listed twice", 2}, {"two runs", 1}, {"next", 1}}));
    DeleteFoundTree(volume);
}

// Deleted files read with the table: the older of two crossing runs is always told; the later one too unless the
// older's run meets it only at its first cluster or began there as well (the older was gone when the later one
// was written there); an older run that reaches the later one's first cluster as a guess and goes on past it may
// have been live then, in pieces the later one went round; entries of the same time tell both.
TEST(FATGuessedChains, OfTwoCrossingDeletedFilesTheLaterIsToldUnlessTheOlderWasGoneWhenItWasWritten)
{
    struct Case {
        const char* what;
        std::vector<DataRun> older;
        uint64_t olderSecond;
        std::vector<DataRun> later;
        uint64_t laterSecond;
        std::map<std::string, int> told;
    };
    const Case cases[] = {
        {"older at the later one's first cluster", {{20, 2}}, 0, {{20, 5}}, 10, {{"older", 1}}},
        {"older ending at the later one's first cluster", {{18, 3}}, 0, {{20, 5}}, 10, {{"older", 1}}},
        {"older over the later one's first cluster and on", {{18, 4}}, 0, {{20, 5}}, 10, {{"older", 1}, {"later", 1}}},
        // the older's run goes on over free clusters past ones in use: its second piece is a guess
        {"older's second piece at the later one's first cluster",
         {{10, 3}, {20, 8}},
         0,
         {{20, 5}},
         10,
         {{"older", 1}, {"later", 1}}},
        {"older at the later one's second piece", {{30, 4}}, 0, {{20, 2}, {30, 3}}, 10, {{"older", 1}, {"later", 1}}},
        {"older inside the later one's run", {{22, 2}}, 0, {{20, 5}}, 10, {{"older", 1}, {"later", 1}}},
        {"times the same", {{20, 2}}, 10, {{20, 5}}, 10, {{"older", 1}, {"later", 1}}},
        {"runs apart", {{30, 2}}, 0, {{20, 5}}, 10, {}},
    };
    const auto clusters = [](const std::vector<DataRun>& runs) {
        uint64_t n = 0;
        for (const DataRun& r : runs) n += r.length;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileSystemNode* volume = NewFileSystemNode();
        volume->SetClusterGeometry(100, 4);
        AddFile(volume, "older", clusters(c.older) * kCluster, c.older)
            ->SetCreationTime(0x5A21, uint16_t(c.olderSecond / 2));
        AddFile(volume, "later", clusters(c.later) * kCluster, c.later)
            ->SetCreationTime(0x5A21, uint16_t(c.laterSecond / 2));
        FATGuessedChainRule rule;
        rule.olderOnly = true;
        TellCrossingGuessedChains(volume, 512, rule);
        EXPECT_EQ(ToldFiles(volume), c.told);
        DeleteFoundTree(volume);
    }
}
