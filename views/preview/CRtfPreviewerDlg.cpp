// The rich-text preview dialog.
#include "views/preview/CRtfPreviewerDlg.h"

#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/ControlId.h"
#include "controls/MessageBox.h"
#include "views/preview/OfficePreview.h"
#include "views/preview/formats/RtfText.h"

#include <QFile>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

// A read-only view whose text cannot be marked or copied: the mouse events are swallowed, Ctrl and
// Shift keys are dropped, and no data is made from a selection. Plain keys still move the caret.
CCopyLimitedRichEditCtrl::CCopyLimitedRichEditCtrl(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The caret moves with the keys (and scrolls the text), but nothing can be marked with them.
    setTextInteractionFlags(Qt::TextSelectableByKeyboard);
}

CCopyLimitedRichEditCtrl::~CCopyLimitedRichEditCtrl() = default;

// Each paragraph becomes one block, and a block is inserted only between paragraphs, so no empty
// line leads the text. Each run carries only its bold, italic and underline style, and its bytes
// are read as UTF-8.
void CCopyLimitedRichEditCtrl::SetDocument(const RtfDocument& doc)
{
    clear();
    QTextCursor c(document());
    bool first = true;
    for (const RtfParagraph& para : doc.paragraphs) {
        if (!first) c.insertBlock();
        first = false;
        for (const RtfRun& run : para.runs) {
            QTextCharFormat f;
            f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(run.italic);
            f.setFontUnderline(run.underline);
            c.insertText(QString::fromUtf8(run.text.data(), qsizetype(run.text.size())), f);
        }
    }
    moveCursor(QTextCursor::Start);
}

void CCopyLimitedRichEditCtrl::keyPressEvent(QKeyEvent* e)
{
    // Dropping every Ctrl or Shift combination stops copying, select-all and extending a selection
    // with Shift and the arrows.
    if (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void CCopyLimitedRichEditCtrl::keyReleaseEvent(QKeyEvent* e)
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        e->accept();
        return;
    }
    QTextEdit::keyReleaseEvent(e);
}

void CCopyLimitedRichEditCtrl::mousePressEvent(QMouseEvent* e)
{
    e->accept();
}
void CCopyLimitedRichEditCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
}
void CCopyLimitedRichEditCtrl::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
}
void CCopyLimitedRichEditCtrl::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
}
// No data is offered from a selection, which keeps copying and dragging from carrying any text.
QMimeData* CCopyLimitedRichEditCtrl::createMimeDataFromSelection() const
{
    return nullptr;
}

CRtfPreviewerDlg::CRtfPreviewerDlg(QWidget* parent) : CSearchSuperDlg(kTemplate, parent)
{
    setFont(CreateDialogFont());
    SetHelpTopic(23); // the found-file page's topic, which tells of the preview
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setMinimumSize(200, 150);
    resize(DialogUnits().MapDialogSize(400, 280));
    m_edit = new CCopyLimitedRichEditCtrl(this);
    SetDlgCtrlID(m_edit, kEditId);
    setWindowTitle(TemplateText(0));
    setWindowIcon(CResourceLibrary::Instance().LoadIcon(128));
}

CRtfPreviewerDlg::~CRtfPreviewerDlg() = default;

// Files larger than kMaxProbedFileSize, files that cannot be opened and failed reads all return
// false and leave the view as it was. The title is set only on success.
bool CRtfPreviewerDlg::LoadFile(const QString& path, const QString& title)
{
    m_path = path;
    m_title = title;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxProbedFileSize) return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    m_edit->SetDocument(
        ParseRtf(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()))));
    setWindowTitle(title);
    return true;
}

// The dialog runs modally only when the file loaded, so it is never shown empty after a failure.
bool CRtfPreviewerDlg::ShowFile(const QString& path, const QString& title)
{
    if (!LoadFile(path, title)) {
        // A read that fails is said so, not shown as an empty document.
        ShowMessageBox(parentWidget(), CResourceLibrary::Instance().LoadString(268));
        return false;
    }
    DoModal();
    return true;
}

// The edit fills the whole dialog, and it is placed again at every resize.
void CRtfPreviewerDlg::resizeEvent(QResizeEvent* e)
{
    CSearchSuperDlg::resizeEvent(e);
    m_edit->setGeometry(rect());
}
