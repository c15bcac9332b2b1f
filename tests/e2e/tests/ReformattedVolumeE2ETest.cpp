// End to end through salvix-e2e on a stick formatted again, as a desktop or a camera does it with a cluster size
// of its own: format recovery brings the old volume's files back from their old layout, byte-exact in their
// folders, beside whatever the new volume holds; nothing of the old volume is read with the new layout and saved
// under a real name with other bytes. The volumes are made at test time with mkfs.fat and mtools.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Reformat {
    const char* name;
    const char* first;  // shell making the first volume; %1$s is the image
    const char* second; // shell formatting it again
};

void PrintTo(const Reformat& r, std::ostream* os)
{
    *os << r.name;
}

const Reformat kReformats[] = {
    {"fat32_1_sector_clusters_then_8", "truncate -s 64M '%1$s' && mkfs.fat -F 32 -s 1 '%1$s'",
     "mkfs.fat -F 32 -s 8 '%1$s'"},
    {"fat16_1_sector_clusters_then_4", "truncate -s 24M '%1$s' && mkfs.fat -F 16 -s 1 '%1$s'",
     "mkfs.fat -F 16 -s 4 '%1$s'"},
};

std::string Format(const char* pattern, const std::string& a)
{
    std::vector<char> text(4096);
    std::snprintf(text.data(), text.size(), pattern, a.c_str());
    return text.data();
}

class ReformattedVolume : public ::testing::TestWithParam<Reformat> {};

TEST_P(ReformattedVolume, FormatRecoveryBringsTheOldFilesBackFromTheirOwnLayout)
{
    const Reformat& shape = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    ASSERT_EQ(e2e::RunShell(Format(shape.first, image.string()) + " >/dev/null 2>&1").exitCode, 0);

    // 30 files in DOCS and 10 in PICS, of sizes that fill clusters partly, written as the old volume's files.
    std::map<std::string, std::string> written; // "./DOCS/d1.bin" -> SHA-256
    std::mt19937 random(79);
    std::string copies;
    const fs::path files = dir.path() / "files";
    fs::create_directories(files);
    for (int i = 1; i <= 40; ++i) {
        const bool doc = i <= 30;
        const std::string name = std::string(doc ? "d" : "p") + std::to_string(doc ? i : i - 30) + ".bin";
        std::string bytes(size_t(doc ? 100 + i * 650 : 100 + (i - 30) * 4900), '\0');
        for (char& c : bytes) c = char(random());
        std::ofstream(files / name, std::ios::binary) << bytes;
        written[std::string("./") + (doc ? "DOCS/" : "PICS/") + name] =
            testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        copies +=
            " && mcopy -i '" + image.string() + "' '" + (files / name).string() + "' ::/" + (doc ? "DOCS/" : "PICS/");
    }
    ASSERT_EQ(e2e::RunShell("export MTOOLS_SKIP_CHECK=1; mmd -i '" + image.string() + "' ::/DOCS ::/PICS" + copies +
                            " && " + Format(shape.second, image.string()) + " >/dev/null 2>&1")
                  .exitCode,
              0);

    const e2e::HarnessRun run = e2e::RunHarness("format", image, dir.path() / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    // Every old file comes back byte-exact under its name. (A folder whose later clusters the old table no longer
    // links keeps those clusters' files under "Lost Folders".)
    for (const auto& [path, sha] : written) {
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (fs::path(savedPath).filename() == fs::path(path).filename() && savedSha == sha) found = true;
        EXPECT_TRUE(found) << path << " did not come back byte-exact\n" << run.output;
    }
    // The first cluster of each old folder is read through the old layout: its files come back in it.
    for (const char* first : {"/DOCS/d1.bin", "/PICS/p1.bin"}) {
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (savedPath.ends_with(first) && savedSha == written.at(std::string(".") + first)) found = true;
        EXPECT_TRUE(found) << first << " did not come back in its folder\n" << run.output;
    }
    // Nothing comes back under an old file's name with other bytes.
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        for (const auto& [path, sha] : written)
            if (fs::path(path).filename().string() == name) {
                EXPECT_EQ(savedSha, sha) << savedPath << " was saved whole with other bytes than " << path;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReformattedVolume, ::testing::ValuesIn(kReformats),
                         [](const ::testing::TestParamInfo<Reformat>& info) { return std::string(info.param.name); });

} // namespace
