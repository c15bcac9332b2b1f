// End to end through salvix-e2e on a stick formatted again, as a desktop or a camera does it with a cluster size
// of its own: format recovery brings the old volume's files back from their old layout, byte-exact in their
// folders, beside whatever the new volume holds; nothing of the old volume is read with the new layout and saved
// under a real name with other bytes. The volumes are made at test time with mkfs.fat and mtools.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/e2e/tests/RandomFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace reformatted_volume_e2e {

namespace fs = std::filesystem;

namespace {

struct Reformat {
    const char* name;
    const char* first;  // shell making the first volume; %1$s is the image
    const char* second; // shell formatting it again
    // The old root lies where the new volume's does not: the old folders keep their names.
    bool oldRootSurvives = true;
    // The old folder is made before the old volume's first file: the new volume's tables cover its first
    // cluster, and only its later clusters are left, with nothing in them that names a cluster of their own.
    bool oldFolderFirst = false;
};

void PrintTo(const Reformat& r, std::ostream* os)
{
    *os << r.name;
}

const Reformat kReformats[] = {
    {"fat32_1_sector_clusters_then_8", "truncate -s 64M '%1$s' && mkfs.fat -F 32 -s 1 '%1$s'",
     "mkfs.fat -F 32 -s 8 '%1$s'"},
    {"fat16_1_sector_clusters_then_4", "truncate -s 24M '%1$s' && mkfs.fat -F 16 -s 1 '%1$s'",
     "mkfs.fat -F 16 -s 4 '%1$s'"},
    // Formatted again as it was: the old folders' later clusters, free in the new table, read right as they are.
    // (The new root took the old one's cluster: the folders come back under "Lost Folders".)
    {"fat32_same_layout", "truncate -s 64M '%1$s' && mkfs.fat -F 32 -s 1 '%1$s'", "mkfs.fat -F 32 -s 1 '%1$s'", false},
};

std::string Format(const char* pattern, const std::string& a)
{
    std::vector<char> text(4096);
    std::snprintf(text.data(), text.size(), pattern, a.c_str());
    return text.data();
}

class ReformattedVolume : public ::testing::TestWithParam<Reformat> {};

TEST_P(ReformattedVolume, FormatRecoveryBringsTheOldFilesBackFromTheirOwnLayout)
{
    const Reformat& shape = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    ASSERT_EQ(e2e::RunShell(Format(shape.first, image.string()) + " >/dev/null 2>&1").exitCode, 0);

    // 30 files in DOCS and 10 in PICS, of sizes that fill clusters partly, written as the old volume's files.
    std::map<std::string, std::string> written; // "./DOCS/d1.bin" -> SHA-256
    e2e::RandomFiles files(dir.path() / "files", 79);
    const std::string img = "'" + image.string() + "'";
    std::string copies;
    for (int i = 1; i <= 40; ++i) {
        const bool doc = i <= 30;
        const std::string name = std::string(doc ? "d" : "p") + std::to_string(doc ? i : i - 30) + ".bin";
        written[std::string("./") + (doc ? "DOCS/" : "PICS/") + name] =
            files.Write(name, size_t(doc ? 100 + i * 650 : 100 + (i - 30) * 4900));
        copies += files.Copy(img, name, doc ? "::/DOCS/" : "::/PICS/");
    }
    ASSERT_EQ(e2e::RunShell("export MTOOLS_SKIP_CHECK=1; mmd -i " + img + " ::/DOCS ::/PICS" + copies + " && " +
                            Format(shape.second, image.string()) + " >/dev/null 2>&1")
                  .exitCode,
              0);

    const e2e::HarnessRun run = e2e::RunHarness("format", image, dir.path() / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    // Every old file comes back byte-exact under its name. (A folder whose later clusters the old table no longer
    // links keeps those clusters' files under "Lost Folders".)
    for (const auto& [path, sha] : written) {
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (fs::path(savedPath).filename() == fs::path(path).filename() && savedSha == sha) found = true;
        EXPECT_TRUE(found) << path << " did not come back byte-exact\n" << run.output;
    }
    // The first cluster of each old folder is read through the old layout: its files come back in it.
    for (const char* first : {"/DOCS/d1.bin", "/PICS/p1.bin"}) {
        if (!shape.oldRootSurvives) break;
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (savedPath.ends_with(first) && savedSha == written.at(std::string(".") + first)) found = true;
        EXPECT_TRUE(found) << first << " did not come back in its folder\n" << run.output;
    }
    // Nothing comes back under an old file's name with other bytes.
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        for (const auto& [path, sha] : written)
            if (fs::path(path).filename().string() == name) {
                EXPECT_EQ(savedSha, sha) << savedPath << " was saved whole with other bytes than " << path;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReformattedVolume, ::testing::ValuesIn(kReformats),
                         [](const ::testing::TestParamInfo<Reformat>& info) { return std::string(info.param.name); });

// The commonest stick: a few files in the root, or in one folder, formatted again with another cluster size.
// No second folder places the old volume; its root (or the folder's "." entry) and the way its files follow one
// another on the disk do, or a folder's first cluster, cleared past its entries up to where its next file begins.
// Where nothing tells the cluster size (a root whose files each fit one cluster under any), the old directory is
// told as unreadable, never passed over with exit 0.
struct LoneDirectory {
    const char* name;
    const char* first;  // mkfs.fat options of the old volume, and the image size
    const char* second; // and of the new one
    const char* folder; // "" for files in the root
    size_t size;        // of the file i (1-6): i * step + 300 bytes
    size_t step;
    bool tiedDown; // the files' clusters tell the old cluster size
};

void PrintTo(const LoneDirectory& r, std::ostream* os)
{
    *os << r.name;
}

const LoneDirectory kLoneDirectories[] = {
    {"fat32_root_only_1_then_8", "-F 32 -s 1", "-F 32 -s 8", "", 64, 1700, true},
    {"fat32_one_folder_1_then_8", "-F 32 -s 1", "-F 32 -s 8", "DOCS", 64, 1700, true},
    {"fat16_one_folder_1_then_4", "-F 16 -s 1", "-F 16 -s 4", "DOCS", 32, 1700, true},
    {"fat32_root_of_one_cluster_files_1_then_8", "-F 32 -s 1", "-F 32 -s 8", "", 64, 40, false},
    // The folder's cleared cluster ends where its next file begins: that ties the size down where the files can't.
    {"fat16_folder_of_one_cluster_files_1_then_4", "-F 16 -s 1", "-F 16 -s 4", "DOCS", 32, 40, true},
};

class ReformattedLoneDirectory : public ::testing::TestWithParam<LoneDirectory> {};

TEST_P(ReformattedLoneDirectory, OldFilesComeBackByNameOrAreTold)
{
    const LoneDirectory& shape = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    e2e::RandomFiles files(dir.path() / "files", 3079);
    const std::string img = "'" + image.string() + "'";
    const std::string folder = shape.folder;
    std::map<std::string, std::string> written; // "DOCS/F1.TXT" or "F1.TXT" -> SHA-256
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s " + std::to_string(shape.size) + "M " + img +
                         " && mkfs.fat " + shape.first + " " + img + " >/dev/null";
    if (!folder.empty()) script += " && mmd -i " + img + " ::/" + folder;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        written[folder.empty() ? name : folder + "/" + name] = files.Write(name, size_t(i) * shape.step + 300);
        script += files.Copy(img, name, "::/" + folder);
    }
    script += " && mkfs.fat " + std::string(shape.second) + " " + img + " >/dev/null 2>&1";
    ASSERT_EQ(e2e::RunShell(script).exitCode, 0);

    const e2e::HarnessRun run = e2e::RunHarness("format", image, dir.path() / "out");
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    if (shape.tiedDown) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The old volume is listed beside the new, empty one.
        size_t volumes = 0;
        for (size_t at = run.output.find("FAT"); at != std::string::npos; at = run.output.find("FAT", at + 1))
            volumes += run.output.compare(at + 5, 7, " first=") == 0;
        EXPECT_EQ(volumes, 2u) << run.output;
        // Each file byte-exact under its name, in its folder (at the old volume's root).
        for (const auto& [path, sha] : written) {
            bool found = false;
            for (const auto& [savedPath, savedSha] : saved)
                if (savedSha == sha && savedPath.ends_with("/" + path) &&
                    savedPath.find("Lost Folders") == std::string::npos)
                    found = true;
            EXPECT_TRUE(found) << path << " did not come back byte-exact in its place\n" << run.output;
        }
    } else {
        // Nothing ties the old layout down: the old directory is told, the run does not end as if all were well.
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("directory blocks could not be read"), std::string::npos) << run.output;
    }
    // Never an old file's name with other bytes.
    for (const auto& [savedPath, savedSha] : saved)
        for (const auto& [path, sha] : written)
            if (fs::path(savedPath).filename() == fs::path(path).filename()) {
                EXPECT_EQ(savedSha, sha) << savedPath << " was saved whole with other bytes";
            }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReformattedLoneDirectory, ::testing::ValuesIn(kLoneDirectories),
                         [](const ::testing::TestParamInfo<LoneDirectory>& info) {
                             return std::string(info.param.name);
                         });

// Re-formats whose new layout moves the data area (another FAT count, root size or reserved area, another file
// system) and after which the new volume takes files of its own: the new files come back byte-exact; an old file
// comes back byte-exact or is told (exit 3), never saved under its name with other bytes.
const Reformat kMovedLayouts[] = {
    {"fat16_one_table_small_root_then_two_tables", "truncate -s 16M '%1$s' && mkfs.fat -F 16 -s 1 -f 1 -r 112 '%1$s'",
     "mkfs.fat -F 16 -s 1 -f 2 -r 224 '%1$s'"},
    {"fat32_32_reserved_then_8", "truncate -s 40M '%1$s' && mkfs.fat -F 32 -s 1 -R 32 '%1$s'",
     "mkfs.fat -F 32 -s 1 -R 8 '%1$s'"},
    {"fat32_then_fat16_of_8_sector_clusters", "truncate -s 40M '%1$s' && mkfs.fat -F 32 -s 1 '%1$s'",
     "mkfs.fat -F 16 -s 8 -r 1024 -R 8 '%1$s'"},
    // The same cluster size, the data area 32 sectors further on: the old folder's later clusters, read with the
    // new layout, would give their files the bytes 32 sectors on.
    {"fat32_32_reserved_then_64_folder_start_gone", "truncate -s 40M '%1$s' && mkfs.fat -F 32 -s 1 -R 32 '%1$s'",
     "mkfs.fat -F 32 -s 1 -R 64 '%1$s'", true, true},
    {"fat16_root_of_512_then_224_folder_start_gone", "truncate -s 24M '%1$s' && mkfs.fat -F 16 -s 1 -r 512 -R 4 '%1$s'",
     "mkfs.fat -F 16 -s 1 -r 224 -R 4 '%1$s'", true, true},
};

class MovedLayout : public ::testing::TestWithParam<Reformat> {};

TEST_P(MovedLayout, NewFilesComeBackAndNoOldFileIsSavedWithOtherBytes)
{
    const Reformat& shape = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    e2e::RandomFiles files(dir.path() / "files", 1079);
    const std::string img = "'" + image.string() + "'";
    // name -> SHA-256; old files in DOCS (30, several clusters each), new ones in the new root (12).
    std::map<std::string, std::string> oldFiles, newFiles;
    std::string script = "export MTOOLS_SKIP_CHECK=1; " + Format(shape.first, image.string()) + " >/dev/null 2>&1";
    // A file the old volume kept first puts the old folder past the new volume's tables and first files.
    if (shape.oldFolderFirst)
        script += " && mmd -i " + img + " ::/DOCS" + files.Add(img, "spacer.bin", 300000, oldFiles);
    else
        script += files.Add(img, "spacer.bin", 300000, oldFiles) + " && mmd -i " + img + " ::/DOCS";
    for (int i = 1; i <= 30; ++i)
        script += files.Add(img, "old" + std::to_string(i) + ".bin", 300 + size_t(i) * 517, oldFiles, "::/DOCS/");
    script += " && " + Format(shape.second, image.string()) + " >/dev/null 2>&1";
    for (int i = 1; i <= 12; ++i)
        script += files.Add(img, "new" + std::to_string(i) + ".bin", 200 + size_t(i) * 333, newFiles, "::/");
    ASSERT_EQ(e2e::RunShell(script).exitCode, 0);

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", image, dir.path() / "out", "SALVIX_E2E_LOG='" + log.string() + "'");
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.output;
    const std::string logText = e2e::ReadAll(log);
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    for (const auto& [name, sha] : newFiles) {
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (fs::path(savedPath).filename() == name && savedSha == sha) found = true;
        EXPECT_TRUE(found) << "the new volume's " << name << " did not come back byte-exact\n" << run.output;
    }
    int oldBack = 0, spacerBack = 0;
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        if (const auto old = oldFiles.find(name); old != oldFiles.end()) {
            // Saved with other bytes, it is told by name (saved as found), never counted whole.
            if (savedSha != old->second) {
                EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                    << savedPath << " was saved whole with other bytes\n"
                    << run.output;
            }
            oldBack += savedSha == old->second;
            spacerBack += name == "spacer.bin" && savedSha == old->second;
        }
    }
    // An old file of the folder that did not come back is told: the run does not end as if everything had. (The
    // spacer's entry lies in the old root, which the new volume's files may have written over: then nothing on
    // the disk names it any more.)
    if (oldBack - spacerBack < int(oldFiles.size()) - 1) {
        EXPECT_EQ(run.exitCode, 3) << oldBack << " old files back\n" << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MovedLayout, ::testing::ValuesIn(kMovedLayouts),
                         [](const ::testing::TestParamInfo<Reformat>& info) { return std::string(info.param.name); });

// The old volume's folders survive, its files were written before them, and the new volume wrote its tables,
// root and files over the first of them. The old volume is found from its folders and read with its own layout:
// the old files the new volume lies over are told, the others come back whole; the new volume's root is never
// read as the old one's.
struct OverOldFiles {
    const char* name;
    const char* first;  // mkfs.fat options of the old volume
    const char* second; // and of the new one
};

void PrintTo(const OverOldFiles& r, std::ostream* os)
{
    *os << r.name;
}

const OverOldFiles kOverOldFiles[] = {
    // A smaller root: the new data area begins 18 sectors before the old one, the new root below the old data.
    {"root_of_512_then_224", "-F 16 -s 1 -r 512 -R 4", "-F 16 -s 1 -r 224 -R 4"},
    // More reserved sectors: the new root lies in the old data area, where old folders' clusters were.
    {"1_reserved_sector_then_32", "-F 16 -s 1 -r 224 -R 1", "-F 16 -s 1 -r 224 -R 32"},
};

class ReformattedOverOldFiles : public ::testing::TestWithParam<OverOldFiles> {};

TEST_P(ReformattedOverOldFiles, OldFilesUnderTheNewVolumeAreToldAndTheNewRootStaysTheNewVolumes)
{
    const OverOldFiles& shape = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    e2e::RandomFiles files(dir.path() / "files", 2079);
    const std::string img = "'" + image.string() + "'";
    std::map<std::string, std::string> oldFiles, newFiles;
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 24M " + img + " && mkfs.fat " + shape.first + " " +
                         img + " >/dev/null";
    for (int i = 1; i <= 20; ++i)
        script += files.Add(img, "old" + std::to_string(i) + ".bin", 300 + size_t(i) * 517, oldFiles);
    // The folders come after the files' data; the files move into them (their clusters stay).
    script += " && mmd -i " + img + " ::/DOCS ::/PICS";
    for (int i = 1; i <= 20; ++i)
        script += " && mmove -i " + img + " ::/old" + std::to_string(i) + ".bin " + (i <= 10 ? "::/DOCS/" : "::/PICS/");
    script += " && mkfs.fat " + std::string(shape.second) + " " + img + " >/dev/null";
    for (int i = 1; i <= 12; ++i)
        script += files.Add(img, "new" + std::to_string(i) + ".bin", 2000 + size_t(i) * 333, newFiles);
    ASSERT_EQ(e2e::RunShell(script).exitCode, 0);

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", image, dir.path() / "out", "SALVIX_E2E_LOG='" + log.string() + "'");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const std::string logText = e2e::ReadAll(log);
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    int oldWhole = 0, oldTold = 0;
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        if (const auto n = newFiles.find(name); n != newFiles.end()) {
            EXPECT_EQ(savedSha, n->second) << savedPath << ": a new file saved with other bytes\n" << run.output;
        } else if (const auto o = oldFiles.find(name); o != oldFiles.end()) {
            if (savedSha == o->second) {
                ++oldWhole;
            } else {
                EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                    << savedPath << " was saved whole with other bytes\n"
                    << run.output;
                ++oldTold;
            }
        }
    }
    for (const auto& [name, sha] : newFiles) {
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (fs::path(savedPath).filename() == name && savedSha == sha) found = true;
        EXPECT_TRUE(found) << "the new volume's " << name << " did not come back byte-exact\n" << run.output;
    }
    // The new files cover the first dozen old ones; the rest lie past them.
    EXPECT_GE(oldWhole, 5) << run.output;
    EXPECT_GE(oldTold, 5) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReformattedOverOldFiles, ::testing::ValuesIn(kOverOldFiles),
                         [](const ::testing::TestParamInfo<OverOldFiles>& info) {
                             return std::string(info.param.name);
                         });

// A stick formatted again whose new boot sector cannot be read: the old folders (made after a first file, so the
// new volume's files do not reach them) show the old data start; the new volume's table copies and root lie below
// it. Where the new root is smaller, the sectors between it and the old data start hold the new files' bytes:
// those copies are not the old volume's, and the new root is not read with the old data start (its files would
// get the old volume's bytes); what is not read is told. Formatted again as it was, the copies are the old
// layout's own and the new files come back byte-exact through them.
struct LostBootShape {
    const char* name;
    const char* first;  // mkfs.fat options of the old volume
    const char* second; // and of the new one
    bool newFilesWhole; // the new files are read through the copies, with the data start they were written with
};

void PrintTo(const LostBootShape& r, std::ostream* os)
{
    *os << r.name;
}

const LostBootShape kLostBootShapes[] = {
    {"root_of_1024_32_reserved_then_512_8_reserved", "-F 16 -s 1 -r 1024 -R 32", "-F 16 -s 1 -r 512 -R 8", false},
    {"same_layout", "-F 16 -s 1 -r 512 -R 8", "-F 16 -s 1 -r 512 -R 8", true},
};

class LostBootReformat : public ::testing::TestWithParam<LostBootShape> {};

TEST_P(LostBootReformat, TheNewRootIsNeverReadWithTheOldDataStart)
{
    const LostBootShape& shape = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    e2e::RandomFiles files(dir.path() / "files", 3079);
    const std::string img = "'" + image.string() + "'";
    std::map<std::string, std::string> oldFiles, newFiles, spacer;
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img + " && mkfs.fat " + shape.first + " " +
                         img + " >/dev/null" + files.Add(img, "spacer.bin", 20000, spacer, "::/") + " && mmd -i " +
                         img + " ::/DOCS ::/PICS";
    for (int i = 1; i <= 10; ++i) {
        script += files.Add(img, "old" + std::to_string(i) + ".bin", 300 + size_t(i) * 517, oldFiles, "::/DOCS/");
        script += files.Add(img, "pic" + std::to_string(i) + ".bin", 700 + size_t(i) * 311, oldFiles, "::/PICS/");
    }
    script += " && mkfs.fat " + std::string(shape.second) + " " + img + " >/dev/null";
    for (int i = 1; i <= 3; ++i)
        script += files.Add(img, "new" + std::to_string(i) + ".bin", 900 + size_t(i) * 400, newFiles, "::/");
    ASSERT_EQ(e2e::RunShell(script).exitCode, 0);

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run = e2e::RunHarness("format", image, dir.path() / "out",
                                                "SALVIX_E2E_BAD_SECTORS=0 SALVIX_E2E_LOG='" + log.string() + "'");
    EXPECT_EQ(run.exitCode, 3) << run.output; // the boot sector could not be read
    const std::string logText = e2e::ReadAll(log);
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    std::map<std::string, int> whole;
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        const auto o = oldFiles.find(name);
        const auto n = newFiles.find(name);
        const std::string* sha = o != oldFiles.end() ? &o->second : n != newFiles.end() ? &n->second : nullptr;
        if (!sha) continue;
        if (savedSha == *sha) {
            ++whole[name];
            continue;
        }
        EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
            << savedPath << " was saved whole with other bytes\n"
            << run.output;
    }
    // The old folders lie past everything the new volume wrote: read with their own layout, every file is whole.
    for (const auto& [name, sha] : oldFiles) EXPECT_EQ(whole[name], 1) << name << "\n" << run.output;
    if (shape.newFilesWhole) {
        for (const auto& [name, sha] : newFiles) EXPECT_EQ(whole[name], 1) << name << "\n" << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LostBootReformat, ::testing::ValuesIn(kLostBootShapes),
                         [](const ::testing::TestParamInfo<LostBootShape>& info) {
                             return std::string(info.param.name);
                         });

// A stick with DOCS and PICS formatted again with another cluster size, then given one folder of new files, some
// of them deleted since (and a deleted folder of files): the new volume shows as many folders as the old one, and
// the old one is built beside it all the same. The new volume's deleted files lie past the clusters its table
// still holds, over the first old files: those are told, never saved whole with the new bytes; the old files
// past them come back byte-exact, and so do the new volume's live files.
TEST(ReformattedVolumeWithNewFiles, OldFilesComeBackBesideTheNewOnesAndThoseTheNewVolumeWroteAreTold)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    e2e::RandomFiles files(dir.path() / "files", 9779);
    const std::string img = "'" + image.string() + "'";
    std::map<std::string, std::string> oldFiles, newFiles;
    // The old volume (4 KiB clusters): a file, deleted at the end, fills the clusters the new volume's tables and
    // first files take; the old files follow it and move into DOCS and PICS, made after them.
    std::string script =
        "export MTOOLS_SKIP_CHECK=1; truncate -s 24M " + img + " && mkfs.fat -F 16 -s 8 " + img + " >/dev/null";
    files.Write("pad.bin", 46 * 4096);
    script += files.Copy(img, "pad.bin", "::/");
    for (int i = 1; i <= 18; ++i) {
        const bool doc = i <= 12;
        const std::string name = std::string(doc ? "d" : "p") + std::to_string(doc ? i : i - 12) + ".bin";
        oldFiles[name] = files.Write(name, doc ? 100 + size_t(i) * 650 : 300 + size_t(i - 12) * 2900);
        script += files.Copy(img, name, "::/");
    }
    script += " && mmd -i " + img + " ::/DOCS ::/PICS";
    for (const auto& [name, sha] : oldFiles)
        script += " && mmove -i " + img + " ::/" + name + (name[0] == 'd' ? " ::/DOCS/" : " ::/PICS/");
    script += " && mdel -i " + img + " ::/pad.bin";
    // The new volume (512-byte clusters): three files kept in NEW, four written after them and deleted, and a
    // folder of two files deleted last.
    script += " && mkfs.fat -F 16 -s 1 " + img + " >/dev/null && mmd -i " + img + " ::/NEW";
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "k" + std::to_string(i) + ".bin";
        newFiles[name] = files.Write(name, 3000);
        script += files.Copy(img, name, "::/NEW/");
    }
    for (int i = 1; i <= 4; ++i) {
        files.Write("g" + std::to_string(i) + ".bin", 6000);
        script += files.Copy(img, "g" + std::to_string(i) + ".bin", "::/NEW/");
    }
    script += " && mmd -i " + img + " ::/TMP";
    for (int i = 1; i <= 2; ++i) {
        files.Write("t" + std::to_string(i) + ".bin", 5000);
        script += files.Copy(img, "t" + std::to_string(i) + ".bin", "::/TMP/");
    }
    script += " && mdel -i " + img + " ::/NEW/g1.bin ::/NEW/g2.bin ::/NEW/g3.bin ::/NEW/g4.bin && mdeltree -i " + img +
              " ::/TMP";
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", image, dir.path() / "out", "SALVIX_E2E_LOG='" + log.string() + "'");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const std::string logText = e2e::ReadAll(log);
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    std::map<std::string, bool> oldSaved, oldExact;
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        const auto old = oldFiles.find(name);
        if (old == oldFiles.end()) continue;
        oldSaved[name] = true;
        if (savedSha == old->second) {
            oldExact[name] = true;
        } else {
            EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                << savedPath << " was saved whole with the new volume's bytes\n"
                << run.output;
        }
    }
    // The deleted new files reach over d1 to d6 (mkfs.fat's layouts place them so): those are saved as found and
    // told; d7 on and PICS lie past them and come back byte-exact.
    for (const auto& [name, sha] : oldFiles) {
        const bool under = name[0] == 'd' && std::stoi(name.substr(1)) <= 6;
        if (under) {
            EXPECT_TRUE(oldSaved[name]) << name << " was not saved\n" << run.output;
        } else {
            EXPECT_TRUE(oldExact[name]) << name << " did not come back byte-exact\n" << run.output;
        }
    }
    for (const auto& [name, sha] : newFiles) {
        bool found = false;
        for (const auto& [savedPath, savedSha] : saved)
            if (fs::path(savedPath).filename() == name && savedSha == sha) found = true;
        EXPECT_TRUE(found) << "the new volume's " << name << " did not come back byte-exact\n" << run.output;
    }
}

// A stick formatted again with a smaller table and a larger root: the new volume's data begins below the old
// one's, so a folder of new files (its clusters scattered between its files') lies where the old layout keeps
// its root. Built from its folders beside the new one, the old volume does not read that folder as its root:
// the new files come back once, byte-exact in NEW, and never under the old volume with the old layout's bytes.
TEST(ReformattedVolumeWithNewFiles, ANewFolderWhereTheOldRootLayIsNotReadAsTheOldRoot)
{
    testsupport::TempDir dir;
    const fs::path image = dir.path() / "stick.img";
    e2e::RandomFiles files(dir.path() / "files", 29260);
    const std::string img = "'" + image.string() + "'";
    std::map<std::string, std::string> oldFiles, newFiles;
    // Old: data from sector 318 (root 286-317); new: data from 224 (root 160-223).
    std::string script = "export MTOOLS_SKIP_CHECK=1; truncate -s 16M " + img +
                         " && mkfs.fat -F 16 -s 1 -f 2 -r 512 -R 32 " + img + " >/dev/null";
    files.Write("pad.bin", 40000);
    script += files.Copy(img, "pad.bin", "::/") + " && mmd -i " + img + " ::/DOCS ::/PICS";
    for (int i = 1; i <= 10; ++i) {
        const std::string d = "d" + std::to_string(i) + ".bin", p = "p" + std::to_string(i) + ".bin";
        oldFiles[d] = files.Write(d, 300 + size_t(i) * 700);
        oldFiles[p] = files.Write(p, 500 + size_t(i) * 900);
        script += files.Copy(img, d, "::/DOCS/") + files.Copy(img, p, "::/PICS/");
    }
    script += " && mdel -i " + img + " ::/pad.bin && mkfs.fat -F 16 -s 1 -f 1 -r 1024 -R 32 " + img + " >/dev/null";
    newFiles["big.bin"] = files.Write("big.bin", 30000);
    script += files.Copy(img, "big.bin", "::/") + " && mmd -i " + img + " ::/NEW";
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "new file with a long name " + std::to_string(i) + ".bin";
        newFiles[name] = files.Write(name, 200 + size_t(i) * 50);
        script += files.Copy(img, name, "::/NEW/");
    }
    const e2e::HarnessRun made = e2e::RunShell(script + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const fs::path log = dir.path() / "log.txt";
    const e2e::HarnessRun run =
        e2e::RunHarness("format", image, dir.path() / "out", "SALVIX_E2E_LOG='" + log.string() + "'");
    const std::string logText = e2e::ReadAll(log);
    const std::map<std::string, std::string> saved = e2e::SavedSha256(dir.path() / "out");
    std::map<std::string, int> exact;
    for (const auto& [savedPath, savedSha] : saved) {
        const std::string name = fs::path(savedPath).filename().string();
        const auto it = newFiles.find(name);
        const auto old = oldFiles.find(name);
        const std::string* sha = it != newFiles.end() ? &it->second : old != oldFiles.end() ? &old->second : nullptr;
        if (!sha) continue;
        if (savedSha == *sha) {
            ++exact[name];
        } else {
            EXPECT_NE(logText.find(" " + name + ": "), std::string::npos)
                << savedPath << " was saved whole with other bytes\n"
                << run.output;
        }
    }
    for (const auto& [name, sha] : oldFiles) EXPECT_GE(exact[name], 1) << name << " did not come back byte-exact";
    for (const auto& [name, sha] : newFiles) EXPECT_GE(exact[name], 1) << name << " did not come back byte-exact";
}

} // namespace

} // namespace reformatted_volume_e2e
