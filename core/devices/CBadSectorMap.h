// The bad-sector map of one disk, volume or image file, and the bad-sector-aware read through it. A read that
// fails is read again in ever smaller pieces down to single sectors, so that only the sectors that really fail
// are lost; a stretch of failing sectors is crossed by skipping ahead over ever longer distances, past the end
// of the request too, so that the next read of the stretch finds it known. The sectors passed over stay
// passed over for a scan's reads (CPassOverScope); any other read needs them and reads them again: trimmed from
// the edges of the passed-over part inward until a sector fails at each edge, then the middle scraped in ever
// smaller pieces down to single sectors. Only a run of failures in a row counts as dead and is crossed by
// probes, the sectors between them given up unread. Every sector handed out as zeros is reported to the reading thread's
// CReadLossScope. With skipping on, the map keeps all this for the whole run, so that a dead region costs a
// number of failed reads that grows with the number of regions, not with their length.
#pragma once

#include "platform/BlockDevice.h"
#include "platform/Sync.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// An area of sectors, first to end inclusive; skipped: passed over unread inside a failing stretch (its
// sectors may be good), otherwise every sector of it failed to read. trimmed (with skipped): lies inside a run
// of failures in a row, between two failed sectors, and is given up: not read again.
struct BadSectorRange {
    uint64_t first = 0;
    uint64_t end = 0;
    bool skipped = false;
    bool trimmed = false;
    // (with skipped) passed over by a scan that gave up on its request after scattered failures: no part of a
    // failing stretch.
    bool gaveUp = false;
};

// Safe to share between threads: every operation holds the map's lock.
class CBadSectorMap {
public:
    CBadSectorMap() = default;

    // Reads count sectors of the map's unit at first. error receives 0, or the Windows number of the first
    // failed read (also when the call then succeeds by skipping). The sectors that cannot be read are zero
    // and reported to the thread's CReadLossScope, the others are read. With skip on that is a success and
    // the lost sectors are recorded (recorded ones are not read again); with skip off it is a failure. A
    // device that is not ready, or a request past the device's end, fails either way (bytes not read are
    // zero). An oversized count (count x unit not below 2^32) is refused before the buffer is touched.
    bool ReadSector(plat::IBlockDevice* handle, void* buffer, uint64_t first, uint64_t count, bool skip,
                    uint32_t* error);

    // How a request crosses failing sectors: read again in pieces of at most this many bytes, halved down to
    // single sectors; after this many failing sectors in a row the reading skips ahead; and at most this many
    // failed reads are made for one request of a scan (for any other read: in a row, with no good read between
    // them) before the rest of it is passed over unread.
    static constexpr uint32_t kRescueChunkBytes = 65536;
    static constexpr int kBadRunBeforeSkip = 16;
    static constexpr int kMaxFailedReadsPerRequest = 128;
    // A skip ahead reaches at most this share of the device (1/100), so that the good sectors after a dead
    // region are not passed over for long.
    static constexpr uint64_t kMaxSkipDivisor = 100;
    // Successful reads remembered, touching ones joined: a failure after a recorded stretch with none of them in
    // between continues that stretch (nothing good is known between them) instead of starting a new one. Held
    // to this many stretches (the lowest dropped first), one per gap between failing runs, so that the many
    // reads of a block with scattered failures do not push out what showed the runs before it apart.
    static constexpr size_t kGoodStretchesKept = 65536;

    // Whether a recorded range overlaps [first, end] (both inclusive).
    bool IsInBadRange(uint64_t first, uint64_t end);

    // Windows numbers: 0 on success (also when the first sector is already a key: the older range is kept),
    // 8 when out of memory.
    uint32_t AddRange(BadSectorRange range);
    // Sectors recorded (failed and skipped ones).
    uint64_t GetRecordedSectors();
    std::optional<BadSectorRange> FindRange(uint64_t first);
    // Copies the range keyed by first into *range; false when there is none.
    bool GetRange(uint64_t first, BadSectorRange* range);
    // The first sectors of all ranges in ascending order; 87 for a null output.
    uint32_t GetRanges(std::vector<uint64_t>* firsts);
    void RemoveRange(uint64_t first);
    void Clear();
    size_t GetRangeCount();

    void SetUnit(uint32_t bytesPerSector);
    uint32_t GetUnit();

private:
    enum class Span { kRead, kLost, kFailed };
    enum class Kind { kGood, kFailed, kSkipped, kTrimmed, kGaveUp };
    // What one request lost so far (sectors of the device), zeroed and reported when it ends.
    using LostParts = std::vector<BadSectorRange>;
    struct Request {
        plat::IBlockDevice* handle;
        uint8_t* out;
        uint64_t first;
        uint64_t count;
        uint64_t unit;
        bool record;  // skipping on: what is found goes into the map
        bool needAll; // not a scan's read: passed-over sectors are read again
        int failures = 0;
        LostParts lost;
        uint8_t* At(uint64_t sector) const;
    };
    // Reads sectors [first, first + count) into out; on a failure the sectors are rescued one by one.
    Span ReadSpan(Request& request, uint64_t first, uint64_t count, uint32_t* error);
    // inStretch: the sector before first failed just now, inside a recorded stretch.
    Span Rescue(Request& request, uint64_t first, uint64_t count, bool inStretch = false);
    // Reads the passed-over sectors a to b again: from both edges inward up to the first failing sector at each,
    // then the middle in pieces down to single sectors; only a run of failures in a row is crossed by probes
    // and given up between them. What of it the request still lacks goes to still.
    void Trim(Request& request, uint64_t a, uint64_t b, LostParts& still);
    // The recorded range that holds sector, if any.
    std::optional<BadSectorRange> RangeHolding(uint64_t sector);
    bool ReadWhole(plat::IBlockDevice* handle, uint8_t* out, uint64_t first, uint64_t count, uint32_t* error);
    // Notes sectors lost by the request (and, when it records, in the map); gaveUp: passed over by a scan that
    // gave up after scattered failures, no failing stretch.
    void Lose(Request& request, uint64_t first, uint64_t count, bool skipped, bool gaveUp = false);
    // The recorded sectors within [first, last], in order, overlaps resolved.
    std::vector<BadSectorRange> RecordedParts(uint64_t first, uint64_t last);
    // The first sector of the recorded area that ends right before sector (contiguous ranges joined), or
    // UINT64_MAX when there is none. An area that ends further before it counts when no successful read
    // touched the sectors in between.
    uint64_t RecordedAreaBefore(uint64_t sector);
    // The first sector of the recorded area that ends right before sector (RecordedAreaBefore) when the sector
    // before it is known to fail and the area is at least kBadRunBeforeSkip long: a dead run; else UINT64_MAX.
    uint64_t DeadAreaBefore(uint64_t sector);
    void NoteGood(uint64_t first, uint64_t count);
    // Sets [first, end] to kind (kGood removes it); with overwrite off only sectors not recorded yet change.
    void Mark(uint64_t first, uint64_t end, Kind kind, bool overwrite);
    uint64_t DeviceSectors(plat::IBlockDevice* handle);

    plat::CriticalSection m_lock;
    std::map<uint64_t, BadSectorRange> m_ranges;
    uint32_t m_unit = 512;
    // The stretches read well: first sector to end (exclusive), touching and overlapping reads joined.
    std::map<uint64_t, uint64_t> m_good;
};
