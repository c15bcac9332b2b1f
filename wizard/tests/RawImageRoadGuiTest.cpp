// A Linux user on a machine whose disks cannot be read: each device page shows the disk greyed with the
// system's reason and says what to do, and a raw image file opened with Ctrl+O (or the image menu's
// "Open Raw Image") goes down the road to saved files. Deleted-file recovery scans the image's one volume at
// once; partition recovery searches the image as a disk. The folders made are named after the image file,
// never after a drive letter. Such a file's row is imaged by "Disk Image" (no root needed to read it), and the
// image made is listed under its own file's name. Screenshots of the three device pages in this state.
#include "wizard/CWizardSheet.h"

#include "controller/CCompleteRecoveryPartitionDeviceSelectController.h"
#include "controller/CDeleteRecoveryPartitionDeviceSelectController.h"
#include "controller/CLostRecoveryDiskDeviceSelectController.h"
#include "controller/CLostRecoveryPartitionDeviceSelectController.h"
#include "controller/CLostRecoveryScanPartitionDeviceSelectController.h"
#include "controller/LostPartitionSearch.h"
#include "controls/CHasCheckboxPromptDlg.h"
#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "controls/QtTranslations.h"
#include "core/CRecoverySettings.h"
#include "storage/diskimage/CImageFileDeviceWithDecompress.h"
#include "tests/support/FixtureManifests.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/CDeviceSelectView.h"
#include "wizard/CCompleteRecoveryPartitionDeviceSelectPage.h"
#include "wizard/CDeleteRecoveryPartitionDeviceSelectPage.h"
#include "wizard/CLostRecoveryDiskDeviceSelectPage.h"
#include "wizard/CLostRecoveryPartitionDeviceSelectPage.h"
#include "wizard/CRecoveryModeSelectPage.h"
#include "wizard/CSaveResultPage.h"
#include "wizard/tests/WizardTestSupport.h"

#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTranslator>
#include <QTreeView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace {

using wizardtest::ScreenshotFolder;
using wizardtest::WhenModal;
using wizardtest::WhenPopup;

class RawImageRoadGui : public wizardtest::RoadGui {
protected:
    void SetUp() override
    {
        CDeleteRecoveryPartitionDeviceSelectController::HintFlag() = true;
        CLostRecoveryPartitionDeviceSelectController::HintFlag() = true;
        // The machine's one disk cannot be opened.
        absent = (dir / "absent-disk").string();
        setenv("SALVIX_DISKS", absent.c_str(), 1);
        setenv("SALVIX_DRIVES", "", 1);
    }
    void TearDown() override
    {
        GetLostRecoveryScanPartitionDeviceSelectController()->Reset();
        GetLostRecoveryPartitionDeviceSelectController()->Reset();
        GetLostRecoveryDiskDeviceSelectController()->Reset();
        GetDeleteRecoveryPartitionDeviceSelectController()->Reset();
        GetCompleteRecoveryPartitionDeviceSelectController()->Reset();
        // The images opened here are not listed in the next test.
        GetLostRecoveryDiskDeviceSelectController()->ReleaseImages();
        GetDeleteRecoveryPartitionDeviceSelectController()->ReleaseImages();
        GetCompleteRecoveryPartitionDeviceSelectController()->ReleaseImages();
        RoadGui::TearDown();
        SetLostPartitionSearch({});
    }

    // Page 0's button of the mode; the page's list filled by its worker.
    CDeviceListPage* ChooseMode(int mode, WIZARD_PAGE page)
    {
        auto* modes = static_cast<CRecoveryModeSelectPage*>(sheet->GetPage(WP_RECOVERY_MODE));
        QTest::mouseClick(modes->ModeButton(mode), Qt::LeftButton);
        EXPECT_EQ(sheet->GetCurrentIndex(), page);
        auto* devices = static_cast<CDeviceListPage*>(sheet->GetPage(page));
        EXPECT_TRUE(QTest::qWaitFor([&] { return devices->GetDeviceList()->GetItemCount() > 0; }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled(); }, 30000));
        return devices;
    }

    // The unreadable disk is one greyed row with its reason that a click does not choose, and the page says
    // what to do.
    void ExpectUnreadableDiskShown(CDeviceListPage* page)
    {
        CDeviceSelectCtrl* list = page->GetDeviceList();
        ASSERT_EQ(list->GetItemCount(), 1);
        const CDeviceSelectView::Row& row = list->View()->GetRow(0);
        EXPECT_TRUE(row.disabled);
        EXPECT_EQ(row.cells[0].text, QStringLiteral("absent-disk"));
        // The system's reason, in the interface language.
        const QString reason = CResourceLibrary::Instance().LoadText(QStringLiteral("system.enoent"));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(row.cells[2].text.contains(reason)) << row.cells[2].text.toStdString();
        EXPECT_EQ(row.data, nullptr);
        EXPECT_FALSE(list->View()->Note().isEmpty());
        EXPECT_TRUE(list->View()->Note().contains(QStringLiteral("Ctrl+O")));
        QTest::mouseClick(list->View()->viewport(), Qt::LeftButton, {}, list->View()->RowRect(0).center());
        EXPECT_EQ(list->GetSelectedIndex(), -1);
    }

    // The folders made in out: none named after a drive letter or with a ':' turned into '#'.
    static std::vector<fs::path> MadeFolders(const fs::path& out)
    {
        std::vector<fs::path> made;
        for (const auto& e : fs::directory_iterator(out)) made.push_back(e.path());
        for (const fs::path& p : made) {
            const std::string name = p.filename().string();
            EXPECT_EQ(name.find('#'), std::string::npos) << name;
            EXPECT_FALSE(name.size() >= 2 && name[1] == ':') << name;
        }
        return made;
    }

    // The image menu's "Disk Image" on the selected row of an image file opened with Ctrl+O: it can be chosen,
    // the wizard images the file to <copy>.kxi, and the image joins the list as the row after, named after
    // its own file and holding the raw file's bytes. An image of ours is not imaged again; it can be deleted.
    void ImageTheRawFilesRow(CDeviceListPage* page, const std::string& raw, const std::string& copy)
    {
        CDeviceSelectCtrl* list = page->GetDeviceList();
        const int rows = list->GetItemCount();
        const int row = list->GetSelectedIndex();
        ASSERT_GE(row, 0);
        bool enabled = false;
        bool imaged = false;
        wizardtest::AnswerImageWizard(copy, &imaged);
        WhenPopup(CDeviceListPage::kCmdDiskImage, &enabled);
        QTest::mouseClick(&page->ImageStrip(), Qt::LeftButton);
        ASSERT_TRUE(enabled) << "Disk Image greyed on " << list->View()->GetRow(row).cells[0].text.toStdString();
        ASSERT_TRUE(imaged);
        ASSERT_EQ(list->GetItemCount(), rows + 1);
        const QString made = list->View()->GetRow(rows).cells[0].text;
        EXPECT_TRUE(made.endsWith(QStringLiteral(", ") + QString::fromStdString(fs::path(copy).filename().string()) +
                                  QStringLiteral(".kxi")))
            << made.toStdString();
        EXPECT_FALSE(made.contains(QString::fromStdString(fs::path(raw).filename().string()))) << made.toStdString();

        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CImageFileDeviceWithDecompress image(copy + ".kxi");
        ASSERT_EQ(image.GetSectorCount() * 512, bytes.size());
        std::string read(bytes.size(), '\0');
        ASSERT_TRUE(image.ReadSectors(read.data(), 0, uint32_t(image.GetSectorCount())));
        EXPECT_TRUE(read == bytes) << "the image does not hold the file's bytes";

        ASSERT_NO_FATAL_FAILURE(ClickRow(list, rows));
        WhenPopup(CDeviceListPage::kCmdDiskImage, &enabled);
        QTest::mouseClick(&page->ImageStrip(), Qt::LeftButton);
        EXPECT_FALSE(enabled);
        WhenPopup(CDeviceListPage::kCmdDeleteImage, &enabled);
        QTest::mouseClick(&page->ImageStrip(), Qt::LeftButton);
        EXPECT_TRUE(enabled);
        EXPECT_EQ(list->GetItemCount(), rows);
    }

    std::string absent;
};

// The reason a disk cannot be read is the system's, told in the interface language, not in English.
TEST_F(RawImageRoadGui, TheUnreadableDisksReasonIsInTheInterfaceLanguage)
{
    auto& lib = CResourceLibrary::Instance();
    ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/Deutsch.rcc")));
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    GetRecoverySettings()->m_recoveryMode = 0;
    CDeviceListPage* page = ChooseMode(0, WP_DELETE_RECOVERY_VOLUME);
    ASSERT_EQ(page->GetDeviceList()->GetItemCount(), 1);
    const QString shown = page->GetDeviceList()->View()->GetRow(0).cells[2].text;
    EXPECT_TRUE(shown.contains(QString::fromUtf8("Datei oder Ordner nicht vorhanden"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("No such file"))) << shown.toStdString();
    sheet.reset();
    lib.UnloadLanguageBundle();
}

// The Ctrl+O dialog in each language: titled with the command (not the menu text with its shortcut),
// Qt's own column names translated, and an image file's size and date written as the language writes them,
// not as the system's locale (C here) does.
TEST_F(RawImageRoadGui, TheRawImageDialogWritesSizesAndDatesInTheInterfaceLanguage)
{
    const std::string image = Unpack("fat32");
    const QDateTime modified(QDate(2021, 3, 10), QTime(14, 5));
    const timeval times[2] = {{time_t(modified.toSecsSinceEpoch()), 0}, {time_t(modified.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimes(image.c_str(), times), 0);
    const qint64 size = qint64(fs::file_size(image));
    auto& lib = CResourceLibrary::Instance();
    for (const char* language : {"English", "Deutsch", "Japanese"}) {
        SCOPED_TRACE(language);
        const QString bundle = QString::fromLatin1(language);
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + bundle + ".rcc"));
        std::unique_ptr<QTranslator> qt = InstallQtTranslations(bundle);
        const QLocale locale; // the interface language's, as the translations set it
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        GetRecoverySettings()->m_recoveryMode = 0;
        CDeviceListPage* page = ChooseMode(0, WP_DELETE_RECOVERY_VOLUME);

        QString title, dateHeader, shownSize, shownDate, folderType;
        QStringList cutPlaces;
        bool typeFits = false;
        fs::create_directories(dir.path() / "folder");
        WhenModal<QFileDialog>([&](QFileDialog* dlg) {
            title = dlg->windowTitle();
            dlg->setDirectory(QString::fromStdString(dir.path().string()));
            auto* view = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (!view) {
                ADD_FAILURE() << "the dialog has no detail view";
                dlg->reject();
                return;
            }
            QAbstractItemModel* model = view->model();
            // The folder is listed and its files' details are gathered on the file model's own thread, and the
            // columns are fitted once they are in: the waits below share a minute, which only keeps a fault
            // from hanging the run (each language's dialog fails within it).
            const QDeadlineTimer guard(60000);
            const auto waitFor = [&guard](const auto& cond) {
                return QTest::qWaitFor(cond, int(std::max<qint64>(guard.remainingTime(), 0)));
            };
            int row = -1;
            const bool listed = waitFor([&] {
                for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                    if (model->index(r, 0, view->rootIndex()).data().toString() == QStringLiteral("fat32.img")) row = r;
                return row >= 0;
            });
            EXPECT_TRUE(listed) << "the folder was never listed";
            if (listed) {
                shownSize = model->index(row, 1, view->rootIndex()).data().toString();
                shownDate = model->index(row, 3, view->rootIndex()).data().toString();
            }
            dateHeader = model->headerData(3, Qt::Horizontal).toString();
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                if (model->index(r, 0, view->rootIndex()).data().toString() == QStringLiteral("folder"))
                    folderType = model->index(r, 2, view->rootIndex()).data().toString();
            // At the dialog's own size, every column as wide as what it shows, the type included, and the
            // date in sight, once the listing has been measured.
            typeFits = waitFor([&] {
                for (const int column : {1, 2, 3})
                    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
                        const int text = view->sizeHintForIndex(model->index(r, column, view->rootIndex())).width();
                        if (view->columnWidth(column) < text) return false;
                        if (column == 3 &&
                            view->header()->sectionViewportPosition(3) + text > view->viewport()->width())
                            return false;
                    }
                return true;
            });
            // Every place beside the folder shown whole.
            if (auto* places = dlg->findChild<QListView*>(QStringLiteral("sidebar"))) {
                for (int r = 0; r < places->model()->rowCount(); ++r) {
                    const QModelIndex place = places->model()->index(r, 0);
                    if (places->visualRect(place).width() < places->sizeHintForIndex(place).width() ||
                        places->viewport()->width() < places->sizeHintForIndex(place).width())
                        cutPlaces << place.data().toString();
                }
            }
            dlg->grab().save(ScreenshotFolder() + QStringLiteral("/rawimage-dialog-%1.png").arg(bundle));
            dlg->resize(760, 420);
            dlg->reject();
        });
        sheet->SendCommandToPage(CDeviceListPage::kCmdOpenRawImage);
        EXPECT_EQ(title, lib.LoadText(QStringLiteral("wizard.title.openrawimage")));
        EXPECT_FALSE(title.contains(QStringLiteral("+O")));
        if (bundle != QStringLiteral("English")) {
            EXPECT_NE(dateHeader, QStringLiteral("Date Modified"));
            EXPECT_NE(folderType, QStringLiteral("Folder"));
        }
        EXPECT_FALSE(folderType.isEmpty());
        EXPECT_TRUE(typeFits);
        EXPECT_TRUE(cutPlaces.isEmpty()) << cutPlaces.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(shownSize.toStdString(), locale.formattedDataSize(size).toStdString());
        EXPECT_EQ(shownDate.toStdString(), locale.toString(modified, QLocale::ShortFormat).toStdString());
        if (QLocale::system().name() != locale.name()) {
            EXPECT_NE(shownDate.toStdString(),
                      QLocale::system().toString(modified, QLocale::ShortFormat).toStdString());
        }
        EXPECT_EQ(page->GetDeviceList()->GetItemCount(), 1) << "nothing was opened";
        sheet.reset();
        qt.reset();
        InstallQtTranslations(QStringLiteral("English"));
        lib.UnloadLanguageBundle();
    }
}

// The volume page once a raw image file's row was imaged, in each language: the image's row named after its
// file, no English left in German or Japanese.
TEST_F(RawImageRoadGui, ScreenshotsOfAnImageMadeOfARawFileInEachLanguage)
{
    const std::string image = Unpack("fat32");
    auto& lib = CResourceLibrary::Instance();
    for (const char* language : {"English", "Deutsch", "Japanese"}) {
        SCOPED_TRACE(language);
        const QString bundle = QString::fromLatin1(language);
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + bundle + ".rcc"));
        std::unique_ptr<QTranslator> qt = InstallQtTranslations(bundle);
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        GetRecoverySettings()->m_recoveryMode = 0;
        CDeviceListPage* page = ChooseMode(0, WP_DELETE_RECOVERY_VOLUME);
        wizardtest::AnswerOpenDialog(image);
        WhenModal<CHasCheckboxPromptDlg>(
            [&](CHasCheckboxPromptDlg* dlg) { QTest::mouseClick(dlg->OKButton(), Qt::LeftButton); });
        sheet->SendCommandToPage(CDeviceListPage::kCmdOpenRawImage);
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
        {
            CScopedMessageBoxResponder yes([](const MessageBoxRequest&) { return IDYES; });
            QTest::mouseClick(&sheet->BackButton(), Qt::LeftButton);
        }
        CDeviceSelectCtrl* list = page->GetDeviceList();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled() && list->GetItemCount() == 2; }, 30000));
        ASSERT_NO_FATAL_FAILURE(ClickRow(list, 1));
        bool imaged = false;
        wizardtest::AnswerImageWizard((dir / ("fat32-" + std::string(language))).string(), &imaged);
        WhenPopup(CDeviceListPage::kCmdDiskImage);
        QTest::mouseClick(&page->ImageStrip(), Qt::LeftButton);
        ASSERT_TRUE(imaged);
        ASSERT_EQ(list->GetItemCount(), 3);
        ASSERT_NO_FATAL_FAILURE(ClickRow(list, 2));
        wizardtest::SavePageInEveryForm(&frame, ScreenshotFolder() + QStringLiteral("/devices-image-made-") + bundle);
        sheet.reset();
        GetDeleteRecoveryPartitionDeviceSelectController()->ReleaseImages();
        qt.reset();
        InstallQtTranslations(QStringLiteral("English"));
        lib.UnloadLanguageBundle();
    }
}

TEST_F(RawImageRoadGui, DeletedFilesOfARawImageOpenedFromTheImageMenu)
{
    const auto expected = testsupport::DeletedFileExpectations("fat32", testsupport::ManifestKind::Fat);
    ASSERT_FALSE(expected.empty());
    const std::string image = Unpack("fat32");
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    GetRecoverySettings()->m_recoveryMode = 0;
    CDeviceListPage* page = ChooseMode(0, WP_DELETE_RECOVERY_VOLUME);
    ASSERT_NO_FATAL_FAILURE(ExpectUnreadableDiskShown(page));
    page->grab().save(ScreenshotFolder() + QStringLiteral("/devices-deleted-unreadable.png"));

    // The image menu names the command with its shortcut; its dialog offers the raw extensions first.
    bool enabled = false;
    WhenPopup(CDeviceListPage::kCmdOpenRawImage, &enabled);
    QStringList filters;
    wizardtest::AnswerOpenDialog(image, &filters);
    bool hinted = false;
    WhenModal<CHasCheckboxPromptDlg>([&](CHasCheckboxPromptDlg* dlg) {
        hinted = true;
        QTest::mouseClick(dlg->OKButton(), Qt::LeftButton);
    });
    QTest::mouseClick(&page->ImageStrip(), Qt::LeftButton);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(filters, CDeviceListPage::RawImageFilters());
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters[0].contains(QStringLiteral("*.img")));
    EXPECT_TRUE(filters[0].contains(QStringLiteral("*.dd")));
    // The one volume of the image was scanned at once.
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
    EXPECT_TRUE(hinted);
    EXPECT_EQ(GetRecoverySettings()->m_selectedDeviceName, "fat32.img");
    ASSERT_NO_FATAL_FAILURE(CheckFirstFolder(true));
    const fs::path out = dir / "recovered";
    SaveTo(out.string());
    const std::vector<fs::path> made = MadeFolders(out);
    ASSERT_EQ(made.size(), 1u);
    const auto saved = testsupport::SavedFiles(made[0]);
    for (const testsupport::ExpectedFile& e : expected) {
        SCOPED_TRACE(e.path);
        auto found = saved.find(e.path);
        ASSERT_NE(found, saved.end());
        EXPECT_EQ(found->second.sha256, e.sha256);
    }

    // Back on the volume page the file's row is imaged.
    {
        CScopedMessageBoxResponder yes([](const MessageBoxRequest&) { return IDYES; });
        QTest::mouseClick(&sheet->BackButton(), Qt::LeftButton);
    }
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_DELETE_RECOVERY_VOLUME);
    CDeviceSelectCtrl* list = page->GetDeviceList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled() && list->GetItemCount() == 2; }, 30000));
    ASSERT_NO_FATAL_FAILURE(ClickRow(list, 1));
    ASSERT_NO_FATAL_FAILURE(ImageTheRawFilesRow(page, image, (dir / "fat32-copy").string()));
}

TEST_F(RawImageRoadGui, ALostPartitionOfARawImageOpenedWithCtrlO)
{
    const std::string label = "LOSTNTFS";
    const auto expected = wizardtest::LostDiskFiles(label);
    ASSERT_FALSE(expected.empty());
    const std::string image = Unpack("lost-disk");
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    GetRecoverySettings()->m_recoveryMode = 2;
    CDeviceListPage* page = ChooseMode(2, WP_LOST_RECOVERY_DISK);
    ASSERT_NO_FATAL_FAILURE(ExpectUnreadableDiskShown(page));
    page->grab().save(ScreenshotFolder() + QStringLiteral("/devices-lost-unreadable.png"));

    wizardtest::AnswerOpenDialog(image);
    sheet->SendCommandToPage(CDeviceListPage::kCmdOpenRawImage);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_LOST_RECOVERY_PARTITION);
    auto* partitions = static_cast<CLostRecoveryPartitionDeviceSelectPage*>(sheet->GetPage(WP_LOST_RECOVERY_PARTITION));
    CDeviceSelectCtrl* list = partitions->GetDeviceList();
    int row = -1;
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (auto* r = static_cast<CLostPartitionRecord*>(list->GetItemData(i)); r && label == r->szLabel) row = i;
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(ClickRow(list, row));
    WhenModal<CHasCheckboxPromptDlg>(
        [&](CHasCheckboxPromptDlg* dlg) { QTest::mouseClick(dlg->OKButton(), Qt::LeftButton); });
    QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
    ASSERT_NO_FATAL_FAILURE(CheckFirstFolder(true));
    const fs::path out = dir / "recovered";
    SaveTo(out.string());
    const std::vector<fs::path> made = MadeFolders(out);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].filename().string().rfind("lost-disk.img (", 0), 0u) << made[0];
    const auto saved = testsupport::SavedFiles(made[0]);
    EXPECT_EQ(saved.size(), expected.size());
    for (const auto& [path, sha] : expected) {
        auto found = saved.find(path.substr(1));
        ASSERT_NE(found, saved.end()) << path;
        EXPECT_EQ(found->second.sha256, sha);
    }
    // Back on the disk page the image stays listed beside the unreadable disk.
    {
        CScopedMessageBoxResponder yes([](const MessageBoxRequest&) { return IDYES; });
        QTest::mouseClick(&sheet->BackButton(), Qt::LeftButton);
    }
    QTest::mouseClick(&sheet->BackButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->GetCurrentIndex(), WP_LOST_RECOVERY_DISK);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->GetDeviceList()->GetItemCount() == 2 && frame.isEnabled(); }, 30000));
    EXPECT_TRUE(page->GetDeviceList()->View()->Note().isEmpty());
    // Its row is imaged as a disk's would be.
    ASSERT_NO_FATAL_FAILURE(ClickRow(page->GetDeviceList(), 1));
    ASSERT_NO_FATAL_FAILURE(ImageTheRawFilesRow(page, image, (dir / "disk-copy").string()));
}

TEST_F(RawImageRoadGui, TheFormatPageShowsTheUnreadableDiskAndWhatToDo)
{
    ASSERT_NO_FATAL_FAILURE(OpenSheet());
    GetRecoverySettings()->m_recoveryMode = 1;
    CDeviceListPage* page = ChooseMode(1, WP_COMPLETE_RECOVERY_DEVICE);
    ASSERT_NO_FATAL_FAILURE(ExpectUnreadableDiskShown(page));
    page->grab().save(ScreenshotFolder() + QStringLiteral("/devices-format-unreadable.png"));
}

} // namespace
