// The found-partition page of partition recovery.
#include "wizard/CLostRecoveryPartitionDeviceSelectPage.h"

#include "controller/CLostRecoveryPartitionDeviceSelectController.h"
#include "controller/CSelectedDevice.h"
#include "controls/CHasCheckboxPromptDlg.h"
#include "controls/CResourceLibrary.h"
#include "controls/CTransButton.h"
#include "controls/CXPMenu.h"
#include "controls/ControlId.h"
#include "controls/MessageBox.h"
#include "controls/WindowMessages.h"
#include "core/LanguageHelpers.h"
#include "platform/Log.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/CIntelligentSearchingDialog.h"
#include "views/devices/CDirTreeBuilder.h"
#include "views/devices/CScanPartitionPropertiesDlg.h"
#include "views/devices/DeviceSelectTypes.h"
#include "views/devices/PartitionWhereText.h"

#include <QCursor>
#include <QPainter>

CLostRecoveryPartitionDeviceSelectPage::CLostRecoveryPartitionDeviceSelectPage() = default;

CLostRecoveryPartitionDeviceSelectPage::~CLostRecoveryPartitionDeviceSelectPage()
{
    // The page detaches only while the controller still names it, so a newer page is kept.
    if (m_controller && m_controller->GetPage() == this) m_controller->SetPage(nullptr);
}

IWizardPageController* CLostRecoveryPartitionDeviceSelectPage::GetController()
{
    return m_controller;
}

void CLostRecoveryPartitionDeviceSelectPage::SetController(CLostRecoveryPartitionDeviceSelectController* pController)
{
    LogInfo("------------------------ParmInfo:ILostRecoveryDiskDeviceSelectController* pController=%x",
            unsigned(reinterpret_cast<uintptr_t>(pController)));
    m_controller = pController;
}

int CLostRecoveryPartitionDeviceSelectPage::OnCreate()
{
    if (CDeviceSelectPage::OnCreate() == -1) return -1;
    // The full-scan box is added after the base page has built the list and, where kept, the
    // option box. It is visible from creation and is placed by Layout.
    m_fullScan = new CTransButton(this);
    m_fullScan->Create(CResourceLibrary::Instance().LoadString(kFullScanString),
                       WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, QRect(), this, kFullScanId);
    m_fullScan->SetBkColor(RGB(255, 255, 255));
    m_fullScan->SetTextFont(90, QString::fromLatin1(GetUIFontName()), true);
    m_fullScan->SetShowFocus(false);
    m_fullScan->show();
    // The list switches to the partition style once the base page has created it.
    m_list->SetCtrlStyle(CS_PARTITION);
    return 0;
}

QRect CLostRecoveryPartitionDeviceSelectPage::FullScanRect(int cx)
{
    // The box spans two thirds of the width left after 118 px. For cx 718: left 68, right 68 +
    // 600*2/3 = 468, top 30, bottom 61.
    const int left = 50 + 18;
    const int right = left + (cx - 118) * 2 / 3;
    return ToQRect(RECT{left, 30, right, 61});
}

void CLostRecoveryPartitionDeviceSelectPage::Layout(int cx, int cy)
{
    CDeviceSelectPage::Layout(cx, cy);
    // The box is placed after the base layout, so the list and option box already have their
    // places.
    if (m_fullScan) m_fullScan->setGeometry(FullScanRect(cx));
}

void CLostRecoveryPartitionDeviceSelectPage::DrawTitle(QPainter* pDC)
{
    pDC->save();
    pDC->setFont(m_font);
    pDC->setPen(Qt::black);
    pDC->drawText(ToQRect(m_rcTitle), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                  CResourceLibrary::Instance().LoadString(kTitleString));
    pDC->restore();
}

bool CLostRecoveryPartitionDeviceSelectPage::OnCommand(unsigned id)
{
    // Without a controller no command is handled, so Recover and Properties, from the menu or by
    // double click, do nothing.
    if (!m_controller) return false;
    switch (id) {
    case kCmdRecover: m_controller->next(); return true;
    case kCmdProperties: ShowProperties(); return true;
    default: return false;
    }
}

void CLostRecoveryPartitionDeviceSelectPage::customEvent(QEvent* e)
{
    CWindowMessage* m = CWindowMessage::From(e);
    // The full-scan box is told apart from the base's option box by the sender pointer carried in
    // LParam. Any other check click reaches the base, which writes the historical-partitions
    // setting.
    if (m && m->Message() == UM_CHECK_CLICKED && m_fullScan &&
        m->LParam() == LPARAM(reinterpret_cast<std::intptr_t>(m_fullScan))) {
        const int checked = m->WParam() ? 1 : 0;
        if (m_controller) m_controller->SetFullScan(checked);
        // Checking full scan clears the row selection, and clicking a row unchecks full scan, so
        // the two choices exclude each other.
        if (checked && m_list) m_list->ClearSelection();
        return;
    }
    CDeviceSelectPage::customEvent(e);
}

void CLostRecoveryPartitionDeviceSelectPage::OnListMessage(unsigned message)
{
    if (message == UM_DEVICE_LIST_CLICK) {
        UncheckFullScan();
    } else if (message == UM_DEVICE_LIST_DBLCLICK) {
        // A double click acts as Recover on the clicked row.
        OnCommand(kCmdRecover);
    } else if (message == UM_DEVICE_LIST_RIGHTCLICK) {
        ShowRowMenu();
    }
}

void CLostRecoveryPartitionDeviceSelectPage::ShowRowMenu()
{
    CXPMenu menu(this);
    // The recover label is trimmed before it goes into the menu.
    menu.AppendItem(kCmdRecover, CResourceLibrary::Instance().LoadString(kRecoverString).trimmed());
    menu.AppendItem(kCmdProperties, CResourceLibrary::Instance().LoadText(QStringLiteral("wizard.menu.properties")));
    if (const unsigned command = menu.TrackPopupMenu(QCursor::pos())) OnCommand(command);
}

void CLostRecoveryPartitionDeviceSelectPage::ShowProperties()
{
    const int row = GetSelectedRow();
    // The row's item data is read as a lost-partition record. The dialog shows its start sector
    // and its sector count.
    const auto* record = row >= 0 ? static_cast<const CLostPartitionRecord*>(GetRowItem(row)) : nullptr;
    if (!record) return;
    CScanPartitionPropertiesDlg dlg(this);
    dlg.SetRange(record->u64StartSector, record->u64SectorCount);
    dlg.DoModal();
}

void CLostRecoveryPartitionDeviceSelectPage::UncheckFullScan()
{
    // Both the box and the controller are reset, so they agree after a row click.
    if (m_fullScan) m_fullScan->SetCheck(0);
    if (m_controller) m_controller->SetFullScan(0);
}

void CLostRecoveryPartitionDeviceSelectPage::ClearRows()
{
    if (m_list) m_list->DeleteAllItems();
}

void CLostRecoveryPartitionDeviceSelectPage::AddRow(const DeviceRow& row)
{
    // Each found partition says where it lies on the disk; its size is the row's own.
    const auto* record = static_cast<const CLostPartitionRecord*>(row.item);
    // Rows without a record, or with their own information text, go in unchanged.
    if (!record || !row.info.empty()) return AddListRow(row);
    // The where-text uses the start sector and the row's sector size as given, before AddListRow
    // replaces a zero size with 512.
    const std::string where = PartitionWhereText(record->u64StartSector, row.sectorSize).toStdString();
    AddListRow(row, &where);
}

int CLostRecoveryPartitionDeviceSelectPage::GetSelectedRow()
{
    // Returns -1 without a list; ShowProperties treats any negative row as no selection.
    return m_list ? m_list->GetSelectedIndex() : -1;
}

void* CLostRecoveryPartitionDeviceSelectPage::GetRowItem(int row)
{
    return m_list ? m_list->GetItemData(row) : nullptr;
}

int CLostRecoveryPartitionDeviceSelectPage::ShowMessage(unsigned stringId, unsigned type)
{
    return ShowMessageBox(this, stringId, type);
}

bool CLostRecoveryPartitionDeviceSelectPage::ShowFullScanHint()
{
    CHasCheckboxPromptDlg dlg(CResourceLibrary::Instance().LoadString(kHintString), nullptr);
    dlg.DoModal();
    // True means the user ticked the box asking not to see the hint again.
    return dlg.GetDontShowAgain() != 0;
}

IntelligentSearchEnd CLostRecoveryPartitionDeviceSelectPage::RunSearch(IStorageDevice* device,
                                                                       const CSearchControllerList& scanners,
                                                                       CSearchedPartitionList& found)
{
    // Each search gets a new dialog, which replaces any one still lingering from the last search.
    // The page keeps owning it after the search returns, until EndSearchProgress or the page's
    // end.
    m_searchDialog = std::make_unique<CIntelligentSearchingDialog>(nullptr);
    return RunIntelligentSearch(device, scanners, found, [this](const auto& search) {
        return RunIntelligentSearchUnder(*m_searchDialog, search);
    });
}

void CLostRecoveryPartitionDeviceSelectPage::EndSearchProgress(const SearchProgressEnd& end)
{
    if (m_searchDialog) m_searchDialog->EndOn(end);
    // A dialog left standing on its last figure goes with the next search or with the page.
    if (m_searchDialog && !m_searchDialog->IsLingering()) m_searchDialog.reset();
}

// Forwards to the free function of the same name, with the same three arguments.
void CLostRecoveryPartitionDeviceSelectPage::BuildRawTree(CRawFileList* hits, IStorageDevice* device, CFileNode* parent)
{
    ::BuildRawFileTree(hits, device, parent);
}
