// The road tests' shared sheet, clicks and saving.
#include "wizard/tests/WizardTestSupport.h"

#include "controls/CEditPlus.h"
#include "controls/CExtendListCtrl.h"
#include "controls/CExtendListRow.h"
#include "controls/CResourceLibrary.h"
#include "controls/CXPMenu.h"
#include "controls/MessageBox.h"
#include "controls/Win32Types.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/IFileProperties.h"
#include "tests/support/FixtureManifests.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/CDeviceSelectView.h"
#include "views/devices/CIntelligentSearchingDialog.h"
#include "views/devices/CMultipleChoosePartitionListCtrl.h"
#include "views/diskimage/CImageDiskMasterDlg.h"
#include "views/files/CFileTreeCtrl.h"
#include "views/files/CTreeCtrlPlus.h"
#include "views/saving/CSaveFilePathDlg.h"
#include "views/saving/CSaveFileResultDlg.h"
#include "wizard/CFileSelectPage.h"
#include "wizard/CSaveFilePage.h"
#include "wizard/CSaveResultPage.h"
#include "wizard/CScanPartitionDeviceSelectPage.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace wizardtest {

// Every message box asked for while act runs is recorded by its text, in the order asked, and
// answered with IDOK. The responder is a local, so it is destroyed when this function returns and
// boxes shown later are not handled by it.
std::vector<QString> MessagesShownDuring(const std::function<void()>& act)
{
    std::vector<QString> told;
    CScopedMessageBoxResponder ok([&](const MessageBoxRequest& r) {
        told.push_back(r.text);
        return IDOK;
    });
    act();
    return told;
}

QString StringText(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id);
}

// Arms a 20 ms poll that waits for a popup menu to become active, so it must be called before the
// code that opens the menu. The timer's parent is the per-test owner, so a menu that never appears
// leaves the poll running only as long as that owner lives.
void WhenPopup(unsigned command, bool* enabled)
{
    auto* timer = new QTimer(testsupport::PerTestOwner());
    QObject::connect(timer, &QTimer::timeout, [timer, command, enabled] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Until a popup is active, each tick returns here and the timer keeps running.
        if (!menu) return;
        // Stopping and deleting the timer here makes the handler act on one menu only.
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            // Actions are matched by their command id, not by their text, so the same call works
            // in every language.
            if (CXPMenu::CommandId(action) != command) continue;
            // With several actions of the same id, *enabled ends as the state of the last one
            // looked at, unless an enabled one is clicked first.
            if (enabled) *enabled = action->isEnabled();
            if (action->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        // Reached when no action has the id or all such actions are disabled; the menu is closed
        // so the test does not stay inside its event loop, and *enabled is left untouched if the
        // id is absent.
        menu->close();
    });
    timer->start(20);
}

void CancelSearchAfterBlock(int block, bool* cancelled)
{
    // The wait allows up to 60 s. On timeout a failure is recorded, but Cancel is still clicked
    // unless the search finished.
    WhenModal<CIntelligentSearchingDialog>([block, cancelled](CIntelligentSearchingDialog* dlg) {
        // The bar shows the last block searched (one step per block below 1001 blocks).
        if (!QTest::qWaitFor([&] { return dlg->ProgressBar()->value() >= block || dlg->IsFinished(); }, 60000))
            ADD_FAILURE() << "the search did not reach block " << block;
        // A search that finished before reaching the block gets no click and leaves *cancelled as
        // the caller set it.
        if (dlg->IsFinished()) return;
        QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        *cancelled = true;
    });
}

std::map<std::string, testsupport::SavedFile> FilesOfTheSavedFolder(const std::filesystem::path& out)
{
    // Every entry directly below out is counted, files included, so it must hold exactly the one
    // folder the save made.
    std::vector<std::filesystem::path> made;
    for (const auto& e : std::filesystem::directory_iterator(out)) made.push_back(e.path());
    // Zero or several entries record a failure and give an empty map, so later lookups fail
    // instead of reading the wrong folder.
    if (made.size() != 1) {
        ADD_FAILURE() << "the save made " << made.size() << " folders below " << out << ", not one";
        return {};
    }
    return testsupport::SavedFiles(made[0]);
}

std::map<std::string, std::string> LostDiskFiles(const std::string& label)
{
    std::map<std::string, std::string> files;
    // Only five-field "file" rows of the given label count; field three is the key and field five
    // the value, and a repeated key keeps the last row's value.
    for (const std::vector<std::string>& f : testsupport::ReadManifestRows("lost-disk"))
        if (f.size() == 5 && f[0] == "file" && f[1] == label) files[f[2]] = f[4];
    return files;
}

std::vector<std::pair<std::string, std::string>> SurvivingFiles(const std::string& fixture)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Rows need at least six fields and a "1" in field five; the pair is (field six, field four),
    // the order ExpectSavedWithNames reads as (path tail, hash).
    for (const std::vector<std::string>& f : testsupport::ReadManifestRows(fixture))
        if (f.size() >= 6 && f[4] == "1") out.emplace_back(f[5], f[3]);
    return out;
}

void AnswerImageWizard(const std::string& path, bool* imaged)
{
    // Steps are walked with Next in a fixed order. Each ASSERT returns from the handler on a wrong
    // step, so *imaged stays false and the dialog is left open at that step.
    WhenModal<CImageDiskMasterDlg>([path, imaged](CImageDiskMasterDlg* dlg) {
        QTest::mouseClick(dlg->NextButton(), Qt::LeftButton);
        ASSERT_EQ(dlg->CurrentStep(), CImageDiskMasterDlg::kPath);
        QTest::keyClicks(dlg->PathPane()->PathRow()->Edit(), QString::fromStdString(path));
        QTest::mouseClick(dlg->NextButton(), Qt::LeftButton);
        ASSERT_EQ(dlg->CurrentStep(), CImageDiskMasterDlg::kSummary);
        QTest::mouseClick(dlg->NextButton(), Qt::LeftButton);
        ASSERT_EQ(dlg->CurrentStep(), CImageDiskMasterDlg::kSuccess) << dlg->RunError();
        *imaged = true;
        QTest::mouseClick(dlg->NextButton(), Qt::LeftButton);
    });
}

void AnswerOpenDialog(const std::string& path, QStringList* filters, bool* asked)
{
    // The file name box and the Open button are looked up among the dialog's child widgets, so
    // this needs Qt's own widget dialog.
    WhenModal<QFileDialog>([path, filters, asked](QFileDialog* dlg) {
        if (asked) *asked = true;
        if (filters) *filters = dlg->nameFilters();
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dlg->findChild<QDialogButtonBox*>();
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        // Without either widget the dialog is rejected at once, so the modal loop ends and the
        // test does not hang.
        if (!name || !open) {
            ADD_FAILURE() << "the file dialog has no file name box or no Open button";
            dlg->reject();
            return;
        }
        name->setText(QString::fromStdString(path));
        QTest::mouseClick(open, Qt::LeftButton);
        // A dialog still visible after Open did not accept the path; it is rejected so control
        // returns to the test with a recorded failure.
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the file dialog stayed open with " << name->text().toStdString();
            dlg->reject();
        }
    });
}

void OpenSheetIn(FrameStandIn& frame, RecordingHost& host, CWizardSheetController& controller,
                 std::unique_ptr<CWizardSheet>& sheet)
{
    // On any failed ASSERT below, the function returns early but sheet keeps the object made here,
    // so the caller still owns and destroys it.
    sheet = std::make_unique<CWizardSheet>(CWizardSheet::kLogoBitmap, CWizardSheet::kBottomBitmap);
    ASSERT_EQ(sheet->GetInitError(), 0);
    // Controller and sheet are linked both ways, and the host is set, before Create, since the
    // pages are built from within Create.
    controller.SetWizardSheet(sheet.get());
    sheet->SetController(&controller);
    sheet->SetHost(&host);
    // Frame and sheet get the same 1000×700 rectangle, so the sheet exactly fills the frame.
    // SavePageInEveryForm relies on that to find which children to grow with the window.
    frame.setFixedSize(1000, 700);
    ASSERT_TRUE(sheet->Create(&frame, 1314));
    sheet->setGeometry(0, 0, 1000, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
}

void ExpectSavedBelow(const std::map<std::string, std::string>& expected, const std::filesystem::path& out)
{
    std::map<std::string, std::string> saved;
    // Saved paths get a leading "/" so that a suffix match must start at a folder boundary.
    for (const auto& [path, file] : testsupport::SavedFiles(out)) saved["/" + path] = file.sha256;
    std::string listing;
    for (const auto& [path, sha] : saved) listing += path + "\n";
    for (const auto& [path, sha] : expected) {
        SCOPED_TRACE(path);
        bool found = false;
        // A match needs a saved path strictly longer than the expected one that ends with it, and
        // an equal hash. For example, expected "/a.txt" matches saved "/DOCS/a.txt" but not
        // "/DOCS/xa.txt", and not "/a.txt" lying directly in out.
        for (const auto& [got, hash] : saved)
            if (got.size() > path.size() && got.compare(got.size() - path.size(), path.size(), path) == 0 &&
                hash == sha)
                found = true;
        // On failure, the whole sorted listing of what was saved is printed to show where the file
        // went.
        EXPECT_TRUE(found) << listing;
    }
}

void ExpectSavedWithNames(const std::vector<std::pair<std::string, std::string>>& expected,
                          const std::filesystem::path& out)
{
    std::map<std::string, std::string> below;
    // Duplicate tails collapse to one entry holding the last hash given.
    for (const auto& [tail, sha] : expected) below["/" + tail] = sha;
    ExpectSavedBelow(below, out);
}

int ScanRowAt(CScanPartitionDeviceSelectPage* page, uint64_t start)
{
    CMultipleChoosePartitionListCtrl* list = page->PartitionList();
    // The first row starting at that sector wins; -1 means no row starts there.
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (static_cast<CSearchedPartitionInfo*>(list->GetItemPartition(i))->u64StartSector == start) return i;
    return -1;
}

void ClickScanTick(CScanPartitionDeviceSelectPage* page, int row)
{
    CExtendListCtrl* list = page->PartitionList()->List();
    CExtendListRow* r = list->GetRow(row);
    ASSERT_NE(r, nullptr);
    list->EnsureRowVisible(r);
    // A short wait lets the scroll from EnsureRowVisible take effect before the scroll positions
    // are read below.
    QTest::qWait(20);
    ASSERT_FALSE(r->cells.empty());
    const CExtendListCellItem& item = r->cells[0].items[0];
    ASSERT_TRUE(item.bHasCheckBox);
    // The check box rectangle is in content coordinates; subtracting the scroll positions turns it
    // into viewport coordinates for the click.
    const QRect box = ToQRect(item.rcCheckBox).translated(-list->HorzPos(), -list->VertPos());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

QString ScreenshotFolder()
{
    const QString folder = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    // mkpath creates any missing parents and also succeeds when the folder already exists.
    QDir().mkpath(folder);
    return folder;
}

std::string RunShellCommand(const std::string& command)
{
    // Only standard output is read, in 256-byte chunks until end of file. The exit status from
    // pclose is dropped, so a failed command is told only by what it printed, and an empty string
    // also stands for a pipe that could not be opened.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string said;
    for (char chunk[256]; std::fgets(chunk, sizeof chunk, pipe);) said += chunk;
    ::pclose(pipe);
    return said;
}

std::string MakeFixtureByScript(const std::string& script, const std::string& image)
{
    // Standard error is folded into the returned text, so a script's complaints show up in the
    // caller's failure message.
    return RunShellCommand("'" + testsupport::FixturePath(script) + "' '" + image + "' 2>&1");
}

namespace {
// Tags texts taken from tree and list rows, which EnglishLeftIn treats more loosely because rows
// also show the disk's own names.
const QString kRowPrefix = QStringLiteral("row: ");
} // namespace

QStringList ShownTexts(QWidget* top)
{
    QStringList texts;
    // Texts are trimmed and empty ones skipped, for this lambda and addRow alike.
    auto add = [&](const QString& t) {
        const QString text = t.trimmed();
        if (!text.isEmpty()) texts << text;
    };
    // Rows of trees and lists also show what the disk holds (folder and file names).
    auto addRow = [&](const QString& t) {
        const QString text = t.trimmed();
        if (!text.isEmpty()) texts << kRowPrefix + text;
    };
    QList<QWidget*> widgets{top};
    widgets += top->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Hidden widgets are skipped, so only what the user could see is collected.
        if (!w->isVisible()) continue;
        if (w->isWindow()) add(w->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(w)) add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) add(edit->text());
        if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model())
            for (int i = 0; i < header->count(); ++i)
                if (!header->isSectionHidden(i)) add(header->model()->headerData(i, header->orientation()).toString());
        if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            // A tree item counts when it is not hidden and is either top-level or has an expanded
            // direct parent.
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if (!(*it)->isHidden() && (!(*it)->parent() || (*it)->parent()->isExpanded()))
                    for (int c = 0; c < tree->columnCount(); ++c) addRow((*it)->text(c));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            // Other item views give only their top-level rows, at most 200 of them, to bound the
            // output on large models.
            for (int r = 0; r < std::min(m->rowCount(), 200); ++r)
                for (int c = 0; c < m->columnCount(); ++c) addRow(m->index(r, c).data().toString());
        }
        // The custom device and list controls do not draw their rows from a Qt model, so their
        // cells are read directly.
        if (auto* devices = dynamic_cast<CDeviceSelectView*>(w))
            for (int r = 0; r < devices->GetItemCount(); ++r)
                for (const auto& cell : devices->GetRow(r).cells) addRow(cell.text);
        if (auto* list = dynamic_cast<CExtendListCtrl*>(w))
            for (int r = 0; r < list->GetRowCount(); ++r) {
                for (const CExtendListCell& cell : list->GetRow(r)->cells)
                    for (int i = 0; i < cell.nItemCount; ++i) addRow(cell.items[size_t(i)].szText);
                addRow(list->GetRow(r)->note);
            }
    }
    return texts;
}

QStringList EnglishLeftIn(const QStringList& shown)
{
    CResourceLibrary& lib = CResourceLibrary::Instance();
    QStringList left;
    // With no language bundle, or the English one, no text can be left untranslated, so the result
    // is empty.
    if (lib.LanguageBundlePath().isEmpty() || lib.LanguageBundlePath().endsWith(QLatin1String("English.rcc")))
        return left;
    auto isLetter = [](QChar c) { return c.isLetter(); };
    for (const QString& key : lib.BundleKeys()) {
        const QString english = lib.LoadProgramText(key), translated = lib.LoadText(key);
        // Keys whose translation equals the English are skipped, as nothing on screen could tell
        // them apart.
        if (english.isEmpty() || english == translated) continue;
        for (QString piece : english.split(u'\n')) {
            piece = piece.trimmed();
            // Short words and what a language keeps as it is (OK, RAW, FAT32) say nothing.
            if (piece.size() < 5 || !std::any_of(piece.begin(), piece.end(), isLetter) || translated.contains(piece))
                continue;
            // Each shown text is searched for the English piece; one whole-word hit per text is
            // enough to report it.
            for (QString text : shown) {
                // A disk's folder may be called "Documents": in rows only texts of several words count.
                if (text.startsWith(kRowPrefix)) {
                    // In rows, single-word pieces are ignored and the row prefix is removed before
                    // searching.
                    if (!piece.contains(u' ')) continue;
                    text.remove(0, kRowPrefix.size());
                }
                // Every occurrence is tried, not just the first. For example, "Cancel" in
                // "Cancelled, Cancel" fails at 0 because the next character is a letter, then
                // succeeds at the second occurrence.
                for (qsizetype at = text.indexOf(piece); at >= 0; at = text.indexOf(piece, at + 1)) {
                    const qsizetype end = at + piece.size();
                    const bool whole =
                        (at == 0 || !text[at - 1].isLetter()) && (end >= text.size() || !text[end].isLetter());
                    if (whole) {
                        left << piece + QStringLiteral(" <- ") + text;
                        break;
                    }
                }
            }
        }
    }
    // The same English piece can come from several keys or screens, so duplicates are dropped.
    left.removeDuplicates();
    return left;
}

void SavePageInEveryForm(QWidget* top, const QString& path)
{
    // Pending events are processed first so the grab and the collected texts reflect the latest
    // layout.
    QApplication::processEvents();
    EXPECT_TRUE(top->grab().save(path + QStringLiteral(".png")));
    const QStringList shown = ShownTexts(top);
    QFile list(path + QStringLiteral(".txt"));
    // The .txt file holds one shown text per line, which lets the collected texts be checked by
    // hand beside the screenshot.
    if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) list.write(shown.join(u'\n').toUtf8() + "\n");
    const QStringList left = EnglishLeftIn(shown);
    EXPECT_TRUE(left.isEmpty()) << path.toStdString() << ":\n" << left.join(u'\n').toStdString();
    // Maximised: the window and the children that fill it (the sheet in its frame) grow together.
    const QRect before = top->rect();
    QList<QWidget*> filling;
    // Direct, non-window children with exactly the top's rectangle are taken as filling it. For
    // example, the 1000×700 sheet in its 1000×700 frame.
    for (QWidget* child : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->geometry() == before) filling << child;
    auto resizeAll = [&](QSize size) {
        top->resize(size);
        for (QWidget* child : filling) child->setGeometry(QRect(QPoint(0, 0), size));
        QApplication::processEvents();
    };
    resizeAll(QSize(1920, 1040));
    // A shown top-level window takes its new size from the window system; what fills it has it at once.
    QWidget* shot = filling.isEmpty() ? top : filling.front();
    EXPECT_TRUE(shot->grab().save(path + QStringLiteral("-max.png")));
    // The original size is restored so later steps of the test see the page as before.
    resizeAll(before.size());
}

void RoadGui::TearDown()
{
    // The sheet is destroyed before the language bundle is unloaded.
    sheet.reset();
    // The variables are set to empty rather than removed; the next test sets them again through
    // UseImage.
    setenv("SALVIX_DISKS", "", 1);
    setenv("SALVIX_DRIVES", "", 1);
    CResourceLibrary::Instance().UnloadLanguageBundle();
}

std::string RoadGui::Unpack(const std::string& fixture)
{
    const std::string image = (dir / (fixture + ".img")).string();
    // EXPECT rather than ASSERT: the image path is returned even when unpacking failed, and the
    // later steps fail on it.
    EXPECT_EQ(std::system(("xz -dc '" + testsupport::FixturePath(fixture + ".img.xz") + "' > '" + image + "'").c_str()),
              0);
    return image;
}

void RoadGui::UseImage(const std::string& image, bool asDriveC)
{
    setenv("SALVIX_DISKS", image.c_str(), 1);
    // When asDriveC is false, SALVIX_DRIVES keeps whatever it held before.
    if (asDriveC) setenv("SALVIX_DRIVES", ("C=" + image).c_str(), 1);
}

void RoadGui::OpenSheet()
{
    // A fatal failure inside OpenSheetIn stops here, before the pages are looked up on a sheet
    // that may not exist.
    ASSERT_NO_FATAL_FAILURE(OpenSheetIn(frame, host, controller, sheet));
    files = static_cast<CFileSelectPage*>(sheet->GetPage(WP_FILE_SELECT));
    savePage = static_cast<CSaveFilePage*>(sheet->GetPage(WP_SAVE_FILE));
    resultPage = static_cast<CSaveResultPage*>(sheet->GetPage(WP_SAVE_RESULT));
    // The static casts are not checked; this only catches pages the sheet does not have.
    ASSERT_TRUE(files && savePage && resultPage);
}

void RoadGui::ClickRow(CDeviceSelectCtrl* list, int row)
{
    CDeviceSelectView* view = list->View();
    view->EnsureVisible(row);
    // Row coordinates are shifted by the scroll positions, as in ClickScanTick, so the click lands
    // on the visible row.
    const QRect r = view->RowRect(row).translated(-view->HorzPos(), -view->VertPos());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(list->GetSelectedIndex(), row);
}

void RoadGui::CheckEveryFolder()
{
    CFileNode* last = nullptr;
    // A first pass finds the last top-level folder.
    for (CFileNode* folder = files->GetRoot()->GetFirstChild(); folder; folder = folder->GetNextSibling())
        last = folder;
    for (CFileNode* folder = files->GetRoot()->GetFirstChild(); folder; folder = folder->GetNextSibling()) {
        // Only the last folder waits for every file to be checked; the others wait only for some
        // file to be checked.
        ASSERT_NO_FATAL_FAILURE(CheckFolder(folder, folder == last));
    }
}

void RoadGui::CheckFirstFolder(bool everyFile, bool byKey)
{
    CheckFolder(files->GetRoot()->GetFirstChild(), everyFile, byKey);
}

void RoadGui::CheckFolder(CFileNode* folder, bool everyFile, bool byKey)
{
    CTreeCtrlPlus* tree = files->Tree()->Tree();
    QTreeWidgetItem* item = nullptr;
    ASSERT_TRUE(files->Tree()->SelectNodeItem(folder, &item))
        << (folder && folder->GetProperties() ? std::string(folder->GetProperties()->GetName()) : std::string("?"));
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    if (byKey) {
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Space);
    } else {
        // A mouse click on the state image, the item's check box, toggles it; with byKey, the
        // Space key does the same on the focused tree.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateImageRect(item).center());
    }
    FileTreeStatistics now;
    // This snapshot taken right after the toggle is used only in the failure message.
    files->GetRoot()->GetStatistics(now);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            FileTreeStatistics s;
            // Statistics that cannot be gathered count as not yet done, and the wait goes on for
            // up to 30 s.
            if (!files->GetRoot()->GetStatistics(s)) return false;
            // everyFile also requires at least one file, so an empty tree does not pass as fully
            // checked.
            return everyFile ? s.checkedFiles == s.files && s.files > 0 : s.checkedFiles > 0;
        },
        30000))
        << now.checkedFiles << " of " << now.files << " checked; item at " << tree->StateImageRect(item).x() << ","
        << tree->StateImageRect(item).y() << " visible " << tree->isVisible();
    // A short wait lets the change settle before the test goes on.
    QTest::qWait(50);
}

void RoadGui::SaveTo(const std::string& target, const QString& screenshotPrefix,
                     const std::function<void(QWidget*)>& look)
{
    bool pathShown = false, resultShown = false;
    // The handlers are nested: the result dialog's handler is armed before OK is clicked on the
    // path dialog, so it is already waiting when the result appears.
    WhenModal<CSaveFilePathDlg>([&](CSaveFilePathDlg* dlg) {
        pathShown = true;
        CEditPlus* edit = savePage->PathEdit();
        edit->setFocus();
        // The field is selected first so the typed target replaces any earlier path instead of
        // adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(target));
        if (!screenshotPrefix.isEmpty()) dlg->grab().save(screenshotPrefix + QStringLiteral("-savepath.png"));
        WhenModal<CSaveFileResultDlg>([&](CSaveFileResultDlg* result) {
            resultShown = true;
            if (!screenshotPrefix.isEmpty()) result->grab().save(screenshotPrefix + QStringLiteral("-result.png"));
            if (look) look(result);
            // The OK button must lie within the result page's rectangle for the click on it to be
            // a click a user could make.
            EXPECT_TRUE(resultPage->rect().contains(resultPage->OkButton().geometry()));
            QTest::mouseClick(&resultPage->OkButton(), Qt::LeftButton);
        });
        QTest::mouseClick(dlg->OKButton(), Qt::LeftButton);
    });
    // The whole chain of dialogs runs inside this click, because each dialog is modal.
    QTest::mouseClick(&sheet->RecoverButton(), Qt::LeftButton);
    EXPECT_TRUE(pathShown);
    EXPECT_TRUE(resultShown);
    // No modal widget may be left once both dialogs have been answered.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace wizardtest
