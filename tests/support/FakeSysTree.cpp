// The fake block-device tree of tests.
#include "tests/support/FakeSysTree.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Creates the parent folders first so that any path under the root can be written in one call, and
// truncates so that a second call replaces the text rather than adding to it.
void WriteText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Gives the first line without its newline, or an empty string when the file is missing or empty.
std::string ReadLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

FakeSysTree::FakeSysTree(const fs::path& root) : m_root(root)
{
    fs::create_directories(m_root / "sys" / "block");
    fs::create_directories(m_root / "dev");
    // The mount table starts empty, so nothing reads as mounted until Mount or MountLine adds a
    // line.
    WriteText(m_root / "proc" / "self" / "mountinfo", "");
    // The scoped variables are members, so they are held for as long as the tree lives and
    // released by the defaulted destructor.
    m_rootEnv = std::make_unique<ScopedEnv>("SALVIX_SYS_ROOT", m_root.string());
    m_disksEnv = std::make_unique<ScopedEnv>("SALVIX_DISKS", nullptr);
    m_drivesEnv = std::make_unique<ScopedEnv>("SALVIX_DRIVES", nullptr);
}

FakeSysTree::~FakeSysTree() = default;

std::string FakeSysTree::NextDevNumber(bool partition)
{
    // Majors of the range kept for local use, so that no device of the tree has the number of the real
    // file system a test's folders lie on.
    return std::string(partition ? "241:" : "240:") + std::to_string(m_nextMinor++);
}

// Whole disks are looked at first, then partitions one level under each disk: "sda1" is found as
// sys/block/sda/sda1/dev. A name found nowhere gives an empty string, which Mount then writes as
// the device field.
std::string FakeSysTree::DevNumberOf(const std::string& name) const
{
    const fs::path block = m_root / "sys" / "block";
    if (fs::exists(block / name / "dev")) return ReadLine(block / name / "dev");
    for (const auto& disk : fs::directory_iterator(block))
        if (fs::exists(disk.path() / name / "dev")) return ReadLine(disk.path() / name / "dev");
    return std::string();
}

void FakeSysTree::AddDisk(const std::string& name, uint64_t sectors, const std::vector<uint8_t>& bytes,
                          const FakeDiskIdentity& identity)
{
    const fs::path dir = m_root / "sys" / "block" / name;
    WriteText(dir / "size", std::to_string(sectors) + "\n");
    WriteText(dir / "dev", NextDevNumber(false) + "\n");
    if (!identity.vendor.empty()) WriteText(dir / "device" / "vendor", identity.vendor + "\n");
    if (!identity.model.empty()) WriteText(dir / "device" / "model", identity.model + "\n");
    if (!identity.serial.empty()) WriteText(dir / "device" / "serial", identity.serial + "\n");
    if (!identity.wwid.empty()) WriteText(dir / "wwid", identity.wwid + "\n");
    const fs::path dev = m_root / "dev" / name;
    {
        // Sparse: runs of zeros are skipped, so that a large disk costs only its written blocks.
        std::ofstream out(dev, std::ios::binary | std::ios::trunc);
        // At most sectors*512 bytes are written; when the bytes are shorter, the rest stays a hole
        // that resize_file below brings to the full length.
        const size_t size = std::min<size_t>(bytes.size(), size_t(sectors) * 512);
        constexpr size_t kBlock = 65536;
        for (size_t at = 0; at < size; at += kBlock) {
            const size_t n = std::min(kBlock, size - at);
            // A 64 KiB block of only zeros is skipped, and the seekp before each write puts the
            // next written block at its own offset. For 2048 sectors with no bytes, nothing is
            // written and the file is still sized to 1048576 bytes.
            if (std::all_of(bytes.begin() + long(at), bytes.begin() + long(at + n), [](uint8_t b) { return b == 0; }))
                continue;
            out.seekp(std::streamoff(at));
            out.write(reinterpret_cast<const char*>(bytes.data() + at), std::streamsize(n));
        }
    }
    fs::resize_file(dev, sectors * 512);
}

void FakeSysTree::AddLoop(const std::string& name, const std::string& backingFile, uint64_t sectors,
                          const std::vector<uint8_t>& bytes)
{
    // AddDisk gives the loop device its size, number and image; only the backing_file entry sets
    // it apart from a plain disk.
    AddDisk(name, sectors, bytes);
    WriteText(m_root / "sys" / "block" / name / "loop" / "backing_file", backingFile + "\n");
}

void FakeSysTree::AddLoops(int first, int count)
{
    // Each loop backs 2048 sectors (1 MiB) of zeros; first=3 and count=2 make loop3 and loop4.
    for (int i = first; i < first + count; ++i)
        AddLoop("loop" + std::to_string(i), "/var/lib/snapd/snaps/snap" + std::to_string(i) + ".snap", 2048);
}

void FakeSysTree::AddPartition(const std::string& disk, const std::string& name, int number, uint64_t start,
                               uint64_t sectors)
{
    const fs::path dir = m_root / "sys" / "block" / disk / name;
    WriteText(dir / "partition", std::to_string(number) + "\n");
    WriteText(dir / "start", std::to_string(start) + "\n");
    WriteText(dir / "size", std::to_string(sectors) + "\n");
    WriteText(dir / "dev", NextDevNumber(true) + "\n");
}

void FakeSysTree::AddMapped(const std::string& name, const std::string& mapName, uint64_t sectors,
                            const std::vector<std::string>& slaves)
{
    // The link is relative ("../name"), so it resolves to dev/name inside this tree and not on the
    // real system. create_symlink throws when the link already exists, so each mapName can be
    // added once.
    AddDisk(name, sectors);
    const fs::path dir = m_root / "sys" / "block" / name;
    WriteText(dir / "dm" / "name", mapName + "\n");
    fs::create_directories(dir / "slaves");
    for (const std::string& slave : slaves) WriteText(dir / "slaves" / slave, "");
    fs::create_directories(m_root / "dev" / "mapper");
    fs::create_symlink(fs::path("..") / name, m_root / "dev" / "mapper" / mapName);
}

void FakeSysTree::AddBtrfs(const std::string& fsid, const std::vector<std::string>& members)
{
    const fs::path dir = m_root / "sys" / "fs" / "btrfs" / fsid / "devices";
    fs::create_directories(dir);
    for (const std::string& member : members) WriteText(dir / member, "");
}

// A partition's folder lies under its disk's folder, so removing a disk removes its partitions
// too; mount lines naming the device stay.
void FakeSysTree::Remove(const std::string& name)
{
    fs::remove_all(m_root / "sys" / "block" / name);
    fs::remove(m_root / "dev" / name);
}

void FakeSysTree::Mount(const std::string& name, const std::string& mountPoint)
{
    MountLine(DevNumberOf(name), mountPoint, "ext4", "/dev/" + name);
}

void FakeSysTree::MountLine(const std::string& devNumber, const std::string& mountPoint, const std::string& fsType,
                            const std::string& source)
{
    // Mount IDs count up from 40, one per line, and the whole file is rewritten from m_mounts so
    // that earlier lines are kept in order.
    m_mounts.push_back(std::to_string(40 + m_mounts.size()) + " 1 " + devNumber + " / " + mountPoint + " rw - " +
                       fsType + " " + source + " rw\n");
    std::string text;
    for (const std::string& line : m_mounts) text += line;
    WriteText(m_root / "proc" / "self" / "mountinfo", text);
}

std::string FakeSysTree::DevPath(const std::string& name) const
{
    return (m_root / "dev" / name).string();
}

} // namespace testsupport
