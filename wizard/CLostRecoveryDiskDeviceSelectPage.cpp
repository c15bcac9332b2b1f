// The partition-recovery disk page.
#include "wizard/CLostRecoveryDiskDeviceSelectPage.h"

#include "controller/CLostRecoveryDiskDeviceSelectController.h"
#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "platform/Log.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/DeviceSelectTypes.h"

namespace {
QString Text(const char* key)
{
    return CResourceLibrary::Instance().LoadText(QString::fromLatin1(key));
}
} // namespace

// The four command ids are handed to the list page base, so it raises this page's ids for refresh,
// the image menu, recover and import.
CLostRecoveryDiskDeviceSelectPage::CLostRecoveryDiskDeviceSelectPage()
    : CDeviceListPage(CommandIds{kCmdRefresh, kCmdImageMenu, kCmdRecover, kCmdImport})
{
}

CLostRecoveryDiskDeviceSelectPage::~CLostRecoveryDiskDeviceSelectPage()
{
    // The page detaches only while the controller still names it.
    if (m_controller && m_controller->GetPage() == this) m_controller->SetPage(nullptr);
}

IWizardPageController* CLostRecoveryDiskDeviceSelectPage::GetController()
{
    return m_controller;
}

IDeviceListCommands* CLostRecoveryDiskDeviceSelectPage::ListCommands()
{
    return m_controller;
}

void CLostRecoveryDiskDeviceSelectPage::SetController(CLostRecoveryDiskDeviceSelectController* pController)
{
    LogInfo("------------------------ParmInfo:ILostRecoveryDiskDeviceSelectController* pController=%x",
            unsigned(reinterpret_cast<uintptr_t>(pController)));
    m_controller = pController;
}

int CLostRecoveryDiskDeviceSelectPage::OnCreate()
{
    // A failed base creation is passed on. The list is switched to the disk style only once it
    // exists.
    if (CDeviceListPage::OnCreate() == -1) return -1;
    m_list->SetCtrlStyle(CS_DISK);
    return 0;
}

void CLostRecoveryDiskDeviceSelectPage::RemovePreviousRecoveryRow()
{
    if (m_controller) m_controller->RemovePreviousRecovery();
}

bool CLostRecoveryDiskDeviceSelectPage::AskFullScanAfterEmptySearch(uint64_t unreadableSectors)
{
    // With unreadable sectors, their count is put into the message. The answer is true only for
    // Yes.
    const QString text = unreadableSectors > 0
                             ? Text("wizard.lost.nopartition-unreadable").arg(qulonglong(unreadableSectors))
                             : Text("wizard.lost.nopartition");
    return ShowMessageBox(this, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}
