// End to end through salvix-e2e on a disk whose FAT32 at sector 2048, with thirty folders of files, had a second
// FAT32 made 63 sectors further in (mkfs.fat over its tables, then mcopy of one file), as a user repartitions with
// another alignment: both boot sectors stand with their tables, and the older one's folders outrank the newer one,
// which is not recommended. Format recovery builds the older one alone; the newer one, its file not saved, is
// named and counted, and the run does not end as if everything was saved. Before the second volume was made the
// same disk ends with every file saved and no volume told.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(VolumeLeftOut, AVolumeStandingOnItsOwnThatIsNotBuiltIsToldAndCounted)
{
    if (e2e::RunShell("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null").exitCode != 0)
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    testsupport::TempDir dir;
    const std::string disk = "'" + (dir.path() / "disk.img").string() + "'";
    const std::string older = disk + "@@" + std::to_string(2048 * 512);
    std::string script = "cd '" + dir.path().string() + "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 64M " + disk +
                         " && mkfs.fat -F 32 --offset=2048 -n OLDER " + disk + " 60000 >/dev/null 2>&1";
    for (int i = 1; i <= 30; ++i) {
        const std::string n = std::to_string(i);
        script += " && mmd -i " + older + " ::/D" + n + " && seq 1 " + std::to_string(i * 300) + " > F" + n +
                  ".TXT && mcopy -i " + older + " F" + n + ".TXT ::/D" + n + "/";
    }
    e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const e2e::HarnessRun alone = e2e::RunHarness("format", dir.path() / "disk.img", dir.path() / "alone");
    EXPECT_EQ(alone.exitCode, 0) << alone.output;
    EXPECT_EQ(alone.output.find("not recovered"), std::string::npos) << alone.output;
    EXPECT_NE(alone.output.find("saved 30 files, 0 failed"), std::string::npos) << alone.output;

    made = e2e::RunShell("cd '" + dir.path().string() +
                         "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -F 32 --offset=2111 -n NEWER " + disk +
                         " 40000 >/dev/null 2>&1 && seq 1 7000 > NEW.TXT && mcopy -i " + disk + "@@" +
                         std::to_string(2111 * 512) + " NEW.TXT ::/ 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const e2e::HarnessRun run = e2e::RunHarness("format", dir.path() / "disk.img", dir.path() / "both");
    ASSERT_NE(run.output.find("FAT32 first=2111 sectors=80000 score=0.624 recommended=0"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the FAT32 volume at sector 2111 (80000 sectors)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 volumes found and not recovered: see the log"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 3) << run.output;
}
