// End to end through salvix-e2e on volumes whose first sectors are gone, made with the real tools: a FAT16
// whose boot sector was zeroed, at sector 2048 of disks larger than it (tests/fixtures/make_bootless_fat16.sh),
// with both table copies or only one of them left, is sized by its tables and folders, not by the disk's end, and
// every file comes back whole in lost and format recovery; a GPT disk whose first MiB was zeroed is read by its backup table only where the CRCs of that
// table's header and entries vouch for it.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <string>

namespace bootless_volumes_e2e {

namespace fs = std::filesystem;

namespace {

struct BootlessDisk {
    int mebibytes;      // the disk's size; the volume is 32 MiB at sector 2048
    const char* damage; // besides its boot sector: "", "-fat1-zeroed" or "-fat2-zeroed" (a table copy zeroed)
    const char* mode;   // lost or format
    // The first sector the volume is listed at: a reserved sector before its first copy left, as no boot sector
    // tells how many there were (where only the second copy is left, that one).
    uint64_t first;
    // The latest sector its end may lie at: the end of the last cluster its table numbers, a little past the 32 MiB
    // it was made. Where only zeros lie between the first copy and the root, they read as one copy that long (a
    // volume of one copy whose upper entries are free looks the same): it may end as far as that copy numbers,
    // never at the disk's end.
    uint64_t lastEnd;
};

void PrintTo(const BootlessDisk& d, std::ostream* os)
{
    *os << d.mebibytes << " MiB" << d.damage << " " << d.mode;
}

class BootlessFat16 : public ::testing::TestWithParam<BootlessDisk> {};

// Every file saved once with its own bytes, the volume listed as a FAT16 ending no later than its table numbers
// clusters (the 32 MiB it was made), and a clean exit.
TEST_P(BootlessFat16, IsSizedByItsTablesAndFoldersAndGivesBackEveryFile)
{
    const BootlessDisk& d = GetParam();
    // The disks are made once for every test process of the build and only read; what the harness saves goes to a
    // folder of this test.
    testsupport::TempDir dir;
    const e2e::SharedFixture disks =
        e2e::MakeSharedFixture(std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_bootless_fat16.sh", "disks");
    if (disks.output.rfind("skip: ", 0) == 0) GTEST_SKIP() << disks.output;
    ASSERT_EQ(disks.output.rfind("made ", 0), 0u) << disks.output;
    std::map<std::string, std::string> written; // SHA-256 -> name
    {
        std::ifstream in(disks.folder / "disk.sums");
        for (std::string sha, name; in >> sha >> name;) written[sha] = name;
    }
    ASSERT_EQ(written.size(), 20u);

    const e2e::HarnessRun run = e2e::RunHarness(
        d.mode, disks.folder / ("disk-" + std::to_string(d.mebibytes) + d.damage + ".img"), dir.path() / "out");
    std::map<std::string, int> saved;
    for (const auto& [path, sha] : e2e::SavedSha256(dir.path() / "out")) {
        EXPECT_TRUE(written.count(sha)) << path << " holds bytes no file had\n" << run.output;
        ++saved[sha];
    }
    for (const auto& [sha, name] : written) EXPECT_EQ(saved[sha], 1) << name << "\n" << run.output;
    // "FAT16 at FIRST, N sectors" (lost) or "FAT16 first=FIRST sectors=N" (format).
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, std::regex(R"(FAT16(?: at |\s+first=)(\d+),? (?:sectors=)?(\d+))")))
        << run.output;
    EXPECT_EQ(std::stoull(m[1]), d.first) << run.output;
    const uint64_t end = std::stoull(m[1]) + std::stoull(m[2]);
    EXPECT_GE(end, 2048u + 65536u) << run.output;
    EXPECT_LE(end, d.lastEnd) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Data at 2212: 64 sectors of a copy number 16382 clusters of 4 sectors, 128 sectors 32766.
constexpr uint64_t kTableEnd = 2212 + 16382 * 4, kTwiceTableEnd = 2212 + 32766 * 4;
const BootlessDisk kBootlessDisks[] = {
    {128, "", "lost", 2051, kTableEnd},
    {128, "", "format", 2051, kTableEnd},
    {256, "", "lost", 2051, kTableEnd},
    {256, "", "format", 2051, kTableEnd},
    {1024, "", "lost", 2051, kTableEnd},
    {1024, "", "format", 2051, kTableEnd},
    {128, "-fat1-zeroed", "lost", 2115, kTableEnd},
    {128, "-fat1-zeroed", "format", 2115, kTableEnd},
    {256, "-fat1-zeroed", "lost", 2115, kTableEnd},
    {256, "-fat1-zeroed", "format", 2115, kTableEnd},
    {1024, "-fat1-zeroed", "lost", 2115, kTableEnd},
    {1024, "-fat1-zeroed", "format", 2115, kTableEnd},
    {128, "-fat2-zeroed", "lost", 2051, kTwiceTableEnd},
    {128, "-fat2-zeroed", "format", 2051, kTwiceTableEnd},
    {256, "-fat2-zeroed", "lost", 2051, kTwiceTableEnd},
    {256, "-fat2-zeroed", "format", 2051, kTwiceTableEnd},
    {1024, "-fat2-zeroed", "lost", 2051, kTwiceTableEnd},
    {1024, "-fat2-zeroed", "format", 2051, kTwiceTableEnd},
};

INSTANTIATE_TEST_SUITE_P(Disks, BootlessFat16, ::testing::ValuesIn(kBootlessDisks),
                         [](const ::testing::TestParamInfo<BootlessDisk>& info) {
                             std::string damage = info.param.damage;
                             std::replace(damage.begin(), damage.end(), '-', '_');
                             return std::to_string(info.param.mebibytes) + "MiB" + damage + "_" + info.param.mode;
                         });

// A 64 MiB GPT disk (sfdisk) with a FAT16 at sector 2048 whose first MiB was zeroed, its backup table at the
// disk's end then left whole or changed without its CRCs: a header field, or the first LBA of the entry. Only
// the whole table is read; a changed one would place the partition where it never was.
TEST(BootlessGpt, TheBackupTableIsReadOnlyWhereItsCrcsVouchForIt)
{
    struct Case {
        const char* name;
        const char* change; // shell run on $img after its first MiB was zeroed
        bool listed;
    } cases[] = {
        {"whole", "true", true},
        {"header changed", "printf '\\001' | dd of=\"$img\" bs=1 seek=$((131071 * 512 + 20)) conv=notrunc status=none",
         false},
        {"entry moved", "printf '\\001' | dd of=\"$img\" bs=1 seek=$((131039 * 512 + 32)) conv=notrunc status=none",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string img = (dir.path() / "gpt.img").string();
        const std::string made =
            e2e::RunShell(
                "export MTOOLS_SKIP_CHECK=1 img='" + img +
                "'; command -v sfdisk >/dev/null && command -v mcopy >/dev/null || { echo skip: tools; exit; }; "
                "truncate -s 64M \"$img\" && "
                "printf 'label: gpt\\nstart=2048, size=61440, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | "
                "sfdisk -q \"$img\" && mkfs.fat -F 16 --offset 2048 \"$img\" 30720 >/dev/null 2>&1 && "
                "head -c 5000 /dev/urandom >\"$img.bin\" && mcopy -i \"$img@@1048576\" \"$img.bin\" ::/a.bin && "
                "dd if=/dev/zero of=\"$img\" bs=1M count=1 conv=notrunc status=none && " +
                c.change + " && echo made 2>&1")
                .output;
        if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
        ASSERT_NE(made.find("made"), std::string::npos) << made;
        const e2e::HarnessRun run = e2e::RunHarness("deleted", img, dir.path() / "out");
        EXPECT_EQ(run.output.find("partition 1: FAT16") != std::string::npos, c.listed) << run.output;
        EXPECT_EQ(run.output.find("partition 1: ") != std::string::npos, c.listed) << run.output;
        EXPECT_GE(run.exitCode, 0) << run.output;
    }
}

} // namespace

} // namespace bootless_volumes_e2e
