// End to end through salvix-e2e on disks whose volumes were made one over another, as users repartition and
// reformat (tests/fixtures/make_volume_history.sh, with mkntfs, ntfs-3g, mkfs.fat and mtools): a FAT32 made
// inside an older NTFS that kept its boot sector, its boot sector and tables in the data of the NTFS's files; a
// FAT32 of pictures, archives and files whose root mcopy grew after their data, quick-formatted as NTFS over its
// tables, whose free space holds them (each saved once, by name; the grown root block read untold).
// Format and lost recovery give back every file of the newer volume whole; an older file is either saved
// byte-exact and not told, or told by name (never saved whole with the newer volume's bytes, never told where
// the newer volume left it alone).
// An NTFS the partition table names, made over the head of an older ext3 that kept its superblock or inside an
// older NTFS the table no longer names, is the newer of the two: the older files under what it wrote are told, and
// where it was made without -Q (zeros over all it keeps nothing in), every older file within it, its $MFT readable or
// not. So are those of
// an older FAT12 under files the NTFS deleted since, whose records later files took (clusters it left free among
// its files), and those of an older ext3 under files of an NTFS formatted there before the one there now, which
// only that one's records past the newer $MFT still name.
// So is an ext2 the table names over the head of an older ext2; the descriptor blocks its
// groups keep in reserve, never written, tell no file under them. So is one the table names inside an older FAT16,
// made in place over an ext3 whose journal zeroed older files where the ext2 keeps nothing: those are told too.
// An ext2 the table names inside an older NTFS, made in place over a FAT32 that nothing places any more but the
// folders it left in the older files' data: every older file within the ext2 is in doubt, and told. A FAT16 the
// table names inside an older NTFS, its boot sector gone, is found by its tables at the table's start in lost
// recovery too, and is the newer one: its files come back whole, the older ones under it are told; so is a FAT32
// there whose boot sector and its copy are gone, placed by its tables and the root its folders show. An ext3 the
// table names inside an older NTFS, made in place over an ext3 whose journal zeroed older files, deleted ones too,
// where the newer keeps nothing: those deleted files are told as well. A FAT12 made in that partition before a
// FAT16 took its tables and root, known only by a folder it left, wrote every cluster up to the furthest that
// folder names: the older files there are told in format and lost recovery (which judges by that folder too, though
// no partition can be read through it). A FAT32 the table names over an older ext3, formatted in place again with
// other sectors, leaves the first only as folders whose layout gives a start before the partition's: the older
// files under either FAT are told, never saved whole with a FAT's bytes. Lost recovery cannot read that first
// FAT32 (both its tables lie under the second's), yet judges the ext3 by it all the same.
// An NTFS formatted again in place with a smaller cluster size in a partition over the end of an older FAT16 is
// built though a lone copy of the first one's first $MFT record, left where its $MFTMirr was, places another
// volume over it further in.
// Without a table, an ext3 beginning in an older NTFS's $LogFile, and an NTFS made without -Q in its free clusters
// over its $MFTMirr, are the newer volumes all the same: the older files under their zeros are told.
// A FAT16 made in place over an NTFS, its boot sector unreadable, whose tables and files took the NTFS's $Bitmap record
// and the record of the file that took a deleted file's clusters: lost recovery tells that deleted file, whose
// clusters nothing left can vouch for.
// Two NTFS volumes in wiped MBR partitions whose folders' index blocks line up as those of a third, whole-disk
// one that never existed (tests/fixtures/make_phantom_ntfs_disk.sh): that one is not recommended, and every file
// format recovery saves is one that was written.
// An NTFS quick-formatted in place over another: a deleted file of the first, whose record lies past the newer
// $MFT, is told, for the first one's records that could show what took its clusters since lie under that $MFT.
// A FAT32 formatted over a quick-formatted NTFS that began where it begins, whose boot sector copy at its end
// places it still, is built beside it: its files come back whole.
// A GPT disk whose first MiB was zeroed is read by the backup GPT at its end: its volume is listed and its
// deleted files come back.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace volume_history_e2e {

namespace fs = std::filesystem;

namespace {

struct History {
    const char* kind; // the fixture script's kind
    const char* mode; // format or lost
    int wholeAtLeast; // older files the newer volume left, saved byte-exact
    int toldAtLeast;  // older files it wrote over, told
    // A volume made there before the newer one, which nothing left places, wrote where it cannot be told: an older
    // file within the newer volume may be told though it came back whole.
    bool wholeMayBeTold = false;
    // Records of older files that the newer volume wrote over, told as a count: nothing left names their files.
    int recordsGoneAtLeast = 0;
};

void PrintTo(const History& h, std::ostream* os)
{
    *os << h.kind << " " << h.mode;
}

const History kHistories[] = {
    {"fat32_over_ntfs", "format", 25, 4},
    {"fat32_over_ntfs", "lost", 25, 4},
    {"fat32_quick_ntfs", "format", 26, 0},
    {"ntfs_over_ext3", "format", 5, 3},
    {"ntfs_over_ext3", "lost", 5, 3},
    {"ext2_over_ext2", "format", 4, 30},
    {"ext2_over_ext2", "lost", 4, 30},
    {"ntfs_in_older_ntfs", "format", 20, 2},
    {"ntfs_in_older_ntfs", "lost", 20, 2},
    // Made without -Q, the newer NTFS wrote zeros over the older files wherever it keeps nothing.
    {"ntfs_wiped_in_older_ntfs", "format", 10, 8},
    {"ntfs_wiped_in_older_ntfs", "lost", 10, 8},
    // One made without -Q over the older one's end, its $MFT's first record and that record's copy unreadable:
    // known by its boot sector alone, it still says where it lies, and the older files within it read as zeros.
    {"ntfs_wiped_mft_gone_over_older_ntfs", "format", 10, 4},
    {"ntfs_wiped_mft_gone_over_older_ntfs", "lost", 10, 4},
    // An ext3 made in the partition first wrote its journal as zeros over older files where the ext2 made in its
    // place since keeps nothing.
    {"ext2_over_ext3_in_older_fat", "format", 25, 10},
    {"ext2_over_ext3_in_older_fat", "lost", 25, 10},
    // The FAT32's deleted files, in a live folder and in a deleted one, wrote over older files its table now
    // leaves free.
    {"fat32_in_older_ntfs", "format", 25, 12},
    {"fat32_in_older_ntfs", "lost", 25, 12},
    // The folders of the FAT32 the ext2 was made over lie in older files in the ext2's free blocks: the FAT32's
    // files wrote over older ones where nothing places them now.
    {"ext2_over_fat32_in_older_ntfs", "format", 25, 6, true},
    {"ext2_over_fat32_in_older_ntfs", "lost", 25, 6, true},
    // Found by its tables, placed at the partition the table begins: newer than the NTFS, its files whole.
    {"fat16_in_older_ntfs_boot_gone", "format", 30, 3},
    {"fat16_in_older_ntfs_boot_gone", "lost", 30, 3},
    // The same with a FAT32, its boot sector and their copies gone: its tables and the root its folders show it
    // in place it.
    {"fat32_in_older_ntfs_boot_gone", "lost", 25, 3},
    // A FAT12 made in the table's partition inside an older NTFS before the FAT16 there now, left only as a
    // folder: every cluster up to the furthest that folder names is in doubt, the older files there told.
    {"fat12_folder_under_fat16_in_older_ntfs", "format", 30, 5},
    {"fat12_folder_under_fat16_in_older_ntfs", "lost", 30, 5},
    // An ext3 made in the partition first wrote its journal as zeros over older files, deleted ones among them,
    // where the ext3 made in its place since keeps nothing: those are told too.
    {"ext3_over_ext3_in_older_ntfs", "format", 30, 14},
    {"ext3_over_ext3_in_older_ntfs", "lost", 30, 14},
    // The NTFS's files deleted since, their records given to later files, wrote over older ones in clusters it has
    // free now among those of its files.
    {"ntfs_freed_over_fat12", "format", 10, 12},
    {"ntfs_freed_over_fat12", "lost", 10, 12},
    // Only the records of the NTFS formatted first, past the $MFT of the one formatted again since, name the
    // clusters its files wrote over the ext3's.
    {"ntfs_twice_over_ext3", "format", 35, 60},
    {"ntfs_twice_over_ext3", "lost", 35, 60},
    // A FAT32 made in the table's partition over an older ext3, then formatted again in place: the first one, known
    // by its folders alone, has a start guessed before the partition's, yet its files lie in it; it is newer than
    // the ext3 as well, and the folders it left in the ext3's files put every one of those within it in doubt.
    {"fat32_twice_over_ext3", "format", 15, 30, true},
    {"fat32_twice_over_ext3", "lost", 15, 30, true},
    // A FAT16 made in place over an NTFS, its boot sector unreadable, took the NTFS's first records with its tables
    // and files, the $Bitmap's and that of the file that took a deleted one's clusters among them: nothing left
    // tells whether the deleted file's clusters were taken since, and it is told.
    {"fat16_over_ntfs_records_gone", "lost", 55, 1},
    // Without a table, an ext3 beginning in the older NTFS's $LogFile was made after it: its journal zeroed older
    // files.
    {"ext3_in_older_ntfs_log", "format", 20, 6},
    {"ext3_in_older_ntfs_log", "lost", 20, 6},
    // Without a table, an NTFS made without -Q in the older one's free clusters zeroed its $MFTMirr: newer, and
    // the older files within it read as zeros.
    {"ntfs_wiped_over_older_mirror", "format", 14, 12},
    {"ntfs_wiped_over_older_mirror", "lost", 14, 12},
    // An NTFS of 4096-byte clusters formatted again in place with 512-byte ones, in a partition over the end of an
    // older FAT16: a lone copy of the first NTFS's first $MFT record, all the second left of its $MFTMirr, places a
    // volume further in that nothing else speaks for. The present NTFS is built beside it and the FAT16 all the
    // same; the first NTFS's files, which the present one's records cannot read, are told.
    {"ntfs_twice_in_older_fat16", "format", 20, 12},
    // An NTFS quick-formatted in place over another of the same geometry: its $MFT took the first one's first
    // records, that of the file which took a deleted one's clusters among them, and its bitmap says nothing of what
    // the first one's files held. The deleted file's record, past the newer $MFT, is all that is left of it: told.
    {"ntfs_quick_over_ntfs_records_gone", "format", 20, 1},
    // A FAT32 formatted in a GPT partition over a quick-formatted NTFS there, both over the head of an older FAT32
    // that outranks them, the first MiB zeroed since: the NTFS, known by the boot sector copy at its end, lost its
    // first sector to the FAT32's boot sector, and does not keep the present FAT32 from being built. The FAT32's
    // tables lie over the NTFS's whole $MFT: the copy of its first record in $MFTMirr tells its 80 files' and 4
    // folders' records are gone, which are counted.
    {"fat32_over_quick_ntfs_wiped", "format", 30, 0, false, 84},
    // Lost recovery finds that NTFS by its boot sector copy though the FAT32 found at its start took its first
    // sector, and counts its gone records as well. The older FAT32, its boot sector and its copy under the NTFS's
    // files, is not found there.
    {"fat32_over_quick_ntfs_wiped", "lost", 0, 0, false, 84},
};

// File name -> SHA-256 from a sha256sum listing.
std::map<std::string, std::string> ReadHistorySums(const fs::path& path)
{
    std::map<std::string, std::string> sums;
    std::ifstream in(path);
    for (std::string sha, name; in >> sha >> name;) sums[fs::path(name).filename().string()] = sha;
    return sums;
}

class VolumeHistory : public ::testing::TestWithParam<History> {};

TEST_P(VolumeHistory, NewerFilesComeBackWholeOlderOnesAreWholeOrTold)
{
    const History& h = GetParam();
    // The disk of a kind is made once for its rows (format and lost recovery read the same one) and only read by
    // them; what the harness saves and logs goes to a folder of this test.
    const e2e::SharedFixture made =
        e2e::MakeSharedFixture(std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_volume_history.sh", h.kind);
    if (made.output.rfind("skip: ", 0) == 0) GTEST_SKIP() << made.output;
    ASSERT_EQ(made.output, "made " + std::string(h.kind) + "\n");
    const fs::path& disk = made.folder;
    testsupport::TempDir dir;
    const std::map<std::string, std::string> oldFiles = ReadHistorySums(disk / (std::string(h.kind) + ".old.sums"));
    const std::map<std::string, std::string> newFiles = ReadHistorySums(disk / (std::string(h.kind) + ".new.sums"));
    ASSERT_FALSE(oldFiles.empty());

    const fs::path logPath = dir.path() / "run.log";
    std::string env = "SALVIX_E2E_LOG='" + logPath.string() + "'";
    // Sectors the disk fails to read, where the fixture lists them.
    if (std::ifstream badList(disk / (std::string(h.kind) + ".bad")); badList)
        for (std::string bad; badList >> bad;) env += " SALVIX_E2E_BAD_SECTORS=" + bad;
    const e2e::HarnessRun run = e2e::RunHarness(h.mode, disk / (std::string(h.kind) + ".img"), dir.path() / "out", env);
    std::ifstream logFile(logPath);
    const std::string log{std::istreambuf_iterator<char>(logFile), std::istreambuf_iterator<char>()};
    const auto told = [&](const std::string& name) { return log.find(" " + name + ": ") != std::string::npos; };

    std::map<std::string, int> exact, other; // copies saved under a name, with its own bytes or not
    std::map<std::string, int> copies;       // files saved with the bytes of one written
    for (const auto& [path, sha] : e2e::SavedSha256(dir.path() / "out")) {
        ++copies[sha];
        const std::string name = fs::path(path).filename().string();
        const auto old = oldFiles.find(name);
        const auto added = newFiles.find(name);
        if ((old != oldFiles.end() && old->second == sha) || (added != newFiles.end() && added->second == sha))
            ++exact[name];
        else
            ++other[name];
    }
    for (const auto& [name, sha] : newFiles) EXPECT_EQ(exact[name], 1) << name << "\n" << run.output;
    // Each file is saved once: not again as a file found by its signature in another volume's free space.
    for (const auto& sums : {oldFiles, newFiles})
        for (const auto& [name, sha] : sums) EXPECT_LE(copies[sha], 1) << name << "\n" << run.output;
    int whole = 0, toldOld = 0;
    for (const auto& [name, sha] : oldFiles) {
        if (other[name] > 0) {
            EXPECT_TRUE(told(name)) << name << " saved whole with another volume's bytes\n" << run.output;
            ++toldOld;
        } else if (exact[name] > 0) {
            EXPECT_TRUE(h.wholeMayBeTold || !told(name)) << name << " told though the newer volume left it\n"
                                                         << run.output;
            ++whole;
        }
    }
    EXPECT_GE(whole, h.wholeAtLeast) << run.output;
    EXPECT_GE(toldOld, h.toldAtLeast) << run.output;
    const size_t gone = run.output.find(" file records could not be read");
    const size_t line = gone == std::string::npos ? 0 : run.output.rfind('\n', gone) + 1;
    const int recordsGone = gone == std::string::npos ? 0 : std::atoi(run.output.c_str() + line);
    EXPECT_GE(recordsGone, h.recordsGoneAtLeast) << run.output;
    EXPECT_EQ(run.exitCode, toldOld > 0 || recordsGone > 0 ? 3 : 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Histories, VolumeHistory, ::testing::ValuesIn(kHistories),
                         [](const ::testing::TestParamInfo<History>& info) {
                             return std::string(info.param.kind) + "_" + info.param.mode;
                         });

TEST(VolumeHistoryCandidates, AWholeDiskVolumeNothingSpeaksForIsNotRecommended)
{
    testsupport::TempDir dir;
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_phantom_ntfs_disk.sh";
    const std::string made = e2e::RunShell("'" + script + "' '" + dir.path().string() + "' 2>&1").output;
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    ASSERT_NE(made.find("made "), std::string::npos) << made;
    const e2e::HarnessRun run = e2e::RunHarness("format", dir.path() / "phantom.img", dir.path() / "out");
    EXPECT_EQ(run.output.find("whole-disk=1"), std::string::npos) << run.output;
    std::set<std::string> written;
    for (const auto& [name, sha] : ReadHistorySums(dir.path() / "phantom.sums")) written.insert(sha);
    ASSERT_GT(written.size(), 50u);
    int saved = 0;
    for (const auto& [path, sha] : e2e::SavedSha256(dir.path() / "out")) {
        EXPECT_TRUE(written.count(sha)) << path << " holds bytes no file had\n" << run.output;
        ++saved;
    }
    EXPECT_GE(saved, 60) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(VolumeHistoryTables, AGptDiskWhoseFirstMibWasZeroedIsListedByItsBackupTable)
{
    testsupport::TempDir dir;
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_volume_history.sh";
    const std::string made = e2e::RunShell("'" + script + "' '" + dir.path().string() + "' gpt_wiped 2>&1").output;
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    ASSERT_NE(made.find("made "), std::string::npos) << made;
    const e2e::HarnessRun run = e2e::RunHarness("deleted", dir.path() / "gpt_wiped.img", dir.path() / "out");
    EXPECT_NE(run.output.find("partition 1: FAT16"), std::string::npos) << run.output;
    std::set<std::string> saved;
    for (const auto& [path, sha] : e2e::SavedSha256(dir.path() / "out")) saved.insert(sha);
    const std::map<std::string, std::string> deleted = ReadHistorySums(dir.path() / "gpt_wiped.old.sums");
    ASSERT_EQ(deleted.size(), 5u);
    for (const auto& [name, sha] : deleted) EXPECT_TRUE(saved.count(sha)) << name << "\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

} // namespace

} // namespace volume_history_e2e
