// End to end through salvix-e2e on FAT volumes whose tables, runs or sectors tell against a file, and on one
// that tells nothing (tests/fixtures/make_fat_reuse_images.sh): a live file whose link in one table copy leads
// into a free cluster is read through the copy that fits, or told where no copy does; a deleted file read as a
// run over the first cluster of a later deleted file is told; clusters of 512 KiB are read; short runs of
// failing sectors cost only themselves; and a card formatted over its photos gives them all back untold.
#include "tests/e2e/tests/SharedImagesTest.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

// Named, not anonymous: the tests share a unity batch with others that have helpers of these names.
namespace fatreuse {

class FatReuse : public e2e::SharedImagesTest {
protected:
    static void SetUpTestSuite() { MakeImages("make_fat_reuse_images.sh"); }
    static fs::path Dir() { return s_images; }
    static fs::path Out() { return s_dir->path(); }
};

// The files the fixture wrote for an image, by path ("DCIM/100PHOTO/IMG_0001.JPG"), and the deleted ones.
std::map<std::string, std::string> WrittenFiles(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = e2e::ReadAll(entry.path());
    return files;
}

std::set<std::string> DeletedFiles(const fs::path& list)
{
    std::set<std::string> deleted;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) deleted.insert(line);
    return deleted;
}

// The saved files by their name alone, below out; the bytes of each.
std::map<std::string, std::string> SavedByName(const fs::path& out)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(out)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = e2e::ReadAll(entry.path());
    return files;
}

// The saved file of a written path: by its name, or (a deleted short name) with '#' for its lost first
// character; null when none was saved.
const std::string* SavedFile(const std::map<std::string, std::string>& saved, const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    auto found = saved.find(name);
    if (found == saved.end()) found = saved.find("#" + name.substr(1));
    return found == saved.end() ? nullptr : &found->second;
}

// The number before text in the output ("3 files may be ..."), 0 when text is not there.
int CountBefore(const std::string& output, const std::string& text)
{
    const size_t at = output.find(text);
    if (at == std::string::npos) return 0;
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(output[start - 1]))) --start;
    return start == at ? 0 : std::stoi(output.substr(start, at - start));
}

constexpr const char* kMayBeOverwritten =
    " files may be overwritten: saved as found, their clusters may be another file's now";

TEST_F(FatReuse, EveryModeTellsWhatTheDiskShowsAndNothingElse)
{
    if (Skipped()) GTEST_SKIP() << s_made;
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    struct Case {
        const char* image;
        std::vector<const char*> modes;
        int exitCode;
        // Files saved but told (never counted whole); every other file the fixture wrote comes back byte-exact.
        std::set<std::string> told;
    };
    const std::vector<const char*> every = {"deleted", "format", "lost"};
    const std::vector<const char*> scanning = {"format", "lost"};
    const Case cases[] = {
        // The first copy's link from cluster 2 leads into a free cluster; the second copy's chain fits the size.
        {"stray2", scanning, 0, {}},
        // The same with one copy: nothing to read it through, so it is told.
        {"stray1", scanning, 3, {"A.LOG"}},
        // F.BIN read as one run from cluster 2 takes the cluster where the later G.BIN begins.
        {"overlap", every, 3, {"F.BIN"}},
        // 512 KiB clusters.
        {"huge", every, 0, {}},
        // A quick format over a card of photos: nothing on the disk speaks against any of them.
        {"photos", {"format"}, 0, {}},
    };
    for (const Case& c : cases) {
        const std::map<std::string, std::string> written = WrittenFiles(Dir() / "files" / c.image);
        const std::set<std::string> deleted = DeletedFiles(Dir() / "files" / (std::string(c.image) + ".deleted"));
        for (const char* mode : c.modes) {
            SCOPED_TRACE(std::string(c.image) + " " + mode);
            const fs::path out = Out() / (std::string("out-") + c.image + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, Dir() / (std::string(c.image) + ".img"), out);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
            const std::map<std::string, std::string> saved = SavedByName(out);
            int told = 0;
            for (const auto& [path, bytes] : written) {
                if (std::string(mode) == "deleted" && !deleted.count(path)) continue;
                const std::string* found = SavedFile(saved, path);
                ASSERT_TRUE(found) << path << "\n" << run.output;
                if (c.told.count(path)) {
                    ++told;
                    continue;
                }
                EXPECT_TRUE(*found == bytes) << path << " differs\n" << run.output;
            }
            EXPECT_EQ(CountBefore(run.output, kMayBeOverwritten), told) << run.output;
        }
    }
}

// Runs of 8 failing sectors every 100, and of 16 every 60, over a fragmented live file and a deleted one after
// it: every mode loses exactly the failing sectors, passes over none unread, and saves the deleted file, most of
// whose sectors read.
TEST_F(FatReuse, ShortRunsOfFailingSectorsCostOnlyThemselves)
{
    if (Skipped()) GTEST_SKIP() << s_made;
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    const std::string image = e2e::ReadAll(Dir() / "runs.img");
    // Each sector of the image by its bytes (the files' bytes are random: no two sectors alike).
    std::unordered_map<std::string, uint64_t> sectorOf;
    for (size_t at = 0; at + 512 <= image.size(); at += 512) sectorOf.emplace(image.substr(at, 512), at / 512);
    const std::map<std::string, std::string> written = WrittenFiles(Dir() / "files" / "runs");
    for (const char* runs : {"runs8", "runs16"}) {
        std::set<uint64_t> bad;
        const std::string list = e2e::ReadAll(Dir() / "files" / (std::string(runs) + ".bad"));
        std::stringstream ranges(list);
        for (std::string range; std::getline(ranges, range, ',');) {
            const size_t dash = range.find('-');
            for (uint64_t s = std::stoull(range.substr(0, dash)); s <= std::stoull(range.substr(dash + 1)); ++s)
                bad.insert(s);
        }
        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(std::string(runs) + " " + mode);
            const fs::path out = Out() / (std::string("out-") + runs + "-" + mode);
            const e2e::HarnessRun run =
                e2e::RunHarness(mode, Dir() / "runs.img", out, "SALVIX_E2E_BAD_SECTORS=" + list);
            EXPECT_EQ(run.exitCode, 3) << run.output;
            const std::map<std::string, std::string> saved = SavedByName(out);
            uint64_t lost = 0;
            for (const auto& [path, bytes] : written) {
                const std::string* found = SavedFile(saved, path);
                if (!found) {
                    // Only the deleted-file mode leaves the live files; S.BIN comes back in every mode.
                    EXPECT_TRUE(std::string(mode) == "deleted" && path != "S.BIN") << path << "\n" << run.output;
                    continue;
                }
                ASSERT_EQ(found->size(), bytes.size()) << path;
                for (size_t at = 0; at < bytes.size(); at += 512) {
                    const std::string want = bytes.substr(at, 512), got = found->substr(at, 512);
                    if (got == want) continue;
                    // Zeros where a sector fails, nowhere else.
                    ASSERT_EQ(got, std::string(got.size(), '\0')) << path << " at byte " << at;
                    const auto sector = sectorOf.find(want);
                    if (sector != sectorOf.end()) {
                        EXPECT_TRUE(bad.count(sector->second)) << path << ": sector " << sector->second << " lost";
                    }
                    ++lost;
                }
            }
            EXPECT_GT(lost, 0u);
            EXPECT_NE(run.output.find(", 0 of them passed over unread"), std::string::npos) << run.output;
            // The scanning modes read the whole stretch: exactly its failing sectors are told.
            if (std::string(mode) != "deleted") {
                EXPECT_EQ(CountBefore(run.output, " sectors could not be read"), int(bad.size())) << run.output;
            }
        }
    }
}

} // namespace fatreuse
