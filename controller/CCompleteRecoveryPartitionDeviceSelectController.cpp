// Format recovery's device controller.
#include "controller/CCompleteRecoveryPartitionDeviceSelectController.h"

#include "controller/CCompleteRecoveryScanPartitionDeviceSelectController.h"
#include "controller/CFileSelectController.h"
#include "controller/ICompleteRecoveryDeviceView.h"
#include "controller/IDeviceSelectView.h"
#include "controller/IWizardServices.h"
#include "controller/IWizardSheet.h"
#include "controller/MessageBoxTypes.h"
#include "controller/WholeDeviceSearch.h"
#include "controller/WizardStateFiles.h"
#include "core/CRecoverySettings.h"
#include "core/devices/CImageFileDevice.h"
#include "filesystems/partitions/UnreadableTables.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/partitions/VolumeNames.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/FileTree.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "raw/CRAWSearchController.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr int kIconFloppy = 0, kIconPartition = 2, kIconUsb = 6;

} // namespace

// Pairs the Ctrl+O image's record with the device its pDevice points at, so the pointer stays
// valid exactly as long as this object. The record is in no list, so Reset and a later
// OpenRawImageFile must clear m_chosen and release the pages' results before it goes.
struct CCompleteRecoveryPartitionDeviceSelectController::RawImage {
    VolumeDeviceRecord record;
    std::unique_ptr<CImageFileDevice> device;
};

// Hands the base the row builder below and the text id it puts before image rows.
CCompleteRecoveryPartitionDeviceSelectController::CCompleteRecoveryPartitionDeviceSelectController()
    : CVolumeDeviceSelectController(MakeVolumeRows, kImageRowPrefix)
{
}

// Only the view and the page are detached here; neither is owned.
CCompleteRecoveryPartitionDeviceSelectController::~CCompleteRecoveryPartitionDeviceSelectController()
{
    m_view = nullptr;
    SetPage(nullptr);
}

// Each row's item is the address of a record inside volumes, so the list must outlive the rows;
// next casts that item back to a VolumeDeviceRecord. A record without a device or with zero
// sectors gets no row. The floppy flag is checked before the USB flag: a USB record that is not a
// floppy gets kIconUsb, and any other volume gets kIconPartition.
std::vector<DeviceRow>
CCompleteRecoveryPartitionDeviceSelectController::MakeVolumeRows(CVolumeDeviceRecordList& volumes,
                                                                 const std::vector<plat::BlockDeviceInfo>& devices)
{
    std::vector<DeviceRow> rows;
    for (VolumeDeviceRecord& record : volumes) {
        if (!record.pDevice || record.pDevice->GetSectorCount() == 0) continue;
        DeviceRow row;
        row.icon = record.bFloppy ? kIconFloppy : (record.bUsb ? kIconUsb : kIconPartition);
        row.sectors = record.pDevice->GetSectorCount();
        row.sectorSize = uint32_t(record.pDevice->GetSectorSize());
        row.name = VolumeRowName(record, NameVolume(record, volumes, devices));
        row.info = record.szMemberText;
        row.item = &record;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The registry's scanners come in registry order, and the signature scanner is appended last. With
// m_rawFilesOnly set, only the signature scanner is returned, and only when m_recoverRawFiles is
// also set; without that, the list is empty.
std::vector<std::unique_ptr<IFileSystemSearchController>>
CCompleteRecoveryPartitionDeviceSelectController::MakeScanners(const CRecoverySettings& options)
{
    std::vector<std::unique_ptr<IFileSystemSearchController>> scanners;
    if (!options.m_rawFilesOnly) {
        for (const FileSystemKindInfo& fs : FileSystemKinds())
            if (fs.makeScanner) scanners.push_back(fs.makeScanner());
    }
    if (options.m_recoverRawFiles) scanners.push_back(std::make_unique<CRAWSearchController>());
    return scanners;
}

// A function-local static, so there is one flag per process, shared by every caller.
bool& CCompleteRecoveryPartitionDeviceSelectController::FirstActivationFlag()
{
    static bool first = true;
    return first;
}

void CCompleteRecoveryPartitionDeviceSelectController::Activate()
{
    // The flag is cleared after the first promotion, so later activations (after Back from the
    // scan page, for example) refresh the list without touching the state file.
    if (FirstActivationFlag()) {
        PromoteRecoveryStateFile(this);
        FirstActivationFlag() = false;
    }
    SetCurrentControllerStatus(this);
    RefreshDeviceList();
    // The mark from which next reports the time until the search started.
    m_timeMark = plat::GetTickCount();
    if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(WP_COMPLETE_RECOVERY_DEVICE);
}

// Results and images of this page are released before control passes to the previous page, so none
// of this page's devices stays in use after it is left.
void CCompleteRecoveryPartitionDeviceSelectController::Home()
{
    Reset();
    ReleaseImages();
    if (m_previous) m_previous->Home();
}

void CCompleteRecoveryPartitionDeviceSelectController::Back()
{
    Reset();
    ReleaseImages();
    if (m_previous) {
        // The previous page is activated first, and then Back is forwarded to it.
        m_previous->Activate();
        m_previous->Back();
    }
}

void CCompleteRecoveryPartitionDeviceSelectController::ShowAdvanceSetting()
{
    GetWizardServices()->ShowAdvanceSetting(true);
}

// A null selection is passed back unchanged; otherwise the selection gets the chosen volume
// record, which may be null.
CSelectedDevice* CCompleteRecoveryPartitionDeviceSelectController::GetSelection(CSelectedDevice* selection)
{
    if (selection) selection->Set(CSelectedDevice::kVolume, m_chosen);
    return selection;
}

// ReleaseResults runs first, because the found-file and scan pages may still hold trees and
// scanners built on these devices. m_chosen is cleared whenever it points at the raw image or at a
// restored image that is about to be freed. Restored images own their pDevice, so it is deleted
// here by hand.
void CCompleteRecoveryPartitionDeviceSelectController::Reset()
{
    ReleaseResults();
    ReleaseDevices();
    if (m_rawImage && m_chosen == &m_rawImage->record) m_chosen = nullptr;
    m_rawImage.reset();
    for (VolumeDeviceRecord& image : m_restoredImages) {
        if (m_chosen == &image) m_chosen = nullptr;
        delete image.pDevice;
    }
    m_restoredImages.clear();
}

void CCompleteRecoveryPartitionDeviceSelectController::ReleaseResults()
{
    // The found-file or scan page may still hold what this controller's device gave: it goes first.
    CFileSelectController* files = GetFileSelectController();
    CCompleteRecoveryScanPartitionDeviceSelectController* scan =
        GetCompleteRecoveryScanPartitionDeviceSelectController();
    // The files page is reset when it came straight from this page, or came through the scan page
    // whose previous page is this one. A files page reached from another controller keeps its
    // tree.
    if (files->GetPrevious() == this || (files->GetPrevious() == scan && scan->GetPrevious() == this)) files->Reset();
    if (scan->GetPrevious() == this) scan->Reset();
}

bool CCompleteRecoveryPartitionDeviceSelectController::next()
{
    IWizardServices* services = GetWizardServices();
    // Cleared first, so that a refusal or a failure leaves no stale choice for GetSelection or
    // SaveState.
    m_chosen = nullptr;
    const int row = m_page ? m_page->GetSelectedRow() : -1;
    if (row < 0) {
        if (m_page) m_page->ShowMessage(kSelectPartition, wizmsg::kIconInformation);
        return false;
    }
    services->ReportTimedEvent(kEventSearchStarted, plat::GetTickCount() - m_timeMark);
    CRecoverySettings* options = GetRecoverySettings();
    // A row with a null item is the "Previous Recovery..." row that AddLeadingRows adds.
    if (auto* record = static_cast<VolumeDeviceRecord*>(m_page->GetRowItem(row))) {
        m_chosen = record;
        const bool image = record->nKind != VolumeDeviceRecord::kKindVolume;
        options->m_selectedSourceName = image ? std::string() : std::string(record->szLabel);
        // An image reports no source name, no device name and drive letter 255. A volume with
        // cDriveLetter 0 also gets 255.
        options->m_selectedDriveLetter = image || record->cDriveLetter == 0 ? 255 : uint8_t(record->cDriveLetter);
        options->m_selectedDeviceName = image ? std::string() : DeviceNameOf(*record);
        options->m_dynamicSource = IsDynamicSource(*record) ? 1 : 0;
        if (!record->pDevice) return false;
        SearchDevice(record);
        // Returns true once the search has run, whatever SearchDevice reported.
        return true;
    }
    // The "Previous Recovery..." row.
    options->m_selectedSourceName.clear();
    options->m_selectedDeviceName.clear();
    services->LogRecoveryPhase(8);
    // Cleared so that a restore which sets no reason shows an empty key; RestoreState fills it
    // from the serializer.
    m_restoreFailureKey.clear();
    if (RestorePreviousRecovery()) {
        services->LogRecoveryPhase(10);
    } else {
        services->LogRecoveryPhase(9);
        m_page->ShowMessageWithReason(kRestoreFailed, m_restoreFailureKey, m_restoreFailureSubject,
                                      wizmsg::kIconInformation);
    }
    return false;
}

bool CCompleteRecoveryPartitionDeviceSelectController::SearchDevice(VolumeDeviceRecord* record)
{
    if (!record || !record->pDevice || !m_view) return false;
    IWizardServices* services = GetWizardServices();
    const bool image = record->nKind != VolumeDeviceRecord::kKindVolume;
    const std::string device = image ? std::string() : DeviceNameOf(*record);
    services->LogScanDevice(false, image, device.c_str(), record->szLabel, record->nFileSystemKind, record->szImageName,
                            record->szImagePath);
    // The scan controller gets any partitions found. A device where no partition is found shows
    // its signature hits as the file tree.
    switch (
        SearchWholeDevice(record->pDevice, *m_view, this, *GetCompleteRecoveryScanPartitionDeviceSelectController())) {
    case WholeDeviceSearchOutcome::NoFiles:
        // No volume was found: one whose master file table or FAT lies on failing sectors is why, and is named.
        if (m_page) {
            // Sector 0, because the whole device was searched from its start. If neither table is
            // unreadable, the reason key is empty. The subject is the image file's name for an
            // image and the device name for a volume.
            const UnreadTable table = FindUnreadableTable(record->pDevice, 0);
            m_page->ShowMessageWithReason(kNoFilesFound,
                                          table == UnreadTable::MasterFileTable ? "wizard.nofiles.reason.mft"
                                          : table == UnreadTable::Fat           ? "wizard.nofiles.reason.fat"
                                                                                : "",
                                          image ? std::string(record->szImageName) : device, wizmsg::kIconInformation);
        }
        return true;
    case WholeDeviceSearchOutcome::FilesShown:
    case WholeDeviceSearchOutcome::ScanTookOver: return true;
    // Covers a cancelled search and any other outcome; the device page stays.
    default: return false; // cancelled: the device page stays
    }
}

void CCompleteRecoveryPartitionDeviceSelectController::OpenRawImageFile()
{
    if (!m_view || !m_page) return;
    const std::string path = m_page->ChooseRawImageFile();
    if (path.empty()) return;
    auto raw = std::make_unique<RawImage>();
    raw->device = std::make_unique<CImageFileDevice>(path);
    // An image with zero sectors is refused just like one that cannot be opened; raw is then
    // destroyed together with its device.
    if (!raw->device->IsOpen() || raw->device->GetSectorCount() == 0) {
        LogError("Raw image %s: cannot be opened", path.c_str());
        m_page->ShowMessage(kInvalidImage, wizmsg::kIconWarning);
        return;
    }
    // A raw image names no file system of its own: the search finds what it holds.
    VolumeDeviceRecord& record = raw->record;
    record.nKind = VolumeDeviceRecord::kKindImage;
    record.pDevice = raw->device.get();
    record.nFileSystemKind = kNoFileSystem;
    record.nImageFileSystemKind = kNoFileSystem;
    record.u64ImageSectorCount = raw->device->GetSectorCount();
    // With "%s", snprintf cuts a name that is too long to fit the buffer and always ends it with a
    // NUL.
    std::snprintf(record.szImageName, sizeof record.szImageName, "%s",
                  std::filesystem::path(path).filename().string().c_str());
    std::snprintf(record.szImagePath, sizeof record.szImagePath, "%s", path.c_str());
    // The previous raw image goes only after nothing refers to it any more.
    if (m_rawImage) ReleaseResults();
    m_rawImage = std::move(raw);
    m_chosen = &m_rawImage->record;
    CRecoverySettings* options = GetRecoverySettings();
    options->m_selectedSourceName.clear();
    // 255 means no drive letter, as in next.
    options->m_selectedDriveLetter = 255;
    options->m_selectedDeviceName = record.szImageName;
    options->m_dynamicSource = 0;
    SearchDevice(m_chosen);
}

intptr_t CCompleteRecoveryPartitionDeviceSelectController::RemovePreviousRecovery()
{
    const int row = m_page ? m_page->GetSelectedRow() : -1;
    if (row < 0) return -1;
    // The item is non-null here, so the returned value is never 0 or -1, which tells a record row
    // apart from a removal.
    if (void* item = m_page->GetRowItem(row)) return reinterpret_cast<intptr_t>(item);
    m_page->DeleteRow(row);
    return DeleteLastRecoveryState();
}

bool CCompleteRecoveryPartitionDeviceSelectController::RestorePreviousRecovery()
{
    return RestoreRecoveryStateWithProgress(this) != 0;
}

int CCompleteRecoveryPartitionDeviceSelectController::DeleteLastRecoveryState()
{
    return ::DeleteLastRecoveryState(this);
}

void CCompleteRecoveryPartitionDeviceSelectController::AddLeadingRows()
{
    char info[260];
    // No row is added without a page or without readable result info; info holds at most 259
    // characters plus the NUL.
    if (!m_page || !ReadRecoveryResultInfo(this, info, sizeof info)) return;
    DeviceRow row;
    row.icon = kIconPreviousRecovery;
    row.name = m_page->LoadString(kPreviousRecovery);
    row.info = info;
    m_page->AddRow(row);
}

std::string CCompleteRecoveryPartitionDeviceSelectController::ResultText(const VolumeDeviceRecord& record)
{
    const bool image = record.nKind != VolumeDeviceRecord::kKindVolume;
    std::string text = m_page ? m_page->LoadString(image ? kResultsForImage : kResultsForPartition) : std::string();
    // For example, a volume gives "Results for \r\nPartition " followed by "sdb1 label (FAT32)" in
    // quotes, and an image gives the image name followed by its label and file system name.
    std::string description = image ? std::string(record.szImageName)
                                    : VolumeShortName(record, NameVolume(record, Volumes(), plat::ListBlockDevices()));
    // An image of one volume is named as its row names it, with its label and file system, so that the
    // "Previous Recovery..." row says what was searched as a volume's does.
    if (image && record.szLabel[0]) description += std::string(" ") + record.szLabel;
    // The FindFileSystemKind check means no name is looked up for a kind the registry does not
    // know.
    if (image && FindFileSystemKind(record.nFileSystemKind))
        description += std::string(" (") + GetFileSystemName(record.nFileSystemKind) + ")";
    return text + '"' + description + '"';
}

int CCompleteRecoveryPartitionDeviceSelectController::SaveState(IRSData* stream, IDIRBuildCallback*)
{
    // Writes nothing and returns 0 when no record is chosen.
    if (!m_chosen) return 0;
    WriteResultInfo(stream, ResultText(*m_chosen).c_str());
    CRSDeviceSerializer serializer;
    serializer.Attach(stream);
    return serializer.SaveVolume(*m_chosen) ? 1 : 0;
}

int CCompleteRecoveryPartitionDeviceSelectController::RestoreState(IRSData* stream, IDIRBuildCallback*)
{
    CRSDeviceSerializer serializer;
    serializer.Attach(stream);
    // LoadVolume either finds the saved volume among this run's Volumes or reopens an image into
    // m_restoredImages, which owns that image's device until Reset. A null result means failure,
    // and the key and subject below explain why.
    m_chosen = serializer.LoadVolume(Volumes(), m_restoredImages);
    m_restoreFailureKey = serializer.GetFailureKey();
    m_restoreFailureSubject = serializer.GetFailureSubject();
    return m_chosen ? 1 : 0;
}

CCompleteRecoveryPartitionDeviceSelectController* GetCompleteRecoveryPartitionDeviceSelectController()
{
    // A function-local static: one controller per process, built on the first call.
    static CCompleteRecoveryPartitionDeviceSelectController controller;
    return &controller;
}
