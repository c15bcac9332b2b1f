// End to end through salvix-e2e on a 64 MiB FAT32 formatted again as FAT32 with more reserved sectors (its data
// area 24 sectors further on), a few files and a folder written into the new one, and then its first MiB wiped:
// both volumes' boot sectors and tables are gone. The new volume is found by its root; the old folder's later
// clusters are left, and read with the new layout their files would be other bytes. Each of those blocks begins
// with a file whose data, as the old volume wrote it, ended right before the block: read with the new layout they
// all end 24 sectors off, which shows another layout on the disk even where the new volume's own folder, named
// only from a root cluster the build finds lost, looks like an older folder of its layout. Every old file is saved
// byte-exact or told by name, never saved whole with other bytes; the new files come back byte-exact.
#include "tests/e2e/tests/FatCardFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;

TEST(FatReformattedWipedHead, OldFilesReadWithTheNewLayoutAreTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "disk.img";
    const std::string img = fatcard::Quoted(image);
    std::mt19937 random(508171);
    std::map<std::string, std::string> oldFiles, newFiles; // name -> SHA-256
    const auto write = [&](const fs::path& folder, const std::string& name, size_t size,
                           std::map<std::string, std::string>& into) {
        fs::create_directories(folder);
        const std::string bytes = fatcard::RandomBytes(size, random);
        std::ofstream(folder / name, std::ios::binary) << bytes;
        into[name] = fatcard::Sha256Of(bytes);
        return " " + fatcard::Quoted(folder / name);
    };
    std::string oldCopies, newCopies;
    for (int i = 1; i <= 40; ++i)
        oldCopies += write(dir.path() / "old", "old file with a rather long name " + std::to_string(i) + ".bin",
                           300 + size_t(i) * 97, oldFiles);
    for (int i = 1; i <= 14; ++i)
        newCopies += write(dir.path() / "new", "new file with a rather long name " + std::to_string(i) + ".bin",
                           400 + size_t(i) * 61, newFiles);
    const std::string inner = write(dir.path() / "inner", "inner.bin", 777, newFiles);
    const e2e::HarnessRun made = e2e::RunShell(
        "export MTOOLS_SKIP_CHECK=1; truncate -s 64M " + img + " && mkfs.fat -F 32 -s 1 -R 8 " + img +
        " >/dev/null && mmd -i " + img + " ::/OLDDIR && mcopy -i " + img + oldCopies +
        " ::/OLDDIR/ && mkfs.fat -F 32 "
        "-s 1 -R 32 " +
        img + " >/dev/null && mcopy -i " + img + newCopies + " ::/ && mmd -i " + img + " ::/NEWDIR && mcopy -i " + img +
        inner + " ::/NEWDIR/ && dd if=/dev/zero of=" + img + " bs=1M count=1 conv=notrunc status=none 2>&1");
    if (made.exitCode != 0) GTEST_SKIP() << "mkfs.fat or mtools is missing: " << made.output;

    const fatcard::ModeRun result = fatcard::RunMode("format", image, dir.path());
    const e2e::HarnessRun& run = result.run;
    EXPECT_EQ(run.exitCode, 3) << run.output;
    int told = 0;
    for (const auto& [path, sha] : result.saved) {
        const std::string name = fs::path(path).filename().string();
        const auto old = oldFiles.find(name);
        if (old == oldFiles.end()) continue;
        if (old->second == sha) continue;
        ++told;
        EXPECT_TRUE(result.Told(name)) << path << " was saved whole with other bytes than it held\n" << run.output;
    }
    // The old folder's blocks past the new volume's files are found, and their files told.
    EXPECT_GE(told, 10) << run.output;
    for (const auto& [name, sha] : newFiles)
        EXPECT_EQ(result.SavedSha(name), sha) << "the new volume's " << name << " did not come back byte-exact\n"
                                              << run.output;
}
