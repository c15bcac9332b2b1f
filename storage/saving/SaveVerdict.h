// The one verdict on a recovery: what was found, saved whole, saved with unreadable parts and not saved (with
// the first reason), and whether the source is shorter than its file system. Every road that saves judges by
// it (the result page of the wizard and each mode of the headless harness), so the same outcome is told the
// same way everywhere and ends with the same code.
#pragma once

#include "storage/saving/RecoverResult.h"

#include <cstdint>
#include <string>
#include <vector>

// What a recovery came to, gathered over every volume or partition it saved.
struct SaveTally {
    // Something to recover from was recognised: a file system, a partition, a file by its signature. A
    // recognised file system that holds nothing to save is usable; a source with no such thing is not.
    bool sourceUsable = false;
    // The run itself failed (the source or the target could not be used): told where it happened.
    bool error = false;
    int filesFound = 0;        // the files that were to be saved
    RecoverCounts counts;      // what became of them
    int volumesUnreadable = 0; // volumes or partitions whose file system was found but could not be read
    // Volumes found standing on their own (their own boot sector or superblock, with its tables) that the
    // recovery did not read: whatever files they hold are not saved. Each is named in the log.
    int volumesLeftOut = 0;
    // The source ends before its file system does (an image cut short): bytes it has and bytes it should have.
    bool sourceShort = false;
    uint64_t sourceBytes = 0;
    uint64_t fileSystemBytes = 0;
    // Sectors that could not be read at all during the run (their bytes were taken as zeros).
    uint64_t lostSectors = 0;
    // File records or directory entries the file system builds refused (damaged, or without a usable name):
    // files that could not even be listed.
    uint64_t recordsRefused = 0;
    // Files found by their signature whose walk ran past the maximal RAW file size option (cutLimitBytes): saved
    // only up to it, so not whole.
    int filesCut = 0;
    uint64_t cutLimitBytes = 0;
    // Files found by their signature whose data breaks off before their end (or whose end was not found): saved
    // as far as their own data goes, so not whole.
    int filesDamaged = 0;
    // Files found by their signature whose data runs to their end but fails the file's own check (a chunk's,
    // member's or entry's CRC-32 or sizes, checked by the scan or when it was saved): their contents are damaged,
    // so not whole. Not in filesDamaged.
    int filesFailedOwnCheck = 0;
    // Blocks of folders' entries that could not be read or are damaged (the names they held are missing), and
    // tables of file records that could not be read whole (the files they held are missing).
    uint64_t directoryBlocksLost = 0;
    uint64_t recordTablesLost = 0;
    // File records that could not be read (the files they held are missing), and of those the files their
    // folders still name ("d/f05.bin (5000 bytes)").
    uint64_t recordsUnread = 0;
    std::vector<std::string> missingFiles;
    // Per master file table whose map could not be read whole: the last record the map reached.
    std::vector<uint64_t> recordMapsCutPast;
    // Why a volume of a known kind is not read at all, though it is not damaged ("it uses ext4 features that
    // Salvix does not read: extent"); told as it stands.
    std::vector<std::string> notRead;

    // Adds the tally of one more volume or partition of the same run.
    void Add(const SaveTally& other);
};

enum class SaveVerdictKind {
    AllSaved,     // every file found was saved whole (none found on a usable source included)
    Partial,      // something was saved, but not everything, or not everything whole
    NothingSaved, // nothing usable: no source to read, nothing saved, or an error
};

struct SaveVerdict {
    SaveVerdictKind kind = SaveVerdictKind::NothingSaved;
    int savedWhole = 0;
    int savedPartial = 0;
    int notSaved = 0;
    // The process exit code of the verdict: 0, 3 or 1. Nothing saved is 3, not 1, where unreadable sectors or
    // a source cut short are why (a file system found but not readable for them, files of no readable byte).
    int exitCode = 1;
};

SaveVerdict JudgeSave(const SaveTally& tally);

// The verdict in English lines for a console, in this order: "saved N files, M failed" (N saved at all,
// whole or partial); "P files with unreadable parts (B bytes)" when any; "not saved: REASON" with the first
// reason when any file or folder failed; "R records or entries could not be brought back: damaged or without a
// usable name" when any; "N files were cut at the size limit of L bytes set in Options" and "N files found by
// their signature are damaged: their data breaks off before their end" and "N files found by their signature
// failed their own check: their contents are damaged" when any; "D directory blocks could not
// be read" and "T inode tables could not be read whole: the files whose inodes lay there are missing" when any;
// "F file records could not be read: the files they held are missing" when any, then "missing: PATH (S bytes)"
// for each such file a folder names (the first kMaxMissingLines, then "... and N more"); "the master file table's map
// could not be read past record N" for each such map; each reason a volume is not read; "N volumes found and not
// recovered: see the log" when any; "the source is shorter than its file system: A of B bytes" when so.
inline constexpr size_t kMaxMissingLines = 20;
std::vector<std::string> SaveVerdictLines(const SaveTally& tally);
