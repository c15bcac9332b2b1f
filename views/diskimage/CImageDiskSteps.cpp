// The mode, path, advanced path, summary and success steps of the disk-image wizard.
#include "views/diskimage/CImageDiskSteps.h"

#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/ControlId.h"
#include "controls/MessageBox.h"
#include "core/VersionString.h"
#include "views/diskimage/DiskImageFileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Fetches a string by numeric id from the shared CResourceLibrary instance; used for the level
// items, the suggested file name and the summary's region and level texts.
QString Str(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id);
}
// Builds the key "dialog.<tmpl>.<key>" for a template-scoped text, so the key "1002" under
// kTemplate gives the mode pane's check box caption.
QString Text(unsigned tmpl, const char* key)
{
    return CResourceLibrary::Instance().LoadText(QStringLiteral("dialog.%1.%2").arg(tmpl).arg(QLatin1String(key)));
}
// A copy of the dialog font with bold weight; each call returns its own QFont, so changing one
// label's font never touches another.
QFont BoldFont()
{
    QFont f = CreateDialogFont();
    f.setWeight(QFont::Bold);
    return f;
}
// Vertical layout installed on the pane with 30 px side margins, 24 top, 10 bottom and 8 px
// spacing; the advanced pane overrides margins and spacing after the call to fit its extra rows.
QVBoxLayout* PaneLayout(QWidget* pane)
{
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(30, 24, 30, 10);
    layout->setSpacing(8);
    return layout;
}

} // namespace

// ---- mode -------------------------------------------------------------------------------------------------

CImageDiskModeChooseDlg::CImageDiskModeChooseDlg(QWidget* parent) : CInterfaceDialog(kTemplate, parent)
{
    MakePane();
    auto* layout = PaneLayout(this);
    // Bold welcome line, then a row of label and source name, the advanced check box, and a
    // stretch that pushes the "continue" text to the bottom.
    QLabel* welcome = AddText(QStringLiteral("welcome"));
    welcome->setFont(BoldFont());
    layout->addWidget(welcome);
    auto* row = new QHBoxLayout;
    row->addWidget(AddLabel(QStringLiteral("select")));
    m_name = new QLabel(this);
    // Registering the control id lets code that works by id reach the name label as well as
    // through m_name.
    SetDlgCtrlID(m_name, kNameId);
    m_name->setFont(BoldFont());
    // Stretch factor 1 gives the name the row's spare width while the label keeps its natural
    // size.
    row->addWidget(m_name, 1);
    layout->addLayout(row);
    // Unchecked by default, so the wizard takes the simple mode unless the user ticks it.
    m_advanced = new QCheckBox(Text(kTemplate, "1002"), this);
    SetDlgCtrlID(m_advanced, kAdvancedId);
    layout->addWidget(m_advanced);
    layout->addStretch(1);
    layout->addWidget(AddText(QStringLiteral("continue")));
}

int CImageDiskModeChooseDlg::IsAdvancedMode() const
{
    // Read from the check box at the moment of the call and reported as 1 or 0.
    return m_advanced->isChecked() ? 1 : 0;
}

void CImageDiskModeChooseDlg::SetSourceName(const std::string& displayName)
{
    // Shortened by character count: a 30-character name shows its first 25 characters followed by
    // "...", a name of 25 or fewer shows whole.
    m_name->setText(QString::fromStdString(diskimg::CutDisplayName(displayName)));
}

// ---- path row ---------------------------------------------------------------------------------------------

CImagePathRow::CImagePathRow(int editId, int buttonId, QWidget* parent) : QWidget(parent)
{
    // Zero margins so the edit and button line up with the pane's other widgets.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    SetDlgCtrlID(m_edit, editId);
    layout->addWidget(m_edit, 1);
    // The button is attached with a rect the size of its bitmap and then fixed at that size, so
    // the layout never stretches it.
    m_button.AttachToDialog(this, unsigned(buttonId), QRect(QPoint(0, 0), m_button.GetBitmapSize()));
    m_button.setFixedSize(m_button.GetBitmapSize());
    layout->addWidget(&m_button);
    // Clicking the button opens the file dialog; textEdited fires only for the user's own edits,
    // so text set by Browse or GetImagePath never reaches OnEdited.
    connect(&m_button, &QAbstractButton::clicked, this, [this] { Browse(); });
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) { OnEdited(t); });
}

void CImagePathRow::OnEdited(const QString& text)
{
    // Measured in UTF-8 bytes, not characters: 208 ASCII characters, or 70 three-byte characters
    // (210 bytes), reach the limit; anything shorter passes untouched.
    if (text.toUtf8().size() < diskimg::kMaxTypedPath) return;
    // Once the limit is reached the whole text is cleared after the message box, not only the
    // excess.
    ShowMessageBox(this, 61208, MB_ICONEXCLAMATION);
    m_edit->clear();
}

void CImagePathRow::Browse()
{
    // A save dialog; its suggested name is resource string 384 with every "%s" replaced by the
    // version string, its filter resource string 399 turned from the "Name(*.ext)|*.ext||" form
    // into Qt's by QtFilter.
    diskimg::FileDialogRequest request;
    request.save = true;
    request.suggested = Str(384).replace(QLatin1String("%s"), QString::fromLatin1(GetVersionString()));
    request.filter = diskimg::QtFilter(Str(399));
    QString chosen = diskimg::ChooseFile(this, request);
    // An empty result means the dialog was cancelled; the edit keeps whatever it held.
    if (chosen.isEmpty()) return;
    // The extension is added before the length test, so ".kxi" counts toward the 200 bytes.
    chosen = QString::fromStdString(diskimg::CompleteImagePath(chosen.toStdString()));
    // A result equal to the bare pattern "*.kxi" (a chosen "*" completes to it) counts as no
    // choice and leaves the edit empty.
    if (chosen == QLatin1String("*.kxi")) chosen.clear();
    // A chosen path may be up to 200 bytes, stricter than the 208 allowed while typing; a longer
    // one gets the same message and empties the edit.
    if (chosen.toUtf8().size() > diskimg::kMaxChosenPath) {
        ShowMessageBox(this, 61208, MB_ICONEXCLAMATION);
        chosen.clear();
    }
    m_edit->setText(chosen);
}

std::string CImagePathRow::GetImagePath()
{
    // Trims surrounding spaces and appends ".kxi" when missing (empty stays empty), then writes
    // the result back so the edit shows the exact path the wizard will use; this write is why the
    // method is not const.
    const std::string path = diskimg::CompleteImagePath(m_edit->text().trimmed().toStdString());
    m_edit->setText(QString::fromStdString(path));
    return path;
}

// ---- simple path ------------------------------------------------------------------------------------------

CImageDiskPathChooseDlg::CImageDiskPathChooseDlg(QWidget* parent) : CInterfaceDialog(kTemplate, parent)
{
    MakePane();
    m_enterIsSpace = false;
    auto* layout = PaneLayout(this);
    layout->addWidget(AddText(QStringLiteral("name")));
    // The row owns the edit and browse button, registered under this pane's ids kEditId and
    // kBrowseId.
    m_row = new CImagePathRow(kEditId, kBrowseId, this);
    layout->addWidget(m_row);
    layout->addStretch(1);
}

// ---- advanced path ----------------------------------------------------------------------------------------

CImageDiskADPathChooseDlg::CImageDiskADPathChooseDlg(QWidget* parent) : CInterfaceDialog(kTemplate, parent)
{
    MakePane();
    auto* layout = PaneLayout(this);
    // Tighter margins and spacing than PaneLayout's make room for the settings grid below the path
    // row.
    layout->setContentsMargins(30, 14, 30, 6);
    layout->setSpacing(5);
    layout->addWidget(AddText(QStringLiteral("name")));
    m_row = new CImagePathRow(kEditId, kBrowseId, this);
    layout->addWidget(m_row);
    QLabel* settings = AddText(QStringLiteral("settings"));
    settings->setFont(BoldFont());
    layout->addWidget(settings);
    auto* grid = new QGridLayout;
    m_compress = new QCheckBox(Text(kTemplate, "1052"), this);
    SetDlgCtrlID(m_compress, kCompressId);
    m_level = new QComboBox(this);
    SetDlgCtrlID(m_level, kLevelId);
    // Item order follows kLevels {1, 5, 9}: SettingsFrom turns index 2 into level 9.
    for (unsigned id : {379u, 380u, 381u}) m_level->addItem(Str(id));
    m_split = new QCheckBox(Text(kTemplate, "1054"), this);
    SetDlgCtrlID(m_split, kSplitId);
    m_slice = new QComboBox(this);
    SetDlgCtrlID(m_slice, kSliceId);
    // Items come from kSliceLimitTexts, whose order matches kSliceLimits, so index 3 selects
    // 1310720 units of 512 bytes.
    for (const char* t : diskimg::kSliceLimitTexts) m_slice->addItem(QString::fromLatin1(t));
    // Both selections start disabled and follow their check boxes through the toggled connections
    // below; a selection made while unchecked is kept but ignored by SettingsFrom.
    m_level->setEnabled(false);
    m_slice->setEnabled(false);
    grid->addWidget(m_compress, 0, 0);
    grid->addWidget(m_level, 0, 1);
    grid->addWidget(m_split, 1, 0);
    grid->addWidget(m_slice, 1, 1);
    // Column 0 takes the spare width so the combo boxes keep their natural size on the right.
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    connect(m_compress, &QCheckBox::toggled, m_level, &QWidget::setEnabled);
    connect(m_split, &QCheckBox::toggled, m_slice, &QWidget::setEnabled);
}

diskimg::CompressionSettings CImageDiskADPathChooseDlg::GetSettings() const
{
    // Passes raw indexes; SettingsFrom turns an out-of-range one (such as -1 from an empty combo)
    // into index 0 and ignores each selection whose check box is off.
    return diskimg::SettingsFrom(m_compress->isChecked(), m_level->currentIndex(), m_split->isChecked(),
                                 m_slice->currentIndex());
}

// ---- summary ----------------------------------------------------------------------------------------------

CImageDiskDiskInfo::CImageDiskDiskInfo(QWidget* parent) : CInterfaceDialog(kTemplate, parent)
{
    MakePane();
    m_enterIsSpace = false;
    m_swallowEscape = false;
    // The grid is installed straight on the pane, labels in column 0 and bold values in column 1.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(30, 22, 30, 10);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    // Row order of the summary: name, size, region size, region, file, level; each row's label
    // text comes from the key "l<id>".
    const int ids[] = {kNameId, kSizeId, kRegionSizeId, kRegionId, kFileId, kLevelId};
    int row = 0;
    for (int id : ids) {
        grid->addWidget(AddLabel(QStringLiteral("l%1").arg(id)), row, 0);
        auto* value = new QLabel(this);
        // The value label carries the row's id, which is how Fill and Value find it again through
        // GetDlgItem.
        SetDlgCtrlID(value, id);
        value->setFont(BoldFont());
        // Only the file row wraps, since BreakablePath lets a long destination break after its
        // slashes.
        value->setWordWrap(id == kFileId);
        grid->addWidget(value, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    // A stretch row after the last value keeps the rows packed at the top.
    grid->setRowStretch(row, 1);
}

void CImageDiskDiskInfo::Fill(const DiskImageSummary& s, int sectorSize)
{
    // Each value label is looked up by the id the constructor gave it; the region size counts both
    // ends, so sectors 100 to 4999 give 4900, formatted with the clamped sector size.
    auto set = [this](int id, const QString& text) { qobject_cast<QLabel*>(GetDlgItem(this, id))->setText(text); };
    set(kNameId, QString::fromStdString(s.sourceName));
    set(kSizeId, QString::fromStdString(diskimg::FormatSectorsSize(s.sourceSectors, sectorSize)));
    set(kRegionId, QStringLiteral("%1---%2").arg(s.firstSector).arg(s.lastSector) + Str(421));
    set(kRegionSizeId,
        QString::fromStdString(diskimg::FormatSectorsSize(s.lastSector - s.firstSector + 1, sectorSize)));
    // The plain destination is kept apart from the label text, which carries zero-width spaces.
    m_path = s.imagePath;
    // The whole destination, wrapped between its folders: a cut path could name another file.
    set(kFileId, QString::fromStdString(diskimg::BreakablePath(s.imagePath)));
    set(kLevelId, Str(diskimg::LevelTextId(s.kind, s.level)));
}

QString CImageDiskDiskInfo::Value(int id) const
{
    // Returns the text as shown, so the file row includes the zero-width spaces BreakablePath
    // inserted.
    return qobject_cast<QLabel*>(GetDlgItem(this, id))->text();
}

// ---- success ----------------------------------------------------------------------------------------------

CImageDiskSuccessDlg::CImageDiskSuccessDlg(QWidget* parent) : CInterfaceDialog(kTemplate, parent)
{
    MakePane();
    auto* layout = PaneLayout(this);
    // Bold "done" line, a row with the file label and wrapping path, a note hidden until ShowNote
    // gives it text, and the open check box at the bottom.
    QLabel* done = AddText(QStringLiteral("done"));
    done->setFont(BoldFont());
    layout->addWidget(done);
    auto* row = new QHBoxLayout;
    row->addWidget(AddLabel(QStringLiteral("file")));
    m_path = new QLabel(this);
    m_path->setWordWrap(true);
    SetDlgCtrlID(m_path, kPathId);
    row->addWidget(m_path, 1);
    layout->addLayout(row);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->hide();
    layout->addWidget(m_note);
    layout->addStretch(1);
    // Checked by default, so finishing the wizard opens the image in the list unless the user
    // clears it.
    m_open = new QCheckBox(Text(kTemplate, "1136"), this);
    SetDlgCtrlID(m_open, kOpenId);
    m_open->setChecked(true);
    layout->addWidget(m_open);
}

void CImageDiskSuccessDlg::ShowImagePath(const std::string& path)
{
    // The label gets the breakable form so it wraps between folders; the tooltip keeps the plain
    // path without zero-width spaces.
    m_path->setText(QString::fromStdString(diskimg::BreakablePath(path)));
    m_path->setToolTip(QString::fromStdString(path));
}

int CImageDiskSuccessDlg::IsOpenInList() const
{
    // Read from the check box at the moment of the call and reported as 1 or 0.
    return m_open->isChecked() ? 1 : 0;
}

void CImageDiskSuccessDlg::ShowNote(const QString& text)
{
    // An empty text hides the note again, so the layout shows no blank line for it.
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}
