// The disk-image wizards driven through their widgets offscreen: a fixture volume imaged in the simple mode
// and opened again reads every sector identically; a compressed, split range image; cancel during the run;
// a full target reported as failed; an existing image left alone unless the user agrees; the region step;
// the open wizard's checks and slice repair; and screenshots of every step in each language.
#include "views/diskimage/CDIskImagePublicDlg.h"
#include "views/diskimage/CImageDiskMasterDlg.h"
#include "views/diskimage/CImageDiskRunDlg.h"
#include "views/diskimage/CImageDiskSetRegionDlg.h"
#include "views/diskimage/CImageDiskSteps.h"
#include "views/diskimage/COpenDiskImageMasterDlg.h"
#include "views/diskimage/CSectorSelectCtrl.h"
#include "views/diskimage/DiskImageFileDialog.h"
#include "views/diskimage/DiskImageFiles.h"

#include "controls/CPublicPorgress.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/MessageBox.h"
#include "controls/QtTranslations.h"
#include "storage/diskimage/CImageFileDeviceWithDecompress.h"
#include "storage/diskimage/ImageFileFormat.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Reads a whole file as bytes; a missing file gives an empty vector.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The FAT16 fixture volume as a source device.
std::unique_ptr<testsupport::MemoryDevice> FixtureVolume(const testsupport::TempDir& tmp)
{
    // Unpacks the fixture with the xz command into the temporary folder, loads its bytes into a
    // memory device and deletes the copy; nullptr when the command fails, including when xz is not
    // installed.
    const std::string dir = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/";
    const std::string cmd = "xz -dc '" + dir + "fat16.img.xz' > '" + (tmp / "volume.img").string() + "'";
    if (std::system(cmd.c_str()) != 0) return nullptr;
    auto device = std::make_unique<testsupport::MemoryDevice>(ReadAll(tmp / "volume.img"));
    fs::remove(tmp / "volume.img");
    return device;
}

void Click(QAbstractButton* button)
{
    // A fatal assertion here returns only from Click, so the calling test carries on; a disabled
    // button would otherwise ignore the click and the failure would show later.
    ASSERT_TRUE(button->isEnabled());
    // Near the left end: a check box's face and text start there, whatever width its layout gives it.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(std::min(8, button->width() / 2), button->height() / 2));
}

// Sectors first .. first + count - 1 of the image equal those of the source from sourceFirst.
void ExpectSameSectors(const std::string& imagePath, IStorageDevice& source, uint64_t sourceFirst, uint64_t count)
{
    // Opens the image through the decompressing reader and requires every slice to be found before
    // any sector is compared.
    CImageFileDeviceWithDecompress image(imagePath);
    ASSERT_TRUE(image.IsValid());
    ASSERT_TRUE(image.CheckSlices());
    ASSERT_GE(image.GetSectorCount(), count);
    // Buffers for 256 sectors of 512 bytes; the comparison assumes 512-byte sectors on both sides.
    std::vector<uint8_t> a(256 * 512), b(256 * 512);
    for (uint64_t s = 0; s < count; s += 256) {
        // The last run is shorter: 4900 sectors compare as 19 runs of 256 and one of 36.
        const uint64_t n = std::min<uint64_t>(256, count - s);
        ASSERT_TRUE(image.ReadSectors(a.data(), s, n)) << s;
        ASSERT_TRUE(source.ReadSectors(b.data(), sourceFirst + s, n)) << s;
        ASSERT_EQ(std::memcmp(a.data(), b.data(), n * 512), 0) << "sector run at " << s;
    }
}

using testsupport::FileSizeLimit;

QString Str(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id);
}

// Answers every message box with `answer`, records the texts.
struct Answers {
    explicit Answers(int answer = IDOK)
        : responder([this, answer](const MessageBoxRequest& r) {
              texts.push_back(r.text);
              return answer;
          })
    {
    }
    // texts is declared before responder, so it is built first and destroyed last: the responder
    // goes while the vector it appends to still exists.
    std::vector<QString> texts;
    CScopedMessageBoxResponder responder;
};

// Walks the simple mode up to the summary.
void SimpleModeToSummary(CImageDiskMasterDlg& dlg, const std::string& typedPath)
{
    // Shows the wizard without blocking, leaves the mode pane in the simple mode, types the path
    // key by key and presses Next; assertions here return from the helper only, so callers check
    // the step reached.
    dlg.ShowModeless();
    Click(dlg.NextButton());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kPath);
    QLineEdit* edit = dlg.PathPane()->PathRow()->Edit();
    QTest::keyClicks(edit, QString::fromStdString(typedPath));
    Click(dlg.NextButton());
}

} // namespace

TEST(DiskImageWizard, SimpleModeImagesTheVolumeAndTheOpenWizardAcceptsIt)
{
    testsupport::TempDir tmp;
    // nullptr when the fixture cannot be unpacked, which stops the test at the next line.
    auto volume = FixtureVolume(tmp);
    ASSERT_TRUE(volume);
    Answers answers;
    // Typed without an extension; the wizard must add ".kxi".
    const std::string typed = (tmp / "fat16").string();
    CImageDiskMasterDlg dlg(volume.get(), "FAT16 volume (E:)", 255, nullptr);
    SimpleModeToSummary(dlg, typed);
    // On failure the first recorded message tells why the wizard stayed on an earlier step.
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSummary)
        << (answers.texts.empty() ? "" : answers.texts[0].toStdString());
    EXPECT_EQ(dlg.Title(), Str(61212));
    CImageDiskDiskInfo* info = dlg.SummaryPane();
    // The simple mode compresses at the codec's default level -1, which LevelTextId maps to the id
    // of level 5.
    EXPECT_EQ(info->Value(CImageDiskDiskInfo::kLevelId), Str(422)) << "zlib at its default level";
    // 32768 sectors of 512 bytes: 32768 / 2048 sectors per MiB = 16.00 MB.
    EXPECT_EQ(info->Value(CImageDiskDiskInfo::kSizeId), "16.00 MB");
    // The whole volume, sectors 0 to 32767.
    EXPECT_EQ(info->Value(CImageDiskDiskInfo::kRegionId), "0---32767" + Str(421));
    EXPECT_EQ(dlg.Summary().imagePath, typed + ".kxi");

    // Back from the summary returns to the path step in the simple mode, and forward again.
    Click(dlg.BackButton());
    EXPECT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kPath);
    Click(dlg.NextButton());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSummary);

    // Next on the summary runs the writer to its end before the step changes.
    Click(dlg.NextButton());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSuccess) << dlg.RunError();
    EXPECT_TRUE(answers.texts.empty());
    // 128 is one step per 256-sector block of the 32768 sectors.
    EXPECT_EQ(dlg.RunPane()->ProgressBar()->value(), 128);
    EXPECT_TRUE(dlg.SuccessPane()->OpenBox()->isChecked());
    // The close box does nothing on the success step.
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    Click(dlg.NextButton());
    EXPECT_FALSE(dlg.isVisible());
    // The open box was left checked, so the result is 1.
    EXPECT_EQ(dlg.GetOpenImageInList(), 1);
    EXPECT_EQ(dlg.GetRegionSectorCount(), 32768u);
    EXPECT_EQ(std::string(dlg.GetImageFilePath()), typed + ".kxi");
    ExpectSameSectors(dlg.GetImageFilePath(), *volume, 0, 32768);
    {
        CImageFileDeviceWithDecompress image(dlg.GetImageFilePath());
        // Compression kind 2 is kZlibKind.
        EXPECT_EQ(image.GetCompressionKind(), 2);
        EXPECT_EQ(image.GetSourceName(), "FAT16 volume (E:)");
    }

    // Second half: the open wizard takes the fresh image and finds every slice.
    COpenDiskImageMasterDlg open(nullptr);
    open.ShowModeless();
    Click(open.NextButton());
    ASSERT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kPath);
    QTest::keyClicks(open.PathPane()->Edit(), QString::fromStdString(typed + ".kxi"));
    Click(open.NextButton());
    EXPECT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kSuccess) << "every slice is there: straight to success";
    EXPECT_FALSE(open.BackButton()->isEnabled());
    Click(open.NextButton());
    EXPECT_EQ(open.GetResult(), 1);
    EXPECT_EQ(open.GetImagePath(), typed + ".kxi");
    EXPECT_TRUE(answers.texts.empty());
}

TEST(DiskImageWizard, AdvancedModeImagesARangeCompressedAndSplit)
{
    testsupport::TempDir tmp;
    auto volume = FixtureVolume(tmp);
    ASSERT_TRUE(volume);
    Answers answers;
    CImageDiskMasterDlg dlg(volume.get(), "vol", 255, nullptr);
    dlg.ShowModeless();
    // Ticking the advanced box makes Next lead to the advanced path pane instead of the simple
    // one.
    Click(dlg.ModePane()->AdvancedBox());
    Click(dlg.NextButton());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kAdvancedPath);
    CImageDiskADPathChooseDlg* ad = dlg.AdvancedPathPane();
    // The level box follows the compress box through its toggled connection.
    EXPECT_FALSE(ad->LevelBox()->isEnabled());
    Click(ad->CompressBox());
    Click(ad->SplitBox());
    EXPECT_TRUE(ad->LevelBox()->isEnabled());
    // Index 2 maps to level 9 and index 3 to the slice limit of 1310720 units of 512 bytes.
    ad->LevelBox()->setCurrentIndex(2);
    ad->SliceBox()->setCurrentIndex(3);
    const std::string path = (tmp / "range.kxi").string();
    QTest::keyClicks(ad->PathRow()->Edit(), QString::fromStdString(path));
    Click(dlg.NextButton());
    // In the advanced mode a region step follows the path step.
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kRegion);
    EXPECT_EQ(dlg.Title(), Str(61211));

    CImageDiskSetRegionDlg* region = dlg.RegionPane();
    // The region starts as the whole volume.
    EXPECT_EQ(region->LastEdit()->text(), "32767");
    region->FirstEdit()->setFocus();
    region->FirstEdit()->selectAll();
    QTest::keyClicks(region->FirstEdit(), "100");
    region->LastEdit()->setFocus(); // editing the first box finishes
    region->LastEdit()->selectAll();
    QTest::keyClicks(region->LastEdit(), "4999");
    // First 100 and last 4999 give 4900 sectors.
    Click(dlg.NextButton());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSummary);
    EXPECT_EQ(dlg.SummaryPane()->Value(CImageDiskDiskInfo::kRegionId), "100---4999" + Str(421));
    // Level 9 shows as string 423 through LevelTextId.
    EXPECT_EQ(dlg.SummaryPane()->Value(CImageDiskDiskInfo::kLevelId), Str(423));
    Click(dlg.BackButton());
    EXPECT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kRegion) << "Back returns to the step the summary came from";
    // Next twice: region to summary, then the summary runs the writer.
    Click(dlg.NextButton());
    Click(dlg.NextButton());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSuccess) << dlg.RunError();
    EXPECT_EQ(dlg.GetRegionSectorCount(), 4900u);
    // Image sector 0 must equal source sector 100.
    ExpectSameSectors(path, *volume, 100, 4900);
    CImageFileDeviceWithDecompress image(path);
    EXPECT_EQ(image.GetCompressionKind(), 2);
    EXPECT_TRUE(answers.texts.empty());
}

TEST(DiskImageWizard, CancelDuringTheRunStopsTheWriterAndClosesTheWizard)
{
    testsupport::TempDir tmp;
    auto volume = FixtureVolume(tmp);
    ASSERT_TRUE(volume);
    CImageDiskMasterDlg dlg(volume.get(), "vol", 255, nullptr);
    int asked = 0;
    // Counts only the cancel confirmation text; any other message is answered OK without being
    // counted.
    CScopedMessageBoxResponder answer([&](const MessageBoxRequest& r) {
        asked += r.text == Str(61215);
        return IDOK;
    });
    SimpleModeToSummary(dlg, (tmp / "cancelled.kxi").string());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSummary);
    bool closeIgnored = false;
    // Fires when the eleventh 256-sector block (first sector 2560) is read, well inside the
    // 128-block run.
    volume->SetReadHook([&](uint64_t first, uint64_t) {
        if (first != 10 * 256) return;
        // In the middle of the run: the close box does nothing, Cancel asks and stops the writer.
        QTimer::singleShot(0, &dlg, [&] {
            dlg.close();
            closeIgnored = dlg.isVisible();
            // A plain QTest click, without Click's enabled check.
            QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        });
    });
    // Returns once the run has stopped; the hook is cleared before anything else reads the volume.
    Click(dlg.NextButton());
    volume->SetReadHook({});
    EXPECT_TRUE(closeIgnored);
    // Exactly one confirmation is asked for the cancel.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(dlg.isVisible());
    // A cancelled run reports 0 for opening the image.
    EXPECT_EQ(dlg.GetOpenImageInList(), 0);
    // The image holds the blocks written before the cancel, and they read back.
    CImageFileDeviceWithDecompress image((tmp / "cancelled.kxi").string());
    ASSERT_TRUE(image.IsValid());
    // Some sectors but not all 32768 were written, and those read back equal to the source.
    EXPECT_GT(image.GetSectorCount(), 0u);
    EXPECT_LT(image.GetSectorCount(), 32768u);
    ExpectSameSectors((tmp / "cancelled.kxi").string(), *volume, 0, image.GetSectorCount());
}

TEST(DiskImageWizard, AFullTargetIsReportedAsAFailure)
{
    testsupport::TempDir tmp;
    auto volume = FixtureVolume(tmp);
    ASSERT_TRUE(volume);
    // Random bytes do not compress: the slice outgrows the limit and the write fails as on a full disk.
    std::mt19937 random(7);
    // Overwrites every byte of the in-memory volume; seed 7 gives the same bytes on every run.
    for (uint8_t& b : volume->Bytes()) b = uint8_t(random());
    Answers answers;
    CImageDiskMasterDlg dlg(volume.get(), "vol", 255, nullptr);
    SimpleModeToSummary(dlg, (tmp / "full.kxi").string());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSummary);
    {
        // The 1 MiB (1 << 20 bytes) limit holds only while Next runs the writer and is lifted at
        // the closing brace, before the checks.
        FileSizeLimit limit(1 << 20);
        Click(dlg.NextButton());
    }
    EXPECT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kRun) << "no success step for a failed image";
    // One message: Str(61216) followed by the writer's reason.
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(answers.texts[0].startsWith(Str(61216)));
    EXPECT_GT(answers.texts[0].size(), Str(61216).size()) << "the writer's reason follows";
    // After the failure only Cancel stays enabled.
    EXPECT_FALSE(dlg.NextButton()->isEnabled());
    EXPECT_FALSE(dlg.BackButton()->isEnabled());
    EXPECT_TRUE(dlg.CancelButton()->isEnabled());
    EXPECT_FALSE(dlg.RunError().empty());
}

TEST(DiskImageWizard, AnExistingImageIsLeftAloneUnlessTheUserAgrees)
{
    testsupport::TempDir tmp;
    // A 600-sector source filled with a pattern keeps this run short.
    testsupport::MemoryDevice small(600);
    small.FillWithPattern();
    const fs::path existing = tmp / "mine.kxi";
    // The chosen path already holds a file with the text "precious", which must survive the No
    // answer.
    std::ofstream(existing) << "precious";
    {
        Answers no(IDNO);
        CImageDiskMasterDlg dlg(&small, "small", 255, nullptr);
        SimpleModeToSummary(dlg, existing.string());
        // No to the overwrite question keeps the wizard on the path step.
        EXPECT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kPath);
        ASSERT_EQ(no.texts.size(), 1u);
        // The question names the full existing path.
        EXPECT_TRUE(no.texts[0].contains(QString::fromStdString(existing.string())));
        // A path in a folder that does not exist fails the path test.
        QLineEdit* edit = dlg.PathPane()->PathRow()->Edit();
        // setText rather than typed keys, so OnEdited's length check is not involved.
        edit->setText(QString::fromStdString((tmp / "missing" / "x.kxi").string()));
        Click(dlg.NextButton());
        EXPECT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kPath);
        EXPECT_EQ(no.texts.back(), Str(61214));
        // Cancelled: OK closes (the "No" responder answers Cancel, so the wizard stays).
        Click(dlg.CancelButton());
        EXPECT_TRUE(dlg.isVisible());
    }
    std::ifstream in(existing);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "precious");
    // Only mine.kxi remains in the folder: declining wrote nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

    // A second wizard answers Yes and overwrites the file with the image.
    Answers yes(IDYES);
    CImageDiskMasterDlg dlg(&small, "small", 255, nullptr);
    SimpleModeToSummary(dlg, existing.string());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSummary);
    Click(dlg.NextButton());
    ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSuccess);
    // 600 sectors compare as runs of 256, 256 and 88.
    ExpectSameSectors(existing.string(), small, 0, 600);
}

TEST(ImageRun, TooLittleSpaceAbandonsOrMovesTheNextSlices)
{
    testsupport::TempDir tmp;
    fs::create_directories(tmp / "other");
    testsupport::MemoryDevice source(4 * 256);
    source.FillWithPattern();
    int64_t freeHere = 100, freeOther = 100;
    // The probe reports free space in MB: freeOther for any folder whose path contains "/other/",
    // freeHere for the rest; both change below.
    diskimg::SetFreeSpaceProbe(
        [&](const std::string& folder) { return folder.find("/other/") != std::string::npos ? freeOther : freeHere; });
    {
        Answers answers;
        CImageDiskRunDlg run(nullptr);
        // With 100 free, 20 passes without a message, while 19 is refused with Str(61205), which
        // both abandons and cancels the run.
        run.CheckStartSpace(20);
        EXPECT_TRUE(answers.texts.empty());
        run.CheckStartSpace(19);
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], Str(61205));
        EXPECT_TRUE(run.IsAbandoned());
        EXPECT_TRUE(run.IsCancelled());
    }
    {
        // Space runs short in the middle: "Yes" and a folder with room; the following slices go there.
        Answers yes(IDYES);
        const std::string moved = (tmp / "other" / "moved.kxi").string();
        // The location dialog is answered with a path in the other folder; a save dialog is
        // expected.
        diskimg::CScopedFileDialogResponder chooser([&](const diskimg::FileDialogRequest& r) {
            EXPECT_TRUE(r.save);
            return QString::fromStdString(moved);
        });
        CImageDiskRunDlg run(nullptr);
        const std::string path = (tmp / "first.kxi").string();
        // The probe's 100 comes back for the first image's folder.
        EXPECT_EQ(run.GetFreeSpaceMB(path), 100);
        // With the watch on, each space-timer tick tests the folder.
        run.SetFreeSpaceWatch(1);
        run.OnTimer(CImageDiskRunDlg::kSpaceTimer);
        // The first tick at 100 MB asks nothing.
        EXPECT_TRUE(yes.texts.empty()) << "20 MB or more: no question";
        // When the third block (first sector 512) is read, the folder's free space drops to 19.
        source.SetReadHook([&](uint64_t first, uint64_t) {
            if (first != 2 * 256) return;
            // The free-space check comes from the timer, between two blocks.
            QTimer::singleShot(0, &run, [&] {
                freeHere = 19;
                run.OnTimer(CImageDiskRunDlg::kSpaceTimer);
            });
        });
        // The run pane's own writer images the source with zlib (kind 2) at the default level -1.
        CCompressController* writer = run.GetCompressController();
        writer->SetSource(&source, "src", 0, source.GetSectorCount(), 255);
        writer->SetCompression(2, -1, 0);
        writer->SetImagePath(path.c_str());
        // Compress returns 1 on success; the error text explains any other result.
        EXPECT_EQ(writer->Compress(&run), 1) << writer->GetErrorText();
        source.SetReadHook({});
        ASSERT_EQ(yes.texts.size(), 1u);
        // One question, Str(61204), answered Yes.
        EXPECT_EQ(yes.texts[0], Str(61204));
        EXPECT_FALSE(run.IsAbandoned());
        EXPECT_EQ(run.GetFreeSpaceWatch(), 1);
        // The list names two slices: the first beside the image, the second named after the chosen
        // file as "moved.part1.kxf" in the other folder.
        const diskimg::SliceList list = diskimg::ReadSliceList(diskimage::MakeSliceListPath(path));
        ASSERT_EQ(list.paths.size(), 2u);
        EXPECT_EQ(list.paths[1], (tmp / "other" / "moved.part1.kxf").string());
        // The image reads back whole across both folders.
        ExpectSameSectors(path, source, 0, 4 * 256);
    }
    {
        // "No" gives the image up; so does cancelling the location dialog.
        Answers no(IDNO);
        CImageDiskRunDlg run(nullptr);
        // Only 10 free, so the first tick asks at once.
        freeHere = 10;
        run.GetFreeSpaceMB((tmp / "x.kxi").string());
        run.SetFreeSpaceWatch(1);
        run.OnTimer(CImageDiskRunDlg::kSpaceTimer);
        EXPECT_TRUE(run.IsAbandoned());
        // The No answer also turns the watch off.
        EXPECT_EQ(run.GetFreeSpaceWatch(), 0);

        // Yes this time, but the location dialog returns an empty path, which gives the image up
        // the same way.
        Answers yes(IDYES);
        diskimg::CScopedFileDialogResponder cancelled([](const diskimg::FileDialogRequest&) { return QString(); });
        CImageDiskRunDlg other(nullptr);
        other.GetFreeSpaceMB((tmp / "x.kxi").string());
        other.SetFreeSpaceWatch(1);
        other.OnTimer(CImageDiskRunDlg::kSpaceTimer);
        EXPECT_TRUE(other.IsAbandoned());
    }
    // Restores the default probe for the tests that follow.
    diskimg::SetFreeSpaceProbe({});
}

TEST(ImageRun, RemainingTimeReadsCalculatingFirstThenTheRateSoFar)
{
    CImageDiskRunDlg run(nullptr);
    // 100 blocks in all; 25 are stepped.
    run.Begin(0, 100);
    for (int i = 0; i < 25; ++i) run.StepBlock(uint64_t(i));
    // SetRunClock plus one tick gives the elapsed times noted at the ticks: 4900 ms is under the
    // 5000 ms threshold, so Str(61206) shows.
    run.SetRunClock(4600);
    run.OnTimer(CImageDiskRunDlg::kClockTimer); // 4900 ms
    EXPECT_EQ(run.Value(CImageDiskRunDlg::kRemainingId)->text(), Str(61206));
    run.SetRunClock(9700);
    run.OnTimer(CImageDiskRunDlg::kClockTimer); // 10000 ms
    // 75 blocks left * 10000 ms / 25 / 1000 + 1 = 31 seconds.
    EXPECT_EQ(run.Value(CImageDiskRunDlg::kRemainingId)->text(), "00:00:31");
    EXPECT_EQ(run.ProgressBar()->value(), 25);
    // Pausing freezes the forecast already shown.
    run.SetPaused(1);
    run.OnTimer(CImageDiskRunDlg::kClockTimer);
    EXPECT_EQ(run.Value(CImageDiskRunDlg::kRemainingId)->text(), "00:00:31") << "no forecast while paused";
    // The whole destination shows, free to wrap between its folders.
    const QString path = QStringLiteral("/home/user/Disk images/") + QString(60, 'p') + QStringLiteral(".kxi");
    run.ShowCurrentFile(path.toStdString());
    // With every U+200B removed, the label must give back the exact path.
    EXPECT_EQ(run.Value(CImageDiskRunDlg::kFileId)->text().remove(QChar(0x200B)), path);
    EXPECT_TRUE(run.Value(CImageDiskRunDlg::kFileId)->wordWrap());
}

TEST(RegionStep, BoxesSpinsAndTheBarStayInStep)
{
    // A 600 x 170 host gives the bar a real size before the pane is shown.
    QWidget host;
    host.resize(600, 170);
    CImageDiskSetRegionDlg region(&host);
    region.setGeometry(0, 0, 600, 170);
    host.show();
    // 1000 sectors: the boxes start at 0 and 999.
    region.SetTotal(1000);
    region.ShowModeless();
    QApplication::processEvents();
    EXPECT_EQ(region.FirstEdit()->text(), "0");
    EXPECT_EQ(region.LastEdit()->text(), "999");

    // Typing is not judged key by key: "1500" stands until editing finishes, then it becomes the last sector.
    region.LastEdit()->setFocus();
    region.LastEdit()->selectAll();
    QTest::keyClicks(region.LastEdit(), "1500");
    EXPECT_EQ(region.LastEdit()->text(), "1500");
    // Return finishes editing; 1500 lies above the last sector 999 and is pulled back to it.
    QTest::keyClick(region.LastEdit(), Qt::Key_Return);
    EXPECT_EQ(region.LastEdit()->text(), "999");
    EXPECT_EQ(region.GetLastSector(), 999u);

    // Typed first and last texts with the sectors expected once both are read: a negative or
    // unreadable first becomes 0, a last past 999 or past 64 bits becomes 999.
    const struct {
        const char* first;
        const char* last;
        uint64_t wantFirst, wantLast;
    } cases[] = {
        {"10", "20", 10, 20},
        {"-5", "20", 0, 20},
        {"30", "20", 0, 20}, // a first sector above the last becomes 0
        {"10", "5", 0, 5},   // a last sector below the first resets the first
        {"abc", "99999999999999999999999", 0, 999},
    };
    // Each case starts from 0..999 and takes in the first box through GetFirstSector before the
    // last box changes, so the order of the two edits is fixed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " .. " + c.last);
        region.LastEdit()->setText(QString::number(999));
        region.LastEdit()->setModified(true);
        region.FirstEdit()->setText(QStringLiteral("0"));
        region.FirstEdit()->setModified(true);
        region.GetFirstSector();
        region.FirstEdit()->setText(QString::fromLatin1(c.first));
        region.FirstEdit()->setModified(true);
        region.GetFirstSector();
        region.LastEdit()->setText(QString::fromLatin1(c.last));
        region.LastEdit()->setModified(true);
        EXPECT_EQ(region.GetFirstSector(), c.wantFirst);
        EXPECT_EQ(region.GetLastSector(), c.wantLast);
        uint64_t f = 0, l = 0;
        region.Selector()->GetSelection(f, l);
        // Whatever the input, the bar's selection never has its first above its last.
        EXPECT_LE(f, l);
    }

    // Spins never cross: the first stops at the last, the last at the first.
    region.FirstEdit()->setText("5");
    region.FirstEdit()->setModified(true);
    region.LastEdit()->setText("6");
    region.LastEdit()->setModified(true);
    region.GetFirstSector();
    // From 5..6, two steps up stop at 6: the first never passes the last.
    region.SpinFirst(1);
    region.SpinFirst(1);
    EXPECT_EQ(region.GetFirstSector(), 6u);
    // With the first at 6, the last cannot step below it.
    region.SpinLast(-1);
    EXPECT_EQ(region.GetLastSector(), 6u);
    // Two steps down from 6 give 4.
    region.SpinFirst(-1);
    region.SpinFirst(-1);
    EXPECT_EQ(region.FirstEdit()->text(), "4");
}

TEST(RegionStep, DraggingTheGripsAndTheStretch)
{
    QWidget host;
    host.resize(600, 170);
    CImageDiskSetRegionDlg region(&host);
    region.setGeometry(0, 0, 600, 170);
    host.show();
    region.SetTotal(1000);
    region.ShowModeless();
    QApplication::processEvents();
    CSectorSelectCtrl* bar = region.Selector();
    const SectorBarGeometry& g = bar->Geometry();
    // Press and release come from QTest; the move is a hand-built QMouseEvent so that its buttons
    // carry the held left button a drag needs.
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(bar->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
    };
    // The left grip past the right grip stops at it.
    drag(bar->LeftGrip().center(), QPoint(g.Right() + 40, bar->LeftGrip().center().y()));
    uint64_t first = std::stoull(region.FirstEdit()->text().toStdString());
    EXPECT_EQ(region.LastEdit()->text(), "999");
    EXPECT_GE(first, 990u);

    // The right grip to the middle, then the stretch dragged to the right end keeps its width.
    region.FirstEdit()->setText("0");
    region.FirstEdit()->setModified(true);
    region.GetFirstSector();
    // The right grip dragged to a quarter of the bar puts the last sector below 300.
    drag(bar->RightGrip().center(), QPoint(g.Left() + g.bar.width() / 4, bar->RightGrip().center().y()));
    const uint64_t last = region.GetLastSector();
    EXPECT_LT(last, 300u);
    EXPECT_EQ(region.GetFirstSector(), 0u);
    // Dragged 200 px past the right end, the selection moves whole: it ends at 999 and keeps its
    // span.
    drag(bar->SelectionRect().center(), QPoint(g.Right() + 200, bar->SelectionRect().center().y()));
    EXPECT_EQ(region.GetLastSector(), 999u) << "the right end is the last sector";
    EXPECT_EQ(region.GetLastSector() - region.GetFirstSector(), last) << "the width is kept";

    // Resizing keeps the selected sectors.
    const uint64_t f = region.GetFirstSector(), l = region.GetLastSector();
    // Halving the bar's width leaves the sectors as they were and puts the right grip at the new
    // right edge.
    bar->resize(bar->width() / 2, bar->height());
    uint64_t f2 = 0, l2 = 0;
    EXPECT_EQ(region.GetFirstSector(), f);
    EXPECT_EQ(region.GetLastSector(), l);
    EXPECT_EQ(bar->RightGrip().left(), bar->Geometry().Right());
    (void)f2;
    (void)l2;
}

namespace {

// A stored (uncompressed) image of `source` split into slices of two or three blocks.
std::string MakeSplitImage(const testsupport::TempDir& tmp, IStorageDevice& source, const std::string& name)
{
    // A stored (kind 0) image written with no progress pane; an empty string reports failure.
    CCompressController writer;
    writer.SetSource(&source, "src", 0, source.GetSectorCount(), 255);
    // With 1000 as the last value, a 5-block source comes out as slices of three and two blocks
    // and a 6-block one as two slices, as the tests below expect.
    writer.SetCompression(0, -1, 1000);
    const std::string path = (tmp / name).string();
    writer.SetImagePath(path.c_str());
    return writer.Compress(nullptr) == 1 ? path : std::string();
}

void OpenToCheck(COpenDiskImageMasterDlg& open, const std::string& path)
{
    // Opens the wizard, moves to the path step, sets the path and presses Next; unlike Click,
    // these clicks skip the enabled check.
    open.ShowModeless();
    QTest::mouseClick(open.NextButton(), Qt::LeftButton);
    open.PathPane()->Edit()->setText(QString::fromStdString(path));
    QTest::mouseClick(open.NextButton(), Qt::LeftButton);
}

} // namespace

TEST(OpenDiskImageWizard, RefusesWhatIsNotAnImageOfOurs)
{
    testsupport::TempDir tmp;
    testsupport::MemoryDevice source(6 * 256);
    source.FillWithPattern();
    const std::string path = MakeSplitImage(tmp, source, "img.kxi");
    ASSERT_FALSE(path.empty());
    const std::string list = diskimage::MakeSliceListPath(path);
    const std::string listText = [&] {
        std::ifstream in(list, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    // An upper-case copy of the image, with its list under the upper-case image name.
    fs::copy_file(path, tmp / "UPPER.KXI");
    fs::copy_file(list, tmp / "UPPER.kxp");
    // A copy with no list beside it.
    fs::copy_file(path, tmp / "nolist.kxi");
    fs::copy_file(path, tmp / "unc.kxi");
    // A list whose only entry is a path beginning with two backslashes.
    std::ofstream(tmp / "unc.kxp", std::ios::binary) << "\\\\server\\share\\img.part0.kxf\r\n";
    // A file of plain text.
    std::ofstream(tmp / "junk.kxi", std::ios::binary) << "not an image at all";
    const struct {
        std::string path;
        unsigned message;
    } cases[] = {
        {(tmp / "UPPER.KXI").string(), 176}, // the extension test is case-sensitive
        {(tmp / "absent.kxi").string(), 176}, {(tmp / "junk.kxi").string(), 176},
        {(tmp / "nolist.kxi").string(), 174}, {(tmp / "unc.kxi").string(), 179},
    };
    // Each case gets a fresh wizard and recorder and must stay on the path step with exactly the
    // expected message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Answers answers;
        COpenDiskImageMasterDlg open(nullptr);
        OpenToCheck(open, c.path);
        EXPECT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kPath);
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], Str(c.message));
    }
}

// A raw image made by mkfs is no image of ours: the wizard sends the user to the raw-image command instead.
TEST(OpenDiskImageWizard, ARawImageIsSentToTheRawImageCommand)
{
    testsupport::TempDir tmp;
    const std::string raw = (tmp / "stick.img").string();
    // mkfs.fat -C creates the file with a FAT file system of 1024 one-KiB blocks; the test needs
    // mkfs.fat installed.
    ASSERT_EQ(std::system(("mkfs.fat -C '" + raw + "' 1024 >/dev/null 2>&1").c_str()), 0);
    std::ofstream(tmp / "short.img", std::ios::binary) << "less than a sector";
    Answers answers;
    {
        COpenDiskImageMasterDlg open(nullptr);
        OpenToCheck(open, raw);
        EXPECT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kPath);
    }
    ASSERT_EQ(answers.texts.size(), 1u);
    // The message names the file and the Ctrl+O shortcut, and differs from the plain refusal
    // Str(176).
    EXPECT_TRUE(answers.texts[0].contains(QStringLiteral("stick.img")));
    EXPECT_TRUE(answers.texts[0].contains(QStringLiteral("Ctrl+O")));
    EXPECT_NE(answers.texts[0], Str(176));
    // A file too short to be a disk is still "not an Image File".
    answers.texts.clear();
    {
        COpenDiskImageMasterDlg open(nullptr);
        OpenToCheck(open, (tmp / "short.img").string());
    }
    // A file shorter than a sector gets the plain Str(176) refusal.
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], Str(176));
}

TEST(OpenDiskImageWizard, RepairsAMovedSliceAndRewritesTheList)
{
    testsupport::TempDir tmp;
    testsupport::MemoryDevice source(5 * 256); // slices of three and two blocks
    source.FillWithPattern();
    const std::string path = MakeSplitImage(tmp, source, "img.kxi");
    ASSERT_FALSE(path.empty());
    // Two slices before the move.
    const diskimg::SliceList before = diskimg::ReadSliceList(diskimage::MakeSliceListPath(path));
    ASSERT_EQ(before.paths.size(), 2u);
    fs::create_directories(tmp / "moved");
    const std::string moved = (tmp / "moved" / "slice1.kxf").string();
    // The second slice moves to another folder, so the list now names a missing file.
    fs::rename(before.paths[1], moved);

    Answers answers;
    std::vector<std::string> offered;
    // Each file dialog is answered with the first path in offered, or cancelled while offered is
    // empty; only open dialogs are expected.
    diskimg::CScopedFileDialogResponder chooser([&](const diskimg::FileDialogRequest& r) {
        EXPECT_FALSE(r.save);
        return offered.empty() ? QString() : QString::fromStdString(offered.front());
    });
    COpenDiskImageMasterDlg open(nullptr);
    OpenToCheck(open, path);
    ASSERT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kRepair);
    EXPECT_EQ(open.Title(), Str(172));
    COpenDiskImageErrorManageDlg* repair = open.RepairPane();
    QTreeWidget* table = repair->List();
    ASSERT_EQ(table->topLevelItemCount(), 2);
    // Row 0 shows Str(427) for the slice that is present, row 1 Str(428) for the missing one.
    EXPECT_EQ(table->topLevelItem(0)->text(1), Str(427));
    EXPECT_EQ(table->topLevelItem(1)->text(1), Str(428));
    EXPECT_EQ(table->topLevelItem(1)->text(2).toStdString(), before.paths[1]) << "the path keeps its last characters";
    // The tick refreshes the buttons: with a slice missing Next is off, and with no row selected
    // so is Locate.
    open.OnTimer();
    EXPECT_FALSE(open.NextButton()->isEnabled());
    EXPECT_FALSE(repair->LocateButton()->isEnabled());

    // Back to the path step and forward again shows the same rows once.
    Click(open.BackButton());
    EXPECT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kPath);
    Click(open.NextButton());
    ASSERT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kRepair);
    // Still two rows: returning does not add the slices a second time.
    ASSERT_EQ(table->topLevelItemCount(), 2);

    // Adding a slice already listed adds nothing.
    offered = {before.paths[0]};
    // before.paths[0] is already row 0.
    Click(repair->AddButton());
    EXPECT_EQ(table->topLevelItemCount(), 2);

    // Locate the moved slice: the row turns valid and Next comes on with the timer.
    const QRect row1 = table->visualItemRect(table->topLevelItem(1));
    // Clicking the row's center selects it, which enables Locate.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row1.center());
    ASSERT_TRUE(repair->LocateButton()->isEnabled());
    offered = {moved};
    Click(repair->LocateButton());
    // The row's status turns to Str(427).
    EXPECT_EQ(table->topLevelItem(1)->text(1), Str(427));
    open.OnTimer();
    EXPECT_TRUE(open.NextButton()->isEnabled());

    // A table without the image's slice count is not accepted: remove the first row and try.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->topLevelItem(0)).center());
    Click(repair->RemoveButton());
    EXPECT_EQ(table->topLevelItemCount(), 1);
    open.OnTimer();
    EXPECT_FALSE(open.NextButton()->isEnabled());
    // OnNext is called directly because the button is disabled; the wizard answers with the
    // mismatch text and stays.
    open.OnNext();
    EXPECT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kRepair);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(answers.texts[0].startsWith(CResourceLibrary::Instance().LoadText("diskimage.mismatch")));
    offered = {before.paths[0]};
    // Re-adding the first slice appends it after the moved one.
    Click(repair->AddButton());
    open.OnTimer();
    ASSERT_TRUE(open.NextButton()->isEnabled());
    // Back in the wrong order: the second slice is too short to be the first, so Next refuses it.
    Click(open.NextButton());
    EXPECT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kRepair);
    // A second message, for slices out of order.
    EXPECT_EQ(answers.texts.size(), 2u);

    // Put right: Back, forward, locate again in order.
    Click(open.BackButton());
    // Back and forward again, then row 1 is pointed at the moved file once more, so the slices
    // stand in list order.
    Click(open.NextButton());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->topLevelItem(1)).center());
    offered = {moved};
    Click(repair->LocateButton());
    open.OnTimer();
    Click(open.NextButton());
    ASSERT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kSuccess);
    Click(open.NextButton());
    EXPECT_EQ(open.GetResult(), 1);
    const diskimg::SliceList after = diskimg::ReadSliceList(diskimage::MakeSliceListPath(path));
    // The list now names the first slice and the moved file.
    EXPECT_EQ(after.paths, (std::vector<std::string>{before.paths[0], moved}));
    std::ifstream in(diskimage::MakeSliceListPath(path), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // One path per line, each ending in CRLF.
    EXPECT_EQ(text, before.paths[0] + "\r\n" + moved + "\r\n");
    ExpectSameSectors(path, source, 0, source.GetSectorCount());
    // No ".new" file is left beside the list.
    EXPECT_FALSE(fs::exists(diskimage::MakeSliceListPath(path) + ".new"));
}

TEST(DiskImageWizards, ScreenshotsInEachLanguage)
{
    // Font substitutes are installed before any widget is drawn.
    InstallFontSubstitutes();
    auto& lib = CResourceLibrary::Instance();
    const QString folder = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(folder);
    testsupport::TempDir tmp;
    testsupport::MemoryDevice source(6 * 256);
    source.FillWithPattern();
    // A 6-block split image whose second slice is renamed away, so the open wizard lands on its
    // repair step.
    const std::string split = MakeSplitImage(tmp, source, "split.kxi");
    const diskimg::SliceList slices = diskimg::ReadSliceList(diskimage::MakeSliceListPath(split));
    ASSERT_EQ(slices.paths.size(), 2u);
    fs::rename(slices.paths[1], tmp / "gone.kxf");
    Answers answers;
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        // Each language's bundle is loaded before any dialog is made, so every pane is built with
        // that language's texts.
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        // Events are processed before the grab so layout and painting are current; files are named
        // "diskimage_<step>_<language>.png".
        auto shot = [&](QWidget& w, const char* name) {
            QApplication::processEvents();
            EXPECT_TRUE(w.grab().save(folder + "/diskimage_" + name + "_" + language + ".png"));
        };
        {
            CImageDiskMasterDlg dlg(&source, "Local Disk (E:) 750 MB NTFS partition", 255, nullptr);
            dlg.ShowModeless();
            shot(dlg, "mode");
            Click(dlg.NextButton());
            // A path per language, so each pass writes its own images.
            dlg.PathPane()->PathRow()->Edit()->setText(QString::fromStdString((tmp / language.toStdString()).string()));
            shot(dlg, "path");
            Click(dlg.BackButton());
            Click(dlg.ModePane()->AdvancedBox());
            Click(dlg.NextButton());
            dlg.AdvancedPathPane()->PathRow()->Edit()->setText(
                QString::fromStdString((tmp / (language.toStdString() + "-ad")).string()));
            Click(dlg.AdvancedPathPane()->CompressBox());
            shot(dlg, "advanced");
            Click(dlg.NextButton());
            shot(dlg, "region");
            Click(dlg.NextButton());
            shot(dlg, "summary");
            Click(dlg.NextButton());
            ASSERT_EQ(dlg.CurrentStep(), CImageDiskMasterDlg::kSuccess);
            shot(dlg, "success");
            // After success the run pane is filled with sample progress and raised above the
            // wizard for its own screenshot.
            dlg.RunPane()->Begin(0, 100);
            dlg.RunPane()->ShowCurrentFile((tmp / (language.toStdString() + "-ad.kxi")).string());
            dlg.RunPane()->CheckStartSpace(12345);
            dlg.RunPane()->ShowModeless();
            dlg.RunPane()->raise();
            shot(dlg, "run");
        }
        {
            COpenDiskImageMasterDlg open(nullptr);
            open.ShowModeless();
            shot(open, "open_info");
            Click(open.NextButton());
            open.PathPane()->Edit()->setText(QString::fromStdString(split));
            shot(open, "open_path");
            Click(open.NextButton());
            ASSERT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kRepair);
            shot(open, "open_repair");
        }
        {
            COpenDiskImageMasterDlg open(nullptr);
            open.ShowModeless();
            Click(open.NextButton());
            // The image written by this language's advanced walk opens straight to success.
            open.PathPane()->Edit()->setText(
                QString::fromStdString((tmp / (language.toStdString() + "-ad.kxi")).string()));
            Click(open.NextButton());
            ASSERT_EQ(open.CurrentStep(), COpenDiskImageMasterDlg::kSuccess);
            shot(open, "open_success");
        }
    }
    lib.UnloadLanguageBundle();
    // No message box appeared in any language.
    EXPECT_TRUE(answers.texts.empty());
}

// The wizards' own file dialog, unanswered by any hook: Qt's dialog writes sizes and dates with the interface
// language's locale (the default one), starts on the suggested name, and a typed name is what it gives back.
TEST(DiskImageFileDialog, TheDialogWritesSizesAndDatesAsTheInterfaceLanguageDoes)
{
    testsupport::TempDir tmp;
    const std::filesystem::path listed = tmp / "listed.kxi";
    // A 3000-byte file for the dialog to list.
    std::ofstream(listed, std::ios::binary) << std::string(3000, 'x');
    const QLocale before;
    // German becomes the default locale until the dialog has closed.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QString shownSize, shownDate;
    // With no responder installed, ChooseFile runs Qt's dialog, and this single-shot runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
        auto* view = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(view && name);
        // The name field shows only the file-name part of the suggested absolute path.
        EXPECT_EQ(name->text(), QStringLiteral("new.kxi"));
        QAbstractItemModel* model = view->model();
        int row = -1;
        // The folder is listed on the file model's own thread: a minute only keeps a fault from hanging the run.
        const bool shown = QTest::qWaitFor(
            [&] {
                // Keeps the last matching row.
                for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                    if (model->index(r, 0, view->rootIndex()).data().toString() == QStringLiteral("listed.kxi"))
                        row = r;
                return row >= 0;
            },
            60000);
        EXPECT_TRUE(shown) << "the folder was never listed";
        if (shown) {
            shownSize = model->index(row, 1, view->rootIndex()).data().toString();
            shownDate = model->index(row, 3, view->rootIndex()).data().toString();
        }
        // A typed absolute path and Return accept the dialog, and ChooseFile returns that path.
        name->setText(QString::fromStdString((tmp / "typed.kxi").string()));
        QTest::keyClick(name, Qt::Key_Return);
    });
    diskimg::FileDialogRequest request;
    request.save = true;
    request.suggested = QString::fromStdString((tmp / "new.kxi").string());
    request.filter = QStringLiteral("Salvix ImageFile (*.kxi)");
    const QString chosen = diskimg::ChooseFile(nullptr, request);
    // Captured while German is still the default, then the earlier default is restored.
    const QLocale german;
    QLocale::setDefault(before);
    EXPECT_EQ(chosen.toStdString(), (tmp / "typed.kxi").string());
    // Expected texts are built with the German locale's own formatting.
    EXPECT_EQ(shownSize.toStdString(), german.formattedDataSize(3000).toStdString());
    const QDateTime modified = QFileInfo(QString::fromStdString(listed.string())).lastModified();
    EXPECT_EQ(shownDate.toStdString(), german.toString(modified, QLocale::ShortFormat).toStdString());
}

// The open-image wizard's Browse, in each language: Qt's dialog with its column headings translated, and each
// heading shown whole and in sight (German's "Änderungsdatum" is wider than the dates below it, and the last
// column is the one that gets what the others leave).
TEST(DiskImageFileDialog, EveryHeadingOfTheOpenImageDialogShowsWholeInEachLanguage)
{
    InstallFontSubstitutes();
    auto& lib = CResourceLibrary::Instance();
    const QString folder = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(folder);
    testsupport::TempDir tmp;
    std::ofstream(tmp / "salvix_image_100000.kxi", std::ios::binary) << std::string(3000, 'x');
    fs::create_directories(tmp / "folder");
    const QLocale before;
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        // Qt's own translations for the language, so the dialog's headings are translated;
        // released at the end of each pass.
        std::unique_ptr<QTranslator> qt = InstallQtTranslations(language);
        COpenDiskImageMasterDlg open(nullptr);
        open.ShowModeless();
        // Next leads to the path step, whose Browse button opens the dialog handled below.
        Click(open.NextButton());
        QStringList headings, cut;
        bool listed = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            auto* view = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (!view) {
                ADD_FAILURE() << "the dialog has no detail view";
                dlg->reject();
                return;
            }
            // Shows the temporary folder, which holds one file and one subfolder.
            dlg->setDirectory(QString::fromStdString(tmp.path().string()));
            QAbstractItemModel* model = view->model();
            // The folder is listed and its files' details are gathered on the file model's own thread, and the
            // columns are fitted once they are in: the waits below share a minute, which only keeps a fault
            // from hanging the run (each language's dialog fails within it).
            const QDeadlineTimer guard(60000);
            // Each wait gets what is left of the shared minute, never below 0.
            const auto waitFor = [&guard](const auto& cond) {
                return QTest::qWaitFor(cond, int(std::max<qint64>(guard.remainingTime(), 0)));
            };
            // Two rows: the file and the subfolder.
            listed = waitFor([&] { return model->rowCount(view->rootIndex()) == 2; });
            // A heading is whole when its section is as wide as the heading asks (its text, the margins and
            // room for the sort arrow any column may carry) and ends inside the view.
            QHeaderView* header = view->header();
            auto cutHeadings = [&] {
                QStringList names;
                // And every size, type and date shown whole, the last column's in sight.
                for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                    for (const int column : {1, 2, 3}) {
                        const QModelIndex cell = model->index(r, column, view->rootIndex());
                        // The width a cell's text needs, compared with its column's width and with
                        // the viewport's right edge.
                        const int text = view->sizeHintForIndex(cell).width();
                        if (view->columnWidth(column) < text ||
                            header->sectionViewportPosition(column) + text > view->viewport()->width())
                            names << cell.data().toString();
                    }
                for (int column = 0; column < header->count(); ++column) {
                    if (header->isSectionHidden(column)) continue;
                    const int wanted = header->sectionSizeHint(column);
                    if (header->sectionSize(column) < wanted ||
                        header->sectionViewportPosition(column) + wanted > header->viewport()->width())
                        names << model->headerData(column, Qt::Horizontal).toString();
                }
                return names;
            };
            // Waits until nothing is cut, then records whatever still is.
            waitFor([&] { return cutHeadings().isEmpty(); });
            cut = cutHeadings();
            // Made narrower (a small screen, or by hand), the name gives up its room first.
            dlg->grab().save(folder + "/diskimage_open_browse_" + language + ".png");
            // Narrowed to 600 px; anything cut now is recorded with the section sizes and viewport
            // width for the failure message.
            dlg->resize(600, dlg->height());
            waitFor([&] { return cutHeadings().isEmpty(); });
            for (const QString& name : cutHeadings())
                cut << name + QStringLiteral(" (narrower: %1 %2 %3 %4 of %5)")
                                  .arg(header->sectionSize(0))
                                  .arg(header->sectionSize(1))
                                  .arg(header->sectionSize(2))
                                  .arg(header->sectionSize(3))
                                  .arg(header->viewport()->width());
            for (int column = 0; column < header->count(); ++column)
                headings << model->headerData(column, Qt::Horizontal).toString();
            dlg->grab().save(folder + "/diskimage_open_browse_narrow_" + language + ".png");
            // Rejecting closes the dialog so the Browse click returns.
            dlg->reject();
        });
        // The click blocks in the dialog until the single-shot rejects it.
        Click(open.PathPane()->Button());
        EXPECT_TRUE(listed);
        ASSERT_EQ(headings.size(), 4);
        if (language != QStringLiteral("English")) {
            // A translated last heading shows the Qt translations were loaded.
            EXPECT_NE(headings[3], QStringLiteral("Date Modified"));
        }
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(", ")).toStdString();
        // The translator is removed before the next language.
        qt.reset();
    }
    lib.UnloadLanguageBundle();
    // Restores the default locale for later tests.
    QLocale::setDefault(before);
}
