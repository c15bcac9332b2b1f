// Renders the controls in each language to PNG files under <build>/screenshots for a look by eye:
// the OK button in its four states, a check button, the wait animation, a menu and the prompt dialog.
#include "controls/CButtonPlus.h"
#include "controls/CHasCheckboxPromptDlg.h"
#include "controls/CImageWnd.h"
#include "controls/CResourceLibrary.h"
#include "controls/CTransButton.h"
#include "controls/CXPMenu.h"
#include "controls/ControlFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds the path one level above the build's data directory and creates it along with any missing
// parents. The result of mkpath is not checked, so a failure shows only when a later save returns
// false.
QString ScreenshotFolder()
{
    const QString dir = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(dir);
    return dir;
}

// Places the controls on a light grey widget that is wide enough for four buttons 99 pixels apart,
// plus a margin. It grabs the widget as an image, then paints the menu items straight onto that
// image.
QImage ButtonRow(const QString& language)
{
    QWidget row;
    row.setAutoFillBackground(true);
    row.setPalette(QPalette(QColor(0xF0, 0xF0, 0xF0)));
    row.resize(4 * 99 + 10, 190);

    CButtonPlus buttons[4] = {{437, 436, 435, 434}, {437, 436, 435, 434}, {437, 436, 435, 434}, {437, 436, 435, 434}};
    for (int i = 0; i < 4; ++i)
        buttons[i].Create(QStringLiteral("OK"), WS_CHILD | WS_VISIBLE, RECT{10 + i * 99, 10, 0, 0}, &row, 1);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&buttons[1], &move);
    // Waits in 10 ms steps, up to 6000 × 10 ms = 60 s, and stops as soon as button 1 reports
    // hover, so that its hover look is in place before the grab.
    for (int i = 0; i < 6000 && !buttons[1].IsHover(); ++i) QTest::qWait(10);
    // Button 2 is shown pressed and button 3 disabled, while button 0 is left alone, so the row
    // shows four states.
    buttons[2].setDown(true);
    buttons[3].setEnabled(false);

    CTransButton check, radio;
    // The text comes from whichever bundle the test loaded last, so this row shows the current
    // language.
    check.Create(CResourceLibrary::Instance().LoadText(QStringLiteral("dialog.446.1139")),
                 WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, QRect(10, 55, 250, 20), &row, 2);
    check.SetTextFont(90, QString::fromLatin1("Arial"), false);
    check.SetCheck(1);
    radio.Create(language, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, QRect(10, 80, 250, 20), &row, 3);
    // The radio button's label is the language name itself, so the Japanese label gets Meiryo UI
    // in place of Arial.
    radio.SetTextFont(90, language == u"Japanese" ? QStringLiteral("Meiryo UI") : QStringLiteral("Arial"), true);
    radio.SetCheck(1);

    CImageWnd wait(&row);
    wait.LoadFrames(150, 12, 120, RGB(255, 255, 255), true);
    wait.MoveTo(320, 80);
    wait.show();

    // The grab comes before the menu is painted, so the menu items appear only in the image.
    QImage img = row.grab().toImage();
    // Three menu items under the controls: plain, selected, selected and checked.
    CXPMenu menu;
    QPainter p(&img);
    const QString names[] = {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")};
    // Only items 1 and 2 are selected, and only item 2 is checked. Each item is 19 pixels high,
    // starting at y 110, 129 and 148, so the last ends at 167, inside the row's height of 190.
    for (int i = 0; i < 3; ++i) menu.DrawItem(&p, QRect(10, 110 + i * 19, 160, 19), i > 0, i == 2, &names[i]);
    return img;
}

} // namespace

TEST(Screenshots, ControlsInEachLanguage)
{
    InstallFontSubstitutes();
    auto& lib = CResourceLibrary::Instance();
    const QString folder = ScreenshotFolder();
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        // A missing bundle stops the whole test. The remaining languages are then not rendered,
        // and UnloadLanguageBundle is not reached.
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));

        const QString rowPath = folder + QStringLiteral("/controls-%1.png").arg(language);
        EXPECT_TRUE(ButtonRow(language).save(rowPath));

        CHasCheckboxPromptDlg dlg(QStringLiteral("%1: %2").arg(language, lib.LoadText("dialog.105.2")), nullptr);
        // Modeless, so the test keeps control while it measures and grabs the dialog.
        dlg.ShowModeless();
        // Translations must fit the template's controls.
        QCheckBox* box = dlg.CheckBox();
        // The check box needs room for its indicator, the gap after it, and its label's advance in
        // the box's own font.
        const int needed = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                           box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) +
                           box->fontMetrics().horizontalAdvance(box->text());
        EXPECT_LE(needed, box->width());
        const QString dlgPath = folder + QStringLiteral("/prompt-%1.png").arg(language);
        EXPECT_TRUE(dlg.grab().toImage().save(dlgPath));
        dlg.close();
        // A row PNG of more than 1000 bytes is taken to hold drawn controls.
        EXPECT_GT(QFileInfo(rowPath).size(), 1000);
    }
    lib.UnloadLanguageBundle();
}
