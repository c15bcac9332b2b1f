// A window-less owner of one lost-partition search.
#include "filesystems/partitions/CLostPartitionSearchRunner.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/common/IPartitionSearchCallback.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/partitions/IPartitionFileSystemSearchController.h"
#include "platform/Log.h"

#include <system_error>

// Counts progress into the runner's atomics and keeps a copy of every record found.
class CLostPartitionSearchRunner::Callback : public IPartitionSearchCallback {
public:
    explicit Callback(CLostPartitionSearchRunner& owner) : m_owner(owner) {}
    void PumpMessages() override {}
    // Step and AdvanceOne each count one candidate; SetPos overwrites the count, reading negatives
    // as 0.
    void Step() override { ++m_owner.m_processed; }
    int IsCancelled() override { return m_owner.m_cancelled.load() ? 1 : 0; }
    void SetStep(int) override {}
    void AdvanceOne() override { ++m_owner.m_processed; }
    // A reversed range gives a total of 0 rather than wrapping.
    void SetRange(uint64_t low, uint64_t high) override { m_owner.m_total = high >= low ? high - low : 0; }
    void SetPos(int pos) override { m_owner.m_processed = uint64_t(pos < 0 ? 0 : pos); }
    void Reserved() override {}
    // The record is copied under m_lock, because the worker calls this while other threads may
    // call GetFoundCount or TakeRecords.
    void OnPartitionFound(const CLostPartitionRecord* record) override
    {
        if (!record) return;
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        m_owner.m_records.push_back(*record);
    }

private:
    CLostPartitionSearchRunner& m_owner;
};

CLostPartitionSearchRunner::CLostPartitionSearchRunner() : m_callback(std::make_unique<Callback>(*this))
{
    // One scanner per registry kind that supplies a factory; Start hands them to the engine.
    for (const FileSystemKindInfo& fs : FileSystemKinds())
        if (fs.makeLostPartitionScanner) m_scanners.push_back(fs.makeLostPartitionScanner());
}

CLostPartitionSearchRunner::~CLostPartitionSearchRunner()
{
    // A worker still joinable is cancelled and joined before the members it uses are destroyed.
    if (m_worker.joinable()) {
        Cancel();
        m_worker.join();
    }
    // Only records never taken are deleted here; TakeRecords hands their devices to the caller.
    for (CLostPartitionRecord& record : m_records) delete record.pDevice;
}

bool CLostPartitionSearchRunner::Start(IStorageDevice* disk, int heads)
{
    // A runner starts once: a live worker or a set m_done, which earlier failures also set,
    // refuses another start.
    if (m_worker.joinable() || m_done) {
        m_error = "the search has already been started";
        return false;
    }
    if (!m_engine.SetDevice(disk)) {
        m_error = "the disk has no readable sectors";
        m_done = true;
        return false;
    }
    for (const auto& scanner : m_scanners) m_engine.AddFileSystemController(scanner.get());
    m_engine.AddAlgorithms(heads);
    // The total is set before the thread starts, so pollers see it at once; SetRange from the
    // engine may replace it.
    m_total = m_engine.GetCandidateCount();
    try {
        m_worker = std::thread([this] {
            // Read losses on the worker are gathered into m_losses, and Wait hands them to the
            // waiting thread.
            CReadLossRelay::Collector losses(m_losses);
            m_result = m_engine.Search(m_callback.get());
            m_done = true;
        });
    } catch (const std::system_error& e) {
        m_error = std::string("the search thread could not be started: ") + e.what();
        LogError("Lost-partition search: %s", m_error.c_str());
        m_done = true;
        return false;
    }
    return true;
}

PartitionSearchResult CLostPartitionSearchRunner::Wait()
{
    // When never started, nothing is joined and the default Failed is returned.
    if (m_worker.joinable()) m_worker.join();
    m_losses.Deliver();
    // The engine's error is copied only when no earlier error was recorded.
    if (m_result == PartitionSearchResult::Failed && m_error.empty()) m_error = m_engine.GetError();
    return m_result;
}

size_t CLostPartitionSearchRunner::GetFoundCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records.size();
}

uint64_t CLostPartitionSearchRunner::GetUnreadableStarts() const
{
    // Zero until the search has ended.
    if (!m_done) return 0;
    uint64_t total = 0;
    for (const auto& scanner : m_scanners) total += scanner->GetUnreadableStarts();
    return total;
}

std::vector<CLostPartitionRecord> CLostPartitionSearchRunner::TakeRecords()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<CLostPartitionRecord> out;
    // The swap leaves the runner with no records, so its destructor deletes none of those handed
    // out.
    out.swap(m_records);
    return out;
}

PartitionSearchResult CLostPartitionSearchRunner::SearchDisk(IStorageDevice* disk, int heads,
                                                             std::vector<CLostPartitionRecord>& found,
                                                             std::string* error, uint64_t* unreadableStarts)
{
    CLostPartitionSearchRunner runner;
    PartitionSearchResult result = PartitionSearchResult::Failed;
    if (runner.Start(disk, heads)) result = runner.Wait();
    if (error) *error = runner.GetError();
    if (unreadableStarts) *unreadableStarts = runner.GetUnreadableStarts();
    // The records, and ownership of their devices, are appended to found, which is not cleared
    // first.
    for (CLostPartitionRecord& record : runner.TakeRecords()) found.push_back(record);
    return result;
}
