// End to end through salvix-e2e: a deleted file whose record lost its $FILE_NAME but kept its data beside a
// named stream (tests/fixtures/make_ntfs_nameless_record.sh). Copies of its entry left in the slack of the root's
// index blocks give its name and folder back when they agree with the record (sequence number one below, size of
// its data); where they disagree it comes back whole as "Record_<n>" in the lost-files folder. Never refused, in
// the deleted, format and lost modes.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace ntfs_nameless_record_e2e {

namespace fs = std::filesystem;

TEST(NtfsNamelessRecord, ADeletedRecordThatLostItsNameIsNamedFromIndexSlackOrByItsNumber)
{
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_nameless_record.sh";
    const e2e::SharedFixture fixture = e2e::MakeSharedFixture(script, "nameless");
    if (fixture.output.rfind("skip: ", 0) == 0) GTEST_SKIP() << fixture.output;
    ASSERT_NE(fixture.output.find("made nameless"), std::string::npos) << fixture.output;
    std::smatch record;
    ASSERT_TRUE(std::regex_search(fixture.output, record, std::regex(R"(record (\d+))"))) << fixture.output;
    const std::string data = e2e::ReadAll(fixture.folder / "m-data.txt");
    ASSERT_EQ(data.size(), 3000u);
    const struct {
        const char* image;
        std::string saved; // below the volume's folder
    } cases[] = {
        {"nameless.img", "m-data.txt"},
        {"nameless-disagrees.img", "LostFiles1/Record_" + record[1].str()},
    };
    testsupport::TempDir out;
    for (const auto& c : cases)
        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(std::string(c.image) + " " + mode);
            const fs::path folder = out.path() / (std::string(c.image) + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, fixture.folder / c.image, folder);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output.find("could not be brought back"), std::string::npos) << run.output;
            const std::map<std::string, std::string> saved = e2e::SavedSha256(folder);
            const std::string tail = "/" + c.saved;
            const auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& file) {
                return file.first.size() >= tail.size() &&
                       file.first.compare(file.first.size() - tail.size(), tail.size(), tail) == 0;
            });
            ASSERT_NE(it, saved.end()) << run.output;
            EXPECT_EQ(e2e::ReadAll(folder / it->first), data);
            // Under one name only.
            EXPECT_EQ(
                std::count_if(saved.begin(), saved.end(), [&](const auto& file) { return file.second == it->second; }),
                1);
        }
}

} // namespace ntfs_nameless_record_e2e
