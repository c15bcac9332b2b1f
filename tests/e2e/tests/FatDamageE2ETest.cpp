// End to end through salvix-e2e on FAT volumes after the damage and reuse real cards and sticks go through
// (tests/fixtures/make_fat_damage_images.sh): deleted files whose clusters live files took afterwards, one stray
// link in both FAT copies, an unreadable sector of the first FAT copy that the second holds, and a FAT16 volume
// and a FAT12 one whose boot sector is gone (their copies found by the search), folders of many clusters deleted whole, whose
// files come back in them with their whole names, clusters of more than 128 sectors of the image, and a root
// whose entries end inside a sector; a folder known only by its own clusters and a volume whose copies carry the
// mark of the other width give their live files by their chains. In every mode,
// every live file comes back byte-exact in its folder; a deleted file comes back byte-exact, or is told as
// overwritten by live files (saved with zeros for what is not its own, or not saved when nothing is), never
// counted whole with another file's bytes.
#include "tests/e2e/tests/SharedImagesTest.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fat_damage_e2e {

namespace fs = std::filesystem;

namespace {

// The images, made once for every test process of the build (s_images, only read); what the harness saves goes to
// a folder of this process (s_dir).
class FatDamage : public e2e::SharedImagesTest {
protected:
    static void SetUpTestSuite() { MakeImages("make_fat_damage_images.sh"); }
};

// The files the fixture wrote below root, by path ("SUB/F001.TXT").
std::map<std::string, std::string> WrittenFiles(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = e2e::ReadAll(entry.path());
    return files;
}

// The saved files by their path below the volume's folder.
std::map<std::string, std::string> SavedFiles(const fs::path& out)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(out)) return files;
    for (const auto& volume : fs::directory_iterator(out)) {
        if (!volume.is_directory()) continue;
        for (const auto& entry : fs::recursive_directory_iterator(volume.path()))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), volume.path()).generic_string()] = e2e::ReadAll(entry.path());
    }
    return files;
}

// A deleted entry has lost its first name byte: it comes back with '#' in its place.
std::string DeletedName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t at = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path;
    name[at] = '#';
    return name;
}

// The number before text in the output ("3 files were partly ..."), 0 when text is not there.
int CountBefore(const std::string& output, const std::string& text)
{
    const size_t at = output.find(text);
    if (at == std::string::npos) return 0;
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(output[start - 1]))) --start;
    return start == at ? 0 : std::stoi(output.substr(start, at - start));
}

} // namespace

TEST_F(FatDamage, EveryModeTellsWhatIsNotTheFilesOwn)
{
    if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    struct Case {
        const char* image;
        const char* environment;
        int exitCode;
        bool someOverwritten; // the image holds deleted files whose clusters live files took
        std::vector<const char*> modes;
        // Deleted files read around clusters live files use now: saved as read, but told, since whether those
        // clusters were passed over when the file was written or taken from it since cannot be told.
        int readAround = 0;
    };
    const std::vector<const char*> every = {"deleted", "format", "lost"};
    const Case cases[] = {
        {"camera", "", 3, true, every},
        {"stray", "", 0, false, every},
        // The failed sector is told, so the run is never clean.
        {"badfat", "SALVIX_E2E_BAD_SECTORS=5", 3, false, every},
        // The first sector of both copies unreadable: deleted files need no table.
        {"badfat", "SALVIX_E2E_BAD_SECTORS=1,255", 3, false, {"deleted"}},
        // Only a search of the whole disk finds a FAT16 volume without its boot sector.
        {"lostboot", "", 0, false, {"format"}},
        // A FAT12 without its boot sector is read with its own copies as FAT12: the live chains show the deleted
        // file whose clusters a live file took.
        {"lostboot12", "", 3, true, {"format"}},
        // A folder deleted whole: its later clusters, no longer chained, are found ahead of its first.
        {"deltree", "", 0, false, every},
        // Clusters of 256 sectors of the image, in every mode.
        {"bigclusters", "", 0, false, every},
        {"bigclusters2048", "", 0, false, every},
        {"bigclusters1024", "", 0, false, every},
        // Root entries that end inside a sector: the clusters lie where mtools wrote them.
        {"oddroot", "", 0, false, every},
        {"oddroot4k", "", 0, false, every},
        // The same where only the bytes of the file in cluster 2, at the start of the root's last sector, tell.
        {"oddroot2k", "", 0, false, every},
        {"oddroot4k2", "", 0, false, every},
        // A deleted file written around a live one: read from the free clusters past it (byte-exact here), and
        // told as one that may be overwritten.
        {"around", "", 3, false, every, 1},
    };
    const fs::path dir = s_images;
    for (const Case& c : cases) {
        const std::map<std::string, std::string> written = WrittenFiles(dir / "files" / c.image);
        std::set<std::string> deleted;
        {
            std::ifstream list(dir / "files" / (std::string(c.image) + ".deleted"));
            for (std::string line; std::getline(list, line);) deleted.insert(line);
        }
        ASSERT_FALSE(deleted.empty());
        for (const char* mode : c.modes) {
            SCOPED_TRACE(std::string(c.image) + " " + mode + " " + c.environment);
            const fs::path out =
                s_dir->path() / (std::string("out-") + c.image + "-" + mode + std::to_string(&c - cases));
            const e2e::HarnessRun run =
                e2e::RunHarness(mode, dir / (std::string(c.image) + ".img"), out, c.environment);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
            const std::map<std::string, std::string> saved = SavedFiles(out);
            int overwritten = 0, missing = 0;
            for (const auto& [path, bytes] : written) {
                if (!deleted.count(path)) {
                    if (std::string(mode) == "deleted") continue;
                    const auto found = saved.find(path);
                    ASSERT_NE(found, saved.end()) << path << "\n" << run.output;
                    EXPECT_TRUE(found->second == bytes) << path << " differs\n" << run.output;
                    continue;
                }
                // A long name keeps its first character; a short one loses it.
                auto found = saved.find(path);
                if (found == saved.end()) found = saved.find(DeletedName(path));
                if (found == saved.end()) {
                    ++missing;
                    continue;
                }
                if (found->second == bytes) continue;
                // Saved but not its own whole: what is not its own must be zeros, never a live file's bytes.
                ++overwritten;
                ASSERT_EQ(found->second.size(), bytes.size()) << path;
                for (size_t at = 0; at < bytes.size(); at += 512) {
                    const std::string part = found->second.substr(at, 512);
                    ASSERT_TRUE(part == bytes.substr(at, 512) || part == std::string(part.size(), '\0'))
                        << path << " at byte " << at;
                }
            }
            EXPECT_EQ(c.someOverwritten, overwritten + missing > 0) << run.output;
            EXPECT_EQ(CountBefore(run.output, " files were partly overwritten by live files"), overwritten)
                << run.output;
            EXPECT_EQ(
                CountBefore(run.output,
                            " files may be overwritten: saved as found, their clusters may be another file's now"),
                c.readAround)
                << run.output;
            EXPECT_EQ(CountBefore(run.output, " failed\n"), missing) << run.output;
            if (missing) {
                EXPECT_NE(run.output.find("not saved: its clusters belong to live files now"), std::string::npos);
            }
        }
    }
}

// Format recovery reads a live file's chain from the table wherever the table is known: in a folder whose own
// entry is gone (the root zeroed; the folder comes back under a made-up name) and on a FAT16 volume without its
// boot sector whose copies begin with end marks (FA FF FF FF FF FF, which a FAT32 copy's start also matches).
// D.BIN is fragmented in both: read as consecutive clusters it would be saved whole with other files' bytes.
TEST_F(FatDamage, FormatRecoveryFollowsTheChainsOfLiveFilesInFoldersAndVolumesFoundByTheirClusters)
{
    if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    const fs::path dir = s_images;
    for (const char* image : {"cutoff", "lostboot2"}) {
        SCOPED_TRACE(image);
        const fs::path out = s_dir->path() / (std::string("out-chains-") + image);
        const e2e::HarnessRun run = e2e::RunHarness("format", dir / (std::string(image) + ".img"), out, "");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // By its path, or by its name where its folder's name is lost.
        std::map<std::string, std::string> byName;
        const std::map<std::string, std::string> saved = SavedFiles(out);
        for (const auto& [path, bytes] : saved) byName[fs::path(path).filename().string()] = bytes;
        const std::map<std::string, std::string> written = WrittenFiles(dir / "files" / image);
        ASSERT_TRUE(written.count("D.BIN") || written.count("SUB/D.BIN"));
        for (const auto& [path, bytes] : written) {
            const std::string* got = nullptr;
            if (const auto at = saved.find(path); at != saved.end())
                got = &at->second;
            else if (const auto named = byName.find(fs::path(path).filename().string()); named != byName.end())
                got = &named->second;
            ASSERT_NE(got, nullptr) << path << "\n" << run.output;
            EXPECT_TRUE(*got == bytes) << path << " differs\n" << run.output;
        }
    }
}

// The first sector of a root that mtools wrote one sector short (its clusters begin in the root's last sector)
// cannot be read: the folder DOCS in cluster 2 still shows where the clusters begin, so no mode reads DOCS as
// the root's second sector and its files with the bytes one sector on. Format recovery brings DOCS back from its
// own clusters; the root's files are gone with the sector that listed them, and every run says so.
TEST_F(FatDamage, AFailingRootSectorLeavesTheClustersWhereMtoolsWroteThem)
{
    if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    const fs::path dir = s_images;
    const fs::path image = dir / "failroot4k.img";
    // The root's first sector of the volume, in 512-byte sectors of the image: after the reserved sectors and
    // the copies.
    const std::string boot = e2e::ReadAll(image).substr(0, 512);
    auto u16 = [&](size_t at) { return unsigned(uint8_t(boot[at])) | unsigned(uint8_t(boot[at + 1])) << 8; };
    const unsigned sector = u16(11) / 512;
    const unsigned root = (u16(14) + unsigned(uint8_t(boot[16])) * u16(22)) * sector;
    ASSERT_EQ(sector, 8u);
    const std::string failing =
        "SALVIX_E2E_BAD_SECTORS=" + std::to_string(root) + "-" + std::to_string(root + sector - 1);
    const std::map<std::string, std::string> written = WrittenFiles(dir / "files" / "failroot4k");
    for (const char* mode : {"deleted", "lost", "format"}) {
        SCOPED_TRACE(mode);
        const fs::path out = s_dir->path() / (std::string("out-failroot-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out, failing);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        std::map<std::string, std::string> byName;
        for (const auto& [path, bytes] : SavedFiles(out)) byName[fs::path(path).filename().string()] = bytes;
        for (const auto& [path, bytes] : written) {
            const auto got = byName.find(fs::path(path).filename().string());
            const bool inDocs = path.rfind("DOCS/", 0) == 0;
            if (std::string(mode) == "format" && inDocs) {
                ASSERT_NE(got, byName.end()) << path << "\n" << run.output;
                EXPECT_TRUE(got->second == bytes) << path << " differs\n" << run.output;
            } else if (got != byName.end()) {
                EXPECT_TRUE(got->second == bytes) << path << " saved with other bytes\n" << run.output;
            }
        }
    }
}

} // namespace fat_damage_e2e
