// End to end through salvix-e2e over an image whose chosen sectors fail with EIO as a dying disk's do
// (SALVIX_E2E_BAD_SECTORS): one bad sector inside a deleted file costs exactly its 512 bytes of that file,
// which comes back partial, the run says how many sectors could not be read and exits 3; a long failing
// stretch is crossed; a list that is not one is refused.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/FixtureManifests.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bad_sectors_e2e {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<char>;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path Unpack(const testsupport::TempDir& dir, const std::string& fixture)
{
    const fs::path image = dir / (fixture + ".img");
    const std::string command =
        "xz -dc '" + testsupport::FixturePath(fixture + ".img.xz") + "' > '" + image.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return image;
}

// The first 512-byte sector of the image that starts with the given bytes.
uint64_t SectorHolding(const Bytes& image, const Bytes& start)
{
    for (size_t at = 0; at + start.size() <= image.size(); at += 512)
        if (std::equal(start.begin(), start.end(), image.begin() + long(at))) return at / 512;
    return UINT64_MAX;
}

// What a shell command printed (its first line), or empty when it failed.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, p)) out = line;
        if (::pclose(p) != 0) out.clear();
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A little-endian field of the image.
uint64_t Field(const Bytes& image, size_t at, size_t size)
{
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) value = value << 8 | uint8_t(image.at(at + i));
    return value;
}

} // namespace

TEST(BadSectorsE2E, OneBadSectorInADeletedFileCostsExactlyItsBytes)
{
    testsupport::TempDir dir;
    const fs::path image = Unpack(dir, "fat32");
    const e2e::HarnessRun clean = e2e::RunHarness("deleted", image, dir / "clean");
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    // A deleted file of 3000 bytes: its second sector is made to fail.
    fs::path file;
    for (const auto& e : fs::recursive_directory_iterator(dir / "clean"))
        if (e.path().filename() == "#ELROOT.DAT") file = e.path(); // FAT keeps no first letter of a deleted name
    ASSERT_FALSE(file.empty());
    const Bytes original = ReadAll(file);
    ASSERT_EQ(original.size(), 3000u);
    const uint64_t first = SectorHolding(ReadAll(image), Bytes(original.begin(), original.begin() + 512));
    ASSERT_NE(first, UINT64_MAX);

    const std::string bad = "SALVIX_E2E_BAD_SECTORS=" + std::to_string(first + 1) + " ";
    const e2e::HarnessRun run = e2e::RunHarness("deleted", image, dir / "bad", bad);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("1 files with unreadable parts (512 bytes)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 sectors could not be read (512 bytes), 0 of them passed over unread"),
              std::string::npos)
        << run.output;
    Bytes expected = original;
    std::fill(expected.begin() + 512, expected.begin() + 1024, 0);
    const fs::path saved = dir / "bad" / fs::relative(file, dir / "clean");
    EXPECT_EQ(ReadAll(saved), expected);
    // Every other file is whole.
    for (const auto& e : fs::recursive_directory_iterator(dir / "clean")) {
        if (!e.is_regular_file() || e.path() == file) continue;
        EXPECT_EQ(ReadAll(dir / "bad" / fs::relative(e.path(), dir / "clean")), ReadAll(e.path())) << e.path();
    }
}

TEST(BadSectorsE2E, AFailingStretchIsCrossedInEveryMode)
{
    testsupport::TempDir dir;
    const fs::path image = Unpack(dir, "fat32");
    const uint64_t sectors = fs::file_size(image) / 512;
    // 10,000 sectors from the middle of the image (or as many as it has), in the raw and the format modes.
    const uint64_t from = sectors / 4, to = std::min(sectors - 1, from + 9999);
    const std::string bad = "SALVIX_E2E_BAD_SECTORS=" + std::to_string(from) + "-" + std::to_string(to) + " ";
    for (const char* mode : {"raw", "format"}) {
        SCOPED_TRACE(mode);
        const e2e::HarnessRun run = e2e::RunHarnessCommand(
            std::string(mode) + " '" + image.string() + "' '" + (dir / mode).string() + "'", bad, 120);
        EXPECT_EQ(run.exitCode == 3 || run.exitCode == 1, true) << run.output;
        unsigned long long lost = 0, bytes = 0, skipped = 0;
        const size_t at = run.output.find(" sectors could not be read");
        ASSERT_NE(at, std::string::npos) << run.output;
        const size_t line = run.output.rfind('\n', at);
        ASSERT_EQ(std::sscanf(run.output.c_str() + (line == std::string::npos ? 0 : line + 1),
                              "%llu sectors could not be read (%llu bytes), %llu of them passed over unread", &lost,
                              &bytes, &skipped),
                  3)
            << run.output;
        EXPECT_GE(lost, to - from + 1);
        EXPECT_LT(lost, 2 * (to - from + 1));
        EXPECT_GT(skipped, 0u);
    }
}

TEST(BadSectorsE2E, AStretchCostsOnlyItsFailingSectorsAndTheFilesAfterItComeBackWhole)
{
    // Seven files A-G one after another on FAT32 (D 100,000 bytes, E 4,096, the others 1 MiB), C, E and G
    // deleted; a stretch of 2,000 failing sectors from the end of C to the middle of F, across a 4 MiB block
    // of the scan. In every mode each file comes back with exactly its failing sectors zeroed (G, after the
    // stretch, whole); D and E, all failing, are not saved; the failed reads are told and few.
    testsupport::TempDir dir;
    const fs::path image = dir / "r.img";
    ASSERT_EQ(std::system(("mkfs.fat -C -F 32 -n REPRO '" + image.string() + "' 65536 >/dev/null").c_str()), 0);
    struct File {
        std::string name;
        size_t size;
        bool deleted;
        Bytes bytes;
        uint64_t first = 0;
    };
    std::vector<File> files{{"A", 1 << 20, false, {}}, {"B", 1 << 20, false, {}}, {"C", 1 << 20, true, {}},
                            {"D", 100000, false, {}},  {"E", 4096, true, {}},     {"F", 1 << 20, false, {}},
                            {"G", 1 << 20, true, {}}};
    uint32_t seed = 12345;
    for (File& f : files) {
        f.bytes.resize(f.size);
        for (char& c : f.bytes) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 16);
        }
        const fs::path path = dir / (f.name + ".BIN");
        std::ofstream(path, std::ios::binary).write(f.bytes.data(), std::streamsize(f.size));
        ASSERT_EQ(std::system(("mcopy -i '" + image.string() + "' '" + path.string() + "' ::").c_str()), 0);
    }
    for (const File& f : files) {
        if (f.deleted) {
            ASSERT_EQ(std::system(("mdel -i '" + image.string() + "' ::" + f.name + ".BIN").c_str()), 0);
        }
    }
    const Bytes disk = ReadAll(image);
    for (File& f : files) {
        f.first = SectorHolding(disk, Bytes(f.bytes.begin(), f.bytes.begin() + 512));
        ASSERT_NE(f.first, UINT64_MAX) << f.name;
    }
    const uint64_t from = files[2].first + 1973, to = files[6].first - 328; // 2,000 sectors
    ASSERT_GT(to, from);
    ASSERT_NE(from / 8192, to / 8192);
    const std::string bad = "SALVIX_E2E_BAD_SECTORS=" + std::to_string(from) + "-" + std::to_string(to);
    for (const char* mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir / mode;
        const e2e::HarnessRun run =
            e2e::RunHarnessCommand(std::string(mode) + " '" + image.string() + "' '" + out.string() + "'", bad, 120);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        unsigned long long failedReads = 0;
        const size_t at = run.output.find(" failed reads");
        ASSERT_NE(at, std::string::npos) << run.output;
        const size_t line = run.output.rfind('\n', at);
        ASSERT_EQ(std::sscanf(run.output.c_str() + (line == std::string::npos ? 0 : line + 1), "%llu failed reads",
                              &failedReads),
                  1);
        EXPECT_LE(failedReads, 150u) << run.output;
        // The searches pass over good sectors after the stretch; the saving reads them after all, and the run
        // ends up telling exactly the sectors that failed.
        if (std::string(mode) != "deleted") {
            EXPECT_NE(run.output.find("2000 sectors could not be read (1024000 bytes)"), std::string::npos)
                << run.output;
        }
        std::vector<Bytes> saved;
        for (const auto& e : fs::recursive_directory_iterator(out))
            if (e.is_regular_file()) saved.push_back(ReadAll(e.path()));
        for (const File& f : files) {
            if (std::string(mode) == "deleted" && !f.deleted) continue;
            SCOPED_TRACE(f.name);
            Bytes expected = f.bytes;
            uint64_t failing = 0;
            for (uint64_t s = 0; s * 512 < f.size; ++s) {
                if (f.first + s < from || f.first + s > to) continue;
                ++failing;
                std::fill(expected.begin() + long(s * 512), expected.begin() + long(std::min(f.size, (s + 1) * 512)),
                          0);
            }
            const bool allFailing = failing * 512 >= f.size;
            const auto same = std::count(saved.begin(), saved.end(), expected);
            EXPECT_EQ(same, allFailing ? 0 : 1);
            const auto sameSize =
                std::count_if(saved.begin(), saved.end(), [&](const Bytes& b) { return b.size() == f.size; });
            if (allFailing) {
                EXPECT_EQ(sameSize, 0);
            }
        }
    }
}

TEST(BadSectorsE2E, SectorsLostInTheFileSystemOrTheSearchAreToldInEveryMode)
{
    // Two sectors of what the tree build reads (the first FAT, MFT records, the inode table) and the start of a
    // disk whose partitions the search looks for: the builds and the search read on worker threads, and what
    // they could not read is told and keeps the run from exiting 0 like any other loss.
    testsupport::TempDir dir;
    struct Case {
        const char* fixture;
        uint64_t (*badSector)(const Bytes& image);
        std::vector<std::string> modes;
    };
    const Case cases[] = {
        {"fat32", [](const Bytes& b) { return Field(b, 14, 2) + 8; }, {"deleted", "lost"}},
        {"ntfs_tree_c512",
         [](const Bytes& b) { return Field(b, 0x30, 8) * Field(b, 13, 1) + 30; },
         {"deleted", "lost"}},
        {"ext2-1k", [](const Bytes& b) { return Field(b, 2048 + 8, 4) * 2 + 12; }, {"deleted", "lost"}},
        {"lost-disk", [](const Bytes&) { return uint64_t(0); }, {"partitions"}},
    };
    for (const Case& c : cases) {
        const fs::path image = Unpack(dir, c.fixture);
        const uint64_t bad = c.badSector(ReadAll(image));
        const std::string range = std::to_string(bad) + "-" + std::to_string(bad + (bad == 0 ? 99 : 1));
        for (const std::string& mode : c.modes) {
            SCOPED_TRACE(std::string(c.fixture) + " " + mode + " " + range);
            const std::string paths = "'" + image.string() + "'" +
                                      (mode == "partitions" ? "" : " '" + (dir / (c.fixture + mode)).string() + "'");
            const e2e::HarnessRun run =
                e2e::RunHarnessCommand(mode + " " + paths, "SALVIX_E2E_BAD_SECTORS=" + range, 60);
            EXPECT_EQ(run.exitCode, 3) << run.output;
            EXPECT_NE(run.output.find(" sectors could not be read ("), std::string::npos) << run.output;
        }
    }
}

TEST(BadSectorsE2E, AListThatIsNoneIsRefused)
{
    testsupport::TempDir dir;
    const e2e::HarnessRun run = e2e::RunHarness("deleted", dir / "x.img", dir / "out", "SALVIX_E2E_BAD_SECTORS=12-3 ");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("SALVIX_E2E_BAD_SECTORS"), std::string::npos) << run.output;
}

TEST(BadSectorsE2E, ADeviceMapperErrorTargetCostsExactlyItsSector)
{
    // The kernel's own failing device: a read-only loop device of the image with one sector mapped to the
    // device-mapper "error" target. Needs root and device-mapper, which not every machine has.
    if (::geteuid() != 0 || !fs::exists("/dev/mapper/control") || Shell("command -v dmsetup").empty() ||
        Shell("command -v losetup").empty())
        GTEST_SKIP() << "device-mapper is not available here (root, /dev/mapper/control, dmsetup and losetup are "
                        "needed); the same road runs through SALVIX_E2E_BAD_SECTORS above";
    testsupport::TempDir dir;
    const fs::path image = Unpack(dir, "fat32");
    const e2e::HarnessRun clean = e2e::RunHarness("deleted", image, dir / "clean");
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    fs::path file;
    for (const auto& e : fs::recursive_directory_iterator(dir / "clean"))
        if (e.path().filename() == "#ELROOT.DAT") file = e.path();
    ASSERT_FALSE(file.empty());
    const Bytes original = ReadAll(file);
    const uint64_t first = SectorHolding(ReadAll(image), Bytes(original.begin(), original.begin() + 512));
    ASSERT_NE(first, UINT64_MAX);

    const std::string loop = Shell("losetup -f --show -r '" + image.string() + "'");
    if (loop.empty()) GTEST_SKIP() << "no loop device can be made here";
    const uint64_t sectors = fs::file_size(image) / 512, bad = first + 1;
    const std::string name = "salvix-bad-" + std::to_string(::getpid());
    const std::string table = "0 " + std::to_string(bad) + " linear " + loop + " 0\n" + std::to_string(bad) +
                              " 1 error\n" + std::to_string(bad + 1) + " " + std::to_string(sectors - bad - 1) +
                              " linear " + loop + " " + std::to_string(bad + 1) + "\n";
    const bool made =
        std::system(("printf '" + table + "' | dmsetup create -r " + name + " >/dev/null 2>&1").c_str()) == 0;
    if (made) {
        const e2e::HarnessRun run = e2e::RunHarness("deleted", "/dev/mapper/" + name, dir / "bad");
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("1 files with unreadable parts (512 bytes)"), std::string::npos) << run.output;
        Bytes expected = original;
        std::fill(expected.begin() + 512, expected.begin() + 1024, 0);
        EXPECT_EQ(ReadAll(dir / "bad" / fs::relative(file, dir / "clean")), expected);
        std::system(("dmsetup remove " + name + " >/dev/null 2>&1").c_str());
    }
    std::system(("losetup -d " + loop + " >/dev/null 2>&1").c_str());
    if (!made) GTEST_SKIP() << "the device-mapper table could not be made here";
}

TEST(BadSectorsE2E, AFormatRunThatFindsNothingNamesTheTableThatFailed)
{
    // Every copy of the FAT, or the master file table, on failing sectors: the format search finds no file,
    // and says which table could not be read instead of a bare "saved 0 files".
    testsupport::TempDir dir;
    struct Case {
        const char* fixture;
        std::pair<uint64_t, uint64_t> (*badSectors)(const Bytes& image);
        const char* told;
    };
    const Case cases[] = {
        {"fat32",
         [](const Bytes& b) {
             const uint64_t first = Field(b, 14, 2);
             return std::make_pair(first, first + Field(b, 16, 1) * Field(b, 36, 4) - 1);
         },
         "no file was found: the FAT of the volume at sector 0 could not be read"},
        {"ntfs_tree_c512",
         [](const Bytes& b) {
             const uint64_t first = Field(b, 0x30, 8) * Field(b, 13, 1);
             return std::make_pair(first, first + 3999);
         },
         "no file was found: the master file table of the NTFS partition at sector 0 could not be read"},
    };
    // A FAT32 holding one file in its root: with both copies of the FAT gone, nothing says where it lies.
    const fs::path fat = dir / "fat32-one-file.img";
    const std::string make = "truncate -s 64M '" + fat.string() + "' && mkfs.fat -F 32 '" + fat.string() +
                             "' >/dev/null && head -c 300000 /dev/urandom > '" + (dir / "a.bin").string() +
                             "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + fat.string() + "' '" + (dir / "a.bin").string() +
                             "' ::/";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    for (const Case& c : cases) {
        const fs::path image = std::string(c.fixture) == "fat32" ? fat : Unpack(dir, c.fixture);
        const auto [first, last] = c.badSectors(ReadAll(image));
        const std::string range = std::to_string(first) + "-" + std::to_string(last);
        SCOPED_TRACE(std::string(c.fixture) + " " + range);
        const e2e::HarnessRun run = e2e::RunHarness("format", image, dir / (std::string(c.fixture) + "-out"),
                                                    "SALVIX_E2E_BAD_SECTORS=" + range);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find(c.told), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("saved 0 files"), std::string::npos) << run.output;
    }
}

} // namespace bad_sectors_e2e
