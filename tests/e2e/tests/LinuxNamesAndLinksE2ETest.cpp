// End to end through salvix-e2e in every saving mode over volumes Linux wrote (tests/fixtures/
// make_link_volumes.sh): NTFS names holding " * : < > ? \ |, files under several names (hard links), NTFS
// volumes of 2048- and 4096-byte sectors read from their images as 512-byte sectors, and, on
// ext2, symbolic links, device files, FIFOs and deleted files. Every file that `fls -r -p` lists comes back
// under each of its names and paths with its size, links come back as links, and the run ends "0 failed".
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace linux_names_and_links_e2e {

namespace fs = std::filesystem;

namespace {

// One entry that fls lists.
struct Listed {
    char type = 'r'; // r regular, l symbolic link, d folder, p/c/b/s the rest
    bool deleted = false;
    std::string path;
    uint64_t size = 0;
};

// `fls -r -p -l` of the image, without the file system's own files ("$MFT", "$OrphanFiles", ...).
std::vector<Listed> ListWithFls(const fs::path& image, int sectorSize)
{
    std::vector<Listed> out;
    std::istringstream lines(
        e2e::RunShell("fls -r -p -l -b " + std::to_string(sectorSize) + " '" + image.string() + "'").output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() < 7) continue;
        Listed e;
        // "r/r * 84-128-2:" then the path: the second letter is what the inode says it is.
        e.type = f[0].size() >= 3 ? f[0][2] : '?';
        e.deleted = f[0].find(" * ") != std::string::npos;
        e.path = f[1];
        e.size = std::stoull(f[6]);
        if (e.path.empty() || e.path[0] == '$' || e.path == "lost+found") continue;
        out.push_back(e);
    }
    return out;
}

// What was saved below the one folder the run made (the partition's, or the deleted files'): by path below it.
struct SavedEntry {
    bool link = false;
    std::string target;
    uint64_t size = 0;
    ino_t inode = 0;
};

std::map<std::string, SavedEntry> SavedBelowTop(const fs::path& out)
{
    std::map<std::string, SavedEntry> saved;
    if (!fs::is_directory(out)) return saved;
    for (const auto& top : fs::directory_iterator(out)) {
        for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
            struct stat st;
            if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            SavedEntry e;
            e.link = S_ISLNK(st.st_mode);
            if (e.link) e.target = fs::read_symlink(it->path()).string();
            e.size = uint64_t(st.st_size);
            e.inode = st.st_ino;
            saved[it->path().lexically_relative(top.path()).string()] = e; // links not resolved
        }
    }
    return saved;
}

struct Volume {
    const char* image;
    int sectorSize;
};

// The fixture volumes, made once per test program.
class LinuxNamesAndLinks : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<testsupport::TempDir>();
        const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_link_volumes.sh";
        s_made = e2e::RunShell("'" + script + "' '" + s_dir->path().string() + "' 2>&1").output;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static std::string s_made;
};

std::unique_ptr<testsupport::TempDir> LinuxNamesAndLinks::s_dir;
std::string LinuxNamesAndLinks::s_made;

} // namespace

TEST_F(LinuxNamesAndLinks, EveryNameFlsListsComesBackInEveryMode)
{
    if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
    ASSERT_NE(s_made.find("made "), std::string::npos) << s_made;

    // The targets the ext2 links were made with.
    const std::string longTarget = [] {
        std::string t;
        for (int i = 0; i < 30; ++i) t += "docs/";
        return t + "target.txt";
    }();
    const std::map<std::string, std::string> targets = {{"short", "docs/report.txt"},
                                                        {"long", longTarget},
                                                        {"dangling", "nowhere/at/all"},
                                                        {"absolute", "/etc/passwd"}};

    // NTFS volumes of larger sectors are also read from their image files as 512-byte sectors, as a user's
    // image is: their FILE records are then several of the device's sectors long.
    const Volume volumes[] = {{"ntfs-c4k.img", 512},   {"ntfs-4kn.img", 4096},       {"ntfs-4kn.img", 512},
                              {"ntfs-s2048.img", 512}, {"ntfs-s4096-c64k.img", 512}, {"ext2.img", 512}};
    for (const Volume& v : volumes) {
        const fs::path image = s_dir->path() / v.image;
        const std::vector<Listed> listed = ListWithFls(image, v.sectorSize);
        ASSERT_GT(listed.size(), 5u) << v.image;
        const bool ext2 = std::string(v.image) == "ext2.img";
        for (const char* mode : {"deleted", "format", "lost"}) {
            // The lost-partition search does not look for volumes of 4096-byte sectors.
            if (v.sectorSize != 512 && std::string(mode) == "lost") continue;
            SCOPED_TRACE(std::string(v.image) + " " + std::to_string(v.sectorSize) + " " + mode);
            const bool deletedOnly = std::string(mode) == "deleted";
            const fs::path out =
                s_dir->path() / (std::string(v.image) + "-" + std::to_string(v.sectorSize) + "-" + mode);
            const std::string environment =
                v.sectorSize == 512 ? "" : "SALVIX_E2E_SECTOR_SIZE=" + std::to_string(v.sectorSize);
            const e2e::HarnessRun run = e2e::RunHarness(mode, image, out, environment);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find(" files, 0 failed"), std::string::npos) << run.output;
            const std::map<std::string, SavedEntry> saved = SavedBelowTop(out);

            int regular = 0, specials = 0;
            for (const Listed& e : listed) {
                if (e.type == 'd') continue;
                if (deletedOnly != e.deleted && deletedOnly) continue;
                if (e.type == 'p' || e.type == 'c' || e.type == 'b' || e.type == 's') {
                    ++specials;
                    continue;
                }
                ++regular;
                auto found = saved.find(e.path);
                if (found == saved.end()) {
                    ADD_FAILURE() << "missing: " << e.path << "\n" << run.output;
                    continue;
                }
                if (e.type == 'l') {
                    EXPECT_TRUE(found->second.link) << e.path;
                    const auto target = targets.find(e.path);
                    if (target != targets.end()) {
                        EXPECT_EQ(found->second.target, target->second) << e.path;
                    }
                } else {
                    EXPECT_FALSE(found->second.link) << e.path;
                    EXPECT_EQ(found->second.size, e.size) << e.path;
                }
            }
            if (ext2 && deletedOnly) {
                // old.bin and old2.txt, under the names their removed records keep.
                EXPECT_NE(run.output.find("saved 2 files, 0 failed"), std::string::npos) << run.output;
            } else if (!ext2 && !deletedOnly) {
                // A file's names in one saving folder are hard links to one saved file.
                ASSERT_TRUE(saved.count("aa.txt") && saved.count("sub/zz.txt"));
                EXPECT_EQ(saved.at("aa.txt").inode, saved.at("sub/zz.txt").inode);
                ASSERT_TRUE(saved.count("many/name000.txt") && saved.count("many/name099.txt"));
                EXPECT_EQ(saved.at("many/name000.txt").inode, saved.at("many/name099.txt").inode);
            }
            if (specials) {
                EXPECT_NE(
                    run.output.find(std::to_string(specials) + " device files, FIFOs or sockets listed, not saved"),
                    std::string::npos)
                    << run.output;
            }
            EXPECT_GT(regular, 0);
        }
    }
}

} // namespace linux_names_and_links_e2e
