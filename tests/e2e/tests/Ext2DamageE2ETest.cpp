// End to end through salvix-e2e over ext2-family volumes made by mke2fs, e2fsck and debugfs, then damaged:
// a zeroed block in the middle of an indexed folder of 3,000 files costs only the names it held (every name
// fls lists comes back in its folder, and the damaged block is told with exit 3); a volume of ext4's extents
// says which feature is not read instead of calling its files damaged; a group's inode table that cannot be
// read is told as such, with exit 3; deleted files come back under the names their removed records keep, and
// those whose inode or blocks went to other files since are told, never counted whole. Each in the deleted,
// format and lost modes.
#include "tests/e2e/tests/SharedImagesTest.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ext2_damage_e2e {

namespace fs = std::filesystem;

namespace {

const char* const kModes[] = {"deleted", "format", "lost"};

class Ext2Damage : public e2e::SharedImagesTest {
protected:
    static void SetUpTestSuite() { MakeImages("make_ext2_damage_volumes.sh"); }

    void SetUp() override
    {
        if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
        ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    }

    static fs::path Fixture(const char* name) { return s_images / name; }
    static std::string FirstLine(const fs::path& file)
    {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    }
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(Ext2Damage, AZeroedFolderBlockCostsOnlyItsOwnNames)
{
    std::vector<std::string> listed; // the live files fls finds on the damaged volume
    {
        std::ifstream in(Fixture("fls.txt"));
        for (std::string line; std::getline(in, line);) listed.push_back(line);
    }
    ASSERT_GT(listed.size(), 2500u); // most of many/ is still there
    ASSERT_LT(listed.size(), 3001u); // and the zeroed block took some

    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        const fs::path out = s_dir->path() / (std::string("dir-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, Fixture("dirblock.img"), out);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(Contains(run.output, "\n1 directory blocks could not be read\n")) << run.output;
        if (std::string(mode) == "deleted") {
            // The two files debugfs removed, under the names their removed records keep.
            EXPECT_TRUE(Contains(run.output, "saved 2 files, 0 failed")) << run.output;
            EXPECT_EQ(fs::file_size(out / "Ext3 1/old/gone1.bin"), 9000u);
            EXPECT_EQ(fs::file_size(out / "Ext3 1/old/gone2.bin"), 20000u);
            continue;
        }
        EXPECT_TRUE(Contains(run.output, "saved 3003 files, 0 failed")) << run.output;
        const fs::path partition = out / "Ext3 1";
        size_t missing = 0;
        for (const std::string& path : listed) {
            std::ifstream saved(partition / path);
            std::stringstream content;
            content << saved.rdbuf();
            const std::string name = fs::path(path).filename().string();
            const std::string expected = name == "top.txt" ? "top\n" : "file " + name.substr(1, 4) + " of many\n";
            if (!saved || content.str() != expected) {
                if (++missing <= 5) ADD_FAILURE() << path << " is not saved whole in its folder";
            }
        }
        EXPECT_EQ(missing, 0u);
    }
}

TEST_F(Ext2Damage, AVolumeOfExtentsSaysWhichFeatureIsNotRead)
{
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        const e2e::HarnessRun run =
            e2e::RunHarness(mode, Fixture("extent.img"), s_dir->path() / (std::string("ext-") + mode));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, "\nit uses ext4 features that Salvix does not read: extent\n")) << run.output;
        EXPECT_FALSE(Contains(run.output, "could not be brought back")) << run.output;
    }
}

TEST_F(Ext2Damage, AnUnreadableInodeTableIsToldAsSuch)
{
    const std::string bad = "SALVIX_E2E_BAD_SECTORS=" + FirstLine(Fixture("itable.txt"));
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        const e2e::HarnessRun run =
            e2e::RunHarness(mode, Fixture("dirblock.img"), s_dir->path() / (std::string("it-") + mode), bad);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(Contains(
            run.output, "\n1 inode tables could not be read whole: the files whose inodes lay there are missing\n"))
            << run.output;
    }
}

// debugfs removed files and wrote others over them (tests/fixtures/make_ext2_damage_volumes.sh). Every deleted
// file fls lists by name comes back under that name in its folder; one removed last and whole is byte-exact and
// not told; one partly in a live file's blocks, two that held the same inode in turn and one whose block the later
// of those took are each told by name and counted; the name whose inode a live file took names no deleted file,
// and a freed folder's record of a file that lives on elsewhere gives it no second name.
TEST_F(Ext2Damage, RemovedFilesComeBackUnderTheirNamesAndOverwrittenOnesAreTold)
{
    std::vector<std::string> listed;
    {
        std::ifstream in(Fixture("fls-deleted.txt"));
        for (std::string line; std::getline(in, line);) listed.push_back(line);
    }
    ASSERT_EQ(listed.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> told = {
        {"a/x.bin", ": 3072 of its bytes lay in clusters live files use now; saved as zeros"},
        {"a/w.txt", ": saved as found, it may be overwritten: its clusters may be another file's now"},
        {"b/q.txt", ": saved as found, it may be overwritten: its clusters may be another file's now"},
        {"a/p.txt", ": saved as found, it may be overwritten: its clusters may be another file's now"},
    };
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        const fs::path out = s_dir->path() / (std::string("rem-") + mode);
        const fs::path log = s_dir->path() / (std::string("rem-") + mode + ".log");
        const e2e::HarnessRun run =
            e2e::RunHarness(mode, Fixture("removed.img"), out, "SALVIX_E2E_LOG='" + log.string() + "'");
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(Contains(run.output, "\n1 files were partly overwritten by live files\n")) << run.output;
        EXPECT_TRUE(Contains(
            run.output, "\n3 files may be overwritten: saved as found, their clusters may be another file's now\n"))
            << run.output;
        const fs::path partition = out / "Ext2 1";
        for (const std::string& path : listed) EXPECT_TRUE(fs::exists(partition / path)) << path;
        EXPECT_EQ(e2e::ReadAll(partition / "c/intact.dat"), e2e::ReadAll(Fixture("removed/c/intact.dat")));
        // The inode the two files held in turn holds the later one's bytes.
        EXPECT_EQ(e2e::ReadAll(partition / "b/q.txt"), e2e::ReadAll(Fixture("removed/b/q.txt")));
        EXPECT_NE(e2e::ReadAll(partition / "a/x.bin"), e2e::ReadAll(Fixture("removed/a/x.bin")));
        EXPECT_FALSE(fs::exists(partition / "a/gone.txt"));
        size_t twice = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            twice += entry.path().filename() == "twice.txt" ? 1 : 0;
        EXPECT_EQ(twice, std::string(mode) == "deleted" ? 0u : 1u);
        const std::string logText = e2e::ReadAll(log);
        for (const auto& [path, line] : told)
            EXPECT_TRUE(Contains(logText, fs::path(path).filename().string() + line)) << path << "\n" << logText;
        EXPECT_FALSE(Contains(logText, "intact.dat: ")) << logText;
        if (std::string(mode) != "deleted") {
            EXPECT_TRUE(Contains(run.output, "saved 8 files, 0 failed")) << run.output;
            EXPECT_EQ(e2e::ReadAll(partition / "b/twice.txt"), e2e::ReadAll(Fixture("removed/b/twice.txt")));
            EXPECT_EQ(e2e::ReadAll(partition / "b/z.bin"), e2e::ReadAll(Fixture("removed/b/z.bin")));
            EXPECT_EQ(e2e::ReadAll(partition / "a/keep.txt"), e2e::ReadAll(Fixture("removed/a/keep.txt")));
        } else {
            EXPECT_TRUE(Contains(run.output, "saved 5 files, 0 failed")) << run.output;
        }
    }
}

} // namespace ext2_damage_e2e
