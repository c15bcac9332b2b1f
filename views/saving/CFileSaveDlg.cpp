// The summary of a save.
#include "views/saving/CFileSaveDlg.h"

#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/ControlId.h"

#include "storage/saving/SaveVerdict.h"
#include "views/saving/SaveReasonText.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QStringList>

CFileSaveDlg::CFileSaveDlg(QWidget* parent) : CSearchSuperDlg(kTemplate, parent)
{
    setWindowFlags(Qt::Widget);
    setFont(CreateDialogFont());
    SetTemplateSize(240, 160);
    auto add = [this](int id, const QString& text, int x, int y, int cx, int cy) {
        auto* label = new QLabel(text, this);
        SetDlgCtrlID(label, id);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        PlaceControl(label, x, y, cx, cy);
        label->hide();
    };
    add(kResultId, QString(), 9, 4, 217, 12);
    add(kTotalId, QString(), 9, 23, 217, 31); // three lines: the count, the failures, the reason
    add(kSavedInId, TemplateText(kSavedInId), 9, 60, 67, 10);
    // The folder is shown whole, on up to three lines.
    m_link.setParent(this);
    SetDlgCtrlID(&m_link, kLinkId);
    m_link.setWordWrap(true);
    m_link.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceControl(&m_link, 77, 60, 149, 30);
    m_link.hide();
    // The notes, three of two lines fit: files saved but not whole (cut at the size limit, breaking off, partly
    // overwritten or whose place went to another file), a source cut short, files listed but not saved, and what
    // the builds of the tree could not bring back.
    add(kShortSourceId, QString(), 9, 92, 217, 66);
}

CFileSaveDlg::~CFileSaveDlg() = default;

QLabel* CFileSaveDlg::Line(int id) const
{
    return qobject_cast<QLabel*>(GetDlgItem(this, id));
}

bool CFileSaveDlg::OnInitDialog()
{
    CSearchSuperDlg::OnInitDialog();
    ShowControls();
    return true;
}

void CFileSaveDlg::ShowControls()
{
    for (int id : {kSavedInId, kTotalId, kResultId}) Line(id)->show();
    QLabel* notes = Line(kShortSourceId);
    notes->setVisible(!notes->text().isEmpty());
    m_link.show();
    // The link takes the lines its folder needs (up to three) and the notes follow right below it, so that on a
    // page shorter than this dialog they stay in sight.
    PlaceControl(&m_link, 77, 60, 149, 30);
    PlaceControl(notes, 9, 92, 217, 66);
    const int bottom = notes->geometry().bottom();
    const int linkHeight = std::max(m_link.heightForWidth(m_link.width()), QFontMetrics(m_link.font()).height());
    if (linkHeight >= m_link.height()) return FitNotes();
    const int lift = m_link.height() - linkHeight - notes->fontMetrics().height() / 3; // a little gap stays
    if (lift <= 0) return FitNotes();
    m_link.resize(m_link.width(), linkHeight);
    notes->setGeometry(notes->x(), notes->y() - lift, notes->width(), bottom - (notes->y() - lift) + 1);
    FitNotes();
}

void CFileSaveDlg::resizeEvent(QResizeEvent* event)
{
    CSearchSuperDlg::resizeEvent(event);
    FitNotes();
}

void CFileSaveDlg::FitNotes()
{
    // Many notes at once (a damaged volume tells several things) are drawn smaller rather than cut off below the
    // label's edge: every note stays in sight.
    // The room is the label's, or less where the page shows this summary shorter than the dialog is drawn.
    QLabel* notes = Line(kShortSourceId);
    const int room = std::min(notes->height(), height() - notes->y());
    QFont small = font();
    notes->setFont(small);
    for (int pixels = small.pixelSize() - 1; pixels >= kSmallestNotePixels; --pixels) {
        if (notes->heightForWidth(notes->width()) <= room) return;
        small.setPixelSize(pixels);
        notes->setFont(small);
    }
}

void CFileSaveDlg::SetSavePath(const QString& folder)
{
    m_savePath = folder;
    m_link.Files() = m_savedFolders;
    m_link.setText(folder);
    m_link.setToolTip(folder);
    m_link.SetUnderline(1);
    m_link.SetURL(folder);
    m_link.show();
}

void CFileSaveDlg::ShowResult(int toRecover, int recovered, int partial, int failed, bool sourceShort,
                              const QString& reason)
{
    SaveTally tally;
    tally.sourceUsable = toRecover > 0;
    tally.filesFound = toRecover;
    tally.counts.filesSaved = recovered;
    tally.counts.filesPartial = partial;
    tally.counts.filesFailed = failed;
    tally.counts.firstReason = reason.toStdString();
    tally.sourceShort = sourceShort;
    ShowVerdict(tally);
}

void CFileSaveDlg::ShowVerdict(const SaveTally& tally)
{
    auto& lib = CResourceLibrary::Instance();
    const int recovered = tally.counts.filesSaved, partial = tally.counts.filesPartial;
    const int failed = tally.counts.filesFailed;
    const bool sourceShort = tally.sourceShort;
    const SaveVerdictKind kind = JudgeSave(tally).kind;
    const unsigned result = kind == SaveVerdictKind::AllSaved ? 285 : kind == SaveVerdictKind::Partial ? 221 : 220;
    Line(kResultId)->setText(lib.LoadString(result));
    QString total = lib.LoadString(223) + QString::number(recovered) + lib.LoadString(224);
    if (partial || failed)
        total += QLatin1Char('\n') + lib.LoadText(QStringLiteral("save.partial-failed")).arg(partial).arg(failed);
    if (failed && !tally.counts.firstReason.empty())
        total += QLatin1Char('\n') + SaveReasonLine(tally.counts.firstReason);
    Line(kTotalId)->setText(total);
    // What was saved but is not whole though no sector failed: deleted files of which live files took a part or
    // whose place went to another file, files found by their signature that were cut at the size limit or whose
    // data breaks off, and a source that ends before its file system.
    QStringList notes;
    if (tally.counts.filesOverwritten)
        notes << lib.LoadText(QStringLiteral("save.partly-overwritten")).arg(tally.counts.filesOverwritten);
    if (tally.counts.filesMayBeOverwritten)
        notes << lib.LoadText(QStringLiteral("save.may-be-overwritten")).arg(tally.counts.filesMayBeOverwritten);
    if (tally.filesCut)
        notes << lib.LoadText(QStringLiteral("save.cut-at-limit"))
                     .arg(tally.filesCut)
                     .arg(QLocale().formattedDataSize(qint64(tally.cutLimitBytes)));
    if (tally.filesDamaged) notes << lib.LoadText(QStringLiteral("save.signature-damaged")).arg(tally.filesDamaged);
    // What the save listed but had nothing to write for, and folders it could not make.
    const RecoverCounts& c = tally.counts;
    const auto note = [&](const char* key, auto count) {
        if (count) notes << lib.LoadText(QLatin1String(key)).arg(QString::number(count));
    };
    note("save.folders-failed", c.foldersFailed);
    note("save.listed-only", c.filesListedOnly);
    note("save.no-data", c.filesNoData);
    // What the builds of the tree passed over: files that are missing from the list, not only from the save.
    note("save.records-refused", tally.recordsRefused);
    note("save.directory-blocks", tally.directoryBlocksLost);
    note("save.record-tables", tally.recordTablesLost);
    note("save.records-unread", tally.recordsUnread);
    for (const uint64_t past : tally.recordMapsCutPast)
        notes << lib.LoadText(QStringLiteral("save.record-map-cut")).arg(QString::number(past));
    if (sourceShort) notes << lib.LoadText(QStringLiteral("save.short-source"));
    QLabel* noteLine = Line(kShortSourceId);
    noteLine->setText(notes.join(QLatin1Char('\n')));
    FitNotes();
    if (notes.isEmpty())
        noteLine->hide();
    else if (Line(kResultId)->isVisibleTo(this))
        noteLine->show();
}
