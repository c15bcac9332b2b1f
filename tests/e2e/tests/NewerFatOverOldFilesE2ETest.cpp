// End to end through salvix-e2e on a FAT32 stick of 512-byte clusters formatted again as a FAT12 of 4096-byte
// sectors and 32 KiB clusters with mkfs.fat's defaults, which lengthen the tables until the data area begins on a
// cluster boundary (eight sectors a copy where one would hold every entry). The newer volume's files lie over most
// of the old ones; the old volume, found from its folders, is read without its table. Format recovery reads the
// newer volume's table, tells every old file that volume wrote over, and saves none whole with its bytes. The
// volumes are made at test time with mkfs.fat and mtools.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(NewerFatOverOldFiles, OldFilesUnderAFat12OfAlignedTablesAreTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    const fs::path files = dir.path() / "files";
    fs::create_directories(files);
    const std::string img = "'" + image.string() + "'";
    std::mt19937 random(2079);
    std::map<std::string, std::string> oldFiles, newFiles;
    auto write = [&](const std::string& name, size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = char(random());
        std::ofstream(files / name, std::ios::binary) << bytes;
        return testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    auto copy = [&](const std::string& name) {
        return " && mcopy -i " + img + " '" + (files / name).string() + "' ::/";
    };
    std::string script =
        "export MTOOLS_SKIP_CHECK=1; truncate -s 64M " + img + " && mkfs.fat -F 32 -S 512 -s 1 " + img + " >/dev/null";
    for (int i = 1; i <= 24; ++i) {
        const std::string name = "old" + std::to_string(i) + ".bin";
        oldFiles[name] = write(name, 300 + size_t(i) * 517);
        script += copy(name);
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
    newFiles["big.bin"] = write("big.bin", 30 * 32768);
    script += copy("big.bin");
    for (int i = 1; i <= 6; ++i) {
        write("gone" + std::to_string(i) + ".bin", 700);
        script += copy("gone" + std::to_string(i) + ".bin");
    }
    newFiles["last.bin"] = write("last.bin", 5000);
    script += copy("last.bin");
    for (int i = 1; i <= 6; ++i) script += " && mdel -i " + img + " ::/gone" + std::to_string(i) + ".bin";
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", image, dir.path() / "out", "SALVIX_E2E_LOG='" + log.string() + "'");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    std::string logText;
    {
        std::ifstream in(log);
        logText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    int oldWhole = 0, oldTold = 0;
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        const auto old = oldFiles.find(name);
        if (old == oldFiles.end()) continue;
        if (savedSha == old->second) {
            ++oldWhole;
        } else {
            EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                << savedPath << " was saved whole with the newer volume's bytes\n"
                << run.output;
            ++oldTold;
        }
    }
    for (const auto& [name, sha] : newFiles) {
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (fs::path(savedPath).filename() == name && savedSha == sha) found = true;
        EXPECT_TRUE(found) << "the newer volume's " << name << " did not come back byte-exact\n" << run.output;
    }
    // The big file covers the first fifteen old files; the last ones lie past what the newer volume wrote.
    EXPECT_GE(oldTold, 15) << run.output;
    EXPECT_GE(oldWhole, 4) << run.output;
}

// A FAT16 of 2048-byte clusters formatted again as a FAT16 of 2048-byte sectors whose 112 root entries end
// inside a sector, written by mtools (its clusters begin a sector early, and a short file in cluster 2 is all that
// tells so). The newer volume's deleted file lies over the old folder's files: its entry, in the newer root,
// tells them, and the newer volume's live file comes back byte-exact.
TEST(NewerFatOverOldFiles, OldFilesUnderANewerVolumeOfMtoolsLayoutAreTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    const fs::path files = dir.path() / "files";
    fs::create_directories(files);
    const std::string img = "'" + image.string() + "'";
    std::mt19937 random(112);
    auto write = [&](const std::string& name, size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = char(random());
        std::ofstream(files / name, std::ios::binary) << bytes;
        return testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    auto copy = [&](const std::string& name) {
        return " && mcopy -i " + img + " '" + (files / name).string() + "' ::/";
    };
    std::map<std::string, std::string> oldFiles;
    std::string script =
        "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img + " && mkfs.fat -F 16 -s 4 " + img + " >/dev/null";
    write("fill.bin", 3000000);
    script += copy("fill.bin");
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "OLD" + std::to_string(i) + ".BIN";
        oldFiles[name] = write(name, 20000);
        script += copy(name);
    }
    // The folder comes after the files' data; the files move into it (their clusters stay).
    script += " && mmd -i " + img + " ::/OLD";
    for (int i = 1; i <= 3; ++i) script += " && mmove -i " + img + " ::/OLD" + std::to_string(i) + ".BIN ::/OLD/";
    script += " && mkfs.fat -a -F 16 -S 2048 -s 2 -r 112 " + img + " >/dev/null";
    const std::string kept = write("A.BIN", 700);
    script += copy("A.BIN");
    write("N.BIN", 3070000);
    script += copy("N.BIN") + " && mdel -i " + img + " ::/N.BIN";
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", image, dir.path() / "out", "SALVIX_E2E_LOG='" + log.string() + "'");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    std::string logText;
    {
        std::ifstream in(log);
        logText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int oldSaved = 0;
    bool keptBack = false;
    for (const auto& [savedPath, savedSha] : e2e::SavedSha256(dir.path() / "out")) {
        const std::string name = fs::path(savedPath).filename().string();
        if (name == "A.BIN" && savedSha == kept) keptBack = true;
        const auto old = oldFiles.find(name);
        if (old == oldFiles.end()) continue;
        ++oldSaved;
        if (savedSha != old->second) {
            EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                << savedPath << " was saved whole with the newer volume's bytes\n"
                << run.output;
        }
    }
    EXPECT_EQ(oldSaved, 3) << run.output;
    EXPECT_TRUE(keptBack) << "the newer volume's A.BIN did not come back byte-exact\n" << run.output;
}

} // namespace
