// What a search found reaches the user through the real wizard widgets, offscreen: format recovery of a whole
// disk shows every partition holding files before it builds one; the found partitions of partition recovery
// say where they lie, and a built one keeps its label; an import never replaces a saved scan unasked; a failed
// export says why; the file dialogs start in the user's home folder.
#include "controller/CCompleteRecoveryPartitionDeviceSelectController.h"
#include "controller/CCompleteRecoveryScanPartitionDeviceSelectController.h"
#include "controller/CFileSelectController.h"
#include "controller/CLostRecoveryDiskDeviceSelectController.h"
#include "controller/CLostRecoveryPartitionDeviceSelectController.h"
#include "controller/CLostRecoveryScanPartitionDeviceSelectController.h"
#include "controls/CExtendHeaderCtrl.h"
#include "controls/CExtendListCtrl.h"
#include "controls/CHasCheckboxPromptDlg.h"
#include "controls/CResourceLibrary.h"
#include "controls/CTabCtrlPlus.h"
#include "controls/MessageBox.h"
#include "controls/SystemReason.h"
#include "core/CRecoverySettings.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "platform/Folders.h"
#include "storage/recoverystate/CMBKArchive.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/CIntelligentSearchingDialog.h"
#include "views/devices/CMultipleChoosePartitionListCtrl.h"
#include "views/devices/PartitionWhereText.h"
#include "views/diskimage/DiskImageFileDialog.h"
#include "views/files/CFileListCtrl.h"
#include "views/files/CFileTreeCtrl.h"
#include "views/search/CSearchFileDlg.h"
#include "wizard/CCompleteRecoveryPartitionDeviceSelectPage.h"
#include "wizard/CCompleteRecoveryScanPartitionDeviceSelectPage.h"
#include "wizard/CFileSelectPage.h"
#include "wizard/CLostRecoveryDiskDeviceSelectPage.h"
#include "wizard/CLostRecoveryPartitionDeviceSelectPage.h"
#include "wizard/CRecoveryModeSelectPage.h"
#include "wizard/StateArchiveImport.h"
#include "wizard/tests/WizardTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

using wizardtest::WhenModal;
using wizardtest::WhenPopup;

// Shows each intelligent-search dialog to look as it leaves the screen, with the figures it ends on.
class SearchDialogLook : public QObject {
public:
    explicit SearchDialogLook(std::function<void(QWidget*)> look) : m_look(std::move(look))
    {
        qApp->installEventFilter(this);
    }
    ~SearchDialogLook() override { qApp->removeEventFilter(this); }
    SearchDialogLook(const SearchDialogLook&) = delete;
    SearchDialogLook& operator=(const SearchDialogLook&) = delete;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            if (auto* dlg = qobject_cast<CIntelligentSearchingDialog*>(o)) m_look(dlg);
        return false;
    }

private:
    std::function<void(QWidget*)> m_look;
};

void ClearStateFolder()
{
    std::error_code ec;
    for (const fs::directory_entry& f : fs::directory_iterator(plat::StateFolder(), ec))
        if (f.path().extension() == ".rdf") fs::remove(f.path(), ec);
}

class FoundEverythingGui : public wizardtest::RoadGui {
protected:
    void SetUp() override
    {
        CRecoverySettings* s = GetRecoverySettings();
        s->m_recoveryMode = 1;
        s->m_manuallySelectHistoricalPartitions = 0;
        s->m_recoverRawFiles = 1;
        s->m_rawFilesOnly = 0;
        CLostRecoveryPartitionDeviceSelectController::HintFlag() = false;
    }
    void TearDown() override
    {
        GetCompleteRecoveryScanPartitionDeviceSelectController()->Reset();
        GetCompleteRecoveryPartitionDeviceSelectController()->Reset();
        GetLostRecoveryScanPartitionDeviceSelectController()->Reset();
        GetLostRecoveryPartitionDeviceSelectController()->Reset();
        GetLostRecoveryDiskDeviceSelectController()->Reset();
        GetLostRecoveryDiskDeviceSelectController()->ReleaseImages();
        RoadGui::TearDown();
        CLostRecoveryPartitionDeviceSelectController::HintFlag() = true;
    }

    // A sheet on page 0, then the mode's button (1 format, 2 partition recovery) and its filled device list.
    void OpenMode(int button)
    {
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        devices = static_cast<CCompleteRecoveryPartitionDeviceSelectPage*>(sheet->GetPage(WP_COMPLETE_RECOVERY_DEVICE));
        scanPage = static_cast<CCompleteRecoveryScanPartitionDeviceSelectPage*>(
            sheet->GetPage(WP_COMPLETE_RECOVERY_SCAN_PARTITION));
        disks = static_cast<CLostRecoveryDiskDeviceSelectPage*>(sheet->GetPage(WP_LOST_RECOVERY_DISK));
        found = static_cast<CLostRecoveryPartitionDeviceSelectPage*>(sheet->GetPage(WP_LOST_RECOVERY_PARTITION));
        auto* mode = static_cast<CRecoveryModeSelectPage*>(sheet->GetPage(WP_RECOVERY_MODE));
        QTest::mouseClick(mode->ModeButton(button), Qt::LeftButton);
        CDeviceSelectPage* page = button == 2 ? static_cast<CDeviceSelectPage*>(disks) : devices;
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->GetDeviceList()->GetItemCount() > 0; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled(); }, 30000));
    }

    // Ctrl+O on the format device page, answered with path: the search of the image runs before this returns.
    void OpenRawImage(const std::string& path)
    {
        bool asked = false;
        wizardtest::AnswerOpenDialog(path, nullptr, &asked);
        sheet->SendCommandToPage(CCompleteRecoveryPartitionDeviceSelectPage::kCmdOpenRawImage);
        EXPECT_TRUE(asked);
    }

    // The files the found-file page shows.
    uint64_t FilesShown()
    {
        CFileSystemNode* root = files->GetRoot();
        FileTreeStatistics statistics;
        return root && root->GetStatistics(statistics) ? statistics.files : 0;
    }

    CCompleteRecoveryPartitionDeviceSelectPage* devices = nullptr;
    CCompleteRecoveryScanPartitionDeviceSelectPage* scanPage = nullptr;
    CLostRecoveryDiskDeviceSelectPage* disks = nullptr;
    CLostRecoveryPartitionDeviceSelectPage* found = nullptr;
};

// A whole disk holding FAT32, NTFS and ext2 partitions, searched in format recovery: every partition the search
// recommends is ticked. Without the manual option, where none holding files is left out, all three are built at
// once and the found-file page shows every file of the disk; with it, the list shows them ticked first, and Back
// from the files returns to it.
TEST_F(FoundEverythingGui, FormatRecoveryOfAWholeDiskShowsEveryPartitionWithFiles)
{
    const std::string disk = Unpack("lost-disk");
    size_t expected = 0;
    for (const char* label : {"LOSTFAT32", "LOSTNTFS", "LOSTEXT2"}) expected += wizardtest::LostDiskFiles(label).size();
    UseImage(Unpack("fat32"));
    ASSERT_NO_FATAL_FAILURE(OpenMode(1));
    ASSERT_NO_FATAL_FAILURE(OpenRawImage(disk));
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
    EXPECT_EQ(FilesShown(), expected);

    sheet.reset();
    GetCompleteRecoveryScanPartitionDeviceSelectController()->Reset();
    GetCompleteRecoveryPartitionDeviceSelectController()->Reset();
    GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 1;
    UseImage(Unpack("fat32"));
    ASSERT_NO_FATAL_FAILURE(OpenMode(1));
    ASSERT_NO_FATAL_FAILURE(OpenRawImage(disk));
    GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 0;
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
    CMultipleChoosePartitionListCtrl* list = scanPage->PartitionList();
    for (const uint64_t start : {63ull, 81920ull, 112455ull}) {
        SCOPED_TRACE(start);
        const int row = wizardtest::ScanRowAt(scanPage, start);
        ASSERT_GE(row, 0);
        EXPECT_GT(static_cast<CSearchedPartitionInfo*>(list->GetItemPartition(row))->dRank, 0.0);
        EXPECT_TRUE(list->GetCheck(row));
    }
    ASSERT_EQ(list->GetCheckedCount(), 3);
    CScopedMessageBoxResponder yes([](const MessageBoxRequest&) { return IDYES; });
    QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
    EXPECT_EQ(FilesShown(), expected);
    QTest::mouseClick(&sheet->BackButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->GetCurrentIndex(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
}

// Partition recovery: each found partition's row says where it starts, and the folder of a built one (and so
// the folder it is saved in) carries the label the search found.
TEST_F(FoundEverythingGui, FoundPartitionsSayWhereTheyLieAndKeepTheirLabels)
{
    GetRecoverySettings()->m_recoveryMode = 0;
    setenv("SALVIX_DRIVES", "", 1);
    UseImage(Unpack("lost-disk"), false);
    ASSERT_NO_FATAL_FAILURE(OpenMode(2));
    ASSERT_NO_FATAL_FAILURE(ClickRow(disks->GetDeviceList(), 0));
    QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_LOST_RECOVERY_PARTITION);
    const QStringList shown = wizardtest::ShownTexts(found);
    for (const uint64_t start : {63ull, 81920ull, 112455ull}) {
        const QString where = PartitionWhereText(start, 512);
        EXPECT_TRUE(where.contains(QString::number(start)));
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.contains(where); }))
            << where.toStdString() << "\n"
            << shown.join('\n').toStdString();
    }
    CDeviceSelectCtrl* rows = found->GetDeviceList();
    int ntfs = -1;
    for (int i = 0; i < rows->GetItemCount(); ++i)
        if (auto* r = static_cast<CLostPartitionRecord*>(rows->GetItemData(i));
            r && std::string(r->szLabel) == "LOSTNTFS")
            ntfs = i;
    ASSERT_GE(ntfs, 0);
    ASSERT_NO_FATAL_FAILURE(ClickRow(rows, ntfs));
    QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
    CFileNode* folder = files->GetRoot()->GetFirstChild();
    ASSERT_TRUE(folder && folder->GetProperties());
    EXPECT_NE(std::string(folder->GetProperties()->GetName()).find("LOSTNTFS"), std::string::npos)
        << folder->GetProperties()->GetName();
}

// An import asks before it replaces a saved scan, also one the page does not list (a scan of another mode):
// No leaves the state folder as it was. The open dialog starts in the user's home folder.
TEST_F(FoundEverythingGui, AnImportAsksBeforeReplacingASavedScanThePageDoesNotList)
{
    UseImage(Unpack("fat32"));
    ClearStateFolder();
    const fs::path kept = plat::StateFolder() / "lrtemp.rdf";
    std::ofstream(kept, std::ios::binary) << "a saved partition search";
    // A whole container holding a state file of that name.
    const fs::path source = dir / "state-source";
    fs::create_directories(source);
    std::ofstream(source / "lrtemp.rdf", std::ios::binary) << std::string(3000, 'x');
    CMBKArchive packer(false);
    ASSERT_TRUE(packer.ScanFolder(source));
    const fs::path archive = dir / "other.rsf";
    ASSERT_TRUE(packer.Pack(archive.c_str()));

    ASSERT_NO_FATAL_FAILURE(OpenMode(1));
    std::vector<QString> told;
    QString startedIn;
    {
        diskimg::CScopedFileDialogResponder answer([&](const diskimg::FileDialogRequest& request) {
            startedIn = request.suggested;
            return QString::fromStdString(archive.string());
        });
        CScopedMessageBoxResponder no([&](const MessageBoxRequest& r) {
            told.push_back(r.text);
            return (r.type & 0xF) == MB_YESNO ? IDNO : IDOK;
        });
        sheet->SendCommandToPage(CCompleteRecoveryPartitionDeviceSelectPage::kCmdImportState);
    }
    EXPECT_EQ(startedIn, QDir::homePath());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], CResourceLibrary::Instance().LoadText(QString::fromLatin1(kImportReplaceKey)));
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a saved partition search");
    ClearStateFolder();
}

// An export that the system refuses says why, in the interface language; its save dialog starts in the
// user's home folder with the suggested name.
TEST_F(FoundEverythingGui, AFailedExportSaysWhy)
{
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(CResourceLibrary::Instance().LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") +
                                                                    language + ".rcc"));
        UseImage(Unpack("format-fat32-as-ntfs"));
        ASSERT_NO_FATAL_FAILURE(OpenMode(1));
        ASSERT_NO_FATAL_FAILURE(ClickRow(devices->GetDeviceList(), 0));
        QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
        // The FAT and the NTFS formatted over it are listed first; Next builds both.
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
        QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
        QString suggested;
        std::vector<QString> told;
        {
            diskimg::CScopedFileDialogResponder answer([&](const diskimg::FileDialogRequest& request) {
                suggested = request.suggested;
                return QString::fromStdString((dir / "no such folder" / "search.rsf").string());
            });
            CScopedMessageBoxResponder ok([&](const MessageBoxRequest& r) {
                told.push_back(r.text);
                return IDOK;
            });
            WhenPopup(CFileSelectPage::kCmdExportState);
            QTest::mouseClick(&files->ToolsBar(), Qt::LeftButton);
        }
        EXPECT_TRUE(suggested.startsWith(QDir::homePath() + QLatin1Char('/'))) << suggested.toStdString();
        EXPECT_TRUE(suggested.endsWith(QStringLiteral(".rsf"))) << suggested.toStdString();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].contains(SystemReasonText(ENOENT))) << told[0].toStdString();
        if (language != QStringLiteral("English")) {
            EXPECT_FALSE(told[0].contains(QStringLiteral("No such file"))) << told[0].toStdString();
        }
        sheet.reset();
        GetCompleteRecoveryScanPartitionDeviceSelectController()->Reset();
        GetCompleteRecoveryPartitionDeviceSelectController()->Reset();
        CResourceLibrary::Instance().UnloadLanguageBundle();
    }
}

// Ctrl+O's open dialog starts in the user's home folder, never in the folder the program was started from.
TEST_F(FoundEverythingGui, TheRawImageDialogStartsInTheHomeFolder)
{
    UseImage(Unpack("fat32"));
    ASSERT_NO_FATAL_FAILURE(OpenMode(1));
    QString startedIn;
    WhenModal<QFileDialog>([&](QFileDialog* dlg) {
        startedIn = dlg->directory().absolutePath();
        dlg->reject();
    });
    sheet->SendCommandToPage(CCompleteRecoveryPartitionDeviceSelectPage::kCmdOpenRawImage);
    EXPECT_EQ(startedIn, QDir(QDir::homePath()).absolutePath());
}

// The pages and dialogs of these roads in each language, each grabbed and its texts listed; no English text
// of the program's own may be left in another language: the search's progress dialog with the figure it ends
// on, the scan-partition page of a whole disk, the found files, their Find, Search (and its results with their
// folders) and File Properties dialogs, the box that ends a recovery, and the found partitions of partition
// recovery.
TEST_F(FoundEverythingGui, ScreenshotsInEachLanguage)
{
    auto& lib = CResourceLibrary::Instance();
    const QString folder = wizardtest::ScreenshotFolder();
    const std::string disk = Unpack("lost-disk");
    const auto grabDialog = [](QWidget* dlg, const QString& path) {
        const QStringList shown = wizardtest::ShownTexts(dlg);
        EXPECT_TRUE(dlg->grab().save(path + QStringLiteral(".png")));
        const QStringList left = wizardtest::EnglishLeftIn(shown);
        EXPECT_TRUE(left.isEmpty()) << path.toStdString() << ": " << left.join(QStringLiteral("; ")).toStdString();
    };
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        const QString prefix = folder + QStringLiteral("/found-everything-%1").arg(language);
        GetRecoverySettings()->m_recoveryMode = 1;
        UseImage(Unpack("fat32"));
        ASSERT_NO_FATAL_FAILURE(OpenMode(1));
        // With the manual option the found partitions are listed before anything is built.
        GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 1;
        {
            SearchDialogLook look([&](QWidget* dlg) { grabDialog(dlg, prefix + QStringLiteral("-search")); });
            ASSERT_NO_FATAL_FAILURE(OpenRawImage(disk));
        }
        GetRecoverySettings()->m_manuallySelectHistoricalPartitions = 0;
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_COMPLETE_RECOVERY_SCAN_PARTITION);
        // Every heading of the found-partition list is shown whole.
        CExtendHeaderCtrl* header = scanPage->PartitionList()->List()->Header();
        for (int i = 0; i < header->count(); ++i)
            EXPECT_LE(QFontMetrics(header->font()).horizontalAdvance(header->GetItemText(i)) + 12,
                      header->sectionSize(i))
                << header->GetItemText(i).toStdString();
        wizardtest::SavePageInEveryForm(&frame, prefix + QStringLiteral("-partitions"));
        QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
        // A file of the first folder chosen in the list.
        CFileNode* file = files->GetRoot()->GetFirstChild();
        while (file && file->GetFirstChild()) file = file->GetFirstChild();
        ASSERT_TRUE(file);
        files->FileList()->ShowFolder(files->GetRoot(), file->GetParent(), nullptr);
        files->FileList()->SelectNode(file);
        wizardtest::SavePageInEveryForm(&frame, prefix + QStringLiteral("-files"));
        bool propertiesShown = false, findShown = false;
        WhenModal<QDialog>([&](QDialog* dlg) {
            propertiesShown = true;
            grabDialog(dlg, prefix + QStringLiteral("-properties"));
            dlg->reject();
        });
        sheet->SendCommandToPage(CFileSelectPage::kCmdFileProperties);
        EXPECT_TRUE(propertiesShown);
        WhenModal<QDialog>([&](QDialog* dlg) {
            findShown = true;
            grabDialog(dlg, prefix + QStringLiteral("-find"));
            dlg->reject();
        });
        sheet->SendCommandToPage(CFileSelectPage::kCmdFind);
        EXPECT_TRUE(findShown);
        // A search for every file: its results say in which folder each lies.
        bool searchShown = false;
        WhenModal<CSearchFileDlg>([&](CSearchFileDlg* dlg) {
            searchShown = true;
            grabDialog(dlg, prefix + QStringLiteral("-search-dialog"));
            dlg->NameEdit()->setFocus();
            dlg->NameEdit()->selectAll();
            QTest::keyClicks(dlg->NameEdit(), QStringLiteral("*"));
            QTest::keyClick(dlg->NameEdit(), Qt::Key_Return);
        });
        sheet->SendCommandToPage(CFileSelectPage::kCmdSearch);
        EXPECT_TRUE(searchShown);
        const QStringList results = wizardtest::ShownTexts(files);
        EXPECT_TRUE(results.contains(lib.LoadText(QStringLiteral("files.column.folder"))))
            << results.join('\n').toStdString();
        wizardtest::SavePageInEveryForm(&frame, prefix + QStringLiteral("-search-results"));
        // The results show their tab beside the files' one: a click on the files' tab, where a user sees it,
        // leads back to the folder tree.
        CTabCtrlPlus* tabs = files->TabStrip();
        ASSERT_EQ(tabs->GetItemCount(), 2);
        EXPECT_EQ(tabs->GetCurSel(), 1);
        const QRect filesTab = ToQRect(tabs->GetItem(0)->Rect());
        EXPECT_GE(filesTab.height(), 16);
        EXPECT_EQ(tabs->childAt(filesTab.center()), nullptr) << "the files' tab is covered";
        QTest::mouseClick(tabs, Qt::LeftButton, {}, filesTab.center());
        EXPECT_EQ(tabs->GetCurSel(), 0);
        EXPECT_TRUE(files->Tree()->isVisible());
        EXPECT_FALSE(files->SearchList()->isVisible());
        wizardtest::SavePageInEveryForm(&frame, prefix + QStringLiteral("-back-to-files"));
        // The box that ends a recovery of the first partition's files, ticked in the files' tab.
        ASSERT_NO_FATAL_FAILURE(CheckFirstFolder(false));
        bool resultShown = false;
        SaveTo((dir / ("saved-" + language.toStdString())).string(), QString(), [&](QWidget* dlg) {
            resultShown = true;
            grabDialog(dlg, prefix + QStringLiteral("-result"));
        });
        EXPECT_TRUE(resultShown);
        sheet.reset();
        GetCompleteRecoveryScanPartitionDeviceSelectController()->Reset();
        GetCompleteRecoveryPartitionDeviceSelectController()->Reset();

        // Partition recovery's found partitions.
        GetRecoverySettings()->m_recoveryMode = 0;
        setenv("SALVIX_DRIVES", "", 1);
        UseImage(disk, false);
        ASSERT_NO_FATAL_FAILURE(OpenMode(2));
        ASSERT_NO_FATAL_FAILURE(ClickRow(disks->GetDeviceList(), 0));
        QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_LOST_RECOVERY_PARTITION);
        wizardtest::SavePageInEveryForm(&frame, prefix + QStringLiteral("-found-partitions"));
        sheet.reset();
        GetLostRecoveryPartitionDeviceSelectController()->Reset();
        GetLostRecoveryDiskDeviceSelectController()->Reset();
        GetLostRecoveryDiskDeviceSelectController()->ReleaseImages();
        lib.UnloadLanguageBundle();
    }
}

} // namespace
