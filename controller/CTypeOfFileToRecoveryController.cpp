// The file-type controller.
#include "controller/CTypeOfFileToRecoveryController.h"

#include "controller/ITypeOfFileToRecoveryView.h"
#include "controller/IWizardServices.h"
#include "controller/IWizardSheet.h"
#include "controller/ModeDeviceControllers.h"
#include "core/CRecoverySettings.h"
#include "core/filetypes/CFileTypeFilter.h"
#include "core/filetypes/CMapFileTypeInfo.h"
#include "core/filetypes/RawTypeTable.h"
#include "platform/Clock.h"

#include <cstdio>

void CTypeOfFileToRecoveryController::Activate()
{
    // The activation time is recorded so that next() can report how long the user spent choosing
    // types.
    m_activatedAt = plat::GetTickCount();
    if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(WP_TYPE_OF_FILE);
}

void CTypeOfFileToRecoveryController::Home()
{
    Reset();
    if (m_previous) m_previous->Home();
}

void CTypeOfFileToRecoveryController::Back()
{
    Reset();
    // Back re-activates the previous page rather than passing Back on, so only this page's state
    // is reset.
    if (m_previous) m_previous->Activate();
}

int CTypeOfFileToRecoveryController::GetScanKind()
{
    // Any mode other than format or partition, including unknown values, maps to the deleted-file
    // scan.
    return m_mode == kModeFormat ? kScanFormat : (m_mode == kModePartition ? kScanPartition : kScanDeletedFile);
}

void CTypeOfFileToRecoveryController::FillRawTypeList()
{
    CFileTypeFilter& filter = GetFileTypeFilter();
    std::vector<int>& ids = GetRecoverySettings()->m_rawTypeIds;
    ids.clear();
    // An empty filter means no type was picked out, so every candidate is kept.
    const bool filtering = filter.GetCount() > 0;
    // Photo recovery searches the photo types only, so that no photo is swallowed by a document or archive hit
    // that the photo tree leaves out anyway. Otherwise the fixed types, then the types of the header scripts
    // loaded at start-up.
    std::vector<int> candidates;
    if (GetRecoverySettings()->m_photoMode) {
        candidates.assign(kPhotoModeRawTypes.begin(), kPhotoModeRawTypes.end());
    } else {
        for (int id = kRawTypeFirstFixed; id <= kRawTypeLastFixed; ++id) candidates.push_back(id);
        for (int id : GetCustomRawTypeIds()) candidates.push_back(id);
    }
    for (int id : candidates) {
        if (filtering) {
            // The buffer holds a dot, the name and the terminating NUL. For example, a type name
            // "jpg" gives ".jpg", which is looked up in the filter.
            char extension[kRawTypeNameSize + 2];
            std::snprintf(extension, sizeof extension, ".%s", GetRawTypeName(id));
            if (!filter.IsFileTypeInList(extension)) continue;
        }
        ids.push_back(id);
    }
}

bool CTypeOfFileToRecoveryController::next()
{
    if (m_page) {
        if (CMapFileTypeInfo* catalogue = m_page->GetCatalogue()) {
            // The filter and raw-type list are rebuilt only when the page supplies a catalogue.
            // Otherwise the settings from the last run stay.
            GetFileTypeFilter().Load(*catalogue, m_page->IsAllTypesChecked());
            FillRawTypeList();
        }
    }
    // For a mode outside the three recovery modes, the page still reports success but moves
    // nowhere.
    if (m_mode < kModeDeletedFile || m_mode > kModePartition) return true;

    IWizardServices* services = GetWizardServices();
    services->LogRecoveryPhase(static_cast<unsigned>(m_mode));
    // The subtraction is unsigned, so the elapsed time stays correct even if the tick counter
    // wraps between Activate and next.
    const uint32_t elapsed = plat::GetTickCount() - m_activatedAt;
    services->ReportTimedEvent(kEventTypesChosen[m_mode], elapsed);
    // The device page for the mode gets this page as its previous, so its Back returns here.
    if (IWizardPageController* device = GetModeDeviceController(m_mode)) {
        device->SetPrevious(this);
        device->Activate();
    }
    return true;
}

CTypeOfFileToRecoveryController* GetTypeOfFileToRecoveryController()
{
    static CTypeOfFileToRecoveryController controller;
    return &controller;
}
