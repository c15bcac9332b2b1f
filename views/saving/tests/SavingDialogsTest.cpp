// The saving dialogs driven through their widgets offscreen: a FAT16 fixture saved byte-exact under the
// progress dialog, a cancel in the middle, a full target, partial files in the summary, the single-file
// dialog replacing a file only when done, and screenshots of each dialog in each language.
#include "storage/saving/CFileSaver.h"
#include "views/saving/CFileSaveDlg.h"
#include "views/saving/CRBClickRecoverFileDlg.h"
#include "views/saving/CRecoveringDlg.h"
#include "views/saving/CSaveFilePathDlg.h"
#include "views/saving/CSaveFileResultDlg.h"

#include "controls/CHyperLink.h"
#include "controls/CPublicPorgress.h"
#include "controls/CResourceLibrary.h"
#include "controls/SystemReason.h"
#include "controls/ControlFont.h"
#include "controls/MessageBox.h"
#include "controls/TickClock.h"
#include "filesystems/fat/BuildFAT.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "storage/saving/RecoverResult.h"
#include "storage/saving/SaveVerdict.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/RawImageComposer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include "views/saving/SaveReasonText.h"
#include "storage/saving/RecoverFolderJob.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which then
// fails the hash comparisons instead of crashing.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One manifest entry: the path starts with a separator, which is why the tests drop its first
// character before joining it under the made folder.
struct ManifestFile {
    std::string path;
    std::string sha256;
};

// The FAT16 fixture unpacked, its tree built and put under a selection root with everything checked.
struct FatSelection {
    // Any failure here (xz missing, a bad image, a tree that does not build) leaves tree null, so
    // each test's ASSERT_TRUE(s.tree) stops it before it touches the device or the root.
    FatSelection()
    {
        const std::string dir = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/";
        // The compressed fixture is unpacked into the test's temporary folder with the xz tool, so
        // each FatSelection gets its own image copy and device.
        const std::string cmd = "xz -dc '" + dir + "fat16.img.xz' > '" + (tmp / "image").string() + "'";
        if (std::system(cmd.c_str()) != 0) return;
        device = std::make_unique<testsupport::MemoryDevice>(ReadAll(tmp / "image"));
        tree = BuildFAT(device.get(), false, true, nullptr);
        if (!tree) return;
        tree->ToggleCheckState(tree, false);
        root.AddChild(tree);
        std::ifstream manifest(dir + "fat16.manifest");
        std::string line;
        // Manifest lines are tab-separated: state, path, size, hash, time and an exact flag. Blank
        // lines and lines starting with '#' are skipped, and only live files flagged "1" are kept,
        // because those are the ones a save must reproduce byte for byte.
        while (std::getline(manifest, line)) {
            std::istringstream in(line);
            std::string state, path, size, sha, time, exact;
            if (line.empty() || line[0] == '#') continue;
            std::getline(in, state, '\t');
            std::getline(in, path, '\t');
            std::getline(in, size, '\t');
            std::getline(in, sha, '\t');
            std::getline(in, time, '\t');
            std::getline(in, exact, '\t');
            if (state == "live" && exact == "1") files.push_back({path, sha});
        }
    }
    // The tree is detached from root before it is deleted, so root never refers to freed nodes,
    // neither here nor when root itself is destroyed after this body.
    ~FatSelection()
    {
        if (tree) {
            root.RemoveChild(tree);
            DeleteFoundTree(tree);
        }
    }

    // Declared first, so it is destroyed last, after the device and the tree that were built from
    // its image.
    testsupport::TempDir tmp;
    std::unique_ptr<testsupport::MemoryDevice> device;
    CFileSystemNode* tree = nullptr;
    CFileSystemNode root;
    std::vector<ManifestFile> files;
};

using testsupport::FileSizeLimit;

// Screenshots go to a folder beside the build's data directory, which is created on first use;
// mkpath also succeeds when it already exists.
QString ScreenshotFolder()
{
    const QString dir = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// A full save of the checked fixture: the dialog returns 1, makes exactly one top folder, and its
// done-files and done-bytes labels end equal to the totals. Each exact manifest file must then
// hash the same under that folder.
TEST(RecoveringDlg, SavesTheFixtureByteExactAndShowsItsFigures)
{
    FatSelection s;
    ASSERT_TRUE(s.tree);
    ASSERT_FALSE(s.files.empty());
    CRecoveringDlg dlg(&s.root, s.device.get(), QString::fromStdString((s.tmp / "out").string()), nullptr);
    EXPECT_EQ(dlg.DoModal(), 1);
    const SaveCheckedOutcome& out = dlg.GetOutcome();
    EXPECT_EQ(out.result, kRecoverSaved);
    ASSERT_EQ(dlg.GetMadeFolders().size(), 1);
    EXPECT_EQ(dlg.GetDoneFiles(), dlg.GetFileCount());
    EXPECT_EQ(dlg.Value(CRecoveringDlg::kDoneFilesId)->text(), QString::number(dlg.GetFileCount()));
    EXPECT_EQ(dlg.Value(CRecoveringDlg::kTotalBytesId)->text(), dlg.Value(CRecoveringDlg::kDoneBytesId)->text());
    const fs::path made = dlg.GetMadeFolders()[0].toStdString();
    for (const ManifestFile& f : s.files) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(testsupport::Sha256Hex(ReadAll(made / f.path.substr(1))), f.sha256);
    }
}

// Cancelling asks first: the first question is answered No and the save goes on, the second is
// answered Yes and it stops. The fifth read blocks so that the poll is sure to run while the save
// is still busy.
TEST(RecoveringDlg, CancelInTheMiddleStopsTheSaveAfterTheQuestion)
{
    FatSelection s;
    ASSERT_TRUE(s.tree);
    std::atomic<int> reads{0};
    std::atomic<bool> held{false}, release{false};
    // The fifth file read waits until the user has answered (a minute only keeps a fault from hanging the run).
    s.device->SetReadHook([&](uint64_t, uint64_t) {
        // Only the fifth read is held; it waits until the poll sets release, and then the worker
        // goes on and meets the cancel.
        if (++reads == 5) {
            held = true;
            testsupport::WaitUntil([&] { return release.load(); });
        }
    });
    int asked = 0;
    // Each question must be string 246; the first answer is No and every later one is Yes.
    CScopedMessageBoxResponder yes([&](const MessageBoxRequest& r) {
        ++asked;
        EXPECT_EQ(r.text, CResourceLibrary::Instance().LoadString(246));
        return asked == 1 ? IDNO : IDYES;
    });
    CRecoveringDlg dlg(&s.root, s.device.get(), QString::fromStdString((s.tmp / "out").string()), nullptr);
    QTimer poll;
    QString titleWhileCancelling;
    // Runs every 5 ms, but acts once: it waits until the read is held and stops after it sets
    // release.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!held || release) return;
        // Enter and Escape do not end it; No goes on; Yes cancels.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QTest::keyClick(&dlg, Qt::Key_Return);
        // This first click gets No, so the button must stay enabled; the second click gets Yes and
        // disables it while the save winds down.
        dlg.CancelButton()->click();
        EXPECT_TRUE(dlg.CancelButton()->isEnabled());
        dlg.CancelButton()->click();
        EXPECT_FALSE(dlg.CancelButton()->isEnabled());
        // The title is read while the held read keeps the save from ending, so it shows the
        // cancelling text, string 402.
        titleWhileCancelling = dlg.windowTitle();
        release = true;
    });
    poll.start(5);
    // A cancelled save still ends the dialog with 1; the outcome tells the cancel, and the done
    // count stays below the file count.
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(titleWhileCancelling, CResourceLibrary::Instance().LoadString(402));
    EXPECT_EQ(dlg.GetOutcome().result, kRecoverCancelled);
    EXPECT_LT(dlg.GetDoneFiles(), dlg.GetFileCount());
}

TEST(RecoveringDlg, AFullTargetAndUnreadableSectorsShowInTheSummary)
{
    FatSelection s;
    ASSERT_TRUE(s.tree);
    // The counts are copied out, so they outlive the first dialog and its size limit, which end
    // with the inner block.
    int saved = 0, failed = 0;
    {
        // Files of more than 1 KiB cannot be written whole.
        FileSizeLimit limit(1024);
        CRecoveringDlg dlg(&s.root, s.device.get(), QString::fromStdString((s.tmp / "full").string()), nullptr);
        dlg.DoModal();
        saved = dlg.GetOutcome().counts.filesSaved;
        failed = dlg.GetOutcome().counts.filesFailed;
        // With a 1 KiB limit, small files save and larger ones fail, so the outcome is partial
        // with both counts above zero.
        EXPECT_EQ(dlg.GetOutcome().result, kRecoverPartial);
    }
    EXPECT_GT(saved, 0);
    EXPECT_GT(failed, 0);

    // Every sector of the data area fails: the files of which no byte can be read are not saved (no file of
    // zeros is left under a found name), and the summary counts them.
    FatSelection broken;
    ASSERT_TRUE(broken.tree);
    // Every sector from 600 up to the device's end fails, on a second, fresh copy of the fixture.
    broken.device->FailSectors(600, broken.device->GetSectorCount() - 600);
    CRecoveringDlg dlg(&broken.root, broken.device.get(), QString::fromStdString((broken.tmp / "out").string()),
                       nullptr);
    dlg.DoModal();
    const RecoverCounts& c = dlg.GetOutcome().counts;
    EXPECT_GT(c.filesFailed, 0);
    EXPECT_EQ(c.firstReason, CFileSaver::kNothingReadReason);
    // The summary is fed from the outcome as the result page would be; no reason is passed, so the
    // total has no reason line.
    CFileSaveDlg summary(nullptr);
    // Given before SetSavePath, because SetSavePath copies the saved folders into the link; in the
    // other order the link's Files() would stay empty.
    summary.SetSavedFolders(dlg.GetMadeFolders());
    summary.ShowResult(dlg.GetFileCount(), c.filesSaved, c.filesPartial, c.filesFailed);
    summary.SetSavePath(QString::fromStdString((broken.tmp / "out").string()));
    // With files failed the verdict is partial, so the header line is string 221.
    EXPECT_EQ(summary.Line(CFileSaveDlg::kResultId)->text(), CResourceLibrary::Instance().LoadString(221));
    EXPECT_TRUE(summary.Line(CFileSaveDlg::kTotalId)->text().contains(QString::number(c.filesFailed)));
    EXPECT_EQ(summary.Link()->Files(), dlg.GetMadeFolders());
}

// Each row gives the header string JudgeSave chooses: 10 of 10 gives 285, 7 of 10 gives 221, 0 of
// 10 gives 220.
TEST(FileSaveDlg, ResultLinesAndLinkText)
{
    auto& lib = CResourceLibrary::Instance();
    CFileSaveDlg dlg(nullptr);
    const struct {
        int toRecover, recovered;
        unsigned id;
    } rows[] = {{10, 10, 285}, {10, 7, 221}, {10, 0, 220}};
    for (const auto& r : rows) {
        dlg.ShowResult(r.toRecover, r.recovered);
        EXPECT_EQ(dlg.Line(CFileSaveDlg::kResultId)->text(), lib.LoadString(r.id));
    }
    // The total reflects only the last call: 0 saved, with no partial or failed line because both
    // default to zero.
    EXPECT_EQ(dlg.Line(CFileSaveDlg::kTotalId)->text(), lib.LoadString(223) + "0" + lib.LoadString(224));
    EXPECT_TRUE(dlg.Line(CFileSaveDlg::kShortSourceId)->text().isEmpty());
    // A source shorter than its file system: every file saved is still not all there was.
    dlg.ShowResult(10, 10, 0, 0, true);
    EXPECT_EQ(dlg.Line(CFileSaveDlg::kResultId)->text(), lib.LoadString(221));
    EXPECT_EQ(dlg.Line(CFileSaveDlg::kShortSourceId)->text(), lib.LoadText(QStringLiteral("save.short-source")));
    // The constructor hides every line, and ShowVerdict shows the notes only once the header is
    // visible, so the notes appear only after ShowControls.
    dlg.ShowControls();
    EXPECT_TRUE(dlg.Line(CFileSaveDlg::kShortSourceId)->isVisibleTo(&dlg));
    // A verdict with nothing to note clears the notes text, and ShowVerdict then hides their frame
    // again.
    dlg.ShowResult(10, 10);
    EXPECT_FALSE(dlg.Line(CFileSaveDlg::kShortSourceId)->isVisibleTo(&dlg));
}

// Signature files cut, broken off or failing their own check, and deleted files partly overwritten or whose place went to another file,
// each beside a source cut short: told on lines of their own that fit below the link.
TEST(FileSaveDlg, FilesNotWholeAreToldInEachLanguage)
{
    // Each case adds a short source to one group of notes, in each of three languages, and checks
    // that the notes come in ShowVerdict's order, read in the dialog's font, and sit below the
    // link.
    InstallFontSubstitutes();
    auto& lib = CResourceLibrary::Instance();
    const QString folder = ScreenshotFolder();
    SaveTally signature;
    signature.filesCut = 3;
    // 2u << 20 is 2 MiB; the expected note formats it with the same QLocale call ShowVerdict uses.
    signature.cutLimitBytes = 2u << 20;
    signature.filesDamaged = 4;
    signature.filesFailedOwnCheck = 5;
    SaveTally deleted;
    deleted.counts.filesOverwritten = 1;
    deleted.counts.filesMayBeOverwritten = 2;
    // What an NTFS build over failing sectors passed over, and a FIFO listed.
    SaveTally missing;
    missing.counts.filesListedOnly = 1;
    missing.recordsRefused = 2;
    missing.recordsUnread = 3;
    // One record map cut past record 4095, which the note prints as a plain number.
    missing.recordMapsCutPast = {4095};
    const struct Case {
        const char* name;
        SaveTally tally;
        std::vector<std::pair<const char*, std::vector<QString>>> notes;
    } cases[] = {
        {"cut",
         signature,
         {{"save.cut-at-limit", {QStringLiteral("3"), QLocale().formattedDataSize(2 << 20)}},
          {"save.signature-damaged", {QStringLiteral("4")}},
          {"save.signature-check-failed", {QStringLiteral("5")}}}},
        {"overwritten",
         deleted,
         {{"save.partly-overwritten", {QStringLiteral("1")}}, {"save.may-be-overwritten", {QStringLiteral("2")}}}},
        {"missing",
         missing,
         {{"save.listed-only", {QStringLiteral("1")}},
          {"save.records-refused", {QStringLiteral("2")}},
          {"save.records-unread", {QStringLiteral("3")}},
          {"save.record-map-cut", {QStringLiteral("4095")}}}},
    };
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CFileSaveDlg summary(nullptr);
            SaveTally tally = c.tally;
            tally.sourceUsable = true;
            // 12 files found and 12 saved, with the source short, must still give the partial
            // header 221.
            tally.filesFound = tally.counts.filesSaved = 12;
            tally.sourceShort = true;
            // A long folder name, so the link wraps and the notes must start below however many
            // lines it takes.
            summary.SetSavePath(QStringLiteral("/home/user/Recovered files of today"));
            summary.ShowVerdict(tally);
            summary.ShowModeless();
            // Lets the shown dialog lay out and resize before the geometry checks and the
            // screenshot.
            QApplication::processEvents();
            EXPECT_EQ(summary.Line(CFileSaveDlg::kResultId)->text(), lib.LoadString(221));
            QLabel* notes = summary.Line(CFileSaveDlg::kShortSourceId);
            const QStringList lines = notes->text().split(QLatin1Char('\n'));
            // One line for each expected note plus the short-source line, which ShowVerdict always
            // puts last.
            ASSERT_EQ(lines.size(), qsizetype(c.notes.size() + 1)) << notes->text().toStdString();
            for (size_t i = 0; i < c.notes.size(); ++i) {
                QString expected = lib.LoadText(QString::fromLatin1(c.notes[i].first));
                EXPECT_FALSE(expected.isEmpty()) << c.notes[i].first;
                // Each arg fills the lowest remaining placeholder in turn, as the chained arg
                // calls in ShowVerdict do, so the values are listed in the order they are passed.
                for (const QString& value : c.notes[i].second) expected = expected.arg(value);
                EXPECT_EQ(lines[qsizetype(i)], expected);
            }
            EXPECT_EQ(lines.back(), lib.LoadText(QStringLiteral("save.short-source")));
            EXPECT_TRUE(notes->isVisibleTo(&summary));
            // The notes label must have the whole height its text needs at its width; anything
            // beyond the frame's room scrolls rather than being cut.
            EXPECT_LE(notes->heightForWidth(notes->width()), notes->height());
            // The notes start at or below the link's bottom edge, so neither covers the other in
            // any language.
            EXPECT_GE(notes->mapTo(&summary, QPoint()).y(), summary.Link()->geometry().bottom());
            EXPECT_TRUE(summary.grab().save(folder + "/saving_summary_" + c.name + "_" + language + ".png"));
            // Nothing to tell: the line is gone again.
            summary.ShowVerdict(SaveTally{});
            EXPECT_FALSE(notes->isVisibleTo(&summary));
        }
    }
    // Returns to the built-in language, so the tests that follow do not run in the last language
    // loaded.
    lib.UnloadLanguageBundle();
}

// The folder the files went to is shown whole: a long one wraps inside its link, which keeps it all.
TEST(FileSaveDlg, TheSaveFolderIsShownWhole)
{
    // The dialog is shown before the path is set, and ShowControls afterwards re-places the link
    // and shrinks it to its text, lifting the notes under it.
    CFileSaveDlg dlg(nullptr);
    dlg.ShowModeless();
    const QString folder = QStringLiteral("/home/someone/Recovered files/from the old laptop disk/2026-12-12 photos");
    dlg.SetSavePath(folder);
    dlg.ShowVerdict(SaveTally{});
    dlg.ShowControls();
    CHyperLink* link = dlg.Link();
    EXPECT_EQ(link->text(), folder);
    // Measured with wrap-anywhere in the link's contents rectangle, so a name with no spaces to
    // break at is still counted as fitting only if every character is inside.
    const QRect needed = QFontMetrics(link->font()).boundingRect(link->contentsRect(), Qt::TextWrapAnywhere, folder);
    EXPECT_LE(needed.height(), link->contentsRect().height()) << needed.height();
    EXPECT_TRUE(link->wordWrap());
    // Nothing below overlaps the link.
    EXPECT_GE(dlg.Line(CFileSaveDlg::kShortSourceId)->mapTo(&dlg, QPoint()).y(), link->geometry().bottom());
}

// The first root file of over 1000 bytes is saved over an existing file. An aborted save must
// leave "mine" as it was, a finished one must give the file's exact size, and a failing one must
// give one warning.
TEST(RBClickRecoverFileDlg, ReplacesOnlyWhenSavedAndAbortKeepsTheOldFile)
{
    FatSelection s;
    ASSERT_TRUE(s.tree);
    // The first file of the root with more than one sector of data.
    CFileNode* file = nullptr;
    for (CFileNode* c = s.tree->GetFirstChild(); c && !file; c = c->GetNextSibling())
        if (c->GetProperties() && !(c->GetProperties()->GetAttributes() & 0x10) &&
            c->GetProperties()->GetSize() > 1000 && c->GetProperties()->GetState() == 0)
            file = c;
    ASSERT_TRUE(file);
    const fs::path target = s.tmp / "chosen.bin";
    // Prefilled, so the abort test can tell an untouched target from a partly written one.
    std::ofstream(target) << "mine";

    {
        // The file's reads wait for Abort (at most a minute in all), so the save cannot end first however the
        // threads are scheduled.
        std::atomic<bool> aborted{false};
        const testsupport::HangGuard hang;
        s.device->SetReadHook(
            [&](uint64_t, uint64_t) { testsupport::WaitUntil([&] { return aborted.load(); }, hang); });
        CRBClickRecoverFileDlg dlg(s.device.get(), file, QString::fromStdString(target.string()), nullptr);
        // After 20 ms the Cancel is clicked first and only then are the reads released, so the
        // save cannot finish before the cancel.
        QTimer::singleShot(20, [&] {
            dlg.CancelButton()->click();
            aborted = true;
        });
        EXPECT_EQ(dlg.DoModal(), CRBClickRecoverFileDlg::kNotSaved);
        EXPECT_EQ(dlg.GetResultCode(), kRecoverCancelled);
        EXPECT_EQ(ReadAll(target), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
        // The hook is removed so the next dialog reads at full speed.
        s.device->SetReadHook({});
    }
    CRBClickRecoverFileDlg dlg(s.device.get(), file, QString::fromStdString(target.string()), nullptr);
    EXPECT_EQ(dlg.DoModal(), CRBClickRecoverFileDlg::kSaved);
    EXPECT_EQ(dlg.Value(CRBClickRecoverFileDlg::kPercentId)->text(), "100%");
    EXPECT_EQ(fs::file_size(target), file->GetProperties()->GetSize());
    // Only the image and the target may remain in the temporary folder, so the save leaves no
    // temporary file next to the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(s.tmp.path()), fs::directory_iterator()), 2)
        << "image and target only";

    // A failed save says so.
    s.device->FailSectors(0, s.device->GetSectorCount());
    int warned = 0;
    // Counts only messages that begin with string 245, and exactly one such message is expected.
    CScopedMessageBoxResponder answer([&](const MessageBoxRequest& r) {
        warned += r.text.startsWith(CResourceLibrary::Instance().LoadString(245));
        return IDOK;
    });
    CRBClickRecoverFileDlg failing(s.device.get(), nullptr, QString::fromStdString(target.string()), nullptr);
    EXPECT_EQ(failing.DoModal(), CRBClickRecoverFileDlg::kNotSaved);
    EXPECT_EQ(warned, 1);
}

// In each language a failure must show string 245, a newline, and the reason line. First, a size
// limit makes the write fail with EFBIG; then every sector fails, which gives the saver's
// nothing-read reason.
TEST(RBClickRecoverFileDlg, AFailedSaveTellsItsFirstReasonInEachLanguage)
{
    // A file of which nothing can be read (the saver's own reason, translated) and one that does not fit the
    // target (the system's reason, translated too), in each language: the message names the reason on
    // a line of its own after "Failed to recover this file.", as the result page does.
    auto& lib = CResourceLibrary::Instance();
    FatSelection s;
    ASSERT_TRUE(s.tree);
    // Over 2048 bytes, so the 1 KiB limit is sure to stop the write.
    CFileNode* file = nullptr;
    for (CFileNode* c = s.tree->GetFirstChild(); c && !file; c = c->GetNextSibling())
        if (c->GetProperties() && !(c->GetProperties()->GetAttributes() & 0x10) &&
            c->GetProperties()->GetSize() > 2048 && c->GetProperties()->GetState() == 0)
            file = c;
    ASSERT_TRUE(file);
    std::vector<QString> texts;
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        const QString failed = lib.LoadString(245);
        texts.clear();
        // Held in a unique_ptr so that it can be dropped before the final run, which lets the real
        // message box appear.
        auto answer = std::make_unique<CScopedMessageBoxResponder>([&](const MessageBoxRequest& r) {
            texts.push_back(r.text);
            return IDOK;
        });
        {
            // The limit lasts only for this block, so the second save fails for the unreadable
            // sectors and not for the size.
            FileSizeLimit limit(1024);
            CRBClickRecoverFileDlg dlg(s.device.get(), file, QString::fromStdString((s.tmp / "big.bin").string()),
                                       nullptr);
            EXPECT_EQ(dlg.DoModal(), CRBClickRecoverFileDlg::kNotSaved);
        }
        // These failures stay until ClearFailures at the end of the language, so they also apply
        // to the screenshot run below.
        s.device->FailSectors(0, s.device->GetSectorCount());
        {
            CRBClickRecoverFileDlg dlg(s.device.get(), file, QString::fromStdString((s.tmp / "lost.bin").string()),
                                       nullptr);
            EXPECT_EQ(dlg.DoModal(), CRBClickRecoverFileDlg::kNotSaved);
        }
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], failed + "\n" + lib.LoadText(QStringLiteral("save.reason")).arg(SystemReasonText(EFBIG)));
        if (language != QLatin1String("English")) {
            // Outside English, the translated reason must replace the C library's message, not
            // quote it.
            EXPECT_FALSE(texts[0].contains(QString::fromLatin1(std::strerror(EFBIG)))) << texts[0].toStdString();
        }
        EXPECT_EQ(
            texts[1],
            failed + "\n" +
                lib.LoadText(QStringLiteral("save.reason")).arg(lib.LoadText(QStringLiteral("save.nothing-read"))));
        if (language != QLatin1String("English")) {
            EXPECT_EQ(texts[1].indexOf(QLatin1String(CFileSaver::kNothingReadReason)), -1) << "translated";
        }
        // Neither failed save may leave a file behind.
        EXPECT_FALSE(fs::exists(s.tmp / "big.bin"));
        EXPECT_FALSE(fs::exists(s.tmp / "lost.bin"));

        // The message as the user sees it.
        answer.reset();
        bool shown = false;
        QTimer poll;
        // Waits for the real modal message box, saves its picture once, then stops polling and
        // closes the box so DoModal can return.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            shown = box->grab().save(ScreenshotFolder() + "/saving_single_failed_" + language + ".png");
            box->accept();
        });
        poll.start(20);
        CRBClickRecoverFileDlg dlg(s.device.get(), file, QString::fromStdString((s.tmp / "lost.bin").string()),
                                   nullptr);
        EXPECT_EQ(dlg.DoModal(), CRBClickRecoverFileDlg::kNotSaved);
        EXPECT_TRUE(shown);
        // Clears the sector failures so the next language starts again from a readable device.
        s.device->ClearFailures();
    }
    lib.UnloadLanguageBundle();
}

// A file whose clusters live files, or later files deleted since, took is not saved: the reason the dialogs give
// is in the interface language.
TEST(SaveReasonLine, OverwrittenIsToldInEachLanguage)
{
    auto& lib = CResourceLibrary::Instance();
    // Each folder-job reason paired with the key of its translated words.
    const std::pair<const char*, QString> reasons[] = {
        {RecoverFolderJob::kOverwrittenReason, QStringLiteral("save.overwritten")},
        {RecoverFolderJob::kTakenByLaterReason, QStringLiteral("save.taken-later")}};
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        for (const auto& [reason, key] : reasons) {
            SCOPED_TRACE(reason);
            const QString line = SaveReasonLine(reason);
            EXPECT_EQ(line, lib.LoadText(QStringLiteral("save.reason")).arg(lib.LoadText(key)));
            EXPECT_FALSE(lib.LoadText(key).isEmpty());
            if (language != QLatin1String("English")) {
                // Outside English, the raw reason text must not appear in the line.
                EXPECT_EQ(line.indexOf(QLatin1String(reason)), -1) << "translated";
            }
        }
    }
}

TEST(SavingDialogs, ScreenshotsInEachLanguage)
{
    InstallFontSubstitutes();
    auto& lib = CResourceLibrary::Instance();
    const QString folder = ScreenshotFolder();
    FatSelection s;
    ASSERT_TRUE(s.tree);
    // The first root child that has neither attribute bit 0x10 set nor a nonzero state.
    CFileNode* file = s.tree->GetFirstChild();
    while (file && ((file->GetProperties()->GetAttributes() & 0x10) || file->GetProperties()->GetState() != 0))
        file = file->GetNextSibling();
    ASSERT_TRUE(file);
    // None of the dialogs below may raise a message box; any message fails the test.
    CScopedMessageBoxResponder none([](const MessageBoxRequest&) {
        ADD_FAILURE() << "no message expected";
        return IDOK;
    });
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        {
            CRecoveringDlg dlg(&s.root, s.device.get(),
                               QString::fromStdString((s.tmp / language.toStdString()).string()), nullptr);
            dlg.DoModal();
            EXPECT_TRUE(dlg.grab().save(folder + "/saving_progress_" + language + ".png"));
        }
        {
            CRecoveringDlg dlg(&s.root, s.device.get(),
                               QString::fromStdString((s.tmp / language.toStdString()).string()), nullptr);
            const QSize full = dlg.size();
            // Hiding the details must shrink the dialog and hide the done-files value.
            dlg.ShowDetails(false);
            EXPECT_LT(dlg.height(), full.height());
            EXPECT_FALSE(dlg.Value(CRecoveringDlg::kDoneFilesId)->isVisibleTo(&dlg));
            dlg.DoModal();
            EXPECT_TRUE(dlg.grab().save(folder + "/saving_progress_small_" + language + ".png"));
        }
        {
            CRBClickRecoverFileDlg dlg(s.device.get(), file, QString::fromStdString((s.tmp / "one.bin").string()),
                                       nullptr);
            dlg.DoModal();
            EXPECT_TRUE(dlg.grab().save(folder + "/saving_single_" + language + ".png"));
        }
        {
            CFileSaveDlg summary(nullptr);
            summary.SetSavedFolders({QStringLiteral("/home/user/Recovered/NO NAME")});
            // 7 of 10 saved with 2 partial and 3 failed, a short source, and the system's English
            // reason. The reason is not one of the saver's own, so it goes through
            // SystemReasonText, and the total must contain the ENOSPC words in the current
            // language.
            summary.ShowResult(10, 7, 2, 3, true, QStringLiteral("No space left on device"));
            EXPECT_TRUE(summary.Line(CFileSaveDlg::kTotalId)->text().contains(SystemReasonText(ENOSPC)));
            summary.SetSavePath(QStringLiteral("/home/user/Recovered files of today"));
            summary.ShowModeless();
            QApplication::processEvents();
            EXPECT_TRUE(summary.grab().save(folder + "/saving_summary_" + language + ".png"));
        }
        {
            CSaveFilePathDlg host(nullptr);
            auto* page = new QLabel(QStringLiteral("save-path page"));
            page->setAlignment(Qt::AlignCenter);
            host.AttachChild(page);
            host.ShowModeless();
            QApplication::processEvents();
            EXPECT_TRUE(host.grab().save(folder + "/saving_path_host_" + language + ".png"));
            // Ends the host before the page is deleted; the page was made without a parent, so the
            // test deletes it.
            host.EndDialog(IDCANCEL);
            delete page;
        }
    }
    lib.UnloadLanguageBundle();
}

TEST(RecoveringDlg, TimesReadCalculatingForFiveSecondsThenAClock)
{
    FatSelection s;
    ASSERT_TRUE(s.tree);
    // Starts near the top of the 32-bit tick range, so the clock wraps during the save.
    CManualTickClock clock(4000000000u); // the tick count wraps during the save
    SetTickClock(&clock);
    CRecoveringDlg dlg(&s.root, s.device.get(), QString::fromStdString((s.tmp / "out").string()), nullptr);
    dlg.DoModal();
    // At 4999 ms elapsed, just under five seconds, the remaining time must still read string 132
    // instead of a clock.
    clock.Advance(4999);
    dlg.RefreshTexts();
    EXPECT_EQ(dlg.Value(CRecoveringDlg::kRemainingId)->text(), CResourceLibrary::Instance().LoadString(132));
    // 4999 + 3600001 = 3605000 ms, which shows as 01:00:05.
    clock.Advance(3600 * 1000 + 1);
    dlg.RefreshTexts();
    EXPECT_EQ(dlg.Value(CRecoveringDlg::kElapsedId)->text(), "01:00:05");
    // With the save complete, only the last second remains and the bar is at its maximum.
    EXPECT_EQ(dlg.Value(CRecoveringDlg::kRemainingId)->text(), "00:00:01") << "all done: nothing but the last second";
    EXPECT_EQ(dlg.ProgressBar()->value(), dlg.ProgressBar()->maximum());
    // Puts the default clock back for later tests.
    SetTickClock(nullptr);
}
