// End to end through salvix-e2e: a volume image cut short (a partial copy of a disk) in format recovery. Each
// file system is held to the end of the image, recommended and read as far as it goes; the run tells that the
// source is shorter than its file system and exits 3, never "no partition was found". The lost-partition
// search tells the same partition with the same size.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CutCase {
    const char* name;
    const char* make; // makes "$V" (16 MiB) holding the file h.txt
    const char* kind;
    int files;
};

const CutCase kCutCases[] = {
    {"Ext2", "mke2fs -q -F -t ext2 \"$V\" && debugfs -w -R \"write $H h.txt\" \"$V\"", "EXT2", 1},
    {"Ext3", "mke2fs -q -F -t ext3 \"$V\" && debugfs -w -R \"write $H h.txt\" \"$V\"", "EXT3", 1},
    {"Fat16", "mkfs.fat -F 16 \"$V\" && mcopy -i \"$V\" \"$H\" ::h.txt", "FAT16", 1},
    {"Ntfs", "mkntfs -q -F -Q \"$V\" && ntfscp -f \"$V\" \"$H\" h.txt", "NTFS", 1},
};

class CutShortFormatE2E : public testing::TestWithParam<CutCase> {};

} // namespace

TEST_P(CutShortFormatE2E, TheVolumeIsHeldToTheImageAndRead)
{
    const CutCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir / "cut.img", file = dir / "h.txt";
    const std::string script = "V='" + image.string() + "'; H='" + file.string() + "'; echo hello > \"$H\" && " +
                               "truncate -s 16M \"$V\" && " + c.make + " && truncate -s 12M \"$V\"";
    ASSERT_EQ(std::system(("bash -c '" + script + "' >/dev/null 2>&1").c_str()), 0) << script;

    const e2e::HarnessRun run = e2e::RunHarness("format", image, dir / "out");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find(std::string(c.kind) + " first=0 sectors=24576 score=1.000 recommended=1"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("saved " + std::to_string(c.files) + " files, 0 failed"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the source is shorter than its file system: 12582912 of"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("no partition was found"), std::string::npos) << run.output;

    const e2e::HarnessRun listed = e2e::RunHarnessCommand("partitions '" + image.string() + "'");
    EXPECT_EQ(listed.exitCode, 3) << listed.output;
    EXPECT_EQ(listed.output.rfind(std::string(c.kind) + "\t0\t24576\t", 0), 0u) << listed.output;
}

INSTANTIATE_TEST_SUITE_P(Volumes, CutShortFormatE2E, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });
