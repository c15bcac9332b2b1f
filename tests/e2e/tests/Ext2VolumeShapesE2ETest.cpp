// End to end through salvix-e2e over ext2 and ext3 volumes made by mke2fs with options other than its defaults
// (block groups smaller than a bitmap maps, 1 and 2 KiB blocks, small inodes, no file types in the folder
// entries) and written by debugfs: every mode reads the volume, the live files come back under their names in
// their folders and every file, live or deleted, byte-exact.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace ext2_volume_shapes_e2e {

namespace fs = std::filesystem;

namespace {

struct ShapeCase {
    const char* name;
    const char* mke2fs; // options of mke2fs for a 32 MiB volume
};

const ShapeCase kShapes[] = {
    {"Groups2048Of1KiB", "-t ext2 -b 1024 -g 2048"},        {"Groups8192Of4KiB", "-t ext2 -b 4096 -g 8192"},
    {"Ext3GroupsOf4096", "-t ext3 -b 1024 -g 4096"},        {"Blocks2KiB", "-t ext2 -b 2048"},
    {"Inodes128NoFileType", "-t ext2 -I 128 -O ^filetype"},
};

struct Written {
    std::string path; // in the volume
    bool deleted;
    size_t size;
};

const Written kFiles[] = {
    {"top.bin", false, 70000},      {"sub/inner.bin", false, 5000},     {"sub/deeper/low.bin", false, 300000},
    {"sub/gone.bin", true, 120000}, {"sub/deeper/lost.bin", true, 900}, {"gone-too.bin", true, 40000},
};

class Ext2VolumeShapes : public testing::TestWithParam<ShapeCase> {};

} // namespace

TEST_P(Ext2VolumeShapes, EveryModeBringsEveryFileBack)
{
    const ShapeCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir / "v.img", sources = dir / "src";
    fs::create_directories(sources);
    std::string commands = "mkdir sub\nmkdir sub/deeper\n";
    uint32_t seed = 2024;
    for (const Written& f : kFiles) {
        std::string bytes(f.size, '\0');
        for (char& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = char(seed >> 16);
        }
        const fs::path source = sources / fs::path(f.path).filename();
        std::ofstream(source, std::ios::binary) << bytes;
        commands += "write " + source.string() + " " + f.path + "\n";
    }
    for (const Written& f : kFiles)
        if (f.deleted) commands += "rm " + f.path + "\n";
    std::ofstream(dir / "commands") << commands;
    const std::string make = "truncate -s 32M '" + image.string() + "' && mke2fs -q -F " + c.mke2fs + " '" +
                             image.string() + "' && debugfs -w -f '" + (dir / "commands").string() + "' '" +
                             image.string() + "' && fsck.ext2 -fn '" + image.string() + "'";
    ASSERT_EQ(std::system(("(" + make + ") >/dev/null 2>&1").c_str()), 0) << make;
    const std::map<std::string, std::string> written = e2e::SavedSha256(sources); // name -> SHA-256
    ASSERT_EQ(written.size(), std::size(kFiles));

    for (const char* mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir / mode;
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::map<std::string, std::string> saved = e2e::SavedSha256(out);
        std::set<std::string> shas;
        for (const auto& [path, sha] : saved) shas.insert(sha);
        for (const Written& f : kFiles) {
            if (std::string(mode) == "deleted" && !f.deleted) continue; // this mode saves the deleted files
            SCOPED_TRACE(f.path);
            EXPECT_EQ(shas.count(written.at(fs::path(f.path).filename().string())), 1u);
            if (f.deleted) continue;
            const bool inItsFolder = std::any_of(saved.begin(), saved.end(), [&](const auto& entry) {
                const std::string& path = entry.first;
                return path.size() > f.path.size() &&
                       path.compare(path.size() - f.path.size(), f.path.size(), f.path) == 0 &&
                       path[path.size() - f.path.size() - 1] == '/';
            });
            EXPECT_TRUE(inItsFolder) << run.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mke2fs, Ext2VolumeShapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

} // namespace ext2_volume_shapes_e2e
