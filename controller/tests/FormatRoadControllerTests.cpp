// The controllers of the format-recovery road driven without windows: what the device controller does with
// the outcome of a search (cancelled, nothing found, partitions with or without a recommended one, trees
// without files), the raw image of Ctrl+O, and the scan-partition controller's checks of the ticks.
#include "controller/CCompleteRecoveryPartitionDeviceSelectController.h"
#include "controller/CCompleteRecoveryScanPartitionDeviceSelectController.h"
#include "controller/CFileSelectController.h"
#include "controller/ICompleteRecoveryDeviceView.h"
#include "controller/IDeviceSelectView.h"
#include "controller/IFileSelectView.h"
#include "controller/IScanPartitionView.h"
#include "controller/IWizardSheet.h"
#include "controller/MessageBoxTypes.h"
#include "core/CRecoverySettings.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/common/IFileSystemSearchController.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "controller/tests/RoadControllerTestSupport.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using roadtest::FakeFileView;
using roadtest::FakeScanPage;
using roadtest::FakeSheet;

// The device page: no rows of its own (Ctrl+O is the way in), a search that gives what the test put in.
class FakeDevicePage : public IDeviceSelectView, public ICompleteRecoveryDeviceView {
public:
    std::vector<unsigned> messages;
    std::string rawImage;
    bool cancelSearch = false;
    int searches = 0, rawTrees = 0;
    size_t scannersSeen = 0;
    // Handed to the controller by the next search.
    std::vector<CSearchedPartitionInfo*> toFind;

    // Deletes only the partitions no search took; RunSearch clears toFind after handing them on,
    // so they are never deleted here a second time.
    ~FakeDevicePage() override
    {
        for (CSearchedPartitionInfo* p : toFind) delete p;
    }
    // The row and refresh calls do nothing because the page never lists a row of its own.
    void ClearRows() override {}
    void AddRow(const DeviceRow&) override {}
    // -1 means no row is selected.
    int GetSelectedRow() override { return -1; }
    void* GetRowItem(int) override { return nullptr; }
    void DeleteRow(int) override {}
    void BeginRefresh() override {}
    void EndRefresh() override {}
    // Posted work is dropped, not run.
    void PostToInterfaceThread(std::function<void()>) override {}
    // Every string id loads as "?", which is why the expected ResultText values start with "?"
    // where the loaded string would be.
    std::string LoadString(unsigned) override { return "?"; }
    // Records each message id in the order shown and always answers OK, so no question can stop
    // the controller.
    int ShowMessage(unsigned id, unsigned) override
    {
        messages.push_back(id);
        return wizmsg::kAnswerOk;
    }
    // The format-recovery hint is never shown.
    bool ShowFormatRecoveryHint() override { return false; }
    std::string ChooseImageToOpen() override { return {}; }
    CreatedImage RunCreateImage(IStorageDevice*, const std::string&, int) override { return {}; }

    // Hands over whatever the test queued in toFind, counts the call and records how many scanners
    // the controller built for it.
    IntelligentSearchEnd RunSearch(IStorageDevice* device, const CSearchControllerList& scanners,
                                   CSearchedPartitionList& found) override
    {
        ++searches;
        scannersSeen = scanners.size();
        EXPECT_NE(device, nullptr);
        // A cancelled search hands on what it found before the cancel.
        found.insert(found.end(), toFind.begin(), toFind.end());
        toFind.clear();
        return cancelSearch ? IntelligentSearchEnd::Cancelled : IntelligentSearchEnd::Finished;
    }
    // Only counts the call and adds nothing under the root, so a raw tree built here always holds
    // no file.
    void BuildRawTree(CRawFileList*, IStorageDevice*, CFileNode*) override { ++rawTrees; }
    std::string ChooseRawImageFile() override { return rawImage; }
};

// A found partition no scanner builds a tree of (kind 7), with its rank and recommendation.
CSearchedPartitionInfo* Found(double rank, int recommended, uint64_t start = 0)
{
    // Every partition made here spans 1000 sectors; only the rank, the recommendation and the
    // start differ.
    auto* p = new CSearchedPartitionInfo(512);
    p->dRank = rank;
    p->bRecommended = recommended;
    p->u64StartSector = start;
    p->u64SectorsCount = 1000;
    return p;
}

// Ties the format-road controllers to the fake pages and sets the options every test starts from.
class FormatRoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetWizardSheet(&sheet);
        devices = GetCompleteRecoveryPartitionDeviceSelectController();
        scan = GetCompleteRecoveryScanPartitionDeviceSelectController();
        devices->SetPage(&devicePage);
        devices->SetView(&devicePage);
        scan->SetPage(&scanPage);
        GetFileSelectController()->SetPage(&fileView);
        // Mode 1, with raw files recovered and not raw files only, gives MakeScanners its four
        // scanners.
        CRecoverySettings* s = GetRecoverySettings();
        s->m_recoveryMode = 1;
        s->m_manuallySelectHistoricalPartitions = 0;
        s->m_recoverRawFiles = 1;
        s->m_rawFilesOnly = 0;
        // 64 * 1024 zero bytes make 128 sectors of 512 bytes, the count that
        // ARawImageIsOneCheckedFileWithoutFileSystem expects.
        rawImage = (dir / "raw.img").string();
        std::ofstream(rawImage, std::ios::binary) << std::string(64 * 1024, '\0');
        devicePage.rawImage = rawImage;
    }
    // The controllers come from getters and are used again by the next test, so their state is
    // reset before their pages are detached.
    void TearDown() override
    {
        devices->Reset();
        scan->Reset();
        GetFileSelectController()->Reset();
        GetFileSelectController()->SetPage(nullptr);
        scan->SetPage(nullptr);
        devices->SetView(nullptr);
        devices->SetPage(nullptr);
        SetWizardSheet(nullptr);
        // Two tests turn on manual partition selection; it is turned off again here.
        GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 0;
    }

    // Owns raw.img and the other files a test makes, for the length of one test.
    testsupport::TempDir dir;
    std::string rawImage;
    FakeSheet sheet;
    FakeDevicePage devicePage;
    FakeScanPage scanPage;
    FakeFileView fileView;
    CCompleteRecoveryPartitionDeviceSelectController* devices = nullptr;
    CCompleteRecoveryScanPartitionDeviceSelectController* scan = nullptr;
};

// The "Previous Recovery..." row of a search of an image of one volume says what it searched as the image's
// own row does: its label and file system (the row of a partition gets them from its name already).
TEST_F(FormatRoadTest, TheResultTextOfAnImageNamesItsLabelAndFileSystem)
{
    // snprintf keeps each name inside its fixed array and ends it with a terminator.
    VolumeDeviceRecord record;
    record.nKind = VolumeDeviceRecord::kKindImage;
    std::snprintf(record.szImageName, sizeof record.szImageName, "%s", "stick.img");
    struct Case {
        const char* label;
        int kind;
        const char* text;
    };
    // An empty label is left out of the text, and kFsKindNone leaves out the file system in
    // brackets.
    const Case cases[] = {
        {"PHOTOS", kFsKindFat32, "?\"stick.img PHOTOS (FAT32)\""},
        {"", kFsKindExt2, "?\"stick.img (EXT2)\""},
        {"", kFsKindNone, "?\"stick.img\""}, // an image of a whole disk: no file system of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::snprintf(record.szLabel, sizeof record.szLabel, "%s", c.label);
        record.nFileSystemKind = c.kind;
        EXPECT_EQ(devices->ResultText(record), c.text);
    }
}

TEST_F(FormatRoadTest, ARawImageIsOneCheckedFileWithoutFileSystem)
{
    // A single recommended partition lets the controller go on without showing the scan page's
    // list.
    devicePage.toFind = {Found(1.0, 1)};
    devices->OpenRawImageFile();
    const VolumeDeviceRecord* chosen = devices->GetChosenRecord();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->nFileSystemKind, CCompleteRecoveryPartitionDeviceSelectController::kNoFileSystem);
    EXPECT_STREQ(chosen->szImagePath, rawImage.c_str());
    // The raw image's 65536 bytes give 65536 / 512 = 128 sectors.
    EXPECT_EQ(chosen->pDevice->GetSectorCount(), 128u);
    EXPECT_EQ(GetRecoverySettings()->m_selectedDriveLetter, 255);
    EXPECT_EQ(devicePage.searches, 1);
    // FAT, NTFS, ext2 and the signature scanner.
    EXPECT_EQ(devicePage.scannersSeen, 4u);

    // A file that cannot be opened is told and searches nothing.
    devicePage.rawImage = (dir / "missing.img").string();
    // The missing file stops the road before any search, so the count of searches stays 1.
    devices->OpenRawImageFile();
    EXPECT_EQ(devicePage.messages.back(), CVolumeDeviceSelectController::kInvalidImage);
    EXPECT_EQ(devicePage.searches, 1);
}

TEST_F(FormatRoadTest, WithNothingRecommendedTheScanPageShowsTheSearch)
{
    // Ranks 0.0 and -1.0, neither recommended: the scan page shows both partitions and builds
    // nothing.
    devicePage.toFind = {Found(0.0, 0), Found(-1.0, 0, 100)};
    devices->OpenRawImageFile();
    ASSERT_FALSE(sheet.pages.empty());
    EXPECT_EQ(sheet.pages.back(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(scan->GetPartitions().size(), 2u);
    EXPECT_EQ(scanPage.builds, 0);
    EXPECT_TRUE(scanPage.messages.empty());
    EXPECT_EQ(scan->GetPrevious(), devices);
}

TEST_F(FormatRoadTest, TreesWithoutFilesAreToldAndTheScanPageKeepsTheSearch)
{
    // The recommended partition is built, but no scanner builds a tree of its kind, so the build
    // finds no file and the list stays for another choice.
    devicePage.toFind = {Found(1.0, 1)};
    devices->OpenRawImageFile();
    EXPECT_EQ(scanPage.builds, 1);
    EXPECT_EQ(scanPage.messages,
              std::vector<unsigned>{CCompleteRecoveryScanPartitionDeviceSelectController::kNoFilesFound});
    ASSERT_FALSE(sheet.pages.empty());
    EXPECT_EQ(sheet.pages.back(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(scan->GetPartitions().size(), 1u);
    EXPECT_EQ(GetFileSelectController()->GetRoot(), nullptr);
}

// A cancelled search goes on with what it found; one that found nothing stays on the device page quietly.
TEST_F(FormatRoadTest, ACancelledSearchGoesOnWithWhatItFound)
{
    // Two unrecommended partitions, so the cancelled search ends on the scan page with both of
    // them.
    devicePage.cancelSearch = true;
    devicePage.toFind = {Found(0.0, 0), Found(-1.0, 0, 100)};
    devices->OpenRawImageFile();
    ASSERT_FALSE(sheet.pages.empty());
    EXPECT_EQ(sheet.pages.back(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(scan->GetPartitions().size(), 2u);

    scan->Reset();
    sheet.pages.clear();
    // toFind was emptied by the first search and cancelSearch is still set, so this search finds
    // nothing; only this one leads to a raw tree, and it is empty.
    devices->OpenRawImageFile();
    EXPECT_EQ(devicePage.rawTrees, 1);
    EXPECT_TRUE(sheet.pages.empty());
    EXPECT_TRUE(scan->GetPartitions().empty());
    EXPECT_TRUE(devicePage.messages.empty());
}

TEST_F(FormatRoadTest, RawFilesOnlyWithoutRawFilesSearchesWithNoScannerAndFindsNothing)
{
    // Raw files only while raw files are off leaves no scanner, and the empty raw tree brings
    // kNoFilesFound.
    GetRecoverySettings()->m_rawFilesOnly = 1;
    GetRecoverySettings()->m_recoverRawFiles = 0;
    EXPECT_TRUE(CCompleteRecoveryPartitionDeviceSelectController::MakeScanners(*GetRecoverySettings()).empty());
    devices->OpenRawImageFile();
    EXPECT_EQ(devicePage.scannersSeen, 0u);
    EXPECT_EQ(devicePage.rawTrees, 1);
    EXPECT_EQ(devicePage.messages,
              std::vector<unsigned>{CCompleteRecoveryPartitionDeviceSelectController::kNoFilesFound});
    EXPECT_TRUE(sheet.pages.empty());
    GetRecoverySettings()->m_rawFilesOnly = 0;
    GetRecoverySettings()->m_recoverRawFiles = 1;
    EXPECT_EQ(CCompleteRecoveryPartitionDeviceSelectController::MakeScanners(*GetRecoverySettings()).size(), 4u);
}

TEST_F(FormatRoadTest, TheTicksAreCheckedBeforeAnyBuild)
{
    // With manual selection the scan page waits for ticks and builds nothing by itself.
    GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 1;
    using Controller = CCompleteRecoveryScanPartitionDeviceSelectController;
    // Before any search the list is empty, so next refuses with kNoPartition.
    EXPECT_FALSE(scan->next());
    EXPECT_EQ(scanPage.messages.back(), Controller::kNoPartition);

    // Five partitions, one of them recommended.
    devicePage.toFind = {Found(1.0, 1), Found(0.9, 0, 10), Found(0.8, 0, 20), Found(0.7, 0, 30), Found(0.6, 0, 40)};
    devices->OpenRawImageFile();
    ASSERT_EQ(sheet.pages.back(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(scanPage.builds, 0);
    // Case by case: 0 ticks and 5 ticks are refused before any build, while 4 ticks and 1 tick are
    // built, so four is the most that may be ticked.
    struct Case {
        int ticked;
        bool built;
        unsigned message;
    } cases[] = {{0, false, Controller::kNothingTicked},
                 {5, false, Controller::kTooManyTicked},
                 {4, true, Controller::kNoFilesFound},
                 {1, true, Controller::kNoFilesFound}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticked);
        // Ticks the first c.ticked rows and clears the rest.
        for (size_t i = 0; i < scanPage.rows.size(); ++i) scanPage.rows[i].checked = int(i) < c.ticked;
        const int builds = scanPage.builds;
        scan->next();
        EXPECT_EQ(scanPage.builds, builds + (c.built ? 1 : 0));
        EXPECT_EQ(scanPage.messages.back(), c.message);
    }
    // A cancelled build keeps the list and shows nothing.
    scanPage.cancelBuild = true;
    // The cancelled build adds no message and keeps all five partitions.
    const size_t told = scanPage.messages.size();
    EXPECT_FALSE(scan->next());
    EXPECT_EQ(scanPage.messages.size(), told);
    EXPECT_EQ(scan->GetPartitions().size(), 5u);
}

TEST_F(FormatRoadTest, BackFromTheScanPageAsksFirst)
{
    // Manual selection keeps the single partition on the scan page instead of building it at once.
    GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 1;
    devicePage.toFind = {Found(1.0, 1)};
    devices->OpenRawImageFile();
    ASSERT_EQ(sheet.pages.back(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
    // No keeps the page and its list; Yes goes back to the device page and empties the list. Both
    // times the same question is asked.
    scanPage.answer = wizmsg::kAnswerNo;
    scan->Back();
    EXPECT_EQ(sheet.pages.back(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
    EXPECT_EQ(scan->GetPartitions().size(), 1u);
    scanPage.answer = wizmsg::kAnswerYes;
    scan->Back();
    EXPECT_EQ(sheet.pages.back(), WP_COMPLETE_RECOVERY_DEVICE);
    EXPECT_TRUE(scan->GetPartitions().empty());
    EXPECT_EQ(scanPage.messages,
              (std::vector<unsigned>{CCompleteRecoveryScanPartitionDeviceSelectController::kReturnToDevices,
                                     CCompleteRecoveryScanPartitionDeviceSelectController::kReturnToDevices}));
}

} // namespace

namespace {

// The device page before the scan page, with a volume of the test's device chosen.
class ChosenVolume : public IWizardPageController {
public:
    // Set as the scan controller's previous page so that the selection it reports is a volume on
    // the test's own device.
    explicit ChosenVolume(IStorageDevice* device) { record.pDevice = device; }
    void Activate() override {}
    void Home() override {}
    void Back() override {}
    bool next() override { return false; }
    void SetPrevious(IWizardPageController*) override {}
    IWizardPageController* GetPrevious() override { return nullptr; }
    // A null selection comes back as it was passed in, with nothing set.
    CSelectedDevice* GetSelection(CSelectedDevice* selection) override
    {
        if (selection) selection->Set(CSelectedDevice::kVolume, &record);
        return selection;
    }
    VolumeDeviceRecord record;
};

// An NTFS boot sector of 4096-byte clusters whose master file table starts at cluster 4 (sector 32).
void PutNtfsBootSector(testsupport::MemoryDevice& device)
{
    // Fields are written into the first sector of the memory device at their NTFS boot-sector
    // offsets, little-endian where wider than a byte.
    uint8_t* b = device.Sector(0);
    std::memcpy(b + 3, "NTFS    ", 8);
    b[0x0B] = 0x00;
    b[0x0C] = 0x02; // 512 bytes per sector
    // 8 sectors of 512 bytes give 4096-byte clusters.
    b[0x0D] = 8;
    // The media descriptor of a fixed disk.
    b[0x15] = 0xF8;
    // The volume's total sectors, one less than the device's: 2047 for the 2048-sector device
    // below, written a byte at a time from the low end.
    const uint64_t total = device.GetSectorCount() - 1;
    for (int i = 0; i < 8; ++i) b[0x28 + i] = uint8_t(total >> (8 * i));
    // Cluster 4 times 8 sectors per cluster puts the master file table at sector 32.
    b[0x30] = 4;    // $MFT cluster
    b[0x38] = 100;  // $MFTMirr cluster
    // 0xF6 read as a signed byte is -10, which means 2^10 = 1024 bytes per record.
    b[0x40] = 0xF6; // 1024-byte records
    b[0x44] = 1;
    // The 0x55 0xAA end-of-sector signature.
    b[510] = 0x55;
    b[511] = 0xAA;
}

} // namespace

TEST_F(FormatRoadTest, AnEmptyTreeOverAnUnreadableMasterFileTableNamesIt)
{
    // 2048 sectors of 512 bytes, enough for sector 32 and the mirror at cluster 100 (sector 800).
    testsupport::MemoryDevice device(2048);
    PutNtfsBootSector(device);
    ChosenVolume chosen(&device);
    scan->SetPrevious(&chosen);
    // The first pass fails the master file table's first sector and the second reads it all;
    // failures are cleared at the start of each pass so the second sees none.
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing);
        device.ClearFailures();
        if (failing) device.FailSector(32);
        scanPage.messages.clear();
        scanPage.unreadTables.clear();
        // An NTFS partition no scanner builds: its tree holds no file.
        CSearchedPartitionList partitions{Found(1.0, 1)};
        partitions.front()->nFileSystemKind = kFsKindNtfs;
        // With no scanner nothing builds this NTFS partition, so its tree holds no file in both
        // passes.
        std::vector<std::unique_ptr<IFileSystemSearchController>> scanners;
        scan->SetSearchResult(partitions, scanners, nullptr);
        EXPECT_EQ(scan->BuildTickedPartitions(false),
                  CCompleteRecoveryScanPartitionDeviceSelectController::BuildOutcome::NoFiles);
        // When the table is unreadable, the empty tree is explained by naming the table, its file
        // system and its start instead of the plain no-files message.
        if (failing) {
            ASSERT_EQ(scanPage.unreadTables.size(), 1u);
            EXPECT_EQ(scanPage.unreadTables[0].table, UnreadTable::MasterFileTable);
            EXPECT_EQ(scanPage.unreadTables[0].fileSystem, "NTFS");
            EXPECT_EQ(scanPage.unreadTables[0].startSector, 0u);
            EXPECT_TRUE(scanPage.messages.empty());
        } else {
            EXPECT_TRUE(scanPage.unreadTables.empty());
            EXPECT_EQ(scanPage.messages,
                      std::vector<unsigned>{CCompleteRecoveryScanPartitionDeviceSelectController::kNoFilesFound});
        }
        // Each pass starts from an empty scan controller.
        scan->Reset();
    }
    // chosen is a local about to go out of scope, so the controller stops pointing at it.
    scan->SetPrevious(nullptr);
}
