// A found-file tree saved in a state file and read back is saved to disk with the same summary as the tree the
// scan built: what the build learnt of files it cannot vouch for (bytes of a deleted file that live files use now,
// a file whose place went to another file, a file found by its signature that breaks off, fails its own check or
// was cut at the size limit) comes back with the tree. The same for the signature hits of a scan saved and read
// back: the tree built from them tells what the tree built from the scan's own hits tells.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CRecoverySettings.h"
#include "core/rsdata/CRSData.h"
#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/ext2/CExt2FileProperties.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/CRawResultTreeBuilder.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"
#include "raw/CRAWSearchController.h"
#include "raw/RawListHitMeasurer.h"
#include "storage/recoverystate/RSFileTree.h"
#include "storage/recoverystate/RSScanSections.h"
#include "storage/saving/RecoverFolderJob.h"
#include "storage/saving/SaveVerdict.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/RawImageComposer.h"
#include "tests/support/TempDir.h"

namespace {

CFileNode* AddNode(CFileNode* parent, CFileNode* node, IFileProperties* properties)
{
    node->SetProperties(properties);
    return parent->AddChild(node);
}

CFileSystemNode* AddVolume(CFileNode* parent, const char* name, int kind, int32_t sectorsPerCluster)
{
    auto* properties = new CExt2FileProperties();
    properties->SetName(name);
    properties->SetAttributes(kFileAttrDirectory);
    auto* volume = static_cast<CFileSystemNode*>(AddNode(parent, NewFileSystemNode(), properties));
    volume->SetName(name);
    volume->SetFileSystemKind(kind);
    volume->SetClusterGeometry(0, sectorsPerCluster);
    return volume;
}

// A deleted file of the clusters given (a hole where a live file took one), with what the build told of it.
template <class Properties>
void AddDeleted(CFileNode* volume, const char* name, std::vector<int64_t> clusters, uint64_t overwritten,
                uint8_t state = kFileStateDeleted)
{
    auto* properties = new Properties();
    properties->SetName(name);
    properties->SetSize(clusters.size() * 1024);
    properties->SetState(state);
    CFATDataRunList runs;
    for (int64_t cluster : clusters) runs.AppendRunCopy(DataRun{cluster, 1});
    properties->SetRunList(&runs);
    properties->SetOverwrittenBytes(overwritten);
    AddNode(volume, NewFileNode(), properties);
}

void AddRaw(CFileNode* folder, const char* name, uint64_t startSector, bool damaged, bool cut,
            bool failedOwnCheck = false)
{
    CRawFileInfo hit;
    hit.SetStartSector(startSector);
    hit.SetSize(700);
    auto* properties = CreateRAWFileProperties();
    properties->SetRawFileName(name);
    properties->SetFromRawHit(&hit);
    properties->SetDamaged(damaged);
    properties->SetCutAtLimit(cut);
    if (failedOwnCheck) properties->SetFailedOwnCheck();
    AddNode(folder, NewFileNode(), properties);
}

// The summary lines of saving every file of the tree into folder, as the save result tells them.
std::vector<std::string> SaveAndSummarize(IStorageDevice* device, CFileSystemNode* root, const std::string& folder)
{
    root->ToggleCheckState(root, false);
    RecoverFolderJob job;
    RecoverFolder(job, nullptr, device, root, folder.c_str());
    SaveTally tally;
    tally.sourceUsable = true;
    tally.counts = job.GetCounts();
    WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
        const IFileProperties* p = node->GetProperties();
        if (!p || p->GetPropertiesType() != kPropertiesRAW) return;
        const auto* raw = static_cast<const CRAWFileProperties*>(p);
        // As the save counts them: a file that failed its own check is told for that, not as breaking off.
        tally.filesFailedOwnCheck += raw->GetFailedOwnCheck() ? 1 : 0;
        tally.filesDamaged += raw->GetDamaged() && !raw->GetFailedOwnCheck() ? 1 : 0;
        tally.filesCut += raw->GetCutAtLimit() ? 1 : 0;
    });
    std::vector<std::string> lines = SaveVerdictLines(tally);
    lines.push_back("exit " + std::to_string(JudgeSave(tally).exitCode));
    return lines;
}

// Each file of the tree built from the hits, with its size and what the tree tells of it.
std::vector<std::string> RawTreeFiles(IStorageDevice* device, CRawFileList& list)
{
    RawListHitMeasurer measurer;
    CRawResultTreeBuilder builder;
    CFileSystemNode* root = builder.Build(device, list.GetIterator(), nullptr, nullptr, &measurer);
    std::vector<std::string> files;
    WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
        const IFileProperties* p = node->GetProperties();
        if (!p || p->GetPropertiesType() != kPropertiesRAW || (p->GetAttributes() & kFileAttrDirectory)) return;
        const auto* raw = static_cast<const CRAWFileProperties*>(p);
        files.push_back(std::string(p->GetName()) + " " + std::to_string(p->GetSize()) +
                        (raw->GetDamaged() ? " damaged" : "") + (raw->GetFailedOwnCheck() ? " failed check" : "") +
                        (raw->GetCutAtLimit() ? " cut" : ""));
    });
    DeleteFoundTree(root);
    return files;
}

// The hits written to a state file at path and read back from it; null when they do not read back.
std::unique_ptr<CRawFileList> SavedAndReadBack(const CRawFileList& hits, const std::string& path)
{
    {
        CRSData w(CRSData::kModeWrite);
        if (!w.Open(path.c_str(), true)) return nullptr;
        w.SetKind(2);
        if (!SaveRawFileList(&hits, &w)) return nullptr;
        w.Close();
    }
    CRSData r(CRSData::kModeRead);
    if (!r.Open(path.c_str(), false)) return nullptr;
    return std::unique_ptr<CRawFileList>(LoadRawFileList(&r));
}

} // namespace

TEST(RestoredTree, IsSavedWithTheSummaryOfTheTreeTheScanBuilt)
{
    testsupport::MemoryDevice device(256);
    device.FillWithPattern();
    CFileSystemNode* root = CreateRootNode();
    CFileSystemNode* ext2 = AddVolume(root, "Ext2 1", kFsKindExt2, 2);
    AddDeleted<CExt2FileProperties>(ext2, "half taken.txt", {4, kSparseCluster}, 1024);
    AddDeleted<CExt2FileProperties>(ext2, "shared.txt", {6}, 0, kFileStateDeleted | kFileStateCrossLinked);
    AddDeleted<CExt2FileProperties>(ext2, "whole.txt", {8, 9}, 0);
    CFileSystemNode* fat = AddVolume(root, "FAT16 2", kFsKindFat16, 2);
    AddDeleted<CFATFileProperties>(fat, "TAKEN.DOC", {20, kSparseCluster, 22}, 1024);
    AddDeleted<CFATFileProperties>(fat, "KEPT.DOC", {30}, 0);
    CFileSystemNode* raw = AddVolume(root, "Raw Files", kFsKindRaw, 1);
    AddRaw(raw, "FILE001.JPG", 120, true, false);
    AddRaw(raw, "FILE002.BMP", 130, false, true);
    AddRaw(raw, "FILE003.PNG", 140, false, false);
    AddRaw(raw, "FILE004.PNG", 150, false, false, true);

    testsupport::TempDir dir;
    const std::vector<std::string> scanned = SaveAndSummarize(&device, root, (dir / "scanned").string());
    // What the tree tells is in the summary, so that a restored tree telling less cannot pass.
    for (const char* told : {"2 files were partly overwritten by live files",
                             "1 files may be overwritten: saved as found, their clusters may be another file's now",
                             "1 files were cut at the size limit", "1 files found by their signature are damaged",
                             "1 files found by their signature failed their own check"}) {
        bool found = false;
        for (const std::string& line : scanned) found = found || line.rfind(told, 0) == 0;
        EXPECT_TRUE(found) << told;
    }

    const std::string state = (dir / "tree.rdf").string();
    {
        CRSData w(CRSData::kModeWrite);
        ASSERT_TRUE(w.Open(state.c_str(), true));
        w.SetKind(3);
        ASSERT_TRUE(SaveFileTree(root, &w, nullptr));
        w.Close();
    }
    CRSData r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(state.c_str(), false));
    CFileSystemNode* restored = LoadFileTree(&r, nullptr);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(SaveAndSummarize(&device, restored, (dir / "restored").string()), scanned);
    DeleteFoundTree(restored);
    DeleteFoundTree(root);
}

// A bitmap whose tail a ZIP file was written over: the ZIP ends on its own end record, so it shows where the bitmap
// was cut. The hits read back from a state file build the tree the scan's own hits build.
TEST(RestoredRawHits, BuildTheTreeTheScanBuilt)
{
    const CRecoverySettings saved = *GetRecoverySettings();
    GetRecoverySettings()->m_recoverRawFiles = 1;
    GetRecoverySettings()->m_rawTypeIds = {9, 68};
    const std::vector<uint8_t> bitmap = testsupport::ReadRawFixture("header", "bitmap-info.bmp");
    const std::vector<uint8_t> zip = testsupport::ReadRawFixture("office", "plain.zip");
    ASSERT_FALSE(bitmap.empty());
    ASSERT_FALSE(zip.empty());
    ASSERT_GT(bitmap.size(), 512u);
    testsupport::RawImageComposer disk(256);
    disk.Place(100, bitmap, 9, "bitmap");
    std::copy(zip.begin(), zip.end(), disk.Bytes().begin() + 101 * 512); // over the bitmap's tail
    const auto device = disk.MakeDevice();

    CRawFileList hits;
    CRAWSearchController scan;
    scan.SetRawFileList(&hits);
    scan.SetDevice(device.get());
    scan.SetBlockSectors(64);
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    for (uint64_t first = 0; first < disk.SectorCount(); first += 64) scan.AnalyzeBlock(first, 64, &statistics);
    scan.EndSearch();
    ASSERT_EQ(hits.GetCount(), 2u);

    testsupport::TempDir dir;
    const std::unique_ptr<CRawFileList> restored = SavedAndReadBack(hits, (dir / "scan.rdf").string());
    ASSERT_NE(restored, nullptr);

    auto build = [&](CRawFileList& list) { return RawTreeFiles(device.get(), list); };
    const std::vector<std::string> scanned = build(hits);
    // The bitmap is saved up to the ZIP and told, so that the restored tree cannot pass by telling nothing.
    ASSERT_EQ(scanned.size(), 2u);
    EXPECT_NE(std::find(scanned.begin(), scanned.end(), std::string("FILE001.BMP 512 damaged")), scanned.end())
        << scanned[0] << " / " << scanned[1];
    EXPECT_EQ(build(*restored), scanned);
    *GetRecoverySettings() = saved;
}

// Hits measured by the scan (a container's walk runs while scanning): one whose contents fail its own check and one
// whose data breaks off. Read back from a state file, each is told for its own reason, as the scan's hits are.
TEST(RestoredRawHits, TellWhyAFileIsNotWhole)
{
    const CRecoverySettings saved = *GetRecoverySettings();
    GetRecoverySettings()->m_recoverRawFiles = 1;
    GetRecoverySettings()->m_rawTypeIds = {68};
    testsupport::MemoryDevice device(256);
    CRawFileList hits;
    for (const bool failedOwnCheck : {true, false}) {
        auto* hit = new CRawFileInfo;
        hit->SetStartSector(failedOwnCheck ? 10 : 40);
        hit->SetSize(5000);
        hit->SetFileType(68);
        hit->SetAnalyserType(68);
        hit->SetDamaged(true);
        hit->SetFailedOwnCheck(failedOwnCheck);
        hits.Add(hit);
    }
    const std::vector<std::string> scanned = RawTreeFiles(&device, hits);
    ASSERT_EQ(scanned, (std::vector<std::string>{"FILE002.ZIP 5000 damaged", "FILE001.ZIP 5000 damaged failed check"}));

    testsupport::TempDir dir;
    const std::unique_ptr<CRawFileList> restored = SavedAndReadBack(hits, (dir / "scan.rdf").string());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(RawTreeFiles(&device, *restored), scanned);
    *GetRecoverySettings() = saved;
}
