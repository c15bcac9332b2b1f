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
#include <QScrollArea>
#include <QScrollBar>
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
    // The notes, three of two lines in sight and the rest a scroll away: files saved but not whole (cut at the size
    // limit, breaking off, partly overwritten or whose place went to another file), a source cut short, files
    // listed but not saved, and what the builds of the tree could not bring back. However many a damaged volume
    // gives, each keeps the dialog's font and none reaches past the dialog's edge.
    m_notesArea = new QScrollArea(this);
    m_notesArea->setFrameShape(QFrame::NoFrame);
    m_notesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_notesArea->setWidgetResizable(true);
    m_notesArea->viewport()->setAutoFillBackground(false);
    auto* notes = new QLabel(m_notesArea);
    SetDlgCtrlID(notes, kShortSourceId);
    notes->setWordWrap(true);
    notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notesArea->setWidget(notes);
    // The frame takes the dialog's own background (setWidget gave the label a filled one).
    notes->setAutoFillBackground(false);
    PlaceControl(m_notesArea, 9, 92, 217, 66);
    m_notesArea->hide();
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
    m_notesArea->setVisible(!Line(kShortSourceId)->text().isEmpty());
    m_link.show();
    // The link takes the lines its folder needs (up to three) and the notes follow right below it, so that on a
    // page shorter than this dialog they stay in sight.
    PlaceControl(&m_link, 77, 60, 149, 30);
    PlaceControl(m_notesArea, 9, 92, 217, 66);
    const int bottom = m_notesArea->geometry().bottom();
    const int linkHeight = std::max(m_link.heightForWidth(m_link.width()), QFontMetrics(m_link.font()).height());
    const int lift = m_link.height() - linkHeight - m_notesArea->fontMetrics().height() / 3; // a little gap stays
    if (linkHeight < m_link.height() && lift > 0) {
        m_link.resize(m_link.width(), linkHeight);
        const QRect lifted(m_notesArea->x(), m_notesArea->y() - lift, m_notesArea->width(),
                           bottom - (m_notesArea->y() - lift) + 1);
        m_notesArea->setGeometry(lifted);
    }
    FitNotes();
}

void CFileSaveDlg::resizeEvent(QResizeEvent* event)
{
    CSearchSuperDlg::resizeEvent(event);
    FitNotes();
}

void CFileSaveDlg::FitNotes()
{
    // The frame's room is what the layout gave it, or less where the page shows this summary shorter than the
    // dialog is drawn; the notes past that room are a scroll away.
    if (!m_notesArea) return;
    const QRect placed = DialogUnits().MapDialogRect(9, 92, 217, 66);
    const int room = std::max(0, std::min(placed.bottom(), height() - 1) - m_notesArea->y() + 1);
    if (m_notesArea->height() != room) m_notesArea->resize(m_notesArea->width(), room);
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
    if (tally.filesFailedOwnCheck)
        notes << lib.LoadText(QStringLiteral("save.signature-check-failed")).arg(tally.filesFailedOwnCheck);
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
    // The files those records held that their folders still name, by path, as the console tells them.
    for (size_t i = 0; i < tally.missingFiles.size() && i < kMaxMissingLines; ++i)
        notes << lib.LoadText(QStringLiteral("save.missing-file")).arg(QString::fromStdString(tally.missingFiles[i]));
    if (tally.missingFiles.size() > kMaxMissingLines)
        notes << lib.LoadText(QStringLiteral("save.more-missing"))
                     .arg(QString::number(tally.missingFiles.size() - kMaxMissingLines));
    for (const uint64_t past : tally.recordMapsCutPast)
        notes << lib.LoadText(QStringLiteral("save.record-map-cut")).arg(QString::number(past));
    if (sourceShort) notes << lib.LoadText(QStringLiteral("save.short-source"));
    Line(kShortSourceId)->setText(notes.join(QLatin1Char('\n')));
    m_notesArea->verticalScrollBar()->setValue(0);
    FitNotes();
    if (notes.isEmpty())
        m_notesArea->hide();
    else if (Line(kResultId)->isVisibleTo(this))
        m_notesArea->show();
}
