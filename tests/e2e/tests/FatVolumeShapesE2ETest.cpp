// End to end through salvix-e2e on FAT volumes of the shapes that mkfs.fat, other systems and cameras make and
// that fsck.fat calls clean: FAT32 below 65,525 clusters, one FAT copy, 360 KB and 720 KB floppies (112 root
// entries), sectors of 1024, 2048 and 4096 bytes inside an image file, a type text that names no width, a
// FAT32 table longer than 128,000 sectors, and a FAT12 whose files mtools wrote with 16-bit table entries; a
// folder with damaged short names (a first '.', a '/'), which are read under mended names without losing the
// entries after them; and folders grown into scattered clusters whose long names cross the clusters' ends,
// quick-formatted. Every mode that applies brings every file back byte-exact in its folder. The volumes are made
// at test time with mkfs.fat and mtools.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fat_volume_shapes_e2e {

namespace fs = std::filesystem;

namespace {

struct FileSpec {
    FileSpec(std::string p, bool d = false, std::string s = {}) : path(std::move(p)), deleted(d), savedAs(std::move(s))
    {
    }
    std::string path;    // below the volume's root, as written ("Folder/A long file name.bin")
    bool deleted;        // deleted again once every file was written
    std::string savedAs; // the path it comes back under when that differs (a mended name)
};

// What a name is patched into after the files were written: the first occurrence of an 11-byte short name
// gets one byte replaced.
struct Patch {
    const char* shortName;
    size_t offset;
    char byte;
};

struct Shape {
    const char* name;
    const char* make; // shell; %1$s is the image
    std::vector<FileSpec> files;
    std::vector<const char*> modes;
    bool ownWriter = false; // files placed by PlaceFilesInFat32Root (mtools refuses the volume)
    bool fsckClean = true;
    std::vector<Patch> patches;
    const char* wrap = nullptr; // shell run last, on the checked volume; %1$s is the image
};

void PrintTo(const Shape& s, std::ostream* os)
{
    *os << s.name;
}

const std::vector<FileSpec> kUsualFiles = {{"Folder/A long file name.bin"}, {"TOP.TXT"}, {"Folder/GONE.BIN", true}};

std::vector<FileSpec> BigTableFiles()
{
    // 512-byte clusters hold 16 entries: the folder's second cluster, past OTHER.TXT's, holds F15 to F18.
    std::vector<FileSpec> files;
    for (int i = 1; i <= 14; ++i) files.push_back({"DIR/F" + std::to_string(i) + ".TXT"});
    files.push_back({"OTHER.TXT"});
    for (int i = 15; i <= 18; ++i) files.push_back({"DIR/F" + std::to_string(i) + ".TXT", i == 17});
    return files;
}

std::vector<FileSpec> SixteenBitChainFiles()
{
    // Up to four 4096-byte clusters each: read as 12-bit entries the longer ones' chains run astray.
    std::vector<FileSpec> files = {{"Folder/IN.BIN"}};
    for (int i = 1; i <= 20; ++i) files.push_back({"F" + std::to_string(i) + ".BIN", i == 7});
    return files;
}

const Shape kShapes[] = {
    {"fat32_below_65525_clusters",
     "truncate -s 64M '%1$s' && mkfs.fat -F 32 -s 8 '%1$s'",
     {{"LIVE.BIN"}, {"GONE.BIN", true}},
     {"deleted", "format", "lost"},
     true,
     true,
     {}},
    {"one_fat_copy",
     "truncate -s 16M '%1$s' && mkfs.fat -f 1 '%1$s'",
     kUsualFiles,
     {"deleted", "format", "lost"},
     false,
     true,
     {}},
    {"floppy_720k", "mkfs.fat -C '%1$s' 720", kUsualFiles, {"deleted", "format", "lost"}, false, true, {}},
    {"floppy_360k", "mkfs.fat -C '%1$s' 360", kUsualFiles, {"deleted", "format", "lost"}, false, true, {}},
    // The root of 224 entries ends inside its second 4096-byte sector: rounded up the volume has 4084 clusters
    // (FAT12, as its boot sector and fsck.fat count it), rounded down, as mtools reads it, 4085, and mtools
    // writes 16-bit entries after the 12-bit start of the table.
    {"fat12_written_with_fat16_entries",
     "truncate -s 16M '%1$s' && mkfs.fat -F 12 -S 4096 -s 1 -f 1 -r 224 -R 8 '%1$s'",
     SixteenBitChainFiles(),
     {"deleted", "format", "lost"},
     false,
     false,
     {}},
    {"sectors_1024_fat12",
     "truncate -s 4M '%1$s' && mkfs.fat -F 12 -S 1024 '%1$s'",
     kUsualFiles,
     {"deleted", "format", "lost"},
     false,
     true,
     {}},
    {"sectors_2048_fat16",
     "truncate -s 40M '%1$s' && mkfs.fat -F 16 -S 2048 -s 1 '%1$s'",
     kUsualFiles,
     {"deleted", "format", "lost"},
     false,
     true,
     {}},
    {"sectors_4096_fat16",
     "truncate -s 40M '%1$s' && mkfs.fat -F 16 -S 4096 -s 1 '%1$s'",
     kUsualFiles,
     {"deleted", "format", "lost"},
     false,
     true,
     {}},
    {"type_text_names_no_width",
     "truncate -s 16M '%1$s' && mkfs.fat -F 16 '%1$s' && printf 'FAT     ' | dd of='%1$s' bs=1 seek=54 conv=notrunc",
     kUsualFiles,
     {"deleted", "format", "lost"},
     false,
     true,
     {}},
    // Scanning 8.5 GB takes too long for a test: the table is read by the other modes.
    {"fat32_table_past_128000_sectors",
     "truncate -s 8500M '%1$s' && mkfs.fat -F 32 -s 1 '%1$s'",
     BigTableFiles(),
     {"deleted", "lost"},
     false,
     true,
     {}},
    {"damaged_short_names",
     "truncate -s 16M '%1$s' && mkfs.fat -F 16 '%1$s'",
     {{"Folder/BEFORE.TXT"},
      {"Folder/DAMAGED.TXT", false, "Folder/_AMAGED.TXT"},
      {"Folder/SLASHED.TXT", false, "Folder/SLA_HED.TXT"},
      {"Folder/AFTER.TXT"},
      {"Folder/GONE.BIN", true}},
     {"deleted", "format", "lost"},
     false,
     false,
     {{"DAMAGED TXT", 0, '.'}, {"SLASHED TXT", 3, '/'}}},
    // The volume of 4096-byte sectors in the first partition of a disk image of 512-byte sectors.
    {"sectors_4096_in_a_partition",
     "truncate -s 40M '%1$s' && mkfs.fat -F 16 -S 4096 -s 1 '%1$s'",
     kUsualFiles,
     {"deleted", "format", "lost"},
     false,
     true,
     {},
     "truncate -s 42M '%1$s.disk' && echo 'start=2048, type=06' | sfdisk -q '%1$s.disk' && "
     "dd if='%1$s' of='%1$s.disk' bs=512 seek=2048 conv=notrunc status=none && mv '%1$s.disk' '%1$s'"},
    // A volume of 2048-byte sectors (its FAT width as mkfs.fat chooses it) in the partition of a GPT disk image.
    {"sectors_2048_in_a_gpt_partition",
     "truncate -s 40M '%1$s' && mkfs.fat -S 2048 '%1$s'",
     kUsualFiles,
     {"deleted"},
     false,
     true,
     {},
     "truncate -s 42M '%1$s.disk' && printf 'label: gpt\\nstart=2048, size=81920\\n' | sfdisk -q '%1$s.disk' && "
     "dd if='%1$s' of='%1$s.disk' bs=512 seek=2048 conv=notrunc status=none && mv '%1$s.disk' '%1$s'"},
};

std::string Format(const char* pattern, const std::string& a)
{
    std::vector<char> text(4096);
    std::snprintf(text.data(), text.size(), pattern, a.c_str());
    return text.data();
}

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Bytes of a file that no other file shares: its path repeated, then an odd tail so that the last cluster is
// partly used.
std::string ContentOf(const std::string& path, size_t index)
{
    std::string bytes;
    while (bytes.size() < 1500 + index * 700) bytes += path + " #" + std::to_string(index) + "\n";
    return bytes;
}

uint32_t Get(const std::string& b, size_t at, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

void Put(std::string& b, size_t at, uint32_t v, int width)
{
    for (int i = 0; i < width; ++i) b[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

// Writes the files (8.3 names, all in the root) into a FAT32 volume made by mkfs.fat, as a system would: the
// data in free clusters after the root's, the chains in every FAT copy, the entries in the root cluster; a
// deleted file keeps its data and entry (first byte 0xE5) and its clusters are free again. The free-cluster
// hint of the FSInfo sector is set to unknown.
bool PlaceFilesInFat32Root(const fs::path& image, const std::vector<FileSpec>& files)
{
    std::string b = e2e::ReadAll(image);
    if (b.size() < 4096) return false;
    const size_t bps = Get(b, 0x0B, 2), spc = Get(b, 0x0D, 1), reserved = Get(b, 0x0E, 2), fats = Get(b, 0x10, 1);
    const size_t spf = Get(b, 0x24, 4), rootCluster = Get(b, 0x2C, 4);
    const size_t clusterBytes = bps * spc;
    auto clusterAt = [&](size_t c) { return (reserved + fats * spf) * bps + (c - 2) * clusterBytes; };
    size_t next = rootCluster + 1;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string data = ContentOf(files[i].path, i);
        const size_t count = (data.size() + clusterBytes - 1) / clusterBytes;
        if (clusterAt(next + count) > b.size()) return false;
        b.replace(clusterAt(next), data.size(), data);
        for (size_t copy = 0; copy < fats && !files[i].deleted; ++copy)
            for (size_t k = 0; k < count; ++k)
                Put(b, (reserved + copy * spf) * bps + (next + k) * 4, k + 1 == count ? 0x0FFFFFFF : next + k + 1, 4);
        std::string name = files[i].path;
        const size_t dot = name.find('.');
        std::string entry =
            (name.substr(0, dot) + "        ").substr(0, 8) + (name.substr(dot + 1) + "   ").substr(0, 3);
        entry.resize(32, '\0');
        if (files[i].deleted) entry[0] = char(0xE5);
        entry[11] = 0x20;
        const uint32_t date = ((2024 - 1980) << 9) | (3 << 5) | 14, time = (12 << 11) | (30 << 5);
        Put(entry, 14, time, 2), Put(entry, 16, date, 2), Put(entry, 18, date, 2);
        Put(entry, 20, uint32_t(next >> 16), 2), Put(entry, 22, time, 2), Put(entry, 24, date, 2);
        Put(entry, 26, uint32_t(next & 0xFFFF), 2), Put(entry, 28, uint32_t(data.size()), 4);
        b.replace(clusterAt(rootCluster) + i * 32, 32, entry);
        next += count;
    }
    for (size_t fsinfo : {size_t(1), size_t(7)})
        if (b.compare(fsinfo * bps, 4, "RRaA") == 0) Put(b, fsinfo * bps + 488, 0xFFFFFFFF, 4);
    std::ofstream(image, std::ios::binary | std::ios::in | std::ios::out).write(b.data(), std::streamsize(b.size()));
    return true;
}

// Writes the files with mtools (their folders made first), deleting the deleted ones once all are written.
bool PlaceFilesWithMtools(const fs::path& image, const fs::path& sources, const std::vector<FileSpec>& files)
{
    std::set<std::string> folders;
    // As every writer that reads the volume as mtools does: mtools's own checks refuse a table it wrote itself
    // with 16-bit entries after a 12-bit start.
    std::string script = "set -e\nexport MTOOLS_SKIP_CHECK=1\n";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].path;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && folders.insert(path.substr(0, slash)).second)
            script += "mmd -i " + Quote(image.string()) + " " + Quote("::/" + path.substr(0, slash)) + "\n";
        const fs::path source = sources / std::to_string(i);
        std::ofstream(source, std::ios::binary) << ContentOf(path, i);
        script += "mcopy -i " + Quote(image.string()) + " " + Quote(source.string()) + " " + Quote("::/" + path) + "\n";
    }
    for (const FileSpec& f : files)
        if (f.deleted) script += "mdel -i " + Quote(image.string()) + " " + Quote("::/" + f.path) + "\n";
    return std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

// Replaces one byte of the first occurrence of each short name.
bool ApplyPatches(const fs::path& image, const std::vector<Patch>& patches)
{
    if (patches.empty()) return true;
    std::string b = e2e::ReadAll(image);
    for (const Patch& p : patches) {
        const size_t at = b.find(std::string(p.shortName, 11));
        if (at == std::string::npos) return false;
        b[at + p.offset] = p.byte;
    }
    std::ofstream(image, std::ios::binary | std::ios::in | std::ios::out).write(b.data(), std::streamsize(b.size()));
    return true;
}

// The saved files by their path below the partition's folder ("Folder/a.txt").
std::map<std::string, std::string> SavedBelowPartition(const fs::path& out)
{
    std::map<std::string, std::string> files;
    for (const auto& [saved, sha] : e2e::SavedSha256(out)) {
        std::string path = saved.rfind("./", 0) == 0 ? saved.substr(2) : saved;
        // A partitioned disk's volumes are saved each into "partition N" first.
        if (path.rfind("partition ", 0) == 0 && path.find('/') != std::string::npos)
            path = path.substr(path.find('/') + 1);
        const size_t partition = path.find('/');
        if (partition != std::string::npos) files[path.substr(partition + 1)] = sha;
    }
    return files;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool HaveTools()
{
    return std::system("command -v mkfs.fat fsck.fat mcopy mmd mdel truncate dd sfdisk >/dev/null 2>&1") == 0;
}

} // namespace

class FatVolumeShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(FatVolumeShapes, EveryModeBringsEveryFileBackInItsFolder)
{
    if (!HaveTools()) GTEST_SKIP() << "needs dosfstools and mtools (tools/setup.sh)";
    const Shape& shape = GetParam();
    testsupport::TempDir dir;
    const fs::path image = dir / "volume.img";
    const fs::path sources = dir / "sources";
    fs::create_directories(sources);
    ASSERT_EQ(std::system(("(" + Format(shape.make, image.string()) + ") >/dev/null 2>&1").c_str()), 0);
    if (shape.ownWriter) {
        ASSERT_TRUE(PlaceFilesInFat32Root(image, shape.files));
    } else {
        ASSERT_TRUE(PlaceFilesWithMtools(image, sources, shape.files));
    }
    ASSERT_TRUE(ApplyPatches(image, shape.patches));
    if (shape.fsckClean) {
        ASSERT_EQ(std::system(("fsck.fat -n " + Quote(image.string()) + " >/dev/null 2>&1").c_str()), 0)
            << "the volume is not clean";
    }
    if (shape.wrap) {
        ASSERT_EQ(std::system(("(" + Format(shape.wrap, image.string()) + ") >/dev/null 2>&1").c_str()), 0);
    }

    size_t deletedCount = 0;
    for (const FileSpec& f : shape.files) deletedCount += f.deleted;
    for (const char* mode : shape.modes) {
        SCOPED_TRACE(mode);
        const bool deletedOnly = std::string(mode) == "deleted";
        const fs::path out = dir / (std::string("out-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::map<std::string, std::string> saved = SavedBelowPartition(out);
        for (size_t i = 0; i < shape.files.size(); ++i) {
            const FileSpec& f = shape.files[i];
            if (deletedOnly && !f.deleted) continue;
            SCOPED_TRACE(f.path);
            const std::string sha = testsupport::Sha256Hex(
                reinterpret_cast<const uint8_t*>(ContentOf(f.path, i).data()), ContentOf(f.path, i).size());
            if (!f.deleted) {
                const auto found = saved.find(f.savedAs.empty() ? f.path : f.savedAs);
                EXPECT_TRUE(found != saved.end() && found->second == sha) << run.output;
                continue;
            }
            // A deleted file's 8.3 name has lost its first letter: it is known by its bytes, in its folder.
            bool back = false;
            for (const auto& [path, content] : saved)
                back = back || (content == sha && FolderOf(path) == FolderOf(f.path));
            EXPECT_TRUE(back) << run.output;
        }
        EXPECT_EQ(saved.size(), deletedOnly ? deletedCount : shape.files.size()) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FatVolumeShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// The FAT12 whose table mtools wrote with 16-bit entries (see its shape above), a file written into the gap a
// deleted one left and on past the others: only the table tells where it goes on, in every mode that reads it.
TEST(FatVolumeShapes, FragmentedFileOfAFat12WrittenWithSixteenBitEntries)
{
    if (!HaveTools()) GTEST_SKIP() << "needs dosfstools and mtools (tools/setup.sh)";
    testsupport::TempDir dir;
    const fs::path image = dir / "volume.img";
    const fs::path sources = dir / "sources";
    fs::create_directories(sources);
    const std::string volume = Quote(image.string());
    ASSERT_EQ(std::system(("(truncate -s 16M " + volume + " && mkfs.fat -F 12 -S 4096 -s 1 -f 1 -r 224 -R 8 " + volume +
                           ") >/dev/null 2>&1")
                              .c_str()),
              0);
    std::vector<FileSpec> files;
    for (int i = 1; i <= 6; ++i) files.emplace_back("F" + std::to_string(i) + ".BIN");
    ASSERT_TRUE(PlaceFilesWithMtools(image, sources, files));
    const std::string longName = "LONG.BIN";
    const size_t longIndex = 30; // 22,500 bytes: six clusters, the first in F2's
    std::ofstream(sources / "long", std::ios::binary) << ContentOf(longName, longIndex);
    ASSERT_EQ(std::system(("(export MTOOLS_SKIP_CHECK=1 && mdel -i " + volume + " ::/F2.BIN && mcopy -i " + volume +
                           " " + Quote((sources / "long").string()) + " ::/" + longName + ") >/dev/null 2>&1")
                              .c_str()),
              0);
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string content = ContentOf(files[i].path, i);
        if (files[i].path != "F2.BIN")
            expected[files[i].path] =
                testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    }
    const std::string content = ContentOf(longName, longIndex);
    expected[longName] = testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    for (const char* mode : {"format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir / (std::string("out-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, image, out);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::map<std::string, std::string> saved = SavedBelowPartition(out);
        for (const auto& [path, sha] : expected) {
            const auto found = saved.find(path);
            EXPECT_TRUE(found != saved.end() && found->second == sha) << path << "\n" << run.output;
        }
    }
}

// Two folders filled in turn, so that each grew into clusters far apart, then the volume quick-formatted
// (mkfs.fat again): the long names that cross a cluster's end are joined across the gap by their checksum and
// sequence numbers, and every file comes back whole, in one folder with its neighbours, none under "Lost
// Folders".
TEST(FatVolumeShapes, LongNamesAcrossScatteredFolderClustersSurviveAFormat)
{
    if (!HaveTools()) GTEST_SKIP() << "needs dosfstools and mtools (tools/setup.sh)";
    testsupport::TempDir dir;
    const fs::path image = dir / "volume.img";
    const fs::path sources = dir / "sources";
    fs::create_directories(sources);
    const std::string mkfs = "mkfs.fat -F 32 -s 1 " + Quote(image.string());
    ASSERT_EQ(std::system(("(truncate -s 64M " + Quote(image.string()) + " && " + mkfs + ") >/dev/null 2>&1").c_str()),
              0);
    std::vector<FileSpec> files;
    for (int i = 1; i <= 40; ++i) {
        files.emplace_back("Docs/Document 1-" + std::to_string(i) + " with a long name.dat");
        files.emplace_back("Other/Report of the other folder 2-" + std::to_string(i) + ".txt");
    }
    ASSERT_TRUE(PlaceFilesWithMtools(image, sources, files));
    ASSERT_EQ(std::system(("fsck.fat -n " + Quote(image.string()) + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((mkfs + " >/dev/null 2>&1").c_str()), 0);

    const e2e::HarnessRun run = e2e::RunHarness("format", image, dir / "out");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, std::string> saved = SavedBelowPartition(dir / "out");
    // The folders' own names were in the root, which the format emptied: each file's folder is known by its
    // neighbours.
    std::map<std::string, std::set<std::string>> foldersOf; // "Docs" -> the folders its files came back in
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].path;
        const std::string name = path.substr(path.rfind('/') + 1);
        const std::string content = ContentOf(path, i);
        const std::string sha =
            testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(content.data()), content.size());
        SCOPED_TRACE(path);
        bool back = false;
        for (const auto& [savedPath, savedSha] : saved) {
            if (savedSha != sha || savedPath.size() <= name.size() ||
                savedPath.compare(savedPath.size() - name.size() - 1, std::string::npos, "/" + name) != 0)
                continue;
            back = true;
            foldersOf[FolderOf(path)].insert(FolderOf(savedPath));
        }
        EXPECT_TRUE(back) << run.output;
    }
    ASSERT_EQ(foldersOf.size(), 2u);
    EXPECT_EQ(foldersOf["Docs"].size(), 1u);
    EXPECT_EQ(foldersOf["Other"].size(), 1u);
    EXPECT_NE(foldersOf["Docs"], foldersOf["Other"]);
    EXPECT_EQ(saved.size(), files.size());
    for (const auto& [path, sha] : saved) EXPECT_EQ(path.find("Lost Folders"), std::string::npos) << path;
}

} // namespace fat_volume_shapes_e2e
