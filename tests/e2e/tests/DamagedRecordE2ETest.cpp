// End to end through salvix-e2e over volumes with one damaged record: an NTFS volume written by ntfs-3g whose
// one deleted file's record is damaged (tests/fixtures/make_damaged_ntfs_record.sh) and an ext2 volume whose one
// file's inode maps a block past the volume (tests/fixtures/make_damaged_ext2_inode.sh). In every mode that
// reads the records, the one that gives no file is counted in the summary and the run ends 3, not clean; the
// files of the records around it come back whole.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The one file of that name below folder, its bytes; empty when there is none.
std::string SavedBytes(const fs::path& folder, const std::string& name)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() == name) {
            std::ifstream in(it->path(), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    return {};
}

} // namespace

TEST(DamagedRecordE2E, ARecordThatGivesNoFileIsCountedAndTheRunIsNotClean)
{
    // The fixture, the modes that read its records, and the files of the records before and after the damaged one.
    struct Case {
        const char* script;
        std::vector<const char*> modes;
        std::string before, after, damaged;
        char beforeByte, afterByte;
        size_t size;
    };
    const Case cases[] = {
        {"make_damaged_ntfs_record.sh",
         {"deleted", "format", "lost"},
         "first.bin",
         "third.bin",
         "second.bin",
         'f',
         't',
         6000},
        {"make_damaged_ext2_inode.sh", {"format", "lost"}, "a.txt", "c.txt", "b.txt", 'a', 'c', 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        testsupport::TempDir dir;
        const fs::path image = dir / "damaged.img";
        const std::string made = e2e::RunShell("'" + std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/" + c.script +
                                               "' '" + image.string() + "' 2>&1")
                                     .output;
        if (made.rfind("skip: ", 0) == 0) {
            std::printf("%s: %s", c.script, made.c_str());
            continue;
        }
        ASSERT_NE(made.find("made "), std::string::npos) << made;
        for (const char* mode : c.modes) {
            SCOPED_TRACE(mode);
            const fs::path out = dir / (std::string("out-") + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
            EXPECT_EQ(run.exitCode, 3) << run.output;
            EXPECT_NE(run.output.find("saved 2 files, 0 failed"), std::string::npos) << run.output;
            EXPECT_NE(
                run.output.find("1 records or entries could not be brought back: damaged or without a usable name"),
                std::string::npos)
                << run.output;
            EXPECT_EQ(SavedBytes(out, c.before), std::string(c.size, c.beforeByte));
            EXPECT_EQ(SavedBytes(out, c.after), std::string(c.size, c.afterByte));
            EXPECT_EQ(SavedBytes(out, c.damaged), "");
        }
    }
}
