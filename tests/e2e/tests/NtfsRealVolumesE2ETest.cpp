// End to end through salvix-e2e in every saving mode over NTFS volumes in the shapes long use leaves them
// (tests/fixtures/make_ntfs_real_volumes.sh): files read past their valid data length, a $MFT whose record
// needed an attribute list, an NTFS image stored on an NTFS volume, and a volume holding an old copy of its
// own $MFT clusters in a file. What `fls -r -p` lists comes back under its path, with icat's bytes; nothing
// else comes back in the volume's folder (records found inside a file's data belong to the volume inside it,
// or to none); `lost` and `format` give the same files; and the runs end "0 failed", but for deleted files whose
// clusters files in use took (told, not saved).
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ntfs_real_volumes_e2e {

namespace fs = std::filesystem;

namespace {

// One regular file that fls lists, with the address icat takes.
struct Listed {
    bool deleted = false;
    std::string path, address;
};

// `fls -r -p` of a volume image: its regular files, without the file system's own ("$MFT", "$OrphanFiles"...).
std::vector<Listed> ListWithFls(const fs::path& image)
{
    std::vector<Listed> out;
    std::istringstream lines(e2e::RunShell("fls -r -p '" + image.string() + "'").output);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.size() < 4 || line[2] != 'r') continue;
        Listed e;
        e.path = line.substr(tab + 1);
        if (e.path.empty() || e.path[0] == '$') continue;
        const std::string head = line.substr(0, tab);
        e.deleted = head.find(" * ") != std::string::npos;
        e.address = head.substr(head.rfind(' ') + 1);
        if (!e.address.empty() && e.address.back() == ':') e.address.pop_back();
        out.push_back(e);
    }
    return out;
}

// icat's bytes of the files, as SHA-256 by address, in one shell run. Of a volume that lists thousands, one
// file in kSampleStride and every one not named f<number>.bin (those are alike) is read: the others are
// compared by name only.
constexpr size_t kSampleStride = 97;

std::map<std::string, std::string> IcatSha256(const fs::path& image, const std::vector<Listed>& files)
{
    std::string script = "for a in";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = fs::path(files[i].path).filename().string();
        const bool alike = name.size() == 10 && name[0] == 'f' && name.compare(6, 4, ".bin") == 0;
        if (files.size() < 200 || !alike || i % kSampleStride == 0) script += " " + files[i].address;
    }
    script += "; do printf '%s ' $a; icat '" + image.string() + "' $a | sha256sum | cut -c1-64; done";
    std::map<std::string, std::string> out;
    std::istringstream lines(e2e::RunShell(script).output);
    for (std::string address, sha; lines >> address >> sha;) out[address] = sha;
    return out;
}

// The SHA-256 of every file saved, by top folder (the volume's) and path below it.
std::map<std::string, std::map<std::string, std::string>> SavedByVolume(const fs::path& out)
{
    std::map<std::string, std::map<std::string, std::string>> volumes;
    for (const auto& [path, sha] : e2e::SavedSha256(out)) {
        const std::string rest = path.substr(2); // "./"
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) continue;
        volumes[rest.substr(0, slash)][rest.substr(slash + 1)] = sha;
    }
    return volumes;
}

// A volume the fixture made and what it holds: its files as fls lists them, and those of the volume images
// stored in it (extracted with icat), each volume's files by path with icat's bytes.
struct Expected {
    std::vector<std::map<std::string, std::pair<bool, std::string>>> volumes; // path -> (deleted, sha256)
    std::vector<std::map<std::string, std::string>> addresses;                // path -> icat's address
    std::vector<fs::path> images;                                             // of each volume
};

// A deleted file whose first cluster the volume's bitmap gives to a file in use now: its data was
// overwritten, as istat and blkstat show.
bool ClustersTaken(const fs::path& image, const std::string& address)
{
    const std::string cluster =
        e2e::RunShell("istat '" + image.string() + "' " + address + " | tail -1 | awk '{print $1}'").output;
    if (cluster.empty() || cluster.find_first_not_of("0123456789\n") != std::string::npos) return false;
    return e2e::RunShell("blkstat '" + image.string() + "' " + cluster.substr(0, cluster.find('\n')) +
                         " | grep -x Allocated")
               .exitCode == 0;
}

Expected Expect(const fs::path& image, const fs::path& scratch, int depth = 0)
{
    Expected expected;
    std::map<std::string, std::pair<bool, std::string>> files;
    std::map<std::string, std::string> addresses;
    const std::vector<Listed> listed = ListWithFls(image);
    const std::map<std::string, std::string> shas = IcatSha256(image, listed);
    for (const Listed& e : listed) {
        const auto sha = shas.find(e.address);
        files[e.path] = {e.deleted, sha == shas.end() ? std::string() : sha->second};
        addresses[e.path] = e.address;
        if (depth == 0 && !e.deleted && e.path.size() > 4 && e.path.compare(e.path.size() - 4, 4, ".img") == 0) {
            const fs::path inner = scratch / ("inner-" + fs::path(e.path).filename().string());
            e2e::RunShell("icat '" + image.string() + "' " + e.address + " > '" + inner.string() + "'");
            Expected nested = Expect(inner, scratch, 1);
            for (size_t v = 0; v < nested.volumes.size(); ++v) {
                expected.volumes.push_back(std::move(nested.volumes[v]));
                expected.addresses.push_back(std::move(nested.addresses[v]));
                expected.images.push_back(nested.images[v]);
            }
        }
    }
    expected.volumes.insert(expected.volumes.begin(), std::move(files));
    expected.addresses.insert(expected.addresses.begin(), std::move(addresses));
    expected.images.insert(expected.images.begin(), image);
    return expected;
}

class NtfsRealVolumes : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The volumes are made once for every test process of the build and only read (s_images); what the
        // harness saves and what icat copies out go to a folder of this process (s_dir).
        s_dir = std::make_unique<testsupport::TempDir>();
        const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_real_volumes.sh";
        // The volumes are written through a FUSE mount: on a machine busy with other tests' mounts a step of the
        // script can fail without a word, so a script that made nothing is run once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const e2e::SharedFixture made = e2e::MakeSharedFixture(script, "v");
            s_made = made.output;
            s_images = made.folder;
            if (s_made.find("made ") != std::string::npos || s_made.find("skip: ") != std::string::npos) break;
            std::fprintf(stderr, "the NTFS volumes could not be made:\n%s\n", s_made.c_str());
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static std::string s_made;
    static fs::path s_images;
};

std::unique_ptr<testsupport::TempDir> NtfsRealVolumes::s_dir;
std::string NtfsRealVolumes::s_made;
fs::path NtfsRealVolumes::s_images;

} // namespace

TEST_F(NtfsRealVolumes, EveryModeGivesWhatFlsAndIcatGiveAndNothingElse)
{
    if (const size_t skip = s_made.find("skip: ");
        skip != std::string::npos && s_made.find("made ") == std::string::npos)
        GTEST_SKIP() << s_made.substr(skip);
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;

    // deleted: the volume's deleted files; format and lost: all of its files, and those of the volumes
    // stored in it as volumes of their own, never in its folder.
    const char* images[] = {"vdl.img", "attrlist.img", "nested.img", "mftcopy.img"};
    for (const char* name : images) {
        const fs::path image = s_images / name;
        const Expected expected = Expect(image, s_dir->path());
        ASSERT_FALSE(expected.volumes.empty() || expected.volumes[0].empty()) << name;
        std::map<std::string, std::map<std::string, std::string>> byMode;
        for (const std::string mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            const fs::path out = s_dir->path() / (std::string("out-") + name + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
            const auto saved = SavedByVolume(out);
            const bool deletedOnly = mode == "deleted";
            if (deletedOnly && std::none_of(expected.volumes[0].begin(), expected.volumes[0].end(),
                                            [](const auto& file) { return file.second.first; }))
                continue;
            // Each volume's folder holds exactly its files (the deleted ones alone for deleted); a volume found
            // inside another's file may come back as its own volume, but never among the other's files.
            std::set<size_t> matched;
            size_t overwritten = 0; // deleted files not saved because files in use took their clusters
            for (const auto& [top, files] : saved) {
                bool found = false;
                for (size_t v = 0; v < expected.volumes.size() && !found; ++v) {
                    std::map<std::string, std::string> want;
                    for (const auto& [path, entry] : expected.volumes[v])
                        if (!deletedOnly || entry.first) want[path] = entry.second;
                    if (want.empty()) continue;
                    // The volume whose first listed file this folder holds.
                    if (!files.count(want.begin()->first)) continue;
                    found = true;
                    matched.insert(v);
                    // A file icat did not read is compared by name only.
                    std::map<std::string, std::string> seen = files;
                    for (auto& [path, sha] : seen)
                        if (auto w = want.find(path); w != want.end() && w->second.empty()) sha.clear();
                    // A deleted file whose clusters a file in use holds now is told, not saved.
                    for (auto w = want.begin(); w != want.end();) {
                        if (!seen.count(w->first) && expected.volumes[v].at(w->first).first &&
                            ClustersTaken(expected.images[v], expected.addresses[v].at(w->first))) {
                            ++overwritten;
                            w = want.erase(w);
                        } else {
                            ++w;
                        }
                    }
                    EXPECT_EQ(seen, want) << top;
                }
                EXPECT_TRUE(found) << "a folder of files no volume lists: " << top;
            }
            EXPECT_TRUE(matched.count(0)) << run.output;
            // Whole: a tail past the valid data is zeros by right, neither lost nor unreadable. Only the
            // overwritten deleted files fail, for that reason.
            EXPECT_EQ(run.exitCode, overwritten ? 3 : 0) << run.output;
            EXPECT_NE(run.output.find(", " + std::to_string(overwritten) + " failed"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("unreadable"), std::string::npos) << run.output;
            if (overwritten) {
                EXPECT_NE(run.output.find("not saved: its clusters belong to live files now"), std::string::npos)
                    << run.output;
            } else {
                EXPECT_EQ(run.output.find("not saved"), std::string::npos) << run.output;
            }
            if (!deletedOnly && !saved.empty()) byMode[mode] = saved.begin()->second;
        }
        // The same records give the same files whether the volume was found by its boot sector or by a scan.
        EXPECT_EQ(byMode["lost"], byMode["format"]) << name;
    }
}

// A deleted file whose clusters a later file took holds that file's bytes now, as icat shows: in every mode it
// is told (not saved, for the reason) and the run ends 3, never "0 failed" with the other file's bytes under
// its name; the deleted note resident in its record and the files in use come back byte-exact.
TEST_F(NtfsRealVolumes, ADeletedFileWhoseClustersALaterFileTookIsToldNeverSavedWhole)
{
    if (const size_t skip = s_made.find("skip: ");
        skip != std::string::npos && s_made.find("made ") == std::string::npos)
        GTEST_SKIP() << s_made.substr(skip);
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;
    const fs::path image = s_images / "reused.img";
    const Expected expected = Expect(image, s_dir->path());
    ASSERT_FALSE(expected.volumes.empty());
    const auto& listed = expected.volumes[0];
    ASSERT_TRUE(listed.count("victim.txt") && listed.at("victim.txt").first) << "the fixture lost its deleted file";
    ASSERT_TRUE(listed.count("filler.txt"));
    for (const std::string mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = s_dir->path() / ("out-reused-" + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
        const auto saved = SavedByVolume(out);
        ASSERT_EQ(saved.size(), 1u) << run.output;
        const auto& files = saved.begin()->second;
        EXPECT_FALSE(files.count("victim.txt")) << run.output;
        EXPECT_NE(run.output.find("not saved: its clusters belong to live files now"), std::string::npos) << run.output;
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_EQ(run.output.find(", 0 failed"), std::string::npos) << run.output;
        std::set<std::string> want{"note.txt"};
        if (mode != "deleted") want.insert({"keep.txt", "filler.txt"});
        for (const std::string& name : want) {
            ASSERT_TRUE(files.count(name)) << name << "\n" << run.output;
            EXPECT_EQ(files.at(name), listed.at(name).second) << name;
        }
    }
}

} // namespace ntfs_real_volumes_e2e
