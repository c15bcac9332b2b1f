// End to end through salvix-e2e over images whose bad sectors are scattered, as most dying disks fail (every
// 100th or 37th sector failing with EIO, SALVIX_E2E_BAD_SECTORS): in every mode each file comes back with exactly
// its failing sectors zeroed, and the sectors told unreadable are exactly the failing ones the run read; good
// sectors right after a failing stretch are read (MFT records, a signature), a dead disk tells one story in every
// mode, an unreadable inode table is named, and an image's partial last sector costs nothing when the volume
// ends before it.
#include "tests/e2e/tests/HarnessRun.h"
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

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<char>;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAt(const fs::path& image, uint64_t offset, const Bytes& bytes)
{
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The first 512-byte sector of the image that starts with the file's first sector.
uint64_t FirstSectorOf(const Bytes& image, const Bytes& file)
{
    const size_t n = std::min<size_t>(512, file.size());
    for (size_t at = 0; at + n <= image.size(); at += 512)
        if (std::equal(file.begin(), file.begin() + long(n), image.begin() + long(at))) return at / 512;
    return UINT64_MAX;
}

// "every" failing sectors from first to the end, as SALVIX_E2E_BAD_SECTORS wants them.
std::set<uint64_t> EverySector(uint64_t first, uint64_t every, uint64_t sectors)
{
    std::set<uint64_t> bad;
    for (uint64_t s = first; s < sectors; s += every) bad.insert(s);
    return bad;
}

std::string BadSectorsEnvironment(const std::set<uint64_t>& bad)
{
    std::string list;
    for (uint64_t s : bad) list += (list.empty() ? "" : ",") + std::to_string(s);
    return "SALVIX_E2E_BAD_SECTORS=" + list + " ";
}

// The "N sectors could not be read" the run told; 0 without that line.
unsigned long long SectorsTold(const std::string& output)
{
    const size_t at = output.find(" sectors could not be read");
    if (at == std::string::npos) return 0;
    const size_t line = output.rfind('\n', at);
    return std::stoull(output.substr(line == std::string::npos ? 0 : line + 1));
}

// The saved files by name, a deleted FAT name's lost first letter ('#') matched to any.
std::map<std::string, fs::path> Saved(const fs::path& folder)
{
    std::map<std::string, fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[e.path().filename().string().substr(1)] = e.path();
    return out;
}

// The image's files as written (beside it in <image>.files), each with the sectors it lies on (written
// contiguously on a fresh volume); those failing are what a saved copy must have zeroed, and nothing else.
struct WrittenFile {
    std::string name;
    Bytes bytes;
    uint64_t first = UINT64_MAX;
};

std::vector<WrittenFile> Written(const fs::path& image)
{
    const Bytes disk = ReadAll(image);
    std::vector<WrittenFile> files;
    for (const auto& e : fs::directory_iterator(image.string() + ".files")) {
        WrittenFile f{e.path().filename().string(), ReadAll(e.path())};
        f.first = FirstSectorOf(disk, f.bytes);
        files.push_back(f);
    }
    return files;
}

// The file as a run over those bad sectors must save it; failing: how many of its sectors fail.
Bytes Expected(const WrittenFile& f, const std::set<uint64_t>& bad, uint64_t* failing)
{
    Bytes out = f.bytes;
    *failing = 0;
    for (size_t at = 0; at < out.size(); at += 512)
        if (bad.count(f.first + at / 512)) {
            std::fill(out.begin() + long(at), out.begin() + long(std::min(out.size(), at + 512)), 0);
            ++*failing;
        }
    return out;
}

class ScatteredBadSectorsE2E : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The images are made once for every test process of the build and only read; what the harness saves
        // goes to a folder of this process.
        s_dir = std::make_unique<testsupport::TempDir>();
        const e2e::SharedFixture made =
            e2e::MakeSharedFixture(testsupport::FixturePath("make_scattered_bad_images.sh"), "v");
        s_made = made.output.rfind("made ", 0) == 0;
        s_images = made.folder;
        if (!s_made) std::fprintf(stderr, "make_scattered_bad_images.sh: %s\n", made.output.c_str());
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    static fs::path Image(const char* name) { return s_images / name; }

    // Runs each mode over the image with those sectors failing; every file named in want[mode] is saved with
    // exactly its failing sectors zeroed; the sectors told are those of the whole image for a scanning mode,
    // and at least the files' failing ones for the deleted-file mode.
    void ExpectOnlyFailingSectorsLost(const fs::path& image, const std::set<uint64_t>& bad,
                                      const std::map<std::string, std::set<std::string>>& want)
    {
        const std::vector<WrittenFile> files = Written(image);
        for (const auto& [mode, names] : want) {
            SCOPED_TRACE(mode);
            const fs::path out = s_dir->path() / (image.filename().string() + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, image, out, BadSectorsEnvironment(bad));
            EXPECT_EQ(run.exitCode, 3) << run.output;
            const std::map<std::string, fs::path> saved = Saved(out);
            uint64_t failingInFiles = 0;
            for (const WrittenFile& f : files) {
                if (!names.count(f.name)) continue;
                SCOPED_TRACE(f.name);
                ASSERT_NE(f.first, UINT64_MAX);
                uint64_t failing = 0;
                const Bytes expected = Expected(f, bad, &failing);
                failingInFiles += failing;
                const auto found = saved.find(f.name.substr(1));
                ASSERT_NE(found, saved.end()) << run.output;
                EXPECT_TRUE(ReadAll(found->second) == expected) << found->second;
            }
            const uint64_t sectors = fs::file_size(image) / 512;
            uint64_t failingInImage = 0;
            for (uint64_t s : bad) failingInImage += s < sectors;
            if (mode == "deleted")
                EXPECT_GE(SectorsTold(run.output), failingInFiles) << run.output;
            else
                EXPECT_EQ(SectorsTold(run.output), failingInImage) << run.output;
        }
    }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static bool s_made;
    static fs::path s_images;
};

std::unique_ptr<testsupport::TempDir> ScatteredBadSectorsE2E::s_dir;
bool ScatteredBadSectorsE2E::s_made = false;
fs::path ScatteredBadSectorsE2E::s_images;

} // namespace

TEST_F(ScatteredBadSectorsE2E, OneSectorInAHundredCostsOnlyItselfInEveryMode)
{
    // FAT32, six files, two of them deleted; every 100th sector from 150 fails (the tables and folders too).
    ASSERT_TRUE(s_made);
    const fs::path image = Image("fat32.img");
    const std::set<uint64_t> bad = EverySector(150, 100, fs::file_size(image) / 512);
    const std::set<std::string> all{"F1.BIN", "F2.BIN", "F3.BIN", "F4.BIN", "F5.BIN", "F6.BIN"};
    ExpectOnlyFailingSectorsLost(image, bad, {{"deleted", {"F2.BIN", "F5.BIN"}}, {"format", all}, {"lost", all}});
    // No signature in these files: the search finds none, and says the unreadable sectors may be why.
    const e2e::HarnessRun raw = e2e::RunHarness("raw", image, s_dir->path() / "fat32-raw", BadSectorsEnvironment(bad));
    EXPECT_EQ(raw.exitCode, 3) << raw.output;
    EXPECT_NE(raw.output.find("the sectors that would show it are unreadable"), std::string::npos) << raw.output;
    EXPECT_EQ(SectorsTold(raw.output), bad.size()) << raw.output;
}

TEST_F(ScatteredBadSectorsE2E, FailingSectorsAFewKibApartInOneFileCostOnlyThemselves)
{
    // FAT16 of 2 KiB clusters: a deleted file of 2,000,000 bytes and a live one of 30,000; every 37th sector
    // from 400 fails.
    ASSERT_TRUE(s_made);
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
    ASSERT_TRUE(s_made);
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
    ASSERT_TRUE(s_made);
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
