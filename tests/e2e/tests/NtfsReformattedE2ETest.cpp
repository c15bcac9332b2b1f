// End to end through salvix-e2e on an NTFS formatted again in place, as a desktop does it with a cluster size of
// its own: the old volume's FILE records that the new, shorter $MFT leaves are found by format recovery, and
// their runs name clusters of the old size. Read with the new volume's clusters they give other bytes (zeros or
// other files' contents), so such a file is never saved whole under its name: it is told as unreadable and the
// run ends with exit 3. A volume formatted again with the same cluster size still gives every file byte-exact.
// The volumes are made at test time with mkntfs and ntfs-3g (tests/fixtures/make_ntfs_reformatted.sh).
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>

namespace ntfs_reformatted_e2e {

namespace fs = std::filesystem;

namespace {

struct Reformat {
    const char* name;
    const char* first;  // the old volume's cluster size
    const char* second; // the new volume's
    bool sameGeometry;  // the old records' runs are in the new volume's clusters
};

void PrintTo(const Reformat& r, std::ostream* os)
{
    *os << r.name;
}

const Reformat kReformats[] = {
    {"clusters_4096_then_1024", "4096", "1024", false},
    {"clusters_1024_then_4096", "1024", "4096", false},
    {"clusters_4096_then_4096", "4096", "4096", true},
};

class NtfsReformatted : public ::testing::TestWithParam<Reformat> {};

TEST_P(NtfsReformatted, OldRecordsAreReadWithTheirOwnClustersOrToldNeverSavedWhole)
{
    const Reformat& shape = GetParam();
    testsupport::TempDir dir;
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_reformatted.sh";
    const std::string made = e2e::RunShell("'" + script + "' '" + dir.path().string() + "' " + shape.first + " " +
                                           shape.second + " " + shape.name + " 2>&1")
                                 .output;
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    ASSERT_NE(made.find("made "), std::string::npos) << made;

    std::map<std::string, std::string> written; // "f1.bin" -> SHA-256
    std::ifstream sums(dir.path() / (std::string(shape.name) + ".sums"));
    for (std::string sha, path; sums >> sha >> path;) written[fs::path(path).filename().string()] = sha;
    ASSERT_EQ(written.size(), 21u);

    const fs::path image = dir.path() / (std::string(shape.name) + ".img");
    const e2e::HarnessRun run = e2e::RunHarness("format", image, dir.path() / "out");
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");

    int exact = 0;
    int other = 0; // saved under an old file's name with other bytes
    for (const auto& [savedPath, savedSha] : saved) {
        const auto it = written.find(fs::path(savedPath).filename().string());
        if (it == written.end()) continue;
        (savedSha == it->second ? exact : other) += 1;
    }
    if (shape.sameGeometry) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(exact, 21) << run.output;
        EXPECT_EQ(other, 0) << run.output;
        return;
    }
    // Every old file either comes back byte-exact or is told as unreadable: the run says so and exits 3.
    EXPECT_EQ(run.exitCode, 3) << run.output;
    std::smatch told;
    const bool hasTold = std::regex_search(run.output, told, std::regex(R"((\d+) files with unreadable parts)"));
    ASSERT_TRUE(hasTold || other == 0) << run.output;
    if (hasTold) {
        EXPECT_GE(std::stoi(told[1]), other) << run.output;
    }
    EXPECT_GE(exact + other, 21) << "an old file vanished unseen\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Shapes, NtfsReformatted, ::testing::ValuesIn(kReformats),
                         [](const ::testing::TestParamInfo<Reformat>& info) { return std::string(info.param.name); });

// The newer volume written to after the format, one large file over the old files' clusters, and then the
// sectors of its cluster bitmap and of that file's record failing: nothing read says it wrote there. The old
// files found there are saved as found and told, never saved whole with the newer file's bytes.
class NtfsReformattedHidden : public ::testing::TestWithParam<Reformat> {};

TEST_P(NtfsReformattedHidden, OldFilesWhereTheNewerBitmapAndRecordCannotBeReadAreToldNeverWholeWithOtherBytes)
{
    const Reformat& shape = GetParam();
    testsupport::TempDir dir;
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_reformatted_written.sh";
    const std::string made = e2e::RunShell("'" + script + "' '" + dir.path().string() + "' " + shape.first + " " +
                                           shape.second + " " + shape.name + " 2>&1")
                                 .output;
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    std::smatch hidden;
    ASSERT_TRUE(std::regex_search(made, hidden, std::regex(R"(hidden ([0-9,-]+))"))) << made;

    std::map<std::string, std::string> written;
    std::ifstream sums(dir.path() / (std::string(shape.name) + ".sums"));
    for (std::string sha, path; sums >> sha >> path;) written[fs::path(path).filename().string()] = sha;
    ASSERT_EQ(written.size(), 20u);

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", dir.path() / (std::string(shape.name) + ".img"), dir.path() / "out",
                        "SALVIX_E2E_BAD_SECTORS=" + hidden[1].str() + " SALVIX_E2E_LOG='" + log.string() + "'");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const std::string logText = e2e::ReadAll(log);
    int other = 0;
    for (const auto& [savedPath, savedSha] : e2e::SavedSha256(dir.path() / "out")) {
        const std::string name = fs::path(savedPath).filename().string();
        const auto it = written.find(name);
        if (it == written.end() || savedSha == it->second) continue;
        ++other;
        EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
            << savedPath << " was saved whole with the newer file's bytes\n"
            << run.output;
    }
    EXPECT_GT(other, 0) << "the newer file lies over no old file found\n" << run.output;
}

const Reformat kHiddenShapes[] = {
    {"hidden_4096_then_4096", "4096", "4096", true},
    {"hidden_1024_then_4096", "1024", "4096", false},
};

INSTANTIATE_TEST_SUITE_P(Shapes, NtfsReformattedHidden, ::testing::ValuesIn(kHiddenShapes),
                         [](const ::testing::TestParamInfo<Reformat>& info) { return std::string(info.param.name); });

} // namespace

} // namespace ntfs_reformatted_e2e
