// Stand-ins of the road controller tests: a wizard sheet that records the pages asked for, a device page
// whose rows are plain records and whose posted tasks run when the test says, a scan-partition page whose
// ticks the test sets, and a found-file page that owns the tree it is shown.
#pragma once

#include "controller/IDeviceSelectView.h"
#include "controller/IFileSelectView.h"
#include "controller/IScanPartitionView.h"
#include "controller/IWizardSheet.h"
#include "controller/MessageBoxTypes.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace roadtest {

// A file of tests/fixtures.
inline std::string Fixture(const std::string& name)
{
    // Joins the fixture name to the tests/fixtures folder under SALVIX_SOURCE_DIR, which the build
    // must define; whether the file exists is not checked here.
    return std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// Each page asked for is appended in order, so tests read the latest with pages.back(); every
// other call does nothing, and no current controller is ever reported.
class FakeSheet : public IWizardSheet {
public:
    std::vector<int> pages;
    void SetActivePage(WIZARD_PAGE page) override { pages.push_back(page); }
    void EnableNextButton(bool) override {}
    IWizardPageController* GetCurrentController() override { return nullptr; }
    int GetCurrentHelpContextId() override { return 0; }
};

// The base is virtual, so a class that derives from this and from another view sharing
// IDeviceSelectView as a virtual base holds a single copy of it.
class FakeDeviceView : public virtual IDeviceSelectView {
public:
    std::vector<DeviceRow> rows;
    int selected = -1;
    std::vector<unsigned> messages;
    int refreshes = 0, refreshEnds = 0, hints = 0;
    bool tickHint = false;
    std::string imageToOpen;

    void ClearRows() override { rows.clear(); }
    void AddRow(const DeviceRow& row) override { rows.push_back(row); }
    // An index at or past the end counts as no selection: with rows empty, selected 0 gives -1.
    int GetSelectedRow() override { return selected < int(rows.size()) ? selected : -1; }
    // A row whose item is null reads the same as an index outside the rows; both give nullptr.
    void* GetRowItem(int row) override { return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].item : nullptr; }
    void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
    void BeginRefresh() override { ++refreshes; }
    void EndRefresh() override { ++refreshEnds; }
    // The worker thread calls this, so the queue is guarded by m_lock; tasks only run when the
    // test calls RunPosted.
    void PostToInterfaceThread(std::function<void()> task) override
    {
        std::lock_guard lock(m_lock);
        m_posted.push_back(std::move(task));
    }
    // Only string 280 is known; every other id gives "?".
    std::string LoadString(unsigned id) override { return id == 280 ? "Image File, " : "?"; }
    int ShowMessage(unsigned id, unsigned) override
    {
        messages.push_back(id);
        return wizmsg::kAnswerOk;
    }
    // Every call is counted, and the answer is whatever tickHint holds.
    bool ShowFormatRecoveryHint() override
    {
        ++hints;
        return tickHint;
    }
    std::string ChooseImageToOpen() override { return imageToOpen; }
    CreatedImage RunCreateImage(IStorageDevice*, const std::string&, int) override { return {}; }

    // Delivers what the worker queued, as the interface thread's event loop would.
    void RunPosted()
    {
        // The queue is swapped out under the lock and run outside it, so a task that posts again
        // does not deadlock and lands in the next RunPosted.
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_lock);
            tasks.swap(m_posted);
        }
        for (auto& t : tasks) t();
    }

private:
    std::mutex m_lock;
    std::vector<std::function<void()>> m_posted;
};

class FakeFileView : public IFileSelectView {
public:
    CFileSystemNode* root = nullptr;
    std::vector<unsigned> messages;
    int answer = wizmsg::kAnswerYes;
    // The view owns the shown tree and frees it on destruction.
    ~FakeFileView() override { ClearRoot(); }
    void ShowRoot(CFileSystemNode* r) override
    {
        // The tree shown before is freed before the new root is taken.
        ClearRoot();
        root = r;
    }
    void ClearRoot() override
    {
        DeleteFoundTree(root);
        root = nullptr;
    }
    CFileSystemNode* GetRoot() override { return root; }
    int ShowMessage(unsigned id, unsigned) override
    {
        messages.push_back(id);
        return answer;
    }
    void SetWaitCursor(bool) override {}
};

// The scan page: rows as ShowVolumePartitions gives them, ticked as recommended; builds run at once.
class FakeScanPage : public IScanPartitionView {
public:
    struct Row {
        CSearchedPartitionInfo* partition;
        bool checked;
    };
    std::vector<Row> rows;
    std::vector<unsigned> messages;
    struct UnreadTableMessage {
        UnreadTable table;
        std::string fileSystem;
        uint64_t startSector;
    };
    std::vector<UnreadTableMessage> unreadTables;
    int answer = wizmsg::kAnswerYes;
    int builds = 0;
    bool cancelBuild = false;

    void ShowVolumePartitions(const CSearchedPartitionList& partitions, const VolumeDeviceRecord*) override
    {
        rows.clear();
        // A row starts ticked only when bRecommended is exactly 1.
        for (CSearchedPartitionInfo* p : partitions) rows.push_back({p, p->bRecommended == 1});
    }
    void ShowDiskPartitions(const CSearchedPartitionList& partitions, const DiskDeviceRecord* disk) override
    {
        ShowVolumePartitions(partitions, nullptr);
        // shownDisk is set after the rows, since ShowVolumePartitions leaves it unchanged; a
        // volume list shown through ShowVolumePartitions keeps the disk from an earlier call.
        shownDisk = disk;
    }
    const DiskDeviceRecord* shownDisk = nullptr;
    void ClearPartitions() override { rows.clear(); }
    int GetRowCount() override { return int(rows.size()); }
    int GetCheckedCount() override
    {
        int n = 0;
        // Each ticked row adds 1, so five rows with two ticked give 2.
        for (const Row& r : rows) n += r.checked;
        return n;
    }
    bool IsRowChecked(int row) override { return rows[size_t(row)].checked; }
    CSearchedPartitionInfo* GetRowPartition(int row) override { return rows[size_t(row)].partition; }
    int ShowMessage(unsigned id, unsigned) override
    {
        messages.push_back(id);
        return answer;
    }
    void ShowNoFilesUnreadableTable(UnreadTable table, const std::string& fileSystem, uint64_t startSector) override
    {
        unreadTables.push_back({table, fileSystem, startSector});
    }
    void SetWaitCursor(bool) override {}
    bool RunBuild(const std::function<void(IDIRBuildCallback*)>& work) override
    {
        ++builds;
        // Every call counts in builds, but the work runs, with a null callback, only when
        // cancelBuild is false; the return value is true exactly when the build is treated as
        // cancelled.
        if (!cancelBuild) work(nullptr);
        return cancelBuild;
    }
};

} // namespace roadtest
