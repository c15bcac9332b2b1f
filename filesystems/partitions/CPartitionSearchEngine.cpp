// The candidate walk of the lost-partition search, its probes, and the worker that runs it.
#include "filesystems/partitions/CPartitionSearchEngine.h"
#include "core/devices/CPassOverScope.h"
#include "core/devices/ScanBlockRead.h"
#include "core/devices/CReadLossRelay.h"
#include "core/devices/CStorageDeviceWithCache.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/common/CLostSearchVolumes.h"
#include "filesystems/common/IPartitionSearchCallback.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/partitions/IPartitionFileSystemSearchController.h"
#include "filesystems/partitions/IPartitionSearchAlgorithm.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace {

// What each probe reads: the first sector of a candidate and, for the ext2 test, the superblock 1024 bytes on.
constexpr size_t kProbeBytes = 4096;

} // namespace

CPartitionSearchEngine::CPartitionSearchEngine() : m_searchVolumes(std::make_shared<CLostSearchVolumes>()) {}
CPartitionSearchEngine::~CPartitionSearchEngine() = default;

bool CPartitionSearchEngine::SetDevice(IStorageDevice* disk)
{
    m_disk = nullptr;
    m_diskSectors = 0;
    m_sectorSize = 0;
    if (!disk || disk->GetSectorCount() == 0 || disk->GetSectorSize() <= 0) return false;
    m_disk = disk;
    m_diskSectors = disk->GetSectorCount();
    m_sectorSize = disk->GetSectorSize();
    m_buffer.assign(std::max(kProbeBytes, size_t(m_sectorSize)), 0);
    return true;
}

void CPartitionSearchEngine::AddFileSystemController(IPartitionFileSystemSearchController* controller)
{
    if (controller) m_controllers.push_back(controller);
}

void CPartitionSearchEngine::AddAlgorithms(int heads)
{
    (void)heads;
    AddWholeDiskPass();
}

void CPartitionSearchEngine::AddAlgorithm(std::unique_ptr<IPartitionSearchAlgorithm> algorithm)
{
    if (algorithm) m_algorithms.push_back(std::move(algorithm));
}

uint64_t CPartitionSearchEngine::GetCandidateCount() const
{
    uint64_t total = 0;
    for (const auto& algorithm : m_algorithms) total += algorithm->GetCandidateCount();
    if (m_wholeDiskPass && m_disk) total += (m_diskSectors + PassBlockSectors() - 1) / PassBlockSectors();
    return total;
}

uint64_t CPartitionSearchEngine::PassBlockSectors() const
{
    return std::max<uint64_t>(1, kPassBlockBytes / uint64_t(std::max<int32_t>(m_sectorSize, 1)));
}

bool CPartitionSearchEngine::StartWorker(std::thread& worker, std::function<void()> body)
{
    try {
        worker = std::thread(std::move(body));
        return true;
    } catch (const std::system_error& e) {
        m_error = e.what();
        return false;
    }
}

PartitionSearchResult CPartitionSearchEngine::Run(IPartitionSearchCallback* callback, const MessagePump& pump)
{
    m_done = false;
    std::mutex lock;
    std::condition_variable finished;
    PartitionSearchResult result = PartitionSearchResult::Failed;
    CReadLossRelay losses;
    std::thread worker;
    const bool started = StartWorker(worker, [&] {
        const PartitionSearchResult r = [&] {
            CReadLossRelay::Collector collect(losses);
            return Search(callback);
        }();
        std::lock_guard<std::mutex> guard(lock);
        result = r;
        finished.notify_all();
    });
    if (!started) {
        // Told apart from a search that found nothing: the caller shows the error.
        if (m_error.empty()) m_error = "the search thread could not be started";
        LogError("Lost-partition search: %s", m_error.c_str());
        m_done = true;
        return PartitionSearchResult::Failed;
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        while (!m_done.load()) {
            guard.unlock();
            if (pump) pump();
            guard.lock();
            finished.wait_for(guard, std::chrono::milliseconds(10), [&] { return m_done.load(); });
        }
    }
    worker.join();
    losses.Deliver();
    return result;
}

bool CPartitionSearchEngine::SkippedAsProbedBefore(size_t algorithmIndex, uint64_t sector) const
{
    if (!m_algorithms[algorithmIndex]->IsSecondary()) return false;
    for (size_t i = 0; i < algorithmIndex; ++i)
        if (m_algorithms[i]->IsCandidate(sector)) return true;
    return false;
}

bool CPartitionSearchEngine::Probe(uint64_t sector)
{
    if (sector >= m_diskSectors || m_reported.count(sector)) return false;
    const uint64_t sectorSize = uint64_t(m_sectorSize);
    const uint64_t wanted = std::max<uint64_t>(1, kProbeBytes / sectorSize);
    const uint64_t count = std::min(wanted, m_diskSectors - sector);
    std::span<const uint8_t> bytes(m_buffer.data(), size_t(count * sectorSize));
    if (!m_disk->ReadSectors(m_buffer.data(), sector, count)) {
        // A bad sector among the look-ahead must not hide a readable boot sector.
        if (count == 1 || !m_disk->ReadSectors(m_buffer.data(), sector, 1)) return false;
        bytes = bytes.first(size_t(sectorSize));
    }
    return Offer(bytes, sector, false);
}

bool CPartitionSearchEngine::Offer(std::span<const uint8_t> bytes, uint64_t sector, bool prescreened)
{
    if (m_reported.count(sector)) return false;
    for (IPartitionFileSystemSearchController* controller : m_controllers) {
        if (prescreened && !controller->MayBeginAt(bytes)) continue;
        m_record = CLostPartitionRecord{};
        if (!controller->CheckSector(bytes, sector, m_record)) continue;
        m_reported.insert(sector);
        return Report(sector);
    }
    return false;
}

bool CPartitionSearchEngine::Report(uint64_t sector)
{
    // A copy that stands in for an unreadable start (a backup superblock, say) names a partition that
    // another copy may have named already. A volume of another family reported there is another volume: one
    // formatted over this one's first sectors since, which the copy outlived.
    if (m_record.u64StartSector != sector) {
        const int family = FileSystemFamilyOf(m_record.nFileSystemKind);
        const bool named = std::any_of(m_found.begin(), m_found.end(), [&](const FoundPartitionExtent& found) {
            return found.start == m_record.u64StartSector && FileSystemFamilyOf(found.kind) == family;
        });
        if (named) {
            delete m_record.pDevice;
            m_record.pDevice = nullptr;
            return false;
        }
        m_reported.insert(m_record.u64StartSector);
    }
    LogInfo("Lost partition found: kind %d, start %llu, %llu sectors, label \"%s\"", m_record.nFileSystemKind,
            static_cast<unsigned long long>(m_record.u64StartSector),
            static_cast<unsigned long long>(m_record.u64SectorCount), m_record.szLabel);
    m_found.push_back({m_record.u64StartSector, m_record.u64SectorCount, m_record.nFileSystemKind,
                       dynamic_cast<const CStandInSectorsDevice*>(m_record.pDevice) != nullptr});
    m_record.pSearchVolumes = m_searchVolumes;
    m_callback->OnPartitionFound(&m_record);
    // The window now belongs to the callback's copy.
    m_record.pDevice = nullptr;
    return true;
}

void CPartitionSearchEngine::ReportPartitionsFoundLate()
{
    for (IPartitionFileSystemSearchController* controller : m_controllers) {
        std::vector<CLostPartitionRecord> late;
        controller->TakePartitionsFoundLate(m_found, late);
        for (const CLostPartitionRecord& record : late) {
            m_record = record;
            // One found at a start reported already is that partition (a sector is offered to one test only).
            if (!m_reported.insert(record.u64StartSector).second) {
                delete m_record.pDevice;
                m_record.pDevice = nullptr;
                continue;
            }
            Report(record.u64StartSector);
        }
    }
    for (IPartitionFileSystemSearchController* controller : m_controllers)
        controller->TakeVolumesWithoutRecord(m_searchVolumes->volumes);
}

void CPartitionSearchEngine::ReadPassBlock(uint8_t* buffer, uint64_t first, uint64_t count)
{
    const uint64_t sectorSize = uint64_t(m_sectorSize);
    // What a failing stretch made the read pass over is read back, so that only failing sectors stay zero.
    if (ReadScanBlock(m_disk, buffer, first, count)) return;
    // A stretch that cannot be read: what can be read of it is read in 64 KiB pieces, then sector by sector;
    // the rest stays zero, where no test finds a start.
    const uint64_t piece = std::max<uint64_t>(1, 65536 / sectorSize);
    for (uint64_t at = 0; at < count; at += piece) {
        const uint64_t n = std::min(piece, count - at);
        uint8_t* into = buffer + at * sectorSize;
        if (m_disk->ReadSectors(into, first + at, n)) continue;
        for (uint64_t i = 0; i < n; ++i)
            if (!m_disk->ReadSectors(into + i * sectorSize, first + at + i, 1))
                std::fill_n(into + i * sectorSize, sectorSize, uint8_t(0));
    }
}

PartitionSearchResult CPartitionSearchEngine::SearchWholeDisk()
{
    const uint64_t sectorSize = uint64_t(m_sectorSize);
    const uint64_t block = PassBlockSectors();
    // Each block is read with the sectors that the tests of its last sectors look at (the ext2 superblock
    // 1024 bytes on), so no start is missed at a block's end.
    const uint64_t tail = std::max<uint64_t>(1, (kProbeBytes + sectorSize - 1) / sectorSize);
    const size_t look = size_t(std::max<uint64_t>(kProbeBytes, sectorSize));
    // Not zero-filled: every byte of it a block uses is read, or set to zero where it cannot be.
    const CStorageDeviceWithCache::Buffer buffer =
        CStorageDeviceWithCache::AllocateBuffer(size_t((block + tail) * sectorSize));
    for (uint64_t first = 0; first < m_diskSectors; first += block) {
        if (m_callback->IsCancelled()) return PartitionSearchResult::Cancelled;
        m_callback->Step();
        m_callback->PumpMessages();
        const uint64_t count = std::min(block + tail, m_diskSectors - first);
        ReadPassBlock(buffer.get(), first, count);
        const std::span<const uint8_t> read(buffer.get(), size_t(count * sectorSize));
        const uint64_t own = std::min(block, m_diskSectors - first);
        for (IPartitionFileSystemSearchController* controller : m_controllers)
            controller->LookAtBlock(read.first(size_t(own * sectorSize)), first);
        for (uint64_t i = 0; i < own; ++i) {
            const size_t offset = size_t(i * sectorSize);
            const std::span<const uint8_t> bytes = read.subspan(offset, std::min(look, read.size() - offset));
            bool maybe = false;
            for (IPartitionFileSystemSearchController* controller : m_controllers)
                if ((maybe = controller->MayBeginAt(bytes))) break;
            if (maybe) Offer(bytes, first + i, true);
        }
    }
    return PartitionSearchResult::Finished;
}

PartitionSearchResult CPartitionSearchEngine::Search(IPartitionSearchCallback* callback)
{
    PartitionSearchResult result = PartitionSearchResult::Finished;
    // The probes are a scan's reads: inside a failing stretch they pass over it instead of waiting it through.
    CPassOverScope passOver;
    m_callback = callback;
    if (!m_disk || !callback) {
        m_error = !m_disk ? "no disk to search" : "no callback";
        result = PartitionSearchResult::Failed;
    } else {
        for (IPartitionFileSystemSearchController* controller : m_controllers) controller->SetDevice(m_disk);
        for (IPartitionFileSystemSearchController* controller : m_controllers) controller->Begin();
        callback->SetRange(0, GetCandidateCount());
        callback->SetStep(1);
        for (size_t a = 0; a < m_algorithms.size() && result == PartitionSearchResult::Finished; ++a) {
            IPartitionSearchAlgorithm& algorithm = *m_algorithms[a];
            const uint64_t candidates = algorithm.GetCandidateCount();
            for (uint64_t k = 0; k < candidates; ++k) {
                if (callback->IsCancelled()) {
                    result = PartitionSearchResult::Cancelled;
                    break;
                }
                callback->Step();
                callback->PumpMessages();
                const uint64_t sector = algorithm.NextCandidate();
                if (SkippedAsProbedBefore(a, sector)) continue;
                Probe(sector);
                if (!algorithm.ProbesTrackOffset()) continue;
                callback->PumpMessages();
                Probe(sector + kSectorsPerTrack);
            }
        }
        if (result == PartitionSearchResult::Finished && m_wholeDiskPass) result = SearchWholeDisk();
        if (result == PartitionSearchResult::Finished) {
            for (IPartitionFileSystemSearchController* controller : m_controllers) controller->End();
            ReportPartitionsFoundLate();
        }
    }
    m_callback = nullptr;
    m_done = true;
    return result;
}
