// End to end through salvix-e2e on FAT16 volumes made at test time with mkfs.fat and mtools, where one link of a
// live file's chain was led astray into the first cluster of another live file or folder (a bit flipped, a write
// cut short) and the chain so made still holds as many clusters as the file's size needs. Where the other copy of
// the table keeps the link, the file is read through that copy and comes back byte-exact; where every copy holds
// the stray link, the file is saved as found and told by name, never counted whole with the other file's bytes.
// The file or folder whose first cluster the link leads to, and the file after it, stay byte-exact and untold.
#include "tests/e2e/tests/FatCardFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

TEST(FatCrossLinkedChains, AStrayLinkIntoAnotherFilesFirstClusterIsReadFromTheOtherCopyOrTold)
{
    // The layouts: how many copies of the table the volume has, and whether B.BIN lies in a folder.
    struct Layout {
        int fats;
        bool intoFolder; // the link leads to a folder's first cluster, not a file's
        bool operator<(const Layout& o) const { return fats != o.fats ? fats < o.fats : intoFolder < o.intoFolder; }
    };
    struct Case {
        const char* name;
        Layout layout;
        bool every;             // every copy holds the stray link; else the second copy keeps it
        bool wholeThroughOther; // the file comes back byte-exact through the other copy
    };
    const Case cases[] = {
        {"first copy only", {2, false}, false, true},
        {"every copy", {2, false}, true, false},
        {"the volume's one copy", {1, false}, true, false},
        {"into a folder, every copy", {2, true}, true, false},
    };
    // Clusters of 512 bytes from 2 on, as mtools hands them out: A.BIN 2-4, then B.BIN 5 (or the folder SUB 5 and
    // SUB/B.BIN 6), then C.BIN over the two clusters after. Each layout is made once with mtools; each case sets
    // its link on a copy of its layout's image.
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "files");
    const std::map<std::string, std::string> written = {{"A.BIN", fatcard::RandomBytes(1500, 11)},
                                                        {"B.BIN", fatcard::RandomBytes(400, 12)},
                                                        {"C.BIN", fatcard::RandomBytes(900, 13)}};
    for (const auto& [name, bytes] : written) std::ofstream(dir.path() / "files" / name, std::ios::binary) << bytes;
    const std::string file = "'" + (dir.path() / "files").string() + "/";
    std::map<Layout, fs::path> layoutImages;
    for (const Case& c : cases) {
        if (layoutImages.count(c.layout)) continue;
        const fs::path image = dir.path() / ("layout-" + std::to_string(layoutImages.size()) + ".img");
        const std::string img = fatcard::Quoted(image);
        std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img + " && mkfs.fat -F 16 -s 1 -f " +
                             std::to_string(c.layout.fats) + " " + img + " >/dev/null && mcopy -i " + img + " " + file +
                             "A.BIN' ::/";
        script += c.layout.intoFolder
                      ? " && mmd -i " + img + " ::/SUB && mcopy -i " + img + " " + file + "B.BIN' ::/SUB/"
                      : " && mcopy -i " + img + " " + file + "B.BIN' ::/";
        script += " && mcopy -i " + img + " " + file + "C.BIN' ::/";
        const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        layoutImages[c.layout] = image;
    }

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A.BIN's link from its second cluster to its third leads to cluster 5: its chain 2, 3, 5 ends there and
        // still fits its size.
        const std::map<std::string, fatcard::ModeRun> runs = fatcard::RunWithLinks(
            layoutImages.at(c.layout), dir.path() / ("case-" + std::to_string(index++)), c.every, "3=5");
        ASSERT_FALSE(runs.empty());
        for (const auto& [mode, result] : runs) {
            SCOPED_TRACE(mode);
            fatcard::ExpectOnlyTold(result, written, c.wholeThroughOther ? "" : "A.BIN");
        }
    }
}
