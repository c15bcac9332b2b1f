// End to end through salvix-e2e on a FAT16 of 512-byte clusters made at test time with mkfs.fat and mtools: a file
// written around a folder (into the cluster a deleted file left before it, then on past the folder), then deleted,
// and the folder removed; or a deleted file whose first cluster a folder made later took, the folder removed too.
// Read from its first cluster on, the deleted file's run holds the folder's first cluster, whose "." and ".."
// entries show it is not the file's: the file is told in every mode, never counted whole with the folder's
// entries; the live file after it comes back byte-exact and untold.
#include "tests/e2e/tests/FatCardFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace fs = std::filesystem;

TEST(FatDeletedFileOverFolder, ADeletedFileWhoseRunHoldsAFoldersStartIsTold)
{
    struct Case {
        const char* name;
        const char* steps; // after X.BIN was written: mtools commands on IMG, files taken from AT
    };
    const Case cases[] = {
        // X.BIN takes cluster 2 and SUB cluster 3; with X.BIN deleted, F.BIN takes 2, 4 and 5, G.BIN 6 and 7.
        {"written around a folder", "mmd -i IMG ::/SUB && mdel -i IMG ::/X.BIN && mcopy -i IMG AT/F.BIN ::/ && "
                                    "mcopy -i IMG AT/G.BIN ::/ && mdel -i IMG ::/F.BIN && mrd -i IMG ::/SUB"},
        // G.BIN takes clusters 3 and 4; with X.BIN deleted, the folder takes its cluster 2 (its long name needs
        // more slots than X.BIN's entry left, so that entry stays): X.BIN's first cluster holds the folder's entries.
        {"a folder made over its first cluster", "mcopy -i IMG AT/G.BIN ::/ && mdel -i IMG ::/X.BIN && mmd -i IMG "
                                                 "::/FolderOfALongName && mrd -i IMG ::/FolderOfALongName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "card.img";
        const std::string img = "'" + image.string() + "'";
        const std::string x = fatcard::RandomBytes(400, 1), f = fatcard::RandomBytes(1500, 2),
                          g = fatcard::RandomBytes(700, 3);
        std::ofstream(dir.path() / "X.BIN", std::ios::binary) << x;
        std::ofstream(dir.path() / "F.BIN", std::ios::binary) << f;
        std::ofstream(dir.path() / "G.BIN", std::ios::binary) << g;
        std::string steps = c.steps;
        for (const auto& [word, value] :
             {std::pair<std::string, std::string>{"IMG", img}, {"AT", "'" + dir.path().string() + "'"}})
            for (size_t at = steps.find(word); at != std::string::npos; at = steps.find(word, at + value.size()))
                steps.replace(at, word.size(), value);
        const e2e::HarnessRun made = e2e::RunShell("export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img +
                                                   " && mkfs.fat -F 16 -s 1 " + img + " >/dev/null && mcopy -i " + img +
                                                   " '" + dir.path().string() + "'/X.BIN ::/ && " + steps + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;

        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(mode);
            const fatcard::ModeRun result = fatcard::RunMode(mode, image, dir.path());
            const e2e::HarnessRun& run = result.run;
            EXPECT_EQ(run.exitCode, 3) << run.output;
            // The deleted entry lost its first character: saved as "#.BIN".
            EXPECT_TRUE(result.Told("#.BIN")) << run.output;
            if (std::string(mode) == "deleted") continue;
            EXPECT_EQ(fatcard::TextOf(dir.path() / ("out-" + std::string(mode)) / "FAT16 1" / "G.BIN"), g)
                << run.output;
            EXPECT_FALSE(result.Told("G.BIN")) << run.output;
        }
    }
}
