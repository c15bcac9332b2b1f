// The one verdict on a recovery: a table of tallies and what they come to.
#include "storage/saving/SaveVerdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Marks the source usable and counts saved plus failed as found, leaving partial out of
// filesFound: the partial files are taken to be among the saved ones, so Tally(3, 1, 2) means 3
// saved, of which 1 has unreadable parts, plus 2 failed, 5 found.
SaveTally Tally(int saved, int partial, int failed, const char* reason = "")
{
    SaveTally t;
    t.sourceUsable = true;
    t.filesFound = saved + failed;
    t.counts.filesSaved = saved;
    t.counts.filesPartial = partial;
    t.counts.filesFailed = failed;
    t.counts.firstReason = reason;
    return t;
}

} // namespace

TEST(SaveVerdict, EveryOutcomeHasOneKindAndCode)
{
    // Left as constructed, without the usable source that Tally marks, so nothing on the source
    // was recognised.
    SaveTally unusable;
    SaveTally error = Tally(3, 0, 0);
    error.error = true;
    // Tally(0, 0, 0) alone judges AllSaved with exit 0; the short source is all that turns it into
    // NothingSaved with exit 3.
    SaveTally shortEmpty = Tally(0, 0, 0);
    shortEmpty.sourceShort = true;
    SaveTally shortSaved = Tally(2, 0, 0);
    shortSaved.sourceShort = true;
    SaveTally lost = Tally(2, 0, 0);
    lost.lostSectors = 1;
    SaveTally folder = Tally(2, 0, 0);
    folder.counts.foldersFailed = 1;
    // Five found against two saved and none failed leaves three files never reached, which is how
    // a cancelled run shows in the tally.
    SaveTally cancelled = Tally(2, 0, 0);
    cancelled.filesFound = 5;
    SaveTally unreadableVolume = Tally(2, 0, 0);
    unreadableVolume.volumesUnreadable = 1;
    // Nothing saved would give exit 1, but the lost sectors may be why, so the expected code is 3.
    SaveTally lostNoneSaved = Tally(0, 0, 2, "unreadable");
    lostNoneSaved.lostSectors = 8;
    // This case and unreadableNoLoss differ only in lostSectors, which alone moves the exit code
    // from 1 to 3.
    SaveTally unreadableMetadata;
    unreadableMetadata.volumesUnreadable = 1;
    unreadableMetadata.lostSectors = 1;
    SaveTally unreadableNoLoss;
    unreadableNoLoss.volumesUnreadable = 1;
    SaveTally refused = Tally(2, 0, 0);
    refused.recordsRefused = 1;
    SaveTally cut = Tally(2, 0, 0);
    cut.filesCut = 1;
    SaveTally damaged = Tally(2, 0, 0);
    damaged.filesDamaged = 1;
    SaveTally failedCheck = Tally(2, 0, 0);
    failedCheck.filesFailedOwnCheck = 1;
    // An otherwise empty, readable tally (AllSaved, 0) becomes NothingSaved with exit 3 once a
    // folder block is lost.
    SaveTally blockLostNoneSaved = Tally(0, 0, 0);
    blockLostNoneSaved.directoryBlocksLost = 1;
    // Built by hand rather than through Tally, so the source is usable while filesFound stays 0.
    SaveTally tableLost;
    tableLost.sourceUsable = true;
    tableLost.recordTablesLost = 1;
    SaveTally recordUnread = Tally(2, 0, 0);
    recordUnread.recordsUnread = 1;
    SaveTally mapCut;
    mapCut.sourceUsable = true;
    // One cut map is enough: a non-empty list counts as a loss, even with nothing found.
    mapCut.recordMapsCutPast = {30};
    SaveTally leftOut = Tally(2, 0, 0);
    leftOut.volumesLeftOut = 1;
    // The same as leftOut but with nothing found, so the kind drops to NothingSaved while the exit
    // code stays 3.
    SaveTally leftOutNoneFound = Tally(0, 0, 0);
    leftOutNoneFound.volumesLeftOut = 1;
    SaveTally overwritten = Tally(2, 0, 0);
    overwritten.counts.filesOverwritten = 1;
    SaveTally mayBeOverwritten = Tally(2, 0, 0);
    mayBeOverwritten.counts.filesMayBeOverwritten = 1;
    struct Case {
        const char* name;
        SaveTally tally;
        SaveVerdictKind kind;
        int exitCode;
    } const cases[] = {
        {"nothing recognised", unusable, SaveVerdictKind::NothingSaved, 1},
        {"an error", error, SaveVerdictKind::NothingSaved, 1},
        {"a readable file system with nothing to save", Tally(0, 0, 0), SaveVerdictKind::AllSaved, 0},
        {"all saved whole", Tally(5, 0, 0), SaveVerdictKind::AllSaved, 0},
        {"one with unreadable parts", Tally(5, 1, 0), SaveVerdictKind::Partial, 3},
        {"some not saved", Tally(4, 0, 1, "No space left on device"), SaveVerdictKind::Partial, 3},
        {"none saved", Tally(0, 0, 4, "No space left on device"), SaveVerdictKind::NothingSaved, 1},
        {"short source, nothing found", shortEmpty, SaveVerdictKind::NothingSaved, 3},
        {"unreadable sectors, nothing saved", lostNoneSaved, SaveVerdictKind::NothingSaved, 3},
        {"a file system unreadable for its sectors", unreadableMetadata, SaveVerdictKind::NothingSaved, 3},
        {"a file system unreadable, every sector read", unreadableNoLoss, SaveVerdictKind::NothingSaved, 1},
        {"short source, all found saved", shortSaved, SaveVerdictKind::Partial, 3},
        {"unreadable sectors", lost, SaveVerdictKind::Partial, 3},
        {"a folder not made", folder, SaveVerdictKind::Partial, 3},
        {"a partition not readable", unreadableVolume, SaveVerdictKind::Partial, 3},
        {"a record the build refused", refused, SaveVerdictKind::Partial, 3},
        {"a file cut at the size limit", cut, SaveVerdictKind::Partial, 3},
        {"a file whose data breaks off", damaged, SaveVerdictKind::Partial, 3},
        {"a file whose contents fail its own check", failedCheck, SaveVerdictKind::Partial, 3},
        // Names or files lost with a structure: the run lost something, even when it found nothing to save.
        {"a folder block lost, nothing to save", blockLostNoneSaved, SaveVerdictKind::NothingSaved, 3},
        {"an inode table lost, nothing found", tableLost, SaveVerdictKind::NothingSaved, 3},
        {"a file record unread", recordUnread, SaveVerdictKind::Partial, 3},
        {"a master file table's map cut short, nothing found", mapCut, SaveVerdictKind::NothingSaved, 3},
        {"a deleted file partly overwritten by live files", overwritten, SaveVerdictKind::Partial, 3},
        {"a deleted file whose place went to another file since", mayBeOverwritten, SaveVerdictKind::Partial, 3},
        {"files never reached (cancelled)", cancelled, SaveVerdictKind::Partial, 3},
        // A volume found and not read keeps whatever it holds, even beside an empty one that was read.
        {"a volume left out", leftOut, SaveVerdictKind::Partial, 3},
        {"a volume left out beside an empty one", leftOutNoneFound, SaveVerdictKind::NothingSaved, 3},
    };
    // SCOPED_TRACE puts the case's name into every failure message, so a failing row is named in
    // the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveVerdict v = JudgeSave(c.tally);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.exitCode, c.exitCode);
    }
}

TEST(SaveVerdict, LinesTellCountsReasonAndShortSource)
{
    // savedWhole is saved less partial, 3 - 1 = 2, and notSaved is the failed count, 2.
    SaveTally t = Tally(3, 1, 2, "No space left on device");
    t.counts.unreadableBytes = 512;
    const SaveVerdict v = JudgeSave(t);
    EXPECT_EQ(v.savedWhole, 2);
    EXPECT_EQ(v.savedPartial, 1);
    EXPECT_EQ(v.notSaved, 2);
    SaveTally other = Tally(2, 0, 1, "Read-only file system");
    other.sourceShort = true;
    other.sourceBytes = 3145728;
    other.fileSystemBytes = 41943040;
    other.recordsRefused = 2;
    other.filesCut = 2;
    other.cutLimitBytes = 50000000;
    other.filesDamaged = 1;
    other.filesFailedOwnCheck = 2;
    other.counts.filesOverwritten = 1;
    other.counts.filesMayBeOverwritten = 1;
    other.volumesLeftOut = 2;
    // Add sums the counts, giving 3 + 2 = 5 saved and 2 + 1 = 3 failed, and keeps t's first
    // reason: the other's "Read-only file system" appears in no line.
    t.Add(other);
    // Stays 2 after the merge: 5 saved less 1 partial, 1 overwritten and 1 that may be
    // overwritten; the cut, damaged and failed-check files are not taken from it.
    EXPECT_EQ(JudgeSave(t).savedWhole, 2);
    const std::vector<std::string> expected = {
        "saved 5 files, 3 failed",
        "1 files with unreadable parts (512 bytes)",
        "1 files were partly overwritten by live files",
        "1 files may be overwritten: saved as found, their clusters may be another file's now",
        "not saved: No space left on device",
        "2 records or entries could not be brought back: damaged or without a usable name",
        "2 files were cut at the size limit of 50000000 bytes set in Options",
        "1 files found by their signature are damaged: their data breaks off before their end",
        "2 files found by their signature failed their own check: their contents are damaged",
        "2 volumes found and not recovered: see the log",
        "the source is shorter than its file system: 3145728 of 41943040 bytes",
    };
    // The lines come in a fixed order, whatever order the fields were set in, and the short-source
    // line is always last.
    EXPECT_EQ(SaveVerdictLines(t), expected);
    // A tally with nothing beyond its saved count yields its first line alone.
    EXPECT_EQ(SaveVerdictLines(Tally(2, 0, 0)), std::vector<std::string>{"saved 2 files, 0 failed"});
}

// A file both told (overwritten, or saved as found) and partly unreadable is in both counts and both lines, and
// is taken from the files saved whole once, not twice.
TEST(SaveVerdict, AFileToldTwiceIsCountedInBothLinesAndNotWholeOnce)
{
    // savedWhole comes to 3 saved, less 1 partial, less 1 that may be overwritten, plus 1 counted
    // in both, giving 2.
    SaveTally t = Tally(3, 1, 0);
    t.counts.filesMayBeOverwritten = 1;
    t.counts.filesPartialAndTold = 1;
    t.counts.unreadableBytes = 512;
    const SaveVerdict v = JudgeSave(t);
    EXPECT_EQ(v.savedWhole, 2);
    EXPECT_EQ(v.exitCode, 3);
    const std::vector<std::string> lines = SaveVerdictLines(t);
    // Each line is looked for anywhere in the list, since only its presence is asserted, not its
    // place.
    for (const char* line : {"1 files with unreadable parts (512 bytes)",
                             "1 files may be overwritten: saved as found, their clusters may be another file's now"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

// Files of unread records that their folders name are told by path after the count, from every volume of the run,
// up to a bound; the rest are counted.
TEST(SaveVerdict, MissingFilesAreNamedAfterTheUnreadRecordsUpToABound)
{
    SaveTally t = Tally(1, 0, 0);
    SaveTally other = Tally(1, 0, 0);
    // Two paths more than the bound are made, so exactly 2 are left over for the closing count
    // line.
    for (size_t i = 0; i < kMaxMissingLines + 2; ++i) {
        // Even indices go to t and odd ones to other, so after Add the named paths show t's first:
        // f0 then f2.
        SaveTally& volume = i % 2 ? other : t;
        ++volume.recordsUnread;
        volume.missingFiles.push_back("d/f" + std::to_string(i) + ".bin (5000 bytes)");
    }
    t.Add(other);
    const std::vector<std::string> lines = SaveVerdictLines(t);
    // One line for the saved count, one for the unread records, kMaxMissingLines paths and one
    // "and N more" line.
    ASSERT_EQ(lines.size(), 2 + kMaxMissingLines + 1);
    EXPECT_EQ(lines[1], std::to_string(kMaxMissingLines + 2) +
                            " file records could not be read: the files they held are missing");
    EXPECT_EQ(lines[2], "missing: d/f0.bin (5000 bytes)");
    EXPECT_EQ(lines[3], "missing: d/f2.bin (5000 bytes)");
    EXPECT_EQ(lines.back(), "... and 2 more missing");
    // Unread records count as a loss even though every file found was saved, so the run does not
    // exit 0.
    EXPECT_EQ(JudgeSave(t).exitCode, 3);
}
