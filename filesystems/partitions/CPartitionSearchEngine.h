// The lost-partition search: reads the whole disk once, in order, and offers every sector that one of the
// file-system tests lets through (a boot-sector signature, an OEM id, a superblock magic) to that test, so a
// partition is found wherever a tool put it: on a cylinder or one track after it, at 64 KiB, 1 MiB or 4 KiB,
// primary or logical. Each partition that begins there is reported through IPartitionSearchCallback. The
// generators of single candidate sectors (IPartitionSearchAlgorithm) can still be added for a narrower search.
// Run searches on a worker thread while the calling thread keeps its interface alive.
#pragma once

#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/partitions/IPartitionFileSystemSearchController.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

class IPartitionSearchAlgorithm;
class IPartitionSearchCallback;
class IStorageDevice;

enum class PartitionSearchResult {
    Finished,  // every candidate was probed
    Cancelled, // the callback's IsCancelled stopped it; what was reported stays reported
    Failed,    // nothing was searched: no usable disk or callback, or the worker could not start (GetError)
};

// One search per engine. The disk and the file-system tests are the caller's and must outlive the search; the
// window devices of the reported records belong to whoever keeps the records (the engine never frees one).
class CPartitionSearchEngine {
public:
    // Runs on the thread that called Run, about every 10 ms while the worker searches.
    using MessagePump = std::function<void()>;

    CPartitionSearchEngine();
    virtual ~CPartitionSearchEngine();
    CPartitionSearchEngine(const CPartitionSearchEngine&) = delete;
    CPartitionSearchEngine& operator=(const CPartitionSearchEngine&) = delete;

    // Keeps the disk and its size. False (and no disk) when it has no sectors or no sector size.
    bool SetDevice(IStorageDevice* disk);
    // Tests are offered each candidate in the order added; the first that accepts it wins.
    void AddFileSystemController(IPartitionFileSystemSearchController* controller);
    // The search of every sector (the whole-disk pass). Every alignment of every geometry is among its
    // sectors, so the disk's heads per cylinder no longer matter. Call after SetDevice.
    void AddAlgorithms(int heads);
    void AddWholeDiskPass() { m_wholeDiskPass = true; }
    // Single candidate sectors, probed before the whole-disk pass when both are asked for.
    void AddAlgorithm(std::unique_ptr<IPartitionSearchAlgorithm> algorithm);

    // The search on a worker thread; the calling thread runs pump until it is done. Failed, with the reason
    // logged and in GetError, when the worker cannot be started.
    PartitionSearchResult Run(IPartitionSearchCallback* callback, const MessagePump& pump = {});
    // The search on the calling thread (what the worker runs).
    PartitionSearchResult Search(IPartitionSearchCallback* callback);

    // The progress range: candidates of all algorithms, and the blocks of the whole-disk pass.
    uint64_t GetCandidateCount() const;
    // The bytes the whole-disk pass reads at a time.
    static constexpr uint64_t kPassBlockBytes = 4 * 1024 * 1024;
    bool IsDone() const { return m_done.load(); }
    const std::string& GetError() const { return m_error; }

protected:
    // Starts body on a new thread; false when the system refuses one. Overridden by tests.
    virtual bool StartWorker(std::thread& worker, std::function<void()> body);

private:
    bool Probe(uint64_t sector);
    // Offers what was read at the sector to the tests; prescreened: only to those whose MayBeginAt agrees.
    bool Offer(std::span<const uint8_t> bytes, uint64_t sector, bool prescreened);
    // Reads [first, first + count) into the buffer; a part that cannot be read is left as zeros.
    void ReadPassBlock(uint8_t* buffer, uint64_t first, uint64_t count);
    PartitionSearchResult SearchWholeDisk();
    uint64_t PassBlockSectors() const;
    bool SkippedAsProbedBefore(size_t algorithmIndex, uint64_t sector) const;
    // Reports m_record (its window then the callback's); false, with the window freed, when a partition of its
    // family was reported at its start already.
    bool Report(uint64_t sector);
    // The partitions the tests can tell only once the whole disk was read.
    void ReportPartitionsFoundLate();

    IStorageDevice* m_disk = nullptr;
    uint64_t m_diskSectors = 0;
    int32_t m_sectorSize = 0;
    std::vector<IPartitionFileSystemSearchController*> m_controllers;
    std::vector<std::unique_ptr<IPartitionSearchAlgorithm>> m_algorithms;
    bool m_wholeDiskPass = false;
    CLostPartitionRecord m_record;
    // Shared by every record reported, filled when the search ends.
    std::shared_ptr<CLostSearchVolumes> m_searchVolumes;
    std::vector<uint8_t> m_buffer;
    std::set<uint64_t> m_reported;             // starts already reported (a sector two generators both reach)
    std::vector<FoundPartitionExtent> m_found; // where the reported partitions lie
    std::atomic<bool> m_done{false};
    IPartitionSearchCallback* m_callback = nullptr;
    std::string m_error;
};
