// Format recovery's scan-partition controller.
#include "controller/CCompleteRecoveryScanPartitionDeviceSelectController.h"

#include "controller/CFileSelectController.h"
#include "controller/FoundPartitionLabel.h"
#include "controller/IScanPartitionView.h"
#include "controller/IWizardServices.h"
#include "controller/IWizardSheet.h"
#include "controller/MessageBoxTypes.h"
#include "controller/WizardStateFiles.h"
#include "core/CRecoverySettings.h"
#include "core/bytes/ParseStatus.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/NewerVolumeClusters.h"
#include "filesystems/partitions/UnreadableTables.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/FileTree.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "storage/recoverystate/RSScanSections.h"

#include <algorithm>

// The default page id, message ids and event ids of format recovery; the other constructor takes
// them from the caller.
CCompleteRecoveryScanPartitionDeviceSelectController::CCompleteRecoveryScanPartitionDeviceSelectController()
    : CCompleteRecoveryScanPartitionDeviceSelectController(
          PageValues{WP_COMPLETE_RECOVERY_SCAN_PARTITION, 1, kReturnToDevices, kNoPartition, kNothingTicked,
                     kTooManyTicked, kEventBuildStarted, kEventBuildCancelled})
{
}

CCompleteRecoveryScanPartitionDeviceSelectController::CCompleteRecoveryScanPartitionDeviceSelectController(
    const PageValues& values)
    : m_values(values)
{
}

CCompleteRecoveryScanPartitionDeviceSelectController::~CCompleteRecoveryScanPartitionDeviceSelectController()
{
    // The page is detached first, so that Reset frees only what this controller owns and clears no
    // page rows.
    m_page = nullptr;
    Reset();
}

void CCompleteRecoveryScanPartitionDeviceSelectController::Activate()
{
    m_timeMark = plat::GetTickCount();
    // next passes !m_shown as passedThrough. If this page was never shown, Back from the found
    // files goes straight to the device page.
    m_shown = true;
    SetCurrentControllerStatus(this);
    if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(m_values.page);
}

void CCompleteRecoveryScanPartitionDeviceSelectController::Home()
{
    Reset();
    if (m_previous) m_previous->Home();
}

void CCompleteRecoveryScanPartitionDeviceSelectController::Back()
{
    // Any answer other than Yes keeps the page and its results. Without a page, the page resets
    // without asking.
    if (m_page &&
        m_page->ShowMessage(m_values.returnToDevices, wizmsg::kYesNo | wizmsg::kIconQuestion) != wizmsg::kAnswerYes)
        return;
    Reset();
    if (m_previous) m_previous->Activate();
}

void CCompleteRecoveryScanPartitionDeviceSelectController::ShowAdvanceSetting()
{
    GetWizardServices()->ShowAdvanceSetting(false);
}

CSelectedDevice* CCompleteRecoveryScanPartitionDeviceSelectController::GetSelection(CSelectedDevice* selection)
{
    // The device page's selection is the device that was scanned; without a previous page, the
    // base's default is used.
    if (m_previous) return m_previous->GetSelection(selection);
    return IWizardPageController::GetSelection(selection);
}

void CCompleteRecoveryScanPartitionDeviceSelectController::Reset()
{
    // The rows point at the partitions: they go first.
    if (m_page) m_page->ClearPartitions();
    // Partitions are freed only after the rows that point at them are cleared; the scanners and
    // hits go next.
    for (CSearchedPartitionInfo* partition : m_partitions) DeleteSearchedPartitionInfo(partition);
    m_partitions.clear();
    m_scanners.clear();
    m_hits.reset();
    m_shown = false;
}

// Takes ownership of everything passed in. The caller's scanner vector and partition list are left
// empty, and the result is saved to the state file at the end.
void CCompleteRecoveryScanPartitionDeviceSelectController::SetSearchResult(
    CSearchedPartitionList& partitions, std::vector<std::unique_ptr<IFileSystemSearchController>>& scanners,
    std::unique_ptr<CRawFileList> hits)
{
    if (m_page) m_page->SetWaitCursor(true);
    Reset();
    for (auto& scanner : scanners) m_scanners.push_back(std::move(scanner));
    scanners.clear();
    // splice moves the list nodes without copying them.
    m_partitions.splice(m_partitions.end(), partitions);
    m_hits = std::move(hits);
    GetWizardServices()->LogSearchedPartitionList(m_partitions);
    if (m_page) {
        ShowPartitionsOnPage();
        m_page->SetWaitCursor(false);
    }
    SaveRecoveryStateWithProgress(this, 0);
}

// The order is scanners, then hits, then partitions; RestoreState reads them back in the same
// order.
int CCompleteRecoveryScanPartitionDeviceSelectController::SaveState(IRSData* stream, IDIRBuildCallback*)
{
    CSearchControllerList scanners;
    for (auto& scanner : m_scanners) scanners.push_back(scanner.get());
    SaveSearchControllers(scanners, stream);
    SaveRawFileList(m_hits.get(), stream);
    SaveSearchedPartitions(m_partitions, stream);
    return 1;
}

IStorageDevice* CCompleteRecoveryScanPartitionDeviceSelectController::ScannedDevice()
{
    CSelectedDevice selection;
    GetSelection(&selection);
    return selection.GetDevice();
}

void CCompleteRecoveryScanPartitionDeviceSelectController::ShowPartitionsOnPage()
{
    CSelectedDevice selection;
    GetSelection(&selection);
    if (m_page) m_page->ShowVolumePartitions(m_partitions, selection.GetVolume());
}

// Without the device chosen on the previous page, 0 is returned before Reset, so the current
// results stay. Each loaded scanner is given the loaded hit list and the device before the
// partitions are shown.
int CCompleteRecoveryScanPartitionDeviceSelectController::RestoreState(IRSData* stream, IDIRBuildCallback*)
{
    IStorageDevice* device = ScannedDevice();
    if (!device) return 0;
    Reset();
    CSearchControllerList loaded;
    LoadSearchControllers(loaded, stream);
    for (IFileSystemSearchController* scanner : loaded) m_scanners.emplace_back(scanner);
    m_hits.reset(LoadRawFileList(stream));
    for (auto& scanner : m_scanners) {
        scanner->SetRawFileList(m_hits.get());
        scanner->SetDevice(device);
    }
    LoadSearchedPartitions(m_partitions, stream);
    ShowPartitionsOnPage();
    return 1;
}

int CCompleteRecoveryScanPartitionDeviceSelectController::GetTickedCount() const
{
    return m_page ? m_page->GetCheckedCount() : 0;
}

bool CCompleteRecoveryScanPartitionDeviceSelectController::LeavesOutPartitionsWithFiles() const
{
    if (!m_page) return false;
    const int rows = m_page->GetRowCount();
    std::vector<const CSearchedPartitionInfo*> ticked, others;
    for (int row = 0; row < rows; ++row)
        if (const CSearchedPartitionInfo* partition = m_page->GetRowPartition(row))
            (m_page->IsRowChecked(row) ? ticked : others).push_back(partition);
    const auto overlaps = [](const CSearchedPartitionInfo* a, const CSearchedPartitionInfo* b) {
        // The ranges are half-open, and a partition with zero sectors counts as one sector. For
        // example, a partition at 100 with 0 sectors is [100,101), and it overlaps [100,150).
        const uint64_t aEnd = a->u64StartSector + std::max<uint64_t>(a->u64SectorsCount, 1);
        const uint64_t bEnd = b->u64StartSector + std::max<uint64_t>(b->u64SectorsCount, 1);
        return a->u64StartSector < bEnd && b->u64StartSector < aEnd;
    };
    // Two ticked partitions that overlap are a volume and the one formatted over it: the user sees both before
    // either is built.
    for (size_t i = 0; i < ticked.size(); ++i)
        for (size_t j = i + 1; j < ticked.size(); ++j)
            if (!ticked[i]->bWholeDisk && !ticked[j]->bWholeDisk && overlaps(ticked[i], ticked[j])) return true;
    // True when an unticked partition with a positive rank overlaps no ticked one. For example,
    // with [0,1000) ticked, an unticked partition at 2048 with rank 2.5 gives true.
    return std::any_of(others.begin(), others.end(), [&](const CSearchedPartitionInfo* other) {
        // The search's evidence of files (its score), since what a partition holds is known only once built.
        return other->dRank > 0.0 &&
               std::none_of(ticked.begin(), ticked.end(), [&](const auto* t) { return overlaps(t, other); });
    });
}

uint64_t CCompleteRecoveryScanPartitionDeviceSelectController::GetListedCount() const
{
    // A negative row count is clamped to 0.
    return m_page ? uint64_t(std::max(0, m_page->GetRowCount())) : 0;
}

bool CCompleteRecoveryScanPartitionDeviceSelectController::next()
{
    // The user ticked on the page: Back from the found files returns to it.
    const BuildOutcome outcome = BuildTickedPartitions(!m_shown);
    // Refused and Cancelled keep this page open.
    return outcome == BuildOutcome::Shown || outcome == BuildOutcome::NoFiles;
}

CCompleteRecoveryScanPartitionDeviceSelectController::BuildOutcome
CCompleteRecoveryScanPartitionDeviceSelectController::BuildTickedPartitions(bool passedThrough)
{
    IWizardServices* services = GetWizardServices();
    const int rows = m_page ? m_page->GetRowCount() : 0;
    if (rows <= 0) {
        if (m_page && m_values.noPartition) m_page->ShowMessage(m_values.noPartition, wizmsg::kIconInformation);
        return BuildOutcome::Refused;
    }
    // The counts are checked before the root is made, so a refusal leaves nothing behind.
    const int ticked = m_page->GetCheckedCount();
    if (ticked < 1) {
        m_page->ShowMessage(m_values.nothingTicked, wizmsg::kIconInformation);
        return BuildOutcome::Refused;
    }
    // The user is refused before anything is built, so a refused request leaves no root to delete.
    if (ticked > kMaxTicked) {
        m_page->ShowMessage(m_values.tooManyTicked, wizmsg::kIconInformation);
        return BuildOutcome::Refused;
    }
    IStorageDevice* device = ScannedDevice();
    if (!device) return BuildOutcome::Refused;
    CFileSystemNode* root = CreateRootNode();
    if (!root) return BuildOutcome::Refused;
    // Reported only while a mark is set. Activate sets the mark, and a build that finds no files,
    // or whose files are shown, clears it.
    if (m_timeMark != 0) services->ReportTimedEvent(m_values.eventBuildStarted, plat::GetTickCount() - m_timeMark);

    // The ticked partitions in row order, taken on this thread before the build starts.
    // Every row's partition as well: a volume formatted over one that is built tells the files it wrote over.
    std::vector<std::pair<int, CSearchedPartitionInfo*>> chosen;
    CSearchedPartitionList found;
    for (int row = 0; row < rows; ++row)
        if (CSearchedPartitionInfo* partition = m_page->GetRowPartition(row)) {
            found.push_back(partition);
            if (m_page->IsRowChecked(row)) chosen.emplace_back(row, partition);
        }
    CSearchControllerList scanners;
    for (auto& scanner : m_scanners) scanners.push_back(scanner.get());

    m_timeMark = plat::GetTickCount();
    bool stopped = false;
    // A search of a whole disk or image has no label of its own to name the partitions' folders by: each
    // carries the label of its own file system, as the lost-partition search's folders do. The builds read
    // the source's name on this worker only.
    CRecoverySettings* settings = GetRecoverySettings();
    // When no source name is set, each build gets its partition's own label. The user's value is
    // put back after each build.
    const std::string sourceBefore = settings->m_selectedSourceName;
    const bool labelEach = sourceBefore.empty();
    bytes::ParseCounters losses; // what the builds passed over, told with the save
    // RunBuild returns true when the user cancels. The lambda writes root, losses and stopped,
    // which are read only after RunBuild returns.
    const bool cancelled = m_page->RunBuild([&](IDIRBuildCallback* callback) {
        int built = 0;
        for (const auto& [row, partition] : chosen) {
            services->LogBuildDirectory(row);
            bytes::ParseResult result;
            if (labelEach) settings->m_selectedSourceName = FoundPartitionLabel(device, *partition);
            // built, the number of trees attempted so far, is passed along with every found
            // partition.
            CFileSystemNode* tree = BuildFoundVolumeTree(scanners, found, partition, device, built, callback, &result);
            if (labelEach) settings->m_selectedSourceName = sourceBefore;
            // A partial tree is kept as well; failures are only logged.
            if (tree) root->AddChild(tree);
            losses.Add(result.counters);
            if (!result.ok() && result.status != bytes::ParseStatus::Cancelled)
                LogError("Directory build of row %d: %s, %s\n", row, tree ? "a partial tree" : "no tree",
                         bytes::ParseStatusName(result.status));
            if (result.counters.corruptSkipped != 0)
                LogError("Directory build of row %d: %llu records or entries could not be brought back\n", row,
                         static_cast<unsigned long long>(result.counters.corruptSkipped));
            ++built;
            // A cancelled status or a cancel request stops the loop. The trees already added are
            // freed along with root below.
            if (result.status == bytes::ParseStatus::Cancelled || (callback && callback->CheckCancel() == -1)) {
                stopped = true;
                break;
            }
        }
    });
    if (cancelled || stopped) {
        services->ReportTimedEvent(m_values.eventBuildCancelled, plat::GetTickCount() - m_timeMark);
        DeleteFoundTree(root);
        return BuildOutcome::Cancelled;
    }
    // A file found by its signature in one volume's tree that lies in a file of another's is that file.
    std::vector<CFileSystemNode*> trees;
    for (CFileNode* child = root->GetFirstChild(); child; child = child->GetNextSibling())
        if (child->IsFileSystemNode()) trees.push_back(static_cast<CFileSystemNode*>(child));
    // The device's sector size is passed along with the trees.
    DropRawFilesInOtherVolumesFiles(trees, uint32_t(device->GetSectorSize()));
    const int mode = GetRecoverySettings()->m_recoveryMode;
    if (mode == kModeFormat || mode == kModePartition)
        services->ReportTimedEvent(mode == kModeFormat ? kEventBuiltFormat : kEventBuiltPartition,
                                   plat::GetTickCount() - m_timeMark);

    root->RecomputeStatistics();
    FileTreeStatistics statistics;
    // With no statistics or no file, the tree is dropped. The first ticked partition whose table
    // is unreadable gets its own message; otherwise the generic no-files message is shown.
    if (!root->GetStatistics(statistics) || statistics.files < 1) {
        DeleteFoundTree(root);
        // A partition whose master file table or FAT lies on failing sectors is why: the user is told which.
        for (const auto& [row, partition] : chosen) {
            const UnreadTable table = FindUnreadableTable(device, partition->u64StartSector);
            if (table == UnreadTable::None) continue;
            m_page->ShowNoFilesUnreadableTable(table, GetFileSystemName(partition->nFileSystemKind),
                                               partition->u64StartSector);
            m_timeMark = 0;
            return BuildOutcome::NoFiles;
        }
        m_page->ShowMessage(kNoFilesFound, wizmsg::kIconInformation);
        m_timeMark = 0;
        return BuildOutcome::NoFiles;
    }
    LogInfo("CCompleteRecoveryScanPartitionDeviceSelectController::next begin!\n");
    CFileSelectController* files = GetFileSelectController();
    // When this page was passed through, Back from the found files goes to the device page.
    files->SetPrevious(passedThrough ? m_previous : this);
    files->SetRoot(root, losses);
    files->Activate();
    LogInfo("CCompleteRecoveryScanPartitionDeviceSelectController::next end!\n");
    m_timeMark = 0;
    return BuildOutcome::Shown;
}

CCompleteRecoveryScanPartitionDeviceSelectController* GetCompleteRecoveryScanPartitionDeviceSelectController()
{
    // A function-local static: one controller per process, built on the first call.
    static CCompleteRecoveryScanPartitionDeviceSelectController controller;
    return &controller;
}
