// Format recovery's scan-partition page.
#include "wizard/CCompleteRecoveryScanPartitionDeviceSelectPage.h"

#include "controller/CCompleteRecoveryScanPartitionDeviceSelectController.h"
#include "platform/Log.h"

CCompleteRecoveryScanPartitionDeviceSelectPage::~CCompleteRecoveryScanPartitionDeviceSelectPage()
{
    // The controller is cleared only while it still points at this page, so a later page it was
    // handed to stays attached.
    if (m_controller && m_controller->GetPage() == this) m_controller->SetPage(nullptr);
}

IWizardPageController* CCompleteRecoveryScanPartitionDeviceSelectPage::GetController()
{
    return m_controller;
}

void CCompleteRecoveryScanPartitionDeviceSelectPage::SetController(
    CCompleteRecoveryScanPartitionDeviceSelectController* pController)
{
    LogInfo("------------------------ParmInfo:ICompleteRecoveryPartitionDeviceSelectController* pController=%p",
            static_cast<void*>(pController));
    // Unlike the partition page, a previous controller is not unhooked; the page does not own the
    // controller.
    m_controller = pController;
    if (pController) pController->SetPage(this);
}
