// End to end through salvix-e2e over an ext2 volume made by mke2fs and debugfs where a deleted file's blocks went
// to a file written after it and deleted too (under another inode), and a third deleted file kept its own blocks.
// Read whole, the file deleted last keeps the shared blocks and the earlier one is told. When the sector that
// holds the later file's inode cannot be read, nothing readable names those blocks any more: every deleted file is
// then saved as found and told as possibly overwritten, never counted whole, while the live file stays whole.
// Each in the deleted, format and lost modes.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace ext2_unread_inodes_e2e {

namespace fs = std::filesystem;

namespace {

const char* const kModes[] = {"deleted", "format", "lost"};

// Prints "skip: ..." when a tool is missing, else "made <sector of the later file's inode>".
// Inodes: folders a, b, c 12-14, c/d.bin 15, live.bin 16, a/a.bin 17; b/b.bin gets 19 (17 and 18 are held
// while it is written), so its inode lies in another sector than a.bin's and takes a.bin's freed blocks.
const char* const kMakeVolume = R"sh(set -e
for tool in mke2fs debugfs truncate; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool is not installed"; exit 0; }
done
cd "$1"
head -c 3000 /dev/urandom >a.bin; head -c 3000 /dev/urandom >b.bin
head -c 5000 /dev/urandom >d.bin; head -c 2000 /dev/urandom >live.bin
truncate -s 2M v.img
mke2fs -q -F -t ext2 -b 1024 -I 256 -N 64 v.img >/dev/null 2>&1
# The deletions come after every file was made, as they would have been. Times go with '@': debugfs reads a bare
# number whose digits also parse as a date (most of today's seconds do) as that date.
deleted=$(( $(date +%s) + 1000 ))
debugfs -w v.img >/dev/null 2>&1 <<EOF
mkdir a
mkdir b
mkdir c
write d.bin c/d.bin
write live.bin live.bin
write a.bin a/a.bin
rm a/a.bin
seti <17>
seti <18>
write b.bin b/b.bin
rm b/b.bin
rm c/d.bin
freei <17>
freei <18>
sif <17> dtime @$deleted
sif <19> dtime @$(( deleted + 100 ))
sif <15> dtime @$(( deleted + 200 ))
EOF
a=$(debugfs -R "blocks <17>" v.img 2>/dev/null); b=$(debugfs -R "blocks <19>" v.img 2>/dev/null)
[ -n "$a" ] && [ "$a" = "$b" ] || { echo "b.bin did not take a.bin's blocks: $a / $b"; exit 1; }
at=$(debugfs -R "imap <19>" v.img 2>/dev/null | grep "located at block")
block=$(echo "$at" | sed 's/.*block \([0-9]*\),.*/\1/'); offset=$(echo "$at" | sed 's/.*offset \(0x[0-9a-fA-F]*\).*/\1/')
echo "made $(( (block * 1024 + offset) / 512 ))"
)sh";

class Ext2UnreadInodes : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<testsupport::TempDir>();
        std::ofstream(s_dir->path() / "make.sh") << kMakeVolume;
        s_made =
            e2e::RunShell("sh '" + (s_dir->path() / "make.sh").string() + "' '" + s_dir->path().string() + "' 2>&1")
                .output;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
        ASSERT_EQ(s_made.rfind("made ", 0), 0u) << s_made;
    }

    static std::string LaterInodeSector() { return s_made.substr(5, s_made.find_first_of("\n", 5) - 5); }
    static std::string Written(const char* name) { return e2e::ReadAll(s_dir->path() / name); }

    struct Saved {
        e2e::HarnessRun run;
        fs::path partition;
        std::string log;
    };
    static Saved Recover(const char* mode, const std::string& tag, const std::string& environment)
    {
        const fs::path out = s_dir->path() / (tag + "-" + mode);
        const fs::path log = s_dir->path() / (tag + "-" + mode + ".log");
        Saved saved;
        saved.run =
            e2e::RunHarness(mode, s_dir->path() / "v.img", out, environment + " SALVIX_E2E_LOG='" + log.string() + "'");
        saved.partition = out / "Ext2 1";
        saved.log = e2e::ReadAll(log);
        return saved;
    }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static std::string s_made;
};

std::unique_ptr<testsupport::TempDir> Ext2UnreadInodes::s_dir;
std::string Ext2UnreadInodes::s_made;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const std::string kToldOverwritten = ": saved as found, it may be overwritten: its clusters may be another file's now";

} // namespace

TEST_F(Ext2UnreadInodes, ReadWholeTheFileDeletedLastKeepsTheSharedBlocks)
{
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        const Saved saved = Recover(mode, "whole", "");
        EXPECT_EQ(saved.run.exitCode, 3) << saved.run.output;
        EXPECT_TRUE(
            Contains(saved.run.output,
                     "\n1 files may be overwritten: saved as found, their clusters may be another file's now\n"))
            << saved.run.output;
        EXPECT_EQ(e2e::ReadAll(saved.partition / "b/b.bin"), Written("b.bin"));
        EXPECT_EQ(e2e::ReadAll(saved.partition / "c/d.bin"), Written("d.bin"));
        EXPECT_TRUE(Contains(saved.log, "a.bin" + kToldOverwritten)) << saved.log;
        EXPECT_FALSE(Contains(saved.log, "b.bin: ")) << saved.log;
        EXPECT_FALSE(Contains(saved.log, "d.bin: ")) << saved.log;
    }
}

TEST_F(Ext2UnreadInodes, AnUnreadableInodeOfALaterFileLeavesNoDeletedFileWhole)
{
    const std::string bad = "SALVIX_E2E_BAD_SECTORS=" + LaterInodeSector();
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        const Saved saved = Recover(mode, "bad", bad);
        EXPECT_EQ(saved.run.exitCode, 3) << saved.run.output;
        EXPECT_TRUE(
            Contains(saved.run.output,
                     "\n1 inode tables could not be read whole: the files whose inodes lay there are missing\n"))
            << saved.run.output;
        EXPECT_TRUE(
            Contains(saved.run.output,
                     "\n2 files may be overwritten: saved as found, their clusters may be another file's now\n"))
            << saved.run.output;
        EXPECT_FALSE(fs::exists(saved.partition / "b/b.bin"));
        // a.bin's blocks hold b.bin's bytes; d.bin's are its own, but nothing readable can vouch for that.
        EXPECT_EQ(e2e::ReadAll(saved.partition / "a/a.bin"), Written("b.bin"));
        EXPECT_TRUE(Contains(saved.log, "a.bin" + kToldOverwritten)) << saved.log;
        EXPECT_TRUE(Contains(saved.log, "d.bin" + kToldOverwritten)) << saved.log;
        // The live file's blocks are in the block bitmap: whole and not told.
        if (std::string(mode) != "deleted") {
            EXPECT_EQ(e2e::ReadAll(saved.partition / "live.bin"), Written("live.bin"));
        }
        EXPECT_FALSE(Contains(saved.log, "live.bin: ")) << saved.log;
    }
}

} // namespace ext2_unread_inodes_e2e
