// End to end through salvix-e2e: a deleted file whose record needed an attribute list, deleted as Windows deletes
// one, its base record and extension records left whole and not in use (tests/fixtures/make_ntfs_listed_deleted.sh).
// Its extension records are found through the deleted base record's list (not resident here) and the file comes
// back whole and named in the deleted, format and lost modes. Where a later file took the extension record holding
// the end of its data, that record is the later file's: the file is told not whole and saved with what its own
// records map, never with the later file's attributes. The deleted files whose clusters it took before it was
// deleted in turn are refused as overwritten by a later file, not by live ones.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace ntfs_deleted_listed_file_e2e {

namespace fs = std::filesystem;

namespace {

// Every d/frag.bin saved below folder, as the paths found (one expected).
std::vector<fs::path> SavedFrag(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().filename() == "frag.bin" && it->path().parent_path().filename() == "d")
            found.push_back(it->path());
    return found;
}

} // namespace

TEST(NtfsDeletedListedFile, ComesBackWholeUnlessALaterFileTookAnExtensionRecord)
{
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_listed_deleted.sh";
    const e2e::SharedFixture fixture = e2e::MakeSharedFixture(script, "listed");
    if (fixture.output.rfind("skip: ", 0) == 0) GTEST_SKIP() << fixture.output;
    ASSERT_EQ(fixture.output.rfind("made ", 0), 0u) << fixture.output;
    const std::string frag = e2e::ReadAll(fixture.folder / "frag.bin");
    ASSERT_EQ(frag.size(), 2000000u);
    std::smatch base;
    ASSERT_TRUE(std::regex_search(fixture.output, base, std::regex(R"(\nbase (\d+) )"))) << fixture.output;
    // An independent reader, where it is installed, reads the same bytes from the deleted record.
    const bool icat = e2e::RunShell("command -v icat >/dev/null").exitCode == 0;

    testsupport::TempDir dir;
    struct Case {
        const char* image;
        bool whole;
    };
    const Case cases[] = {{"listed.img", true}, {"listed-reused.img", false}};
    for (const Case& c : cases)
        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(std::string(c.image) + ", " + mode);
            const fs::path out = dir.path() / (std::string(c.image) + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, fixture.folder / c.image, out);
            const std::vector<fs::path> saved = SavedFrag(out);
            ASSERT_EQ(saved.size(), 1u) << run.output;
            const std::string bytes = e2e::ReadAll(saved.front());
            if (icat && std::string(mode) == "deleted") {
                EXPECT_TRUE(
                    e2e::RunShell("icat '" + (fixture.folder / c.image).string() + "' " + base[1].str()).output ==
                    bytes);
            }
            // The small file whose cluster the deleted list took is refused with the rest, not saved as found.
            EXPECT_EQ(run.output.find("may be overwritten"), std::string::npos) << run.output;
            if (c.whole) {
                EXPECT_EQ(bytes.size(), frag.size());
                EXPECT_TRUE(bytes == frag);
                EXPECT_EQ(run.output.find("unreadable parts"), std::string::npos) << run.output;
                // The deleted files whose clusters it took are refused as a later file's, not a live one's.
                EXPECT_NE(run.output.find("\nnot saved: its clusters belong to a later file now\n"), std::string::npos)
                    << run.output;
                continue;
            }
            // What the base record maps, from the start of the file; the rest told unreadable.
            ASSERT_GT(bytes.size(), 0u);
            ASSERT_LT(bytes.size(), frag.size());
            EXPECT_EQ(frag.compare(0, bytes.size(), bytes), 0);
            EXPECT_NE(run.output.find("\n1 files with unreadable parts (" + std::to_string(frag.size() - bytes.size()) +
                                      " bytes)\n"),
                      std::string::npos)
                << run.output;
        }
}

} // namespace ntfs_deleted_listed_file_e2e
