// End to end through salvix-e2e over ext2-family volumes whose metadata says less than it seems (made by
// tests/fixtures/make_ext2_lost_metadata_volumes.sh): a deleted file whose inode the removed records show given
// out again is told, and counted among the partly unreadable too when its data cannot all be read; a volume whose
// only descriptor table fails is read through the layout mke2fs gives, every file whole under its own name; a size
// field past what the inode's pointers reach is not saved as gigabytes of zeros and is told.
#include "tests/e2e/tests/SharedImagesTest.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// Named: the end-to-end tests are compiled together, and their unnamed namespaces meet.
namespace lostmetadata {

const char* const kModes[] = {"deleted", "format", "lost"};

class Ext2LostMetadata : public e2e::SharedImagesTest {
protected:
    static void SetUpTestSuite() { MakeImages("make_ext2_lost_metadata_volumes.sh"); }

    void SetUp() override
    {
        if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
        ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    }

    static fs::path Fixture(const std::string& name) { return s_images / name; }
    static fs::path Out(const std::string& name) { return s_dir->path() / name; }
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The root's removed records name inode 12 as the folder old/ and as the file a.bin, while the inode holds the
// bytes of sub/b.bin, whose own record is gone: a.bin is saved as found and told, never counted whole. With the
// first sector of its data failing, it is counted among the partly unreadable files as well. x.bin, the live
// neighbour, stays whole and untold.
TEST_F(Ext2LostMetadata, AnInodeTheRemovedRecordsShowGivenOutAgainIsTold)
{
    std::string badSector;
    std::getline(std::ifstream(Fixture("reused-bad.txt")), badSector);
    struct Case {
        const char* what;
        std::string environment;
        const char* summary; // a line the summary holds besides "may be overwritten"
    };
    const Case cases[] = {
        {"read whole", "", nullptr},
        {"its first sector failing", "SALVIX_E2E_BAD_SECTORS=" + badSector, "\n1 files with unreadable parts ("},
    };
    for (const Case& c : cases) {
        for (const char* mode : kModes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            const std::string name = std::string("reused-") + mode + (c.summary ? "-bad" : "");
            const fs::path log = Out(name + ".log");
            const e2e::HarnessRun run = e2e::RunHarness(mode, Fixture("reused.img"), Out(name),
                                                        c.environment + " SALVIX_E2E_LOG='" + log.string() + "'");
            EXPECT_EQ(run.exitCode, 3) << run.output;
            EXPECT_TRUE(Contains(
                run.output, "\n1 files may be overwritten: saved as found, their clusters may be another file's now\n"))
                << run.output;
            if (c.summary) {
                EXPECT_TRUE(Contains(run.output, c.summary)) << run.output;
            } else {
                EXPECT_FALSE(Contains(run.output, "unreadable parts")) << run.output;
            }
            const fs::path partition = Out(name) / "Ext2 1";
            EXPECT_TRUE(fs::exists(partition / "a.bin"));
            EXPECT_TRUE(Contains(e2e::ReadAll(log), "a.bin: saved as found, it may be overwritten"))
                << e2e::ReadAll(log);
            if (std::string(mode) != "deleted") {
                EXPECT_EQ(e2e::ReadAll(partition / "x.bin"), e2e::ReadAll(Fixture("reused/x.bin")));
            }
        }
    }
}

// The one descriptor table (sector 4) fails and the volume has no backup: the inode tables are where mke2fs puts
// them, and the root folder found there confirms it. Every file of dir/ comes back byte-exact under its own name.
TEST_F(Ext2LostMetadata, UnreadableDescriptorsLeaveTheTablesWhereTheLayoutPutsThem)
{
    for (const char* mode : {"format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = Out(std::string("nodesc-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, Fixture("nodesc.img"), out, "SALVIX_E2E_BAD_SECTORS=4");
        EXPECT_EQ(run.exitCode, 3) << run.output; // the failing sector is told
        EXPECT_TRUE(Contains(run.output, "saved 40 files, 0 failed")) << run.output;
        size_t wrong = 0;
        for (int i = 1; i <= 40; ++i) {
            const std::string file = "dir/f" + std::to_string(i) + ".bin";
            if (e2e::ReadAll(out / "Ext3 1" / file) != e2e::ReadAll(Fixture("nodesc") / file) && ++wrong <= 3)
                ADD_FAILURE() << file << " is not saved whole under its name";
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// big.bin's size field claims 16 GiB more than its 5,000 bytes, while its pointers reach 12 blocks: it is saved
// as far as they reach, its first 5,000 bytes its own, and the rest of its size is told as unreadable. after.txt,
// written after it, is whole.
TEST_F(Ext2LostMetadata, ASizePastWhatThePointersReachIsHeldToThemAndTold)
{
    const std::string big = e2e::ReadAll(Fixture("size/big.bin"));
    for (const char* mode : {"format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = Out(std::string("size-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, Fixture("size.img"), out);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(Contains(run.output, "\n1 files with unreadable parts (171798")) << run.output;
        const fs::path saved = out / "Ext2 1" / "big.bin";
        ASSERT_TRUE(fs::exists(saved));
        EXPECT_EQ(fs::file_size(saved), 12u * 1024);
        EXPECT_EQ(e2e::ReadAll(saved).substr(0, big.size()), big);
        EXPECT_EQ(e2e::ReadAll(out / "Ext2 1" / "after.txt"), e2e::ReadAll(Fixture("size/after.txt")));
    }
}

} // namespace lostmetadata
