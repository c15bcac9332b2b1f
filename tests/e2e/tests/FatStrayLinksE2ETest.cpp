// End to end through salvix-e2e on FAT16 volumes made at test time with mkfs.fat and mtools, where the table's
// links of a live file's chain were set by hand as a crashed driver or a flipped bit leaves them: back into the
// chain itself (a loop), into the first cluster of a folder deleted before, into the middle of a live folder's
// chain or of another live file's (the file's folder lying before the folder that names it too), or on past the
// file's last cluster into another file. Where the other copy of the table keeps the chain whole the file comes back byte-exact and
// untold; where every copy holds the stray link and the file's own clusters cannot be vouched for, it is saved as
// found and told by name. A chain that goes on past the clusters the size needs is read up to the size only: the
// file is whole and untold. The files around it stay byte-exact and untold.
#include "tests/e2e/tests/FatCardFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

TEST(FatStrayLinks, ALiveChainLedIntoItselfOrADeletedFolderIsReadFromTheOtherCopyOrTold)
{
    struct Case {
        const char* name;
        enum { Plain, DeletedFolder, LiveFolder, NestedFolder } layout;
        const char* links;  // the entries set, as CLUSTER=VALUE
        const char* copies; // "first": the second copy keeps the chain; "every": every copy holds the links
        bool told;          // A.BIN is told (saved as found); else it comes back byte-exact and untold
    };
    // Clusters of 512 bytes from 2 on, as mtools hands them out: A.BIN 2-4, then B.BIN 5 and C.BIN 6-8 (Plain),
    // the deleted folder SUB 5 with its deleted B.BIN 6 and C.BIN 7-9 (DeletedFolder), or the live folder SUB
    // 5-8 holding 50 empty files, B.BIN 9 and C.BIN 10-12 (LiveFolder), or the live folder P 3 holding A.BIN
    // 4-6 and the live folder Q 2, 7-9 (its first cluster left free by a file deleted before) holding 50 empty
    // files, then B.BIN 10 and C.BIN 11-13 in Q (NestedFolder: Q's entries lie before P's, which names Q, so a
    // walk by sectors reads them first).
    const Case cases[] = {
        {"back to its own first cluster, first copy only", Case::Plain, "3=2", "first", false},
        {"back to its own first cluster, every copy", Case::Plain, "3=2", "every", true},
        {"into a deleted folder's first cluster, first copy only", Case::DeletedFolder, "3=5 5=65535", "first", false},
        {"into a deleted folder's first cluster, every copy", Case::DeletedFolder, "3=5 5=65535", "every", true},
        {"on past its size into the next file's first cluster", Case::Plain, "4=5", "every", false},
        {"on past its size into the middle of a file", Case::Plain, "4=7", "every", false},
        // The chain follows the other one's to its end: it no longer fits A.BIN's size, the other one's does.
        {"into the middle of another live file, every copy", Case::Plain, "3=7", "every", true},
        {"into the middle of a live folder's chain, every copy", Case::LiveFolder, "3=7", "every", true},
        {"beside a folder read before the one naming it, into another live file, every copy", Case::NestedFolder,
         "5=12", "every", true},
        {"into the middle of a folder read before the one naming it, every copy", Case::NestedFolder, "5=8", "every",
         true},
    };
    // The layouts are made once with mtools; each case sets its links on a copy of its layout's image.
    testsupport::TempDir dir;
    const std::string files = "'" + (dir.path() / "files").string() + "/";
    fs::create_directories(dir.path() / "files");
    const std::map<std::string, std::string> written = {{"A.BIN", fatcard::RandomBytes(1500, 21)},
                                                        {"B.BIN", fatcard::RandomBytes(400, 22)},
                                                        {"C.BIN", fatcard::RandomBytes(1300, 23)}};
    for (const auto& [name, bytes] : written) std::ofstream(dir.path() / "files" / name, std::ios::binary) << bytes;
    fs::create_directories(dir.path() / "empty");
    for (int i = 0; i < 50; ++i) std::ofstream(dir.path() / "empty" / ("F" + std::to_string(i)));
    std::map<int, fs::path> layoutImages;
    std::ofstream(dir.path() / "files" / "F.BIN", std::ios::binary) << fatcard::RandomBytes(300, 24);
    for (const int layout : {Case::Plain, Case::DeletedFolder, Case::LiveFolder, Case::NestedFolder}) {
        const fs::path image = dir.path() / ("layout-" + std::to_string(layout) + ".img");
        const std::string img = fatcard::Quoted(image);
        std::string script =
            "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img + " && mkfs.fat -F 16 -s 1 " + img + " >/dev/null && ";
        if (layout == Case::NestedFolder)
            script += "mcopy -i " + img + " " + files + "F.BIN' ::/ && mmd -i " + img + " ::/P && mdel -i " + img +
                      " ::/F.BIN && mmd -i " + img + " ::/P/Q && mcopy -i " + img + " " + files + "A.BIN' ::/P/";
        else
            script += "mcopy -i " + img + " " + files + "A.BIN' ::/";
        if (layout == Case::DeletedFolder)
            script += " && mmd -i " + img + " ::/SUB && mcopy -i " + img + " " + files + "B.BIN' ::/SUB/ && mcopy -i " +
                      img + " " + files + "C.BIN' ::/ && mdel -i " + img + " ::/SUB/B.BIN && mrd -i " + img + " ::/SUB";
        else
            script += (layout == Case::LiveFolder ? " && mmd -i " + img + " ::/SUB && mcopy -i " + img + " '" +
                                                        (dir.path() / "empty").string() + "'/* ::/SUB/"
                       : layout == Case::NestedFolder
                           ? " && mcopy -i " + img + " '" + (dir.path() / "empty").string() + "'/* ::/P/Q/"
                           : std::string()) +
                      " && mcopy -i " + img + " " + files + "B.BIN' ::/ && mcopy -i " + img + " " + files +
                      (layout == Case::NestedFolder ? "C.BIN' ::/P/Q/" : "C.BIN' ::/");
        const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        layoutImages[layout] = image;
    }

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, fatcard::ModeRun> runs =
            fatcard::RunWithLinks(layoutImages.at(c.layout), dir.path() / ("case-" + std::to_string(index++)),
                                  std::string(c.copies) == "every", c.links);
        ASSERT_FALSE(runs.empty());
        for (const auto& [mode, result] : runs) {
            SCOPED_TRACE(mode);
            // The deleted B.BIN is format recovery's and lost's to find or not; a live file is always.
            fatcard::ExpectOnlyTold(result, written, c.told ? "A.BIN" : "",
                                    c.layout == Case::DeletedFolder ? "B.BIN" : "");
        }
    }
}
