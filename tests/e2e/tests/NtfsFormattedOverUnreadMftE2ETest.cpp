// End to end through salvix-e2e on an NTFS formatted again in place with the same geometry and then written to
// (one large file over the old files' clusters), whose newer $MFT record 0 and the copy of it in $MFTMirr cannot
// be read. Nothing then says which records the newer $MFT still uses: the old volume's records past the newer
// ones look like files in use, and their runs name the clusters the newer file holds, or held when it was
// deleted again (its clusters free in the newer volume's bitmap, as no file in use of it leaves them). Whatever
// the mode, such an old file is never saved whole with the newer file's bytes: it is told by name.
// The volume is made at test time with mkntfs and ntfs-3g (tests/fixtures/make_ntfs_reformatted_written.sh).
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

namespace ntfs_formatted_over_unread_mft_e2e {

namespace fs = std::filesystem;

namespace {

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t width)
{
    uint64_t v = 0;
    for (size_t k = width; k-- > 0;) v = (v << 8) | uint8_t(bytes.at(at + k));
    return v;
}

// then: "" (the newer file stays in use) or "deleted" (it is deleted again once written).
void ExpectOldFilesOverTheNewerFileTold(const std::string& then)
{
    testsupport::TempDir dir;
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_reformatted_written.sh";
    const std::string made =
        e2e::RunShell("'" + script + "' '" + dir.path().string() + "' 4096 4096 over " + then + " 2>&1").output;
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    ASSERT_NE(made.find("made over"), std::string::npos) << made;

    std::map<std::string, std::string> written; // "f1.bin" -> SHA-256
    std::ifstream sums(dir.path() / "over.sums");
    for (std::string sha, path; sums >> sha >> path;) written[fs::path(path).filename().string()] = sha;
    ASSERT_EQ(written.size(), 20u);

    // The sectors of record 0 of the newer $MFT and of its copy, from the boot sector (1 KiB records).
    const fs::path image = dir.path() / "over.img";
    const std::string boot = e2e::ReadAll(image).substr(0, 512);
    ASSERT_EQ(boot.substr(3, 8), "NTFS    ");
    const uint64_t sectorsPerCluster = LittleEndian(boot, 0x0B, 2) * LittleEndian(boot, 0x0D, 1) / 512;
    const uint64_t mft = LittleEndian(boot, 0x30, 8) * sectorsPerCluster;
    const uint64_t mirror = LittleEndian(boot, 0x38, 8) * sectorsPerCluster;
    const std::string bad = "SALVIX_E2E_BAD_SECTORS=" + std::to_string(mft) + "-" + std::to_string(mft + 1) + "," +
                            std::to_string(mirror) + "-" + std::to_string(mirror + 1);

    for (const char* mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir.path() / (std::string("out-") + mode);
        const fs::path log = dir.path() / (std::string("log-") + mode + ".txt");
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out, bad + " SALVIX_E2E_LOG='" + log.string() + "'");
        EXPECT_EQ(run.exitCode, 3) << run.output;
        const std::string logText = e2e::ReadAll(log);
        for (const auto& [savedPath, savedSha] : e2e::SavedSha256(out)) {
            const std::string name = fs::path(savedPath).filename().string();
            const auto it = written.find(name);
            if (it == written.end() || savedSha == it->second) continue;
            EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                << savedPath << " was saved whole with the newer file's bytes\n"
                << run.output;
        }
        // The old files the newer one lies over are named as not recovered.
        std::smatch refused;
        EXPECT_TRUE(std::regex_search(logText, refused, std::regex(R"(Not recovered: f\d+\.bin: )")))
            << run.output << logText;
    }
}

TEST(NtfsFormattedOverUnreadMft, OldRecordsOverTheNewerFilesClustersAreToldInEveryMode)
{
    ExpectOldFilesOverTheNewerFileTold("");
}

TEST(NtfsFormattedOverUnreadMft, OldRecordsOverADeletedNewerFileAreToldInEveryMode)
{
    ExpectOldFilesOverTheNewerFileTold("deleted");
}

} // namespace

} // namespace ntfs_formatted_over_unread_mft_e2e
