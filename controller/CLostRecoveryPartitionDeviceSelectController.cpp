// The found-partition controller of partition recovery.
#include "controller/CLostRecoveryPartitionDeviceSelectController.h"

#include "filesystems/partitions/CLargeSectorPartitionDevice.h"

#include "core/bytes/ParseStatus.h"
#include "controller/CFileSelectController.h"
#include "controller/CLostRecoveryScanPartitionDeviceSelectController.h"
#include "controller/IFoundPartitionView.h"
#include "controller/IWizardServices.h"
#include "core/CRecoverySettings.h"
#include "controller/IWizardSheet.h"
#include "controller/MessageBoxTypes.h"
#include "controller/TreeBuildRunner.h"
#include "controller/WholeDeviceSearch.h"
#include "controller/WizardStateFiles.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"
#include "filesystems/partitions/DeviceRecords.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/partitions/NewerVolumeClusters.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "platform/Log.h"
#include "storage/recoverystate/RSPartitionList.h"

#include <algorithm>
#include <list>

// Holds the lost partitions that the disk controller hands over, shows them as rows, and on next
// either builds the chosen partition's file tree for the file-select controller or searches the
// whole disk. m_found owns the partition records and their windows, and m_chosen points into it.
// The disk being searched is taken from m_previous's selection, so SetPrevious must come before
// SetFoundPartitions, RestoreState, RecoverChosenPartition or FullScan. m_fullScan, cleared by
// Home and Back, picks which of the two paths next takes.
CLostRecoveryPartitionDeviceSelectController::CLostRecoveryPartitionDeviceSelectController() = default;

CLostRecoveryPartitionDeviceSelectController::~CLostRecoveryPartitionDeviceSelectController()
{
    // Only what this controller owns: the other singletons may be gone already at exit.
    m_chosen = nullptr;
    // Frees the records and windows this controller owns.
    DeletePartitionList(m_found);
}

bool& CLostRecoveryPartitionDeviceSelectController::HintFlag()
{
    // Process-wide: once the page reports that the hint was dealt with, it stays hidden for the
    // rest of the run.
    static bool show = true;
    return show;
}

void CLostRecoveryPartitionDeviceSelectController::Activate()
{
    // FullScan's result is not used here, so a failed or cancelled scan leaves whichever page was
    // already shown.
    if (m_found.empty()) {
        // Nothing to choose from: the whole disk is searched, and page 4 never shows.
        FullScan();
        return;
    }
    SetCurrentControllerStatus(this);
    if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(WP_LOST_RECOVERY_PARTITION);
}

void CLostRecoveryPartitionDeviceSelectController::Home()
{
    Reset();
    if (m_previous) m_previous->Home();
    if (m_page) m_page->UncheckFullScan();
    // The full-scan choice does not survive leaving the page.
    m_fullScan = 0;
}

void CLostRecoveryPartitionDeviceSelectController::Back()
{
    Reset();
    if (m_previous) m_previous->Activate();
    if (m_page) m_page->UncheckFullScan();
    m_fullScan = 0;
}

bool CLostRecoveryPartitionDeviceSelectController::next()
{
    return m_fullScan ? FullScan() : RecoverChosenPartition();
}

void CLostRecoveryPartitionDeviceSelectController::ShowAdvanceSetting()
{
    GetWizardServices()->ShowAdvanceSetting(true);
}

CSelectedDevice* CLostRecoveryPartitionDeviceSelectController::GetSelection(CSelectedDevice* selection)
{
    // Reports the chosen partition if there is one, otherwise falls back to the disk controller's
    // selection.
    if (m_chosen) {
        if (selection) selection->Set(CSelectedDevice::kFoundPartition, m_chosen);
        return selection;
    }
    if (m_previous) return m_previous->GetSelection(selection);
    return IWizardPageController::GetSelection(selection);
}

void CLostRecoveryPartitionDeviceSelectController::Reset()
{
    // The found-file page may still show a tree read through one of the windows: it goes first.
    CFileSelectController* files = GetFileSelectController();
    // The file page is reset only when it was reached from this controller, because its tree reads
    // through these windows.
    if (files->GetPrevious() == this) files->Reset();
    m_chosen = nullptr;
    DeletePartitionList(m_found);
    if (m_page) m_page->ClearRows();
}

void CLostRecoveryPartitionDeviceSelectController::SetFoundPartitions(
    const std::vector<CLostPartitionRecord*>& partitions)
{
    // Passing m_found itself skips the delete, which would free the very records being kept.
    if (&partitions != &m_found) {
        m_chosen = nullptr;
        DeletePartitionList(m_found);
        m_found = partitions;
    }
    GetWizardServices()->LogLostPartitionList(std::list<CLostPartitionRecord*>(m_found.begin(), m_found.end()));
    ShowFoundPartitions();
    // A recovery state is saved for each new list, so "Previous Recovery..." can bring it back.
    SaveRecoveryStateWithProgress(this, 0);
}

int CLostRecoveryPartitionDeviceSelectController::SaveState(IRSData* stream, IDIRBuildCallback*)
{
    return SavePartitionList(m_found, m_chosen, stream) ? 1 : 0;
}

int CLostRecoveryPartitionDeviceSelectController::RestoreState(IRSData* stream, IDIRBuildCallback*)
{
    CSelectedDevice selection;
    // Without the disk from the previous page, nothing is loaded and 0 is returned.
    IStorageDevice* disk = m_previous && m_previous->GetSelection(&selection) ? selection.GetDevice() : nullptr;
    if (!disk) return 0;
    // A tree still shown from the partitions about to be replaced reads through their windows: it goes first.
    CFileSelectController* files = GetFileSelectController();
    if (files->GetPrevious() == this) files->Reset();
    LoadPartitionList(m_found, m_chosen, disk, stream);
    ShowFoundPartitions();
    return 1;
}

void CLostRecoveryPartitionDeviceSelectController::ShowFoundPartitions()
{
    if (!m_page) return;
    m_page->ClearRows();
    for (CLostPartitionRecord* record : m_found) {
        DeviceRow row;
        row.icon = kIconFoundPartition;
        // The record counts the disk's sectors, whatever the sectors the volume is read in.
        row.sectors = record->u64SectorCount;
        // A negative sector size from DiskSectorSizeOf is shown as 0.
        row.sectorSize = uint32_t(std::max(DiskSectorSizeOf(record->pDevice), 0));
        // The row reads as label, dash, and file-system name.
        row.name = std::string(record->szLabel) + "-" + GetFileSystemName(record->nFileSystemKind);
        row.item = record;
        m_page->AddRow(row);
    }
}

CFileSystemNode* CLostRecoveryPartitionDeviceSelectController::BuildFoundPartitionTree(
    const CLostPartitionRecord& record, const std::vector<CLostPartitionRecord*>& found, IStorageDevice* disk,
    bytes::ParseCounters* losses)
{
    IStorageDevice* device = record.pDevice;
    // A record without a window, or with an unknown file-system kind, gives no tree.
    if (!device) return nullptr;
    const FileSystemKindInfo* fs = FindFileSystemKind(record.nFileSystemKind);
    if (!fs) return nullptr;
    // A found partition lists every file (not only folders and deleted entries).
    const TreeBuildJob job = [device, fs, &record, &found, disk, losses](IDIRBuildCallback* cb, bool* stop) {
        bytes::ParseResult result;
        CFileSystemNode* tree = fs->buildVolumeTree(device, true, cb, &result);
        *stop = result.status == bytes::ParseStatus::Cancelled;
        if (losses) *losses = result.counters;
        // Only a complete tree is checked against newer volumes.
        if (tree && !*stop) TellLostPartitionFilesOverNewerVolumes(tree, found, record, disk);
        if (result.counters.corruptSkipped != 0)
            LogError("Directory build: %llu records or entries could not be brought back: damaged or without a "
                     "usable name\n",
                     static_cast<unsigned long long>(result.counters.corruptSkipped));
        return tree;
    };
    bool cancelled = false;
    CFileSystemNode* tree = GetTreeBuildRunner()(job, &cancelled);
    // A tree from a cancelled build is deleted, and null is returned.
    if (cancelled && tree) {
        DeleteFoundTree(tree);
        tree = nullptr;
    }
    return tree;
}

bool CLostRecoveryPartitionDeviceSelectController::RecoverChosenPartition()
{
    IWizardServices* services = GetWizardServices();
    const int row = m_page ? m_page->GetSelectedRow() : -1;
    // A row without an item, or no selection, counts as nothing chosen.
    auto* record = row >= 0 ? static_cast<CLostPartitionRecord*>(m_page->GetRowItem(row)) : nullptr;
    if (!record) {
        if (m_page) m_page->ShowMessage(kSelectPartition, wizmsg::kIconInformation);
        return false;
    }
    m_chosen = record;
    if (!record->pDevice) {
        m_page->ShowMessage(kNothingFound, wizmsg::kIconInformation);
        return false;
    }
    services->LogBuildDirectory(row);
    // The partition's folder (and the folder it is saved in) carries the label the search found.
    CRecoverySettings* settings = GetRecoverySettings();
    // The source name is set to the label only while the tree is built, then restored.
    const std::string sourceBefore = settings->m_selectedSourceName;
    settings->m_selectedSourceName = record->szLabel;
    CSelectedDevice selection;
    const DiskDeviceRecord* disk = m_previous && m_previous->GetSelection(&selection) ? selection.GetDisk() : nullptr;
    bytes::ParseCounters losses;
    CFileSystemNode* tree = BuildFoundPartitionTree(*record, m_found, disk ? disk->pDevice : nullptr, &losses);
    settings->m_selectedSourceName = sourceBefore;
    if (!tree) {
        services->LogRecoveryPhase(4);
        m_page->ShowMessage(kNothingFound, wizmsg::kIconInformation);
        return false;
    }
    // The partition tree hangs under a fresh root whose statistics are recomputed once the child
    // is added.
    CFileSystemNode* root = CreateRootNode();
    if (!root) {
        DeleteFoundTree(tree);
        m_page->ShowMessage(kNothingFound, wizmsg::kIconInformation);
        return false;
    }
    root->AddChild(tree);
    root->RecomputeStatistics();
    if (HintFlag()) HintFlag() = !m_page->ShowFullScanHint();
    FileTreeStatistics statistics;
    // A tree without files is freed with a message, yet next still returns true.
    if (!root->GetStatistics(statistics) || statistics.files < 1) {
        DeleteFoundTree(root);
        m_page->ShowMessage(kNothingFound, wizmsg::kIconInformation);
        return true;
    }
    CFileSelectController* files = GetFileSelectController();
    // The file controller needs SetPrevious and SetRoot before Activate.
    files->SetPrevious(this);
    files->SetRoot(root, losses);
    files->Activate();
    return true;
}

bool CLostRecoveryPartitionDeviceSelectController::FullScan()
{
    // Cleared so that GetSelection falls back to the disk controller's selection.
    m_chosen = nullptr;
    CSelectedDevice selection;
    if (m_previous) m_previous->GetSelection(&selection);
    const DiskDeviceRecord* disk = selection.GetDisk();
    if (!disk || !disk->pDevice || !m_page) return false;
    GetWizardServices()->LogSearchDevice(false, disk->nKind == DiskDeviceRecord::kKindImage, disk->szDescription,
                                         disk->bUsb != 0, disk->szImageName, disk->szImagePath);
    // Page 4 was skipped when there was nothing to choose: what follows leads back to the disk page.
    IWizardPageController* handOver = m_found.empty() ? m_previous : this;
    switch (
        SearchWholeDevice(disk->pDevice, *m_page, handOver, *GetLostRecoveryScanPartitionDeviceSelectController())) {
    case WholeDeviceSearchOutcome::NoFiles: m_page->ShowMessage(kNothingFound, wizmsg::kIconInformation); return false;
    case WholeDeviceSearchOutcome::FilesShown:
    case WholeDeviceSearchOutcome::ScanTookOver: return true;
    // Other outcomes return false.
    default: return false; // cancelled: the page the search started from stays
    }
}

CLostRecoveryPartitionDeviceSelectController* GetLostRecoveryPartitionDeviceSelectController()
{
    static CLostRecoveryPartitionDeviceSelectController controller;
    return &controller;
}
