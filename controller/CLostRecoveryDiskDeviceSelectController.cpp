// The partition-recovery disk controller.
#include "controller/CLostRecoveryDiskDeviceSelectController.h"

#include "controller/CLostRecoveryPartitionDeviceSelectController.h"
#include "controller/ILostDiskView.h"
#include "controller/IWizardServices.h"
#include "controller/IWizardSheet.h"
#include "controller/LostPartitionSearch.h"
#include "controller/MessageBoxTypes.h"
#include "controller/WizardStateFiles.h"
#include "core/CRecoverySettings.h"
#include "core/devices/CImageFileDevice.h"
#include "core/devices/CReadLossScope.h"
#include "filesystems/partitions/CCollectAllBasicPartitionandDynamicVolume.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/VolumeNames.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "storage/diskimage/CImageFileDeviceWithDecompress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Lists the machine's disks and the disk images the user opened as rows of a page, lets the user
// pick one, and searches it for lost partitions, handing the ones found to the found-partition
// controller. RefreshDeviceList fills a shared Enumeration on a worker, and OnEnumerated then
// swaps the collected disks, volumes and records into the controller and fills the page. Disk
// records point at devices held in m_diskDevices, while image records own their devices in
// m_images. m_chosen may point into either list, so ReleaseDisks and ReleaseImages clear it when
// they drop its kind. next takes the selected row's record, or runs the state restorer when the
// row has no record, and SearchChosen does the search. The state restorer and the
// previous-recovery text live in function-local statics that the static setters replace.
CLostRecoveryDiskDeviceSelectController::StateRestorer& Restorer()
{
    // The default counts a nonzero result of RestoreRecoveryStateWithProgress as success.
    static CLostRecoveryDiskDeviceSelectController::StateRestorer restorer = [](IWizardPageController* c) {
        return RestoreRecoveryStateWithProgress(c) != 0;
    };
    return restorer;
}

CLostRecoveryDiskDeviceSelectController::PreviousRecoveryText& PreviousText()
{
    // The default reads the saved result info into a 260-byte buffer; a failed read yields an
    // empty string, which OnEnumerated takes as no row.
    static CLostRecoveryDiskDeviceSelectController::PreviousRecoveryText text = [](IWizardPageController* c) {
        char info[260];
        return ReadRecoveryResultInfo(c, info, sizeof info) ? std::string(info) : std::string();
    };
    return text;
}

// Two member disks are the same disk when their indexes agree; devices without an index only when they are
// the same object (images standing in for disks).
bool SameDisk(const IStorageDevice* a, const IStorageDevice* b)
{
    // A null device on either side never matches, even when both are null.
    if (!a || !b) return false;
    const int ia = GetMemberDiskIndex(a);
    const int ib = GetMemberDiskIndex(b);
    // Only when both devices carry an index is the index compared, so two distinct objects with
    // index 2 are one disk; if either lacks one, only the identical object matches.
    if (ia >= 0 && ib >= 0) return ia == ib;
    return a == b;
}

// True as soon as any member extent of the volume lies on the disk, compared by SameDisk.
bool HasMemberOn(const VolumeDeviceRecord& volume, const IStorageDevice* disk)
{
    const int members = volume.GetMemberCount();
    for (int i = 0; i < members; ++i)
        if (SameDisk(volume.members[i].pDisk, disk)) return true;
    return false;
}

void CopyText(char* out, size_t size, const std::string& text)
{
    // snprintf with "%s" truncates to size - 1 bytes and terminates the buffer, so a long path or
    // name is cut rather than overrunning the record's field.
    std::snprintf(out, size, "%s", text.c_str());
}

// Frees each record's device window and empties the list; SearchChosen uses it only when a failed
// search's records are dropped.
void FreeWindows(std::vector<CLostPartitionRecord>& records)
{
    for (CLostPartitionRecord& record : records) delete record.pDevice;
    records.clear();
}

} // namespace

// What the worker collects; its devices are freed with it unless the controller took them over.
struct CLostRecoveryDiskDeviceSelectController::Enumeration {
    CStorageDeviceList disks;
    CVolumeDeviceRecordList volumes;
    CDiskDeviceRecordList records;
    // Each row's item points at a record in records, so the rows hold only while those records
    // live.
    std::vector<DeviceRow> rows;
    std::vector<UnreadableDevice> unreadable;
    // After OnEnumerated swaps with the controller's lists, this holds the controller's previous
    // disks and volumes, so they are released here when the last shared copy goes.
    ~Enumeration() { ReleaseCollectedDevices(disks, volumes); }
};

CLostRecoveryDiskDeviceSelectController::CLostRecoveryDiskDeviceSelectController() = default;

CLostRecoveryDiskDeviceSelectController::~CLostRecoveryDiskDeviceSelectController()
{
    // The page is detached first so that an OnEnumerated still reaching this object skips filling
    // rows.
    m_page = nullptr;
    m_refresh.Cancel(nullptr);
    ReleaseDisks();
    ReleaseImages();
}

void CLostRecoveryDiskDeviceSelectController::SetStateRestorer(StateRestorer restorer)
{
    Restorer() = std::move(restorer);
}

void CLostRecoveryDiskDeviceSelectController::SetPreviousRecoveryText(PreviousRecoveryText text)
{
    PreviousText() = std::move(text);
}

void CLostRecoveryDiskDeviceSelectController::SetPage(ILostDiskView* page)
{
    if (!page) m_refresh.Cancel(nullptr);
    m_page = page;
}

void CLostRecoveryDiskDeviceSelectController::ReleaseDisks()
{
    // Only a chosen disk record is dropped here; a chosen image record outlives a disk refresh.
    if (m_chosen && m_chosen->nKind == DiskDeviceRecord::kKindDisk) m_chosen = nullptr;
    // The selection may point at a row item of the lists being released.
    m_selection = nullptr;
    m_disks.clear();
    ReleaseCollectedDevices(m_diskDevices, m_volumes);
}

void CLostRecoveryDiskDeviceSelectController::ReleaseImages()
{
    // Mirrors ReleaseDisks: a chosen disk record survives the release of images.
    if (m_chosen && m_chosen->nKind == DiskDeviceRecord::kKindImage) m_chosen = nullptr;
    m_selection = nullptr;
    for (DiskDeviceRecord& image : m_images) delete image.pDevice;
    m_images.clear();
}

bool& CLostRecoveryDiskDeviceSelectController::FirstActivationFlag()
{
    // One flag for the process, shared by every instance.
    static bool first = true;
    return first;
}

void CLostRecoveryDiskDeviceSelectController::Activate()
{
    // Start mark for the elapsed time that next reports when a search starts.
    m_timeMark = plat::GetTickCount();
    if (FirstActivationFlag()) {
        // Runs once per process, on the first Activate of any instance.
        PromoteRecoveryStateFile(this);
        FirstActivationFlag() = false;
    }
    SetCurrentControllerStatus(this);
    RefreshDeviceList();
    if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(WP_LOST_RECOVERY_DISK);
}

void CLostRecoveryDiskDeviceSelectController::Home()
{
    Reset();
    // Leaving the page by Home or Back drops the opened images; Reset drops only the disks.
    ReleaseImages();
    if (m_previous) m_previous->Home();
}

void CLostRecoveryDiskDeviceSelectController::Back()
{
    Reset();
    ReleaseImages();
    if (m_previous) {
        m_previous->Activate();
        m_previous->Back();
    }
}

void CLostRecoveryDiskDeviceSelectController::ShowAdvanceSetting()
{
    GetWizardServices()->ShowAdvanceSetting(true);
}

CSelectedDevice* CLostRecoveryDiskDeviceSelectController::GetSelection(CSelectedDevice* selection)
{
    // A null selection is passed through; m_chosen may be null, and then that is what is set.
    if (selection) selection->Set(CSelectedDevice::kDisk, m_chosen);
    return selection;
}

void CLostRecoveryDiskDeviceSelectController::Reset()
{
    // The enumeration is cancelled before its target lists are released.
    m_refresh.Cancel(m_page);
    ReleaseDisks();
}

std::string CLostRecoveryDiskDeviceSelectController::DiskRowName(const DiskDeviceRecord& record,
                                                                 const std::vector<plat::BlockDeviceInfo>& devices)
{
    // An image row shows only the image file's name.
    if (record.nKind == DiskDeviceRecord::kKindImage) return record.szImageName;
    std::string device = NameDisk(record.pDevice, devices);
    std::string description = record.szDescription;
    // Trailing spaces are trimmed; an all-space description gives npos, and npos + 1 wraps to 0,
    // so erase(0) empties it.
    description.erase(description.find_last_not_of(' ') + 1);
    if (device.empty()) return description;
    // A file standing in for a disk (an image, a loop device's backing file) is described by its name, which
    // the row shows already; its folder tells it from another of the same name.
    std::string folder = DiskFileFolder(record.pDevice, devices);
    if (!folder.empty()) {
        // The home folder, and what lies below it, in the short form a Linux user reads.
        const char* home = std::getenv("HOME");
        // A HOME that is unset, empty or "/" counts as none, otherwise "/" would turn every folder
        // into a "~" path.
        const std::string homeDir = home && *home && std::string(home) != "/" ? std::string(home) : std::string();
        // With HOME "/home/u", "/home/u" shows as "~" and "/home/u/img" as "~/img"; "/home/u2"
        // stays as it is because the prefix compared is "/home/u/" with its slash.
        if (!homeDir.empty() && folder == homeDir)
            folder = "~";
        else if (!homeDir.empty() && folder.compare(0, homeDir.size() + 1, homeDir + "/") == 0)
            folder = "~/" + folder.substr(homeDir.size() + 1);
        return device + "  " + folder;
    }
    // The description is left out when it is empty or already contained in the device name.
    if (description.empty() || device.find(description) != std::string::npos) return device;
    return device + "  " + description;
}

std::vector<DeviceRow>
CLostRecoveryDiskDeviceSelectController::MakeDiskRows(CDiskDeviceRecordList& disks,
                                                      const CVolumeDeviceRecordList& volumes,
                                                      const std::vector<plat::BlockDeviceInfo>& devices)
{
    // Static and free of controller state, so the worker can call it.
    std::vector<DeviceRow> rows;
    for (DiskDeviceRecord& record : disks) {
        // Records without a device get no row.
        if (!record.pDevice) continue;
        DeviceRow row;
        row.icon = record.bUsb ? kIconUsb : kIconDisk;
        row.name = DiskRowName(record, devices);
        row.sectors = record.pDevice->GetSectorCount();
        row.sectorSize = uint32_t(record.pDevice->GetSectorSize());
        // Every volume with a member extent on this disk adds one line to info, joined by
        // newlines.
        for (const VolumeDeviceRecord& volume : volumes) {
            if (!HasMemberOn(volume, record.pDevice)) continue;
            if (!row.info.empty()) row.info += "\n";
            row.info += VolumeRowName(volume, NameVolume(volume, volumes, devices));
        }
        // The row refers to the record by address, which is how next and the selection queries
        // find the record again.
        row.item = &record;
        rows.push_back(std::move(row));
    }
    return rows;
}

void CLostRecoveryDiskDeviceSelectController::RefreshDeviceList()
{
    // Nothing happens if the refresh helper does not start a new refresh.
    if (!m_refresh.Begin(m_page)) return;
    // The rows are gone, so nothing refers to the last enumeration any more.
    ReleaseDisks();
    // Shared by the worker and the completion, so the enumeration outlives whichever finishes
    // last, and its destructor frees whatever devices it still holds.
    auto result = std::make_shared<Enumeration>();
    m_refresh.Run(
        m_page,
        [result] {
            // The worker writes only into result and never into controller members; the controller
            // takes the data over in OnEnumerated on the user-interface thread.
            const std::vector<plat::BlockDeviceInfo> devices = plat::ListBlockDevices();
            CDeviceListRefresh::CollectDisksAndVolumes(result->disks, result->volumes);
            result->unreadable = CDeviceListRefresh::CollectUnreadable(result->disks, devices);
            for (IStorageDevice* disk : result->disks)
                if (disk) result->records.push_back(MakeDiskDeviceRecord(disk, result->volumes));
            result->rows = MakeDiskRows(result->records, result->volumes, devices);
        },
        [this, result] { OnEnumerated(*result); });
}

void CLostRecoveryDiskDeviceSelectController::OnEnumerated(Enumeration& result)
{
    // Swapping hands the new lists to the controller and leaves its old ones in result, whose
    // destructor releases them.
    m_diskDevices.swap(result.disks);
    m_volumes.swap(result.volumes);
    m_disks.swap(result.records);
    // Rows are added in this order: the previous recovery, readable disks, unreadable disks, then
    // images.
    if (m_page) {
        m_page->ClearRows();
        // Offered whether or not a disk opened: a search of an image, or one imported, is continued without any.
        bool previous = false;
        if (PreviousText()) {
            const std::string text = PreviousText()(this);
            if (!text.empty()) {
                previous = true;
                DeviceRow row;
                row.icon = kIconPreviousRecovery;
                row.name = m_page->LoadString(kPreviousRecovery);
                row.info = text;
                m_page->AddRow(row);
            }
        }
        for (const DeviceRow& row : result.rows) m_page->AddRow(row);
        // The disks that would not open, greyed with their reason.
        for (const UnreadableDevice& device : result.unreadable) {
            // Only whole disks are listed as unreadable; unreadable partitions are skipped.
            if (device.partition) continue;
            DeviceRow row;
            row.icon = kIconDisk;
            row.name = device.name;
            // The size in bytes is shown as 512-byte sectors, for example 1,000,204,886,016 bytes
            // as 1,953,525,168 sectors.
            row.sectors = device.sizeBytes / 512;
            row.unreadable = device.reason;
            m_page->AddRow(row);
        }
        // Images are listed even when no disk could be read (without root no disk opens on Linux).
        for (const DiskDeviceRecord& image : m_images) AddImageRow(image);
        // Unreadable rows do not count as something to choose, so the note stays when only those
        // are listed.
        m_page->ShowNothingReadable(result.rows.empty() && m_images.empty() && !previous);
        m_page->EndRefresh();
    }
}

void CLostRecoveryDiskDeviceSelectController::WaitForRefresh()
{
    m_refresh.WaitForWorker();
}

void CLostRecoveryDiskDeviceSelectController::AddImageRow(const DiskDeviceRecord& image)
{
    if (!m_page) return;
    DeviceRow row;
    row.icon = kIconImage;
    // The name is the localized prefix followed by the image file's name.
    row.name = m_page->LoadString(kImageRowPrefix) + image.szImageName;
    row.sectors = image.u64ImageSectorCount;
    row.sectorSize = CDeviceListRefresh::RowSectorSize(image.pDevice);
    // The row item is non-const, and next casts it back to a mutable record.
    row.item = const_cast<DiskDeviceRecord*>(&image);
    m_page->AddRow(row);
    // Something can be chosen now: the note on what to do goes.
    m_page->ShowNothingReadable(false);
}

int CLostRecoveryDiskDeviceSelectController::UpdateSelection()
{
    // m_selection is the selected row's item, which is null for the previous-recovery row.
    m_selection = CDeviceListRefresh::SelectedItem(m_page);
    return m_selection ? 1 : 0;
}

int CLostRecoveryDiskDeviceSelectController::IsImageSelected()
{
    UpdateSelection();
    // Row items are taken as DiskDeviceRecords; a null item (the previous-recovery row) counts as
    // no image.
    const auto* record = static_cast<const DiskDeviceRecord*>(m_selection);
    return record && record->nKind == DiskDeviceRecord::kKindImage ? 1 : 0;
}

int CLostRecoveryDiskDeviceSelectController::CanImageSelection()
{
    UpdateSelection();
    const auto* record = static_cast<const DiskDeviceRecord*>(m_selection);
    if (!record || !record->pDevice) return 0;
    // An image file opened with Ctrl+O is read as it lies; an image of ours is one already.
    return record->nKind == DiskDeviceRecord::kKindDisk || dynamic_cast<CImageFileDevice*>(record->pDevice) ? 1 : 0;
}

int CLostRecoveryDiskDeviceSelectController::RemovePreviousRecovery()
{
    if (!m_page) return -1;
    // Returns -1 without a page or selection, 0 when the selected row is a disk or image,
    // otherwise the result of deleting the saved state.
    const int row = m_page->GetSelectedRow();
    if (row < 0) return -1;
    if (m_page->GetRowItem(row)) return 0;
    m_page->DeleteRow(row);
    return DeleteLastRecoveryState(this);
}

int CLostRecoveryDiskDeviceSelectController::SaveState(IRSData* stream, IDIRBuildCallback*)
{
    // With nothing chosen, nothing is written and 0 is returned.
    if (!m_chosen) return 0;
    // The result text is written ahead of the disk itself.
    WriteResultInfo(stream, ResultText(*m_chosen).c_str());
    CRSDeviceSerializer serializer;
    serializer.Attach(stream);
    return serializer.SaveDisk(*m_chosen) ? 1 : 0;
}

int CLostRecoveryDiskDeviceSelectController::RestoreState(IRSData* stream, IDIRBuildCallback*)
{
    CRSDeviceSerializer serializer;
    serializer.Attach(stream);
    // The saved disk is looked up among this run's disks and images, so it can only be restored
    // after an enumeration or with images open.
    m_chosen = serializer.LoadDisk(m_disks, m_images);
    // The failure key and subject are kept for the message that next shows when a restore fails.
    m_restoreFailureKey = serializer.GetFailureKey();
    m_restoreFailureSubject = serializer.GetFailureSubject();
    return m_chosen ? 1 : 0;
}

bool CLostRecoveryDiskDeviceSelectController::AddImageRecord(const std::string& path)
{
    // Duplicates are detected by exact path string, so two spellings of one file are both
    // accepted.
    for (const DiskDeviceRecord& image : m_images) {
        if (path == image.szImagePath) {
            if (m_page) m_page->ShowMessage(kImageOpen, wizmsg::kIconWarning);
            return false;
        }
    }
    // Held by unique_ptr so that a rejected image's device is freed on return.
    auto device = std::make_unique<CImageFileDeviceWithDecompress>(path);
    if (!device->CheckSlices() || device->GetSectorCount() == 0) {
        if (m_page) m_page->ShowMessage(kInvalidImage, wizmsg::kIconWarning);
        return false;
    }
    DiskDeviceRecord& image = m_images.emplace_back();
    image.nKind = DiskDeviceRecord::kKindImage;
    image.nHeads = uint32_t(device->ReadHeaderValue());
    // The number is unique within this controller, and RemoveSelectedImage finds the record by it.
    image.nImageNumber = m_nextImageNumber++;
    // Named after the image file, not after the source as its description names it (a loop device's number).
    CopyText(image.szImageName, sizeof image.szImageName, std::filesystem::path(path).filename().string());
    image.u64ImageSectorCount = device->GetSectorCount();
    CopyText(image.szImagePath, sizeof image.szImagePath, path);
    // From here the record owns the device; ReleaseImages or RemoveSelectedImage frees it.
    image.pDevice = device.release();
    AddImageRow(image);
    return true;
}

void CLostRecoveryDiskDeviceSelectController::OpenDiskImage()
{
    if (!m_page) return;
    const std::string path = m_page->ChooseImageToOpen();
    if (!path.empty()) AddImageRecord(path);
}

void CLostRecoveryDiskDeviceSelectController::CreateDiskImage()
{
    // UpdateSelection refreshes m_selection before the cast below, and CanImageSelection refreshes
    // it again.
    if (!m_page || !UpdateSelection()) return;
    if (!CanImageSelection()) return;
    auto* record = static_cast<DiskDeviceRecord*>(m_selection);
    // A disk is named as its row shows it, an image by its file name.
    const std::string name = record->nKind == DiskDeviceRecord::kKindDisk
                                 ? DiskRowName(*record, plat::ListBlockDevices())
                                 : std::string(record->szImageName);
    const CreatedImage made = m_page->RunCreateImage(record->pDevice, name, int(record->nHeads));
    // Only when the new image was added does its record take the source's heads, replacing the
    // value AddImageRecord read from the image header.
    if (made.openInList && !made.path.empty() && AddImageRecord(made.path)) m_images.back().nHeads = record->nHeads;
}

void CLostRecoveryDiskDeviceSelectController::OpenRawImageFile()
{
    if (!m_page) return;
    const std::string path = m_page->ChooseRawImageFile();
    if (path.empty()) return;
    // A path already open gets no second record; the existing one is chosen and searched.
    for (DiskDeviceRecord& image : m_images) {
        if (path == image.szImagePath) {
            // Opened before: searched again.
            m_chosen = &image;
            SearchChosen();
            return;
        }
    }
    auto device = std::make_unique<CImageFileDevice>(path);
    if (!device->IsOpen() || device->GetSectorCount() == 0) {
        LogError("Raw image %s: cannot be opened", path.c_str());
        m_page->ShowMessage(kInvalidImage, wizmsg::kIconWarning);
        return;
    }
    DiskDeviceRecord& image = m_images.emplace_back();
    image.nKind = DiskDeviceRecord::kKindImage;
    image.nHeads = 255;
    image.nImageNumber = m_nextImageNumber++;
    CopyText(image.szImageName, sizeof image.szImageName, std::filesystem::path(path).filename().string());
    image.u64ImageSectorCount = device->GetSectorCount();
    CopyText(image.szImagePath, sizeof image.szImagePath, path);
    image.pDevice = device.release();
    AddImageRow(image);
    // The raw image is searched at once, without next, and the search result is not used here.
    m_chosen = &image;
    SearchChosen();
}

void CLostRecoveryDiskDeviceSelectController::RemoveSelectedImage()
{
    if (!m_page) return;
    const int row = m_page->GetSelectedRow();
    if (row < 0) return;
    auto* record = static_cast<DiskDeviceRecord*>(m_page->GetRowItem(row));
    if (!record || record->nKind != DiskDeviceRecord::kKindImage) return;
    m_page->DeleteRow(row);
    // The number is copied first because the record itself is erased in remove_if.
    const uint32_t number = record->nImageNumber;
    m_images.remove_if([&](DiskDeviceRecord& image) {
        if (image.nImageNumber != number) return false;
        // A chosen record that is removed must not stay chosen.
        if (m_chosen == &image) m_chosen = nullptr;
        delete image.pDevice;
        return true;
    });
    // The selection may point at the record just erased.
    m_selection = nullptr;
}

int CLostRecoveryDiskDeviceSelectController::IsPathOnSelectedSource(const std::string& path)
{
    // Only a chosen disk can hold a path; images and no choice give 0.
    if (!m_chosen || m_chosen->nKind != DiskDeviceRecord::kKindDisk) return 0;
    // One root is read for both the device list and the test, so both describe the same system
    // view.
    const plat::SysRoot root = plat::LiveSysRoot();
    return IsPathOnDisk(m_chosen->pDevice, path, plat::ListBlockDevicesFrom(root), root) ? 1 : 0;
}

int CLostRecoveryDiskDeviceSelectController::IsDriveOnSelectedSource(char driveLetter)
{
    if (!m_chosen || m_chosen->nKind != DiskDeviceRecord::kKindDisk) return 0;
    // An unknown letter gives 0.
    const VolumeDeviceRecord* volume = FindVolumeByDriveLetter(driveLetter, m_volumes);
    if (!volume) return 0;
    return HasMemberOn(*volume, m_chosen->pDevice) ? 1 : 0;
}

std::string CLostRecoveryDiskDeviceSelectController::ResultText(const DiskDeviceRecord& record)
{
    const bool image = record.nKind == DiskDeviceRecord::kKindImage;
    // Without a page there is no localized prefix, only the quoted name.
    std::string text = m_page ? m_page->LoadString(image ? kResultsForImage : kResultsForDisk) : std::string();
    text += '"';
    text += image ? record.szImageName : record.szDescription;
    text += '"';
    // The text is cut to at most 259 bytes, backing off over UTF-8 continuation bytes (10xxxxxx):
    // if a 3-byte character sits at bytes 257 to 259, cut moves from 259 to 257 and the whole
    // character is dropped.
    if (text.size() > 259) {
        size_t cut = 259;
        // Cut on a character boundary.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

bool CLostRecoveryDiskDeviceSelectController::next()
{
    IWizardServices* services = GetWizardServices();
    // Both are cleared before anything else, so a next that fails leaves no source chosen.
    m_chosen = nullptr;
    GetRecoverySettings()->m_selectedSourceName.clear();
    const int row = m_page ? m_page->GetSelectedRow() : -1;
    if (row < 0) {
        if (m_page) m_page->ShowMessage(kSelectDisk, wizmsg::kIconInformation);
        return false;
    }
    auto* record = static_cast<DiskDeviceRecord*>(m_page->GetRowItem(row));
    // Only the previous-recovery row has a null item.
    if (!record) {
        // "Previous Recovery...": a restored chain shows its own page; nothing is searched.
        m_restoreFailureKey.clear();
        // An empty restorer function counts as a failure.
        const bool restored = Restorer() && Restorer()(this);
        if (!restored)
            m_page->ShowMessageWithReason(kRestoreFailed, m_restoreFailureKey, m_restoreFailureSubject,
                                          wizmsg::kIconInformation);
        // false also after a successful restore, so this page does not advance; the restored chain
        // shows its own page.
        return false;
    }
    // Reports the time since the mark set in Activate.
    services->ReportTimedEvent(kEventSearchStarted, plat::GetTickCount() - m_timeMark);
    m_chosen = record;
    return SearchChosen();
}

bool CLostRecoveryDiskDeviceSelectController::SearchChosen()
{
    IWizardServices* services = GetWizardServices();
    // Requires m_chosen to be set; it is dereferenced without a check.
    DiskDeviceRecord* record = m_chosen;
    const bool image = record->nKind == DiskDeviceRecord::kKindImage;
    // Lost partitions are named after the disk ("sdb (NTFS 1)"), never after a letter or a present volume.
    CRecoverySettings* options = GetRecoverySettings();
    options->m_selectedSourceName.clear();
    options->m_selectedDriveLetter = 255;
    options->m_selectedDeviceName =
        image ? std::string(record->szImageName) : NameDisk(record->pDevice, plat::ListBlockDevices());
    // Only a disk record can mark the source as dynamic; an image never does.
    options->m_dynamicSource = !image && record->bDynamic ? 1 : 0;
    services->LogSearchDevice(true, image, record->szDescription, record->bUsb != 0, record->szImageName,
                              record->szImagePath);

    std::vector<CLostPartitionRecord> found;
    // The search hands the sectors it could not read to this thread when it ends: with nothing found they are
    // why, and the question says so.
    CReadLossScope losses;
    const PartitionSearchResult result = GetLostPartitionSearch()(*record, found);
    if (result == PartitionSearchResult::Failed) {
        LogInfo("Lost partition search failed");
        // A failed search's partition windows are freed here, since nothing takes them over.
        FreeWindows(found);
        return false;
    }
    if (result == PartitionSearchResult::Cancelled) {
        // The partitions found before the cancel go on like a complete result; without any the user is
        // back at the disk list.
        LogInfo("Lost partition search cancelled with %zu partitions found", found.size());
        if (found.empty()) return false;
    }
    // No lost partition: the whole disk is searched only when the user asks for it.
    if (found.empty() && losses.GetLostSectors() > 0)
        LogInfo("Lost partition search found nothing; %llu sectors could not be read",
                static_cast<unsigned long long>(losses.GetLostSectors()));
    // When the user agrees to the whole-disk search, the empty list is handed on, and the
    // found-partition controller's Activate starts FullScan because its list is empty.
    if (found.empty() && !m_page->AskFullScanAfterEmptySearch(losses.GetLostSectors())) return false;

    std::vector<CLostPartitionRecord*> partitions;
    partitions.reserve(found.size());
    // Heap copies for the next controller, which frees them; the copies carry the same device
    // windows, so found is not freed here.
    for (const CLostPartitionRecord& r : found) partitions.push_back(new CLostPartitionRecord(r));
    CLostRecoveryPartitionDeviceSelectController* next = GetLostRecoveryPartitionDeviceSelectController();
    next->SetPrevious(this);
    next->SetFoundPartitions(partitions);
    // Activate comes after SetFoundPartitions, since it decides by the list whether to show the
    // page or start a full scan.
    next->Activate();
    return true;
}

CLostRecoveryDiskDeviceSelectController* GetLostRecoveryDiskDeviceSelectController()
{
    // Made on first call and destroyed at process exit.
    static CLostRecoveryDiskDeviceSelectController controller;
    return &controller;
}
