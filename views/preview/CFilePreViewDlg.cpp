// The preview dialog.
#include "views/preview/CFilePreViewDlg.h"

#include "controls/CResourceLibrary.h"
#include "controls/CVscrollwnd.h"
#include "controls/ControlFont.h"
#include "controls/ControlId.h"
#include "controls/MessageBox.h"
#include "controls/TickClock.h"
#include "views/preview/CHexFilePreViewEdit.h"
#include "views/preview/CImageWindow.h"
#include "views/preview/CTextFilePreViewEdit.h"

#include <QFrame>
#include <QResizeEvent>
#include <QStyle>
#include <QTabBar>
#include <QTextCursor>

#include <algorithm>

namespace {

constexpr int kMinSize = 200;

} // namespace

// Every child view is created once here and none is placed: Layout sets all geometry, and ShowTab
// decides which views are visible.
CFilePreViewDlg::CFilePreViewDlg(QWidget* parent) : CSearchSuperDlg(kTemplate, parent)
{
    setFont(CreateDialogFont());
    SetHelpTopic(23); // the found-file page's topic, which tells of the preview
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(DialogUnits().MapDialogSize(420, 300));

    auto& lib = CResourceLibrary::Instance();
    m_pane = new QFrame(this);
    m_pane->setFrameShape(QFrame::StyledPanel);
    m_tab = new QTabBar(this);
    SetDlgCtrlID(m_tab, kTabId);
    m_tab->setDrawBase(false);
    m_tab->setExpanding(false);
    // Tabs are added in index order, which must match the kTabText, kTabHex and kTabImage values
    // that ShowTab and RefreshView test.
    for (unsigned id : {315u, 316u, 317u}) m_tab->addTab(lib.LoadString(id));

    m_text = new CTextFilePreViewEdit(this);
    SetDlgCtrlID(m_text, kTextId);
    m_hex = new CHexFilePreViewEdit(this);
    SetDlgCtrlID(m_hex, kHexId);
    m_scroll = new CVscrollwnd(this);
    m_image = new CImageWindow(this);
    m_imageBar = new QFrame(this);
    SetDlgCtrlID(m_imageBar, kImageBarId);

    m_btnBestFit.AttachToDialog(this, kBestFitId, QRect(QPoint(0, 0), m_btnBestFit.GetBitmapSize()));
    m_btnActualSize.AttachToDialog(this, kActualSizeId, QRect(QPoint(0, 0), m_btnActualSize.GetBitmapSize()));
    m_btnBestFit.setToolTip(lib.LoadText(QStringLiteral("preview.tip.bestfit")));
    m_btnActualSize.setToolTip(lib.LoadText(QStringLiteral("preview.tip.actualsize")));
    // The disabled button marks the fit mode in force; OnInitDialog starts in mode 1, which is
    // Best Fit's, so Best Fit starts disabled.
    m_btnBestFit.setEnabled(false);
    m_btnRecover.AttachToDialog(this, IDOK, QRect(QPoint(0, 0), m_btnRecover.GetBitmapSize()));
    m_btnCancel.AttachToDialog(this, IDCANCEL, QRect(QPoint(0, 0), m_btnCancel.GetBitmapSize()));
    // Each half of the bottom line holds one button, so the narrowest dialog still keeps them apart.
    setMinimumSize(std::max(kMinSize, 2 * (m_btnCancel.GetBitmapSize().width() + 10)), kMinSize);
    connect(&m_btnBestFit, &QAbstractButton::clicked, this, [this] { OnBestFit(); });
    connect(&m_btnActualSize, &QAbstractButton::clicked, this, [this] { OnActualSize(); });
    connect(&m_btnRecover, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(&m_btnCancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
    // currentChanged reports -1 when no tab is current, and that value must not reach ShowTab.
    connect(m_tab, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab >= 0) ShowTab(tab);
    });

    // Scrolling faster than the screen is refreshed leaves the last position for this timer.
    m_trailing.setSingleShot(true);
    connect(&m_trailing, &QTimer::timeout, this, [this] { RefreshView(true); });
}

CFilePreViewDlg::~CFilePreViewDlg() = default;

void CFilePreViewDlg::SetNotifyWnd(QObject* target, std::function<void()> onRecover)
{
    m_notifyTarget = target;
    m_onRecover = std::move(onRecover);
}

// Only stores the path and name; it must come before OnInitDialog, which loads the views and
// builds the title from them.
void CFilePreViewDlg::SetFile(const QString& tempPath, const QString& displayName)
{
    m_path = tempPath;
    m_name = displayName;
}

bool CFilePreViewDlg::OnInitDialog()
{
    CSearchSuperDlg::OnInitDialog();
    auto& lib = CResourceLibrary::Instance();
    setWindowTitle(m_name + QLatin1Char(' ') + lib.LoadString(314).trimmed());
    setWindowIcon(lib.LoadIcon(128));

    // Each view loads on its own, so text can fail while hex succeeds. Only a view that loads gets
    // its line count and is tied to the shared bar.
    if (m_text->SetFile(m_path)) {
        m_textLines = m_text->GetLineCount();
        m_text->SetScrollTarget(m_scroll);
    }
    if (m_hex->SetFile(m_path)) {
        m_hexLines = m_hex->GetLineCount();
        m_hex->SetScrollTarget(m_scroll);
    }
    m_image->LoadImage(m_path);
    m_image->SetFitMode(1);

    // Layout runs before ShowTab so the views already have their sizes when RefreshView computes
    // lines per page.
    Layout();
    m_pos = SCROLLINFO{};
    // nMax is the last line index, capped to fit an int; for example, 1000 lines give 999 and an
    // empty file gives 0.
    m_pos.nMax = m_textLines > 0 ? int(std::min<uint32_t>(m_textLines - 1, INT32_MAX)) : 0;
    // m_mode says which view's lines m_pos.nPos counts in: 0 for text, 1 for hex. ShowTab converts
    // the position when the mode changes.
    m_mode = 0;
    // With this false, the first RefreshView is never throttled, and resizeEvent does not refresh
    // until a page has been shown.
    m_refreshedOnce = false;
    const int tab = m_image->HasImage() ? kTabImage : kTabText;
    {
        // The blocker keeps setCurrentIndex from calling ShowTab through the signal. The explicit
        // call below also runs when the index was already this tab, where no signal would fire.
        const QSignalBlocker block(m_tab);
        m_tab->setCurrentIndex(tab);
    }
    ShowTab(tab);
    raise();
    return true;
}

int CFilePreViewDlg::GetCurrentTab() const
{
    return m_tab->currentIndex();
}

void CFilePreViewDlg::SelectTab(int tab)
{
    m_tab->setCurrentIndex(tab);
}

void CFilePreViewDlg::ShowTab(int tab)
{
    for (QWidget* w : {static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_hex), static_cast<QWidget*>(m_scroll),
                       static_cast<QWidget*>(m_image), static_cast<QWidget*>(m_imageBar),
                       static_cast<QWidget*>(&m_btnBestFit), static_cast<QWidget*>(&m_btnActualSize)})
        w->hide();
    if (tab == kTabText) {
        m_text->show();
        m_scroll->show();
        m_text->setFocus();
        if (m_mode == 1) {
            const uint32_t offset = m_hex->OffsetFromLine(uint32_t(m_pos.nPos));
            m_pos.nPos = int(m_text->LineFromOffset(offset));
        }
        m_pos.nMax = m_textLines > 0 ? int(std::min<uint32_t>(m_textLines - 1, INT32_MAX)) : 0;
        m_mode = 0;
    } else if (tab == kTabHex) {
        m_hex->show();
        m_scroll->show();
        m_hex->setFocus();
        if (m_mode == 0) {
            const uint32_t offset = m_text->OffsetFromLine(uint32_t(m_pos.nPos));
            m_pos.nPos = int(m_hex->LineFromOffset(offset));
        }
        m_pos.nMax = m_hexLines > 0 ? int(std::min<uint32_t>(m_hexLines - 1, INT32_MAX)) : 0;
        m_mode = 1;
    } else {
        m_image->show();
        m_imageBar->show();
        m_btnBestFit.show();
        m_btnActualSize.show();
        m_image->setFocus();
    }
    RefreshView(true);
}

// Example: nMax 999 with a 30-line page gives the range 0..970. The bar is enabled only when the
// file has more lines than one page. The signal blocker keeps setValue from echoing back as a
// scroll.
void CFilePreViewDlg::ApplyPosition()
{
    // The bar's slider range ends where the last page starts.
    const QSignalBlocker block(m_scroll);
    m_scroll->setPageStep(std::max(1, m_pos.nPage));
    m_scroll->setRange(0, std::max(0, m_pos.nMax - std::max(m_pos.nPage - 1, 0)));
    m_scroll->setValue(m_pos.nPos);
    m_scroll->setEnabled(m_pos.nPage < m_pos.nMax - m_pos.nMin + 1);
}

// An unforced refresh within kRefreshInterval of the last one is deferred. The trailing timer is
// started once for the time that remains, so the final position is still painted. The unsigned
// subtraction stays correct when the tick count wraps.
void CFilePreViewDlg::RefreshView(bool force)
{
    const uint32_t now = GetTickClock().GetTickCount();
    if (!force && m_refreshedOnce && now - m_lastRefresh < kRefreshInterval) {
        if (!m_trailing.isActive()) m_trailing.start(int(kRefreshInterval - (now - m_lastRefresh)));
        return;
    }
    m_trailing.stop();
    m_lastRefresh = now;
    m_refreshedOnce = true;
    const int tab = GetCurrentTab();
    if (tab == kTabText || tab == kTabHex) {
        CFilePreViewEdit* view = tab == kTabText ? static_cast<CFilePreViewEdit*>(m_text) : m_hex;
        view->UpdateLinesPerPage();
        view->ShowPage(uint32_t(m_pos.nPos));
        // Showing the page may find it shorter than the font promised (taller glyphs): the bar takes the
        // page as shown, and a position past the last full page is pulled back to it.
        m_pageSize = view->GetLinesPerPage();
        m_pos.nPage = m_pageSize;
        const int clamped = CScrollWnd::ClampToBar(m_pos.nPos, m_pos);
        if (clamped != m_pos.nPos) {
            m_pos.nPos = clamped;
            view->ShowPage(uint32_t(m_pos.nPos));
        }
        // Puts the caret on the page's first line, since the page was just replaced.
        if (tab == kTabText) view->moveCursor(QTextCursor::Start);
        ApplyPosition();
    } else {
        // The image view keeps its own fit and position, so a repaint is all it needs.
        m_image->viewport()->update();
    }
}

// Keys, the wheel and the bar all reach the dialog here. The new position is clamped to the last
// full page before it is applied.
void CFilePreViewDlg::OnVScroll(int code, int thumbPos)
{
    if (m_pos.nPage >= m_pos.nMax - m_pos.nMin + 1) return; // the page covers the whole range
    // The position was already applied while the thumb was tracked, so the end of a drag changes
    // nothing.
    if (code == SB_ENDSCROLL || code == SB_THUMBPOSITION) return;
    m_pos.nTrackPos = thumbPos;
    // SB_BOTTOM asks for the last line, and ClampToBar then pulls it back to the start of the last
    // page.
    const int wanted = code == SB_BOTTOM ? m_pos.nMax : CScrollWnd::RequestedPos(code, m_pos, m_pageSize);
    m_pos.nPos = CScrollWnd::ClampToBar(wanted, m_pos);
    ApplyPosition();
    // The first and the last page are always painted, however fast the scrolling.
    if (m_pos.nPos + m_pos.nPage >= m_pos.nMax || m_pos.nPos == 0) RefreshView(true);
    RefreshView(false);
}

// The scroll bar reports as a posted CVScrollEvent rather than a signal, so it is handled here
// before the base class.
bool CFilePreViewDlg::event(QEvent* e)
{
    if (e->type() == CVScrollEvent::EventType()) {
        auto* s = static_cast<CVScrollEvent*>(e);
        OnVScroll(s->Code(), s->ThumbPos());
        return true;
    }
    return CSearchSuperDlg::event(e);
}

void CFilePreViewDlg::OnBestFit()
{
    m_btnBestFit.setEnabled(false);
    m_btnActualSize.setEnabled(true);
    m_image->SetFitMode(1);
    m_image->setFocus();
}

// Mode 0 shows the image at actual size. Its button is disabled while that mode is in force, and
// Best Fit is enabled again.
void CFilePreViewDlg::OnActualSize()
{
    m_btnActualSize.setEnabled(false);
    m_btnBestFit.setEnabled(true);
    m_image->SetFitMode(0);
    m_image->setFocus();
}

// The dialog is ended first. The callback is queued on the target, so it runs only after control
// returns to the event loop.
void CFilePreViewDlg::OnOK()
{
    EndDialog(IDOK);
    if (m_notifyTarget && m_onRecover) QMetaObject::invokeMethod(m_notifyTarget, m_onRecover, Qt::QueuedConnection);
}

// The refresh is unforced, so a resize by dragging repaints at most once per interval, and the
// trailing timer paints the final size.
void CFilePreViewDlg::resizeEvent(QResizeEvent* e)
{
    CSearchSuperDlg::resizeEvent(e);
    Layout();
    if (m_refreshedOnce) RefreshView(false);
    update();
}

// Example: W 400 with an 80-pixel Cancel puts Recover at x 60 and Cancel at x 260. The tab area
// ends 15 pixels above the button height.
void CFilePreViewDlg::Layout()
{
    const int W = width(), H = height();
    const QSize cancel = m_btnCancel.GetBitmapSize();
    const QSize recover = m_btnRecover.GetBitmapSize();
    // Recover centred in the left half and Cancel in the right, both by Cancel's width, 5 pixels up.
    m_btnRecover.move((W / 2 - cancel.width()) / 2, H - 5 - recover.height());
    m_btnCancel.move(W / 2 + (W / 2 - cancel.width()) / 2, H - 5 - cancel.height());
    const QRect tabArea(0, 0, W, std::max(0, H - (recover.height() + 15)));

    const int header = std::max(20, m_tab->sizeHint().height());
    m_tab->setGeometry(tabArea.left(), tabArea.top(), tabArea.width(), header);
    // The pane starts one pixel above the tab bar's bottom, so the tabs overlap its border; inner
    // is inset 2 pixels from each side.
    m_pane->setGeometry(tabArea.left(), tabArea.top() + header - 1, tabArea.width(), tabArea.height() - header + 1);
    const QRect inner(tabArea.left() + 2, tabArea.top() + header + 1, std::max(0, tabArea.width() - 4),
                      std::max(0, tabArea.height() - header - 3));

    // Image tab: the bar with the two buttons at the bottom, the image above it.
    const QSize fit = m_btnBestFit.GetBitmapSize();
    const QSize actual = m_btnActualSize.GetBitmapSize();
    const int barHeight = actual.height() + 2;
    const QRect bar(inner.left(), inner.bottom() + 1 - barHeight, inner.width(), barHeight);
    m_imageBar->setGeometry(bar);
    const int both = fit.width() + actual.width() + 4;
    // Example: two 24-pixel buttons take 52 pixels with the gap, so in a 300-pixel bar they start
    // 124 pixels in; a narrower bar starts them at its left edge.
    const int x = bar.left() + std::max(0, (bar.width() - both) / 2);
    m_btnBestFit.move(x, bar.top() + 1);
    m_btnActualSize.move(x + fit.width() + 4, bar.top() + 1);
    m_image->setGeometry(inner.left(), inner.top(), inner.width(), std::max(0, inner.height() - barHeight));
    // Both frames are lowered so they stay beneath the buttons and views that overlap them.
    m_imageBar->lower();
    m_pane->lower();

    // Text and hex: the view, and the bar in a strip on the right.
    const int strip = std::max(17, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const QRect view(inner.left(), inner.top(), std::max(0, inner.width() - strip), inner.height());
    m_text->setGeometry(view);
    m_hex->setGeometry(view);
    m_scroll->setGeometry(view.right() + 1, inner.top(), strip, inner.height());
}
