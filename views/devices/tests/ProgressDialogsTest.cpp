// The build, intelligent-search and lost-partition progress dialogs driven offscreen: progress from a
// worker reaches the dialog on the interface thread, cancel at any point, Enter never ends a dialog, the
// runners over real fixture images with the figures shown against the trees found, and screenshots in each
// language.
#include "views/devices/CBuildDirectoryDlg.h"
#include "views/devices/CDIRBuildCallback.h"
#include "views/devices/CDirTreeBuilder.h"
#include "views/devices/CIntelligentSearchingDialog.h"
#include "views/devices/CLostPartitionSearchingDialog.h"
#include "views/devices/LostPartitionMerge.h"
#include "views/devices/CLostPartitionSearchTask.h"
#include "filesystems/partitions/IntelligentSearchRunner.h"
#include "core/devices/CImageFileDevice.h"
#include "filesystems/ext2/CEXT2SearchController.h"
#include "filesystems/fat/CFATSearchController.h"
#include "filesystems/ntfs/CNTFSSearchController.h"
#include "filesystems/tree/CRawFileList.h"
#include "raw/CRAWSearchController.h"
#include "tests/support/FixtureManifests.h"
#include "filesystems/partitions/DeviceRecords.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/tree/FileSystemKind.h"

#include "controller/IWizardServices.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/MessageBox.h"
#include "controls/TickClock.h"
#include "core/CRecoverySettings.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "tests/support/FailingSectorsBlockDevice.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// A volume's tree as the program builds it: the kind's volume build from the registry inside the runner.
CFileSystemNode* BuildVolume(CDirTreeBuilder& runner, int kind, IStorageDevice* volume, bool listEveryFile)
{
    // Runs the registry's volume build for a kind under the builder, so a progress dialog and its
    // callback take part; an unknown kind builds nothing and returns null.
    const FileSystemKindInfo* fs = FindFileSystemKind(kind);
    return runner.Run([&](IDIRBuildCallback* callback, const std::function<void()>&) {
        return fs ? fs->buildVolumeTree(volume, listEveryFile, callback, nullptr) : nullptr;
    });
}

QString S(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id);
}

// Unpacks an xz fixture through the shell into a temporary folder and reads it whole into a memory
// device, returning null when the command fails; the folder may go on return because the bytes are
// already in memory.
std::unique_ptr<testsupport::MemoryDevice> Fixture(const std::string& name)
{
    testsupport::TempDir tmp;
    const std::string out = (tmp / "image").string();
    const std::string cmd =
        "xz -dc '" + std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/" + name + "' > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return nullptr;
    std::ifstream in(out, std::ios::binary);
    return std::make_unique<testsupport::MemoryDevice>(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// Handles events in 10 ms slices until done holds or ms (one minute by default) has passed; it
// returns either way and leaves the failure to the check that follows.
void PumpUntil(const std::function<bool()>& done, int ms = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Wizard services that keep only the ids of timed events, in order, so a test can count the usage
// events that a cancel sends.
class TimedEvents : public IWizardServices {
public:
    std::vector<unsigned> events;
    unsigned LogRecoveryPhase(unsigned code) override { return code; }
    void ReportEvent(unsigned) override {}
    void ReportTimedEvent(unsigned id, uint64_t) override { events.push_back(id); }
    void ShowAdvanceSetting(bool) override {}
};

} // namespace

TEST(BuildDirectoryDlg, ElapsedTextAndReportsFromAWorkerReachTheBar)
{
    // Twenty-five hours in milliseconds show as 25:00:00, with hours not wrapped at 24; from a
    // start of 4294967000 to a now of 5, only 301 ms pass across the 32-bit wrap, which is under a
    // second.
    EXPECT_EQ(CBuildDirectoryDlg::FormatElapsed(25u * 3600 * 1000, 0), "25:00:00");
    EXPECT_EQ(CBuildDirectoryDlg::FormatElapsed(5, 4294967000u), "00:00:00"); // the tick count wrapped
    CBuildDirectoryDlg dlg(nullptr);
    CDIRBuildCallback cb(&dlg);
    dlg.ShowModeless();
    // The reports come from another thread and reach the dialog through the event loop, so the
    // checks wait for the bar to show 120 rather than reading it at once; the title keeps its %
    // signs as plain text.
    std::thread worker([&] {
        cb.Begin("NTFS: 100% of %s %n", 200);
        cb.Step(50);
        cb.SetPos(120);
    });
    worker.join();
    PumpUntil([&] { return dlg.ProgressBar()->value() == 120; });
    EXPECT_EQ(dlg.ProgressBar()->maximum(), 200);
    EXPECT_EQ(dlg.Title()->text(), QStringLiteral("NTFS: 100% of %s %n"));
    // Finish fills the bar to its maximum of 200.
    std::thread([&] { cb.Finish(); }).join();
    PumpUntil([&] { return dlg.ProgressBar()->value() == 200; });
    EXPECT_EQ(dlg.ProgressBar()->value(), 200);
    // Begin after Finish starts again at 0.
    std::thread([&] { cb.Begin("second", 10); }).join();
    PumpUntil([&] { return dlg.ProgressBar()->maximum() == 10; });
    EXPECT_EQ(dlg.ProgressBar()->value(), 0);
    EXPECT_EQ(dlg.Elapsed()->text(), QStringLiteral("00:00:00"));
    dlg.EndDialog(0);
}

// The builders name their steps in English; the dialog shows each in the interface language, a file system's
// prefix kept in front.
TEST(BuildDirectoryDlg, StepTitlesAreShownInTheInterfaceLanguage)
{
    // With the German bundle loaded, each English step title, with or without an "NTFS:" prefix,
    // is replaced as the dialog shows it, and the prefix comes back followed by a blank.
    auto& lib = CResourceLibrary::Instance();
    const struct {
        const char* step;
        const char* german;
    } steps[] = {{"NTFS:Building Directories...", "NTFS: Ordner werden aufgebaut..."},
                 {"Reading partition parameters...", "Partitionsparameter werden gelesen..."},
                 {"Building RAW file tree.", "RAW-Dateibaum wird aufgebaut."},
                 {"NTFS:Reading files", "NTFS: Dateien werden gelesen"}};
    ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/Deutsch.rcc")));
    {
        CBuildDirectoryDlg dlg(nullptr);
        dlg.ShowModeless();
        for (const auto& s : steps) {
            SCOPED_TRACE(s.step);
            dlg.Begin(s.step, 10);
            PumpUntil([&] { return dlg.Title()->text() == QString::fromUtf8(s.german); });
            EXPECT_EQ(dlg.Title()->text(), QString::fromUtf8(s.german));
        }
        // A title that the bundle has no text for is passed through unchanged.
        EXPECT_EQ(CBuildDirectoryDlg::StepTitle("NTFS: 100% of %s"), QStringLiteral("NTFS: 100% of %s"));
        dlg.EndDialog(0);
    }
    ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/Japanese.rcc")));
    // In the Japanese bundle none of the four titles keeps an English "-ing" word, so each one was
    // translated.
    for (const auto& s : steps) EXPECT_FALSE(CBuildDirectoryDlg::StepTitle(s.step).contains(QStringLiteral("ing")));
    lib.UnloadLanguageBundle();
}

TEST(BuildDirectoryDlg, CancelAsksThenStopsAndEnterNeverEnds)
{
    int asked = 0;
    // The question must be string 216; the first answer is No and every later one is Yes.
    CScopedMessageBoxResponder answer([&](const MessageBoxRequest& r) {
        EXPECT_EQ(r.text, S(216));
        return ++asked == 1 ? IDNO : IDYES;
    });
    CBuildDirectoryDlg dlg(nullptr);
    dlg.ShowModeless();
    const QString title = dlg.windowTitle();
    // Return does not close the dialog.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    dlg.CancelButton()->click(); // No
    // After No nothing is cancelled and the title stays as it was.
    EXPECT_EQ(dlg.CheckCancel(), 0);
    EXPECT_EQ(dlg.windowTitle(), title);
    // Escape asks the same question as Cancel; after Yes the cancel sticks: Step reports -1, the
    // button is disabled, the title becomes string 402, and the dialog still stands until
    // EndDialog.
    QTest::keyClick(&dlg, Qt::Key_Escape); // Yes
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dlg.CheckCancel(), -1);
    EXPECT_EQ(dlg.Step(1), -1);
    EXPECT_FALSE(dlg.CancelButton()->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), S(402));
    EXPECT_TRUE(dlg.isVisible());
    dlg.EndDialog(0);

    CBuildDirectoryDlg quiet(nullptr);
    quiet.ShowModeless();
    // With the button hidden, a cancel command asks nothing and cancels nothing, so asked stays at
    // 2.
    quiet.HideCancelButton();
    quiet.OnCancelCommand();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(quiet.CheckCancel(), 0);
    quiet.EndDialog(0);
}

TEST(DirTreeBuilder, BuildsFixturesAndACancelDoesNotStickToTheNextBuild)
{
    auto fat = Fixture("fat16.img.xz");
    auto ext = Fixture("ext2-1k.img.xz");
    ASSERT_TRUE(fat && ext);
    QWidget main;
    main.show();
    CDirTreeBuilder runner;
    bool mainDisabledDuring = false;
    // The main window is disabled while the build runs and enabled again once Run returns.
    CFileSystemNode* tree = runner.Run([&](IDIRBuildCallback*, const std::function<void()>&) {
        mainDisabledDuring = !main.isEnabled();
        return static_cast<CFileSystemNode*>(nullptr);
    });
    EXPECT_EQ(tree, nullptr);
    EXPECT_TRUE(mainDisabledDuring);
    EXPECT_TRUE(main.isEnabled());

    // A cancelled build, then a good one on the same object.
    CScopedMessageBoxResponder yes([](const MessageBoxRequest&) { return IDYES; });
    // The build finds its own dialog among the top-level widgets and cancels it with the answer
    // Yes, so the callback reports -1 inside and IsCancelled reads 1 afterwards.
    runner.Run([&](IDIRBuildCallback* cb, const std::function<void()>&) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<CBuildDirectoryDlg*>(w)) b->OnCancelCommand();
        EXPECT_EQ(cb->CheckCancel(), -1);
        return static_cast<CFileSystemNode*>(nullptr);
    });
    EXPECT_EQ(runner.IsCancelled(), 1);
    // The next build on the same runner starts uncancelled and gives a FAT16 tree with at least
    // one child.
    tree = BuildVolume(runner, kFsKindFat16, fat.get(), true);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(runner.IsCancelled(), 0);
    EXPECT_NE(tree->GetFirstChild(), nullptr);
    DeleteFoundTree(tree);
    tree = BuildVolume(runner, kFsKindExt2, ext.get(), false);
    ASSERT_NE(tree, nullptr);
    DeleteFoundTree(tree);
    // Not an NTFS volume: no tree, no cancel.
    EXPECT_EQ(BuildVolume(runner, kFsKindNtfs, fat.get(), false), nullptr);
    // Running the NTFS build over the FAT16 image returns null and leaves IsCancelled at 0.
    EXPECT_EQ(runner.IsCancelled(), 0);
}

TEST(IntelligentSearchingDialog, ScaleRemainingAndCounters)
{
    // Ranges up to 1000 keep scale 1, and longer ones are divided by a scale, e.g. 123456 at scale
    // 1000 gives 123; even the full 64-bit range ends with at most 1000 steps, and an empty range
    // 5..5 gives 0.
    EXPECT_EQ(CIntelligentSearchingDialog::ScaleOf(0, 400).scale, 1u);
    EXPECT_EQ(CIntelligentSearchingDialog::ScaleOf(0, 400).range, 400);
    EXPECT_EQ(CIntelligentSearchingDialog::ScaleOf(0, 123456).scale, 1000u);
    EXPECT_EQ(CIntelligentSearchingDialog::ScaleOf(0, 123456).range, 123);
    EXPECT_EQ(CIntelligentSearchingDialog::ScaleOf(0, 1000).scale, 1u);
    EXPECT_EQ(CIntelligentSearchingDialog::ScaleOf(0, ~0ull).range <= 1000, true);
    EXPECT_EQ(CIntelligentSearchingDialog::ScaleOf(5, 5).range, 0);
    // Without the second flag, zero shows string 132; 90061000 ms are 25 h 1 min 1 s, shown as
    // 25:01:01 with the hours past 24.
    EXPECT_EQ(CIntelligentSearchingDialog::RemainingText(0, false), S(132));
    EXPECT_EQ(CIntelligentSearchingDialog::RemainingText(90061000, false), QStringLiteral("25:01:01"));
    // Less than a second left, or an estimate of none, while blocks remain: never 00:00:00 before the end.
    EXPECT_EQ(CIntelligentSearchingDialog::RemainingText(400, false), QStringLiteral("00:00:01"));
    EXPECT_EQ(CIntelligentSearchingDialog::RemainingText(0, true), QStringLiteral("00:00:01"));
    EXPECT_EQ(CIntelligentSearchingDialog::RemainingText(-5, true), QStringLiteral("00:00:01"));
    EXPECT_EQ(CIntelligentSearchingDialog::RemainingText(1001, true), QStringLiteral("00:00:02"));
    // Only with the third flag set does zero read 00:00:00.
    EXPECT_EQ(CIntelligentSearchingDialog::RemainingText(0, true, true), QStringLiteral("00:00:00"));
}

TEST(IntelligentSearchingDialog, ProgressFromTheSearchThreadAndOneUsageEventPerCancel)
{
    // Usage events are recorded and recovery mode 1 is set for this test; both are reset at its
    // end so other tests see the defaults.
    TimedEvents services;
    SetWizardServices(&services);
    GetRecoverySettings()->m_recoveryMode = 1;
    int asked = 0;
    CScopedMessageBoxResponder yes([&](const MessageBoxRequest& r) {
        EXPECT_EQ(r.text, S(239));
        return ++asked == 1 ? IDNO : IDYES;
    });
    std::atomic<bool> sawCancel{false};
    QString total, expanded;
    const bool started = RunIntelligentSearchDialog([&](IIntelligentSearchCallback* cb) {
        cb->SetRange(0, 123456);
        CIntelligentSearchStatistics st;
        // A counter above 2^31 must print in full, as 3000000000.
        st.TotalFilesFound = 3000000000ll; // above 2^31
        st.FATFolders = 7;
        // The search stops stepping as soon as the callback reports a cancel.
        for (uint64_t block = 0; block < 123456 && !cb->IsCancelled(); block += 100) {
            cb->SetStatistics(&st);
            cb->SetPosition(block);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (block == 40000) {
                // At block 40000 the search thread blocks until the dialog thread has run this
                // lambda, so the cancel is in place before the loop's next check; a blocking
                // queued call also needs the search to run on a thread other than the dialog's.
                QMetaObject::invokeMethod(
                    qApp,
                    [&] {
                        for (QWidget* w : QApplication::topLevelWidgets())
                            if (auto* d = qobject_cast<CIntelligentSearchingDialog*>(w)) {
                                QTest::keyClick(d, Qt::Key_Return); // Enter does nothing
                                d->OnCancelCommand();               // No
                                d->OnTick(); // the counters' texts are kept while they are hidden
                                // In the collapsed dialog the value with id 1008 carries the
                                // FATFolders count of 7, and id 1014 carries the total of files
                                // found.
                                expanded = d->Value(1008)->text();
                                total = d->Value(1014)->text();
                                d->OnCancelCommand(); // Yes
                                d->OnCancelCommand(); // nothing more
                            }
                    },
                    Qt::BlockingQueuedConnection);
            }
        }
        sawCancel = cb->IsCancelled() != 0;
    });
    EXPECT_TRUE(started);
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(asked, 2);
    // Three cancel commands, one of them answered No, send exactly one usage event, 8216.
    EXPECT_EQ(services.events, std::vector<unsigned>{8216});
    EXPECT_EQ(total, QStringLiteral("3000000000"));
    EXPECT_EQ(expanded, QStringLiteral("7"));
    SetWizardServices(nullptr);
    GetRecoverySettings()->m_recoveryMode = 0;
}

// Once the search has ended there is nothing to stop: Cancel asks nothing, and a Yes given to a question
// that stood while the search ended reports no cancel. A question still open when the dialog ends goes
// with it.
TEST(IntelligentSearchingDialog, NoStopQuestionOrCancelOnceTheSearchHasEnded)
{
    // Three dialogs share the same recording services: a cancel after the search has ended, or a
    // question answered only after it ended, must send no usage event.
    TimedEvents services;
    SetWizardServices(&services);
    GetRecoverySettings()->m_recoveryMode = 1;
    {
        int asked = 0;
        CScopedMessageBoxResponder yes([&](const MessageBoxRequest&) {
            ++asked;
            return IDYES;
        });
        CIntelligentSearchingDialog dlg(nullptr);
        dlg.ShowModeless();
        dlg.OnSearchFinished();
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(dlg.IsCancelled(), 0);
    }
    {
        CIntelligentSearchingDialog dlg(nullptr);
        dlg.ShowModeless();
        // The question is answered Yes only after the search has ended in the meantime; that late
        // Yes must neither cancel nor disable the button.
        CScopedMessageBoxResponder endsMeanwhile([&](const MessageBoxRequest&) {
            dlg.OnSearchFinished();
            return IDYES;
        });
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.IsCancelled(), 0);
        EXPECT_TRUE(dlg.CancelButton()->isEnabled());
    }
    EXPECT_TRUE(services.events.empty());
    {
        // The real question, left open by the user while the search ends.
        CIntelligentSearchingDialog dlg(nullptr);
        dlg.ShowModeless();
        bool closedWithTheDialog = false;
        // After 100 ms the search ends and a tick runs while the real question stands; by then the
        // question box must be gone or hidden.
        QTimer::singleShot(100, &dlg, [&] {
            dlg.OnSearchFinished();
            dlg.OnTick();
            closedWithTheDialog =
                dlg.findChildren<QMessageBox*>().isEmpty() || !dlg.findChildren<QMessageBox*>().first()->isVisible();
        });
        // Tied to the dialog: once the question went with it, the timer must not outlive it.
        QTimer::singleShot(3000, &dlg, [&] {
            for (QMessageBox* box : dlg.findChildren<QMessageBox*>()) box->reject();
        });
        // This call returns only once the question is closed, either by the dialog or by the
        // fallback timer.
        dlg.OnCancelCommand();
        EXPECT_TRUE(closedWithTheDialog);
        EXPECT_EQ(dlg.IsCancelled(), 0);
    }
    EXPECT_TRUE(services.events.empty());
    SetWizardServices(nullptr);
    GetRecoverySettings()->m_recoveryMode = 0;
}

// The dialog's clock counts its ticks, so it tells how long the dialog stayed after the search in ticks, whatever
// the machine's load. The search reads the clock just before it returns; a tick may slip in between that and
// its end, so the dialog goes at the first or second tick after that reading, never later.
TEST(IntelligentSearchingDialog, AQuickSearchEndsTheDialogAtTheFirstTick)
{
    // Turns h:m:s into seconds, or -1 when the text does not have three parts, so a malformed
    // clock fails the checks.
    const auto seconds = [](const QString& hms) {
        const QStringList parts = hms.split(QLatin1Char(':'));
        return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() : -1;
    };
    // Reads the elapsed value (id 1023) of whichever intelligent-search dialog is among the
    // top-level widgets; empty when there is none.
    const auto clock = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CIntelligentSearchingDialog*>(w)) return d->Value(1023)->text(); // elapsed
        return QString();
    };
    // The clock as the dialog goes.
    struct HideWatch : QObject {
        std::function<QString()> read;
        QString atEnd;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // Only the first hide of the dialog is recorded.
            if (e->type() == QEvent::Hide && qobject_cast<CIntelligentSearchingDialog*>(o) && atEnd.isEmpty())
                atEnd = read();
            return false;
        }
    } watch;
    watch.read = clock;
    qApp->installEventFilter(&watch);
    QString atSearchEnd;
    EXPECT_TRUE(RunIntelligentSearchDialog([&](IIntelligentSearchCallback* cb) {
        cb->SetRange(0, 10);
        // The search reads the clock on the dialog thread just before it returns, and blocks until
        // the read is done.
        QMetaObject::invokeMethod(
            qApp, [&] { atSearchEnd = clock(); }, Qt::BlockingQueuedConnection);
    }));
    qApp->removeEventFilter(&watch);
    ASSERT_GE(seconds(atSearchEnd), 0) << atSearchEnd.toStdString();
    ASSERT_GE(seconds(watch.atEnd), 0) << watch.atEnd.toStdString();
    // The dialog went one or two clock seconds after that reading.
    EXPECT_GE(seconds(watch.atEnd) - seconds(atSearchEnd), 1);
    EXPECT_LE(seconds(watch.atEnd) - seconds(atSearchEnd), 2);
}

TEST(LostPartitionSearchingDialog, RemainingTimeClampsAndWaitsFiveSeconds)
{
    // A first figure below 5000, or no candidates done, gives string 132; 50 of 100 done at 10000
    // shows 00:00:11.
    EXPECT_EQ(CLostPartitionSearchingDialog::RemainingText(4999, 50, 100), S(132));
    EXPECT_EQ(CLostPartitionSearchingDialog::RemainingText(10000, 0, 100), S(132));
    EXPECT_EQ(CLostPartitionSearchingDialog::RemainingText(10000, 50, 100), QStringLiteral("00:00:11"));
    // More candidates than announced: no wrapped-around time.
    EXPECT_EQ(CLostPartitionSearchingDialog::RemainingText(10000, 150, 100), QStringLiteral("00:00:01"));
}

TEST(LostPartitionSearchingDialog, HitsAreCopiedAndCancelFreezesAndReportsOnce)
{
    TimedEvents services;
    SetWizardServices(&services);
    int asked = 0;
    CScopedMessageBoxResponder yes([&](const MessageBoxRequest& r) {
        EXPECT_EQ(r.text, S(241));
        return ++asked == 1 ? IDNO : IDYES;
    });
    // Collects the hits the dialog copied; each record handed to OnPartitionFound is a local of
    // the worker's loop and is gone after the call.
    std::vector<CLostPartitionRecord> out;
    RunLostPartitionSearchDialog(
        [&](IPartitionSearchCallback* cb, const std::function<void()>& pump) {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                cb->SetRange(0, 1000);
                cb->SetStep(1);
                for (int i = 0; i < 1000 && !cb->IsCancelled(); ++i) {
                    cb->Step();
                    cb->PumpMessages();
                    if (i % 100 == 0) {
                        CLostPartitionRecord r;
                        r.u64StartSector = uint64_t(i) * 63;
                        r.u64SectorCount = 100;
                        cb->OnPartitionFound(&r);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // Past the fourth hit the search waits for the cancel (a minute only keeps a fault from
                    // hanging the run), so it cannot end before the dialog was seen past 300 however the threads
                    // are scheduled.
                    if (i == 300) testsupport::WaitUntil([&] { return cb->IsCancelled(); });
                }
                done = true;
            });
            bool cancelled = false;
            while (!done) {
                pump();
                // Once more than 300 have been processed, which the worker reaches with 301 steps
                // before it waits at 300, the dialog gets Enter, No, Yes and a third cancel, and
                // only once.
                if (!cancelled)
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* d = qobject_cast<CLostPartitionSearchingDialog*>(w); d && d->GetProcessed() > 300) {
                            QTest::keyClick(d, Qt::Key_Return);
                            d->OnCancelCommand(); // No
                            d->OnCancelCommand(); // Yes
                            d->OnCancelCommand(); // already cancelled
                            EXPECT_EQ(d->windowTitle(), S(402));
                            cancelled = true;
                        }
            }
            worker.join();
        },
        out);
    EXPECT_EQ(asked, 2);
    // One usage event, 8243, is sent for the one accepted cancel.
    EXPECT_EQ(services.events, std::vector<unsigned>{8243});
    // The hits at 0, 100, 200 and 300 came before the wait, so there are at least four; the second
    // starts at 100 × 63 = 6300.
    ASSERT_GE(out.size(), 4u);
    EXPECT_LT(out.size(), 10u);
    EXPECT_EQ(out[1].u64StartSector, 6300u);
    SetWizardServices(nullptr);
}

TEST(ProgressDialogs, ScreenshotsInEachLanguage)
{
    InstallFontSubstitutes();
    auto& lib = CResourceLibrary::Instance();
    const QString folder = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(folder);
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        {
            // Each dialog is shown in a fixed mid-progress state and grabbed once per language.
            CBuildDirectoryDlg dlg(nullptr);
            dlg.ShowModeless();
            dlg.Begin("NTFS:Building Directories...", 100);
            dlg.SetPos(40);
            PumpUntil([&] { return dlg.ProgressBar()->value() == 40; });
            EXPECT_TRUE(dlg.grab().save(folder + "/build_directory_" + language + ".png"));
            dlg.EndDialog(0);
        }
        // The intelligent-search dialog is grabbed collapsed and then expanded; ending the search
        // and ticking is its way out here, without EndDialog.
        for (bool expand : {false, true}) {
            CIntelligentSearchingDialog dlg(nullptr);
            if (expand) dlg.Expand();
            dlg.ShowModeless();
            dlg.SetRange(0, 400);
            CIntelligentSearchStatistics st;
            st.FATBootRecords = 2;
            st.TotalFilesFound = 12345;
            dlg.SetStatistics(&st);
            dlg.OnTick();
            QApplication::processEvents();
            EXPECT_TRUE(
                dlg.grab().save(folder + "/intelligent_search_" + (expand ? "expanded_" : "") + language + ".png"));
            dlg.OnSearchFinished();
            dlg.OnTick();
        }
        {
            CLostPartitionSearchingDialog dlg(nullptr);
            dlg.ShowModeless();
            dlg.SetRange(0, 100);
            dlg.SetPos(30);
            dlg.OnTick();
            QApplication::processEvents();
            EXPECT_TRUE(dlg.grab().save(folder + "/partition_search_" + language + ".png"));
            dlg.EndDialog(0);
        }
    }
    lib.UnloadLanguageBundle();
}

TEST(LostPartitionMerge, AHitAtATableStartIsDroppedAndAnOverlapKept)
{
    // A static counter, because the local class cannot capture; it counts destroyed devices.
    static int deleted = 0;
    struct Window : testsupport::MemoryDevice {
        Window() : MemoryDevice(8) {}
        ~Window() override { ++deleted; }
    };
    // The table holds one partition at sector 63, 1000 sectors long.
    CBasicPartitionList table(1);
    table[0].u64StartSector = 63;
    table[0].u64SectorCount = 1000;
    std::vector<CLostPartitionRecord> hits(3);
    hits[0].u64StartSector = 63; // the table's partition, found with another size
    hits[0].u64SectorCount = 500;
    hits[0].pDevice = new Window;
    hits[1].u64StartSector = 100; // inside it, starting elsewhere
    hits[1].pDevice = new Window;
    hits[2].u64StartSector = 5000;
    std::vector<CLostPartitionRecord> out;
    MergeWithPartitionTable(hits, table, out);
    // The hits move to out and the input is left empty; the hit at the table's own start is
    // dropped and its device deleted, once, while the overlapping hit at 100 and the one at 5000
    // stay.
    EXPECT_TRUE(hits.empty());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].u64StartSector, 100u);
    EXPECT_EQ(out[1].u64StartSector, 5000u);
    EXPECT_EQ(deleted, 1);
    // The kept device now belongs to the test, which deletes it.
    delete out[0].pDevice;
}

TEST(LostPartitionSearchTask, FindsThePartitionsOfAZeroedTable)
{
    auto disk = Fixture("lost-disk.img.xz");
    ASSERT_TRUE(disk);
    DiskDeviceRecord record;
    record.pDevice = disk.get();
    record.nHeads = 255;
    std::vector<CLostPartitionRecord> out;
    // Runs the search and merges its hits into out; the test deletes each hit's device.
    CLostPartitionSearchTask().RunAndMerge(record, out);
    std::vector<uint64_t> starts;
    for (const CLostPartitionRecord& r : out) {
        starts.push_back(r.u64StartSector);
        delete r.pDevice;
    }
    std::sort(starts.begin(), starts.end()); // reported in search order: cylinders first, then MiB boundaries
    EXPECT_EQ(starts, (std::vector<uint64_t>{63, 81920, 112455}));
}

TEST(IntelligentSearchRunner, AFormattedVolumeGivesBackItsPartition)
{
    auto volume = Fixture("fat32.img.xz");
    ASSERT_TRUE(volume);
    CFATSearchController fat;
    CSearchedPartitionList found;
    // A FAT32 image formatted as a whole volume yields a partition at sector 0 marked recommended;
    // each found record is freed through DeleteSearchedPartitionInfo.
    RunIntelligentSearch(volume.get(), {&fat}, found);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front()->u64StartSector, 0u);
    EXPECT_EQ(found.front()->bRecommended, 1);
    for (CSearchedPartitionInfo* p : found) DeleteSearchedPartitionInfo(p);
}

namespace {

// What the intelligent-search dialog showed: every sample taken while it stood, and its last look.
struct SearchDialogLook {
    int value = 0, maximum = 0;
    QString remaining, total;
};

// Samples every visible intelligent-search dialog every 5 ms and takes a last look as the dialog
// hides; it must exist before the search starts so its timer runs inside the dialog's event loop.
class SearchDialogWatch : public QObject {
public:
    SearchDialogWatch()
    {
        qApp->installEventFilter(this);
        connect(&m_sampler, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CIntelligentSearchingDialog*>(w); d && d->isVisible())
                    samples.push_back(Look(d));
        });
        m_sampler.start(5);
    }
    ~SearchDialogWatch() override { qApp->removeEventFilter(this); }
    std::vector<SearchDialogLook> samples;
    SearchDialogLook last;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // A filter on the application object sees the hide events of every object, and only a
        // hidden intelligent-search dialog is read.
        if (e->type() == QEvent::Hide)
            if (auto* d = qobject_cast<CIntelligentSearchingDialog*>(o)) last = Look(d);
        return false;
    }

private:
    static SearchDialogLook Look(CIntelligentSearchingDialog* d)
    {
        return {d->ProgressBar()->value(), d->ProgressBar()->maximum(),
                d->Value(CIntelligentSearchingDialog::kRemainingId)->text(),
                d->Value(CIntelligentSearchingDialog::kCollapsedValueId)->text()};
    }
    QTimer m_sampler;
};

} // namespace

// The figures of a whole search against the tree it leads to: the files found are the files the trees of
// the recommended partitions hold (a disk with FAT32, NTFS and ext2 partitions and a long empty tail, a
// FAT32 volume formatted as NTFS, an NTFS volume, a FAT12 volume with deleted files and folders), the
// remaining time never reads 00:00:00 while the bar is short of its end, and the bar ends full.
TEST(IntelligentSearchRunner, TheFiguresShownAreThoseOfTheFinishedTree)
{
    // The lost disk gets 512 MiB appended, a long tail of zeros, since resize_file extends a file
    // with zero bytes.
    const struct {
        const char* fixture;
        uint64_t tail;
    } cases[] = {{"lost-disk", 512ull << 20}, {"format-fat32-as-ntfs", 0}, {"ntfs_small", 0}, {"fat12", 0}};
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = (dir / c.fixture).string();
        ASSERT_TRUE(testsupport::ExtractFixtureImage(c.fixture, path));
        if (c.tail) std::filesystem::resize_file(path, std::filesystem::file_size(path) + c.tail);
        CImageFileDevice device(path);
        ASSERT_TRUE(device.IsOpen());
        CFATSearchController fat;
        CNTFSSearchController ntfs;
        CEXT2SearchController ext2;
        CRAWSearchController raw;
        CRawFileList hits;
        // All four scanners share one raw hit list.
        const CSearchControllerList scanners{&fat, &ntfs, &ext2, &raw};
        SetControllersRawFileList(scanners, &hits);
        CSearchedPartitionList found;
        SearchDialogWatch watch;
        EXPECT_EQ(RunIntelligentSearch(&device, scanners, found, RunIntelligentSearchDialog),
                  IntelligentSearchEnd::Finished);
        ASSERT_FALSE(found.empty());
        uint64_t files = 0;
        int index = 0;
        // Only the trees of recommended partitions count toward files, but index counts every
        // found record, since DispatchBuildDirectory is given the record's position in the list.
        for (CSearchedPartitionInfo* p : found) {
            if (p->bRecommended)
                if (CFileSystemNode* tree = DispatchBuildDirectory(scanners, p, &device, index, nullptr, nullptr)) {
                    tree->RecomputeStatistics();
                    FileTreeStatistics s;
                    if (tree->GetStatistics(s)) files += s.files;
                    DeleteFoundTree(tree);
                }
            ++index;
            DeleteSearchedPartitionInfo(p);
        }
        EXPECT_GT(files, 0u);
        // The total the dialog showed last must equal the files of the finished trees, the bar
        // must be full and the remaining time zero.
        EXPECT_EQ(watch.last.total.toStdString(), std::to_string(files));
        EXPECT_EQ(watch.last.value, watch.last.maximum);
        EXPECT_EQ(watch.last.remaining.toStdString(), "00:00:00");
        EXPECT_FALSE(watch.samples.empty());
        // No sample may show 00:00:00 while the bar is short of its maximum.
        const auto early = std::count_if(watch.samples.begin(), watch.samples.end(), [](const SearchDialogLook& l) {
            return l.value < l.maximum && l.remaining == QStringLiteral("00:00:00");
        });
        EXPECT_EQ(early, 0) << "of " << watch.samples.size() << " samples";
    }
}

namespace {

// A fixture image unpacked into dir; its path.
std::string Unpacked(const std::string& fixture, const testsupport::TempDir& dir)
{
    // Works like Fixture, but the image stays as a file in dir because the scans open it by path;
    // the path is empty on failure.
    const std::string out = (dir / fixture).string();
    const std::string cmd =
        "xz -dc '" + std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/" + fixture + ".xz' > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? out : std::string();
}

} // namespace

// Each scan that runs under a progress dialog (a directory build, the one-pass search, the lost-partition
// search) over a disk whose reads fail in a stretch tells, once its dialog has gone, how many sectors it read
// as zeros, in a box a person answers with OK. Nothing is told of a disk that reads whole.
TEST(ScanDialogs, EachTellsTheSectorsItReadAsZeros)
{
    InstallFontSubstitutes();
    testsupport::TempDir dir;
    const std::string fat16 = Unpacked("fat16.img", dir), lostDisk = Unpacked("lost-disk.img", dir);
    ASSERT_FALSE(fat16.empty() || lostDisk.empty());
    const QString folder = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(folder);
    using Ranges = testsupport::FailingSectorsBlockDevice::Ranges;
    // Each case names a scan, its image, the failing sector ranges with both ends included, and
    // how many sectors the message must give: 68..69 is 2, 200..207 is 8 and 63..63 is 1.
    const struct {
        const char* name;
        std::string image;
        Ranges bad; // 512-byte sectors
        uint64_t told;
        std::function<void(IStorageDevice*)> scan;
    } cases[] = {
        // The first two sectors of the FAT16 root directory.
        {"build",
         fat16,
         {{68, 69}},
         2,
         [](IStorageDevice* d) {
             CDirTreeBuilder runner;
             DeleteFoundTree(BuildVolume(runner, kFsKindFat16, d, true));
         }},
        {"search",
         fat16,
         {{200, 207}},
         8,
         [](IStorageDevice* d) {
             CFATSearchController fat;
             CSearchedPartitionList found;
             RunIntelligentSearch(d, {&fat}, found, RunIntelligentSearchDialog);
             for (CSearchedPartitionInfo* p : found) DeleteSearchedPartitionInfo(p);
         }},
        // The boot sector of the first lost partition.
        {"lost",
         lostDisk,
         {{63, 63}},
         1,
         [](IStorageDevice* d) {
             DiskDeviceRecord record;
             record.pDevice = d;
             record.nHeads = 255;
             std::vector<CLostPartitionRecord> out;
             CLostPartitionSearchTask().RunAndMerge(record, out);
             for (const CLostPartitionRecord& r : out) delete r.pDevice;
         }},
    };
    for (const auto& c : cases) {
        for (const bool failing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (failing ? " over failing sectors" : " over a whole disk"));
            // The device factory wraps the image's block device in one that fails the ranges, or
            // returns it unchanged for the whole-disk run.
            CImageFileDevice device(c.image, [&](std::unique_ptr<plat::IBlockDevice> inner) {
                if (!failing) return inner;
                return std::unique_ptr<plat::IBlockDevice>(
                    std::make_unique<testsupport::FailingSectorsBlockDevice>(std::move(inner), c.bad));
            });
            ASSERT_TRUE(device.IsOpen());
            QStringList told;
            QTimer answer;
            // Polls every 20 ms for a message box as the active modal widget, records its text,
            // saves a picture and clicks OK, so the scan can go on.
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                told << box->text();
                box->grab().save(folder + QStringLiteral("/scan-unreadable-%1.png").arg(QString::fromLatin1(c.name)));
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            answer.start(20);
            c.scan(&device);
            answer.stop();
            if (!failing) {
                // A disk that reads whole must tell nothing.
                EXPECT_TRUE(told.isEmpty()) << told.join(QStringLiteral(" / ")).toStdString();
                continue;
            }
            ASSERT_EQ(told.size(), 1);
            // Exactly one message, giving the byte count as sectors × 512, e.g. 8 sectors are 4096
            // bytes.
            EXPECT_EQ(told.front(), QStringLiteral("%1 sectors could not be read (%2 bytes), 0 of them passed over "
                                                   "unread.\nThey were read as zeros: what lies on them may be "
                                                   "missing or damaged.")
                                        .arg(c.told)
                                        .arg(c.told * 512));
        }
    }
}
