// What tree builds passed over, added to the verdict's tally.
#include "storage/saving/BuildLossTally.h"

#include "core/bytes/ParseStatus.h"
#include "storage/saving/SaveVerdict.h"

void AddBuildLosses(SaveTally& tally, const bytes::ParseCounters& counters)
{
    // The build's corruptSkipped count goes into recordsRefused, and every count is added to what
    // the tally already holds, so several builds can be summed into one tally.
    tally.recordsRefused += counters.corruptSkipped;
    tally.directoryBlocksLost += counters.directoryBlocksLost;
    tally.recordTablesLost += counters.recordTablesLost;
    tally.recordsUnread += counters.recordsUnread;
    // Names are appended rather than merged, so a file missing in two builds is listed twice.
    tally.missingFiles.insert(tally.missingFiles.end(), counters.missingFiles.begin(), counters.missingFiles.end());
    for (const uint64_t past : counters.RecordMapCutsPast()) tally.recordMapsCutPast.push_back(past);
}
