// End to end through salvix-e2e: an ext2 file whose inode debugfs patched to claim 4,294,967,295 bytes with
// no block is listed and counted apart ("1 files hold no data"), never saved as a 4 GiB file of holes; the file
// beside it is saved whole, and so is a file of one byte whose one block is a hole: one zero byte.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

TEST(NoDataFileE2E, ABigFileOfOnlyHolesIsCountedApartASmallOneIsSavedAsZeros)
{
    testsupport::TempDir dir;
    const fs::path image = dir / "v.img", text = dir / "a.txt", empty = dir / "empty.bin", zero = dir / "zero.bin";
    const std::string img = "'" + image.string() + "'";
    const std::string make = "echo hello > '" + text.string() + "' && : > '" + empty.string() + "' && truncate -s 1 '" +
                             zero.string() + "' && truncate -s 8M " + img + " && mke2fs -q -F -t ext2 " + img +
                             " && debugfs -w -R 'write " + text.string() + " a.txt' " + img +
                             " && debugfs -w -R 'write " + empty.string() + " claims.bin' " + img +
                             " && debugfs -w -R 'sif claims.bin size 4294967295' " + img + " && debugfs -w -R 'write " +
                             zero.string() + " zero.bin' " + img;
    const e2e::HarnessRun made = e2e::RunShell("(" + make + ") >/dev/null 2>&1; echo rc=$?");
    if (made.output.find("rc=0") == std::string::npos) GTEST_SKIP() << "mke2fs or debugfs failed: " << made.output;

    for (const char* mode : {"format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir / mode;
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("saved 2 files, 0 failed\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("1 files hold no data"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(out / "Ext2 1" / "a.txt"));
        EXPECT_FALSE(fs::exists(out / "Ext2 1" / "claims.bin"));
        std::ifstream saved(out / "Ext2 1" / "zero.bin", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), std::string(1, '\0'));
    }
}
