// The result dialog of the deleted-file road, told as the harness tells it, in each language with a screenshot of
// each: over an NTFS image cut to half its size (some deleted files saved, those of which no byte is left not,
// the counts, the first reason, the source cut short), and over an NTFS volume one of whose deleted files' records
// is damaged (the record the tree build refused is told, and the verdict is not "all recovered").
#include "controller/CDeleteRecoveryPartitionDeviceSelectController.h"
#include "controller/CSaveResultController.h"
#include "controls/CHasCheckboxPromptDlg.h"
#include "controls/CResourceLibrary.h"
#include "core/CRecoverySettings.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "storage/saving/SaveVerdict.h"
#include "views/saving/CFileSaveDlg.h"
#include "wizard/CDeleteRecoveryPartitionDeviceSelectPage.h"
#include "wizard/CRecoveryModeSelectPage.h"
#include "wizard/CSaveResultPage.h"
#include "wizard/CWizardSheet.h"
#include "wizard/tests/WizardTestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class SaveVerdictGui : public wizardtest::RoadGui {};

TEST_F(SaveVerdictGui, ACutSourceShowsWhatWasNotSavedAndWhyInEachLanguage)
{
    const std::string image = Unpack("ntfs_tree_c512");
    fs::resize_file(image, fs::file_size(image) / 2);
    UseImage(image);
    GetRecoverySettings()->m_recoveryMode = 0;
    auto& lib = CResourceLibrary::Instance();
    const QString folder = wizardtest::ScreenshotFolder();
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        CDeleteRecoveryPartitionDeviceSelectController::HintFlag() = true;
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        auto* volumes =
            static_cast<CDeleteRecoveryPartitionDeviceSelectPage*>(sheet->GetPage(WP_DELETE_RECOVERY_VOLUME));
        auto* mode = static_cast<CRecoveryModeSelectPage*>(sheet->GetPage(WP_RECOVERY_MODE));
        QTest::mouseClick(mode->ModeButton(0), Qt::LeftButton);
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_DELETE_RECOVERY_VOLUME);
        ASSERT_TRUE(QTest::qWaitFor([&] { return volumes->GetDeviceList()->GetItemCount() > 0; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled(); }, 30000));
        ASSERT_NO_FATAL_FAILURE(ClickRow(volumes->GetDeviceList(), 0));
        wizardtest::WhenModal<CHasCheckboxPromptDlg>(
            [](CHasCheckboxPromptDlg* dlg) { QTest::mouseClick(dlg->OKButton(), Qt::LeftButton); });
        QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
        ASSERT_NO_FATAL_FAILURE(CheckFirstFolder(true));

        SaveTo((dir / ("out-" + language.toStdString())).string(),
               folder + QStringLiteral("/save-verdict-%1").arg(language));
        CFileSaveDlg* summary = resultPage->Summary();
        EXPECT_EQ(summary->Line(CFileSaveDlg::kResultId)->text(), lib.LoadString(221));
        const QString total = summary->Line(CFileSaveDlg::kTotalId)->text();
        EXPECT_TRUE(total.contains(
            lib.LoadText(QStringLiteral("save.reason")).arg(lib.LoadText(QStringLiteral("save.nothing-read")))))
            << total.toStdString();
        EXPECT_EQ(summary->Line(CFileSaveDlg::kShortSourceId)->text(),
                  lib.LoadText(QStringLiteral("save.short-source")));
        // Every line of the summary fits its label.
        for (int id : {CFileSaveDlg::kResultId, CFileSaveDlg::kTotalId, CFileSaveDlg::kShortSourceId}) {
            QLabel* line = summary->Line(id);
            EXPECT_LE(line->heightForWidth(line->width()), line->height()) << id;
        }
        sheet.reset();
        lib.UnloadLanguageBundle();
    }
}

// Three deleted files of an NTFS volume written by ntfs-3g, the middle one's record damaged so that no file can
// be read from it: the two others are saved whole, and the summary says that one record could not be brought
// back, so the user is not told that everything was recovered.
TEST_F(SaveVerdictGui, ARecordTheBuildRefusedIsToldInTheSummaryInEachLanguage)
{
    const std::string image = (dir / "damaged.img").string();
    const std::string said = wizardtest::MakeFixtureByScript("make_damaged_ntfs_record.sh", image);
    if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
    ASSERT_NE(said.find("made "), std::string::npos) << said;
    UseImage(image);
    GetRecoverySettings()->m_recoveryMode = 0;
    auto& lib = CResourceLibrary::Instance();
    const QString folder = wizardtest::ScreenshotFolder();
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        CDeleteRecoveryPartitionDeviceSelectController::HintFlag() = false;
        ASSERT_NO_FATAL_FAILURE(OpenSheet());
        auto* volumes =
            static_cast<CDeleteRecoveryPartitionDeviceSelectPage*>(sheet->GetPage(WP_DELETE_RECOVERY_VOLUME));
        auto* mode = static_cast<CRecoveryModeSelectPage*>(sheet->GetPage(WP_RECOVERY_MODE));
        QTest::mouseClick(mode->ModeButton(0), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return volumes->GetDeviceList()->GetItemCount() > 0; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isEnabled(); }, 30000));
        ASSERT_NO_FATAL_FAILURE(ClickRow(volumes->GetDeviceList(), 0));
        QTest::mouseClick(&sheet->NextButton(), Qt::LeftButton);
        ASSERT_EQ(sheet->GetCurrentIndex(), WP_FILE_SELECT);
        ASSERT_NO_FATAL_FAILURE(CheckFirstFolder(true));

        const fs::path out = dir / ("out-" + language.toStdString());
        // What the user sees while the result dialog stands.
        bool notesShown = false;
        QString shownNotes;
        // A damaged volume that tells many things at once: every note keeps the summary's font, none reaches
        // past the frame the summary gives them, the frame ends above the OK button, and the last note is a
        // scroll away.
        struct ManyNotes {
            int frameBottom = 0, okTop = 0;
            int notePixels = 0, summaryPixels = 0;
            int textHeight = 0, labelHeight = 0;
            int lastLineBottom = -1, frameHeight = 0;
            QString text;
        } many;
        SaveTo(out.string(), folder + QStringLiteral("/save-verdict-refused-%1").arg(language), [&](QWidget* dialog) {
            QLabel* notes = resultPage->Summary()->Line(CFileSaveDlg::kShortSourceId);
            notesShown = notes->isVisible();
            shownNotes = notes->text();
            const SaveTally real = GetSaveResultController()->GetTally();
            SaveTally crowded = real;
            crowded.counts.filesOverwritten = 4;
            crowded.counts.filesMayBeOverwritten = 2;
            crowded.counts.filesNoData = 1;
            crowded.directoryBlocksLost = 5;
            crowded.recordsUnread = 3;
            crowded.missingFiles = {"d/f05.bin (5000 bytes)", "d/gone.bin (7000 bytes)", "d/late9.bin (9 bytes)"};
            crowded.recordMapsCutPast = {4095, 2047};
            crowded.sourceShort = true;
            resultPage->SetTally(crowded);
            resultPage->ShowResult();
            QApplication::processEvents();
            QScrollArea* frame = nullptr;
            for (QWidget* w = notes->parentWidget(); w && !frame; w = w->parentWidget())
                frame = qobject_cast<QScrollArea*>(w);
            ASSERT_NE(frame, nullptr) << "the notes stand in a frame that scrolls";
            many.frameBottom = frame->mapTo(resultPage, QPoint(0, frame->height())).y();
            many.okTop = resultPage->OkButton().y();
            many.notePixels = QFontInfo(notes->font()).pixelSize();
            many.summaryPixels = QFontInfo(resultPage->Summary()->font()).pixelSize();
            many.textHeight = notes->heightForWidth(notes->width());
            many.labelHeight = notes->height();
            many.frameHeight = frame->viewport()->height();
            many.text = notes->text();
            dialog->grab().save(folder + QStringLiteral("/save-verdict-many-notes-%1.png").arg(language));
            // Scrolled to its end, the frame shows the label's last line.
            frame->verticalScrollBar()->setValue(frame->verticalScrollBar()->maximum());
            QApplication::processEvents();
            many.lastLineBottom = notes->mapTo(frame->viewport(), QPoint(0, notes->height())).y();
            dialog->grab().save(folder + QStringLiteral("/save-verdict-many-notes-end-%1.png").arg(language));
            resultPage->SetTally(real);
            resultPage->ShowResult();
        });
        EXPECT_TRUE(notesShown);
        EXPECT_LE(many.frameBottom, many.okTop);
        EXPECT_EQ(many.notePixels, many.summaryPixels);
        EXPECT_GE(many.labelHeight, many.textHeight);
        EXPECT_GT(many.textHeight, many.frameHeight) << "the crowded notes are meant to need a scroll";
        EXPECT_EQ(many.lastLineBottom, many.frameHeight);
        // Each note is told, the files by name and both cut maps among them.
        for (const QString& note :
             {lib.LoadText(QStringLiteral("save.partly-overwritten")).arg(4),
              lib.LoadText(QStringLiteral("save.missing-file")).arg(QStringLiteral("d/gone.bin (7000 bytes)")),
              lib.LoadText(QStringLiteral("save.record-map-cut")).arg(QStringLiteral("4095")),
              lib.LoadText(QStringLiteral("save.record-map-cut")).arg(QStringLiteral("2047")),
              lib.LoadText(QStringLiteral("save.short-source"))})
            EXPECT_TRUE(many.text.contains(note)) << note.toStdString();
        CFileSaveDlg* summary = resultPage->Summary();
        EXPECT_EQ(summary->Line(CFileSaveDlg::kResultId)->text(), lib.LoadString(221));
        EXPECT_TRUE(summary->Line(CFileSaveDlg::kTotalId)->text().contains(QLatin1String("2")));
        EXPECT_EQ(shownNotes, lib.LoadText(QStringLiteral("save.records-refused")).arg(1));
        sheet.reset();
        lib.UnloadLanguageBundle();
    }
}

} // namespace
