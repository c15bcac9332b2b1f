// The verdict on a recovery.
#include "storage/saving/SaveVerdict.h"

#include <cstdio>

// Merges one more volume's tally into this one: flags are OR-ed, counts summed and lists appended
// in the order the tallies are added. The order of calls therefore decides the order of the
// missing paths, maps and reasons that SaveVerdictLines prints.
void SaveTally::Add(const SaveTally& other)
{
    sourceUsable = sourceUsable || other.sourceUsable;
    error = error || other.error;
    filesFound += other.filesFound;
    counts.Add(other.counts);
    volumesUnreadable += other.volumesUnreadable;
    volumesLeftOut += other.volumesLeftOut;
    // Only the first tally that reports a short source sets the byte pair. A later short one
    // leaves it, so the line about a short source names one source's sizes.
    if (other.sourceShort && !sourceShort) {
        sourceShort = true;
        sourceBytes = other.sourceBytes;
        fileSystemBytes = other.fileSystemBytes;
    }
    lostSectors += other.lostSectors;
    recordsRefused += other.recordsRefused;
    filesCut += other.filesCut;
    // The last tally that cut any file sets the limit; a tally that cut none leaves the earlier
    // one. The limit means something only while filesCut is not zero.
    if (other.filesCut) cutLimitBytes = other.cutLimitBytes;
    filesDamaged += other.filesDamaged;
    filesFailedOwnCheck += other.filesFailedOwnCheck;
    directoryBlocksLost += other.directoryBlocksLost;
    recordTablesLost += other.recordTablesLost;
    recordsUnread += other.recordsUnread;
    missingFiles.insert(missingFiles.end(), other.missingFiles.begin(), other.missingFiles.end());
    recordMapsCutPast.insert(recordMapsCutPast.end(), other.recordMapsCutPast.begin(), other.recordMapsCutPast.end());
    notRead.insert(notRead.end(), other.notRead.begin(), other.notRead.end());
}

SaveVerdict JudgeSave(const SaveTally& tally)
{
    SaveVerdict verdict;
    const RecoverCounts& c = tally.counts;
    verdict.savedPartial = c.filesPartial;
    // Partial, overwritten and may-be-overwritten files are taken off the saved count, and those
    // counted in two of these groups are added back once. Example: 10 saved, 3 partial, 2
    // overwritten, 1 may be, 1 of the partial also overwritten: 10 - 3 - 2 - 1 + 1 = 5 whole.
    verdict.savedWhole =
        c.filesSaved - c.filesPartial - c.filesOverwritten - c.filesMayBeOverwritten + c.filesPartialAndTold;
    verdict.notSaved = c.filesFailed;
    // After a run error the counts above are filled in, but kind and exit code keep their defaults
    // (NothingSaved, 1) whatever was saved.
    if (tally.error) return verdict;
    // Sectors that could not be read, or that a source cut short does not hold, are why nothing was saved: the
    // run lost something (3), it did not merely find nothing (1).
    const bool sectorsMissing = tally.lostSectors || tally.sourceShort;
    // Structures that could not be read lost what they held, and a volume left out keeps what it holds: the run
    // lost something (3) whatever it saved.
    const bool structuresLost = tally.directoryBlocksLost || tally.recordTablesLost || tally.recordsUnread ||
                                !tally.recordMapsCutPast.empty() || tally.volumesLeftOut;
    // With no usable source the kind stays NothingSaved. The code becomes 3 only when a found file
    // system could not be read and sectors or structures were lost; otherwise it stays 1.
    if (!tally.sourceUsable) {
        if ((sectorsMissing || structuresLost) && tally.volumesUnreadable) verdict.exitCode = 3;
        return verdict;
    }
    // Anything short of every file saved whole from a source read whole: a folder or a volume that could not be
    // read or made, a source cut short or with sectors that gave nothing (what lay there is not even known).
    // Files found that were neither saved nor failed were never reached (a cancelled save).
    const bool anyLoss = c.filesFailed || c.filesPartial || c.filesOverwritten || c.filesMayBeOverwritten ||
                         c.foldersFailed || tally.volumesUnreadable || tally.sourceShort || tally.lostSectors ||
                         tally.recordsRefused || structuresLost || tally.filesCut || tally.filesDamaged ||
                         tally.filesFailedOwnCheck ||
                         tally.filesFound > c.filesSaved + c.filesFailed + c.filesListedOnly + c.filesNoData;
    // The last term catches files never reached. Example: 10 found, 6 saved, 1 failed, 1 listed
    // only, 0 without data gives 10 > 8, which is a loss, as a cancelled save leaves.
    if (!anyLoss) {
        verdict.kind = SaveVerdictKind::AllSaved;
        verdict.exitCode = 0;
    } else if (c.filesSaved > 0) {
        verdict.kind = SaveVerdictKind::Partial;
        verdict.exitCode = 3;
    } else if (sectorsMissing || structuresLost) {
        verdict.exitCode = 3;
    }
    return verdict;
}

std::vector<std::string> SaveVerdictLines(const SaveTally& tally)
{
    const RecoverCounts& c = tally.counts;
    std::vector<std::string> lines;
    // Each line is formatted into this 256-byte buffer, and snprintf cuts longer text. The reason,
    // missing paths and notRead entries are joined as strings instead, so they are never cut.
    char line[256];
    // The one line always given, even when every count is zero; the lines after it appear only
    // when their count is nonzero.
    std::snprintf(line, sizeof line, "saved %d files, %d failed", c.filesSaved, c.filesFailed);
    lines.emplace_back(line);
    if (c.filesPartial) {
        std::snprintf(line, sizeof line, "%d files with unreadable parts (%llu bytes)", c.filesPartial,
                      static_cast<unsigned long long>(c.unreadableBytes));
        lines.emplace_back(line);
    }
    if (c.filesOverwritten) {
        std::snprintf(line, sizeof line, "%d files were partly overwritten by live files", c.filesOverwritten);
        lines.emplace_back(line);
    }
    if (c.filesMayBeOverwritten) {
        std::snprintf(line, sizeof line,
                      "%d files may be overwritten: saved as found, their clusters may be another file's now",
                      c.filesMayBeOverwritten);
        lines.emplace_back(line);
    }
    if (c.filesListedOnly) {
        std::snprintf(line, sizeof line, "%d device files, FIFOs or sockets listed, not saved", c.filesListedOnly);
        lines.emplace_back(line);
    }
    if (c.filesNoData) {
        std::snprintf(line, sizeof line,
                      "%d files hold no data: none of their bytes lies on the disk; listed, not saved", c.filesNoData);
        lines.emplace_back(line);
    }
    if (c.foldersFailed) {
        std::snprintf(line, sizeof line, "%d folders could not be made", c.foldersFailed);
        lines.emplace_back(line);
    }
    // The first reason is printed only when a file or folder failed; a reason kept while nothing
    // failed prints nothing.
    if ((c.filesFailed || c.foldersFailed) && !c.firstReason.empty()) lines.push_back("not saved: " + c.firstReason);
    if (tally.recordsRefused) {
        std::snprintf(line, sizeof line,
                      "%llu records or entries could not be brought back: damaged or without a usable name",
                      static_cast<unsigned long long>(tally.recordsRefused));
        lines.emplace_back(line);
    }
    if (tally.filesCut) {
        std::snprintf(line, sizeof line, "%d files were cut at the size limit of %llu bytes set in Options",
                      tally.filesCut, static_cast<unsigned long long>(tally.cutLimitBytes));
        lines.emplace_back(line);
    }
    if (tally.filesDamaged) {
        std::snprintf(line, sizeof line,
                      "%d files found by their signature are damaged: their data breaks off before their end",
                      tally.filesDamaged);
        lines.emplace_back(line);
    }
    if (tally.filesFailedOwnCheck) {
        std::snprintf(line, sizeof line,
                      "%d files found by their signature failed their own check: their contents are damaged",
                      tally.filesFailedOwnCheck);
        lines.emplace_back(line);
    }
    if (tally.directoryBlocksLost) {
        std::snprintf(line, sizeof line, "%llu directory blocks could not be read",
                      static_cast<unsigned long long>(tally.directoryBlocksLost));
        lines.emplace_back(line);
    }
    if (tally.recordTablesLost) {
        std::snprintf(line, sizeof line,
                      "%llu inode tables could not be read whole: the files whose inodes lay there are missing",
                      static_cast<unsigned long long>(tally.recordTablesLost));
        lines.emplace_back(line);
    }
    if (tally.recordsUnread) {
        std::snprintf(line, sizeof line, "%llu file records could not be read: the files they held are missing",
                      static_cast<unsigned long long>(tally.recordsUnread));
        lines.emplace_back(line);
    }
    // The files their folders still name, by path: the log has every one.
    for (size_t i = 0; i < tally.missingFiles.size() && i < kMaxMissingLines; ++i)
        lines.push_back("missing: " + tally.missingFiles[i]);
    // Past kMaxMissingLines paths, one line gives the rest by count: 25 missing prints 20 paths,
    // then "... and 5 more missing".
    if (tally.missingFiles.size() > kMaxMissingLines)
        lines.push_back("... and " + std::to_string(tally.missingFiles.size() - kMaxMissingLines) + " more missing");
    for (const uint64_t past : tally.recordMapsCutPast) {
        std::snprintf(line, sizeof line, "the master file table's map could not be read past record %llu",
                      static_cast<unsigned long long>(past));
        lines.emplace_back(line);
    }
    // Each reason a volume was not read is told exactly as it was recorded, one line each, with no
    // prefix.
    for (const std::string& reason : tally.notRead) lines.push_back(reason);
    if (tally.volumesLeftOut) {
        std::snprintf(line, sizeof line, "%d volumes found and not recovered: see the log", tally.volumesLeftOut);
        lines.emplace_back(line);
    }
    if (tally.sourceShort) {
        std::snprintf(line, sizeof line, "the source is shorter than its file system: %llu of %llu bytes",
                      static_cast<unsigned long long>(tally.sourceBytes),
                      static_cast<unsigned long long>(tally.fileSystemBytes));
        lines.emplace_back(line);
    }
    return lines;
}
