// End to end through salvix-e2e on an NTFS whose cluster bitmap cannot be read: a deleted file whose clusters a
// folder's index grew over since is told in every mode (the folders in use stand for the bitmap with their index
// blocks, as the files in use do with their data), never saved whole with the index's bytes. The volume is made
// at test time with mkntfs and ntfs-3g (tests/fixtures/make_ntfs_index_over_deleted.sh).
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace fs = std::filesystem;

TEST(NtfsUnreadBitmap, ADeletedFileUnderAFoldersIndexIsToldInEveryMode)
{
    testsupport::TempDir dir;
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_index_over_deleted.sh";
    const std::string made = e2e::RunShell("'" + script + "' '" + dir.path().string() + "' idx 2>&1").output;
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    std::smatch sha;
    std::smatch bitmap;
    ASSERT_TRUE(std::regex_search(made, sha, std::regex(R"(sha ([0-9a-f]{64}))"))) << made;
    ASSERT_TRUE(std::regex_search(made, bitmap, std::regex(R"(bitmap ([0-9,-]+))"))) << made;

    for (const char* mode : {"deleted", "lost", "format"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir.path() / (std::string("out-") + mode);
        const fs::path log = dir.path() / (std::string("log-") + mode + ".txt");
        const e2e::HarnessRun run =
            e2e::RunHarness(mode, dir.path() / "idx.img", out,
                            "SALVIX_E2E_BAD_SECTORS=" + bitmap[1].str() + " SALVIX_E2E_LOG='" + log.string() + "'");
        EXPECT_EQ(run.exitCode, 3) << run.output;
        const std::string logText = e2e::ReadAll(log);
        for (const auto& [path, savedSha] : e2e::SavedSha256(out)) {
            if (fs::path(path).filename() != "gone.bin" || savedSha == sha[1].str()) continue;
            EXPECT_NE(logText.find(" gone.bin: "), std::string::npos) << path << " was saved whole with other bytes\n"
                                                                      << run.output;
        }
    }
}
