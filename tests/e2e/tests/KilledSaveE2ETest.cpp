// End to end through salvix-e2e: a format recovery of an ext2 volume (a 64 MiB file beside 50 small ones)
// killed with SIGKILL at several moments while it saves. Whatever the moment, every file under a real name is
// whole, byte for byte; a file cut short is left only under its temporary name, which says it is unfinished.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(KilledSaveE2E, AKilledSaveLeavesNoCutFileUnderARealName)
{
    testsupport::TempDir dir;
    const fs::path image = dir / "v.img", root = dir / "root";
    fs::create_directories(root / "d");
    const std::string make = "cd '" + root.string() +
                             "' && head -c 67108864 /dev/urandom > d/big.bin && for i in $(seq 1 50); do head -c "
                             "$((i * 997)) /dev/urandom > d/small$i.bin; done && truncate -s 96M '" +
                             image.string() + "' && mke2fs -q -F -t ext2 -d '" + root.string() + "' '" +
                             image.string() + "'";
    const e2e::HarnessRun made = e2e::RunShell("(" + make + ") 2>&1; echo rc=$?");
    if (made.output.find("rc=0") == std::string::npos) GTEST_SKIP() << "mke2fs -d is not usable: " << made.output;
    std::map<std::string, std::string> written; // file name -> SHA-256
    for (const auto& [path, sha] : e2e::SavedSha256(root)) written[fs::path(path).filename().string()] = sha;
    ASSERT_EQ(written.size(), 51u);

    int unfinished = 0;
    // Kill moments every 50 ms over the scan and the save of the big file, then a run to the end.
    std::vector<std::string> delays;
    for (int ms = 100; ms <= 900; ms += 50)
        delays.push_back(std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 10));
    delays.emplace_back();
    for (const std::string& moment : delays) {
        const char* delay = moment.c_str();
        SCOPED_TRACE(delay);
        const fs::path out = dir / (std::string("out-") + delay);
        // timeout sends SIGKILL at the moment; "" runs to the end.
        const std::string run = std::string(*delay ? "timeout -s KILL " : "") + delay + " '" + SALVIX_E2E_HARNESS +
                                "' format '" + image.string() + "' '" + out.string() + "' >/dev/null 2>&1; echo rc=$?";
        const e2e::HarnessRun killed = e2e::RunShell(run);
        for (const auto& [path, sha] : e2e::SavedSha256(out)) {
            const std::string name = fs::path(path).filename().string();
            if (name.find(".unfinished-") != std::string::npos) {
                ++unfinished;
                continue;
            }
            SCOPED_TRACE(path);
            ASSERT_EQ(written.count(name), 1u) << killed.output;
            EXPECT_EQ(sha, written.at(name)) << "a file under its real name is not whole";
        }
        if (!*delay) { // the run that was not killed saved everything, under real names
            EXPECT_NE(killed.output.find("rc=0"), std::string::npos) << killed.output;
            EXPECT_EQ(e2e::SavedSha256(out).size(), 51u);
        }
    }
    RecordProperty("unfinished", unfinished);
}
