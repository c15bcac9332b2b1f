// The controllers of the partition-recovery road driven without windows: the disk list of page 3 from a disk
// image standing in for the machine's disk, the lost-partition search of the chosen disk, the found
// partitions of page 4 with their names, the builds by file-system kind (the files of a partition under another
// found one formatted over it since told), and the ways a search ends without handing anything on (cancelled,
// nothing found and no whole-disk search wanted).
#include "controller/CFileSelectController.h"
#include "controller/CLostRecoveryDiskDeviceSelectController.h"
#include "controller/CLostRecoveryPartitionDeviceSelectController.h"
#include "controller/CLostRecoveryScanPartitionDeviceSelectController.h"
#include "core/CRecoverySettings.h"
#include "controller/IFileSelectView.h"
#include "controller/IFoundPartitionView.h"
#include "controller/ILostDiskView.h"
#include "controller/IWizardSheet.h"
#include "controller/LostPartitionSearch.h"
#include "controller/MessageBoxTypes.h"
#include "core/devices/CBasicPartitionDevice.h"
#include "core/devices/CReadLossScope.h"
#include "core/rsdata/CRSData.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "controller/tests/RoadControllerTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using roadtest::FakeFileView;
using roadtest::FakeSheet;
using roadtest::Fixture;

// The disk page: the device page's rows and posted tasks, its own strings and the whole-disk question.
class FakeDiskView : public roadtest::FakeDeviceView, public ILostDiskView {
public:
    int asked = 0;
    bool wantFullScan = false;

    std::string LoadString(unsigned id) override
    {
        return id == 410 ? "Results for \nDisk " : id == 409 ? "Results for \nImage File " : "?";
    }
    uint64_t unreadableTold = 0;
    bool AskFullScanAfterEmptySearch(uint64_t unreadableSectors) override
    {
        ++asked;
        unreadableTold = unreadableSectors;
        return wantFullScan;
    }
};

class FakePartitionView : public IFoundPartitionView {
public:
    std::vector<DeviceRow> rows;
    int selected = -1;
    std::vector<unsigned> messages;
    int hints = 0, unticks = 0;
    void ClearRows() override { rows.clear(); }
    void AddRow(const DeviceRow& row) override { rows.push_back(row); }
    int GetSelectedRow() override { return selected < int(rows.size()) ? selected : -1; }
    void* GetRowItem(int row) override { return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].item : nullptr; }
    int ShowMessage(unsigned id, unsigned) override
    {
        messages.push_back(id);
        return wizmsg::kAnswerOk;
    }
    bool ShowFullScanHint() override
    {
        ++hints;
        return true;
    }
    void UncheckFullScan() override { ++unticks; }
    // The whole-disk search gives what the test put in (then owned by the caller).
    std::vector<CSearchedPartitionInfo*> toFind;
    IStorageDevice* searched = nullptr;
    ~FakePartitionView() override
    {
        for (CSearchedPartitionInfo* p : toFind) delete p;
    }
    IntelligentSearchEnd RunSearch(IStorageDevice* device, const CSearchControllerList&,
                                   CSearchedPartitionList& found) override
    {
        searched = device;
        found.insert(found.end(), toFind.begin(), toFind.end());
        toFind.clear();
        return IntelligentSearchEnd::Finished;
    }
    void BuildRawTree(CRawFileList*, IStorageDevice*, CFileNode*) override {}
};

class PartitionRoadControllers : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = (dir / "lost-disk.img").string();
        ASSERT_EQ(std::system(("xz -dc '" + Fixture("lost-disk.img.xz") + "' > '" + image + "'").c_str()), 0);
        setenv("SALVIX_DISKS", image.c_str(), 1);
        SetWizardSheet(&sheet);
        disk->SetPage(&diskView);
        partition->SetPage(&partitionView);
        scan->SetPage(&scanPage);
        GetFileSelectController()->SetPage(&fileView);
        CLostRecoveryPartitionDeviceSelectController::HintFlag() = true;
    }
    void TearDown() override
    {
        scan->Reset();
        scan->SetPage(nullptr);
        GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 0;
        partition->Home();
        disk->Reset();
        disk->SetPage(nullptr);
        partition->SetPage(nullptr);
        GetFileSelectController()->SetPage(nullptr);
        GetFileSelectController()->SetPrevious(nullptr);
        SetLostPartitionSearch({});
        SetWizardSheet(nullptr);
        setenv("SALVIX_DISKS", "", 1);
    }
    void ListDisks()
    {
        disk->Activate();
        disk->WaitForRefresh();
        diskView.RunPosted();
        ASSERT_EQ(diskView.rows.size(), 1u);
        diskView.selected = 0;
    }

    testsupport::TempDir dir;
    std::string image;
    FakeSheet sheet;
    FakeDiskView diskView;
    FakePartitionView partitionView;
    FakeFileView fileView;
    CLostRecoveryDiskDeviceSelectController* disk = GetLostRecoveryDiskDeviceSelectController();
    CLostRecoveryPartitionDeviceSelectController* partition = GetLostRecoveryPartitionDeviceSelectController();
    roadtest::FakeScanPage scanPage;
    CLostRecoveryScanPartitionDeviceSelectController* scan = GetLostRecoveryScanPartitionDeviceSelectController();
};

TEST_F(PartitionRoadControllers, TheSearchOfADiskOffersItsLostPartitionsAndBuildsTheChosenOne)
{
    ASSERT_NO_FATAL_FAILURE(ListDisks());
    EXPECT_EQ(diskView.rows[0].icon, CLostRecoveryDiskDeviceSelectController::kIconDisk);
    EXPECT_EQ(diskView.rows[0].sectors, 64u * 2048u);
    ASSERT_TRUE(disk->next());
    EXPECT_EQ(sheet.pages.back(), WP_LOST_RECOVERY_PARTITION);
    ASSERT_EQ(partitionView.rows.size(), 3u);
    EXPECT_EQ(partitionView.rows[0].name, "LOSTFAT32-FAT32");
    // In the order of the search, which is the order on the disk.
    EXPECT_EQ(partitionView.rows[1].name, "LOSTNTFS-NTFS");
    EXPECT_EQ(partitionView.rows[2].name, "LOSTEXT2-EXT2");
    EXPECT_EQ(partitionView.rows[0].sectors, 73728u);
    EXPECT_EQ(partitionView.rows[0].icon, CLostRecoveryPartitionDeviceSelectController::kIconFoundPartition);

    // The selection follows the chosen partition, then the disk once the page is left.
    CSelectedDevice selection;
    partition->GetSelection(&selection);
    EXPECT_EQ(selection.GetDisk(), disk->GetChosenRecord());
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        partitionView.selected = row;
        ASSERT_TRUE(partition->next());
        EXPECT_EQ(sheet.pages.back(), WP_FILE_SELECT);
        FileTreeStatistics s;
        ASSERT_TRUE(fileView.root && fileView.root->GetStatistics(s));
        EXPECT_GE(s.files, 2u);
        partition->GetSelection(&selection);
        EXPECT_EQ(selection.GetFoundPartition(), partitionView.rows[size_t(row)].item);
        GetFileSelectController()->Back();
        EXPECT_EQ(fileView.root, nullptr);
    }
    // The hint showed once: the user ticked "do not show again".
    EXPECT_EQ(partitionView.hints, 1);
    EXPECT_EQ(disk->GetScanKind(), kScanPartition);
    EXPECT_EQ(partition->GetScanKind(), kScanPartition);
}

// An ext2 (its own superblock gone) under a FAT12 made over its first blocks since, both found by the search:
// the ext2 file lying under the FAT's file is told, the one past the FAT comes back as it is.
TEST_F(PartitionRoadControllers, TheFilesOfAPartitionUnderOneFormattedOverItAreTold)
{
    // The ext2 at sector 64 (1 KiB blocks, groups of 1024): a.bin in blocks 150-170, b.bin past the FAT's 720
    // sectors; the FAT's one file fills its data from sector 37 on, a.bin's sectors among them. The ext2's
    // bitmaps, inode table and folders (blocks 98-149) are put back, as if the FAT file had held those bytes.
    image = (dir / "formatted-over.img").string();
    const std::string make =
        "cd '" + dir.path().string() + "' && head -c 20000 /dev/urandom > a.bin && " +
        "head -c 200000 /dev/urandom > c.bin && head -c 30000 /dev/urandom > b.bin && " +
        "head -c 200000 /dev/urandom > f.bin && truncate -s 3M ext2.img && " +
        "mke2fs -q -F -t ext2 -b 1024 -g 1024 -N 64 ext2.img && debugfs -w -R 'write a.bin a.bin' ext2.img && " +
        "debugfs -w -R 'write c.bin c.bin' ext2.img && debugfs -w -R 'write b.bin b.bin' ext2.img && " +
        "truncate -s 4M formatted-over.img && dd if=ext2.img of=formatted-over.img conv=notrunc bs=512 seek=64 && " +
        "mkfs.fat -F 12 formatted-over.img 360 && MTOOLS_SKIP_CHECK=1 mcopy -i formatted-over.img f.bin ::F.BIN && " +
        "dd if=ext2.img of=formatted-over.img conv=notrunc bs=512 skip=196 count=104 seek=260";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mke2fs, debugfs, mkfs.fat or mcopy is missing";
    setenv("SALVIX_DISKS", image.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(ListDisks());
    ASSERT_TRUE(disk->next());
    int ext2Row = -1;
    for (size_t row = 0; row < partitionView.rows.size(); ++row)
        if (partitionView.rows[row].name == "-EXT2") ext2Row = int(row);
    ASSERT_NE(ext2Row, -1);
    partitionView.selected = ext2Row;
    ASSERT_TRUE(partition->next());
    ASSERT_NE(fileView.root, nullptr);
    std::map<std::string, bool> told;
    WalkFileTreeBreadthFirst(fileView.root, [&](CFileNode* node) {
        const IFileProperties* p = node->GetProperties();
        if (p && p->GetName() && !(p->GetAttributes() & kFileAttrDirectory))
            told[p->GetName()] = (p->GetState() & kFileStateCrossLinked) != 0;
    });
    EXPECT_EQ(told, (std::map<std::string, bool>{{"a.bin", true}, {"c.bin", true}, {"b.bin", false}}));
    GetFileSelectController()->Back();
}

TEST_F(PartitionRoadControllers, ASearchThatEndsWithoutPartitionsHandsNothingOn)
{
    ASSERT_NO_FATAL_FAILURE(ListDisks());
    struct Case {
        const char* name;
        PartitionSearchResult result;
        bool withHit;
        int questions;
    } cases[] = {
        {"cancelled before a hit", PartitionSearchResult::Cancelled, false, 0},
        {"failed", PartitionSearchResult::Failed, true, 0},
        {"nothing found, no full scan wanted", PartitionSearchResult::Finished, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diskView.asked = 0;
        sheet.pages.clear();
        SetLostPartitionSearch([&](const DiskDeviceRecord& d, std::vector<CLostPartitionRecord>& found) {
            if (c.withHit) {
                CLostPartitionRecord hit;
                hit.u64SectorCount = 100;
                hit.pDevice = new CBasicPartitionDevice(d.pDevice, 63, 100);
                found.push_back(hit);
            }
            return c.result;
        });
        EXPECT_FALSE(disk->next());
        EXPECT_EQ(diskView.asked, c.questions);
        EXPECT_TRUE(sheet.pages.empty());
        EXPECT_TRUE(partition->GetFoundPartitions().empty());
    }
}

// A search that found nothing because sectors could not be read says so in the question (a search that read
// everything asks it plainly); the disk's sectors are handed to this thread as the search ends.
TEST_F(PartitionRoadControllers, AnEmptySearchTellsTheSectorsItCouldNotRead)
{
    ASSERT_NO_FATAL_FAILURE(ListDisks());
    for (const uint64_t lost : {uint64_t(0), uint64_t(2)}) {
        SCOPED_TRACE(lost);
        diskView.asked = 0;
        diskView.unreadableTold = 99;
        SetLostPartitionSearch([&](const DiskDeviceRecord& d, std::vector<CLostPartitionRecord>&) {
            if (lost > 0) CReadLossScope::Report({.source = d.pDevice, .first = 2052, .count = lost});
            return PartitionSearchResult::Finished;
        });
        EXPECT_FALSE(disk->next());
        EXPECT_EQ(diskView.asked, 1);
        EXPECT_EQ(diskView.unreadableTold, lost);
    }
}

TEST_F(PartitionRoadControllers, NoRowNoPartitionAndThePreviousRecoveryRowAreTold)
{
    ASSERT_NO_FATAL_FAILURE(ListDisks());
    diskView.selected = -1;
    EXPECT_FALSE(disk->next());
    ASSERT_EQ(diskView.messages, std::vector<unsigned>{CLostRecoveryDiskDeviceSelectController::kSelectDisk});

    // A row without record stands for "Previous Recovery...": no search, and without saved state it fails.
    int searches = 0;
    SetLostPartitionSearch([&](const DiskDeviceRecord&, std::vector<CLostPartitionRecord>&) {
        ++searches;
        return PartitionSearchResult::Finished;
    });
    diskView.rows.insert(diskView.rows.begin(), DeviceRow{});
    diskView.selected = 0;
    EXPECT_FALSE(disk->next());
    EXPECT_EQ(searches, 0);
    EXPECT_EQ(diskView.messages.back(), CLostRecoveryDiskDeviceSelectController::kRestoreFailed);
    EXPECT_EQ(disk->RemovePreviousRecovery(), 0);
    EXPECT_EQ(diskView.rows.size(), 1u);
    diskView.selected = 0;
    EXPECT_EQ(disk->RemovePreviousRecovery(), 0); // a disk row stays
    EXPECT_EQ(diskView.rows.size(), 1u);

    SetLostPartitionSearch({});
    ASSERT_TRUE(disk->next());
    partitionView.selected = -1;
    EXPECT_FALSE(partition->next());
    EXPECT_EQ(partitionView.messages,
              std::vector<unsigned>{CLostRecoveryPartitionDeviceSelectController::kSelectPartition});
}

TEST_F(PartitionRoadControllers, TheResultTextNamesTheDiskOrImageQuotedAndCut)
{
    DiskDeviceRecord record;
    std::snprintf(record.szDescription, sizeof record.szDescription, "%s", "ACME  Disk  SATA");
    EXPECT_EQ(disk->ResultText(record), "Results for \nDisk \"ACME  Disk  SATA\"");
    record.nKind = DiskDeviceRecord::kKindImage;
    std::snprintf(record.szImageName, sizeof record.szImageName, "%s", "backup");
    EXPECT_EQ(disk->ResultText(record), "Results for \nImage File \"backup\"");
    std::string longName(258, 'x');
    // A three-byte character across the 259th byte goes whole.
    longName.replace(233, 3, "\xE6\x97\xA5");
    std::snprintf(record.szImageName, sizeof record.szImageName, "%s", longName.c_str());
    const std::string cut = disk->ResultText(record);
    EXPECT_EQ(cut.size(), 258u);
    EXPECT_EQ(cut.back(), 'x');
}

// Full Scan hands what the whole-disk search found to page 8, listed over the disk of page 3; an empty list
// is refused without a word, and the ticks are checked before any build starts.
TEST_F(PartitionRoadControllers, FullScanListsItsPartitionsOnPageEightAndChecksTheTicksFirst)
{
    using Scan = CLostRecoveryScanPartitionDeviceSelectController;
    EXPECT_FALSE(scan->next());
    EXPECT_TRUE(scanPage.messages.empty());

    GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 1;
    ASSERT_NO_FATAL_FAILURE(ListDisks());
    ASSERT_TRUE(disk->next());
    for (uint64_t start : {63, 81920, 112455, 20000, 30000}) {
        auto* p = new CSearchedPartitionInfo(512);
        p->u64StartSector = start;
        p->u64SectorsCount = 1000;
        partitionView.toFind.push_back(p);
    }
    partition->SetFullScan(1);
    ASSERT_TRUE(partition->next());
    EXPECT_EQ(partitionView.searched, disk->GetChosenRecord()->pDevice);
    EXPECT_EQ(sheet.pages.back(), WP_LOST_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(scanPage.shownDisk, disk->GetChosenRecord());
    EXPECT_EQ(scan->GetPartitions().size(), 5u);
    EXPECT_EQ(scan->GetPrevious(), partition);
    EXPECT_EQ(scan->GetControllerType(), 4);

    struct Case {
        int ticked;
        unsigned message;
    } cases[] = {{0, Scan::kNothingTicked}, {5, Scan::kTooManyTicked}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticked);
        for (size_t i = 0; i < scanPage.rows.size(); ++i) scanPage.rows[i].checked = int(i) < c.ticked;
        EXPECT_FALSE(scan->next());
        EXPECT_EQ(scanPage.builds, 0);
        EXPECT_EQ(scanPage.messages.back(), c.message);
    }
    // Back asks, and returns to the found partitions with nothing kept.
    scan->Back();
    EXPECT_EQ(sheet.pages.back(), WP_LOST_RECOVERY_PARTITION);
    EXPECT_TRUE(scan->GetPartitions().empty());
}

} // namespace

TEST_F(PartitionRoadControllers, PreviousRecoveryIsOfferedWhenNoDiskOpens)
{
    // Without root no disk opens; a search saved of an image can still be continued.
    setenv("SALVIX_DISKS", (dir / "no-such-disk.img").c_str(), 1);
    CLostRecoveryDiskDeviceSelectController::SetPreviousRecoveryText(
        [](IWizardPageController*) { return std::string("Results for Image File \"disk.img\""); });
    disk->Activate();
    disk->WaitForRefresh();
    diskView.RunPosted();
    CLostRecoveryDiskDeviceSelectController::SetPreviousRecoveryText([](IWizardPageController*) { return ""; });
    ASSERT_FALSE(diskView.rows.empty());
    EXPECT_EQ(diskView.rows[0].icon, CLostRecoveryDiskDeviceSelectController::kIconPreviousRecovery);
    EXPECT_EQ(diskView.rows[0].info, "Results for Image File \"disk.img\"");
}

namespace {

// A 128 MiB disk holding, with no table, a FAT16 of 4096-byte sectors (40 MiB at 64 KiB) and an NTFS whose boot
// sector was zeroed (24 MiB at 64 MiB), each with a small file and one of 3 MiB.
class LargeSectorRoadControllers : public PartitionRoadControllers {
protected:
    void SetUp() override
    {
        const std::string d = dir.path().string();
        const std::string script =
            "set -e; cd '" + d +
            "'; head -c 3145728 /dev/urandom > big.bin; echo hello > h.txt; "
            "truncate -s 40M fat.img; mkfs.fat -F 16 -S 4096 -s 1 fat.img >/dev/null; "
            "mcopy -i fat.img h.txt big.bin ::; "
            "truncate -s 24M ntfs.img; mkntfs -q -F -Q ntfs.img >/dev/null 2>&1; "
            "ntfscp -f ntfs.img h.txt h.txt >/dev/null 2>&1; ntfscp -f ntfs.img big.bin big.bin >/dev/null 2>&1; "
            "dd if=/dev/zero of=ntfs.img bs=512 count=1 conv=notrunc status=none; "
            "truncate -s 128M disk.img; dd if=fat.img of=disk.img bs=512 seek=128 conv=notrunc status=none; "
            "dd if=ntfs.img of=disk.img bs=512 seek=131072 conv=notrunc status=none";
        ASSERT_EQ(std::system(("bash -c \"" + script + "\"").c_str()), 0);
        PartitionRoadControllers::SetUp();
        setenv("SALVIX_DISKS", (dir / "disk.img").c_str(), 1);
    }

    // The files of each found partition's tree, by the row's name.
    std::map<std::string, uint64_t> FilesOfEachPartition()
    {
        std::map<std::string, uint64_t> files;
        for (size_t row = 0; row < partitionView.rows.size(); ++row) {
            partitionView.selected = int(row);
            if (!partition->next()) continue;
            FileTreeStatistics s;
            if (fileView.root && fileView.root->GetStatistics(s)) files[partitionView.rows[row].name] = s.files;
            GetFileSelectController()->Back();
        }
        return files;
    }
};

} // namespace

TEST_F(LargeSectorRoadControllers, FoundRowsAreInBytesAndASavedSearchComesBackWithEveryWindow)
{
    ASSERT_NO_FATAL_FAILURE(ListDisks());
    ASSERT_TRUE(disk->next());
    ASSERT_EQ(partitionView.rows.size(), 2u);
    // Sizes in the disk's sectors and of the disk's size: 40 MiB at 64 KiB, 24 MiB at 64 MiB.
    EXPECT_EQ(partitionView.rows[0].sectors * partitionView.rows[0].sectorSize, 40u << 20);
    EXPECT_EQ(partitionView.rows[0].sectorSize, 512u);
    EXPECT_EQ(partitionView.rows[1].sectorSize, 512u);
    const std::map<std::string, uint64_t> before = FilesOfEachPartition();
    ASSERT_EQ(before.size(), 2u);
    for (const auto& [name, files] : before) EXPECT_GE(files, 2u) << name;

    // Saved, then restored over what is shown: the same rows, and trees with the same files.
    const std::string state = (dir / "state.rdf").string();
    {
        CRSData w(CRSData::kModeWrite);
        ASSERT_TRUE(w.Open(state.c_str(), true));
        w.SetKind(1);
        EXPECT_EQ(partition->SaveState(&w, nullptr), 1);
        w.Close();
    }
    const std::vector<DeviceRow> rowsBefore = partitionView.rows;
    CRSData r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(state.c_str(), false));
    ASSERT_EQ(partition->RestoreState(&r, nullptr), 1);
    ASSERT_EQ(partitionView.rows.size(), rowsBefore.size());
    for (size_t i = 0; i < rowsBefore.size(); ++i) {
        EXPECT_EQ(partitionView.rows[i].name, rowsBefore[i].name);
        EXPECT_EQ(partitionView.rows[i].sectors, rowsBefore[i].sectors);
        EXPECT_EQ(partitionView.rows[i].sectorSize, rowsBefore[i].sectorSize);
    }
    EXPECT_EQ(FilesOfEachPartition(), before);
}
