// The verdict on a recovery.
#include "storage/saving/SaveVerdict.h"

#include <cstdio>

void SaveTally::Add(const SaveTally& other)
{
    sourceUsable = sourceUsable || other.sourceUsable;
    error = error || other.error;
    filesFound += other.filesFound;
    counts.Add(other.counts);
    volumesUnreadable += other.volumesUnreadable;
    if (other.sourceShort && !sourceShort) {
        sourceShort = true;
        sourceBytes = other.sourceBytes;
        fileSystemBytes = other.fileSystemBytes;
    }
    lostSectors += other.lostSectors;
    recordsRefused += other.recordsRefused;
}

SaveVerdict JudgeSave(const SaveTally& tally)
{
    SaveVerdict verdict;
    const RecoverCounts& c = tally.counts;
    verdict.savedPartial = c.filesPartial;
    verdict.savedWhole = c.filesSaved - c.filesPartial - c.filesOverwritten;
    verdict.notSaved = c.filesFailed;
    if (tally.error) return verdict;
    // Sectors that could not be read, or that a source cut short does not hold, are why nothing was saved: the
    // run lost something (3), it did not merely find nothing (1).
    const bool sectorsMissing = tally.lostSectors || tally.sourceShort;
    if (!tally.sourceUsable) {
        if (sectorsMissing && tally.volumesUnreadable) verdict.exitCode = 3;
        return verdict;
    }
    // Anything short of every file saved whole from a source read whole: a folder or a volume that could not be
    // read or made, a source cut short or with sectors that gave nothing (what lay there is not even known).
    // Files found that were neither saved nor failed were never reached (a cancelled save).
    const bool anyLoss = c.filesFailed || c.filesPartial || c.filesOverwritten || c.foldersFailed ||
                         tally.volumesUnreadable || tally.sourceShort || tally.lostSectors || tally.recordsRefused ||
                         tally.filesFound > c.filesSaved + c.filesFailed + c.filesListedOnly;
    if (!anyLoss) {
        verdict.kind = SaveVerdictKind::AllSaved;
        verdict.exitCode = 0;
    } else if (c.filesSaved > 0) {
        verdict.kind = SaveVerdictKind::Partial;
        verdict.exitCode = 3;
    } else if (sectorsMissing) {
        verdict.exitCode = 3;
    }
    return verdict;
}

std::vector<std::string> SaveVerdictLines(const SaveTally& tally)
{
    const RecoverCounts& c = tally.counts;
    std::vector<std::string> lines;
    char line[256];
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
    if (c.filesListedOnly) {
        std::snprintf(line, sizeof line, "%d device files, FIFOs or sockets listed, not saved", c.filesListedOnly);
        lines.emplace_back(line);
    }
    if (c.foldersFailed) {
        std::snprintf(line, sizeof line, "%d folders could not be made", c.foldersFailed);
        lines.emplace_back(line);
    }
    if ((c.filesFailed || c.foldersFailed) && !c.firstReason.empty()) lines.push_back("not saved: " + c.firstReason);
    if (tally.recordsRefused) {
        std::snprintf(line, sizeof line,
                      "%llu records or entries could not be brought back: damaged or without a usable name",
                      static_cast<unsigned long long>(tally.recordsRefused));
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
