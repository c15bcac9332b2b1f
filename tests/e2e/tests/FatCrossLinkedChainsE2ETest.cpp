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
    struct Case {
        const char* name;
        const char* copies;     // "first": the second copy keeps the link; "every": every copy holds the stray one
        int fats;               // copies of the table the volume has
        bool intoFolder;        // the link leads to a folder's first cluster, not a file's
        bool wholeThroughOther; // the file comes back byte-exact through the other copy
    };
    const Case cases[] = {
        {"first copy only", "first", 2, false, true},
        {"every copy", "every", 2, false, false},
        {"the volume's one copy", "every", 1, false, false},
        {"into a folder, every copy", "every", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const fs::path image = dir.path() / "card.img";
        const std::string img = "'" + image.string() + "'";
        fs::create_directories(dir.path() / "files");
        // Clusters of 512 bytes from 2 on, as mtools hands them out: A.BIN 2-4, then B.BIN 5 (or the folder SUB
        // 5 and SUB/B.BIN 6), then C.BIN over the two clusters after.
        const std::map<std::string, std::string> written = {{"A.BIN", fatcard::RandomBytes(1500, 11)},
                                                            {"B.BIN", fatcard::RandomBytes(400, 12)},
                                                            {"C.BIN", fatcard::RandomBytes(900, 13)}};
        for (const auto& [name, bytes] : written) std::ofstream(dir.path() / "files" / name, std::ios::binary) << bytes;
        std::ofstream(dir.path() / "set_entries.py") << fatcard::kSetFat16Entries;
        const std::string file = "'" + (dir.path() / "files").string() + "/";
        std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img + " && mkfs.fat -F 16 -s 1 -f " +
                             std::to_string(c.fats) + " " + img + " >/dev/null && mcopy -i " + img + " " + file +
                             "A.BIN' ::/";
        script += c.intoFolder ? " && mmd -i " + img + " ::/SUB && mcopy -i " + img + " " + file + "B.BIN' ::/SUB/"
                               : " && mcopy -i " + img + " " + file + "B.BIN' ::/";
        script += " && mcopy -i " + img + " " + file + "C.BIN' ::/";
        // A.BIN's link from its second cluster to its third leads to cluster 5: its chain 2, 3, 5 ends there and
        // still fits its size.
        script += " && python3 '" + (dir.path() / "set_entries.py").string() + "' " + img + " " + c.copies + " 3=5";
        const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;

        for (const char* mode : {"format", "lost"}) {
            SCOPED_TRACE(mode);
            const fatcard::ModeRun result = fatcard::RunMode(mode, image, dir.path());
            const e2e::HarnessRun& run = result.run;
            EXPECT_EQ(run.exitCode, c.wholeThroughOther ? 0 : 3) << run.output;
            for (const auto& [name, bytes] : written) {
                const bool told = result.Told(name);
                if (name == "A.BIN" && !c.wholeThroughOther) {
                    EXPECT_TRUE(told) << name << " was not told\n" << run.output;
                    continue;
                }
                EXPECT_EQ(result.SavedSha(name), fatcard::Sha256Of(bytes)) << name << " did not come back byte-exact\n"
                                                                           << run.output;
                EXPECT_FALSE(told) << name << " was told though nothing shows it\n" << run.output;
            }
        }
    }
}
