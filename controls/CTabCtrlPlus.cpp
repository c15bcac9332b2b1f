// The tab strip with one child window per tab.
#include "controls/CTabCtrlPlus.h"

#include "controls/ControlFont.h"
#include "controls/ControlId.h"
#include "controls/CreateLog.h"
#include "controls/WindowMessages.h"
#include "platform/Log.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

CTabCtrlPlus::CTabCtrlPlus(QWidget* parent) : QWidget(parent), m_font(CreateControlFont())
{
    // The same font measures tab widths in InsertItem.
    setFont(m_font);
}

CTabCtrlPlus::~CTabCtrlPlus()
{
    // The windows belong to whoever made them: the strip lets go of them rather than deleting them.
    for (const auto& w : m_windows)
        if (w && w->parentWidget() == this) {
            w->hide();
            w->setParent(nullptr);
        }
}

bool CTabCtrlPlus::Create(unsigned style, const RECT& rect, QWidget* parent, unsigned nID)
{
    LogCreateStruct("TabCtrlPlus", QString(), style, rect, parent, nID);
    setParent(parent);
    SetDlgCtrlID(this, int(nID));
    setGeometry(ToQRect(rect));
    show(); // the strip is always a visible child
    return true;
}

bool CTabCtrlPlus::AddWindow(QWidget* pWnd)
{
    if (!pWnd) return false;
    LogInfo("------------------------ParmInfo: CWnd* pWnd=%llx", LogPointer(pWnd));
    // The strip becomes the window's parent. The window starts hidden with an empty rectangle, and
    // tabs refer to it by its position in m_windows.
    m_windows.emplace_back(pWnd);
    pWnd->setParent(this);
    pWnd->setGeometry(QRect());
    SetDlgCtrlID(pWnd, kChildId);
    pWnd->hide();
    return true;
}

int CTabCtrlPlus::GetTotalWidth() const
{
    int total = 0;
    for (const auto& item : m_items) total += item->Rect().Width();
    // Adjacent tabs overlap by one pixel, hence the minus 1. Tabs 80 and 90 wide give 169, and no
    // tabs give 0.
    return total ? total - 1 : 0;
}

void CTabCtrlPlus::InsertItem(const QString& lpszItem, int iWindowIndex)
{
    LogInfo("------------------------ParmInfo: LPCTSTR lpszItem=%llx, int iWindowIndex=%x",
            LogPointer(lpszItem.constData()), unsigned(iWindowIndex));
    // A window index out of range, a full row, or a tab that would not fit makes the call do
    // nothing.
    if (iWindowIndex < 0 || size_t(iWindowIndex) >= m_windows.size()) return;
    const int w = QFontMetrics(m_font).horizontalAdvance(lpszItem);
    const bool later = !m_items.empty();
    if (later && GetTotalWidth() >= width()) return;
    // A tab is its text width plus 40, and later tabs get 10 more. On a 300-wide strip with a 169
    // row, text 60 gives 110, and 279 fits.
    RECT r{0, 0, w + 40, kTabHeight};
    if (later) r.right += 10;
    if (later && width() < GetTotalWidth() + r.Width()) return;
    m_items.push_back(std::make_shared<CTabCtrlPlusItem>(r, lpszItem, m_windows[size_t(iWindowIndex)].data(), later));
    LayoutItems();
}

void CTabCtrlPlus::LayoutItems()
{
    int x = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Each later tab starts one pixel before the running x, which grows by width + 5. Widths
        // 80 and 90 place the second tab at 84 and a third at 179.
        m_items[i]->SetPos(i == 0 ? 0 : x - 1);
        x += m_items[i]->Rect().Width() + 5;
    }
    PlaceWindows(size()); // the row of tabs shows or goes with the second tab
    update();
}

void CTabCtrlPlus::SetCurSel(int iItemIndex)
{
    LogInfo("------------------------ParmInfo: int iItemIndex=%d", iItemIndex);
    if (iItemIndex < 0 || size_t(iItemIndex) >= m_items.size()) return;
    // An out-of-range index keeps the current selection. A valid one deselects every tab first, so
    // only one stays selected. The parent is not notified here.
    for (auto& item : m_items) item->SetSelected(false);
    m_items[size_t(iItemIndex)]->SetSelected(true);
    PlaceWindows(size());
    update();
}

void CTabCtrlPlus::DeleteItem(int nItem)
{
    if (nItem < 0 || size_t(nItem) >= m_items.size()) return;
    // Selecting the first tab before erasing means the strip ends on the first remaining tab:
    // deleting tab 1 while tab 2 was shown leaves tab 0 selected. Deleting the only tab leaves
    // none. The tab's window stays in m_windows.
    SetCurSel(0);
    const auto removed = m_items[size_t(nItem)];
    m_items.erase(m_items.begin() + nItem);
    if (removed->IsSelected()) { // the first tab went while shown: its window hides, the new first shows
        removed->SetSelected(false);
        SetCurSel(0);
    }
    PlaceWindows(size());
    LayoutItems();
}

int CTabCtrlPlus::GetCurSel() const
{
    // The first selected tab counts, and -1 means none is selected.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->IsSelected()) return int(i);
    return -1;
}

QWidget* CTabCtrlPlus::GetCurWindow() const
{
    const int i = GetCurSel();
    return i >= 0 ? m_items[size_t(i)]->Window() : nullptr;
}

const CTabCtrlPlusItem* CTabCtrlPlus::GetItem(int i) const
{
    return i >= 0 && size_t(i) < m_items.size() ? m_items[size_t(i)].get() : nullptr;
}

int CTabCtrlPlus::WindowTop() const
{
    // With a single tab the window starts at y 1, over the tab row.
    return m_items.size() > 1 ? kTabHeight : 1;
}

void CTabCtrlPlus::PlaceWindows(const QSize& client)
{
    QWidget* current = GetCurWindow();
    for (const auto& w : m_windows)
        if (w && w != current) w->setGeometry(QRect());
    if (current) current->setGeometry(QRect(QPoint(1, WindowTop()), QPoint(client.width() - 2, client.height() - 2)));
}

void CTabCtrlPlus::resizeEvent(QResizeEvent* e)
{
    LogInfo("------------------------ParmInfo: UINT nType, int cx, int cy");
    QWidget::resizeEvent(e);
    PlaceWindows(size());
}

void CTabCtrlPlus::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor::fromRgb(kFrameColour));
    // The frame's top line sits just above the window.
    const int top = WindowTop() - 1;
    p.drawRect(QRect(0, top, width() - 1, height() - 1 - top));
    p.setFont(m_font);
    for (const auto& item : m_items) item->Draw(&p);
}

void CTabCtrlPlus::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    bool changed = false;
    if (e->button() == Qt::LeftButton) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            CTabCtrlPlusItem& item = *m_items[i];
            // The close box is tested before the tab body, and pressing the already selected tab
            // changes nothing.
            if (item.HitCloseBox(pt.x(), pt.y())) {
                m_captured = true; // the release comes back here, as a press holds the mouse
                item.SetPressed(true);
                update();
                break;
            }
            if (item.HitTest(pt.x(), pt.y()) && !item.IsSelected()) {
                SetCurSel(int(i));
                changed = true;
                break;
            }
        }
    }
    QWidget::mousePressEvent(e);
    // The parent is told only after the base handler runs, and only when a different tab was
    // selected.
    if (changed && parentWidget()) SendMessageTo(parentWidget(), UM_SELECTION_CHANGED, 0, 0);
}

void CTabCtrlPlus::mouseReleaseEvent(QMouseEvent* e)
{
    // Releases whose press did not start on a close box go straight to the base handler.
    if (!m_captured) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_captured = false;
    const QPoint pt = e->position().toPoint();
    bool deleted = false;
    // The tab whose close box lies under the release point is deleted, whichever one was pressed.
    // Releasing away from every close box clears each pressed state and deletes nothing.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->HitCloseBox(pt.x(), pt.y())) {
            DeleteItem(int(i));
            deleted = true;
            break;
        }
        m_items[i]->SetPressed(false);
    }
    update();
    QWidget::mouseReleaseEvent(e);
    if (deleted && parentWidget()) SendMessageTo(parentWidget(), UM_SELECTION_CHANGED, 0, 0);
}
