// The device pages over a fake machine of many loop devices (a desktop with snap packages), through the real
// widgets offscreen: the machine's own disk is listed and readable before every loop device, and a save
// target in the folder where the scanned disk is mounted is warned against, by device and mount point.
#include "wizard/CWizardSheet.h"

#include "controller/CDeleteRecoveryPartitionDeviceSelectController.h"
#include "controller/CSaveFileController.h"
#include "controls/CResourceLibrary.h"
#include "controls/CHasCheckboxPromptDlg.h"
#include "controls/CEditPlus.h"
#include "controls/MessageBox.h"
#include "core/CRecoverySettings.h"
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
    bool saved = false;
    WhenModal<CSaveFileResultDlg>(
        [&](CSaveFileResultDlg*) {
            saved = true;
            QTest::mouseClick(&resultPage->OkButton(), Qt::LeftButton);
        },
        20000);
    QTest::mouseClick(&sheet->RecoverButton(), Qt::LeftButton);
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

} // namespace
