// The deleted-file volume controller.
#include "controller/CDeleteRecoveryPartitionDeviceSelectController.h"

#include "core/bytes/ParseStatus.h"
#include "controller/CFileSelectController.h"
#include "controller/IDeviceSelectView.h"
#include "controller/IWizardServices.h"
#include "controller/IWizardSheet.h"
#include "controller/TreeBuildRunner.h"
#include "controller/MessageBoxTypes.h"
#include "core/CRecoverySettings.h"
#include "core/devices/CImageFileDevice.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "filesystems/ntfs/DeletedFilesGathering.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/partitions/VolumeNames.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstring>

namespace {

// Icon indices for the rows: a floppy record gets the floppy icon even when it is also USB, and a
// record that is neither floppy nor USB gets the partition icon.
constexpr int kIconFloppy = 0, kIconPartition = 2, kIconUsb = 6;

// Opens the file as a device only to test it: true when it opens and has at least one sector; the
// device goes when the function returns.
bool IsReadableImage(const std::string& path)
{
    CImageFileDevice image(path);
    return image.IsOpen() && image.GetSectorCount() > 0;
}

} // namespace

// The base class gets this class's row builder and the message number of the image-row prefix.
CDeleteRecoveryPartitionDeviceSelectController::CDeleteRecoveryPartitionDeviceSelectController()
    : CVolumeDeviceSelectController(MakeVolumeRows, kImageRowPrefix)
{
}

// Detaches the page first; releasing the tree then resets the found-file controller if its root
// still came from here.
CDeleteRecoveryPartitionDeviceSelectController::~CDeleteRecoveryPartitionDeviceSelectController()
{
    SetPage(nullptr);
    ReleaseScannedTree();
}

// A function-local static, so the process has a single flag; ScanChosen clears it through the
// returned reference.
bool& CDeleteRecoveryPartitionDeviceSelectController::HintFlag()
{
    static bool show = true;
    return show;
}

void CDeleteRecoveryPartitionDeviceSelectController::ReleaseScannedTree()
{
    // Nothing kept means nothing to do, so a second call after a release does nothing.
    if (!m_scannedTree) return;
    // The found-file page may still show a root that shares this tree's properties: it goes first.
    CFileSelectController* files = GetFileSelectController();
    // Only when this controller handed over the found-file root; a root from another mode is left
    // alone.
    if (files->GetPrevious() == this) files->Reset();
    DeleteFoundTree(m_scannedTree);
    // Cleared so the destructor and later releases do not delete the tree again.
    m_scannedTree = nullptr;
}

// Restarts the timer the scan-started event measures and drops any tree of an earlier scan before
// the page shows.
void CDeleteRecoveryPartitionDeviceSelectController::Activate()
{
    m_timeMark = plat::GetTickCount();
    RefreshDeviceList();
    ReleaseScannedTree();
    if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(WP_DELETE_RECOVERY_VOLUME);
}

void CDeleteRecoveryPartitionDeviceSelectController::Home()
{
    Reset();
    if (m_previous) m_previous->Home();
}

// Resets here, then activates the previous page and lets it step back in turn.
void CDeleteRecoveryPartitionDeviceSelectController::Back()
{
    Reset();
    if (m_previous) {
        m_previous->Activate();
        m_previous->Back();
    }
}

void CDeleteRecoveryPartitionDeviceSelectController::ShowAdvanceSetting()
{
    GetWizardServices()->ShowAdvanceSetting(true);
}

// m_chosen may still be null before any next or image scan; a null selection is returned as given.
CSelectedDevice* CDeleteRecoveryPartitionDeviceSelectController::GetSelection(CSelectedDevice* selection)
{
    if (selection) selection->Set(CSelectedDevice::kVolume, m_chosen);
    return selection;
}

void CDeleteRecoveryPartitionDeviceSelectController::Reset()
{
    ReleaseScannedTree();
    ReleaseDevices();
}

std::vector<DeviceRow>
CDeleteRecoveryPartitionDeviceSelectController::MakeVolumeRows(CVolumeDeviceRecordList& volumes,
                                                               const std::vector<plat::BlockDeviceInfo>& devices)
{
    // Letters are no test here: Linux gives none, and dynamic volumes and volumes past Z have none at all. A
    // volume without a file system is left out, unless unreadable metadata sectors may be why: it is told so.
    std::vector<DeviceRow> rows;
    for (VolumeDeviceRecord& record : volumes) {
        if (!record.pDevice) continue;
        // A record with no file system and 0 unreadable metadata sectors is skipped; with 12 such
        // sectors it is listed and its row carries 12.
        if (record.nFileSystemKind == kFsKindNone && record.u64UnreadableMetadataSectors == 0) continue;
        DeviceRow row;
        // Set only for rows without a file system, so a volume with a known one never shows the
        // count.
        if (record.nFileSystemKind == kFsKindNone) row.unreadableMetadataSectors = record.u64UnreadableMetadataSectors;
        row.icon = record.bFloppy ? kIconFloppy : (record.bUsb ? kIconUsb : kIconPartition);
        row.sectors = record.pDevice->GetSectorCount();
        row.sectorSize = uint32_t(record.pDevice->GetSectorSize());
        row.name = VolumeRowName(record, NameVolume(record, volumes, devices));
        row.info = record.szMemberText;
        // The row points into the enumeration, so it stays valid only while that list lives.
        row.item = &record;
        rows.push_back(std::move(row));
    }
    return rows;
}

void CDeleteRecoveryPartitionDeviceSelectController::OpenRawImageFile()
{
    if (!m_page) return;
    const std::string path = m_page->ChooseRawImageFile();
    if (path.empty()) return;
    const std::vector<VolumeDeviceRecord*> added = AddRawImageVolumes(path);
    // Exactly one new volume is scanned at once; two or more only join the list for the user to
    // choose.
    if (added.size() == 1) {
        m_chosen = added.front();
        ScanChosen();
    } else if (added.empty() && IsReadableImage(path)) {
        // A file without a volume of a known file system: only a search of the whole file can find files.
        LogInfo("Raw image %s: no volume of a known file system", path.c_str());
        // Shown only when no volume was added and the file still reads as a device; an unreadable
        // file gets no message here.
        m_page->ShowMessage(kNothingFound, wizmsg::kIconInformation);
    }
}

// Image records use the kind read from the image, others their own; an unknown kind or a missing
// device returns null with *losses untouched.
CFileSystemNode* CDeleteRecoveryPartitionDeviceSelectController::BuildVolumeTree(const VolumeDeviceRecord& record,
                                                                                 bool* cancelled,
                                                                                 bytes::ParseCounters* losses)
{
    *cancelled = false;
    IStorageDevice* device = record.pDevice;
    const int32_t kind =
        record.nKind == VolumeDeviceRecord::kKindImage ? record.nImageFileSystemKind : record.nFileSystemKind;
    const FileSystemKindInfo* fs = FindFileSystemKind(kind);
    if (!fs || !device) return nullptr;
    *losses = {};
    // The job runs under the tree-build runner; a Cancelled parse status sets *stop, and the
    // counters reach *losses even then.
    const TreeBuildJob job = [device, fs, losses](IDIRBuildCallback* cb, bool* stop) {
        bytes::ParseResult result;
        CFileSystemNode* tree = fs->buildVolumeTree(device, false, cb, &result);
        *stop = result.status == bytes::ParseStatus::Cancelled;
        *losses = result.counters;
        if (result.counters.corruptSkipped != 0)
            LogError("Directory build: %llu records or entries could not be brought back: damaged or without a "
                     "usable name\n",
                     static_cast<unsigned long long>(result.counters.corruptSkipped));
        return tree;
    };
    CFileSystemNode* tree = GetTreeBuildRunner()(job, cancelled);
    // A cancelled build may still return a partial tree; it is deleted so the caller gets null.
    if (*cancelled && tree) {
        DeleteFoundTree(tree);
        tree = nullptr;
    }
    return tree;
}

bool CDeleteRecoveryPartitionDeviceSelectController::next()
{
    // Takes the page's current selection; returning false keeps this page showing.
    m_chosen = SelectedRecord();
    if (!m_chosen) {
        if (m_page) m_page->ShowMessage(kSelectPartition, wizmsg::kIconInformation);
        return false;
    }
    return ScanChosen();
}

bool CDeleteRecoveryPartitionDeviceSelectController::ScanChosen()
{
    IWizardServices* services = GetWizardServices();
    const VolumeDeviceRecord& record = *m_chosen;
    const bool image = record.nKind == VolumeDeviceRecord::kKindImage;
    const bool raw = IsRawImageRecord(m_chosen);
    CRecoverySettings* options = GetRecoverySettings();
    // Raw images are named by their label and other images by their image name; a drive letter of
    // 255 marks an image or a volume without a letter.
    options->m_selectedSourceName = image && !raw ? record.szImageName : record.szLabel;
    options->m_selectedDriveLetter = image || record.cDriveLetter == 0 ? 255 : uint8_t(record.cDriveLetter);
    options->m_selectedDeviceName = image && !raw ? std::string() : DeviceNameOf(record);
    options->m_dynamicSource = IsDynamicSource(record) ? 1 : 0;
    // Measures from Activate, or from the previous scan's start mark.
    services->ReportTimedEvent(kEventScanStarted, plat::GetTickCount() - m_timeMark);

    // The earlier tree goes before a new one is built, so only one is ever kept.
    ReleaseScannedTree();
    services->LogScanDevice(true, image, options->m_selectedDeviceName.c_str(), record.szLabel, record.nFileSystemKind,
                            record.szImageName, record.szImagePath);
    m_timeMark = plat::GetTickCount();
    bool cancelled = false;
    bytes::ParseCounters losses;
    m_scannedTree = BuildVolumeTree(record, &cancelled, &losses);
    // A cancelled scan keeps nothing and returns false, so the page stays.
    if (cancelled) {
        ReleaseScannedTree();
        services->LogRecoveryPhase(3);
        services->ReportTimedEvent(kEventScanCancelled, plat::GetTickCount() - m_timeMark);
        return false;
    }

    CFileSystemNode* root = nullptr;
    if (m_scannedTree) {
        services->LogRecoveryPhase(5);
        root = GatherDeletedFiles(m_scannedTree);
    }
    FileTreeStatistics statistics;
    // No gathered root, no statistics or no file: both trees are freed and the user is told, yet
    // next reports true.
    if (!root || !root->GetStatistics(statistics) || statistics.files < 1) {
        services->LogRecoveryPhase(4);
        DeleteFoundTree(root);
        ReleaseScannedTree();
        if (m_page) m_page->ShowMessage(kNothingFound, wizmsg::kIconInformation);
        return true;
    }
    services->ReportTimedEvent(kEventScanDone, plat::GetTickCount() - m_timeMark);
    // The hint shows only while the flag holds; once the page returns true it never shows again in
    // this process.
    if (HintFlag() && m_page) HintFlag() = !m_page->ShowFormatRecoveryHint();

    CFileSelectController* files = GetFileSelectController();
    // Set before SetRoot, so the scan kind it reads through this controller is deleted-file and no
    // wizard state is saved; m_scannedTree stays, as the new root shares its properties.
    files->SetPrevious(this);
    files->SetRoot(root, losses);
    files->Activate();
    return true;
}

CDeleteRecoveryPartitionDeviceSelectController* GetDeleteRecoveryPartitionDeviceSelectController()
{
    // A function-local static, made on the first call and shared by every caller.
    static CDeleteRecoveryPartitionDeviceSelectController controller;
    return &controller;
}
