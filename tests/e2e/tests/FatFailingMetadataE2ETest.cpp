// End to end through salvix-e2e, format mode, on FAT16 volumes made by mkfs.fat and mtools whose metadata
// sectors fail (SALVIX_E2E_BAD_SECTORS): a fragmented live file (written into the hole a deleted file left, and
// on past the file after it) must come back byte-exact when the table that holds its chain is readable, and be
// told by name, with exit 3, when it is not; never saved whole with other bytes and counted whole.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A named namespace: the unity build puts this file beside others with helpers of the same names.
namespace fat_failing_metadata {

uint64_t Field(const std::string& b, size_t at, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

enum class Fails {
    FirstRootSector,  // the first sector of the fixed root: the folders below it are found by their clusters
    FirstTableSector, // the first sector of the one table copy: the chains of the first 256 clusters are lost
};

struct FailingCase {
    const char* name;
    const char* make; // mkfs.fat options and the mtools writes into "$V", the files from "$S"
    Fails fails;
    bool fragKnown; // the fragmented file's chain can be read: it must come back byte-exact
};

// x1 (600 bytes) and x2 (600) are written, x1 deleted, then frag (3000) fills x1's two clusters and goes on past
// x2: its clusters are <c, c+1> <c+4 ...>.
#define FAT_FAILING_FRAGMENTED(DIR)                                                                                    \
    "mcopy -i \"$V\" \"$S/x1\" ::" DIR "x1 && mcopy -i \"$V\" \"$S/x2\" ::" DIR "x2 && mdel -i \"$V\" ::" DIR          \
    "x1 && mcopy -i \"$V\" \"$S/frag\" ::" DIR "frag && mcopy -i \"$V\" \"$S/keep\" ::keep"

const FailingCase kCases[] = {
    // The folders A and A/B are read from their own clusters; B's live files follow the table, at any depth.
    {"RootSectorUnreadable",
     "mkfs.fat -F 16 -s 1 -r 112 -R 1 -f 2 \"$V\" && mmd -i \"$V\" ::A ::A/B && " FAT_FAILING_FRAGMENTED("A/B/"),
     Fails::FirstRootSector, true},
    {"OnlyTableStartUnreadable", "mkfs.fat -F 16 -s 1 -r 112 -R 4 -f 1 \"$V\" && " FAT_FAILING_FRAGMENTED(""),
     Fails::FirstTableSector, false},
};

#undef FAT_FAILING_FRAGMENTED

class FatFailingMetadataE2E : public testing::TestWithParam<FailingCase> {};

} // namespace fat_failing_metadata

using fat_failing_metadata::FatFailingMetadataE2E;

TEST_P(FatFailingMetadataE2E, ALiveFileComesBackByItsChainOrIsTold)
{
    namespace m = fat_failing_metadata;
    const m::FailingCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path volume = dir / "v.img", source = dir / "src", log = dir / "log.txt";
    fs::create_directories(source);
    const std::string script = "V='" + volume.string() + "'; S='" + source.string() +
                               "'; head -c 600 /dev/urandom > \"$S/x1\" && head -c 600 /dev/urandom > \"$S/x2\" && "
                               "head -c 3000 /dev/urandom > \"$S/frag\" && head -c 700 /dev/urandom > \"$S/keep\" && "
                               "truncate -s 16M \"$V\" && " +
                               std::string(c.make);
    ASSERT_EQ(std::system(("bash -c '" + script + "' >/dev/null 2>&1").c_str()), 0) << script;
    const std::string boot = e2e::ReadAll(volume).substr(0, 512);
    const uint64_t reserved = m::Field(boot, 14, 2);
    const uint64_t bad =
        c.fails == m::Fails::FirstTableSector ? reserved : reserved + m::Field(boot, 16, 1) * m::Field(boot, 22, 2);
    const std::map<std::string, std::string> written = e2e::SavedSha256(source);

    const e2e::HarnessRun run =
        e2e::RunHarness("format", volume, dir / "out",
                        "SALVIX_E2E_LOG='" + log.string() + "' SALVIX_E2E_BAD_SECTORS=" + std::to_string(bad));
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const std::string told = e2e::ReadAll(log);
    bool fragExact = false;
    for (const auto& [path, sha] : e2e::SavedSha256(dir / "out")) {
        const std::string name = fs::path(path).filename().string();
        const auto original = written.find(name);
        if (original == written.end()) continue;
        if (name == "frag" && sha == original->second) fragExact = true;
        // Saved with other bytes: only as a file told by name.
        if (sha != original->second) {
            EXPECT_NE(told.find(name + ": the table sector that holds its chain cannot be read"), std::string::npos)
                << path << " saved with other bytes and not told\n"
                << run.output;
        }
    }
    if (c.fragKnown) {
        EXPECT_TRUE(fragExact) << run.output;
    } else {
        // Told files are not counted whole.
        EXPECT_FALSE(fragExact);
        EXPECT_NE(run.output.find("files may be overwritten"), std::string::npos) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Fat16, FatFailingMetadataE2E, testing::ValuesIn(fat_failing_metadata::kCases),
                         [](const testing::TestParamInfo<fat_failing_metadata::FailingCase>& info) {
                             return std::string(info.param.name);
                         });

// A folder in use whose first sector was wiped (zeros, the "." and ".." entries and the first names with it):
// every mode reads the rest of its chain, brings back the files named there byte-exact in the folder, and
// counts the lost block (exit 3), instead of dropping the folder with every file in it, exit 0.
TEST(FatFailingMetadataE2E, AFolderWhoseFirstSectorWasWipedKeepsTheRestOfItsEntries)
{
    namespace m = fat_failing_metadata;
    testsupport::TempDir dir;
    const fs::path volume = dir / "v.img", source = dir / "src";
    fs::create_directories(source);
    // Twenty files of 8.3 names (one entry each): D's first cluster holds ".", ".." and F10 to F23, its second
    // F24 to F29, of which F27 is deleted.
    const std::string script = "V='" + volume.string() + "'; S='" + source.string() +
                               "'; truncate -s 16M \"$V\" && mkfs.fat -F 16 -s 1 -r 112 -R 1 -f 2 \"$V\" && "
                               "mmd -i \"$V\" ::D && for i in $(seq 10 29); do head -c $((i*37)) /dev/urandom > "
                               "\"$S/F$i.BIN\" && mcopy -i \"$V\" \"$S/F$i.BIN\" ::D/F$i.BIN || exit 1; done && "
                               "mdel -i \"$V\" ::D/F27.BIN";
    ASSERT_EQ(std::system(("bash -c '" + script + "' >/dev/null 2>&1").c_str()), 0) << script;
    {
        // D is the first cluster: the data start is past the reserved sectors, the copies and the root.
        const std::string boot = e2e::ReadAll(volume).substr(0, 512);
        const uint64_t first =
            m::Field(boot, 14, 2) + m::Field(boot, 16, 1) * m::Field(boot, 22, 2) + m::Field(boot, 17, 2) * 32 / 512;
        std::fstream image(volume, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(std::streamoff(first * 512));
        const std::string zeros(512, '\0');
        image.write(zeros.data(), std::streamsize(zeros.size()));
        ASSERT_TRUE(image.good());
    }
    const std::map<std::string, std::string> written = e2e::SavedSha256(source);

    struct Mode {
        const char* mode;
        std::vector<std::string> expected; // saved byte-exact under D, the original's name first
    };
    const Mode modes[] = {
        {"deleted", {"#27.BIN/F27.BIN"}},
        {"format", {"F24.BIN/F24.BIN", "F26.BIN/F26.BIN", "F29.BIN/F29.BIN", "#27.BIN/F27.BIN"}},
        {"lost", {"F24.BIN/F24.BIN", "F25.BIN/F25.BIN", "F28.BIN/F28.BIN"}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.mode);
        const fs::path out = dir / (std::string("out-") + mode.mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode.mode, volume, out);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("1 directory blocks could not be read"), std::string::npos) << run.output;
        const std::map<std::string, std::string> saved = e2e::SavedSha256(out);
        for (const std::string& pair : mode.expected) {
            const std::string savedName = pair.substr(0, pair.find('/')), original = pair.substr(pair.find('/') + 1);
            const auto found = saved.find("FAT16 1/D/" + savedName);
            ASSERT_NE(found, saved.end()) << savedName << "\n" << run.output;
            EXPECT_EQ(found->second, written.at(original)) << savedName;
        }
    }
}
