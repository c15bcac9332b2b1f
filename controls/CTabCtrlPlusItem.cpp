// One tab of the tab strip.
#include "controls/CTabCtrlPlusItem.h"

#include "controls/CreateLog.h"
#include "platform/Log.h"

#include <QPainter>

namespace {

// Half-open test: a point on the right or bottom edge lies outside, so two tabs that share an edge
// never both claim it.
bool PtInRect(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// pWnd may be null, and the log line is written only when there is a window.
CTabCtrlPlusItem::CTabCtrlPlusItem(const RECT& rcItem, const QString& lpszItem, QWidget* pWnd, bool bHasCloseBox)
    : m_rcItem(rcItem), m_text(lpszItem), m_pWnd(pWnd), m_hasCloseBox(bHasCloseBox)
{
    if (pWnd)
        LogInfo("------------------------ParmInfo:const CRect& rcItem=%llx, LPCTSTR lpszItem=%llx, CWnd* pWnd=%llx,"
                "\t\t\t\tBOOL bHasCloseBox=%x",
                LogPointer(&rcItem), LogPointer(lpszItem.constData()), LogPointer(pWnd), unsigned(bHasCloseBox));
    // At first the box is shrunk by 6 vertically; SetPos places it for good.
    const RECT& r = m_rcItem;
    m_rcCloseBox = RECT{r.right - 20 + 6 - 6, r.top + 6, r.right - 6 - 6, r.bottom - 6};
}

void CTabCtrlPlusItem::SetSelected(bool bSelected)
{
    LogInfo("------------------------ParmInfo:BOOL bSelected=%d", int(bSelected));
    m_selected = bSelected;
    if (m_pWnd) m_pWnd->setVisible(bSelected);
}

// Moves the tab sideways to iPos, keeps its width and derives the close box again from the new
// right edge. A tab 100 wide with top 0 and bottom 22, placed at 50, spans 50..150 and gets the
// box (130, 8, 138, 14).
void CTabCtrlPlusItem::SetPos(int iPos)
{
    LogInfo("------------------------ParmInfo:int iPos=%x", unsigned(iPos));
    const int w = m_rcItem.Width();
    m_rcItem.left = iPos;
    m_rcItem.right = iPos + w;
    // (R - 20, T, R, B) shrunk by 6 at the sides and 8 at top and bottom, then 6 to the left.
    m_rcCloseBox = RECT{m_rcItem.right - 20, m_rcItem.top + 8, m_rcItem.right - 12, m_rcItem.bottom - 8};
}

bool CTabCtrlPlusItem::HitTest(int x, int y) const
{
    return PtInRect(m_rcItem, x, y);
}

// Always false for a tab made without a close box, so a click there never counts as closing it.
bool CTabCtrlPlusItem::HitCloseBox(int x, int y) const
{
    return m_hasCloseBox && PtInRect(m_rcCloseBox, x, y);
}

void CTabCtrlPlusItem::Draw(QPainter* dc) const
{
    if (!dc) return;
    dc->save();
    const RECT& r = m_rcItem;
    dc->setPen(QColor::fromRgb(kFrameColour));
    dc->setBrush(Qt::NoBrush);
    // Qt's 1-pixel outline of a rect w wide covers w+1 pixels, so one is taken off each side to
    // keep the frame inside the tab.
    if (r.Width() > 0 && r.Height() > 0) dc->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    if (m_selected) {
        if (r.Width() > 2 && r.Height() > 1) {
            // A band three rows high under the top frame line. It is intersected with the inside
            // of the frame, so on a very low tab it stops at the bottom.
            dc->fillRect(QRect(QPoint(r.left + 1, r.top + 1), QPoint(r.right - 2, r.top + 3)) &
                             QRect(r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 1),
                         QColor::fromRgb(kSelectionBand));
            // Below the band the selected tab is white, and only where the tab is taller than the
            // band.
            if (r.bottom > r.top + 4)
                dc->fillRect(QRect(r.left + 1, r.top + 4, r.Width() - 2, r.bottom - r.top - 4), Qt::white);
        }
    }
    if (m_hasCloseBox) DrawCloseBox(dc);
    // The label starts 18 pixels in from the left. It ends at the close box's left edge, or at the
    // tab's right edge when there is no box.
    RECT text{r.left + 18, r.top, m_hasCloseBox ? m_rcCloseBox.left : r.right, r.bottom};
    if (text.Width() > 0 && text.Height() > 0) {
        dc->setPen(Qt::black);
        const QRect tr = ToQRect(text);
        dc->setClipRect(tr); // the label stays inside its tab, however low the tab
        dc->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     dc->fontMetrics().elidedText(m_text, Qt::ElideRight, tr.width()));
    }
    dc->restore();
}

void CTabCtrlPlusItem::DrawCloseBox(QPainter* dc) const
{
    if (!dc || !m_hasCloseBox) return;
    dc->save();
    // A 2-pixel pen whose colour changes while the box is pressed.
    dc->setPen(QPen(QColor::fromRgb(m_pressed ? kPressedColour : kFrameColour), 2));
    const RECT& b = m_rcCloseBox;
    // The box's two diagonals form the X.
    dc->drawLine(b.left, b.top, b.right, b.bottom);
    dc->drawLine(b.right, b.top, b.left, b.bottom);
    dc->restore();
}
