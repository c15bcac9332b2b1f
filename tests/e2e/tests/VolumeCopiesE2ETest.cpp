// End to end through salvix-e2e over the disks of tests/fixtures/make_volume_copies_images.sh, one table over
// every mode: a volume whose boot sector or superblock was wiped (zeroed, yet readable) is read through the copy
// its file system keeps, as when the primary cannot be read; a GPT disk whose primary table is unreadable or
// zeroed is read through its backup; a logical partition behind an unreadable extended boot record is told with
// why; an NTFS volume of 4096-byte sectors in a partition of a 512-byte disk is listed once with its size in
// bytes and read whole. Every file saved is compared byte for byte with the one written into the volume.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace volume_copies_e2e {

namespace fs = std::filesystem;

namespace {

struct CopiesCase {
    const char* name;
    const char* mode;  // volumes, partitions, deleted, lost, format
    const char* image; // in the fixture folder
    const char* bad;   // SALVIX_E2E_BAD_SECTORS, or empty
    int exitCode;
    const char* want;    // lines or parts of lines the run prints, "|" between them
    const char* saved;   // files saved: "path=original" ("path" alone: the original of the same name; a path
                         // of "*": any path), "|" between them; every saved file must be one of them
    const char* exactly; // for volumes and partitions: the whole output
};

// Live files h.txt and dir/big.bin; deleted gone.txt and dir/gone.bin (FAT keeps them as "#one.*", ext2 under
// the number of their inode, without their folder).
constexpr const char* kNtfsDeleted = "gone.txt|dir/gone.bin";
constexpr const char* kNtfsAll = "h.txt|dir/big.bin|gone.txt|dir/gone.bin";
constexpr const char* kFatDeleted = "#one.txt=gone.txt|dir/#one.bin=gone.bin";
constexpr const char* kFatAll = "h.txt|dir/big.bin|#one.txt=gone.txt|dir/#one.bin=gone.bin";
constexpr const char* kExt2Deleted = "*=gone.txt|*=gone.bin";
constexpr const char* kExt2All = "h.txt|dir/big.bin|*=gone.txt|*=gone.bin";

const CopiesCase kCases[] = {
    // An NTFS volume of 4096-byte sectors (48 MiB) at 2048 of a 512-byte disk: once, in bytes, read whole.
    {"Ntfs4kGptVolumes", "volumes", "ntfs4k-gpt.img", "", 0, "", "", "*\tNTFS\t50331648\t\n"},
    {"Ntfs4kMbrVolumes", "volumes", "ntfs4k-mbr.img", "", 0, "", "", "*\tNTFS\t50331648\t\n"},
    {"Ntfs4kGptDeleted", "deleted", "ntfs4k-gpt.img", "", 0, "partition 1: NTFS|saved 2 files, 0 failed", kNtfsDeleted,
     ""},
    {"Ntfs4kMbrDeleted", "deleted", "ntfs4k-mbr.img", "", 0, "partition 1: NTFS|saved 2 files, 0 failed", kNtfsDeleted,
     ""},
    {"Ntfs4kMbrLost", "lost", "ntfs4k-mbr.img", "", 0, "NTFS at 2048, 98296 sectors", kNtfsAll, ""},
    // Wiped primaries, the volume alone: every saving mode reads it through the copy.
    {"NtfsWipedDeleted", "deleted", "ntfs-wiped.img", "", 0, "saved 2 files, 0 failed", kNtfsDeleted, ""},
    {"NtfsWipedLost", "lost", "ntfs-wiped.img", "", 0, "NTFS at 0,|saved 4 files, 0 failed", kNtfsAll, ""},
    {"NtfsWipedFormat", "format", "ntfs-wiped.img", "", 0, "saved 4 files, 0 failed", kNtfsAll, ""},
    {"Ext2WipedDeleted", "deleted", "ext2-wiped.img", "", 0, "saved 2 files, 0 failed", kExt2Deleted, ""},
    {"Ext2WipedLost", "lost", "ext2-wiped.img", "", 0, "EXT2 at 0,|saved 4 files, 0 failed", kExt2All, ""},
    {"Ext2WipedFormat", "format", "ext2-wiped.img", "", 0, "saved 4 files, 0 failed", kExt2All, ""},
    {"Fat32WipedDeleted", "deleted", "fat32-wiped.img", "", 0, "saved 2 files, 0 failed", kFatDeleted, ""},
    {"Fat32WipedLost", "lost", "fat32-wiped.img", "", 0, "FAT32 at 0,|saved 4 files, 0 failed", kFatAll, ""},
    {"Fat32WipedFormat", "format", "fat32-wiped.img", "", 0, "saved 4 files, 0 failed", kFatAll, ""},
    // The same in a partition of an MBR disk: the volume list, the partition search and the saving modes.
    {"NtfsWipedMbrVolumes", "volumes", "ntfs-wiped-mbr.img", "", 0, "", "", "*\tNTFS\t41943040\t\n"},
    {"NtfsWipedMbrPartitions", "partitions", "ntfs-wiped-mbr.img", "", 0, "", "", "NTFS\t2048\t81919\t\n"},
    {"NtfsWipedMbrDeleted", "deleted", "ntfs-wiped-mbr.img", "", 0, "partition 1: NTFS|saved 2 files, 0 failed",
     kNtfsDeleted, ""},
    {"NtfsWipedMbrLost", "lost", "ntfs-wiped-mbr.img", "", 0, "saved 4 files, 0 failed", kNtfsAll, ""},
    {"Ext2WipedMbrVolumes", "volumes", "ext2-wiped-mbr.img", "", 0, "", "", "*\tEXT2\t41943040\t\n"},
    {"Ext2WipedMbrPartitions", "partitions", "ext2-wiped-mbr.img", "", 0, "", "", "EXT2\t2048\t81920\t\n"},
    {"Ext2WipedMbrDeleted", "deleted", "ext2-wiped-mbr.img", "", 0, "partition 1: EXT2|saved 2 files, 0 failed",
     kExt2Deleted, ""},
    {"Fat32WipedMbrVolumes", "volumes", "fat32-wiped-mbr.img", "", 0, "", "", "*\tFAT32\t41943040\t\n"},
    {"Fat32WipedMbrPartitions", "partitions", "fat32-wiped-mbr.img", "", 0, "", "", "FAT32\t2048\t81920\t\n"},
    {"Fat32WipedMbrDeleted", "deleted", "fat32-wiped-mbr.img", "", 0, "partition 1: FAT32|saved 2 files, 0 failed",
     kFatDeleted, ""},
    // A GPT disk of three volumes read through its backup table: its primary header and entries unreadable
    // (exit 3 for the sectors that could not be read), or zeroed.
    {"GptPrimaryUnreadableDeleted", "deleted", "gpt3.img", "1-33", 3,
     "partition 1: FAT16|partition 2: EXT2|partition 3: NTFS|in all: saved 6 files, 0 failed",
     "partition 1/FAT16 1/#one.txt=gone.txt|partition 1/FAT16 1/dir/#one.bin=gone.bin|*=gone.txt|*=gone.bin|"
     "partition 3/NTFS 1/gone.txt|partition 3/NTFS 1/dir/gone.bin",
     ""},
    {"GptPrimaryZeroedDeleted", "deleted", "gpt3-zeroed.img", "", 0,
     "partition 1: FAT16|partition 2: EXT2|partition 3: NTFS|in all: saved 6 files, 0 failed",
     "partition 1/FAT16 1/#one.txt=gone.txt|partition 1/FAT16 1/dir/#one.bin=gone.bin|*=gone.txt|*=gone.bin|"
     "partition 3/NTFS 1/gone.txt|partition 3/NTFS 1/dir/gone.bin",
     ""},
    // Each volume whole, an NTFS one with the backup boot sector in its last sector (what a disk image of it
    // copies).
    {"GptVolumes", "volumes", "gpt3.img", "", 0, "", "",
     "*\tFAT16\t20971520\t\n*\tEXT2\t20971520\t\n*\tNTFS\t20971520\t\n"},
    {"GptPrimaryZeroedVolumes", "volumes", "gpt3-zeroed.img", "", 0, "", "",
     "*\tFAT16\t20971520\t\n*\tEXT2\t20971520\t\n*\tNTFS\t20971520\t\n"},
    // The second logical partition's EBR cannot be read: the first is saved, the rest told with why.
    {"UnreadableEbrDeleted", "deleted", "ebr.img", "45056", 3,
     "partition 1: FAT16|saved 2 files, 0 failed|"
     "the partitions behind the extended boot record at sector 45056 are not listed: it cannot be read",
     "partition 1/FAT16 1/#one.txt=gone.txt|partition 1/FAT16 1/dir/#one.bin=gone.bin", ""},
};

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, '|'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// What a listing printed, without the harness's own remarks ("salvix-e2e: ...").
std::string Listed(const std::string& output)
{
    std::string listed, line;
    std::istringstream in(output);
    while (std::getline(in, line))
        if (!line.starts_with("salvix-e2e:")) listed += line + "\n";
    return listed;
}

// The disks are made once for every test process of the suite, in the build folder, again when the script
// changes; the lock keeps processes run side by side from making them twice.
class VolumeCopiesE2E : public testing::TestWithParam<CopiesCase> {
public:
    static void SetUpTestSuite()
    {
        const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_volume_copies_images.sh";
        s_dir = fs::path(SALVIX_BUILD_DATA_DIR).parent_path() / "e2e-fixtures" / "volume-copies";
        fs::create_directories(s_dir.parent_path());
        const std::string dir = s_dir.string();
        const e2e::HarnessRun made =
            e2e::RunShell("flock '" + dir +
                          ".lock' bash -c 'S=$(sha256sum < \"$0\"); "
                          "[ -f \"$1/made\" ] && [ \"$(cat \"$1/made\")\" = \"$S\" ] && exit 0; rm -rf \"$1\"; "
                          "bash \"$0\" \"$1\" || exit $?; echo \"$S\" > \"$1/made\"' '" +
                          script + "' '" + dir + "' 2>&1");
        s_made = made.exitCode;
        s_makeOutput = made.output;
    }

protected:
    static inline fs::path s_dir;
    static inline int s_made = -1;
    static inline std::string s_makeOutput;
};

} // namespace

TEST_P(VolumeCopiesE2E, EveryModeReadsTheVolumeAsItIs)
{
    if (s_made == 77) GTEST_SKIP() << s_makeOutput;
    ASSERT_EQ(s_made, 0) << s_makeOutput;
    const CopiesCase& c = GetParam();
    const fs::path& dir = s_dir;
    testsupport::TempDir outputs;
    const fs::path image = dir / c.image, out = outputs / c.name;
    std::string environment = *c.bad ? std::string("SALVIX_E2E_BAD_SECTORS=") + c.bad : "";
    e2e::HarnessRun run;
    const std::string mode = c.mode;
    if (mode == "volumes")
        run = e2e::RunHarnessCommand("volumes", environment + " SALVIX_DISKS='" + image.string() + "'");
    else if (mode == "partitions")
        run = e2e::RunHarnessCommand("partitions '" + image.string() + "'", environment);
    else
        run = e2e::RunHarness(mode, image, out, environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (*c.exactly) {
        EXPECT_EQ(Listed(run.output), c.exactly) << run.output;
    }
    for (const std::string& line : Split(c.want)) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }

    // Each file saved is one written into the volume, in its folder, byte for byte.
    if (mode == "volumes" || mode == "partitions") return;
    std::map<std::string, std::string> saved = e2e::SavedSha256(out);
    const std::map<std::string, std::string> originals = e2e::SavedSha256(dir / "files");
    for (const std::string& want : Split(c.saved)) {
        SCOPED_TRACE(want);
        const size_t equals = want.find('=');
        const std::string path = want.substr(0, equals);
        const std::string original =
            equals == std::string::npos ? fs::path(path).filename().string() : want.substr(equals + 1);
        ASSERT_EQ(originals.count(original), 1u);
        const std::string sha = originals.at(original);
        const auto match = std::find_if(saved.begin(), saved.end(), [&](const auto& file) {
            const bool there = path == "*" || file.first == path || file.first.ends_with("/" + path);
            return there && file.second == sha;
        });
        ASSERT_NE(match, saved.end()) << run.output;
        saved.erase(match);
    }
    for (const auto& [path, sha] : saved) ADD_FAILURE() << "saved and not expected: " << path;
}

INSTANTIATE_TEST_SUITE_P(Disks, VolumeCopiesE2E, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CopiesCase>& info) { return std::string(info.param.name); });

} // namespace volume_copies_e2e
