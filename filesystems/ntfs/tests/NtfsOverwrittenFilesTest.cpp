// Deleted NTFS files over clusters in use: which clusters become holes, the bytes told overwritten, and what is
// left alone.
#include "core/devices/CReadLossScope.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsOverwrittenFiles.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IDataRunList.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kCluster = 4096;

struct File {
    std::vector<CNTFSRun> runs; // lcn -1: a hole
    uint64_t size = 0;
    bool deleted = true;
    uint64_t valid = IFileProperties::kAllDataValid;
    FILETIME created = 0;
    FILETIME modified = 0;
};

CFileNode* AddFile(CFileSystemNode& root, const File& f)
{
    auto* p = new CNTFSFileProperties();
    p->SetBuiltName("f");
    p->SetSize(f.size);
    p->SetState(f.deleted ? kFileStateDeleted : 0);
    p->SetValidDataLength(f.valid);
    p->SetTimes(f.created, f.modified, 0);
    CNTFSRunList list;
    uint64_t vcn = 0;
    for (CNTFSRun r : f.runs) {
        r.vcn = vcn;
        vcn += r.length;
        list.Append(r);
    }
    p->SetPackedRuns(PackNonResidentRuns(list));
    CFileNode* node = new CFileNode();
    node->SetProperties(p);
    root.AddChild(node);
    return node;
}

// Frees the files added under a root that lives on the stack.
struct OwnedChildren {
    CFileSystemNode& root;
    explicit OwnedChildren(CFileSystemNode& r) : root(r) {}
    OwnedChildren(const OwnedChildren&) = delete;
    OwnedChildren& operator=(const OwnedChildren&) = delete;
    ~OwnedChildren()
    {
        while (CFileNode* child = root.GetFirstChild()) {
            root.RemoveChild(child);
            DeleteTreeNodesAndProperties(child);
        }
    }
};

std::vector<DataRun> RunsOf(CFileNode* node)
{
    std::unique_ptr<IDataRunList> runs{node->GetProperties()->GetDataRunList()};
    if (!runs) return {};
    return std::vector<DataRun>(runs->GetRuns().begin(), runs->GetRuns().end());
}

} // namespace

TEST(NtfsOverwrittenFiles, TakenClustersOfDeletedFilesBecomeHolesAndAreCounted)
{
    CFileSystemNode root;
    const OwnedChildren owned{root};
    // A live file holds clusters 100-101 and 300; the bitmap adds 200 (a folder's index, say).
    CFileNode* live = AddFile(root, {{{100, 0, 2}, {300, 0, 1}}, 3 * kCluster, false});
    std::vector<bool> inUse(1000, false);
    MarkBitmapClusters(
        std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, inUse);
    EXPECT_TRUE(inUse[200]);
    MarkLiveFileClusters(&root, inUse, kCluster);
    EXPECT_TRUE(inUse[100] && inUse[101] && inUse[300] && !inUse[102]);

    // Clusters 98-101 (the last two taken), then a hole, then 300 (taken, the file's last 1000 bytes).
    CFileNode* partly = AddFile(root, {{{98, 0, 4}, {-1, 0, 1}, {300, 0, 1}}, 5 * kCluster + 1000});
    // Clusters 199-201, the taken one past the valid data: it reads as zeros anyway.
    CFileNode* pastValid = AddFile(root, {{{199, 0, 3}}, 3 * kCluster, true, kCluster});
    // Clusters of its own only.
    CFileNode* intact = AddFile(root, {{{500, 0, 2}}, 2 * kCluster});

    EXPECT_EQ(TellOverwrittenDeletedFiles(&root, inUse, kCluster), 1u);

    const IFileProperties* p = partly->GetProperties();
    EXPECT_EQ(p->GetOverwrittenBytes(), 2 * kCluster + 1000);
    EXPECT_FALSE(p->OverwrittenByDeletedFilesOnly());
    EXPECT_EQ(p->GetState(), kFileStateDeleted | kFileStateCrossLinked);
    const std::vector<DataRun> holed = RunsOf(partly);
    ASSERT_EQ(holed.size(), 4u);
    EXPECT_EQ(holed[0], (DataRun{98, 2}));
    EXPECT_TRUE(holed[1].IsSparse() && holed[1].length == 2);
    EXPECT_TRUE(holed[2].IsSparse() && holed[2].length == 1);
    EXPECT_TRUE(holed[3].IsSparse() && holed[3].length == 1);

    for (CFileNode* untouched : {live, pastValid, intact}) {
        EXPECT_EQ(untouched->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(untouched->GetProperties()->GetState() & kFileStateCrossLinked);
    }
    EXPECT_EQ(RunsOf(pastValid), (std::vector<DataRun>{{199, 3}}));
}

TEST(NtfsOverwrittenFiles, DeletedFilesWhoseClustersALaterDeletedFileHeldAreTold)
{
    CFileSystemNode root;
    const OwnedChildren owned{root};
    // Deleted in turn: the first held 10-13; the second, created later, took 12-15; the third was written last
    // (created early, extended since) over 15 and 20. A fourth of the same time as the second shares 30 with it.
    CFileNode* first = AddFile(root, {{{10, 0, 4}}, 4 * kCluster, true, IFileProperties::kAllDataValid, 100, 110});
    CFileNode* second =
        AddFile(root, {{{12, 0, 4}, {30, 0, 1}}, 5 * kCluster, true, IFileProperties::kAllDataValid, 200, 210});
    CFileNode* third =
        AddFile(root, {{{15, 0, 1}, {20, 0, 1}}, 2 * kCluster, true, IFileProperties::kAllDataValid, 50, 300});
    CFileNode* tied = AddFile(root, {{{30, 0, 1}}, kCluster, true, IFileProperties::kAllDataValid, 210, 0});
    // A file in use over 20 is no later deleted file: left to the other tests.
    CFileNode* live = AddFile(root, {{{20, 0, 1}}, kCluster, false, IFileProperties::kAllDataValid, 400, 400});

    EXPECT_EQ(TellDeletedFilesTakenByLater(&root, kCluster, 1000), 2u);
    EXPECT_EQ(first->GetProperties()->GetOverwrittenBytes(), 2 * kCluster);
    EXPECT_EQ(RunsOf(first)[0], (DataRun{10, 2}));
    EXPECT_EQ(second->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_TRUE(second->GetProperties()->GetState() & kFileStateCrossLinked);
    for (CFileNode* untouched : {third, tied, live}) EXPECT_EQ(untouched->GetProperties()->GetOverwrittenBytes(), 0u);
    // Told as taken by later deleted files only, until a file in use is found over more of them.
    EXPECT_TRUE(first->GetProperties()->OverwrittenByDeletedFilesOnly());
    EXPECT_TRUE(second->GetProperties()->OverwrittenByDeletedFilesOnly());
    std::vector<bool> inUse(1000, false);
    inUse[10] = true;
    EXPECT_EQ(TellOverwrittenDeletedFiles(&root, inUse, kCluster), 1u);
    EXPECT_FALSE(first->GetProperties()->OverwrittenByDeletedFilesOnly());
    // Clusters past those judged are not.
    CFileSystemNode small;
    const OwnedChildren ownedSmall{small};
    AddFile(small, {{{10, 0, 4}}, 4 * kCluster, true, IFileProperties::kAllDataValid, 100, 110});
    AddFile(small, {{{12, 0, 4}}, 4 * kCluster, true, IFileProperties::kAllDataValid, 200, 210});
    EXPECT_EQ(TellDeletedFilesTakenByLater(&small, kCluster, 12), 0u);
}

// A deleted folder whose index grew after a file was deleted may have put its index blocks in that file's
// clusters: the folder's index stands as a deleted file of the folder's times there, and is never told itself.
TEST(NtfsOverwrittenFiles, DeletedFilesUnderALaterDeletedFoldersIndexAreTold)
{
    CFileSystemNode root;
    const OwnedChildren owned{root};
    CFileNode* before = AddFile(root, {{{40, 0, 2}}, 2 * kCluster, true, IFileProperties::kAllDataValid, 100, 110});
    CFileNode* after = AddFile(root, {{{50, 0, 1}}, kCluster, true, IFileProperties::kAllDataValid, 400, 410});
    CFileNode* apart = AddFile(root, {{{70, 0, 1}}, kCluster, true, IFileProperties::kAllDataValid, 100, 110});
    // The index: clusters 41 and 50, the folder made at 90 and its index last grown at 300.
    CFileSystemNode folders;
    const OwnedChildren ownedFolders{folders};
    CFileNode* index =
        AddFile(folders, {{{41, 0, 1}, {50, 0, 1}}, 2 * kCluster, true, IFileProperties::kAllDataValid, 90, 300});
    const std::vector<const CNTFSFileProperties*> holders{
        static_cast<const CNTFSFileProperties*>(index->GetProperties())};

    EXPECT_EQ(TellDeletedFilesTakenByLater(&root, kCluster, 1000), 0u);
    EXPECT_EQ(TellDeletedFilesTakenByLater(&root, kCluster, 1000, holders), 1u);
    EXPECT_EQ(before->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_EQ(before->GetProperties()->GetState(), kFileStateDeleted | kFileStateCrossLinked);
    EXPECT_EQ(RunsOf(before)[0], (DataRun{40, 1}));
    for (CFileNode* untouched : {after, apart, index}) {
        EXPECT_EQ(untouched->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(untouched->GetProperties()->GetState() & kFileStateCrossLinked);
    }
}

TEST(NtfsOverwrittenFiles, LostFilesInUseAndDeletedOverTheSameClustersTheLaterWriterKeepsThem)
{
    CFileSystemNode root;
    const OwnedChildren owned{root};
    constexpr FILETIME kAll = IFileProperties::kAllDataValid;
    // One volume: a file deleted (made at 100) whose clusters 10-11 a file made later (200) took; a file in use
    // since early on (50) but extended at 300 over 12 of another deleted one (made at 250).
    CFileNode* deleted = AddFile(root, {{{10, 0, 2}}, 2 * kCluster, true, kAll, 100, 110});
    CFileNode* taker = AddFile(root, {{{11, 0, 1}}, kCluster, false, kAll, 200, 200});
    CFileNode* grown = AddFile(root, {{{12, 0, 1}}, kCluster, false, kAll, 50, 300});
    CFileNode* underGrown = AddFile(root, {{{12, 0, 1}}, kCluster, true, kAll, 250, 250});
    // A volume formatted over an older one: the older's file in use, last written at 400, and a deleted file of
    // the newer made at 500 over its cluster 40: the older file is the one overwritten.
    CFileNode* older = AddFile(root, {{{40, 0, 2}}, 2 * kCluster, false, kAll, 390, 400});
    CFileNode* newer = AddFile(root, {{{40, 0, 1}}, kCluster, true, kAll, 500, 500});
    // Without times a file in use keeps its clusters and a deleted one loses them.
    CFileNode* timeless = AddFile(root, {{{60, 0, 1}}, kCluster, false});
    CFileNode* underTimeless = AddFile(root, {{{60, 0, 1}}, kCluster, true, kAll, 600, 600});
    CFileNode* alone = AddFile(root, {{{80, 0, 1}}, kCluster, true, kAll, 700, 700});

    std::vector<CNTFSFileProperties*> files;
    AddDeletedFilesWithRuns(&root, files);
    EXPECT_EQ(TellLostFilesOverEachOther(files, kCluster, 1000), 4u);
    EXPECT_EQ(deleted->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_EQ(RunsOf(deleted)[0], (DataRun{10, 1}));
    EXPECT_EQ(underGrown->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_EQ(older->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_TRUE(older->GetProperties()->GetState() & kFileStateCrossLinked);
    EXPECT_EQ(underTimeless->GetProperties()->GetOverwrittenBytes(), kCluster);
    for (CFileNode* kept : {taker, grown, newer, timeless, alone}) {
        EXPECT_EQ(kept->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(kept->GetProperties()->GetState() & kFileStateCrossLinked);
    }
}

TEST(NtfsOverwrittenFiles, LostFilesInUseOverTheSameClustersTheOneWrittenLaterKeepsThem)
{
    CFileSystemNode root;
    const OwnedChildren owned{root};
    constexpr FILETIME kAll = IFileProperties::kAllDataValid;
    // A volume formatted over an older one: the older's file in use (written at 110) over clusters 30-31, the
    // newer's (made at 500) over 31: the older one lost cluster 31.
    CFileNode* older = AddFile(root, {{{30, 0, 2}}, 2 * kCluster, false, kAll, 100, 110});
    CFileNode* newer = AddFile(root, {{{31, 0, 1}}, kCluster, false, kAll, 500, 500});
    // Two copies of one file's record (made at 200), the later one grown over cluster 52: its own clusters.
    CFileNode* stale = AddFile(root, {{{50, 0, 2}}, 2 * kCluster, false, kAll, 200, 210});
    CFileNode* grown = AddFile(root, {{{50, 0, 3}}, 3 * kCluster, false, kAll, 200, 300});
    // Files of one time, and a file without times: nothing says which one wrote last.
    CFileNode* sameTimeA = AddFile(root, {{{70, 0, 1}}, kCluster, false, kAll, 600, 600});
    CFileNode* sameTimeB = AddFile(root, {{{70, 0, 1}}, kCluster, false, kAll, 600, 600});
    CFileNode* timeless = AddFile(root, {{{80, 0, 1}}, kCluster, false});
    CFileNode* overTimeless = AddFile(root, {{{80, 0, 1}}, kCluster, false, kAll, 700, 700});

    std::vector<CNTFSFileProperties*> files;
    AddDeletedFilesWithRuns(&root, files);
    EXPECT_EQ(TellLostFilesOverEachOther(files, kCluster, 1000), 1u);
    EXPECT_EQ(older->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_TRUE(older->GetProperties()->GetState() & kFileStateCrossLinked);
    EXPECT_EQ(RunsOf(older)[0], (DataRun{30, 1}));
    for (CFileNode* kept : {newer, stale, grown, sameTimeA, sameTimeB, timeless, overTimeless}) {
        EXPECT_EQ(kept->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(kept->GetProperties()->GetState() & kFileStateCrossLinked);
    }
}

// Files in use of one $MFT over the same clusters: one of them is of a volume formatted over this one or under it,
// and the one written later holds them; two copies of one record (made at one time) hold their own clusters.
TEST(NtfsOverwrittenFiles, FilesInUseOverTheSameClustersTheOneWrittenLaterKeepsThem)
{
    CFileSystemNode root;
    const OwnedChildren owned{root};
    constexpr FILETIME kAll = IFileProperties::kAllDataValid;
    CFileNode* older = AddFile(root, {{{30, 0, 2}}, 2 * kCluster, false, kAll, 100, 110});
    CFileNode* newer = AddFile(root, {{{31, 0, 1}}, kCluster, false, kAll, 500, 500});
    CFileNode* stale = AddFile(root, {{{50, 0, 2}}, 2 * kCluster, false, kAll, 200, 210});
    CFileNode* grown = AddFile(root, {{{50, 0, 3}}, 3 * kCluster, false, kAll, 200, 300});
    // Made at the time of the copies above, but over clusters a file written later holds: told all the same.
    CFileNode* sameMaking = AddFile(root, {{{60, 0, 1}}, kCluster, false, kAll, 200, 205});
    CFileNode* overSameMaking = AddFile(root, {{{60, 0, 1}}, kCluster, false, kAll, 400, 400});
    CFileNode* sameTimeA = AddFile(root, {{{70, 0, 1}}, kCluster, false, kAll, 600, 600});
    CFileNode* sameTimeB = AddFile(root, {{{70, 0, 1}}, kCluster, false, kAll, 600, 600});
    CFileNode* deleted = AddFile(root, {{{80, 0, 1}}, kCluster, true, kAll, 700, 700});
    CFileNode* underDeleted = AddFile(root, {{{80, 0, 1}}, kCluster, false, kAll, 100, 100});

    std::vector<CNTFSFileProperties*> files;
    AddDeletedFilesWithRuns(&root, files);
    EXPECT_EQ(TellFilesInUseOverEachOther(files, kCluster, 1000), 2u);
    for (CFileNode* told : {older, sameMaking}) {
        EXPECT_EQ(told->GetProperties()->GetOverwrittenBytes(), kCluster);
        EXPECT_TRUE(told->GetProperties()->GetState() & kFileStateCrossLinked);
    }
    EXPECT_EQ(RunsOf(older)[0], (DataRun{30, 1}));
    for (CFileNode* kept : {newer, stale, grown, overSameMaking, sameTimeA, sameTimeB, deleted, underDeleted}) {
        EXPECT_EQ(kept->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(kept->GetProperties()->GetState() & kFileStateCrossLinked);
    }
}

TEST(NtfsOverwrittenFiles, LostFoldersIndexBlocksHoldTheirClustersAgainstDeletedFiles)
{
    CFileSystemNode root;
    const OwnedChildren owned{root};
    constexpr FILETIME kAll = IFileProperties::kAllDataValid;
    // A lost folder in use whose index block at cluster 20 was written at 300: a deleted file made at 100 over
    // clusters 20-21 gave up 20 to it; one made at 400 over 20 came after it (another volume) and keeps it, and
    // the folder, which is no file, is never told.
    CFileNode* under = AddFile(root, {{{20, 0, 2}}, 2 * kCluster, true, kAll, 100, 110});
    CFileNode* after = AddFile(root, {{{20, 0, 1}}, kCluster, true, kAll, 400, 400});
    CFileSystemNode folders;
    const OwnedChildren ownedFolders{folders};
    CFileNode* index = AddFile(folders, {{{20, 0, 1}}, kCluster, false, kAll, 250, 300});

    std::vector<CNTFSFileProperties*> files;
    AddDeletedFilesWithRuns(&root, files);
    const std::vector<const CNTFSFileProperties*> holders{
        static_cast<const CNTFSFileProperties*>(index->GetProperties())};
    EXPECT_EQ(TellLostFilesOverEachOther(files, kCluster, 1000), 0u);
    EXPECT_EQ(TellLostFilesOverEachOther(files, kCluster, 1000, holders), 1u);
    EXPECT_EQ(under->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_EQ(RunsOf(under)[1], (DataRun{21, 1}));
    for (CFileNode* kept : {after, index}) {
        EXPECT_EQ(kept->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(kept->GetProperties()->GetState() & kFileStateCrossLinked);
    }
}

TEST(NtfsOverwrittenFiles, ClustersOtherAttributesOfARecordInUseHoldAreNoLongerADeletedFilesData)
{
    // A record in use with a non-resident attribute list (cluster 50), security descriptor (10), its file's data
    // (20) and a named stream (30-31): the runs besides the file's own data.
    using testsupport::Bytes;
    const Bytes record = testsupport::NtfsRecordBuilder()
                             .AddNonResident(0x20, {0x11, 0x01, 0x32, 0x00}, 0, 0, 4096, 96, 96)
                             .AddNonResident(0x50, {0x11, 0x01, 0x0A, 0x00}, 0, 0, 4096, 76, 76)
                             .AddNonResident(0x80, {0x11, 0x01, 0x14, 0x00}, 0, 0, 4096, 100, 100)
                             .AddNonResident(0x80, {0x11, 0x02, 0x1E, 0x00}, 0, 1, 8192, 8000, 8000, u"stream")
                             .BuildPlain();
    const CNTFSFileRecord view{std::span<const uint8_t>(record)};
    const CNTFSRunList other = OtherAttributeRuns(view);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_TRUE(other.IsLcnInRunList(50));
    EXPECT_TRUE(other.IsLcnInRunList(10));
    EXPECT_TRUE(other.IsLcnInRunList(31));
    EXPECT_FALSE(other.IsLcnInRunList(20));

    CFileSystemNode root;
    const OwnedChildren owned{root};
    constexpr FILETIME kAll = IFileProperties::kAllDataValid;
    // Deleted at 100 over cluster 10, which the record written at 200 took for its descriptor: told. Made at
    // 300 over cluster 31, whose record was written before (at 200): another volume's, left alone. A record
    // without times holds its clusters: the deleted file over 40 is told.
    CFileNode* under = AddFile(root, {{{10, 0, 1}}, kCluster, true, kAll, 100, 110});
    CFileNode* later = AddFile(root, {{{31, 0, 1}}, kCluster, true, kAll, 300, 300});
    CFileNode* underTimeless = AddFile(root, {{{40, 0, 2}}, 2 * kCluster, true, kAll, 400, 400});
    CFileNode* inUse = AddFile(root, {{{10, 0, 1}}, kCluster, false, kAll, 50, 50});
    std::vector<NtfsHeldRuns> held(2);
    held[0] = {200, other};
    held[1].runs.Append({41, 0, 1});
    std::vector<CNTFSFileProperties*> files;
    AddDeletedFilesWithRuns(&root, files);
    EXPECT_EQ(TellLostFilesUnderHeldRuns(files, held, kCluster, 1000), 2u);
    EXPECT_EQ(under->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_TRUE(under->GetProperties()->GetState() & kFileStateCrossLinked);
    EXPECT_EQ(underTimeless->GetProperties()->GetOverwrittenBytes(), kCluster);
    EXPECT_EQ(RunsOf(underTimeless)[0], (DataRun{40, 1}));
    for (CFileNode* kept : {later, inUse}) {
        EXPECT_EQ(kept->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(kept->GetProperties()->GetState() & kFileStateCrossLinked);
    }
}

TEST(NtfsOverwrittenFiles, ClustersFreedAmongAVolumesFilesAreInDoubt)
{
    const auto bitsOf = [](std::initializer_list<size_t> set) {
        std::vector<bool> v(20, false);
        for (size_t c : set) v[c] = true;
        return v;
    };
    // Metadata in use at 0-3, 8, 14 and 17, the known files at 6-7, 9 and 12: the holes beside a known file
    // (4-5, 10-11, 13) were freed on the way; 15-16 lie between metadata only, 18-19 past everything.
    const std::vector<bool> inUse = bitsOf({0, 1, 2, 3, 8, 14, 17});
    const std::vector<bool> known = bitsOf({6, 7, 9, 12});
    std::vector<bool> freed(20, false);
    MarkFreedAmongWritten(inUse, known, 4, freed);
    EXPECT_EQ(freed, bitsOf({4, 5, 10, 11, 13}));
    // A hole longer than the freed files could fill is a leap of the allocator.
    std::vector<bool> short1(20, false);
    MarkFreedAmongWritten(inUse, known, 1, short1);
    EXPECT_EQ(short1, bitsOf({13}));
    // Nothing in use before the first known cluster: no bound below it; no known file: nothing.
    std::vector<bool> unbound(20, false);
    MarkFreedAmongWritten(std::vector<bool>(20, false), bitsOf({6, 9}), 100, unbound);
    EXPECT_EQ(unbound, bitsOf({7, 8}));
    std::vector<bool> none(20, false);
    MarkFreedAmongWritten(inUse, std::vector<bool>(20, false), 100, none);
    EXPECT_EQ(none, std::vector<bool>(20, false));

    // A file there keeps its runs and is told; one beside them is left alone.
    CFileSystemNode root;
    const OwnedChildren owned{root};
    CFileNode* inside = AddFile(root, {{{3, 0, 3}}, 3 * kCluster - 100, false});
    CFileNode* beside = AddFile(root, {{{15, 0, 2}}, 2 * kCluster, true});
    EXPECT_EQ(TellFilesInDoubt(&root, freed, kCluster), 1u);
    EXPECT_TRUE(inside->GetProperties()->GetState() & kFileStateCrossLinked);
    EXPECT_EQ(inside->GetProperties()->GetOverwrittenBytes(), 0u);
    EXPECT_EQ(RunsOf(inside)[0], (DataRun{3, 3}));
    EXPECT_FALSE(beside->GetProperties()->GetState() & kFileStateCrossLinked);
}

TEST(NtfsOverwrittenFiles, FreedFilesLieWhereTheAllocatorBeganOrLeaptBeforeALaterFile)
{
    // One cluster a character: S the volume's own structures (in use), U in use, K a known file's made before
    // any freed file, L a known file's that may have been made after one, '.' free; x marks what is in doubt.
    struct Case {
        const char* volume;
        const char* inDoubt;
    };
    const Case cases[] = {
        // A leap onto a freed file, a later file handed the clusters right past it.
        {"UK........LU", ".......xxx.."},
        {"U.........LU", ".......xxx.."},
        {"UU.........LU", "........xxx.."},
        // A leap onto a file made before any freed one: that file was where it leapt to.
        {"UK........KU", "............"},
        // Past the last file written before a leap, running to either end, between metadata only: left alone.
        {"UL.........U", "............"},
        {"UL..........", "............"},
        {"..........LU", "............"},
        {"UU.........UU", "............."},
        // A hole no longer than the freed files could fill, beside a known file: whole.
        {"UK...KU", "..xxx.."},
        // Right past its structures its allocator began, whatever lies past the stretch, and even at the end.
        {"S.........KU", ".xxx........"},
        {"S.........LU", ".xxx...xxx.."},
        {"S......", ".xxx..."},
        {"S..U", ".xx."},
        {"S..K", ".xx."},
    };
    constexpr uint64_t kBound = 3;
    for (const Case& c : cases) {
        const std::string volume = c.volume;
        const size_t n = volume.size();
        std::vector<bool> inUse(n), known(n), later(n), structures(n), bits(n, false);
        for (size_t i = 0; i < n; ++i) {
            inUse[i] = volume[i] == 'U' || volume[i] == 'S';
            known[i] = volume[i] == 'K' || volume[i] == 'L';
            later[i] = volume[i] == 'L';
            structures[i] = volume[i] == 'S';
        }
        MarkFreedAmongWritten(inUse, known, kBound, bits, later, structures);
        std::string marked;
        for (bool b : bits) marked += b ? 'x' : '.';
        EXPECT_EQ(marked, c.inDoubt) << c.volume;
    }
}

TEST(NtfsOverwrittenFiles, FoldersInUseHoldTheirIndexBlocks)
{
    using namespace testsupport;
    // Folder records at sectors 2 (in use, index blocks at clusters 20-21 and 25), 4 (deleted, index at 30) and
    // 6 (in use, no index blocks), each read again from the device.
    const auto folderRecord = [](uint16_t flags, const Bytes& pairs, uint64_t clusters) {
        NtfsRecordBuilder b;
        b.Flags(flags).AddStandardInformation(0x10).AddFileName(5, u"Docs", 1, 0x10000000);
        b.AddResident(0x90, NtfsIndexRootValue({NtfsIndexEnd()}), u"$I30");
        if (clusters != 0)
            b.AddNonResident(0xA0, pairs, 0, clusters - 1, clusters * kCluster, clusters * kCluster,
                             clusters * kCluster, u"$I30");
        return b.Build();
    };
    Bytes image(16 * 512, 0);
    const auto place = [&](size_t sector, const Bytes& record) {
        std::copy(record.begin(), record.end(), image.begin() + std::ptrdiff_t(sector * 512));
    };
    place(2, folderRecord(3, NtfsPackRuns({{20, 2}, {25, 1}}), 3));
    place(4, folderRecord(2, NtfsPackRuns({{30, 1}}), 1));
    place(6, folderRecord(3, {}, 0));
    MemoryDevice device(image);

    CFileSystemNode root;
    const OwnedChildren owned{root};
    std::vector<CNTFSFileProperties*> folders;
    for (auto [sector, deleted] : {std::pair<uint64_t, bool>{2, false}, {4, true}, {6, false}}) {
        CFileNode* node = AddFile(root, {{}, 0, deleted, IFileProperties::kAllDataValid, 100, 200});
        folders.push_back(static_cast<CNTFSFileProperties*>(node->GetProperties()));
        folders.back()->SetAttributes(ntfs::kFileAttrDirectory);
        folders.back()->SetRecordSector(sector);
    }
    std::vector<bool> bits(40, false);
    MarkLiveRecordAttributeClusters(&device, &root, bits, kCluster);
    std::vector<bool> expected(40, false);
    for (size_t c : {20, 21, 25}) expected[c] = true;
    EXPECT_EQ(bits, expected);

    // The holder of the first stands as a file in use of the folder's times over those clusters.
    const auto holder = RecordAttributesHolder(&device, *folders[0], kCluster, 40);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->GetSize(), 3 * kCluster);
    EXPECT_EQ(holder->GetModificationTime(), 200u);
    EXPECT_FALSE(holder->GetAttributes() & ntfs::kFileAttrDirectory);
    // Runs past the volume's clusters are cut.
    const auto cut = RecordAttributesHolder(&device, *folders[0], kCluster, 24);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->GetSize(), 2 * kCluster);
}

TEST(NtfsOverwrittenFiles, EveryNonResidentAttributeOfARecordHoldsItsClusters)
{
    using namespace testsupport;
    // File records read again from the device, their unnamed data resident: at sector 2 a deleted one with a
    // security descriptor at cluster 10 and a named stream at 30-31; at sector 4 one in use with extended
    // attributes at 12; at sector 6 a deleted one whose logged utility stream runs off the volume (cut) while
    // its security descriptor at 14 stands.
    const auto fileRecord = [](uint16_t flags, uint32_t type, const Bytes& pairs, uint64_t clusters,
                               const std::u16string& name = u"") {
        NtfsRecordBuilder b;
        b.Flags(flags).AddStandardInformation(0x20).AddFileName(5, u"a.doc", 1, 0x20);
        b.AddResident(0x80, Bytes(40, 0x41));
        b.AddNonResident(type, pairs, 0, clusters - 1, clusters * kCluster, clusters * kCluster, clusters * kCluster,
                         name);
        return b;
    };
    Bytes image(16 * 512, 0);
    const auto place = [&](size_t sector, const Bytes& record) {
        std::copy(record.begin(), record.end(), image.begin() + std::ptrdiff_t(sector * 512));
    };
    place(2,
          fileRecord(0, 0x50, NtfsPackRuns({{10, 1}}), 1)
              .AddNonResident(0x80, NtfsPackRuns({{30, 2}}), 0, 1, 2 * kCluster, 2 * kCluster, 2 * kCluster, u"stream")
              .Build());
    place(4, fileRecord(1, 0xE0, NtfsPackRuns({{12, 1}}), 1).Build());
    place(6, fileRecord(0, 0x100, NtfsPackRuns({{900, 1}}), 1, u"$TXF_DATA")
                 .AddNonResident(0x50, NtfsPackRuns({{14, 1}}), 0, 0, kCluster, kCluster, kCluster)
                 .Build());
    MemoryDevice device(image);

    CFileSystemNode root;
    const OwnedChildren owned{root};
    constexpr FILETIME kAll = IFileProperties::kAllDataValid;
    const auto record = [&](uint64_t sector, bool deleted, FILETIME made) {
        CFileNode* node = AddFile(root, {{}, 40, deleted, kAll, made, made});
        auto* p = static_cast<CNTFSFileProperties*>(node->GetProperties());
        p->SetRecordSector(sector);
        return node;
    };
    const CFileNode* tookDescriptor = record(2, true, 500);
    const CFileNode* inUse = record(4, false, 500);
    const CFileNode* tookCut = record(6, true, 500);
    // Deleted files made before those records, over their clusters: each is told. One made after the
    // record with the stream, over the stream's clusters, took them in turn and is left alone.
    const CFileNode* underDescriptor = AddFile(root, {{{10, 0, 1}}, kCluster, true, kAll, 100, 110});
    const CFileNode* underCutRecord = AddFile(root, {{{14, 0, 1}}, kCluster, true, kAll, 100, 110});
    const CFileNode* overStream = AddFile(root, {{{30, 0, 2}}, 2 * kCluster, true, kAll, 900, 900});

    std::vector<bool> live(40, false);
    MarkLiveRecordAttributeClusters(&device, &root, live, kCluster);
    std::vector<bool> expected(40, false);
    expected[12] = true;
    EXPECT_EQ(live, expected);

    std::vector<std::unique_ptr<CNTFSFileProperties>> deleted;
    AddDeletedRecordHolders(&device, &root, kCluster, 40, deleted);
    ASSERT_EQ(deleted.size(), 2u);
    std::vector<const CNTFSFileProperties*> holders;
    for (const auto& h : deleted) holders.push_back(h.get());
    EXPECT_EQ(TellDeletedFilesTakenByLater(&root, kCluster, 40), 0u);
    EXPECT_EQ(TellDeletedFilesTakenByLater(&root, kCluster, 40, holders), 2u);
    for (const CFileNode* told : {underDescriptor, underCutRecord}) {
        EXPECT_EQ(told->GetProperties()->GetOverwrittenBytes(), kCluster);
        EXPECT_TRUE(told->GetProperties()->GetState() & kFileStateCrossLinked);
    }
    for (const CFileNode* kept : {overStream, tookDescriptor, inUse, tookCut}) {
        EXPECT_EQ(kept->GetProperties()->GetOverwrittenBytes(), 0u);
        EXPECT_FALSE(kept->GetProperties()->GetState() & kFileStateCrossLinked);
    }
}

namespace {

// Hands out its zeroed sectors as zeros and tells the read-loss scopes, as a disk image passing over a failing
// stretch does; the read itself succeeds.
class ZeroingDevice : public testsupport::MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    std::vector<uint64_t> zeroed;
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count) override
    {
        if (!MemoryDevice::ReadSectors(buffer, first, count)) return false;
        for (const uint64_t s : zeroed) {
            if (s < first || s >= first + count) continue;
            uint8_t* at = static_cast<uint8_t*>(buffer) + (s - first) * 512;
            std::fill_n(at, 512, uint8_t(0));
            CReadLossScope::Report({this, s, 1, 512, at});
        }
        return true;
    }
};

} // namespace

TEST(NtfsOverwrittenFiles, AVolumeBitmapSectorNotReadIsCountedWhetherItsReadFailedOrGaveZeros)
{
    // Three sectors of bitmap (every cluster in use) at cluster 2 of 512-byte clusters.
    struct Case {
        const char* name;
        bool fails;  // the read of sector 3 fails
        bool zeroed; // sector 3 comes as zeros, told to the read-loss scopes
        uint64_t unread;
    };
    const Case cases[] = {
        {"read whole", false, false, 0},
        {"a sector whose read fails", true, false, 1},
        {"a sector handed out as zeros", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroingDevice device(64, 512);
        const std::vector<uint8_t> ones(3 * 512, 0xFF);
        device.Write(2 * 512, ones.data(), ones.size());
        if (c.fails) device.FailSector(3);
        if (c.zeroed) device.zeroed.push_back(3);
        CNTFSRunList runs;
        runs.Append({2, 0, 3});
        uint64_t unread = 0;
        const std::vector<uint8_t> bitmap = ReadNtfsVolumeBitmap(runs, 3 * 512, 3 * 512, &device, 0, 1, &unread);
        ASSERT_EQ(bitmap.size(), 3u * 512);
        EXPECT_EQ(unread, c.unread);
        EXPECT_EQ(bitmap[0], 0xFF);
        EXPECT_EQ(bitmap[2 * 512], 0xFF);
        EXPECT_EQ(bitmap[512], c.unread ? 0 : 0xFF);
    }
}
