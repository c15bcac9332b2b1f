// End to end through salvix-e2e over an NTFS volume written by ntfs-3g whose one deleted file's record is
// damaged (tests/fixtures/make_damaged_ntfs_record.sh): in every mode that reads the volume's records, the
// record that gives no file is counted in the summary and the run ends 3, not clean; the files of the records
// around it come back whole.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
    return out;
}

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

TEST(DamagedNtfsRecordE2E, ARecordThatGivesNoFileIsCountedAndTheRunIsNotClean)
{
    testsupport::TempDir dir;
    const fs::path image = dir / "damaged.img";
    const std::string made = Output("'" + std::string(SALVIX_SOURCE_DIR) +
                                    "/tests/fixtures/make_damaged_ntfs_record.sh' '" + image.string() + "' 2>&1");
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    ASSERT_NE(made.find("made "), std::string::npos) << made;

    for (const char* mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir / (std::string("out-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("saved 2 files, 0 failed"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("1 records or entries could not be brought back: damaged or without a usable name"),
                  std::string::npos)
            << run.output;
        // The records before and after the damaged one.
        EXPECT_EQ(SavedBytes(out, "first.bin"), std::string(6000, 'f'));
        EXPECT_EQ(SavedBytes(out, "third.bin"), std::string(6000, 't'));
        EXPECT_EQ(SavedBytes(out, "second.bin"), "");
    }
}
