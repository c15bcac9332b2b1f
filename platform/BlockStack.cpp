// Following stacked block devices down through sysfs and the btrfs device lists.
#include "platform/BlockStack.h"

#include "platform/DriveLetters.h"
#include "platform/SysFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace plat {

namespace {

// Every block device of a sysfs block folder by name: whole devices and their partitions.
class BlockIndex {
public:
    // Errors go to error codes, so an unreadable folder simply adds nothing; partitions are the
    // subfolders of a disk that hold a "partition" file.
    explicit BlockIndex(const std::string& sysBlockDir)
    {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(sysBlockDir, ec)) {
            const fs::path& dir = item.path();
            Add(dir);
            std::error_code inner;
            for (const auto& sub : fs::directory_iterator(dir, inner))
                if (fs::exists(sub.path() / "partition", inner)) Add(sub.path());
        }
    }

    // The returned pointer stays valid only as long as the index does.
    const fs::path* Folder(const std::string& name) const
    {
        const auto it = m_folders.find(name);
        return it == m_folders.end() ? nullptr : &it->second;
    }
    std::string NameOf(dev_t dev) const
    {
        // Each call rereads every folder's dev file; empty when no folder has that number.
        for (const auto& [name, folder] : m_folders)
            if (ReadSysDevNumber((folder / "dev").string()) == dev) return name;
        return std::string();
    }
    // A device-mapper device by the name it was given ("vg-root", "luks-1234"); empty when none.
    std::string MappedName(const std::string& mapName) const
    {
        for (const auto& [name, folder] : m_folders) {
            std::ifstream in(folder / "dm" / "name");
            std::string line;
            if (std::getline(in, line) && line == mapName) return name;
        }
        return std::string();
    }

private:
    void Add(const fs::path& dir)
    {
        std::error_code ec;
        // Only folders with a dev file count; on a repeated name emplace keeps the first folder
        // found.
        if (fs::exists(dir / "dev", ec)) m_folders.emplace(dir.filename().string(), dir);
    }

    std::map<std::string, fs::path> m_folders;
};

constexpr int kMaxDepth = 16;

// Appends the numbers of every device below name through the slaves folders, depth first, but
// never the number of name itself.
void FollowDown(const BlockIndex& index, const std::string& name, int depth, std::vector<dev_t>& out)
{
    const fs::path* folder = index.Folder(name);
    // The depth limit stops runaway recursion; with the duplicate check below it also ends any
    // loop in the slaves links.
    if (!folder || depth > kMaxDepth) return;
    std::error_code ec;
    std::vector<std::string> slaves;
    for (const auto& slave : fs::directory_iterator(*folder / "slaves", ec)) slaves.push_back(slave.path().filename());
    // Sorted so that out comes in the same order on every run.
    std::sort(slaves.begin(), slaves.end());
    for (const std::string& slave : slaves) {
        const fs::path* below = index.Folder(slave);
        if (!below) continue;
        const dev_t dev = ReadSysDevNumber((*below / "dev").string());
        // A number of 0, or one already listed, is neither added nor descended into again.
        if (dev == 0 || std::find(out.begin(), out.end(), dev) != out.end()) continue;
        out.push_back(dev);
        FollowDown(index, slave, depth + 1, out);
    }
}

// The kernel's name of a mount's source ("/dev/sda2", "/dev/mapper/vg-root", "/dev/disk/by-uuid/..."): the
// device file resolved through its links, or a mapping found by its name; empty when it is no block device.
std::string SourceName(const std::string& source, const BlockIndex& index, const SysRoot& root)
{
    const std::string prefix = "/dev/";
    // A source outside /dev/ counts only when it is itself the name of a block folder.
    if (source.rfind(prefix, 0) != 0) return index.Folder(source) ? source : std::string();
    const std::string rel = source.substr(prefix.size());
    std::error_code ec;
    const fs::path file = fs::path(root.devDir) / rel;
    // Resolving links turns a by-uuid or mapper path into the kernel's name, such as "sda2" or
    // "dm-0".
    const fs::path real = fs::canonical(file, ec);
    if (!ec && index.Folder(real.filename().string())) return real.filename().string();
    std::string base = fs::path(rel).filename().string();
    if (index.Folder(base)) return base;
    // Strips the seven characters of "mapper/" and looks the rest up by its device-mapper name.
    if (rel.rfind("mapper/", 0) == 0) return index.MappedName(rel.substr(7));
    return std::string();
}

// The devices of the btrfs file system whose device list holds the device named member.
std::vector<std::string> BtrfsDevicesWith(const std::string& member, const SysRoot& root)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& fsid : fs::directory_iterator(fs::path(root.sysFsDir) / "btrfs", ec)) {
        std::error_code inner;
        // Only the first btrfs file system whose devices folder lists member is used; the loop
        // ends there.
        if (!fs::exists(fsid.path() / "devices" / member, inner)) continue;
        for (const auto& dev : fs::directory_iterator(fsid.path() / "devices", inner))
            names.push_back(dev.path().filename());
        break;
    }
    std::sort(names.begin(), names.end());
    return names;
}

void AddWithBeneath(const BlockIndex& index, const std::string& name, std::vector<dev_t>& out)
{
    const fs::path* folder = index.Folder(name);
    if (!folder) return;
    const dev_t dev = ReadSysDevNumber((*folder / "dev").string());
    // Unlike FollowDown, this lists the named device itself first, then what lies beneath it.
    if (dev != 0 && std::find(out.begin(), out.end(), dev) == out.end()) out.push_back(dev);
    FollowDown(index, name, 0, out);
}

} // namespace

std::vector<dev_t> DevicesBeneath(const std::string& name, const SysRoot& root)
{
    std::vector<dev_t> out;
    // The index lives for this one call, and the named device itself is not in the result.
    FollowDown(BlockIndex(root.sysBlockDir), name, 0, out);
    return out;
}

std::vector<dev_t> DevicesBeneathPath(const std::string& path, const SysRoot& root)
{
    std::vector<dev_t> out = DevicesHoldingPath(path, root.mountInfo);
    if (out.empty()) return out;
    const BlockIndex index(root.sysBlockDir);
    bool unknown = false;
    // Loops over a copy because FollowDown appends to out, which would invalidate iterators into
    // out itself.
    for (const dev_t dev : std::vector<dev_t>(out)) {
        const std::string name = index.NameOf(dev);
        // A number with no block folder is noted; only then is the mount's source consulted.
        if (name.empty())
            unknown = true;
        else
            FollowDown(index, name, 0, out);
    }
    MountInfoLine mount;
    // Returns as is when every number had a folder, or when the mount or its type is unknown.
    if (!unknown || !MountHoldingPath(path, root.mountInfo, &mount) || !mount.hasType) return out;
    const std::string source = SourceName(mount.source, index, root);
    if (source.empty()) return out;
    std::vector<std::string> members;
    // For btrfs every member of the file system holding the source is added; for any other type,
    // or when no btrfs list names it, the source alone.
    if (mount.fsType == "btrfs") members = BtrfsDevicesWith(source, root);
    if (members.empty()) members.push_back(source);
    for (const std::string& member : members) AddWithBeneath(index, member, out);
    return out;
}

} // namespace plat
