// End to end through salvix-e2e on a volume quick-formatted in place as NTFS and written to since: a FAT16, an NTFS of
// 4096-byte sectors formatted again with 512-byte ones, with the same cluster size or a smaller one (each volume is
// then read with its own), and an NTFS formatted again as a smaller one of the same geometry, whose $MFT begins where
// the older one's did and whose boot sector's copy past its last cluster lies in an old file. The old volume holds a
// deleted file whose first clusters a file written later took: told, never saved whole with the later file's bytes. The
// newer volume's metadata and files (one of them deleted since) lie over part of the old files. Format recovery gives
// back the old files the newer volume left byte-exact under their names, and tells every other one (saved with zeros
// where the newer volume wrote, or not saved when it wrote over all of it), never saving one whole with the newer
// volume's bytes. The newer volume's own files come back whole.
// The volumes are made at test time with mkfs.fat/mtools, mkntfs and ntfs-3g
// (tests/fixtures/make_volume_formatted_over.sh).
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

namespace volume_formatted_over_e2e {

namespace fs = std::filesystem;

namespace {

struct Shape {
    const char* name;
    const char* old;             // the fixture script's kind of the volume formatted over
    const char* clusters;        // the newer volume's cluster size
    const char* sectors = "512"; // the newer volume's sector size
    const char* newSectors = ""; // the newer volume's size in sectors, or the whole image
};

void PrintTo(const Shape& s, std::ostream* os)
{
    *os << s.name;
}

const Shape kShapes[] = {
    {"fat16_as_ntfs", "fat16", "4096"},
    {"ntfs_4096_sectors_as_512", "ntfs4096", "4096"},
    // Another cluster size: the older volume, known by its boot sector's copy at its end, is read with its own.
    {"ntfs_4096_clusters_as_1024", "ntfs4096", "1024"},
    // The same geometry, 4 MiB smaller: the older volume's boot sector copy at its end is left.
    {"ntfs_as_smaller_ntfs", "ntfs512", "4096", "512", "40960"},
};

// File name -> SHA-256 from a sha256sum listing.
std::map<std::string, std::string> ReadSums(const fs::path& path)
{
    std::map<std::string, std::string> sums;
    std::ifstream in(path);
    for (std::string sha, name; in >> sha >> name;) sums[fs::path(name).filename().string()] = sha;
    return sums;
}

class VolumeFormattedOver : public ::testing::TestWithParam<Shape> {};

TEST_P(VolumeFormattedOver, OldFilesUnderTheNewerVolumeAreToldTheRestComeBackWhole)
{
    const Shape& shape = GetParam();
    testsupport::TempDir dir;
    const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_volume_formatted_over.sh";
    const std::string made =
        e2e::RunShell("'" + script + "' '" + dir.path().string() + "' " + shape.old + " " + shape.clusters + " " +
                      shape.name + " " + shape.sectors + " " + shape.newSectors + " 2>&1")
            .output;
    if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
    ASSERT_NE(made.find("made "), std::string::npos) << made;
    const std::map<std::string, std::string> oldFiles = ReadSums(dir.path() / (std::string(shape.name) + ".old.sums"));
    const std::map<std::string, std::string> newFiles = ReadSums(dir.path() / (std::string(shape.name) + ".new.sums"));
    ASSERT_EQ(oldFiles.size(), 33u);
    ASSERT_EQ(newFiles.size(), 6u);

    const fs::path image = dir.path() / (std::string(shape.name) + ".img");
    const fs::path logPath = dir.path() / "run.log";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", image, dir.path() / "out", "SALVIX_E2E_LOG='" + logPath.string() + "'");
    std::ifstream logFile(logPath);
    const std::string log{std::istreambuf_iterator<char>(logFile), std::istreambuf_iterator<char>()};
    // Lines that tell a file by name; a file may be told by more than one.
    const auto toldLines = [&](const std::string& name) {
        int lines = 0;
        for (size_t at = log.find(" " + name + ": "); at != std::string::npos; at = log.find(" " + name + ": ", at + 1))
            ++lines;
        return lines;
    };

    std::map<std::string, bool> exactByName; // a name saved at least once byte-exact
    std::map<std::string, int> otherBytes;   // copies saved under a name with bytes that are not its own
    for (const auto& [path, sha] : e2e::SavedSha256(dir.path() / "out")) {
        const std::string name = fs::path(path).filename().string();
        const auto old = oldFiles.find(name);
        const auto added = newFiles.find(name);
        if ((old != oldFiles.end() && old->second == sha) || (added != newFiles.end() && added->second == sha))
            exactByName[name] = true;
        else
            ++otherBytes[name];
    }
    for (const auto& [name, sha] : newFiles) EXPECT_TRUE(exactByName[name]) << name << "\n" << run.output;
    int exact = 0, told = 0;
    for (const auto& [name, sha] : oldFiles) {
        // Every copy saved with bytes not its own is told: each volume built that lists it tells it.
        EXPECT_LE(otherBytes[name], toldLines(name)) << name << " saved whole with another volume's bytes\n"
                                                     << run.output;
        if (exactByName[name])
            ++exact;
        else if (toldLines(name) > 0)
            ++told;
    }
    // The newer volume wrote over part of the old files and left others: both kinds are in the fixture. How many of
    // each varies from one making of the fixture to the next (ntfs-3g does not always give the old files the same
    // clusters: 9 to 11 told and 16 to 18 exact were seen), so these only show that both kinds are there; the checks
    // above hold file by file.
    EXPECT_GE(exact, 10) << run.output;
    EXPECT_GE(told, 5) << run.output;
    EXPECT_EQ(run.exitCode, 3) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Shapes, VolumeFormattedOver, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

} // namespace

} // namespace volume_formatted_over_e2e
