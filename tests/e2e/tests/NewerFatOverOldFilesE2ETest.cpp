// End to end through salvix-e2e on volumes formatted again over old files, made at test time with mkfs.fat and
// mtools. The old volume, found from its folders, is read without its table; format recovery reads the newer
// volume's table and the files it deleted, tells every old file that volume wrote over, and saves none whole with
// the newer volume's bytes.
// - A FAT32 stick of 512-byte clusters formatted again as a FAT12 of 4096-byte sectors and 32 KiB clusters with
//   mkfs.fat's defaults, which lengthen the tables until the data area begins on a cluster boundary (eight
//   sectors a copy where one would hold every entry). The newer volume's files lie over most of the old ones;
//   also when the newer boot sector cannot be read.
// - A FAT16 of 512-byte sectors formatted again as a FAT16 of 2048-byte sectors whose root of 224 entries ends
//   half way into its last sector; mtools writes the clusters from that sector on. A file the newer volume wrote
//   and deleted lies over the old files: its table no longer holds them, its root still names it.
// - A FAT16 of 512-byte clusters formatted again with a larger reserved area and root, so that its data begins 63
//   sectors later: the old folder's first cluster is gone under the newer root, its later clusters are found
//   alone, and the last of them lists one file. Each of those clusters was taken right after the data of the file
//   it begins with, which shows the old data start; the one-entry block is told with the others.
// - A FAT16 formatted again with a smaller reserved area and root, whose first file's clusters reach over the first
//   sector of the old root and stop short of the next: the old root is read in part, and a deleted old file whose
//   cluster a live file listed in the lost part took is told.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/e2e/tests/RandomFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

struct OldFilesOutcome {
    int whole = 0;
    int told = 0;
};

// Runs format recovery over the image: every old file saved with other bytes must be told by name, and every
// newer file kept must come back byte-exact. With bootFails the image's first sector (the newer volume's boot
// sector) cannot be read: the newer volume is then known from its copies alone, and not built.
OldFilesOutcome RecoverAndCheck(const fs::path& dir, const fs::path& image,
                                const std::map<std::string, std::string>& oldFiles,
                                const std::map<std::string, std::string>& newFiles, bool bootFails = false)
{
    SCOPED_TRACE(bootFails ? "the newer boot sector fails" : "the newer boot sector is read");
    const fs::path out = dir / (bootFails ? "out-failing" : "out");
    const fs::path log = dir / (bootFails ? "log-failing.txt" : "log.txt");
    const e2e::HarnessRun run = e2e::RunHarness(
        "format", image, out, "SALVIX_E2E_LOG='" + log.string() + "'" + (bootFails ? " SALVIX_E2E_BAD_SECTORS=0" : ""));
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const std::string logText = e2e::ReadAll(log);
    const std::map<std::string, std::string> saved = e2e::SavedSha256(out);
    OldFilesOutcome outcome;
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        const auto old = oldFiles.find(name);
        if (old == oldFiles.end()) continue;
        if (savedSha == old->second) {
            ++outcome.whole;
        } else {
            EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                << savedPath << " was saved whole with the newer volume's bytes\n"
                << run.output;
            ++outcome.told;
        }
    }
    for (const auto& [name, sha] : newFiles) {
        if (bootFails) break;
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (fs::path(savedPath).filename() == name && savedSha == sha) found = true;
        EXPECT_TRUE(found) << "the newer volume's " << name << " did not come back byte-exact\n" << run.output;
    }
    return outcome;
}

TEST(NewerFatOverOldFiles, OldFilesUnderAFat12OfAlignedTablesAreTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    const std::string img = "'" + image.string() + "'";
    e2e::RandomFiles files(dir.path() / "files", 2079);
    std::map<std::string, std::string> oldFiles, newFiles;
    std::string script =
        "export MTOOLS_SKIP_CHECK=1; truncate -s 64M " + img + " && mkfs.fat -F 32 -S 512 -s 1 " + img + " >/dev/null";
    for (int i = 1; i <= 24; ++i) {
        const std::string name = "old" + std::to_string(i) + ".bin";
        oldFiles[name] = files.Write(name, 300 + size_t(i) * 517);
        script += files.Copy(img, name);
    }
    // The folders come after the files' data; the files move into them (their clusters stay).
    script += " && mmd -i " + img + " ::/DOCS ::/PICS ::/MISC";
    for (int i = 1; i <= 24; ++i)
        script += " && mmove -i " + img + " ::/old" + std::to_string(i) + ".bin " +
                  (i <= 8    ? "::/DOCS/"
                   : i <= 16 ? "::/PICS/"
                             : "::/MISC/");
    script += " && mkfs.fat -F 12 -S 4096 -s 8 " + img + " >/dev/null";
    // Thirty clusters from the newer data start reach over the first old files; small files written and deleted
    // after it, and one kept, follow.
    newFiles["big.bin"] = files.Write("big.bin", 30 * 32768);
    script += files.Copy(img, "big.bin");
    for (int i = 1; i <= 6; ++i) {
        files.Write("gone" + std::to_string(i) + ".bin", 700);
        script += files.Copy(img, "gone" + std::to_string(i) + ".bin");
    }
    newFiles["last.bin"] = files.Write("last.bin", 5000);
    script += files.Copy(img, "last.bin");
    for (int i = 1; i <= 6; ++i) script += " && mdel -i " + img + " ::/gone" + std::to_string(i) + ".bin";
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    // Its boot sector failing too: no boot sector says where the newer copies lie, so they are found by their
    // own marks and the newer volume's cluster size by what its root lists.
    for (const bool bootFails : {false, true}) {
        const OldFilesOutcome outcome = RecoverAndCheck(dir.path(), image, oldFiles, newFiles, bootFails);
        // The big file covers the first fifteen old files; the last ones lie past what the newer volume wrote.
        EXPECT_GE(outcome.told, 15) << (bootFails ? "with the newer boot sector failing" : "");
        EXPECT_GE(outcome.whole, 4) << (bootFails ? "with the newer boot sector failing" : "");
    }
}

TEST(NewerFatOverOldFiles, OldFilesUnderADeletedFileOfLargerSectorsAreTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    const std::string img = "'" + image.string() + "'";
    e2e::RandomFiles files(dir.path() / "files", 17118);
    std::map<std::string, std::string> oldFiles, newFiles;
    // Tables unaligned (-a) as many formatters leave them: the old data begins at sector 72, the newer one's
    // root at 64 and its clusters at 76, half way into the root's last 2048-byte sector.
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 64M " + img +
                         " && mkfs.fat -a -F 16 -S 512 -s 16 -f 1 -r 512 -R 8 " + img + " >/dev/null";
    for (int i = 1; i <= 32; ++i) {
        const std::string name = "old" + std::to_string(i) + ".bin";
        oldFiles[name] = files.Write(name, 300 + size_t(i) * 517);
        script += files.Copy(img, name);
    }
    script += " && mmd -i " + img + " ::/DOCS";
    for (int i = 1; i <= 32; ++i) script += " && mmove -i " + img + " ::/old" + std::to_string(i) + ".bin ::/DOCS/";
    script += " && mkfs.fat -a -F 16 -S 2048 -s 8 -f 2 -r 224 -R 8 " + img + " >/dev/null";
    // Ten 16 KiB clusters from the newer data start reach over the first twenty old files (one 8 KiB cluster
    // each); the file kept after it over two more. Deleted, the first is in no chain of the newer table.
    files.Write("big.bin", 10 * 16384);
    script += files.Copy(img, "big.bin");
    newFiles["last.bin"] = files.Write("last.bin", 5000);
    script += files.Copy(img, "last.bin") + " && mdel -i " + img + " ::/big.bin";
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const OldFilesOutcome outcome = RecoverAndCheck(dir.path(), image, oldFiles, newFiles);
    EXPECT_GE(outcome.told, 18);
    EXPECT_GE(outcome.whole, 10);
}

TEST(NewerFatOverOldFiles, AOneEntryBlockOfAFolderOfAnotherDataStartIsTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    const std::string img = "'" + image.string() + "'";
    e2e::RandomFiles files(dir.path() / "files", 31075);
    std::map<std::string, std::string> oldFiles, newFiles;
    // The folder takes cluster 2, under the newer root; a file in the root keeps the folder's later clusters
    // past it. Fourteen short names fill the folder's first cluster with "." and "..", sixteen each of the next
    // two, and the last one is alone in the fourth.
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img +
                         " && mkfs.fat -a -F 16 -S 512 -s 1 -f 1 -r 512 -R 1 " + img + " >/dev/null && mmd -i " + img +
                         " ::/D";
    files.Write("FILL.BIN", 40000);
    script += files.Copy(img, "FILL.BIN");
    for (int i = 1; i <= 47; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        oldFiles[name] = files.Write(name, 200 + size_t(i) * 37);
        script += " && mcopy -i " + img + " '" + (dir.path() / "files" / name).string() + "' ::/D/";
    }
    script += " && mkfs.fat -a -F 16 -S 512 -s 1 -f 1 -r 1024 -R 32 " + img + " >/dev/null";
    newFiles["NEW.BIN"] = files.Write("NEW.BIN", 3000);
    script += files.Copy(img, "NEW.BIN");
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    // Every file of the three blocks found comes back, none whole with other bytes.
    const OldFilesOutcome outcome = RecoverAndCheck(dir.path(), image, oldFiles, newFiles);
    EXPECT_EQ(outcome.told + outcome.whole, 33);
}

// A FAT16 of 2048-byte clusters formatted again as a FAT16 of 2048-byte sectors whose 112 root entries end
// inside a sector, written by mtools (its clusters begin a sector early, and a short file in cluster 2 is all that
// tells so). The newer volume's deleted file lies over the old folder's files: its entry, in the newer root,
// tells them, and the newer volume's live file comes back byte-exact.
TEST(NewerFatOverOldFiles, OldFilesUnderANewerVolumeOfMtoolsLayoutAreTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    const std::string img = "'" + image.string() + "'";
    e2e::RandomFiles files(dir.path() / "files", 112);
    std::map<std::string, std::string> oldFiles, newFiles;
    std::string script =
        "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img + " && mkfs.fat -F 16 -s 4 " + img + " >/dev/null";
    files.Write("fill.bin", 3000000);
    script += files.Copy(img, "fill.bin");
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "OLD" + std::to_string(i) + ".BIN";
        oldFiles[name] = files.Write(name, 20000);
        script += files.Copy(img, name);
    }
    // The folder comes after the files' data; the files move into it (their clusters stay).
    script += " && mmd -i " + img + " ::/OLD";
    for (int i = 1; i <= 3; ++i) script += " && mmove -i " + img + " ::/OLD" + std::to_string(i) + ".BIN ::/OLD/";
    script += " && mkfs.fat -a -F 16 -S 2048 -s 2 -r 112 " + img + " >/dev/null";
    newFiles["A.BIN"] = files.Write("A.BIN", 700);
    script += files.Copy(img, "A.BIN");
    files.Write("N.BIN", 3070000);
    script += files.Copy(img, "N.BIN") + " && mdel -i " + img + " ::/N.BIN";
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const OldFilesOutcome outcome = RecoverAndCheck(dir.path(), image, oldFiles, newFiles);
    EXPECT_EQ(outcome.told + outcome.whole, 3);
}

// A FAT16 of 512-byte clusters formatted again with 8 reserved sectors and 112 root entries in place of 32 and
// 1024: the newer data begins 17 sectors before the old root, and the newer file's 18 clusters reach over the old
// root's first sector, which listed the folders and a live file written where a deleted one of a folder lay. The
// root's next sector is read, so the old root is read in part only: the deleted file is told, never saved whole
// with that live file's bytes, and the old folders' live files come back byte-exact.
TEST(NewerFatOverOldFiles, ADeletedFileBesideAnOldRootReadInPartIsTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    const std::string img = "'" + image.string() + "'";
    const fs::path from = dir.path() / "files";
    e2e::RandomFiles files(from, 50572);
    std::map<std::string, std::string> oldFiles, newFiles;
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img +
                         " && mkfs.fat -a -F 16 -S 512 -s 1 -f 2 -r 1024 -R 32 " + img + " >/dev/null && mmd -i " +
                         img + " ::/D ::/E ::/G";
    const auto into = [&](const std::string& name, size_t size, const std::string& folder) {
        oldFiles[name] = files.Write(name, size);
        script += " && mcopy -i " + img + " '" + (from / name).string() + "' ::/" + folder + "/";
    };
    into("A.BIN", 1024, "D");
    into("Xgone.bin", 512, "D");
    into("E1.BIN", 3000, "E");
    into("E2.BIN", 2000, "E");
    into("G1.BIN", 1500, "G");
    into("G2.BIN", 700, "G");
    // The live file takes the deleted one's cluster and one past the folders' files; its entry is the root's
    // fourth. Twenty-eight short names fill the rest of the root's first sector and most of its second.
    script += " && mdel -i " + img + " ::/D/Xgone.bin";
    files.Write("R.BIN", 1024);
    script += files.Copy(img, "R.BIN");
    for (int i = 1; i <= 28; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        files.Write(name, 100);
        script += files.Copy(img, name);
    }
    script += " && mkfs.fat -a -F 16 -S 512 -s 1 -f 2 -r 112 -R 8 " + img + " >/dev/null";
    newFiles["N.BIN"] = files.Write("N.BIN", 18 * 512);
    script += files.Copy(img, "N.BIN");
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const OldFilesOutcome outcome = RecoverAndCheck(dir.path(), image, oldFiles, newFiles);
    EXPECT_EQ(outcome.told, 1);
    EXPECT_EQ(outcome.whole, 5);
}

} // namespace
