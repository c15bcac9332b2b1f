// What happened to a decode or a read of on-disk structures: a verdict and the counts behind it, so that a
// failed sector read is never taken for an empty table and skipped corrupt entries are never silent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bytes {

enum class ParseStatus : uint8_t {
    Ok,        // every structure read and decoded
    Corrupt,   // the bytes were read but do not hold a valid structure
    IoFailure, // the device refused a read that the structure needs
    Cancelled, // the user stopped the job
};

const char* ParseStatusName(ParseStatus status);

// Counts kept over a walk: corrupt records are skipped and counted, the walk goes on.
struct ParseCounters {
    uint64_t recordsRead = 0;
    uint64_t corruptSkipped = 0;
    uint64_t readFailures = 0;
    // Blocks of a folder's entries that could not be read or hold damaged entries: the walk went on with the
    // folder's next block, and the names they held are missing.
    uint64_t directoryBlocksLost = 0;
    // Tables of file records (ext2's inode tables, one per group) of which some part could not be read: the
    // files whose records lay there are missing.
    uint64_t recordTablesLost = 0;
    // File records a table's slots held that could not be read (NTFS's master file table): the files they held
    // are missing.
    uint64_t recordsUnread = 0;
    // Maps of a table of file records that could not be read whole (NTFS's master file table, whose runs an
    // attribute list spreads over extension records), and the last record the first of them reached. A walk
    // sets these for its own map; the cuts of further walks added to it are kept in moreRecordMapCutsPast, so
    // that two volumes whose maps are cut short are each told (RecordMapCutsPast gives them all).
    uint64_t recordMapsCut = 0;
    uint64_t recordMapCutPast = 0;
    std::vector<uint64_t> moreRecordMapCutsPast;
    // Files of those unread records that their folder still names: their path on the volume and size, as told
    // ("d/f05.bin (5000 bytes)").
    std::vector<std::string> missingFiles;

    void Add(const ParseCounters& other)
    {
        recordsRead += other.recordsRead;
        corruptSkipped += other.corruptSkipped;
        readFailures += other.readFailures;
        directoryBlocksLost += other.directoryBlocksLost;
        recordTablesLost += other.recordTablesLost;
        recordsUnread += other.recordsUnread;
        missingFiles.insert(missingFiles.end(), other.missingFiles.begin(), other.missingFiles.end());
        if (other.recordMapsCut) {
            const std::vector<uint64_t> theirs = other.RecordMapCutsPast();
            auto next = theirs.begin();
            if (!recordMapsCut) recordMapCutPast = *next++;
            moreRecordMapCutsPast.insert(moreRecordMapCutsPast.end(), next, theirs.end());
        }
        recordMapsCut += other.recordMapsCut;
    }

    // The last record each cut map reached, the walk's own first.
    std::vector<uint64_t> RecordMapCutsPast() const
    {
        std::vector<uint64_t> cuts;
        if (!recordMapsCut) return cuts;
        cuts.push_back(recordMapCutPast);
        cuts.insert(cuts.end(), moreRecordMapCutsPast.begin(), moreRecordMapCutsPast.end());
        return cuts;
    }
};

// A verdict with its counts; the worse of two verdicts wins when results are merged.
struct ParseResult {
    ParseStatus status = ParseStatus::Ok;
    ParseCounters counters;

    bool ok() const { return status == ParseStatus::Ok; }
    void Merge(ParseStatus other)
    {
        if (static_cast<uint8_t>(other) > static_cast<uint8_t>(status)) status = other;
    }
};

} // namespace bytes
