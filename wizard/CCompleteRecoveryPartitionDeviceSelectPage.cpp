// Format recovery's device page.
#include "wizard/CCompleteRecoveryPartitionDeviceSelectPage.h"

#include "core/CRecoverySettings.h"

#include "controller/CCompleteRecoveryPartitionDeviceSelectController.h"
#include "controls/CResourceLibrary.h"
#include "controls/CXPMenu.h"
#include "platform/Log.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/CIntelligentSearchingDialog.h"
#include "views/devices/CDirTreeBuilder.h"

#include <QCursor>

// The page passes four command ids, including the import. An error recorded by the base classes is
// only logged, and construction goes on.
CCompleteRecoveryPartitionDeviceSelectPage::CCompleteRecoveryPartitionDeviceSelectPage()
    : CVolumeDeviceSelectPage(CommandIds{kCmdRefresh, kCmdImageMenu, kCmdRecover, kCmdImportState})
{
    if (m_initError != 0)
        LogError("Init CCompleteRecoveryPartitionDeviceSelectPage is false error=0x%x", unsigned(m_initError));
}

CCompleteRecoveryPartitionDeviceSelectPage::~CCompleteRecoveryPartitionDeviceSelectPage()
{
    // The controller is unhooked from the page so that it does not go on calling a destroyed view.
    if (m_format) m_format->SetView(nullptr);
}

void CCompleteRecoveryPartitionDeviceSelectPage::SetController(
    CCompleteRecoveryPartitionDeviceSelectController* pController)
{
    LogInfo("------------------------ParmInfo:ICompleteRecoveryPartitionDeviceSelectController* pController=%p",
            static_cast<void*>(pController));
    // A replaced controller is unhooked, so only the current one calls back into the page. Passing
    // the same controller again keeps it attached.
    if (m_format && m_format != pController) m_format->SetView(nullptr);
    m_format = pController;
    AttachController(pController);
    if (pController) pController->SetView(this);
}

bool CCompleteRecoveryPartitionDeviceSelectPage::OnCommand(unsigned id)
{
    // Without a controller, no command is handled here, not even the base page's.
    if (!m_format) return false;
    if (id == kCmdDeleteImage) {
        // The "Previous Recovery..." row has no record; image rows do.
        const int row = GetSelectedRow();
        // A selected row without item data is "Previous Recovery..."; with no selection (row -1)
        // the removal goes to the selected image.
        if (row >= 0 && !GetRowItem(row))
            m_format->RemovePreviousRecovery();
        else
            m_format->RemoveSelectedImage();
        return true;
    }
    return CVolumeDeviceSelectPage::OnCommand(id);
}

void CCompleteRecoveryPartitionDeviceSelectPage::ShowRowMenu()
{
    if (!m_format) return;
    const int row = GetSelectedRow();
    // The same test as in OnCommand: the row is "Previous Recovery..." when it is selected but has
    // no item data.
    const bool previous = row >= 0 && !GetRowItem(row);
    CResourceLibrary& lib = CResourceLibrary::Instance();
    CXPMenu menu(this);
    // For the "Previous Recovery..." row the first entry reads Continue rather than Recover, under
    // the same command.
    menu.AppendItem(kCmdRecover, lib.LoadString(previous ? kContinueString : kRecoverString).trimmed());
    if (previous || m_format->IsImageSelected())
        menu.AppendItem(kCmdDeleteImage, lib.LoadString(kRemoveString).trimmed());
    // A result of 0 means the menu was closed without a choice.
    if (const unsigned command = menu.TrackPopupMenu(QCursor::pos())) OnCommand(command);
}

IntelligentSearchEnd CCompleteRecoveryPartitionDeviceSelectPage::RunSearch(IStorageDevice* device,
                                                                           const CSearchControllerList& scanners,
                                                                           CSearchedPartitionList& found)
{
    // Assigning the new dialog destroys any dialog still lingering from the previous search.
    m_searchDialog = std::make_unique<CIntelligentSearchingDialog>(nullptr);
    return RunIntelligentSearch(device, scanners, found, [this](const auto& search) {
        return RunIntelligentSearchUnder(*m_searchDialog, search);
    });
}

bool CCompleteRecoveryPartitionDeviceSelectPage::CheckApplies() const
{
    // Applies only when m_photoMode is 0.
    return GetRecoverySettings()->m_photoMode == 0;
}

void CCompleteRecoveryPartitionDeviceSelectPage::EndSearchProgress(const SearchProgressEnd& end)
{
    // With no dialog (no RunSearch before), the end is ignored.
    if (m_searchDialog) m_searchDialog->EndOn(end);
    // A dialog left standing on its last figure goes with the next search or with the page.
    if (m_searchDialog && !m_searchDialog->IsLingering()) m_searchDialog.reset();
}

// The call is forwarded unchanged to the free BuildRawFileTree.
void CCompleteRecoveryPartitionDeviceSelectPage::BuildRawTree(CRawFileList* hits, IStorageDevice* device,
                                                              CFileNode* parent)
{
    ::BuildRawFileTree(hits, device, parent);
}
