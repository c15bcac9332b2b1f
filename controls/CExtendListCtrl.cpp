// The extended list: rows of multi-element cells, painted by the list itself, with its own scroll ranges.
#include "controls/CExtendListCtrl.h"

#include "controls/CExtendHeaderCtrl.h"
#include "controls/ControlFont.h"
#include "controls/ControlId.h"
#include "controls/CreateLog.h"
#include "controls/ICheckBoxNotify.h"
#include "controls/SysColors.h"
#include "controls/WindowMessages.h"
#include "platform/Log.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace {

// Capacity reserved for the row pointers up front; more rows than this still append, and the
// vector only reallocates its pointers, so the rows themselves never move.
constexpr int kRowReserve = 2000;
// Capacity for the column alignments and for each row's cells; more columns still work.
constexpr int kColumnReserve = 7;
constexpr int kMaxTextChars = 259; // the cell's text field holds 260 characters with its terminator

// Half-open test: the right and bottom edges are outside, so an empty rectangle (left equal to
// right) never contains a point. LayoutCell and AddCell rely on this to make a check box
// unhittable.
bool PtInRect(const RECT& r, const QPoint& pt)
{
    return pt.x() >= r.left && pt.x() < r.right && pt.y() >= r.top && pt.y() < r.bottom;
}

// A row's hit and repaint width is the sum of its own cells, so a row with fewer cells than the
// header has columns is narrower than the header.
int TotalCellWidth(const CExtendListRow& row)
{
    int w = 0;
    for (const CExtendListCell& c : row.cells) w += c.nWidth;
    return w;
}

// The check box of the skin: a white square in a grey frame, with a dark tick when checked.
void DrawCheckBox(QPainter& p, const RECT& box, bool checked)
{
    const QRect r = ToQRect(box).adjusted(0, 0, -1, -1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Qt::white);
    p.setPen(QColor(0x70, 0x70, 0x70));
    p.drawRect(r);
    if (checked) {
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor(0x20, 0x20, 0x20), 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF o = r.topLeft();
        // The tick is drawn on a 13-unit grid scaled to the box: with r 13 pixels wide, s is 1 and
        // the tick runs through (3,6.5), (5.5,9) and (10,3.5) from the box's top left.
        const double s = r.width() / 13.0;
        const QPointF tick[] = {o + QPointF(3 * s, 6.5 * s), o + QPointF(5.5 * s, 9 * s), o + QPointF(10 * s, 3.5 * s)};
        p.drawPolyline(tick, 3);
    }
    p.restore();
}

} // namespace

// AF_LEFT and any value outside the enum fall to the default, whose DT_LEFT is 0.
unsigned CExtendListCtrl::FormatOf(int arrange)
{
    const unsigned base = DT_WORD_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
    switch (arrange) {
    case AF_RIGHT: return base | DT_RIGHT;
    case AF_CENTER: return base | DT_CENTER;
    default: return base | DT_LEFT;
    }
}

// x walks right from r.left. A check box takes 18 pixels (2 gap, 14 box, 2 gap), an icon 24 (2,
// 20, 2), and a text its measured width plus 2, with 4 more after each item. Example: r from 0 to
// 40, one item with a check box and an icon: the box goes at 2..16 and x becomes 18; the icon goes
// at 20..40 and x becomes 42; 42 + 4 >= 40, so the walk stops in item 0.
std::vector<CExtendListCtrl::Element> CExtendListCtrl::LayoutCell(CExtendListCell& cell, const RECT& r,
                                                                  const std::function<int(const QString&)>& textWidth)
{
    std::vector<Element> out;
    const int h = r.Height();
    int x = r.left;
    // Clamped so that a bad nItemCount can never index past the four-item array.
    const int count = std::clamp(cell.nItemCount, 0, CExtendListCell::kMaxItems);
    int i = 0;
    bool stopped = false;
    for (; i < count && !stopped; ++i) {
        CExtendListCellItem& item = cell.items[size_t(i)];
        if (item.bHasCheckBox) {
            // Centred by trimming (h - 14) / 2 from both ends; with h = 25 that trim is 5, so the
            // box is 15 tall, one pixel more than kCheckBoxSize.
            item.rcCheckBox =
                RECT{x + 2, r.top + (h - kCheckBoxSize) / 2, x + 2 + kCheckBoxSize, r.bottom - (h - kCheckBoxSize) / 2};
            out.push_back({Element::CheckBox, i, item.rcCheckBox});
            x += 18;
        }
        // At this point the item's check box is already placed, so it can be hit even when nothing
        // follows it.
        if (x + 2 >= r.right) {
            stopped = true;
            break;
        }
        if (!item.hIcon.isNull()) {
            out.push_back(
                {Element::Icon, i,
                 RECT{x + 2, r.top + (h - kIconSize) / 2, x + 2 + kIconSize, r.bottom - (h - kIconSize) / 2}});
            x += 24;
        }
        if (x + 4 >= r.right) {
            stopped = true;
            break;
        }
        if (!item.szText.isEmpty()) {
            // The text rectangle reaches to 4 pixels before the cell's right edge, not just the
            // text's width, so PaintCell elides against all the remaining room.
            out.push_back({Element::Text, i, RECT{x + 2, r.top, r.right - 4, r.bottom}});
            // x advances by the full measured width even when the drawn text is elided, so a long
            // text usually ends the walk at the next check.
            x += textWidth(item.szText) + 2;
        }
        x += 4;
        if (x + 2 >= r.right) {
            stopped = true;
            break;
        }
    }
    if (stopped) // the items after the one the walk stopped in were not drawn: their boxes cannot be hit
        for (int j = i + 1; j < count; ++j)
            if (cell.items[size_t(j)].bHasCheckBox) cell.items[size_t(j)].rcCheckBox = RECT{};
    return out;
}

// The header is a child of the viewport at y 0, so it stays at the top while rows scroll beneath
// it. Rows start at the header's height in content coordinates, so at position 0 the first row
// sits just under it.
CExtendListCtrl::CExtendListCtrl(QWidget* parent)
    : QAbstractScrollArea(parent), m_header(new CExtendHeaderCtrl(viewport())), m_font(CreateControlFont())
{
    m_rows.reserve(kRowReserve);
    m_arrange.reserve(kColumnReserve);
    SetDlgCtrlID(m_header, kHeaderId);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setFont(m_font);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setSingleStep(kLineStep);
    connect(m_header, &QHeaderView::sectionResized, this, &CExtendListCtrl::OnColumnResized);
    m_header->show();
    LayoutHeader(false);
}

CExtendListCtrl::~CExtendListCtrl() = default;

bool CExtendListCtrl::Create(unsigned style, const RECT& rect, QWidget* parent, unsigned nID)
{
    LogCreateStruct("ExtendListCtrl", QString(), style, rect, parent, nID);
    LogCreateHandler("ExtendListCtrl", QString(), style, rect, parent, nID);
    setParent(parent);
    SetDlgCtrlID(this, int(nID));
    setGeometry(ToQRect(rect));
    if (style & WS_VISIBLE) show();
    return true;
}

void CExtendListCtrl::SetNotifyWnd(QObject* hWnd)
{
    LogInfo("------------------------ParmInfo:HWND hWnd=%llx", LogPointer(hWnd));
    m_notify = hWnd;
}

// The width is capped at 2^20 before the conversion to int, so a huge unsigned value such as
// 0xFFFFFFFF becomes 1048576, not a negative width. m_arrange runs parallel to the header items;
// AddCell reads it.
void CExtendListCtrl::InsertColumn(const QString& lpszText, unsigned dwWidth, ARRANGE_FORMAT eArrange)
{
    if (!lpszText.isNull())
        LogInfo("------------------------ParmInfo:LPCTSTR lpszText=%llx, DWORD dwWidth=%x,\t\t\t\t"
                "CExtendListCtrl::ARRANGE_FORMAT eArragn=%x",
                LogPointer(lpszText.constData()), dwWidth, unsigned(eArrange));
    m_header->AppendItem(lpszText, int(std::min<unsigned>(dwWidth, 1u << 20)), int(eArrange));
    m_arrange.push_back(eArrange);
    UpdateScrollBars();
}

int CExtendListCtrl::AddRow(int nHeight)
{
    auto row = std::make_unique<CExtendListRow>();
    // Rows stack below the header; the header counts its default height until it has one.
    row->nTop = m_rows.empty() ? m_header->GetHeight() : m_rows.back()->Bottom();
    // A negative height is stored as 0; such a row takes no room and can never be hit.
    row->nHeight = std::max(0, nHeight);
    // The index is the row's position at the time it is added; DeleteAllRows empties the list, so
    // numbering starts again at 0.
    row->nIndex = int(m_rows.size());
    row->cells.reserve(kColumnReserve);
    m_rows.push_back(std::move(row));
    // The scroll ranges follow at once, so that the new row can be reached.
    UpdateScrollBars();
    viewport()->update();
    return m_rows.back()->nIndex;
}

bool CExtendListCtrl::SetRowNote(unsigned nRow, const QString& note, int indent)
{
    if (nRow >= m_rows.size()) return false;
    CExtendListRow& row = *m_rows[nRow];
    // The note is cut to the same 259 characters as cell texts; the row's height is left as it is.
    row.note = note.left(kMaxTextChars);
    row.noteIndent = std::max(0, indent);
    InvalidateRow(&row);
    return true;
}

bool CExtendListCtrl::AddCell(unsigned nRow, const CExtendListCell* pCell)
{
    if (!pCell || nRow >= m_rows.size()) return false;
    CExtendListRow& row = *m_rows[nRow];
    const int n = int(row.cells.size());
    // The cell goes to column n, the next free one, so a row can never hold more cells than the
    // header has items.
    if (n >= m_header->GetItemCount()) return false;
    CExtendListCell cell;
    cell.nItemCount = std::clamp(pCell->nItemCount, 0, CExtendListCell::kMaxItems);
    cell.items = pCell->items;
    for (CExtendListCellItem& item : cell.items) {
        item.szText.truncate(kMaxTextChars);
        // A copied rectangle is cleared, so the new cell's check boxes cannot be hit until a paint
        // has laid them out.
        item.rcCheckBox = RECT{};
    }
    cell.crText = pCell->crText;
    cell.nWidth = m_header->GetItemWidth(n);
    // Should the header hold more items than m_arrange, the extra columns are drawn left-aligned.
    cell.uFormat = FormatOf(size_t(n) < m_arrange.size() ? m_arrange[size_t(n)] : AF_LEFT);
    row.cells.push_back(cell);
    InvalidateRow(&row);
    return true;
}

// Returns null out of range; keyPressEvent relies on this, because SelectRow ignores null at the
// first and last row.
CExtendListRow* CExtendListCtrl::GetRow(int nIndex) const
{
    return nIndex >= 0 && size_t(nIndex) < m_rows.size() ? m_rows[size_t(nIndex)].get() : nullptr;
}

int CExtendListCtrl::GetSelectedRow() const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->bSelected) return int(i);
    return -1;
}

void CExtendListCtrl::SelectRow(CExtendListRow* pRow)
{
    if (!pRow) return;
    // Only the first selected row it meets is cleared and repainted; the loop then stops.
    for (auto& row : m_rows) {
        const bool was = row->bSelected;
        row->bSelected = false;
        if (was) {
            InvalidateRow(row.get());
            break;
        }
    }
    pRow->bSelected = true;
    InvalidateRow(pRow);
    EnsureRowVisible(pRow);
    // Focus follows selection so that the arrow keys reach keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

void CExtendListCtrl::DeleteAllRows()
{
    // The rows are destroyed, so any pointer earlier returned by GetRow is left dangling.
    m_rows.clear();
    UpdateScrollBars();
    viewport()->update();
}

// Only the stored cell widths change; the header, the scroll ranges and the paint are left to the
// caller, as OnColumnResized does.
void CExtendListCtrl::SetColumnWidth(int nCol, int nWidth)
{
    if (nCol < 0) return;
    for (auto& row : m_rows)
        if (size_t(nCol) < row->cells.size()) row->cells[size_t(nCol)].nWidth = nWidth;
}

// Visible content is [p + hh, p + clientHeight), because the header covers the viewport's top hh
// pixels. Example: hh 20, client 200, p 50, row top 30: delta is 30 - 20 - 50 = -40, and p becomes
// 10, putting the row just under the header. ScrollVert clamps the result to the range.
void CExtendListCtrl::EnsureRowVisible(CExtendListRow* pRow)
{
    if (!pRow) return;
    const int hh = m_header->GetHeight();
    const int clientHeight = viewport()->height();
    const int p = m_vPos;
    int delta = 0;
    if (pRow->nTop < hh + p)
        delta = pRow->nTop - hh - p;
    else if (clientHeight + p < pRow->Bottom())
        delta = pRow->Bottom() - clientHeight - p;
    if (delta != 0) ScrollVert(delta);
}

void CExtendListCtrl::InvalidateRow(CExtendListRow* pRow)
{
    if (!pRow) return;
    const int hh = m_header->GetHeight();
    // Content coordinates are turned into viewport ones by subtracting the scroll positions.
    QRect r(-m_hPos, pRow->nTop - m_vPos, TotalCellWidth(*pRow), pRow->nHeight);
    // A row lying wholly behind the header is not repainted, and a partly hidden row has its
    // repaint clipped to start below the header.
    if (r.bottom() < hh) return;
    r.setTop(std::max(r.top(), hh));
    viewport()->update(r);
}

void CExtendListCtrl::UpdateScrollBars()
{
    if (m_updating) return; // a bar shown or hidden resizes the client, which recomputes once the bars are set
    m_updating = true;
    m_contentWidth = m_header->GetTotalWidth();
    // The content height counts the header, because rows start below it. Example: header 20 plus
    // rows of 30 and 40 gives 90.
    int height = m_header->GetHeight();
    for (const auto& row : m_rows) height += row->nHeight;
    m_contentHeight = height;
    for (int pass = 0; pass < 3; ++pass) { // again when a bar that came or went changed the client
        const QSize client = viewport()->size();
        // The page is 0 when the content fits, which gives the bar an empty range in
        // SyncScrollBars. Example: client 300 wide, content 500: the page is 300 and the range
        // 0..200.
        m_hPage = client.width() < m_contentWidth ? client.width() : 0;
        m_vPage = client.height() < m_contentHeight ? client.height() : 0;
        SyncScrollBars();
        if (viewport()->size() == client) break;
    }
    // The header is refitted to the possibly changed client width and position.
    LayoutHeader(false);
    m_updating = false;
}

void CExtendListCtrl::SyncScrollBars()
{
    // The bars' range is 0..content - page, so a position can never pass the last page.
    m_syncing = true;
    QScrollBar* h = horizontalScrollBar();
    h->setPageStep(std::max(1, m_hPage));
    h->setRange(0, m_hPage > 0 ? m_contentWidth - m_hPage : 0);
    QScrollBar* v = verticalScrollBar();
    v->setPageStep(std::max(1, m_vPage));
    v->setRange(0, m_vPage > 0 ? m_contentHeight - m_vPage : 0);
    m_syncing = false;
    // setRange may have clamped the values, so the positions are read back from the bars.
    m_hPos = h->value();
    m_vPos = v->value();
}

void CExtendListCtrl::LayoutHeader(bool bRedraw)
{
    LogInfo("------------------------ParmInfo:BOOL bRedraw=%x", unsigned(bRedraw));
    // The header reaches at least the viewport's right edge. Example: viewport 400, position 100,
    // columns totalling 300: the width is 500 at x -100, ending at 400.
    const int width = std::max(viewport()->width() + m_hPos, m_header->GetTotalWidth());
    m_header->setGeometry(-m_hPos, 0, width, m_header->GetHeight());
    if (bRedraw) m_header->update();
}

int CExtendListCtrl::ScrollVert(int delta)
{
    QScrollBar* v = verticalScrollBar();
    const int before = v->value();
    // QScrollBar::setValue clamps to the range, and the change comes back through
    // scrollContentsBy, which updates m_vPos.
    v->setValue(before + delta);
    // The difference is the movement actually made: 0 at either end of the range.
    return v->value() - before;
}

int CExtendListCtrl::ScrollHorz(int delta)
{
    QScrollBar* h = horizontalScrollBar();
    const int before = h->value();
    h->setValue(before + delta);
    return h->value() - before;
}

// dx and dy are ignored: positions are read from the bars and the whole viewport is repainted
// instead of shifting pixels. The header moves only when the horizontal position changed.
void CExtendListCtrl::scrollContentsBy(int, int)
{
    const bool horz = m_hPos != horizontalScrollBar()->value();
    m_hPos = horizontalScrollBar()->value();
    m_vPos = verticalScrollBar()->value();
    if (horz && !m_syncing) LayoutHeader(true);
    viewport()->update();
}

void CExtendListCtrl::resizeEvent(QResizeEvent* e)
{
    LogInfo("------------------------ParmInfo:UINT nType=%x, int cx=%x, int cy=%x", 0u, unsigned(width()),
            unsigned(height()));
    QAbstractScrollArea::resizeEvent(e);
    // A new size starts again at the top left.
    m_syncing = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    m_syncing = false;
    m_hPos = m_vPos = 0;
    UpdateScrollBars();
}

bool CExtendListCtrl::viewportEvent(QEvent* e)
{
    const bool handled = QAbstractScrollArea::viewportEvent(e);
    if (e->type() == QEvent::Resize) // a scroll bar came or went: the pages change with the client
        UpdateScrollBars();
    return handled;
}

void CExtendListCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QSize client = viewport()->size();
    p.fillRect(QRect(QPoint(0, 0), client), ToQColor(GetSysColor(COLOR_WINDOW)));
    // With this translation, rows paint in content coordinates. The header widget is a child of
    // the viewport, so it is drawn over the rows beneath it.
    p.translate(-m_hPos, -m_vPos);
    p.setFont(m_font);
    for (auto& row : m_rows) {
        // Rows wholly above the view are skipped. The loop stops only after painting the first row
        // that starts below the view, so one off-screen row may be drawn.
        if (row->Bottom() < m_vPos) continue;
        PaintRow(p, *row);
        if (m_vPos + client.height() < row->nTop) break;
    }
}

void CExtendListCtrl::PaintRow(QPainter& p, CExtendListRow& row)
{
    int x = 0;
    // The cells take the row's height above the note band; without a note they take all of it.
    const int cellsBottom = row.CellsBottom(kNoteHeight);
    for (CExtendListCell& cell : row.cells) {
        const RECT r{x, row.nTop, x + cell.nWidth, cellsBottom};
        PaintCell(p, cell, r, row.bSelected);
        x += cell.nWidth;
    }
    if (cellsBottom == row.Bottom()) return;
    // The note band spans only the row's cells, x being their summed width, not the header's
    // width.
    const QRect band(0, cellsBottom, x, row.Bottom() - cellsBottom);
    p.fillRect(band, row.bSelected ? QColor::fromRgb(kSelectedFill) : ToQColor(GetSysColor(COLOR_WINDOW)));
    const QRect text = band.adjusted(row.noteIndent, 0, -4, 0);
    // An indent wider than the band leaves the note undrawn.
    if (text.width() <= 0) return;
    const QFontMetrics fm(m_font);
    p.setPen(QColor(96, 96, 96));
    p.drawText(text, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
               fm.elidedText(row.note, Qt::ElideRight, text.width()));
}

void CExtendListCtrl::PaintCell(QPainter& p, CExtendListCell& cell, const RECT& r, bool selected)
{
    // The selected row keeps the cell's own text colour on its light fill, so the text stays readable.
    p.fillRect(ToQRect(r), selected ? QColor::fromRgb(kSelectedFill) : ToQColor(GetSysColor(COLOR_WINDOW)));
    const QFontMetrics fm(m_font);
    // Painting also rewrites each item's rcCheckBox, so hit areas follow the most recent paint of
    // the cell.
    const auto elements = LayoutCell(cell, r, [&fm](const QString& t) { return fm.horizontalAdvance(t); });
    p.save();
    // The clip keeps elements inside the cell; a check box or icon overlapping the right edge is
    // cut there.
    p.setClipRect(ToQRect(r));
    for (const Element& e : elements) {
        const CExtendListCellItem& item = cell.items[size_t(e.item)];
        switch (e.kind) {
        case Element::CheckBox: DrawCheckBox(p, e.rect, item.bChecked); break;
        case Element::Icon: item.hIcon.paint(&p, ToQRect(e.rect)); break;
        case Element::Text: {
            const QRect tr = ToQRect(e.rect);
            if (tr.width() <= 0) break;
            Qt::Alignment align = Qt::AlignVCenter;
            // DT_RIGHT is tested before DT_CENTER, so it wins if both bits were set.
            align |= (cell.uFormat & DT_RIGHT)    ? Qt::AlignRight
                     : (cell.uFormat & DT_CENTER) ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
            p.setPen(ToQColor(cell.crText));
            p.drawText(tr, int(align) | Qt::TextSingleLine, fm.elidedText(item.szText, Qt::ElideRight, tr.width()));
            break;
        }
        }
    }
    p.restore();
}

// pt is in content coordinates, like rcCheckBox. The first hit box toggles, its row is repainted,
// and then its receiver, if any, gets the new state with the row index, column and item.
void CExtendListCtrl::ToggleCheckBoxAt(CExtendListRow& row, const QPoint& pt)
{
    for (size_t c = 0; c < row.cells.size(); ++c) {
        CExtendListCell& cell = row.cells[c];
        for (int i = 0; i < std::clamp(cell.nItemCount, 0, CExtendListCell::kMaxItems); ++i) {
            CExtendListCellItem& item = cell.items[size_t(i)];
            if (!item.bHasCheckBox || !PtInRect(item.rcCheckBox, pt)) continue;
            item.bChecked = !item.bChecked;
            InvalidateRow(&row);
            if (item.pCheckBoxNotify)
                item.pCheckBoxNotify->OnCheckBoxChanged(item.bChecked, unsigned(row.nIndex), int(c), i);
            return;
        }
    }
}

void CExtendListCtrl::ClickAt(const QPoint& viewportPt, bool right)
{
    // Viewport points become content ones by adding the scroll positions.
    const QPoint pt = viewportPt + QPoint(m_hPos, m_vPos);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        CExtendListRow& row = *m_rows[i];
        // The hit test spans the row's cells and its note band; a point right of the last cell
        // selects nothing.
        if (pt.x() >= 0 && pt.x() < TotalCellWidth(row) && pt.y() >= row.nTop && pt.y() < row.Bottom()) {
            ToggleCheckBoxAt(row, pt);
            SelectRow(&row);
        }
    }
    // The message goes on every right release, whether or not a row was hit.
    if (right && m_notify) SendMessageTo(m_notify, UM_SELECTION_TOTALS, 0, 0);
}

void CExtendListCtrl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) ClickAt(e->position().toPoint(), false);
    QAbstractScrollArea::mousePressEvent(e);
}

void CExtendListCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second click of a double click acts as a click of its own (a check box toggles back).
    if (e->button() == Qt::LeftButton) ClickAt(e->position().toPoint(), false);
    QAbstractScrollArea::mouseDoubleClickEvent(e);
}

void CExtendListCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    // The right button acts on release and the left on press.
    if (e->button() == Qt::RightButton) ClickAt(e->position().toPoint(), true);
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void CExtendListCtrl::wheelEvent(QWheelEvent* e)
{
    // Each wheel event scrolls exactly one 10-pixel step, whatever the size of the turn; with no
    // vertical page it does nothing. The event is accepted either way, so it does not pass on to
    // the parent.
    if (m_vPage > 0) ScrollVert(e->angleDelta().y() <= 0 ? kLineStep : -kLineStep);
    e->accept();
}

void CExtendListCtrl::keyPressEvent(QKeyEvent* e)
{
    const int sel = GetSelectedRow();
    // Arrow keys move the selection only when a row is selected; at the ends GetRow gives null, so
    // SelectRow does nothing while the key is still consumed.
    if (sel >= 0 && e->key() == Qt::Key_Up) {
        SelectRow(GetRow(sel - 1));
        e->accept();
        return;
    }
    if (sel >= 0 && e->key() == Qt::Key_Down) {
        SelectRow(GetRow(sel + 1));
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// Reached from the header's sectionResized. The content width comes from the header, so the scroll
// ranges are recomputed after the cell widths change.
void CExtendListCtrl::OnColumnResized(int column, int, int newSize)
{
    SetColumnWidth(column, newSize);
    UpdateScrollBars();
    viewport()->update();
}
