// End to end through salvix-e2e over a FAT16 of 2 KiB clusters whose failing sectors come in short runs (a
// 4096-byte physical sector fails as eight, SALVIX_E2E_BAD_SECTORS), one run opening many of the scan's blocks:
// in every mode each file comes back with exactly its failing sectors zeroed (a file with most of its sectors
// readable is saved, never refused as unreadable), the sectors told are exactly the failing ones, and none of
// them is told as passed over unread.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/FixtureManifests.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Named: the end-to-end tests are compiled together, and their unnamed namespaces meet.
namespace badsectorruns {

using Bytes = std::vector<char>;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first 512-byte sector of the image that starts with the file's first sector (the files lie in one piece
// on the fresh volume).
uint64_t FirstSectorOf(const Bytes& image, const Bytes& file)
{
    const size_t n = std::min<size_t>(512, file.size());
    for (size_t at = 0; at + n <= image.size(); at += 512)
        if (std::equal(file.begin(), file.begin() + long(n), image.begin() + long(at))) return at / 512;
    return UINT64_MAX;
}

// The numbers in the line "N sectors could not be read (...), M of them passed over unread"; told false
// without that line.
struct Told {
    bool told = false;
    unsigned long long sectors = 0, passedOver = 0;
};

Told SectorsTold(const std::string& output)
{
    const size_t at = output.find(" sectors could not be read");
    if (at == std::string::npos) return {};
    const size_t line = output.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    const size_t of = output.find("), ", at);
    return {true, std::stoull(output.substr(start, at - start)),
            of == std::string::npos ? ~0ull : std::stoull(output.substr(of + 3))};
}

class BadSectorRunsE2E : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<testsupport::TempDir>();
        const e2e::SharedFixture made =
            e2e::MakeSharedFixture(testsupport::FixturePath("make_scattered_bad_images.sh"), "v");
        s_made = made.output.rfind("made ", 0) == 0;
        s_images = made.folder;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static bool s_made;
    static fs::path s_images;
};

std::unique_ptr<testsupport::TempDir> BadSectorRunsE2E::s_dir;
bool BadSectorRunsE2E::s_made = false;
fs::path BadSectorRunsE2E::s_images;

TEST_F(BadSectorRunsE2E, ShortRunsOfFailingSectorsCostOnlyThemselvesInEveryMode)
{
    // BIG.BIN (2,000,000 bytes, deleted) and SMALL.BIN (30,000 bytes, 59 sectors) on 131,072 sectors; the
    // runs start at sector 92 so that one of them opens the scan's 4 MiB blocks.
    ASSERT_TRUE(s_made);
    const fs::path image = s_images / "fat16.img";
    const uint64_t sectors = fs::file_size(image) / 512;
    const Bytes disk = ReadAll(image);
    struct File {
        const char* name;
        Bytes bytes;
        uint64_t first;
    };
    std::vector<File> files;
    for (const char* name : {"BIG.BIN", "SMALL.BIN"}) {
        Bytes bytes = ReadAll(image.string() + ".files/" + name);
        const uint64_t first = FirstSectorOf(disk, bytes);
        ASSERT_NE(first, UINT64_MAX) << name;
        files.push_back({name, std::move(bytes), first});
    }
    struct Runs {
        const char* name;
        uint64_t every, length;
    };
    for (const Runs& runs : {Runs{"runs of 8 every 100", 100, 8}, Runs{"runs of 16 every 60", 60, 16}}) {
        std::set<uint64_t> bad;
        std::string list;
        for (uint64_t s = 92; s + runs.length <= sectors; s += runs.every) {
            for (uint64_t i = 0; i < runs.length; ++i) bad.insert(s + i);
            list += (list.empty() ? "" : ",") + std::to_string(s) + "-" + std::to_string(s + runs.length - 1);
        }
        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(std::string(runs.name) + ", " + mode);
            const fs::path out = s_dir->path() / (std::to_string(runs.every) + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, image, out, "SALVIX_E2E_BAD_SECTORS=" + list + " ");
            EXPECT_EQ(run.exitCode, 3) << run.output;
            EXPECT_EQ(run.output.find("no byte"), std::string::npos) << run.output;
            const Told told = SectorsTold(run.output);
            ASSERT_TRUE(told.told) << run.output;
            EXPECT_EQ(told.passedOver, 0u) << run.output;
            // A scanning mode reads every sector; the deleted-file mode at least the files' failing ones.
            uint64_t failingInFiles = 0;
            for (const File& f : files) {
                if (std::string(mode) == "deleted" && std::string(f.name) == "SMALL.BIN") continue; // live
                SCOPED_TRACE(f.name);
                Bytes expected = f.bytes;
                for (size_t at = 0; at < expected.size(); at += 512)
                    if (bad.count(f.first + at / 512)) {
                        std::fill(expected.begin() + long(at),
                                  expected.begin() + long(std::min(expected.size(), at + 512)), 0);
                        ++failingInFiles;
                    }
                fs::path saved;
                if (fs::exists(out))
                    for (const auto& e : fs::recursive_directory_iterator(out))
                        if (e.is_regular_file() &&
                            e.path().filename().string().substr(1) == std::string(f.name).substr(1))
                            saved = e.path();
                ASSERT_FALSE(saved.empty()) << run.output;
                EXPECT_TRUE(ReadAll(saved) == expected) << saved;
            }
            if (std::string(mode) == "deleted")
                EXPECT_GE(told.sectors, failingInFiles) << run.output;
            else
                EXPECT_EQ(told.sectors, bad.size()) << run.output;
        }
    }
}

} // namespace badsectorruns
