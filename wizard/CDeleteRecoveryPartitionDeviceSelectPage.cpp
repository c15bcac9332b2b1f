// The deleted-file volume page.
#include "wizard/CDeleteRecoveryPartitionDeviceSelectPage.h"

#include "controller/CDeleteRecoveryPartitionDeviceSelectController.h"
#include "platform/Log.h"

// With no import id given, importState stays 0, so this page's image menu has no import entry.
CDeleteRecoveryPartitionDeviceSelectPage::CDeleteRecoveryPartitionDeviceSelectPage()
    : CVolumeDeviceSelectPage(CommandIds{kCmdRefresh, kCmdImageMenu, kCmdRecover})
{
    if (m_initError != 0)
        LogError("Init CDeleteRecoveryPartitionDeviceSelectPage is false error=0x%x", unsigned(m_initError));
}

void CDeleteRecoveryPartitionDeviceSelectPage::SetController(
    CDeleteRecoveryPartitionDeviceSelectController* pController)
{
    LogInfo("------------------------ParmInfo:IDeleteRecoveryPartitionDeviceSelectController* pController");
    // The controller is only attached to the page; it is not told of the page here.
    AttachController(pController);
}
