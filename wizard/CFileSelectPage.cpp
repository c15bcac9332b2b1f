// The found-file page.
#include "wizard/CFileSelectPage.h"

#include "controller/CFileSelectController.h"
#include "controller/IWizardServices.h"
#include "controller/ModeDeviceControllers.h"
#include "controls/CResourceLibrary.h"
#include "controls/CTabCtrlPlus.h"
#include "controls/ControlId.h"
#include "controls/CXPMenu.h"
#include "controls/MessageBox.h"
#include "controls/SystemReason.h"
#include "controls/WindowMessages.h"
#include "core/CRecoverySettings.h"
#include "core/DisplayText.h"
#include "core/PathHelpers.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "controller/CSaveFileController.h"
#include "platform/Log.h"
#include "storage/recoverystate/CMBKArchive.h"
#include "views/files/CFileListCtrl.h"
#include "views/files/CFileSelectCtrlContainer.h"
#include "views/files/CFileTreeCtrl.h"
#include "views/files/CPropertiesDlg.h"
#include "views/files/FoundFilePictures.h"
#include "views/diskimage/DiskImageFileDialog.h"
#include "views/preview/PreviewFoundFile.h"
#include "views/saving/CRBClickRecoverFileDlg.h"
#include "views/search/CFindFileDlg.h"
#include "views/search/CFoundFileList.h"
#include "views/search/CSearchFileDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QShortcut>

#include <map>

namespace {

// String loads a resource string by its number id and Text a resource text by its key, both from
// the one shared resource library; every label, message and menu text of this page comes through
// them.
QString String(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id);
}
QString Text(const char* key)
{
    return CResourceLibrary::Instance().LoadText(QString::fromLatin1(key));
}

// The recovery mode picks one entry from each three-entry event table below. A mode outside 0..2,
// say 5, falls back to index 0, so the table lookups never read past their three entries.
int ModeIndex()
{
    const int mode = GetRecoverySettings()->m_recoveryMode;
    return mode >= 0 && mode <= 2 ? mode : 0;
}

// Each table holds one event id per recovery mode, indexed by ModeIndex. OnFind, OnSearch and
// OnPreview report theirs before any check; OnExportState reports only once export is allowed.
constexpr unsigned kFindEvents[3] = {8199, 8226, 8248};
constexpr unsigned kSearchEvents[3] = {8200, 8227, 8249};
constexpr unsigned kPreviewEvents[3] = {8201, 8228, 8256};
constexpr unsigned kExportEvents[3] = {8208, 8229, 8257};

// Image ids shared by the tree and both lists: the first for check marks, the second for the
// tree's folder marks.
constexpr unsigned kCheckBoxes = 135, kFolders = 139;

} // namespace

// Each of the three buttons is built from four image ids. If any of them reports an init error,
// the page records 769 in m_initError, the same value whichever button failed.
CFileSelectPage::CFileSelectPage()
    : m_find(320, 314, 297, 296), m_preview(295, 294, 282, 281), m_filler(544, 544, 544, 544)
{
    // The status-strip font takes only the family of the page font, at a fixed 15 px and not bold.
    m_textFont = QFont(PageFont().family());
    m_textFont.setPixelSize(15);
    m_textFont.setBold(false);
    for (CButtonPlus* b : {&m_find, &m_preview, &m_filler})
        if (b->GetInitError() != 0) m_initError = 769;
}

CFileSelectPage::~CFileSelectPage()
{
    // The lists stop using the tree's nodes before the tree goes.
    ClearRoot();
    // The page detaches from the shared controller only while that controller still points at it,
    // so a newer page already registered there is left in place.
    CFileSelectController* shared = GetFileSelectController();
    if (shared->GetPage() == this) shared->SetPage(nullptr);
    // The tab strip lets go of its windows rather than deleting them: they are the page's.
    delete m_container;
    m_container = nullptr;
    delete m_searchList;
    m_searchList = nullptr;
}

IWizardPageController* CFileSelectPage::GetController()
{
    return m_controller;
}

// Only a non-null controller is logged. A null one is stored all the same, and the device-based
// calls below then pass a null device.
void CFileSelectPage::SetController(CFileSelectController* pController)
{
    if (pController)
        LogInfo("------------------------ParmInfo:IFileSelectController* pController=%p",
                static_cast<void*>(pController));
    m_controller = pController;
}

CFileTreeCtrl* CFileSelectPage::Tree() const
{
    return m_container ? m_container->GetFileTreeCtrl() : nullptr;
}

CFileListCtrl* CFileSelectPage::FileList() const
{
    return m_container ? m_container->GetFileListCtrl() : nullptr;
}

// Tab 1 is the search-results tab. Any other selection, or no tab strip yet, means the folder list
// inside the container.
CFileListCtrl* CFileSelectPage::ActiveList() const
{
    return m_tab && m_tab->GetCurSel() == 1 ? m_searchList : FileList();
}

int CFileSelectPage::OnCreate()
{
    // Qt is told the page paints all of its pixels itself, so it does not erase the background
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Check boxes, folder marks and tool faces that the resources lack, drawn by the program.
    InstallFoundFilePictures();
    // Two windows are added: the tree-and-list container as tab 0 and the search list as tab 1.
    // Only tab 0 gets a label here; OnSearch inserts the second label after a search and ShowRoot
    // removes it.
    m_tab = new CTabCtrlPlus(this);
    m_tab->Create(WS_CHILD | WS_VISIBLE, RECT{}, this, kTabId);

    m_container = new CFileSelectCtrlContainer();
    m_tab->AddWindow(m_container);
    CFileTreeCtrl* tree = m_container->GetFileTreeCtrl();
    CFileListCtrl* list = m_container->GetFileListCtrl();
    tree->SetImages(kCheckBoxes, kFolders);
    list->SetCheckImageList(kCheckBoxes);
    // Tree and list are wired to each other, and both report to this page, whose customEvent turns
    // their messages into totals and tab updates.
    tree->SetFileListCtrl(list);
    tree->SetNotifyWnd(this);
    list->SetFileTreeCtrl(tree);
    list->SetNotifyWnd(this);
    // Commands raised inside either list go through OnCommand like the buttons, shortcuts and
    // menus, so one switch serves every entry point.
    connect(list, &CFileListCtrl::Command, this, [this](unsigned id) { OnCommand(id); });

    m_searchList = new CFileListCtrl();
    m_tab->AddWindow(m_searchList);
    m_searchList->SetCheckImageList(kCheckBoxes);
    m_searchList->CreateViewButton(411, 410, 409, 408);
    m_searchList->CreateSelectAllButton(390, 389, 388, 387);
    m_searchList->CreateDeselectAllButton(205, 204, 203, 202);
    m_searchList->CreateStatesButton(394, 398, 392, 391);
    m_searchList->SetNotifyWnd(this);
    connect(m_searchList, &CFileListCtrl::Command, this, [this](unsigned id) { OnCommand(id); });

    m_tab->InsertItem(String(kFilesTab), 0);
    m_tab->SetCurSel(0);

    // The filler is created like the two tool buttons but gets no command id of its own; its click
    // opens the tools menu instead.
    struct {
        CButtonPlus* button;
        unsigned id;
    } buttons[] = {{&m_find, kCmdFind}, {&m_preview, kCmdPreview}, {&m_filler, kFillerId}};
    for (const auto& b : buttons) {
        b.button->Create(QString(), WS_CHILD | WS_VISIBLE, RECT{}, this, b.id);
        if (b.id != kFillerId) {
            const unsigned id = b.id;
            connect(b.button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        }
    }
    // The bar beside the buttons carries the menu of the commands no button raises.
    m_filler.setFocusPolicy(Qt::NoFocus);
    connect(&m_filler, &QAbstractButton::clicked, this, [this] { ShowToolsMenu(); });

    // The commands no button raises: search, properties and the single-file recovery by keyboard too.
    struct {
        QKeySequence keys;
        unsigned id;
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_F), kCmdSearch},
        {QKeySequence(Qt::Key_F3), kCmdFind},
        {QKeySequence(Qt::ALT | Qt::Key_Return), kCmdFileProperties},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return), kCmdFolderProperties},
        {QKeySequence(Qt::CTRL | Qt::Key_S), kCmdRecoverFile},
        {QKeySequence(Qt::CTRL | Qt::Key_E), kCmdExportState},
    };
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        // WidgetWithChildrenShortcut makes the keys fire only while focus is inside this page, so
        // the same keys on other pages do not clash.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        const unsigned id = s.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { OnCommand(id); });
    }
    // Until a root is shown, the right-hand text says that nothing is selected.
    m_selectedText = String(kNothingSelected);
    return 0;
}

void CFileSelectPage::Layout(int iClientWidth, int iClientHeight)
{
    LogInfo("------------------------ParmInfo:int iClientWidth=%x, int iClientHeight=%x", unsigned(iClientWidth),
            unsigned(iClientHeight));
    // Before OnCreate there is no tab strip and the buttons have not been created, so layout stops
    // here.
    if (!m_tab) return;
    // The tabs fill the band from under the subtitle to the top of the bottom strip, the same band
    // the frame in Draw encloses.
    m_tab->setGeometry(ToQRect(RECT{m_rcSubTitle.left, m_rcSubTitle.bottom, m_rcSubTitle.right, m_rcBottom.top}));
    // The three buttons sit in one row at y 30, starting at x 50, each beginning where the
    // previous image ends: with 100 px images, find sits at 50, preview at 150 and the filler at
    // 250.
    m_find.MoveTo(50, 30);
    m_preview.MoveTo(50 + m_find.GetBitmapSize().width(), 30);
    // With the subtitle's right edge at 700 and fillerX at 250, the bar is 450 px wide; a fillerX
    // past that edge gives a width of 0.
    const int fillerX = 50 + m_find.GetBitmapSize().width() + m_preview.GetBitmapSize().width();
    m_filler.MoveTo(fillerX, 30);
    // The bar ends where the views end, however wide the window is.
    m_filler.resize(std::max(0, int(m_rcSubTitle.right) - fillerX), m_filler.GetBitmapSize().height());
}

void CFileSelectPage::Draw(QPainter* pDC)
{
    pDC->save();
    // The frame lies one pixel outside the subtitle rectangle on the left, top and right, and ends
    // at the bottom strip's top. adjusted(0,0,-1,-1) offsets the extra pixel that QRect's drawRect
    // adds with a pen.
    const QRect frame =
        ToQRect(RECT{m_rcSubTitle.left - 1, m_rcSubTitle.top - 1, m_rcSubTitle.right + 1, m_rcBottom.top});
    pDC->setPen(ToQColor(kFrameColour));
    pDC->setBrush(Qt::NoBrush);
    pDC->drawRect(frame.adjusted(0, 0, -1, -1));
    pDC->setFont(m_textFont);
    pDC->setPen(Qt::black);
    const QRect bottom = ToQRect(m_rcBottom);
    const QFontMetrics metrics(m_textFont);
    // The two texts share the strip: each keeps at most half of it and ends in dots when longer.
    const int half = bottom.width() / 2 - 4;
    // With a 600 px strip, each side gets 296 px: the total sits at the left, the selected figure
    // at the right, both on the bottom line.
    pDC->drawText(bottom, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                  metrics.elidedText(m_totalText, Qt::ElideRight, half));
    pDC->drawText(bottom, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                  metrics.elidedText(m_selectedText, Qt::ElideRight, half));
    pDC->restore();
}

void CFileSelectPage::ShowRoot(CFileSystemNode* root)
{
    // The old tree and the list items go first. A null root leaves the page empty, with the old
    // totals text left unchanged and no repaint.
    ClearRoot();
    if (!root) return;
    // Both lists receive the controller's source device before the tree gets its root; with no
    // controller they receive null.
    IStorageDevice* device = m_controller ? m_controller->GetSourceDevice() : nullptr;
    if (FileList()) FileList()->SetSourceDevice(device);
    if (m_searchList) m_searchList->SetSourceDevice(device);
    m_root = root;
    if (Tree()) Tree()->SetRootNode(root);
    FileTreeStatistics statistics;
    // The total text gets the formatted byte count in its %s slot and the file count in its %d
    // slot.
    root->GetStatistics(statistics);
    m_totalText = String(kTotalString)
                      .replace(QStringLiteral("%s"), QString::fromStdString(FormatByteSize(statistics.bytes)))
                      .replace(QStringLiteral("%d"), QString::number(statistics.files));
    m_selectedText = String(kNothingSelected);
    // ClearRoot emptied the search list, so its tab label is removed too.
    if (m_tab && m_tab->GetItemCount() > 1) m_tab->DeleteItem(1);
    update();
}

void CFileSelectPage::ClearRoot()
{
    // The lists are emptied first: the thumbnail loader finishes the file it copies before they are, so it
    // never reads a node of the tree being freed.
    if (FileList()) FileList()->ClearItems();
    if (m_searchList) m_searchList->ClearItems();
    if (Tree()) Tree()->SetRootNode(nullptr);
    CFileSystemNode* root = m_root;
    m_root = nullptr;
    DeleteFoundTree(root);
}

int CFileSelectPage::ShowMessage(unsigned stringId, unsigned type)
{
    return ShowMessageBox(this, stringId, type);
}

// Qt keeps override cursors on a stack, so each call with true needs one call with false, or the
// wait cursor stays.
void CFileSelectPage::SetWaitCursor(bool wait)
{
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Unlike ShowRoot, this also fills the selected text, from the checked bytes and the checked file
// count. Without a root, both texts stay as they are.
void CFileSelectPage::UpdateTotals()
{
    if (!m_root) return;
    FileTreeStatistics statistics;
    m_root->GetStatistics(statistics);
    m_totalText = String(kTotalString)
                      .replace(QStringLiteral("%s"), QString::fromStdString(FormatByteSize(statistics.bytes)))
                      .replace(QStringLiteral("%d"), QString::number(statistics.files));
    m_selectedText = String(kSelectedString)
                         .replace(QStringLiteral("%s"), QString::fromStdString(FormatByteSize(statistics.checkedBytes)))
                         .replace(QStringLiteral("%d"), QString::number(statistics.checkedFiles));
    update();
}

// Every window message ends here, including any besides the two handled; only other events reach
// the base page.
void CFileSelectPage::customEvent(QEvent* e)
{
    if (CWindowMessage* m = CWindowMessage::From(e)) {
        if (m->Message() == UM_SELECTION_TOTALS)
            UpdateTotals();
        else if (m->Message() == UM_SELECTION_CHANGED)
            OnTabChanged();
        return;
    }
    CWizardPage::customEvent(e);
}

// Totals are recomputed on either tab, but the tree's check images are refreshed only while the
// files tab is current.
void CFileSelectPage::OnTabChanged()
{
    UpdateTotals();
    if (m_tab && m_tab->GetCurSel() == 0 && Tree()) Tree()->UpdateAllCheckImages();
}

// Returns whether the id is one of this page's commands. The preview button id and the preview
// menu id lead to the same handler.
bool CFileSelectPage::OnCommand(unsigned id)
{
    switch (id) {
    case kCmdFind: OnFind(); return true;
    case kCmdSearch: OnSearch(); return true;
    case kCmdPreview:
    case kCmdPreviewMenu: OnPreview(); return true;
    case kCmdFolderProperties: OnFolderProperties(); return true;
    case kCmdFileProperties: OnFileProperties(); return true;
    case kCmdRecoverFile: OnRecoverFile(); return true;
    case kCmdLocate: OnLocate(); return true;
    case kCmdExportState: OnExportState(); return true;
    default: return false;
    }
}

void CFileSelectPage::OnFind()
{
    GetWizardServices()->ReportEvent(kFindEvents[ModeIndex()]);
    // On the files tab, the dialog gets the root and the tree. On the search tab it gets only the
    // search list, with a null root and tree.
    const bool files = m_tab && m_tab->GetCurSel() == 0;
    CFindFileDlg dlg(files ? m_root : nullptr, ActiveList(), files ? Tree() : nullptr, nullptr);
    dlg.DoModal();
}

// A label over 30 characters keeps just the first 26 characters of the pattern plus dots. For
// example, prefix Search and a 40-character pattern give 48 characters, cut to Search( + 26 +
// ...), which is 37. The prefix is never cut.
QString CFileSelectPage::SearchTabLabel(const QString& prefix, const QString& pattern)
{
    QString label = prefix + QStringLiteral("(%1)").arg(pattern);
    if (label.size() > 30) label = prefix + QStringLiteral("(%1...)").arg(pattern.left(26));
    return label;
}

void CFileSelectPage::OnSearch()
{
    GetWizardServices()->ReportEvent(kSearchEvents[ModeIndex()]);
    // Without a root there is nothing to search, though the event has already been reported.
    if (!m_root) return;
    CFileNode* start = nullptr;
    // The search starts in the folder the file list is showing, found through the tree's item
    // data. It stays null unless both controls exist.
    if (FileList() && Tree()) start = Tree()->GetItemData(FileList()->GetCurrentFolderItem());
    CFoundFileList results;
    CSearchFileDlg dlg(m_root, start, &results, nullptr);
    // Only OK replaces the results tab: the old tab 1 goes, the new one gets the pattern in its
    // label and becomes current, and the search list takes the found nodes.
    if (dlg.DoModal() == IDOK) {
        if (m_tab->GetItemCount() > 1) m_tab->DeleteItem(1);
        m_tab->InsertItem(SearchTabLabel(String(kSearchTab), QString::fromStdString(dlg.GetNamePattern())), 1);
        m_tab->SetCurSel(m_tab->GetItemCount() - 1);
        m_searchList->SetItems(m_root, results.GetNodes());
    }
    // Totals are refreshed even after Cancel.
    UpdateTotals();
}

CFileNode* CFileSelectPage::SelectedNode() const
{
    CFileListCtrl* list = ActiveList();
    if (!list) return nullptr;
    // The row index comes from the active list; a negative index means no selection and gives
    // null.
    const int index = list->GetSelectedItem();
    return index >= 0 ? list->GetItemNode(index) : nullptr;
}

void CFileSelectPage::OnPreview()
{
    GetWizardServices()->ReportEvent(kPreviewEvents[ModeIndex()]);
    IStorageDevice* device = m_controller ? m_controller->GetSourceDevice() : nullptr;
    // The preview dialog's Recover saves the same file, once the dialog has closed.
    PreviewFoundFile(this, device, SelectedNode(), [this] { OnCommand(kCmdRecoverFile); });
}

std::vector<std::pair<unsigned, bool>> CFileSelectPage::ToolsMenuState() const
{
    const bool files = m_tab && m_tab->GetCurSel() == 0;
    // Folder properties need the files tab and a selected tree item with node data. The file
    // commands need a selected row on the active tab, and search needs a root.
    const bool folder = files && Tree() && Tree()->GetItemData(Tree()->GetSelectedItem()) != nullptr;
    const bool file = SelectedNode() != nullptr;
    return {{kCmdSearch, m_root != nullptr},
            {kCmdFolderProperties, folder},
            {kCmdFileProperties, file},
            {kCmdRecoverFile, file},
            {kCmdExportState, CanExportState()}};
}

void CFileSelectPage::ShowToolsMenu()
{
    // Every id that ToolsMenuState returns needs a key here, because the lookup uses at().
    static const std::map<unsigned, const char*> keys = {
        {kCmdSearch, "wizard.menu.search"},
        {kCmdFolderProperties, "wizard.menu.folderproperties"},
        {kCmdFileProperties, "wizard.menu.fileproperties"},
        {kCmdRecoverFile, "wizard.menu.recoverfile"},
        {kCmdExportState, "wizard.menu.exportstate"},
    };
    CXPMenu menu(this);
    for (const auto& [id, enabled] : ToolsMenuState())
        if (QAction* action = menu.AppendItem(id, Text(keys.at(id)))) action->setEnabled(enabled);
    const QPoint below = m_filler.mapToGlobal(QPoint(0, m_filler.height()));
    // The menu opens under the filler's left edge; a zero result means it was dismissed.
    if (const unsigned command = menu.TrackPopupMenu(below)) OnCommand(command);
}

QString CFileSelectPage::DefaultExportName(const QDateTime& now, int scanKind)
{
    // The name is year-month-day_hour_minute with each field zero-padded, then the fixed tag and
    // .rsf. Scan kind 1 adds _CR, and every other kind adds _PR.
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("%04d-%02d-%02d_%02d_%02d_ZUL%s.rsf", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             scanKind == 1 ? "_CR" : "_PR");
}

QString CFileSelectPage::WithExportSuffix(const QString& path)
{
    // Exactly ".rsf" (lower case) counts; any other ending gets it appended.
    if (path.size() > 4 && path.endsWith(QStringLiteral(".rsf"), Qt::CaseSensitive)) return path;
    // For example, x.RSF becomes x.RSF.rsf, and a bare .rsf, only four characters long, becomes
    // .rsf.rsf.
    return path + QStringLiteral(".rsf");
}

bool CFileSelectPage::CanExportState() const
{
    // A deleted-file recovery keeps no state file, so an export would hold nothing of this search.
    if (!m_root || !m_controller) return false;
    // Only the format and partition scan kinds qualify. Any other kind, or no root or controller,
    // disables export both in the menu and in OnExportState.
    const int kind = m_controller->GetScanKind();
    return kind == kScanFormat || kind == kScanPartition;
}

void CFileSelectPage::OnExportState()
{
    if (!CanExportState()) return;
    GetWizardServices()->ReportEvent(kExportEvents[ModeIndex()]);
    const int scanKind = m_controller ? m_controller->GetScanKind() : 0;
    diskimg::FileDialogRequest request;
    request.save = true;
    // The suggested name uses the current local time, and the filter comes from a resource string.
    request.suggested = DefaultExportName(QDateTime::currentDateTime(), scanKind);
    request.filter = diskimg::QtFilter(String(kStateFilterString));
    const QString chosen = diskimg::ChooseFile(this, request);
    // A cancelled dialog returns empty and ends the export with no message.
    if (chosen.isEmpty()) return;
    const std::string path = WithExportSuffix(chosen).toStdString();
    bool packed = false;
    int error = 0;
    // The archive shows its own messages through the callback. An exception counts as failure, and
    // when it comes before LastError the error stays 0, so the plain failure message is shown.
    try {
        CMBKArchive archive(true, [this](unsigned id) { ShowMessageBox(this, id, MB_ICONINFORMATION); });
        packed = archive.Pack(path.c_str());
        error = archive.LastError();
    } catch (...) {
        packed = false;
    }
    // A failure the system explains (no permission, a full disk) says so.
    if (!packed && error != 0)
        ShowMessageBox(this,
                       CResourceLibrary::Instance()
                           .LoadText(QStringLiteral("wizard.export.failed-because"))
                           .arg(SystemReasonText(error)),
                       MB_ICONINFORMATION);
    else
        ShowMessageBox(this, packed ? kExportDone : kExportFailed, MB_ICONINFORMATION);
    update();
}

void CFileSelectPage::OnFolderProperties()
{
    if (!Tree()) return;
    // This reads the tree's selection whatever tab is current, so the shortcut also works from the
    // search tab. Nothing opens unless the selected item has node data.
    if (CFileNode* folder = Tree()->GetItemData(Tree()->GetSelectedItem())) {
        CPropertiesDlg dlg(nullptr);
        dlg.SetFileNode(folder);
        dlg.DoModal();
    }
}

void CFileSelectPage::OnFileProperties()
{
    if (CFileNode* node = SelectedNode()) {
        CPropertiesDlg dlg(nullptr);
        dlg.SetFileNode(node);
        dlg.DoModal();
    }
}

void CFileSelectPage::OnLocate()
{
    // Locate works only from the search tab, and only with a selected row.
    if (!m_tab || m_tab->GetCurSel() != 1 || !m_searchList) return;
    const int index = m_searchList->GetSelectedItem();
    if (index < 0) return;
    CFileNode* node = m_searchList->GetItemNode(index);
    if (!node || !Tree()) return;
    // The tree selects the node's parent folder so that the file list shows that folder; then the
    // tab switches back, and the list selects the node itself.
    Tree()->SelectNodeItem(node->GetParent(), nullptr);
    Tree()->UpdateAllCheckImages();
    Tree()->setFocus();
    m_tab->SetCurSel(0);
    FileList()->SelectNode(node);
}

void CFileSelectPage::OnRecoverFile()
{
    CFileNode* node = SelectedNode();
    IFileProperties* properties = node ? node->GetProperties() : nullptr;
    // Without a selected node, or with a node that has no properties, the user is only told to
    // pick a file.
    if (!properties) {
        ShowMessageBox(this, kSelectFileToRecover, MB_ICONINFORMATION);
        return;
    }
    const QString fileName = QString::fromUtf8(properties->GetName() ? properties->GetName() : "");
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // photo.jpg gives the extension jpg and the filter JPG (*.jpg);;All Files (*). A name with no
    // dot, say README, uses the whole name as its extension.
    const QString extension = dot >= 0 ? fileName.mid(dot + 1) : fileName;
    const QString filter =
        QStringLiteral("%1 (*.%2);;%3 (*)").arg(extension.toUpper(), extension, QStringLiteral("All Files"));
    diskimg::FileDialogRequest request;
    request.save = true;
    request.suggested = fileName;
    request.filter = filter;
    const QString chosen = diskimg::ChooseFile(nullptr, request);
    if (chosen.isEmpty()) return;
    // Completion needs a dot after the first character of the name: for .profile the dot is at 0,
    // so a typed name is never extended.
    QString target = chosen;
    // A name typed without extension takes the file's own.
    if (dot > 0 && !QFileInfo(target).fileName().contains(QLatin1Char('.'))) target += QLatin1Char('.') + extension;
    // The dialog asked only about the name it returned: the name completed here asks again, so that a file of
    // the user's is never replaced unasked ("photo" typed where photo.jpg exists).
    const QFileInfo completed(target);
    if (target != chosen && (completed.exists() || completed.isSymLink()) &&
        ShowMessageBox(this,
                       CResourceLibrary::Instance().LoadText(QStringLiteral("files.replace")).arg(completed.fileName()),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    const std::string targetPath = target.toStdString();
    IStorageDevice* device = m_controller ? m_controller->GetSourceDevice() : nullptr;
    // A target on the recovery source needs an explicit Yes, and No is the default button.
    if (IsPathOnRecoverySource(targetPath.c_str()) &&
        ShowMessageBox(this, kSameDrive, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    // For a file with attribute bit 0x40, the target volume must be NTFS. A path whose root cannot
    // be found, or is empty, skips the check.
    if (properties->GetAttributes() & 0x40) {
        std::string root;
        if (GetPathRoot(targetPath.c_str(), &root) && !root.empty() && !IsNtfsVolume(root.c_str())) {
            ShowMessageBox(this, kEncryptedNeedsNtfs, MB_ICONWARNING);
            return;
        }
    }
    // The folder is the text before the last slash: /home/u/a.jpg gives /home/u, and /a.jpg gives
    // / because index 0 is raised to 1.
    const QString folder = target.left(std::max<qsizetype>(1, target.lastIndexOf(QLatin1Char('/'))));
    // The file's whole size must fit in the free space reported for that folder; otherwise nothing
    // is written.
    if (properties->GetSize() > CSaveFileController::QueryTargetSpace(folder.toStdString()).availableBytes) {
        ShowMessageBox(this, kNotEnoughSpace, MB_ICONWARNING);
        return;
    }
    // The dialog writes a new file beside the target and puts it in place only when it is complete, so a
    // file of the user's at that path is never lost, whatever the outcome.
    CRBClickRecoverFileDlg dlg(device, node, target, this);
    dlg.DoModal();
}
