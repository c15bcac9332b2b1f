// The scan-partition page base.
#include "wizard/CScanPartitionDeviceSelectPage.h"

#include "controls/CExtendHeaderCtrl.h"
#include "controls/CExtendListCtrl.h"
#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "controls/WindowMessages.h"
#include "core/DisplayText.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/partitions/VolumeNames.h"
#include "platform/DiskTable.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"
#include "views/devices/CDirTreeBuilder.h"
#include "views/devices/CLostPartitionCtrlContainer.h"
#include "views/devices/CMultipleChoosePartitionListCtrl.h"
#include "views/devices/CPartitionLayoutFrame.h"
#include "views/devices/CPartitionLayoutView.h"
#include "views/devices/CScanPartitionPropertiesDlg.h"
#include "views/devices/PartitionWhereText.h"
#include "views/devices/ScanPartitionRows.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>

namespace {

// This is the outline colour Draw uses around the partition panel.
constexpr COLORREF kFrameColour = RGB(203, 212, 219);
// This is the list column that holds the per-row option checkboxes; ApplyOptionToggle ignores
// toggles from any other cell.
constexpr int kOptionsCell = 3;
// The list's own widths of its name column and of the five others, and room for a vertical scroll bar.
constexpr int kNameColumnWidth = 160,
              kOtherColumnsWidth = 80 + 80 + 150 + 2 * CMultipleChoosePartitionListCtrl::kMatchColumnWidth + 24;

// Resource text is converted to std::string because the row names are built with snprintf.
std::string Text(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id).toStdString();
}

} // namespace

CScanPartitionDeviceSelectPage::CScanPartitionDeviceSelectPage() = default;

CScanPartitionDeviceSelectPage::~CScanPartitionDeviceSelectPage() = default;

CScanPartitionDeviceSelectPage::PartitionRows
CScanPartitionDeviceSelectPage::MakePartitionRows(const CSearchedPartitionList& partitions, int displayMode,
                                                  bool inVolume)
{
    PartitionRows out;
    // In display mode 1 (a volume), recommendations are recomputed before any row is made; other
    // modes keep the search's marks.
    if (displayMode == 1) {
        // A volume holds one file system: the best found one is recommended. Those the search recommended over
        // the same sectors are this volume's earlier formats (or the present one under a former volume's many
        // folders): they hold the user's files too and stay recommended beside it.
        CSearchedPartitionInfo* best = nullptr;
        for (CSearchedPartitionInfo* p : partitions)
            if (p->dRank > 0.0 && (!best || p->dRank > best->dRank)) best = p;
        // In bytes: a format may have chosen another sector size.
        using Wide = unsigned __int128;
        const auto bytes = [](const CSearchedPartitionInfo* p) {
            const Wide unit = p->nSectorSize ? p->nSectorSize : 512;
            const Wide start = unit * p->u64StartSector;
            // A zero sector size counts as 512 and a zero sector count as one sector, so an empty
            // partition still covers a range. For example, size 4096, start 256 and count 0 give
            // [1048576, 1052672).
            return std::pair<Wide, Wide>(start, start + unit * std::max<uint64_t>(p->u64SectorsCount, 1));
        };
        const auto overlapsBest = [&](const CSearchedPartitionInfo* p) {
            const auto [start, end] = bytes(p);
            const auto [bestStart, bestEnd] = bytes(best);
            // The half-open ranges overlap only when each starts before the other ends; ranges
            // that merely touch do not overlap.
            return start < bestEnd && bestStart < end;
        };
        for (CSearchedPartitionInfo* p : partitions)
            p->bRecommended =
                best && (p == best || (p->bRecommended == 1 && p->dRank > 0.0 && overlapsBest(p))) ? 1 : 0;
    }
    double smallest = 0.99, largest = 0.0;
    for (const CSearchedPartitionInfo* p : partitions) {
        // Ranks above 0.99 do not count toward the threshold. For ranks 0.3, 0.7 and 1.0 the
        // threshold is (0.3 + 0.7) / 2 = 0.5. With no rank at or below 0.99, largest stays 0 below
        // smallest 0.99, and the threshold falls back to 0.5.
        if (p->dRank > 0.99) continue;
        smallest = std::min(smallest, p->dRank);
        largest = std::max(largest, p->dRank);
    }
    out.mediumThreshold = largest >= smallest ? (smallest + largest) / 2 : 0.5;

    const std::string partitionWord = Text(kPartitionString);
    const std::string mftOnly = Text(kMftOnlyString);
    std::map<int, int> perFamily;
    int n = 0;
    for (CSearchedPartitionInfo* p : partitions) {
        // n counts every partition, including those skipped by the per-family cap, so a row's
        // number is its place in the search list and numbers can skip.
        ++n;
        const int family = FileSystemFamilyOf(p->nFileSystemKind);
        // The family count rises even for skipped partitions; a negative family is never capped.
        if (family >= 0 && perFamily[family]++ >= kMaxRowsPerFamily) continue;
        PARTITION_LIST_ITEM row;
        char name[300];
        // snprintf cuts a name longer than the 300-byte buffer.
        std::snprintf(name, sizeof name, "%s %d %s", partitionWord.c_str(), n,
                      FormatFileSystemName(p->nFileSystemKind).c_str());
        row.name = name;
        row.nFileSystemKind = p->nFileSystemKind;
        row.nSectorSize = p->nSectorSize;
        row.dScore = p->dRank;
        // Counts above 32 bits are clamped to UINT32_MAX rather than wrapped.
        row.nFilesMatch = uint32_t(std::min<uint64_t>(p->u64FilesMatch, UINT32_MAX));
        row.nFoldersMatch = uint32_t(std::min<uint64_t>(p->u64FoldersMatch, UINT32_MAX));
        // Only suggestion types 1 and 2 reach the list; any other mark shows as 0.
        row.nSuggestionType = p->bRecommended == 1 || p->bRecommended == 2 ? p->bRecommended : 0;
        row.pItemData = p;
        // Sector range and position text are filled only for a known family; other rows keep the
        // defaults of PARTITION_LIST_ITEM.
        if (family >= 0) {
            row.u64StartSector = p->u64StartSector;
            // An empty partition has no last sector: its range stays at its start.
            row.u64LastSector = p->u64SectorsCount ? p->u64StartSector + p->u64SectorsCount - 1 : p->u64StartSector;
            row.where = PartitionWhereText(p->u64StartSector, p->nSectorSize, inVolume).toStdString();
        }
        if (family == kFsKindNtfs) {
            const auto* ntfs = dynamic_cast<const CSearchedNTFSPartitionInfo*>(p);
            // The MFT-only option is offered only when the mirror's location is known, and its
            // tick copies bMftOnly.
            if (ntfs && ntfs->u64MftMirrLocation != CSearchedNTFSPartitionInfo::kUnknown) {
                row.options[row.nOptionCount].text = mftOnly;
                row.options[row.nOptionCount++].bChecked = ntfs->bMftOnly ? 1 : 0;
            }
        } else if (family == kFsKindFat12) {
            if (const auto* fat = dynamic_cast<const CFATSearchedPartitionInfo*>(p)) {
                const uint32_t flags = fat->GetFlags();
                // There are at most two options, FAT1 first, each only when that copy was found;
                // if only FAT2 was found, it becomes option 0.
                if (flags & kFATFlagFoundFAT1) {
                    row.options[row.nOptionCount].text = "FAT1";
                    row.options[row.nOptionCount++].bChecked = (flags & kFATFlagUseFAT1) ? 1 : 0;
                }
                if (flags & kFATFlagFoundFAT2) {
                    row.options[row.nOptionCount].text = "FAT2";
                    row.options[row.nOptionCount++].bChecked = (flags & kFATFlagUseFAT2) ? 1 : 0;
                }
            }
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

void CScanPartitionDeviceSelectPage::ApplyOptionToggle(CSearchedPartitionInfo* partition, int cell, int option,
                                                       bool checked)
{
    // Option indexes are limited to 0 and 1, matching the at most two options MakePartitionRows
    // adds.
    if (!partition || cell != kOptionsCell || option < 0 || option >= 2) return;
    const int family = FileSystemFamilyOf(partition->nFileSystemKind);
    if (family == kFsKindNtfs) {
        auto* ntfs = dynamic_cast<CSearchedNTFSPartitionInfo*>(partition);
        if (ntfs && option == 0 && ntfs->u64MftMirrLocation != CSearchedNTFSPartitionInfo::kUnknown)
            ntfs->bMftOnly = checked ? 1 : 0;
    } else if (family == kFsKindFat12) {
        auto* fat = dynamic_cast<CFATSearchedPartitionInfo*>(partition);
        if (!fat) return;
        const bool hasFat1 = fat->GetFlags() & kFATFlagFoundFAT1;
        const bool hasFat2 = fat->GetFlags() & kFATFlagFoundFAT2;
        uint32_t flag = 0;
        // This follows the row order: option 0 is FAT1 when FAT1 was found, otherwise FAT2; option
        // 1 maps to FAT2. When no flag is chosen, nothing changes.
        if (option == 0 && hasFat1)
            flag = kFATFlagUseFAT1;
        else if ((option == 0 && hasFat2) || (option == 1 && hasFat2))
            flag = kFATFlagUseFAT2;
        if (flag == 0) return;
        if (checked)
            fat->AddFlags(flag);
        else
            fat->ClearFlags(flag);
    }
}

int CScanPartitionDeviceSelectPage::OnCreate()
{
    // The container starts at a placeholder size until Layout gives it the panel; the list sends
    // its notifications to this page's customEvent.
    m_container = new CLostPartitionCtrlContainer(this);
    m_container->setGeometry(0, 0, 10, 10);
    m_container->show();
    PartitionList()->SetNotifyWnd(this);
    PartitionList()->SetListNotifyWnd(this);
    return 0;
}

CMultipleChoosePartitionListCtrl* CScanPartitionDeviceSelectPage::PartitionList() const
{
    // This returns null before OnCreate, which is why every caller here checks it.
    return m_container ? m_container->GetPartitionListCtrl() : nullptr;
}

QRect CScanPartitionDeviceSelectPage::PanelRect(int cx, int cy)
{
    const Rects r = ComputeRects(cx, cy);
    // The panel spans the subtitle's width, from the subtitle's top down to the bottom area's
    // bottom edge.
    return ToQRect(RECT{r.subtitle.left, r.subtitle.top, r.subtitle.right, r.bottom.bottom});
}

void CScanPartitionDeviceSelectPage::Layout(int cx, int cy)
{
    if (!m_container) return;
    const QRect panel = PanelRect(cx, cy);
    m_container->setGeometry(panel);
    // The name column takes the width the other five leave, so "Partition n FAT32" with its mark is not cut.
    // The header tells the list's rows, as a drag of the column edge would.
    CExtendListCtrl* list = PartitionList() ? PartitionList()->List() : nullptr;
    if (list && list->Header())
        list->Header()->SetItemWidth(0, std::max(kNameColumnWidth, panel.width() - kOtherColumnsWidth));
}

void CScanPartitionDeviceSelectPage::Draw(QPainter* pDC)
{
    // The outline sits one pixel outside the panel so the container does not paint over it. With a
    // one-pixel pen, drawRect covers one pixel beyond the rectangle's width and height, hence the
    // extra -1.
    const QRect frame = PanelRect(width(), height()).adjusted(-1, -1, 1, 1);
    pDC->setPen(ToQColor(kFrameColour));
    pDC->setBrush(Qt::NoBrush);
    pDC->drawRect(frame.adjusted(0, 0, -1, -1));
    DrawTitle(pDC);
}

void CScanPartitionDeviceSelectPage::FillPartitionList(const CSearchedPartitionList& partitions, int displayMode)
{
    CMultipleChoosePartitionListCtrl* list = PartitionList();
    if (!list) return;
    const PartitionRows made = MakePartitionRows(partitions, displayMode, m_sourceIsVolume);
    list->DeleteAllItems();
    // The display mode is also how many recommended rows start ticked: 1 or 2 for a volume, 4 for a disk. A
    // volume's earlier formats that the rows still recommend start ticked as well.
    int recommended = 0;
    for (const PARTITION_LIST_ITEM& row : made.rows) recommended += row.nSuggestionType == 1 ? 1 : 0;
    // For example, a volume with three recommended rows starts with min(3, kMaxInitiallyChecked)
    // ticked, and one with none still allows 1; disk and image lists pass 4, and mode 2 passes 2.
    list->SetMaxInitiallyChecked(
        displayMode == 1 ? std::clamp(recommended, 1, CMultipleChoosePartitionListCtrl::kMaxInitiallyChecked)
                         : displayMode);
    list->SetMediumRankThreshold(made.mediumThreshold);
    for (const PARTITION_LIST_ITEM& row : made.rows) list->AddPartition(&row);
}

void CScanPartitionDeviceSelectPage::SetLayoutSource(const std::string& name, int kind, uint64_t sectors,
                                                     uint32_t sectorSize)
{
    if (!m_container) return;
    m_sourceName = name;
    // The calls here use kind 0 for a disk, 1 for a USB disk, 2 for an image and 3 for a volume.
    // The volume flag feeds the position text of later fills, so this must run before
    // FillPartitionList.
    m_sourceIsVolume = kind == 3;
    m_container->GetLayoutView()->DeleteAllPartitions();
    PARTITION_LAYOUT_SOURCE source;
    // The name points into the member string, which stays alive after this function returns.
    source.pszName = m_sourceName.c_str();
    source.nKind = kind;
    source.u64SectorCount = sectors;
    source.nSectorSize = sectorSize;
    m_container->GetLayoutFrame()->SetDiskInfo(&source);
}

void CScanPartitionDeviceSelectPage::ShowVolumePartitions(const CSearchedPartitionList& partitions,
                                                          const VolumeDeviceRecord* volume)
{
    if (volume) {
        IStorageDevice* device = volume->pDevice;
        // Without a device, the layout gets 0 sectors of 512 bytes.
        const uint64_t sectors = device ? device->GetSectorCount() : 0;
        const uint32_t sectorSize = device ? uint32_t(device->GetSectorSize()) : 512;
        if (volume->nKind == VolumeDeviceRecord::kKindVolume) {
            // Named as the device page lists it ("sdb1 DATA (NTFS)"), not by its internal letter.
            const std::string name = VolumeShortName(*volume, NameVolume(*volume, {}, plat::ListBlockDevices()));
            SetLayoutSource(name, 3, sectors, sectorSize);
        } else {
            SetLayoutSource(volume->szImageName, 2, sectors, sectorSize);
        }
    }
    // An image file may be a whole disk: every volume the search recommends in it is offered ticked, as on a
    // disk.
    if (volume && volume->nKind != VolumeDeviceRecord::kKindVolume) {
        FillPartitionList(partitions, 4);
        return;
    }
    int displayMode = 1;
    bool first = true;
    for (const CSearchedPartitionInfo* p : partitions) {
        // Mode 2 is chosen when any partition after the first covers the whole disk; the first
        // partition's flag is ignored.
        if (!first && p->bWholeDisk) displayMode = 2;
        first = false;
    }
    FillPartitionList(partitions, displayMode);
}

void CScanPartitionDeviceSelectPage::ShowDiskPartitions(const CSearchedPartitionList& partitions,
                                                        const DiskDeviceRecord* disk)
{
    if (disk) {
        IStorageDevice* device = disk->pDevice;
        const uint64_t sectors = device ? device->GetSectorCount() : 0;
        const uint32_t sectorSize = device ? uint32_t(device->GetSectorSize()) : 512;
        if (disk->nKind == DiskDeviceRecord::kKindDisk)
            SetLayoutSource(disk->szDescription, disk->bUsb ? 1 : 0, sectors, sectorSize);
        else
            SetLayoutSource(disk->szImageName, 2, sectors, sectorSize);
    }
    // A disk or disk image always uses mode 4.
    FillPartitionList(partitions, 4);
}

void CScanPartitionDeviceSelectPage::ClearPartitions()
{
    if (CMultipleChoosePartitionListCtrl* list = PartitionList()) list->DeleteAllItems();
    if (m_container) m_container->GetLayoutView()->DeleteAllPartitions();
}

int CScanPartitionDeviceSelectPage::GetRowCount()
{
    return PartitionList() ? PartitionList()->GetItemCount() : 0;
}

int CScanPartitionDeviceSelectPage::GetCheckedCount()
{
    return PartitionList() ? PartitionList()->GetCheckedCount() : 0;
}

bool CScanPartitionDeviceSelectPage::IsRowChecked(int row)
{
    return PartitionList() && PartitionList()->GetCheck(row);
}

CSearchedPartitionInfo* CScanPartitionDeviceSelectPage::GetRowPartition(int row)
{
    return PartitionList() ? static_cast<CSearchedPartitionInfo*>(PartitionList()->GetItemPartition(row)) : nullptr;
}

int CScanPartitionDeviceSelectPage::ShowMessage(unsigned stringId, unsigned type)
{
    return ShowMessageBox(this, stringId, type);
}

void CScanPartitionDeviceSelectPage::ShowNoFilesUnreadableTable(UnreadTable table, const std::string& fileSystem,
                                                                uint64_t startSector)
{
    const QString key = QString::fromLatin1(table == UnreadTable::MasterFileTable ? "wizard.nofiles.unreadable.mft"
                                                                                  : "wizard.nofiles.unreadable.fat");
    // The file system name and start sector fill the text's placeholders in that order.
    const QString text =
        CResourceLibrary::Instance().LoadText(key).arg(QString::fromStdString(fileSystem)).arg(qulonglong(startSector));
    ShowMessageBox(this, text, MB_OK | MB_ICONINFORMATION);
}

void CScanPartitionDeviceSelectPage::SetWaitCursor(bool wait)
{
    // Qt stacks override cursors, so each true call must be matched by a false call.
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool CScanPartitionDeviceSelectPage::RunBuild(const std::function<void(IDIRBuildCallback* callback)>& work)
{
    CDirTreeBuilder runner;
    runner.Run([&](IDIRBuildCallback* callback, const std::function<void()>& pump) -> CFileSystemNode* {
        // The builds read the disk on a worker; this thread keeps the dialog alive.
        std::atomic<bool> done{false};
        // The disk is read on a worker thread while this thread pumps the dialog every 10 ms until
        // the work ends.
        std::thread worker([&] {
            try {
                work(callback);
            } catch (...) {
                LogError("Directory build: the build failed");
            }
            done = true;
        });
        while (!done.load()) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        worker.join();
        // The work passes its results through the callback, not through the return value; the
        // function reports true only when the user cancelled.
        return nullptr;
    });
    return runner.IsCancelled() != 0;
}

void CScanPartitionDeviceSelectPage::customEvent(QEvent* e)
{
    if (CWindowMessage* m = CWindowMessage::From(e)) {
        // WParam carries a pointer to the toggle details, and a zero WParam is ignored. Every
        // window message stops here; none reaches the base class.
        if (m->Message() == UM_SELECTION_CHANGED && m->WParam()) {
            const auto* toggle = reinterpret_cast<const CMultipleChoosePartitionListCtrl::OptionToggle*>(m->WParam());
            ApplyOptionToggle(GetRowPartition(toggle->row), toggle->cell, toggle->item, toggle->checked != 0);
        }
        // A right click on a row (UM_SELECTION_TOTALS) offers nothing.
        return;
    }
    CWizardPage::customEvent(e);
}

bool CScanPartitionDeviceSelectPage::OnCommand(unsigned id)
{
    // Only the properties command is handled. It returns true even when no row is selected, so the
    // command still counts as handled.
    if (id != kCmdProperties || !PartitionList()) return false;
    if (CSearchedPartitionInfo* partition = GetRowPartition(PartitionList()->GetSelectedIndex())) {
        CScanPartitionPropertiesDlg dlg(this);
        dlg.SetPartitionInfo(partition);
        // NTFS partitions get their extra figures shown as well.
        if (const auto* ntfs = dynamic_cast<const CSearchedNTFSPartitionInfo*>(partition))
            dlg.SetNtfsFigures(NtfsFiguresOf(*ntfs));
        dlg.DoModal();
    }
    return true;
}
