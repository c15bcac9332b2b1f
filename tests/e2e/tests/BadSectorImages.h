// What the end-to-end tests of failing sectors over the images of make_scattered_bad_images.sh share: the images,
// made once for every test process of the build and only read; where each file written to them lies; what a saved
// copy must hold over a set of failing sectors; and what a run told of them.
#pragma once

#include "tests/e2e/tests/HarnessRun.h"
#include "tests/e2e/tests/SharedImagesTest.h"
#include "tests/support/FixtureManifests.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace badsectors {

using Bytes = std::vector<char>;

inline Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first 512-byte sector of the image that starts with the file's first sector (the files lie in one piece
// on the fresh volumes).
inline uint64_t FirstSectorOf(const Bytes& image, const Bytes& file)
{
    const size_t n = std::min<size_t>(512, file.size());
    for (size_t at = 0; at + n <= image.size(); at += 512)
        if (std::equal(file.begin(), file.begin() + long(n), image.begin() + long(at))) return at / 512;
    return UINT64_MAX;
}

// The sectors as SALVIX_E2E_BAD_SECTORS wants them, each run of neighbours as one range.
inline std::string BadSectorsEnvironment(const std::set<uint64_t>& bad)
{
    std::string list;
    for (auto at = bad.begin(); at != bad.end();) {
        const uint64_t first = *at;
        uint64_t last = first;
        while (++at != bad.end() && *at == last + 1) ++last;
        list += (list.empty() ? "" : ",") + std::to_string(first) + (last == first ? "" : "-" + std::to_string(last));
    }
    return "SALVIX_E2E_BAD_SECTORS=" + list + " ";
}

// The numbers in the line "N sectors could not be read (...), M of them passed over unread"; told false and both 0
// without that line.
struct Told {
    bool told = false;
    unsigned long long sectors = 0, passedOver = 0;
};

inline Told SectorsTold(const std::string& output)
{
    const size_t at = output.find(" sectors could not be read");
    if (at == std::string::npos) return {};
    const size_t line = output.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    const size_t of = output.find("), ", at);
    return {true, std::stoull(output.substr(start, at - start)),
            of == std::string::npos ? ~0ull : std::stoull(output.substr(of + 3))};
}

// The saved files by name, a deleted FAT name's lost first letter ('#') matched to any.
inline std::map<std::string, std::filesystem::path> Saved(const std::filesystem::path& folder)
{
    std::map<std::string, std::filesystem::path> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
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

inline std::vector<WrittenFile> Written(const std::filesystem::path& image)
{
    const Bytes disk = ReadAll(image);
    std::vector<WrittenFile> files;
    for (const auto& e : std::filesystem::directory_iterator(image.string() + ".files")) {
        WrittenFile f{e.path().filename().string(), ReadAll(e.path())};
        f.first = FirstSectorOf(disk, f.bytes);
        files.push_back(f);
    }
    return files;
}

// The file as a run over those bad sectors must save it; failing: how many of its sectors fail.
inline Bytes Expected(const WrittenFile& f, const std::set<uint64_t>& bad, uint64_t* failing)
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

// The images of make_scattered_bad_images.sh (Image()).
class ImagesE2E : public e2e::SharedImagesTest {
protected:
    static void SetUpTestSuite()
    {
        MakeImages("make_scattered_bad_images.sh");
        if (!WereMade()) std::fprintf(stderr, "make_scattered_bad_images.sh: %s\n", s_made.c_str());
    }
    static std::filesystem::path Image(const char* name) { return s_images / name; }

    // Runs each mode over the image with those sectors failing, into folders named after label (the image's name
    // when empty); every file named
    // in want[mode] is saved with exactly its failing sectors zeroed; the sectors told are those of the whole image
    // for a scanning mode, and at least the files' failing ones for the deleted-file mode; each run ends 3. The
    // runs by mode, for what a test checks more.
    std::map<std::string, e2e::HarnessRun>
    ExpectOnlyFailingSectorsLost(const std::filesystem::path& image, const std::set<uint64_t>& bad,
                                 const std::map<std::string, std::set<std::string>>& want,
                                 const std::string& label = {})
    {
        const std::vector<WrittenFile> files = Written(image);
        std::map<std::string, e2e::HarnessRun> runs;
        for (const auto& [mode, names] : want) {
            SCOPED_TRACE(mode);
            const std::filesystem::path out =
                s_dir->path() / ((label.empty() ? image.filename().string() : label) + "-" + mode);
            const e2e::HarnessRun& run = runs[mode] = e2e::RunHarness(mode, image, out, BadSectorsEnvironment(bad));
            EXPECT_EQ(run.exitCode, 3) << run.output;
            const std::map<std::string, std::filesystem::path> saved = Saved(out);
            uint64_t failingInFiles = 0;
            for (const WrittenFile& f : files) {
                if (!names.count(f.name)) continue;
                SCOPED_TRACE(f.name);
                if (f.first == UINT64_MAX) {
                    ADD_FAILURE() << "not found on the image";
                    continue;
                }
                uint64_t failing = 0;
                const Bytes expected = Expected(f, bad, &failing);
                failingInFiles += failing;
                const auto found = saved.find(f.name.substr(1));
                if (found == saved.end()) {
                    ADD_FAILURE() << "not saved\n" << run.output;
                    continue;
                }
                EXPECT_TRUE(ReadAll(found->second) == expected) << found->second;
            }
            const uint64_t sectors = std::filesystem::file_size(image) / 512;
            uint64_t failingInImage = 0;
            for (uint64_t s : bad) failingInImage += s < sectors;
            if (mode == "deleted")
                EXPECT_GE(SectorsTold(run.output).sectors, failingInFiles) << run.output;
            else
                EXPECT_EQ(SectorsTold(run.output).sectors, failingInImage) << run.output;
        }
        return runs;
    }
};

} // namespace badsectors
