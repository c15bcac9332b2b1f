// End to end through salvix-e2e over images whose bad sectors are scattered, as most dying disks fail (every
// 100th or 37th sector failing with EIO, SALVIX_E2E_BAD_SECTORS): in every mode each file comes back with exactly
// its failing sectors zeroed, and the sectors told unreadable are exactly the failing ones the run read; good
// sectors right after a failing stretch are read (MFT records, a signature), a dead disk tells one story in every
// mode, an unreadable inode table is named, and an image's partial last sector costs nothing when the volume
// ends before it.
#include "tests/e2e/tests/BadSectorImages.h"
#include "tests/support/FixtureManifests.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace scattered_bad_sectors_e2e {

namespace fs = std::filesystem;

namespace {

using badsectors::Bytes;
using badsectors::ReadAll;
using badsectors::Saved;
using badsectors::Written;
using badsectors::WrittenFile;

void WriteAt(const fs::path& image, uint64_t offset, const Bytes& bytes)
{
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// "every" failing sectors from first to the end, as SALVIX_E2E_BAD_SECTORS wants them.
std::set<uint64_t> EverySector(uint64_t first, uint64_t every, uint64_t sectors)
{
    std::set<uint64_t> bad;
    for (uint64_t s = first; s < sectors; s += every) bad.insert(s);
    return bad;
}

// The "N sectors could not be read" the run told; 0 without that line.
unsigned long long SectorsTold(const std::string& output)
{
    return badsectors::SectorsTold(output).sectors;
}

class ScatteredBadSectorsE2E : public badsectors::ImagesE2E {};

} // namespace

TEST_F(ScatteredBadSectorsE2E, OneSectorInAHundredCostsOnlyItselfInEveryMode)
{
    // FAT32, six files, two of them deleted; every 100th sector from 150 fails (the tables and folders too).
    ASSERT_TRUE(WereMade()) << s_made;
    const fs::path image = Image("fat32.img");
    const std::set<uint64_t> bad = EverySector(150, 100, fs::file_size(image) / 512);
    const std::set<std::string> all{"F1.BIN", "F2.BIN", "F3.BIN", "F4.BIN", "F5.BIN", "F6.BIN"};
    ExpectOnlyFailingSectorsLost(image, bad, {{"deleted", {"F2.BIN", "F5.BIN"}}, {"format", all}, {"lost", all}});
    // No signature in these files: the search finds none, and says the unreadable sectors may be why.
    const e2e::HarnessRun raw =
        e2e::RunHarness("raw", image, s_dir->path() / "fat32-raw", badsectors::BadSectorsEnvironment(bad));
    EXPECT_EQ(raw.exitCode, 3) << raw.output;
    EXPECT_NE(raw.output.find("the sectors that would show it are unreadable"), std::string::npos) << raw.output;
    EXPECT_EQ(SectorsTold(raw.output), bad.size()) << raw.output;
}

TEST_F(ScatteredBadSectorsE2E, FailingSectorsAFewKibApartInOneFileCostOnlyThemselves)
{
    // FAT16 of 2 KiB clusters: a deleted file of 2,000,000 bytes and a live one of 30,000; every 37th sector
    // from 400 fails.
    ASSERT_TRUE(WereMade()) << s_made;
    const fs::path image = Image("fat16.img");
    const std::set<uint64_t> bad = EverySector(400, 37, fs::file_size(image) / 512);
    ExpectOnlyFailingSectorsLost(
        image, bad,
        {{"deleted", {"BIG.BIN"}}, {"format", {"BIG.BIN", "SMALL.BIN"}}, {"lost", {"BIG.BIN", "SMALL.BIN"}}});
}

TEST_F(ScatteredBadSectorsE2E, MftRecordsAfterAFailingStretchAreReadInEveryMode)
{
    // NTFS, a folder of 40 files; the first 16 records of the MFT (sectors 32-63) fail. The scan passes over
    // good records after them; they are read back, so every file is saved, whole.
    ASSERT_TRUE(WereMade()) << s_made;
    const fs::path image = Image("ntfs.img");
    if (!fs::exists(image)) GTEST_SKIP() << "ntfs-3g cannot mount here";
    std::set<uint64_t> bad;
    for (uint64_t s = 32; s <= 63; ++s) bad.insert(s);
    std::set<std::string> all;
    for (const WrittenFile& f : Written(image)) all.insert(f.name);
    ASSERT_EQ(all.size(), 40u);
    ExpectOnlyFailingSectorsLost(image, bad, {{"format", all}, {"lost", all}});
}

TEST_F(ScatteredBadSectorsE2E, TheSignatureSearchReadsTheSectorsAfterAFailingStretch)
{
    // A JPEG at sector 20000 right after 10,000 failing sectors, another at 60000: both found, whole.
    testsupport::TempDir dir;
    const fs::path image = dir / "jpegs.img";
    std::ofstream(image.string(), std::ios::binary).close();
    fs::resize_file(image, 64 << 20);
    const Bytes jpeg = ReadAll(testsupport::FixturePath("raw/photo/jfif.jpg"));
    ASSERT_FALSE(jpeg.empty());
    WriteAt(image, 20000 * 512, jpeg);
    WriteAt(image, 60000 * 512, jpeg);
    const e2e::HarnessRun run = e2e::RunHarness("raw", image, dir / "out", "SALVIX_E2E_BAD_SECTORS=10000-19999 ");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(SectorsTold(run.output), 10000u) << run.output;
    size_t whole = 0;
    for (const auto& [name, path] : Saved(dir / "out")) whole += ReadAll(path) == jpeg;
    EXPECT_EQ(whole, 2u) << run.output;

    // A dead disk: the signature search tells the same story as the other modes, and ends 3.
    for (const char* mode : {"raw", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const e2e::HarnessRun dead =
            e2e::RunHarness(mode, image, dir / (std::string("dead-") + mode), "SALVIX_E2E_BAD_SECTORS=0-131071 ");
        EXPECT_EQ(dead.exitCode, 3) << dead.output;
        EXPECT_NE(dead.output.find("unreadable"), std::string::npos) << dead.output;
    }
}

TEST_F(ScatteredBadSectorsE2E, APartialLastSectorCostsNothingAndACutImageIsToldByItsSize)
{
    // The FAT16 image with 300 bytes more than its volume: every mode saves the live file whole and ends 0.
    ASSERT_TRUE(WereMade()) << s_made;
    testsupport::TempDir dir;
    const fs::path image = dir / "longer.img";
    fs::copy_file(Image("fat16.img"), image);
    fs::resize_file(image, fs::file_size(image) + 300);
    for (const char* mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, dir / mode);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("could not be read"), std::string::npos) << run.output;
    }
    // Cut to 9,000,000 bytes: told as the file's size.
    const fs::path cut = dir / "cut.img";
    fs::copy_file(Image("fat16.img"), cut);
    fs::resize_file(cut, 9000000);
    const e2e::HarnessRun run = e2e::RunHarness("format", cut, dir / "cut");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("the source is shorter than its file system: 9000000 of 67108864 bytes"),
              std::string::npos)
        << run.output;
}

TEST_F(ScatteredBadSectorsE2E, AnUnreadableInodeTableIsNamedAndTheFilesAfterItAreFoundBySignature)
{
    // ext2 of 1 KiB blocks whose group-0 inode table (blocks 132-643) fails; a JPEG of a few blocks lies on good
    // sectors right after it.
    testsupport::TempDir dir;
    const fs::path image = dir / "ext2.img";
    const std::string jpeg = testsupport::FixturePath("raw/photo/jfif-progressive.jpg");
    const e2e::HarnessRun made =
        e2e::RunShell("truncate -s 32M '" + image.string() + "' && mke2fs -q -t ext2 -b 1024 '" + image.string() +
                      "' && debugfs -w -R \"write " + jpeg + " photo.jpg\" '" + image.string() + "' && dumpe2fs '" +
                      image.string() + "' 2>/dev/null | grep -m1 'Inode table at'");
    if (made.exitCode != 0) GTEST_SKIP() << "mke2fs or debugfs is missing";
    ASSERT_NE(made.output.find("Inode table at 132-643"), std::string::npos) << made.output;
    const std::string bad = "SALVIX_E2E_BAD_SECTORS=264-1287 ";

    const e2e::HarnessRun deleted = e2e::RunHarness("deleted", image, dir / "deleted", bad);
    EXPECT_EQ(deleted.exitCode, 3) << deleted.output;
    EXPECT_NE(deleted.output.find("read of its inode tables"), std::string::npos) << deleted.output;

    const e2e::HarnessRun raw = e2e::RunHarness("raw", image, dir / "raw", bad);
    EXPECT_EQ(raw.exitCode, 3) << raw.output;
    EXPECT_EQ(SectorsTold(raw.output), 1024u) << raw.output;
    size_t whole = 0;
    for (const auto& [name, path] : Saved(dir / "raw")) whole += ReadAll(path) == ReadAll(jpeg);
    EXPECT_EQ(whole, 1u) << raw.output;
}

TEST(LargeSectorCutImageE2E, APartialLastSectorOfFourKibCostsNothingAndACutImageIsToldByItsSize)
{
    // A FAT16 of 4096-byte sectors, read as the image's 512-byte sectors and as 4096-byte ones: 300 bytes past
    // the volume (a partial last sector) cost nothing; an image cut to 9,000,000 bytes, inside a sector of
    // 4096, is told by the file's size in every mode.
    testsupport::TempDir dir;
    const fs::path image = dir / "fat16-4k.img";
    const std::string make = "truncate -s 64M '" + image.string() + "' && mkfs.fat -F 16 -S 4096 -s 1 '" +
                             image.string() + "' >/dev/null && head -c 700000 /dev/urandom > '" +
                             (dir / "a.bin").string() + "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image.string() + "' '" +
                             (dir / "a.bin").string() + "' ::/";
    if (e2e::RunShell(make).exitCode != 0) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    const fs::path longer = dir / "longer.img";
    fs::copy_file(image, longer);
    fs::resize_file(longer, fs::file_size(longer) + 300);
    const fs::path cut = dir / "cut.img";
    fs::copy_file(image, cut);
    fs::resize_file(cut, 9000000);
    for (const char* sectorSize : {"", "SALVIX_E2E_SECTOR_SIZE=4096"}) {
        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(std::string(mode) + " " + sectorSize);
            const e2e::HarnessRun whole =
                e2e::RunHarness(mode, longer, dir / (std::string("l") + mode + sectorSize), sectorSize);
            EXPECT_EQ(whole.exitCode, 0) << whole.output;
            EXPECT_EQ(whole.output.find("could not be read"), std::string::npos) << whole.output;
            const e2e::HarnessRun shortRun =
                e2e::RunHarness(mode, cut, dir / (std::string("c") + mode + sectorSize), sectorSize);
            EXPECT_EQ(shortRun.exitCode, 3) << shortRun.output;
            EXPECT_NE(shortRun.output.find("the source is shorter than its file system: 9000000 of 67108864 bytes"),
                      std::string::npos)
                << shortRun.output;
        }
    }
}

} // namespace scattered_bad_sectors_e2e
