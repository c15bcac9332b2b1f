// One file system's test of a candidate sector of the lost-partition search: does a partition of this file
// system begin here, and if so its kind, size, label and a window device over it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CSearchedPartitionInfo;
class IStorageDevice;
struct CLostPartitionRecord;

// Where a partition the search reported lies, as a test that reports partitions at the end of the search sees it.
struct FoundPartitionExtent {
    uint64_t start = 0;
    uint64_t sectors = 0;
    int32_t kind = 7;
    // Found by a copy standing in for its own first sectors: something else was written there since.
    bool firstSectorsStoodIn = false;
};

// Used by one search thread at a time.
class IPartitionFileSystemSearchController {
public:
    virtual ~IPartitionFileSystemSearchController() = default;
    // The disk searched; not owned.
    virtual void SetDevice(IStorageDevice* disk) = 0;
    virtual void Begin() {}
    virtual void End() {}
    // bytes: what was read at the sector, at least one whole sector of the disk (4 KiB when the read allowed).
    // Non-zero when a partition of this file system begins at the sector; the record is then filled, its
    // pDevice a new partition window over the disk that the record's final holder deletes.
    virtual int CheckSector(std::span<const uint8_t> bytes, uint64_t sector, CLostPartitionRecord& record) = 0;
    // Every sector the whole-disk pass reads, a block at a time in disk order (first: the block's first sector,
    // bytes: whole sectors), for a test that gathers evidence spread over the disk.
    virtual void LookAtBlock(std::span<const uint8_t> bytes, uint64_t first)
    {
        (void)bytes;
        (void)first;
    }
    // Partitions that only the whole disk's evidence shows (no one sector begins them), after End: each record
    // filled as CheckSector fills it. found: the partitions the search reported until then.
    virtual void TakePartitionsFoundLate(std::span<const FoundPartitionExtent> found,
                                         std::vector<CLostPartitionRecord>& records)
    {
        (void)found;
        (void)records;
    }
    // After TakePartitionsFoundLate: the volumes the whole-disk evidence showed that no record of this test stands
    // for (see CLostSearchVolumes), appended to volumes.
    virtual void TakeVolumesWithoutRecord(std::vector<std::unique_ptr<CSearchedPartitionInfo>>& volumes)
    {
        (void)volumes;
    }
    // A look at what was read at a sector (as CheckSector gets it) that costs no read: false when no partition
    // of this file system can begin there. The whole-disk pass asks it of every sector and offers CheckSector
    // only those it lets through.
    // Starts refused only because what would confirm them could not be read (every copy of a FAT's first
    // sector, say): told to the user as unreadable, not as nothing found.
    virtual uint64_t GetUnreadableStarts() const { return 0; }
    virtual bool MayBeginAt(std::span<const uint8_t> bytes) const
    {
        (void)bytes;
        return true;
    }
};

// The size a found partition is given: what its file system states, but never past the disk's end (a size
// of 0 takes the rest of the disk).
inline uint64_t ClampPartitionSize(uint64_t stated, uint64_t start, uint64_t diskSectors)
{
    if (start >= diskSectors) return 0;
    const uint64_t room = diskSectors - start;
    return stated == 0 || stated > room ? room : stated;
}
