// What a tree build passed over, in the terms of the one verdict: records or entries it refused, directory
// blocks and tables of file records it could not read, file records it could not read and maps of a table of
// file records it could not read whole. The wizard and the headless harness add them the same way, so that the
// user is told the same counts in the window as on the console.
#pragma once

namespace bytes {
struct ParseCounters;
}
struct SaveTally;

// Adds the build's counters to the tally (a map cut short adds the last record it reached).
void AddBuildLosses(SaveTally& tally, const bytes::ParseCounters& counters);
