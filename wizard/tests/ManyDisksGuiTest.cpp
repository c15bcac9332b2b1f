// The device pages over a fake machine of many loop devices (a desktop with snap packages), through the real
// widgets offscreen: the machine's own disk is listed and readable before every loop device, a save target
// in the folder where the scanned disk is mounted is warned against, by device and mount point, and a
// previous recovery of a disk that is gone is refused with the reason.
#include "wizard/CWizardSheet.h"

#include "controller/CDeleteRecoveryPartitionDeviceSelectController.h"
#include "controller/CLostRecoveryDiskDeviceSelectController.h"
#include "controller/WizardStateFiles.h"
#include "controller/CSaveFileController.h"
#include "controls/CResourceLibrary.h"
#include "controls/CHasCheckboxPromptDlg.h"
#include "controls/CEditPlus.h"
#include "controls/MessageBox.h"
#include "core/CRecoverySettings.h"
#include "core/devices/CDiskDevice.h"
#include "filesystems/partitions/CCollectAllBasicPartitionandDynamicVolume.h"
#include "filesystems/partitions/CCollectDiskDevice.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "storage/recoverystate/CRSDataEx.h"
#include "storage/recoverystate/CRSDeviceSerializer.h"
#include "tests/support/FakeSysTree.h"
#include "views/devices/CBuildDirectoryDlg.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/CDeviceSelectView.h"
#include "views/saving/CSaveFilePathDlg.h"
#include "views/saving/CSaveFileResultDlg.h"
#include "wizard/CSaveResultPage.h"
#include "wizard/CDeleteRecoveryPartitionDeviceSelectPage.h"
#include "wizard/CLostRecoveryDiskDeviceSelectPage.h"
#include "wizard/CRecoveryModeSelectPage.h"
#include "wizard/CFileSelectPage.h"
#include "wizard/CSaveFilePage.h"
#include "wizard/tests/WizardTestSupport.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

using wizardtest::WhenModal;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rows of a device list as shown: "row: " texts of its widget.
QStringList Rows(QWidget* list)
{
    QStringList rows;
    for (const QString& text : wizardtest::ShownTexts(list))
        if (text.startsWith(QStringLiteral("row: "))) rows << text.mid(5);
    return rows;
}

class ManyDisksGui : public wizardtest::RoadGui {
protected:
    void SetUp() override
    {
        GetRecoverySettings()->m_recoveryMode = 0;
        CDeleteRecoveryPartitionDeviceSelectController::HintFlag() = true;
        // The scanned disk: a whole-disk FAT32 file system, mounted; before it in name order, 22 bound loop
        // devices (every mounted snap revision is one).
        const std::vector<uint8_t> fat32 = ReadFile(Unpack("fat32"));
        ASSERT_FALSE(fat32.empty());
        tree = std::make_unique<testsupport::FakeSysTree>(dir / "root");
        tree->AddLoops(0, 22);
        tree->AddDisk("sdb", fat32.size() / 512, fat32, {"ACME", "BIG DISK", "S-B", ""});
        base = fs::canonical(dir.path());
        fs::create_directories(base / "media" / "sdb");
        tree->Mount("sdb", (base / "media" / "sdb").string());
    }
    void TearDown() override
    {
        RoadGui::TearDown();
        tree.reset();
    }

    std::unique_ptr<testsupport::FakeSysTree> tree;
    fs::path base;
};

TEST_F(ManyDisksGui, TheDiskIsListedBeforeTheLoopDevicesAndASaveWhereItIsMountedIsWarnedAgainst)
{
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    auto* volumes = static_cast<CDeleteRecoveryPartitionDeviceSelectPage*>(sheet->GetPage(WP_DELETE_RECOVERY_VOLUME));
    auto* mode = static_cast<CRecoveryModeSelectPage*>(sheet->GetPage(WP_RECOVERY_MODE));
    QTest::mouseClick(mode->ModeButton(0), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_DELETE_RECOVERY_VOLUME);
    CDeviceSelectCtrl* list = volumes->GetDeviceList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetItemCount() > 0; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled(); }, 30000));
    const QStringList rows = Rows(list);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.front().startsWith(QStringLiteral("sdb"))) << rows.join('|').toStdString();
    EXPECT_TRUE(rows.front().contains(QString::fromStdString((base / "media" / "sdb").string())));
    EXPECT_FALSE(rows.join('|').contains(QStringLiteral("cannot"))) << rows.join('|').toStdString();

    // Scan it: the hint, then the found-file page.
    ASSERT_NO_FATAL_FAILURE(ClickRow(list, 0));
    WhenModal<CHasCheckboxPromptDlg>(
        [&](CHasCheckboxPromptDlg* dlg) { QTest::mouseClick(dlg->OKButton(), Qt::LeftButton); });
    QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
    ASSERT_NO_FATAL_FAILURE(CheckFirstFolder(true));

    // A target in the folder where the scanned disk is mounted: asked, and No keeps the dialog.
    std::vector<MessageBoxRequest> asked;
    CScopedMessageBoxResponder no([&](const MessageBoxRequest& r) {
        asked.push_back(r);
        return IDNO;
    });
    const fs::path onSource = base / "media" / "sdb" / "recovered";
    WhenModal<CSaveFilePathDlg>([&](CSaveFilePathDlg* dlg) {
        CEditPlus* edit = savePage->PathEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(onSource.string()));
        QTest::mouseClick(dlg->OKButton(), Qt::LeftButton);
        QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
    });
    // Were the target taken, the save would run: its result dialog is closed, so that the test ends.
    bool saved = false, watching = true;
    WhenModal<CSaveFileResultDlg>(
        [&](CSaveFileResultDlg*) {
            if (!watching) return; // the later save's own dialog
            saved = true;
            QTest::mouseClick(&resultPage->OkButton(), Qt::LeftButton);
        },
        20000);
    QTest::mouseClick(&sheet->RecoverButton(), Qt::LeftButton);
    watching = false;
    EXPECT_FALSE(saved);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, CResourceLibrary::Instance().LoadString(CSaveFileController::kSameDrive));
    EXPECT_FALSE(fs::exists(onSource));

    // Beside it, in a folder of no mounted device: saved without a question.
    asked.clear();
    SaveTo((base / "elsewhere").string());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(fs::exists(base / "elsewhere"));
}

TEST_F(ManyDisksGui, ThePartitionPageListsTheDiskFirstAndEveryLoopDeviceReadable)
{
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    auto* disks = static_cast<CLostRecoveryDiskDeviceSelectPage*>(sheet->GetPage(WP_LOST_RECOVERY_DISK));
    auto* mode = static_cast<CRecoveryModeSelectPage*>(sheet->GetPage(WP_RECOVERY_MODE));
    QTest::mouseClick(mode->ModeButton(2), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_LOST_RECOVERY_DISK);
    CDeviceSelectCtrl* list = disks->GetDeviceList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetItemCount() > 0; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled(); }, 30000));
    EXPECT_EQ(list->GetItemCount(), 23);
    const QStringList rows = Rows(list);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.front().startsWith(QStringLiteral("sdb"))) << rows.join('|').toStdString();
    EXPECT_FALSE(rows.join('|').contains(QStringLiteral("only the first"))) << rows.join('|').toStdString();
    for (int i = 0; i < list->GetItemCount(); ++i) EXPECT_NE(list->GetItemData(i), nullptr) << i;
}

TEST_F(ManyDisksGui, APreviousRecoveryOfADiskThatIsGoneIsRefusedWithItsReason)
{
    // A partition recovery of sdb saved as the device page saves it.
    const std::string state = (dir / "saved.rdf").string();
    {
        CStorageDeviceList found;
        CVolumeDeviceRecordList none;
        CCollectDiskDevice().CollectDiskDevice(found);
        IStorageDevice* sdb = nullptr;
        for (IStorageDevice* d : found)
            if (fs::path(static_cast<CDiskDevice*>(d)->GetDevicePath()).filename() == "sdb") sdb = d;
        ASSERT_NE(sdb, nullptr);
        CRSDataEx w(CRSData::kModeWrite);
        ASSERT_TRUE(w.Open(state.c_str(), true));
        w.SetKind(3);
        CRSDeviceSerializer serializer;
        serializer.Attach(&w);
        EXPECT_TRUE(serializer.SaveDisk(MakeDiskDeviceRecord(sdb, none)));
        w.Close();
        ReleaseCollectedDevices(found, none);
    }
    // The page's own ways back once the test ends, however it ends.
    struct Defaults {
        ~Defaults()
        {
            CLostRecoveryDiskDeviceSelectController::SetPreviousRecoveryText([](IWizardPageController* c) {
                char info[260];
                return ReadRecoveryResultInfo(c, info, sizeof info) ? std::string(info) : std::string();
            });
            CLostRecoveryDiskDeviceSelectController::SetStateRestorer(
                [](IWizardPageController* c) { return RestoreRecoveryStateWithProgress(c) != 0; });
        }
    } defaults;
    // The disk is unplugged; another one is there.
    tree->Remove("sdb");
    tree->AddDisk("sdc", 4096);
    CLostRecoveryDiskDeviceSelectController::SetPreviousRecoveryText(
        [](IWizardPageController*) { return std::string("sdb (saved)"); });
    CLostRecoveryDiskDeviceSelectController::SetStateRestorer([state](IWizardPageController* c) {
        CRSDataEx r(CRSData::kModeRead);
        if (!r.Open(state.c_str(), false)) return false;
        bool restored = false;
        try {
            restored = c->RestoreState(&r, nullptr) != 0;
        } catch (const std::exception&) { // a damaged state file
        }
        r.Close();
        return restored;
    });
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    auto* disks = static_cast<CLostRecoveryDiskDeviceSelectPage*>(sheet->GetPage(WP_LOST_RECOVERY_DISK));
    auto* mode = static_cast<CRecoveryModeSelectPage*>(sheet->GetPage(WP_RECOVERY_MODE));
    QTest::mouseClick(mode->ModeButton(2), Qt::LeftButton);
    CDeviceSelectCtrl* list = disks->GetDeviceList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetItemCount() > 0; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled(); }, 30000));
    ASSERT_EQ(list->GetItemData(0), nullptr); // "Previous Recovery..."
    ASSERT_NO_FATAL_FAILURE(ClickRow(list, 0));
    const std::vector<QString> told =
        wizardtest::MessagesShownDuring([&] { QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton); });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].toStdString(),
              (wizardtest::StringText(CLostRecoveryDiskDeviceSelectController::kRestoreFailed) +
               QStringLiteral("\n\nThe disk ACME BIG DISK (serial S-B) of the saved recovery is not connected."))
                  .toStdString());
    EXPECT_EQ(sheet->GetCurrentIndex(), WP_LOST_RECOVERY_DISK);
}

} // namespace
