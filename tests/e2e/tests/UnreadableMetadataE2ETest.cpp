// End to end through salvix-e2e: a disk whose partition table is gone and one of whose volume's metadata sectors
// cannot be read (SALVIX_E2E_BAD_SECTORS). The lost-partition search confirms the volume by the copy the file
// system keeps (the second FAT, the boot sector's copy, a backup superblock) and the lost mode saves its file; where every copy is
// unreadable the run says that unreadable sectors are why, with exit 3, never "no lost partition was found".
// The deleted-file road over the volume itself reads it by the same copies, or says that its metadata sectors
// are unreadable (with their count), never that no file system was found.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

struct UnreadableCase {
    const char* name;
    const char* make; // makes "$V" holding the file h.txt
    const char* bad;  // the disk's unreadable sectors (the volume lies at 2048)
    const char* kind; // what the search finds; empty: nothing can be read
};

const UnreadableCase kUnreadableCases[] = {
    // FAT16 of 40 MiB, 4 reserved sectors, tables of 80 sectors: the first sector of the first table.
    {"Fat16FirstTableStart", "mkfs.fat -F 16 -s 4 -R 4 \"$V\" && mcopy -i \"$V\" \"$H\" ::h.txt", "2052", "FAT16"},
    {"Fat32BootSector", "mkfs.fat -F 32 -s 1 \"$V\" && mcopy -i \"$V\" \"$H\" ::h.txt", "2048", "FAT32"},
    {"NtfsBootSector", "mkntfs -q -F -Q \"$V\" && ntfscp -f \"$V\" \"$H\" h.txt", "2048", "NTFS"},
    // ext2 of 1 KiB blocks: its primary superblock (sectors 2 and 3); ext3 of 40 MiB has two backups (groups 1, 3).
    {"Ext2PrimarySuperblock", "mke2fs -q -F -t ext2 \"$V\" && debugfs -w -R \"write $H h.txt\" \"$V\"", "2050,2051",
     "EXT2"},
    {"Ext3PrimarySuperblock", "mke2fs -q -F -t ext3 \"$V\" && debugfs -w -R \"write $H h.txt\" \"$V\"", "2050", "EXT3"},
    // Both table starts: the volume is read without its table, its root holding entries; with its root's first
    // sector (164) failing too, nothing vouches for the boot sector.
    {"Fat16BothTableStarts", "mkfs.fat -F 16 -s 4 -R 4 \"$V\" && mcopy -i \"$V\" \"$H\" ::h.txt", "2052,2132", "FAT16"},
    {"Fat16BothTableStartsAndRoot", "mkfs.fat -F 16 -s 4 -R 4 \"$V\" && mcopy -i \"$V\" \"$H\" ::h.txt",
     "2052,2132,2212", ""},
};

class UnreadableMetadataE2E : public testing::TestWithParam<UnreadableCase> {};

} // namespace

TEST_P(UnreadableMetadataE2E, TheCopyStandsInOrTheUnreadableSectorsAreTold)
{
    const UnreadableCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path disk = dir / "disk.img", volume = dir / "volume.img", file = dir / "h.txt";
    const std::string script =
        "D='" + disk.string() + "'; V='" + volume.string() + "'; H='" + file.string() +
        "'; echo hello > \"$H\" && truncate -s 40M \"$V\" && " + c.make +
        " && truncate -s 64M \"$D\" && dd if=\"$V\" of=\"$D\" bs=512 seek=2048 conv=notrunc,sparse "
        "status=none";
    ASSERT_EQ(std::system(("bash -c '" + script + "' >/dev/null 2>&1").c_str()), 0) << script;
    const std::string bad = std::string("SALVIX_E2E_BAD_SECTORS=") + c.bad;

    const e2e::HarnessRun listed = e2e::RunHarnessCommand("partitions '" + disk.string() + "'", bad);
    const e2e::HarnessRun lost =
        e2e::RunHarnessCommand("lost '" + disk.string() + "' '" + (dir / "out").string() + "'", bad);
    EXPECT_EQ(listed.exitCode, 3) << listed.output;
    EXPECT_EQ(lost.exitCode, 3) << lost.output;
    EXPECT_EQ(listed.output.find("no lost partition was found"), std::string::npos) << listed.output;
    EXPECT_EQ(lost.output.find("no lost partition was found"), std::string::npos) << lost.output;
    if (*c.kind) {
        EXPECT_EQ(listed.output.rfind(std::string(c.kind) + "\t2048\t", 0), 0u) << listed.output;
        EXPECT_EQ(listed.output.find(std::string(c.kind), 1), std::string::npos) << listed.output; // once
        EXPECT_NE(lost.output.find("saved 1 files, 0 failed"), std::string::npos) << lost.output;
    } else {
        EXPECT_NE(listed.output.find("no lost partition could be read"), std::string::npos) << listed.output;
        EXPECT_NE(lost.output.find("no lost partition could be read"), std::string::npos) << lost.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, UnreadableMetadataE2E, testing::ValuesIn(kUnreadableCases),
                         [](const testing::TestParamInfo<UnreadableCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

struct DeletedCase {
    const char* name;
    const char* make; // makes "$V" holding the deleted file h.txt
    const char* bad;  // the volume's unreadable sectors
    int unreadable;   // metadata sectors told unreadable; 0: the volume is read and its deleted file saved
};

const DeletedCase kDeletedCases[] = {
    {"Fat32BootSector", "mkfs.fat -F 32 -s 1 \"$V\" && mcopy -i \"$V\" \"$H\" ::h.txt && mdel -i \"$V\" ::h.txt", "0",
     0},
    {"NtfsBootSector", "mkntfs -q -F -Q \"$V\"", "0", 0},
    {"Ext2PrimarySuperblock",
     "mke2fs -q -F -t ext2 \"$V\" && debugfs -w -R \"write $H h.txt\" \"$V\" && debugfs -w -R \"rm h.txt\" \"$V\"",
     "2,3", 0},
    // ext3 of 1 KiB blocks: the primary superblock and both backups (groups 1 and 3).
    {"Ext3EverySuperblock", "mke2fs -q -F -t ext3 \"$V\"", "2,3,16386,16387,49154,49155", 2},
    // FAT16 of 4 reserved sectors and tables of 80 sectors: the first sector of both tables (the volume is read
    // without its table: a deleted file needs none); the boot sector.
    {"Fat16BothTableStarts",
     "mkfs.fat -F 16 -s 4 -R 4 \"$V\" && mcopy -i \"$V\" \"$H\" ::h.txt && mdel -i \"$V\" ::h.txt", "4,84", 0},
    {"Fat16BootSector", "mkfs.fat -F 16 -s 4 -R 4 \"$V\"", "0", 1},
};

class UnreadableMetadataDeletedE2E : public testing::TestWithParam<DeletedCase> {};

} // namespace

TEST_P(UnreadableMetadataDeletedE2E, TheVolumeIsReadByItsCopiesOrItsUnreadableSectorsAreTold)
{
    const DeletedCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path volume = dir / "volume.img", file = dir / "h.txt";
    const std::string script = "V='" + volume.string() + "'; H='" + file.string() +
                               "'; echo hello > \"$H\" && truncate -s 40M \"$V\" && " + c.make;
    ASSERT_EQ(std::system(("bash -c '" + script + "' >/dev/null 2>&1").c_str()), 0) << script;

    const e2e::HarnessRun run =
        e2e::RunHarness("deleted", volume, dir / "out", std::string("SALVIX_E2E_BAD_SECTORS=") + c.bad);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(run.output.find("no NTFS, FAT or ext2 file system found"), std::string::npos) << run.output;
    if (c.unreadable) {
        EXPECT_NE(run.output.find(" could not be read: " + std::to_string(c.unreadable) +
                                  " of its metadata sectors are unreadable"),
                  std::string::npos)
            << run.output;
    } else {
        EXPECT_EQ(run.output.find("could not be read:"), std::string::npos) << run.output;
        const bool holdsDeleted = std::string(c.make).find("mdel") != std::string::npos ||
                                  std::string(c.make).find("rm h.txt") != std::string::npos;
        EXPECT_NE(run.output.find(holdsDeleted ? "saved 1 files, 0 failed" : "saved 0 files, 0 failed"),
                  std::string::npos)
            << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, UnreadableMetadataDeletedE2E, testing::ValuesIn(kDeletedCases),
                         [](const testing::TestParamInfo<DeletedCase>& info) { return std::string(info.param.name); });

TEST(UnreadableMetadataE2E, NothingFoundForUnreadableSectorsEndsThreeInEverySavingMode)
{
    // An NTFS volume of which no sector can be read: every mode that saves says the sectors are why, with exit 3.
    testsupport::TempDir dir;
    const fs::path volume = dir / "volume.img";
    ASSERT_EQ(std::system(("truncate -s 8M '" + volume.string() + "' && mkntfs -q -F -Q '" + volume.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    for (const char* mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const e2e::HarnessRun run =
            e2e::RunHarness(mode, volume, dir / (std::string("out-") + mode), "SALVIX_E2E_BAD_SECTORS=0-16383");
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_EQ(run.output.find("was found"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("unreadable"), std::string::npos) << run.output;
    }
}

TEST(UnreadableMetadataE2E, APartitionOfADiskIsReadByItsBootSectorsCopy)
{
    // An MBR disk whose one FAT32 partition has an unreadable boot sector: the deleted-file road reads the
    // partition by its copy (sector 6) instead of passing it over as holding no file system.
    testsupport::TempDir dir;
    const fs::path disk = dir / "disk.img", volume = dir / "volume.img", file = dir / "h.txt";
    const std::string script = "D='" + disk.string() + "'; V='" + volume.string() + "'; H='" + file.string() +
                               "'; echo hello > \"$H\" && truncate -s 48M \"$D\" && "
                               "printf \"start=2048, size=81920, type=c\\n\" | sfdisk -q \"$D\" && "
                               "truncate -s 40M \"$V\" && mkfs.fat -F 32 -s 1 \"$V\" && "
                               "mcopy -i \"$V\" \"$H\" ::h.txt && mdel -i \"$V\" ::h.txt && "
                               "dd if=\"$V\" of=\"$D\" bs=512 seek=2048 conv=notrunc status=none";
    ASSERT_EQ(std::system(("bash -c '" + script + "' >/dev/null 2>&1").c_str()), 0) << script;
    const e2e::HarnessRun run = e2e::RunHarness("deleted", disk, dir / "out", "SALVIX_E2E_BAD_SECTORS=2048");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("saved 1 files, 0 failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("file system; passed over"), std::string::npos) << run.output;
}

namespace {

struct SuperBlockLayoutCase {
    const char* name;
    const char* size;    // of the volume (a sparse file)
    const char* options; // of mke2fs
    const char* bad;     // the volume's unreadable sectors: the primary superblock, and more
};

// Where mke2fs puts the backup superblocks with these options; the primary one (sectors 2 and 3) cannot be read.
const SuperBlockLayoutCase kSuperBlockLayoutCases[] = {
    {"Blocks1KiB", "24M", "-b 1024", "2-3"},
    // One backup, group 1 at 128 MiB.
    {"Blocks4KiB", "160M", "-b 4096", "2-3"},
    // Every group keeps a copy; that of group 1 is unreadable too, so group 2's serves.
    {"NoSparseSuperGroupOneUnreadable", "24M", "-b 1024 -O ^sparse_super,^resize_inode", "2-3,16386-16387"},
    // Group sizes chosen with -g: 2,048 blocks of 1 KiB, 1,024 of 2 KiB, 4,096 of 4 KiB.
    {"GroupSize2048Of1KiB", "24M", "-b 1024 -g 2048", "2-3"},
    {"GroupSize1024Of2KiB", "40M", "-b 2048 -g 1024", "2-3"},
    {"GroupSize4096Of4KiB", "40M", "-b 4096 -g 4096", "2-3"},
};

class BackupSuperBlockLayoutE2E : public testing::TestWithParam<SuperBlockLayoutCase> {};

} // namespace

TEST_P(BackupSuperBlockLayoutE2E, TheDeletedFilesComeBackAsFromTheWholeVolume)
{
    const SuperBlockLayoutCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path volume = dir / "volume.img", contents = dir / "icat.txt";
    // Three files, two of them deleted; what fls finds deleted in the whole volume, under the names fls gives
    // them, with icat's bytes of each.
    {
        std::ofstream script(dir / "make.sh");
        script << "cd \"$1\" && truncate -s " << c.size << " volume.img && mke2fs -q -F -t ext2 " << c.options
               << " volume.img && for f in a b c; do head -c 3000 /dev/urandom > $f.txt && "
                  "debugfs -w -R \"write $f.txt $f.txt\" volume.img || exit 1; done && "
                  "debugfs -w -R \"rm b.txt\" volume.img && debugfs -w -R \"rm c.txt\" volume.img && "
                  "fls -rd volume.img > fls.txt && "
                  "sed -n 's|^r/r [*] \\([0-9]*\\):\t\\(.*\\)|\\1 \\2|p' fls.txt | while read -r i name; do "
                  "printf 'Ext2 1/%s %s\\n' \"$name\" $(icat volume.img $i | sha256sum | cut -c1-64); "
                  "done > icat.txt\n";
    }
    ASSERT_EQ(std::system(
                  ("bash '" + (dir / "make.sh").string() + "' '" + dir.path().string() + "' >/dev/null 2>&1").c_str()),
              0);
    std::map<std::string, std::string> expected;
    {
        std::ifstream in(contents);
        std::string name, folder, hash;
        while (in >> folder >> name >> hash) expected[folder + " " + name] = hash;
    }
    ASSERT_EQ(expected.size(), 2u);

    const e2e::HarnessRun run =
        e2e::RunHarness("deleted", volume, dir / "out", std::string("SALVIX_E2E_BAD_SECTORS=") + c.bad);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("saved 2 files, 0 failed"), std::string::npos) << run.output;
    EXPECT_EQ(e2e::SavedSha256(dir / "out"), expected) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Volumes, BackupSuperBlockLayoutE2E, testing::ValuesIn(kSuperBlockLayoutCases),
                         [](const testing::TestParamInfo<SuperBlockLayoutCase>& info) {
                             return std::string(info.param.name);
                         });
