// End to end through salvix-e2e on a FAT16 made at test time with mkfs.fat and mtools, formatted again over a
// volume of the same layout: a folder of the old volume (OLD) keeps its "." and ".." and a live entry O.BIN whose
// first cluster the new table now gives to N.BIN, a live file of the new volume whose chain is as long as O.BIN's
// size needs. Format recovery reads OLD as a folder no entry names; O.BIN's chain is N.BIN's, so it is saved as
// found and told. N.BIN's folder Q lies either after or before the folder P that names it (a walk by sectors then
// reads Q's entries first): N.BIN is a live file either way, and O.BIN is told either way.
#include "tests/e2e/tests/FatCardFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

TEST(FatFolderBeforeItsParent, AnOlderFolderFileOverALiveChainIsToldWhereverTheLiveFilesFolderLies)
{
    testsupport::TempDir dir;
    const std::map<std::string, std::string> written = {
        {"PAD", fatcard::RandomBytes(5120, 1)},   {"PAD2", fatcard::RandomBytes(2048, 2)},
        {"O.BIN", fatcard::RandomBytes(1500, 3)}, {"F.BIN", fatcard::RandomBytes(300, 4)},
        {"G.BIN", fatcard::RandomBytes(1024, 5)}, {"N.BIN", fatcard::RandomBytes(1400, 6)},
    };
    for (const auto& [name, bytes] : written) std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    const std::string src = "'" + dir.path().string() + "/";

    // Clusters of 512 bytes from 2 on, as mtools hands them out. The old volume: PAD 2-11, OLD 12, PAD deleted,
    // PAD2 2-5, OLD/O.BIN 6-8. The new one: P and P/Q, then G.BIN 4-5 and N.BIN 6-8 in Q; Q lies at 2 below P at 3
    // where F.BIN took cluster 2 first and was deleted, else P at 2 and Q at 3.
    for (const bool qFirst : {false, true}) {
        SCOPED_TRACE(qFirst ? "Q before P" : "Q after P");
        const fs::path caseDir = dir.path() / (qFirst ? "q-first" : "p-first");
        fs::create_directories(caseDir);
        const std::string img = fatcard::Quoted(caseDir / "card.img");
        const std::string m = " -i " + img + " ";
        std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img + " && mkfs.fat -F 16 -s 1 " + img +
                             " >/dev/null && mcopy" + m + src + "PAD' ::/ && mmd" + m + "::/OLD && mdel" + m +
                             "::/PAD && mcopy" + m + src + "PAD2' ::/ && mcopy" + m + src + "O.BIN' ::/OLD/ && " +
                             "mkfs.fat -F 16 -s 1 " + img + " >/dev/null && ";
        if (qFirst)
            script +=
                "mcopy" + m + src + "F.BIN' ::/ && mmd" + m + "::/P && mdel" + m + "::/F.BIN && mmd" + m + "::/P/Q";
        else
            script += "mmd" + m + "::/P && mmd" + m + "::/P/Q";
        script += " && mcopy" + m + src + "G.BIN' ::/P/Q/ && mcopy" + m + src + "N.BIN' ::/P/Q/";
        const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;

        const fatcard::ModeRun format = fatcard::RunMode("format", caseDir / "card.img", caseDir);
        EXPECT_EQ(format.run.exitCode, 3) << format.run.output;
        for (const char* name : {"G.BIN", "N.BIN"}) {
            EXPECT_EQ(format.SavedSha(name), fatcard::Sha256Of(written.at(name))) << name << "\n" << format.run.output;
            EXPECT_FALSE(format.Told(name)) << name << "\n" << format.log;
        }
        EXPECT_TRUE(format.saved.count("FAT16 1/P/Q/N.BIN")) << format.run.output;
        EXPECT_TRUE(format.Told("O.BIN")) << "O.BIN was saved with N.BIN's clusters, untold\n" << format.run.output;
    }
}
