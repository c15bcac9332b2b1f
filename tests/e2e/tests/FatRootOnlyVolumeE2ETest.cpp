// End to end through salvix-e2e, format mode, on FAT12/16 volumes made by mkfs.fat and mtools whose boot sector
// fails and whose one folder is the root: the table copies and the root alone must give every live file back
// byte-exact under its long name, and nothing saved with other bytes.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

// A named namespace: the unity build puts this file beside others with helpers of the same names.
namespace fat_root_only {

struct RootOnlyCase {
    const char* name;
    const char* size;   // of the volume, as truncate reads it
    const char* mkfs;   // options of mkfs.fat for "$V"
    const char* first;  // what is written first and deleted once the files are in: the lowest cluster listed
    const char* folder; // the folder the harness saves the volume into
};

// "$D/first.bin" (700 bytes) into the root, or into a folder whose first cluster, freed, begins the data with
// "." and ".." entries the root does not hold; the files after it; then the first is deleted.
#define FAT_ROOT_ONLY_DELETED_FILE                                                                                     \
    "mcopy -i \"$V\" \"$D/first.bin\" :: && " FAT_ROOT_ONLY_FILES " && mdel -i \"$V\" ::first.bin"
#define FAT_ROOT_ONLY_DELETED_FOLDER                                                                                   \
    "mmd -i \"$V\" ::OLD && mcopy -i \"$V\" \"$D/first.bin\" ::OLD && " FAT_ROOT_ONLY_FILES                            \
    " && mdeltree -i \"$V\" ::OLD"
// "$D/first.bin" kept in the root, the lowest cluster, beginning with file bytes that pass for a directory entry
// by its loose tests (a name of bytes a name may hold, attributes 0x1F, byte 12 of 0x20): the root is not taken
// to go on over it.
#define FAT_ROOT_ONLY_ENTRY_LIKE_FILE                                                                                  \
    "{ printf \"\\xec\\xca\\x7b\\x65\\x3d\\x20\\x76\\x28\\xa0\\x95\\xa2\\x1f\\x20\\xb2\\xfa\\x08\"; "                  \
    "printf \"\\xc1\\xb4\\x8f\\x80\\x3b\\xbd\\x40\\x35\\xb6\\x0c\\x4e\\x08\\xf1\\x56\\xf9\\xe8\"; "                    \
    "head -c 700 /dev/urandom; } > \"$D/first.bin\" && mcopy -i \"$V\" \"$D/first.bin\" :: && " FAT_ROOT_ONLY_FILES
// Files of one to a dozen clusters with long names that take several entries each (the root's sectors end inside
// some of them). Every file begins with line feeds, never the head of a directory entry.
#define FAT_ROOT_ONLY_FILES                                                                                            \
    "i=0; for n in 600 3000 5100 900 1700 12000 2500 800 4100 1300 6000 350; do i=$((i+1)); "                          \
    "f=\"file number $i with a long name that takes several entries.dat\"; mk \"$S/$f\" $n && "                        \
    "mcopy -i \"$V\" \"$S/$f\" \"::$f\" || exit 1; done"

const RootOnlyCase kCases[] = {
    {"Fat16TwoCopies", "16M", "-F 16 -S 512 -s 1 -f 2 -r 112 -R 1", FAT_ROOT_ONLY_DELETED_FILE, "FAT16 1"},
    {"Fat16TwoCopiesDataBeginningWithADeletedFolder", "16M", "-F 16 -S 512 -s 1 -f 2 -r 112 -R 1",
     FAT_ROOT_ONLY_DELETED_FOLDER, "FAT16 1"},
    {"Fat12TwoCopiesOfFourSectorClusters", "4M", "-F 12 -S 512 -s 4 -f 2 -r 224 -R 1", FAT_ROOT_ONLY_DELETED_FOLDER,
     "FAT12 1"},
    {"Fat16DataBeginningWithBytesThatPassForAnEntry", "16M", "-F 16 -S 512 -s 1 -f 2 -r 1024 -R 32",
     FAT_ROOT_ONLY_ENTRY_LIKE_FILE, "FAT16 1"},
    {"Fat16OneCopyAfterFourReservedSectors", "16M", "-F 16 -S 512 -s 2 -f 1 -r 512 -R 4", FAT_ROOT_ONLY_DELETED_FILE,
     "FAT16 1"},
};

#undef FAT_ROOT_ONLY_DELETED_FILE
#undef FAT_ROOT_ONLY_DELETED_FOLDER
#undef FAT_ROOT_ONLY_ENTRY_LIKE_FILE
#undef FAT_ROOT_ONLY_FILES

class FatRootOnlyVolumeE2E : public testing::TestWithParam<RootOnlyCase> {};

} // namespace fat_root_only

using fat_root_only::FatRootOnlyVolumeE2E;

TEST_P(FatRootOnlyVolumeE2E, TheCopiesAndRootGiveEveryLiveFileBack)
{
    const fat_root_only::RootOnlyCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path volume = dir / "v.img", source = dir / "src", deleted = dir / "deleted";
    fs::create_directories(source);
    fs::create_directories(deleted);
    const std::string script = "V='" + volume.string() + "'; S='" + source.string() + "'; D='" + deleted.string() +
                               "'; truncate -s " + c.size + " \"$V\" && mkfs.fat " + c.mkfs +
                               " \"$V\" && mk() { { yes \"\" | head -c 12; head -c $2 /dev/urandom; } > \"$1\"; }; " +
                               "mk \"$D/first.bin\" 700 && " + c.first;
    ASSERT_EQ(std::system(("bash -c '" + script + "' >/dev/null 2>&1").c_str()), 0) << script;
    const std::map<std::string, std::string> written = e2e::SavedSha256(source);
    ASSERT_EQ(written.size(), 12u);
    const std::string firstSha = e2e::SavedSha256(deleted).begin()->second;

    const e2e::HarnessRun run = e2e::RunHarness("format", volume, dir / "out", "SALVIX_E2E_BAD_SECTORS=0");
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir / "out");
    for (const auto& [name, sha] : written) {
        const auto found = saved.find(std::string(c.folder) + "/" + name);
        ASSERT_NE(found, saved.end()) << name << "\n" << run.output;
        EXPECT_EQ(found->second, sha) << name;
    }
    // Anything else saved is the first file (deleted or kept), whole.
    for (const auto& [path, sha] : saved) {
        if (!written.count(fs::path(path).filename().string())) {
            EXPECT_EQ(sha, firstSha) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BootSectorFails, FatRootOnlyVolumeE2E, testing::ValuesIn(fat_root_only::kCases),
                         [](const testing::TestParamInfo<fat_root_only::RootOnlyCase>& info) {
                             return std::string(info.param.name);
                         });
