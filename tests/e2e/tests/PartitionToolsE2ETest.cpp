// End to end through salvix-e2e on disks partitioned by sfdisk, fdisk and parted whose tables were then wiped:
// primary and logical partitions at the starts those tools and older ones use (64 KiB, one track, 1 MiB and
// 4 KiB past a disk's or an extended partition's start), GPT, a disk of 100 KiB, one of 8 GiB (sparse files). The
// lost-partition search must find each volume with the kind and size that fsstat reads there and the start that
// mmls read from the table before it was wiped, and the lost mode must then read it.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace partition_tools_e2e {

namespace fs = std::filesystem;

namespace {

struct DiskCase {
    const char* name;
    const char* diskSize;   // for truncate
    const char* partition;  // shell commands that partition "$D"
    uint64_t start;         // the partition's first sector, as the table says
    const char* makeVolume; // shell commands that make the file system in "$V", a file of the partition's size
    const char* kind;       // what the search calls it
    int sectorSize = 512;   // of the disk as its tools saw it; the search counts the image's 512-byte sectors
};

// Every start here is one that a search of cylinder starts, one track after them and 1 MiB boundaries misses.
const DiskCase kCases[] = {
    {"SfdiskPrimaryAt64KiBNtfs", "40M", "printf 'label: dos\\nunit: sectors\\n128,59392,7\\n' | sfdisk -q \"$D\"", 128,
     "mkntfs -q -F -Q -L AT128 \"$V\"", "NTFS"},
    {"FdiskPrimaryAt64KiBFat16", "40M", "printf 'o\\nn\\np\\n1\\n128\\n+20M\\nt\\n6\\nw\\n' | fdisk -c=dos \"$D\"", 128,
     "mkfs.fat -F 16 -n FDISK16 \"$V\"", "FAT16"},
    {"SfdiskLogicalOneTrackIntoExtendedExt2", "64M",
     "printf 'label: dos\\nunit: sectors\\n2048,,E\\n2111,20000,83\\n' | sfdisk -q \"$D\"", 2111,
     "mke2fs -q -F -t ext2 -L LOGIC63 \"$V\"", "EXT2"},
    {"SfdiskLogical64KiBIntoExtendedFat32", "64M",
     "printf 'label: dos\\nunit: sectors\\n2048,,E\\n2176,90000,c\\n' | sfdisk -q \"$D\"", 2176,
     "mkfs.fat -F 32 -s 1 -n LOGIC128 \"$V\"", "FAT32"},
    {"SfdiskLogical1MiBIntoAnExtendedAt64KiBNtfs", "64M",
     "printf 'label: dos\\nunit: sectors\\n128,,E\\n2176,40000,7\\n' | sfdisk -q \"$D\"", 2176,
     "mkntfs -q -F -Q -L LOGIC2048 \"$V\"", "NTFS"},
    {"PartedGptAt64KiBExt3", "64M", "parted -s \"$D\" mklabel gpt mkpart data 128s 40127s", 128,
     "mke2fs -q -F -t ext3 -L GPT128 \"$V\"", "EXT3"},
    {"Sfdisk100KiBDiskFat12", "100K", "printf 'label: dos\\nunit: sectors\\n63,137,1\\n' | sfdisk -q \"$D\"", 63,
     "mkfs.fat -F 12 -n TINY \"$V\"", "FAT12"},
    {"Unpartitioned100KiBDiskFat12", "100K", "true", 0, "mkfs.fat -F 12 -n FLOPPY \"$V\"", "FAT12"},
    {"Sfdisk8GiBDiskAt4KiBNtfs", "8G", "printf 'label: dos\\nunit: sectors\\n16000008,65536,7\\n' | sfdisk -q \"$D\"",
     16000008, "mkntfs -q -F -Q -L FAR4K \"$V\"", "NTFS"},
    // A drive of 4096-byte sectors copied to an image: its volumes read in their own sector size.
    {"Fdisk4KnGptNtfs", "64M", "printf 'g\\nn\\n1\\n256\\n+20M\\nw\\n' | fdisk -b 4096 \"$D\"", 256,
     "mkntfs -q -F -Q -s 4096 -L NTFS4K \"$V\"", "NTFS", 4096},
    {"Fdisk4KnMbrFat16", "256M", "printf 'o\\nn\\np\\n1\\n300\\n+100M\\nw\\n' | fdisk -b 4096 \"$D\"", 300,
     "mkfs.fat -F 16 -S 4096 -s 1 -n FAT4K \"$V\"", "FAT16", 4096},
};

std::string Shell(const std::string& command, int* code = nullptr)
{
    std::string out;
    FILE* pipe = popen(("bash -c '" + std::regex_replace(command, std::regex("'"), "'\\''") + "' 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = pclose(pipe);
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The partitions mmls lists: start and length of each, and the sectors of its tables ("Meta" rows other than
// the extended partition itself).
struct TableView {
    std::vector<std::pair<uint64_t, uint64_t>> partitions;
    std::vector<std::pair<uint64_t, uint64_t>> tables;
    bool gpt = false; // whose copy lies in the disk's last sectors
};

TableView ReadTable(const fs::path& disk, int sectorSize)
{
    TableView view;
    const std::string text = Shell("mmls -b " + std::to_string(sectorSize) + " '" + disk.string() + "'");
    view.gpt = text.find("GUID Partition Table") != std::string::npos;
    std::istringstream in(text);
    const std::regex row(R"(^\d+:\s+(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const uint64_t start = std::stoull(m[2]), length = std::stoull(m[4]);
        const std::string slot = m[1], description = m[5];
        if (slot == "Meta" && description.find("Extended (") == std::string::npos)
            view.tables.emplace_back(start, length);
        else if (slot != "Meta" && slot.find('-') == std::string::npos)
            view.partitions.emplace_back(start, length);
    }
    return view;
}

// The file-system kind and its size in sectors, as fsstat reads them at the start.
std::pair<std::string, uint64_t> ReadFileSystem(const fs::path& disk, uint64_t start, int sectorSize)
{
    const std::string text =
        Shell("fsstat -b " + std::to_string(sectorSize) + " -o " + std::to_string(start) + " '" + disk.string() + "'");
    std::smatch m;
    std::string kind;
    uint64_t sectors = 0;
    if (std::regex_search(text, m, std::regex(R"(File System Type: (\S+))"))) kind = m[1];
    for (char& c : kind) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (kind == "NTFS" && std::regex_search(text, m, std::regex(R"(Total Sector Range: 0 - (\d+))")))
        sectors = std::stoull(m[1]) + 1;
    else if (kind.rfind("FAT", 0) == 0 && std::regex_search(text, m, std::regex(R"(Total Range: 0 - (\d+))")))
        sectors = std::stoull(m[1]) + 1;
    else if (kind.rfind("EXT", 0) == 0) {
        std::smatch size;
        if (std::regex_search(text, m, std::regex(R"(Block Range: 0 - (\d+))")) &&
            std::regex_search(text, size, std::regex(R"(Block Size: (\d+))")))
            sectors = (std::stoull(m[1]) + 1) * std::stoull(size[1]) / uint64_t(sectorSize);
    }
    return {kind, sectors};
}

class PartitionToolsE2E : public testing::TestWithParam<DiskCase> {};

} // namespace

TEST_P(PartitionToolsE2E, TheWipedTablesVolumeIsFoundWhereTheToolPutIt)
{
    const DiskCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path disk = dir / "disk.img", volume = dir / "volume.img";
    const std::string env = "D='" + disk.string() + "'; V='" + volume.string() + "'; ";
    int code = 0;
    std::string log = Shell(env + "truncate -s " + c.diskSize + " \"$D\" && " + c.partition, &code);
    ASSERT_EQ(code, 0) << log;

    // The partition where the tool put it, as mmls reads the table; a disk without a table is all one volume.
    const int ss = c.sectorSize;
    const std::string bs = " bs=" + std::to_string(ss);
    const TableView table = ReadTable(disk, ss);
    uint64_t length = fs::file_size(disk) / uint64_t(ss);
    if (c.start != 0) {
        ASSERT_EQ(table.partitions.size(), 1u) << Shell("mmls -b " + std::to_string(ss) + " '" + disk.string() + "'");
        ASSERT_EQ(table.partitions[0].first, c.start);
        length = table.partitions[0].second;
    }
    log = Shell(env + "truncate -s " + std::to_string(length * uint64_t(ss)) + " \"$V\" && " + c.makeVolume +
                    " && dd if=\"$V\" of=\"$D\"" + bs + " seek=" + std::to_string(c.start) +
                    " conv=notrunc,sparse status=none && rm \"$V\"",
                &code);
    ASSERT_EQ(code, 0) << log;
    const auto [kind, sectors] = ReadFileSystem(disk, c.start, ss);
    ASSERT_EQ(kind.substr(0, 3), std::string(c.kind).substr(0, 3));
    ASSERT_GT(sectors, 0u);

    // The table is lost: its sectors (MBR, EBRs, GPT header and entries, and the GPT's copy at the end) zeroed.
    for (const auto& [first, count] : table.tables)
        ASSERT_EQ(Shell(env + "dd if=/dev/zero of=\"$D\"" + bs + " seek=" + std::to_string(first) +
                            " count=" + std::to_string(count) + " conv=notrunc status=none",
                        &code),
                  "");
    if (table.gpt)
        Shell(env + "dd if=/dev/zero of=\"$D\" bs=64K seek=" + std::to_string(fs::file_size(disk) / 65536 - 1) +
              " count=1 conv=notrunc status=none");
    ASSERT_TRUE(ReadTable(disk, ss).partitions.empty());

    // What the search tells, in the image's 512-byte sectors.
    const uint64_t per = uint64_t(ss) / 512;
    const std::string start = std::to_string(c.start * per), size = std::to_string(sectors * per);
    const e2e::HarnessRun listed = e2e::RunHarnessCommand("partitions '" + disk.string() + "'");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    std::istringstream lines(listed.output);
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);) found.push_back(line.substr(0, line.rfind('\t') + 1));
    EXPECT_EQ(found, std::vector<std::string>{std::string(c.kind) + "\t" + start + "\t" + size + "\t"})
        << listed.output;

    const e2e::HarnessRun lost = e2e::RunHarness("lost", disk, dir / "out");
    EXPECT_EQ(lost.exitCode, 0) << lost.output;
    EXPECT_NE(lost.output.find(std::string(c.kind) + " at " + start + ", " + size + " sectors"), std::string::npos)
        << lost.output;
}

INSTANTIATE_TEST_SUITE_P(Disks, PartitionToolsE2E, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

} // namespace partition_tools_e2e
