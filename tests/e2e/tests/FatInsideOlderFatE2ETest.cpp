// End to end through salvix-e2e on a disk whose FAT12 of 32 KiB clusters, kept whole with its boot sector and
// tables, had a GPT partition made over the tail of it and formatted FAT16 (mkfs.fat over the old bytes, then
// mcopy), as a user repartitions a card: the newer boot sector, table and root lie in the data of the old volume's
// live files. Format and lost recovery save the newer volume's files byte-exact, and every old file they save
// with other bytes than it held is told by name; the old files past what the newer volume wrote come back whole
// and untold.
#include "tests/e2e/tests/FatCardFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Writes a file of random bytes for mcopy; its SHA-256.
std::string WriteFileOfRandomBytes(const fs::path& path, size_t size, std::mt19937& random)
{
    const std::string bytes = fatcard::RandomBytes(size, random);
    std::ofstream(path, std::ios::binary) << bytes;
    return fatcard::Sha256Of(bytes);
}

} // namespace

TEST(FatInsideOlderFat, OldFilesUnderANewerFatMadeInsideThemAreTold)
{
    testsupport::TempDir dir;
    const fs::path files = dir.path() / "files";
    fs::create_directories(files / "old");
    fs::create_directories(files / "new");
    const std::string disk = "'" + (dir.path() / "disk.img").string() + "'";
    const std::string old = "'" + (dir.path() / "old.img").string() + "'";
    const std::string vol = "'" + (dir.path() / "vol.img").string() + "'";
    std::mt19937 random(500212);
    std::map<std::string, std::string> oldFiles, newFiles;
    // The old FAT12 of 16 MiB at sector 2048: 100 files of up to 40 KB, one to two clusters each, from the start of
    // its data on.
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + old +
                         " && mkfs.fat -F 12 -S 2048 -s 16 -f 2 -r 224 -R 4 " + old + " >/dev/null && mcopy -i " + old;
    for (int i = 1; i <= 100; ++i) {
        const std::string name = "OLD" + std::to_string(i) + ".BIN";
        oldFiles[name] = WriteFileOfRandomBytes(files / "old" / name, 300 + size_t(i) * 397, random);
        script += " '" + (files / "old" / name).string() + "'";
    }
    script += " ::/";
    // The newer FAT16 of 8 MiB from 3 MiB into the disk (2 MiB into the old volume, among its files), made over
    // the old bytes there, with a few files of its own.
    script += " && truncate -s 24M " + disk + " && dd if=" + old + " of=" + disk +
              " bs=512 seek=2048 conv=notrunc status=none && dd if=" + disk + " of=" + vol +
              " bs=512 skip=6144 count=16384 status=none && mkfs.fat -F 16 -S 512 -s 2 -f 1 -r 112 -R 8 " + vol +
              " >/dev/null && mcopy -i " + vol;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "NEW" + std::to_string(i) + ".BIN";
        newFiles[name] = WriteFileOfRandomBytes(files / "new" / name, 5000 + size_t(i) * 3001, random);
        script += " '" + (files / "new" / name).string() + "'";
    }
    script += " ::/ && dd if=" + vol + " of=" + disk + " bs=512 seek=6144 conv=notrunc status=none";
    script += " && printf 'label: gpt\\nstart=6144, size=16384\\n' | sfdisk -q " + disk;
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    for (const char* mode : {"format", "lost"}) {
        SCOPED_TRACE(mode);
        const fatcard::ModeRun result = fatcard::RunMode(mode, dir.path() / "disk.img", dir.path());
        const e2e::HarnessRun& run = result.run;
        const std::string& logText = result.log;
        EXPECT_EQ(run.exitCode, 3) << run.output;
        std::map<std::string, int> oldWhole, newFound;
        for (const auto& [path, sha] : result.saved) {
            const std::string name = fs::path(path).filename().string();
            if (const auto n = newFiles.find(name); n != newFiles.end() && n->second == sha) ++newFound[name];
            if (const auto o = oldFiles.find(name); o != oldFiles.end() && o->second == sha) ++oldWhole[name];
        }
        // An old file not saved whole (saved with other bytes, or not at all) is named in the log.
        int whole = 0, told = 0;
        for (const auto& [name, sha] : oldFiles) {
            if (oldWhole[name] != 0) {
                ++whole;
                continue;
            }
            ++told;
            EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                << name << " was saved with the newer volume's bytes, or not at all, and not told\n"
                << run.output;
        }
        for (const auto& [name, sha] : newFiles)
            EXPECT_EQ(newFound[name], 1) << "the newer volume's " << name << " did not come back byte-exact once\n"
                                         << run.output;
        // The newer volume's system area and files cover a few old files; those before it and past it stay whole.
        EXPECT_GE(told, 3) << run.output;
        EXPECT_GE(whole, 50) << run.output;
    }
}
