// The saving jobs with files that are more than data: further names of one file (hard links), symbolic links,
// device files, FIFOs and sockets, and files whose map of clusters was cut as damaged.
#include "storage/saving/RecoverFileJob.h"
#include "storage/saving/RecoverFolderJob.h"
#include "storage/saving/SaveVerdict.h"

#include "storage/saving/tests/SavingTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

using savetest::ReadFile;
using savetest::RecordingCallback;
using savetest::Volume;
namespace fs = std::filesystem;

namespace {

struct stat Lstat(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

} // namespace

TEST(LinksAndSpecialFiles, EveryNameIsSavedLinksAsLinksAndSpecialFilesAreListedOnly)
{
    Volume v;
    v.device.FillWithPattern();
    CFileNode* sub = v.Folder("sub");
    // One file under three names in two folders, and another file of the same content that is not one of them.
    v.File("zz.txt", 1000, 0, sub).Runs({{2, 1}}).linkKey = 77;
    v.File("aa.txt", 1000).Runs({{2, 1}}).linkKey = 77;
    v.File("bb.txt", 1000).Runs({{2, 1}}).linkKey = 77;
    // Children are saved newest first: this link comes after the file of its name and is numbered, and the
    // file named as the link after it is numbered in turn; nothing replaces anything.
    v.File("copy.txt", 3).kind = FoundFileKind::SymbolicLink;
    static_cast<savetest::FakeProperties*>(v.last->GetProperties())->linkTarget = "zz";
    v.File("copy.txt", 1000).Runs({{2, 1}});
    v.File("short", 10).Runs({{3, 1}});
    v.File("short", 15).kind = FoundFileKind::SymbolicLink;
    static_cast<savetest::FakeProperties*>(v.last->GetProperties())->linkTarget = "docs/report.txt";
    v.File("escape", 11).kind = FoundFileKind::SymbolicLink;
    static_cast<savetest::FakeProperties*>(v.last->GetProperties())->linkTarget = "../../etc/passwd";
    v.File("pipe", 0).kind = FoundFileKind::Fifo;
    v.File("tty", 0).kind = FoundFileKind::CharacterDevice;

    testsupport::TempDir dir;
    const fs::path target = dir / "out";
    fs::create_directories(target / "Volume");
    fs::create_directories(target / "Volume_000");
    RecoverFolderJob job;
    RecordingCallback callback;
    std::string made;
    ASSERT_EQ(RecoverFolder(job, &callback, &v.device, &v.root, target.c_str(), &made), 1);
    ASSERT_EQ(made, (target / "Volume_001").string());
    const fs::path top = made;
    const RecoverCounts& counts = job.GetCounts();
    EXPECT_EQ(counts.filesSaved, 8);
    EXPECT_EQ(counts.filesFailed, 0);
    EXPECT_EQ(counts.filesListedOnly, 2);
    EXPECT_EQ(job.result.Get(), kRecoverSaved);
    EXPECT_EQ(callback.files, 10);

    const struct stat zz = Lstat(top / "sub/zz.txt");
    EXPECT_EQ(zz.st_nlink, 3u) << "the three names are hard links to one saved file";
    EXPECT_EQ(Lstat(top / "aa.txt").st_ino, zz.st_ino);
    EXPECT_EQ(Lstat(top / "bb.txt").st_ino, zz.st_ino);
    EXPECT_NE(Lstat(top / "copy.txt").st_ino, zz.st_ino);
    EXPECT_EQ(ReadFile(top / "aa.txt").size(), 1000u);

    EXPECT_TRUE(S_ISLNK(Lstat(top / "short").st_mode));
    EXPECT_EQ(fs::read_symlink(top / "short"), "docs/report.txt");
    EXPECT_EQ(Lstat(top / "short_000").st_size, 10);
    EXPECT_TRUE(S_ISREG(Lstat(top / "copy.txt").st_mode));
    EXPECT_EQ(fs::read_symlink(top / "copy_000.txt"), "zz");
    // A link is made as stored and never followed: nothing is written where it points.
    EXPECT_EQ(fs::read_symlink(top / "escape"), "../../etc/passwd");
    EXPECT_FALSE(fs::exists(top / "pipe"));
    EXPECT_FALSE(fs::exists(top / "tty"));

    SaveTally tally;
    tally.sourceUsable = true;
    tally.filesFound = 10;
    tally.counts = counts;
    EXPECT_EQ(JudgeSave(tally).exitCode, 0);
    const std::vector<std::string> lines = SaveVerdictLines(tally);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "saved 8 files, 0 failed");
    EXPECT_EQ(lines[1], "2 device files, FIFOs or sockets listed, not saved");

    // A second save into the same folder: every name is new, nothing is replaced.
    RecoverFolderJob again;
    ASSERT_EQ(RecoverFolder(again, nullptr, &v.device, &v.root, target.c_str(), &made), 1);
    EXPECT_EQ(again.GetCounts().filesSaved, 8);
    EXPECT_EQ(fs::read_symlink(top / "short"), "docs/report.txt");
}

TEST(LinksAndSpecialFiles, AFileWhoseRunsWereCutIsSavedAsFarAsItIsRealAndToldAsPartial)
{
    Volume v;
    v.device.FillWithPattern();
    v.File("hostile.bin", 4096).Runs({{2, 1}}).damagedBytes = 1300000000;
    testsupport::TempDir dir;
    RecoverFolderJob job;
    std::string made;
    ASSERT_EQ(RecoverFolder(job, nullptr, &v.device, &v.root, (dir / "out").c_str(), &made), 1);
    EXPECT_EQ(fs::file_size(fs::path(made) / "hostile.bin"), 4096u);
    EXPECT_EQ(job.GetCounts().filesSaved, 1);
    EXPECT_EQ(job.GetCounts().filesPartial, 1);
    EXPECT_EQ(job.GetCounts().unreadableBytes, 1300000000u);
    EXPECT_EQ(job.result.Get(), kRecoverPartial);
}

TEST(LinksAndSpecialFiles, OneFileSavedAloneIsRefusedWithItsReasonWhenItHoldsNoData)
{
    // A preview or thumbnail would follow a link made for it: a single save tells what the entry is instead.
    Volume v;
    v.File("escape", 11).kind = FoundFileKind::SymbolicLink;
    static_cast<savetest::FakeProperties*>(v.last->GetProperties())->linkTarget = "/etc/passwd";
    CFileNode* link = v.last;
    v.File("pipe", 0).kind = FoundFileKind::Fifo;
    testsupport::TempDir dir;
    for (CFileNode* node : {link, v.last}) {
        RecoverFileJob job;
        EXPECT_EQ(RecoverSingleFile(job, nullptr, &v.device, node, (dir / "copy").c_str(), false), 0);
        EXPECT_EQ(job.result.Get(), kRecoverFailed);
        EXPECT_NE(job.failReason.find("no data of its own"), std::string::npos) << job.failReason;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy")));
    }
}
