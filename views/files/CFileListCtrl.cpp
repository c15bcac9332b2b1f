// Listing, checks, view switching, menus and the thumbnail loader of the found-file list.
#include "views/files/CFileListCtrl.h"

#include "controls/CButtonPlus.h"
#include "controls/CMaskedBitmap.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlId.h"
#include "controls/WindowMessages.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/IFileProperties.h"
#include "platform/Log.h"
#include "views/files/CAttributesStates.h"
#include "views/files/CBreviaryImageListCtrl.h"
#include "views/files/CFileListModel.h"
#include "views/files/CFileTreeCtrl.h"
#include "views/files/CListCtrlPlus.h"
#include "views/files/CThumbnailLoader.h"
#include "views/files/FileListColumns.h"
#include "views/files/FoundFilePictures.h"
#include "views/files/ThumbnailGeometry.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

namespace {

// The loader tells the window that a row's thumbnail is ready (wParam: the row).
constexpr unsigned UM_THUMBNAIL_READY = WM_USER + 101;

// A null node, or one without properties, counts as not a folder, so callers can pass either
// without checking first.
bool IsFolder(const CFileNode* node)
{
    const IFileProperties* p = node ? node->GetProperties() : nullptr;
    return p && (p->GetAttributes() & kFileAttrDirectory);
}

} // namespace

CFileListCtrl::CFileListCtrl(QWidget* parent)
    : QWidget(parent),
      m_model(new CFileListModel(this)),
      m_report(new CListCtrlPlus(this, m_model, this)),
      m_thumbs(new CBreviaryImageListCtrl(this, m_model, this)),
      m_viewMenu(new QMenu(this))
{
    // Reserving up front keeps the vector from reallocating while a listing grows to this size;
    // the model and the thumbnail list hold a pointer to this vector, not a copy.
    m_items.reserve(kReservedItems);
    // Both lists take the same control id, and only one of them is shown at a time.
    SetDlgCtrlID(m_report, kListId);
    // The folder column starts hidden; Fill shows it only for search results.
    m_report->setColumnHidden(kColumnFolder, true);
    // Shown for search results, the folder stands beside the name, not past the times at the list's far side.
    m_report->header()->moveSection(m_report->header()->visualIndex(kColumnFolder), 1);
    SetDlgCtrlID(m_thumbs, kListId);
    // A placeholder size until Layout places the list under the buttons.
    m_thumbs->setGeometry(0, 0, 10, 10);
    m_thumbs->hide();
    m_thumbs->SetListStyle(LIST_STYLE_THUMBNAIL);
    // The group makes the List and Thumbnail entries exclusive, so checking one unchecks the
    // other.
    auto* group = new QActionGroup(m_viewMenu);
    const std::pair<unsigned, unsigned> entries[] = {{kCmdList, 392}, {kCmdThumbnail, 393}};
    for (const auto& [id, text] : entries) {
        QAction* a = m_viewMenu->addAction(CResourceLibrary::Instance().LoadString(text));
        a->setCheckable(true);
        a->setData(id);
        group->addAction(a);
        // The id is captured by value so that each action sends its own command after the loop
        // ends.
        connect(a, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }
    // The first action is List, which matches the starting m_viewMode of 1; SwitchView relies on
    // this order (index 0 is List, index 1 is Thumbnail).
    m_viewMenu->actions().first()->setChecked(true);
    m_port = CMessagePort::Create(this);
    // The callback captures the shared port rather than this, so the loader's thread only posts
    // UM_THUMBNAIL_READY, and customEvent handles it on the widget's side.
    m_loader = std::make_unique<CThumbnailLoader>(
        [port = m_port](int row) { port->Post(UM_THUMBNAIL_READY, WPARAM(row), 0); });
    setAutoFillBackground(false);
}

CFileListCtrl::~CFileListCtrl()
{
    m_loader.reset(); // stops and joins the worker before the port closes
    m_port->Close();
}

void CFileListCtrl::SetNotifyWnd(QObject* pWnd)
{
    // Only a non-null target is logged; null is still stored and switches off notifications.
    if (pWnd) LogInfo("------------------------ParmInfo: CWnd* pWnd=%p", static_cast<void*>(pWnd));
    m_notify = pWnd;
}

void CFileListCtrl::SetFileTreeCtrl(CFileTreeCtrl* pFileTreeCtrl)
{
    if (pFileTreeCtrl)
        LogInfo("------------------------ParmInfo: CFileTreeCtrl* pFileTreeCtrl=%p", static_cast<void*>(pFileTreeCtrl));
    m_tree = pFileTreeCtrl;
}

// Both lists get the same check images, so switching views keeps the check look.
void CFileListCtrl::SetCheckImageList(unsigned uImageListID)
{
    LogInfo("------------------------ParmInfo: UINT uImageListID=%x", uImageListID);
    m_report->SetCheckImages(uImageListID);
    m_thumbs->SetCheckImages(uImageListID);
}

void CFileListCtrl::SetSourceDevice(IStorageDevice* device)
{
    m_device = device;
    // The loader is told as well, since it reads thumbnails from the same device.
    m_loader->SetSourceDevice(device);
}

void CFileListCtrl::MakeButton(int slot, unsigned id, unsigned captionId, unsigned uNormal, unsigned uHover,
                               unsigned uPush, unsigned uDisable)
{
    LogInfo("------------------------ParmInfo:UINT uNormal=%x, UINT uHover=%x, UINT uPush=%x, UINT uDisable=%x",
            uNormal, uHover, uPush, uDisable);
    // Deleting the old button in the slot lets a second Create call replace it; an empty slot
    // holds null, which delete ignores.
    delete m_buttons[slot];
    auto* b = new CButtonPlus(this);
    b->Create(QString(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, id);
    b->OwerLoadBitmap(uNormal, uHover, uPush, uDisable);
    b->setToolTip(CResourceLibrary::Instance().LoadString(captionId));
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    m_buttons[slot] = b;
    // Each new button moves the ones after it, so the row is laid out again.
    Layout();
}

void CFileListCtrl::CreateViewButton(unsigned a, unsigned b, unsigned c, unsigned d)
{
    MakeButton(0, kCmdView, 293, a, b, c, d);
}
void CFileListCtrl::CreateSelectAllButton(unsigned a, unsigned b, unsigned c, unsigned d)
{
    MakeButton(1, kCmdSelectAll, 294, a, b, c, d);
}
void CFileListCtrl::CreateDeselectAllButton(unsigned a, unsigned b, unsigned c, unsigned d)
{
    MakeButton(2, kCmdDeselectAll, 295, a, b, c, d);
}
void CFileListCtrl::CreateStatesButton(unsigned a, unsigned b, unsigned c, unsigned d)
{
    MakeButton(3, kCmdStates, 296, a, b, c, d);
}

CButtonPlus* CFileListCtrl::Button(unsigned id) const
{
    // Maps kCmdView..kCmdStates (1000..1003) to slots 0..3, so kCmdStates gives m_buttons[3]; any
    // other id gives null.
    return id >= kCmdView && id <= kCmdStates ? m_buttons[id - kCmdView] : nullptr;
}

void CFileListCtrl::Layout()
{
    // Buttons sit left to right from x = 3, each advancing by its bitmap width, and empty slots
    // are skipped.
    int x = 3;
    for (CButtonPlus* b : m_buttons)
        if (b) {
            b->MoveTo(x, 0);
            x += b->GetBitmapSize().width();
        }
    // Only the View button's height sets the strip: with a 20-pixel bitmap and a 300-pixel widget,
    // both lists get y = 20 and height 280. Without that button they start at 0, and a widget
    // shorter than the strip gives height 0.
    const int h = m_buttons[0] ? m_buttons[0]->GetBitmapSize().height() : 0;
    m_report->setGeometry(0, h, width(), std::max(0, height() - h));
    m_thumbs->setGeometry(0, h, width(), std::max(0, height() - h));
}

void CFileListCtrl::resizeEvent(QResizeEvent*)
{
    Layout();
}

void CFileListCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage strip = CResourceLibrary::Instance().LoadBitmap(kFileListBackBitmap);
    // The strip is stretched to the full width at its own height; a missing bitmap leaves the
    // background unpainted.
    if (!strip.isNull()) p.drawImage(QRect(0, 0, width(), strip.height()), strip);
}

void CFileListCtrl::Fill(CFileSystemNode* root, QTreeWidgetItem* item)
{
    m_root = root;
    m_folderItem = item;
    // Resetting the model makes the report list reread every row from m_items.
    m_model->SetItems(&m_items);
    // Search results come from many folders: the folder column says where each lies.
    m_report->setColumnHidden(kColumnFolder, !m_results);
    // Column -1 matches no section, so the header shows no sort arrow after a fresh listing.
    m_model->SetSortArrow(-1, 0);
    m_thumbs->SetItems(&m_items);
    m_thumbs->ResetHint();
    // Row 0 is selected in both lists, so a later view switch finds a selection to carry over.
    for (int mode : {1, 2}) {
        if (!m_items.empty()) SelectRowIn(mode, 0);
    }
    // The loader starts only after the caller has handed it the new items.
    StartLoader();
}

void CFileListCtrl::ShowFolder(CFileSystemNode* root, CFileNode* folder, QTreeWidgetItem* item)
{
    m_root = root;
    m_folderItem = item;
    m_thumbs->SetSourceDevice(m_device);
    // m_root and m_folderItem are updated even when the node is not a folder, but the old rows
    // stay listed.
    if (!IsFolder(folder)) return;
    m_results = false;
    m_items.clear();
    for (CFileNode* c = folder->GetFirstChild(); c; c = c->GetNextSibling())
        if (c->GetProperties() && !IsFolder(c)) m_items.push_back(c);
    m_loader->SetItems(m_items);
    Fill(root, item);
}

void CFileListCtrl::SetItems(CFileSystemNode* root, const std::vector<CFileNode*>& nodes)
{
    // The nodes are copied, so the caller's vector may change afterwards.
    m_items = nodes;
    m_results = true;
    m_loader->SetItems(m_items);
    Fill(root, nullptr);
}

void CFileListCtrl::ClearItems()
{
    // Assigning an empty vector also drops its capacity, which is why the reserve follows.
    m_items = {};
    m_results = false;
    m_report->setColumnHidden(kColumnFolder, true);
    m_items.reserve(kReservedItems);
    m_loader->ReleaseItems(); // the tree may go next: the copy under way is waited for
    m_model->SetItems(&m_items);
    // The thumbnail list gets null rather than the empty vector.
    m_thumbs->SetItems(nullptr);
    // Clearing always returns to the report view, which also rechecks List in the View menu.
    OnCommand(kCmdList);
}

QAbstractItemView* CFileListCtrl::GetActiveList() const
{
    // Any mode other than 2 gives the report list.
    return m_viewMode == 2 ? static_cast<QAbstractItemView*>(m_thumbs) : m_report;
}

int CFileListCtrl::GetSelectedItem() const
{
    if (m_viewMode == 1) return m_report->FirstSelected();
    if (m_viewMode == 2) return m_thumbs->GetFirstSelected();
    // A mode other than 1 or 2 reports row 0, not -1.
    return 0;
}

CFileNode* CFileListCtrl::GetItemNode(int index) const
{
    // Negative or too-large indexes, such as -1 for no selection, give null.
    return index >= 0 && size_t(index) < m_items.size() ? m_items[size_t(index)] : nullptr;
}

void CFileListCtrl::SelectRowIn(int mode, int row)
{
    if (mode == 1)
        m_report->SelectRow(row);
    else
        m_thumbs->SelectRow(row);
}

void CFileListCtrl::ClearSelection()
{
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_report), static_cast<QAbstractItemView*>(m_thumbs)})
        if (view->selectionModel()) view->selectionModel()->clear();
}

bool CFileListCtrl::SelectNode(CFileNode* node)
{
    // Only the two known view modes can select a row.
    if (!node || (m_viewMode != 1 && m_viewMode != 2)) return false;
    auto find = [&] {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == node) return int(i);
        return -1;
    };
    int row = find();
    // The tree is asked to select the parent even when the row is already listed.
    if (m_tree) {
        QTreeWidgetItem* item = nullptr;
        m_tree->SelectNodeItem(node->GetParent(), &item);
        if (row < 0 && item) {
            // If the node is not among the rows, for example a search hit, the list is replaced by
            // its parent folder's files and searched again.
            ShowFolder(m_root, node->GetParent(), item);
            row = find();
        }
    }
    if (row < 0) return false;
    SelectRowIn(m_viewMode, row);
    GetActiveList()->setFocus();
    return true;
}

void CFileListCtrl::ToggleFileCheck(CFileNode* node)
{
    // Without a root there is no check state to toggle.
    if (!node || !m_root) return;
    m_root->ToggleCheckState(node, false);
    if (m_tree) m_tree->RefreshBranch(m_folderItem);
    // The notify object is told through UM_SELECTION_TOTALS after each check change.
    if (m_notify) SendMessageTo(m_notify, UM_SELECTION_TOTALS, 0, 0);
}

void CFileListCtrl::RepaintActiveList()
{
    // Every cell is marked changed because a check change can reach any row.
    m_model->RowsChanged();
    GetActiveList()->viewport()->update();
}

void CFileListCtrl::SetAllChecks(bool checked)
{
    if (!m_root) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (CFileNode* node : m_items) {
        const IFileProperties* p = node->GetProperties();
        // Only kCheckAll counts as checked. Select All therefore also toggles partly checked
        // nodes, while Deselect All toggles only fully checked ones and leaves partial states as
        // they are.
        const bool isChecked = p && p->GetCheckState() == kCheckAll;
        if (p && isChecked != checked) m_root->ToggleCheckState(node, true);
    }
    // Check states are refreshed once, after the whole loop, not after each node.
    m_root->RefreshCheckStates();
    RepaintActiveList();
    if (m_tree) m_tree->RefreshBranch(m_folderItem);
    if (m_notify) SendMessageTo(m_notify, UM_SELECTION_TOTALS, 0, 0);
    QApplication::restoreOverrideCursor();
}

void CFileListCtrl::SwitchView(int mode)
{
    // Index 0 is List and index 1 is Thumbnail, as added in the constructor.
    m_viewMenu->actions()[mode == 1 ? 0 : 1]->setChecked(true);
    // The selection is read from the list being left, so the same row stays selected after the
    // switch.
    const int selected = (mode == 1 ? m_thumbs->GetFirstSelected() : m_report->FirstSelected());
    if (selected >= 0) SelectRowIn(mode, selected);
    if (mode == 1) {
        m_thumbs->hide();
        m_report->show();
    } else {
        // Entering the thumbnail view empties the loader's cache first.
        m_loader->ClearCache();
        m_report->hide();
        m_thumbs->ResetHint();
        m_thumbs->show();
    }
    m_viewMode = mode;
    Layout();
}

void CFileListCtrl::OnCommand(unsigned id)
{
    switch (id) {
    case kCmdView:
        // The menu pops up just under the View button; if the button was never created, nothing
        // happens.
        if (CButtonPlus* b = m_buttons[0]) m_viewMenu->popup(b->mapToGlobal(QPoint(0, b->height() + 1)));
        break;
    case kCmdSelectAll: SetAllChecks(true); break;
    case kCmdDeselectAll: SetAllChecks(false); break;
    case kCmdStates: {
        CAttributesStates legend(this);
        // The states legend is modal, so this call returns only when it is closed.
        legend.DoModal();
        break;
    }
    case kCmdList: SwitchView(1); break;
    case kCmdThumbnail: SwitchView(2); break;
    // Ids this widget does not handle go to the page through Command.
    default: emit Command(id); break;
    }
}

std::unique_ptr<QMenu> CFileListCtrl::BuildContextMenu()
{
    auto menu = std::make_unique<QMenu>();
    const CResourceLibrary& lib = CResourceLibrary::Instance();
    std::vector<std::pair<unsigned, unsigned>> entries = {{kCmdPreview, 330}, {kCmdRecover, 329}};
    // Locate is offered only when no tree control is attached.
    if (!m_tree) entries.push_back({kCmdLocate, 291});
    for (const auto& [id, text] : entries) {
        QAction* a = menu->addAction(lib.LoadString(text));
        // Each action carries its command id, which ShowContextMenu reads back.
        a->setData(id);
    }
    return menu;
}

void CFileListCtrl::ShowContextMenu()
{
    // Without a notify object, no menu is shown at all.
    if (!m_notify) return;
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    // exec blocks until a choice is made; a dismissed menu gives null and sends nothing.
    if (QAction* chosen = menu->exec(QCursor::pos())) emit Command(chosen->data().toUInt());
}

void CFileListCtrl::SortItems(int column, bool descending)
{
    // The node is kept rather than the row. If it sat at row 5 and sorts to row 0, row 0 is
    // selected afterwards; with no selection the node is null and nothing is reselected.
    const CFileNode* selected = GetItemNode(GetSelectedItem());
    // Rows move: thumbnails made for the old rows no longer belong to them.
    SortFileNodes(m_items, column, descending);
    // The loader gets the reordered rows.
    m_loader->SetItems(m_items);
    m_model->RowsChanged();
    m_thumbs->ResetHint();
    for (size_t i = 0; selected && i < m_items.size(); ++i)
        if (m_items[i] == selected) {
            SelectRowIn(m_viewMode, int(i));
            break;
        }
}

void CFileListCtrl::customEvent(QEvent* e)
{
    CWindowMessage* m = CWindowMessage::From(e);
    // Events that are not window messages go to QWidget's handler.
    if (!m) return QWidget::customEvent(e);
    if (m->Message() == UM_THUMBNAIL_RANGE)
        OnThumbnailRange(int(m->WParam()), int(m->LParam()));
    else if (m->Message() == UM_THUMBNAIL_READY && m_viewMode == 2)
        m_thumbs->RedrawRow(int(m->WParam()));
}

// ---- Thumbnails ----

void CFileListCtrl::OnThumbnailRange(int first, int last)
{
    // Range requests are ignored while the thumbnail list is hidden.
    if (m_thumbs->isHidden()) return;
    m_loader->Request(first, last);
}

bool CFileListCtrl::CachedThumbnail(int row, const CFileNode* node, QImage* image) const
{
    return m_loader->Cached(row, node, image);
}

std::vector<int> CFileListCtrl::PendingThumbnails() const
{
    return m_loader->Pending();
}

size_t CFileListCtrl::CachedThumbnailCount() const
{
    return m_loader->CachedCount();
}

void CFileListCtrl::StartLoader()
{
    m_loader->Start();
}
