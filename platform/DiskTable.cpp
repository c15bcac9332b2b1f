// Building the disk list from /sys/block or from SALVIX_DISKS.
#include "platform/DiskTable.h"

#include "platform/BlockStack.h"
#include "platform/DriveLetters.h"
#include "platform/SysFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace plat {

namespace {

bool StartsWith(const std::string& s, const char* prefix)
{
    // rfind from position 0 can only match at the start, so this is a prefix test that never scans
    // the rest of s.
    return s.rfind(prefix, 0) == 0;
}

bool IsExcludedName(const std::string& name)
{
    // These are name prefixes only, so "fd" also drops fd0 and fd1 from the disk list; DriveScan
    // looks for those two by name itself.
    return StartsWith(name, "ram") || StartsWith(name, "zram") || StartsWith(name, "sr") || StartsWith(name, "fd");
}

// The text is split on every ':' and empty pieces are dropped: "a.img::/dev/loop3:" gives two
// entries and an empty text gives none. A path that contains a colon cannot be listed.
std::vector<DiskEntry> SplitOverride(const std::string& list)
{
    std::vector<DiskEntry> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string path = list.substr(start, end - start);
        if (!path.empty()) {
            DiskEntry e;
            e.path = path;
            // A loop device given by path keeps its name, so that its description and letters can be found.
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) e.sysName = fs::path(path).filename().string();
            out.push_back(std::move(e));
        }
        start = end + 1;
    }
    return out;
}

// getline already drops the newline; the trim removes a trailing carriage return and space
// padding. A missing file gives an empty text.
std::string ReadFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string FirstMountPoint(const std::string& mountInfo, dev_t rdev)
{
    // 0 is what an unreadable dev file leaves, so no mount is searched for it. MountPointsOf lists
    // mounts of the device's root first, so the front one is preferred.
    if (rdev == 0) return std::string();
    const auto mounts = MountPointsOf(mountInfo, rdev);
    return mounts.empty() ? std::string() : mounts.front();
}

} // namespace

std::vector<BlockDeviceInfo> ListBlockDevicesFrom(const SysRoot& root)
{
    std::vector<BlockDeviceInfo> out;
    const fs::path sysBlock(root.sysBlockDir);
    for (const DiskEntry& disk : ListDisksFrom(root.sysBlockDir, root.devDir, nullptr)) {
        const fs::path diskDir = sysBlock / disk.sysName;
        BlockDeviceInfo whole;
        whole.name = whole.diskName = disk.sysName;
        whole.path = whole.diskPath = disk.path;
        // sysfs reports sizes and starts in 512-byte units whatever the disk's sector size: a size
        // of 2097152 is 1 GiB.
        whole.sizeBytes = ReadSysNumber(diskDir / "size") * 512;
        whole.backingFile = ReadFirstLine(diskDir / "loop" / "backing_file");
        whole.rdev = ReadSysDevNumber(diskDir / "dev");
        whole.mountPoint = FirstMountPoint(root.mountInfo, whole.rdev);
        // Only a stacked device has slaves; the others cost one look.
        std::error_code stackError;
        // A missing slaves folder sets stackError and counts as not stacked, just like an empty
        // one.
        if (!fs::is_empty(diskDir / "slaves", stackError) && !stackError)
            whole.beneath = DevicesBeneath(disk.sysName, root);
        out.push_back(whole);
        std::vector<std::pair<uint64_t, BlockDeviceInfo>> parts;
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(diskDir, ec)) {
            if (!fs::exists(item.path() / "partition", ec)) continue;
            const uint64_t sectors = ReadSysNumber(item.path() / "size");
            if (sectors <= 2) continue;
            // Copying the whole disk gives each partition its disk's diskName, diskPath and
            // backingFile. beneath is cleared because only the whole device records a stack.
            BlockDeviceInfo p = whole;
            p.name = item.path().filename().string();
            p.path = (fs::path(root.devDir) / p.name).string();
            p.partition = true;
            p.beneath.clear();
            p.startByte = ReadSysNumber(item.path() / "start") * 512;
            p.sizeBytes = sectors * 512;
            p.rdev = ReadSysDevNumber(item.path() / "dev");
            p.mountPoint = FirstMountPoint(root.mountInfo, p.rdev);
            parts.emplace_back(ReadSysNumber(item.path() / "partition"), std::move(p));
        }
        // Directory order is not numeric, so the partitions are put in partition-number order,
        // which puts sda2 before sda10.
        std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& part : parts) out.push_back(std::move(part.second));
    }
    return out;
}

SysRoot LiveSysRoot()
{
    SysRoot root;
    const char* dir = std::getenv("SALVIX_SYS_ROOT");
    if (dir && *dir) {
        const fs::path base(dir);
        root.sysBlockDir = (base / "sys" / "block").string();
        root.sysFsDir = (base / "sys" / "fs").string();
        root.devDir = (base / "dev").string();
        root.mountInfo = (base / "proc" / "self" / "mountinfo").string();
    }
    return root;
}

std::vector<BlockDeviceInfo> ListBlockDevices()
{
    return ListBlockDevicesFrom(LiveSysRoot());
}

std::string BlockDeviceDisplayName(const BlockDeviceInfo& device)
{
    if (device.backingFile.empty()) return device.name;
    return device.name + ": " + fs::path(device.backingFile).filename().string();
}

const BlockDeviceInfo* FindBlockDeviceAt(const std::vector<BlockDeviceInfo>& devices, const std::string& diskPath,
                                         uint64_t startByte)
{
    const BlockDeviceInfo* whole = nullptr;
    for (const BlockDeviceInfo& d : devices) {
        if (d.diskPath != diskPath) continue;
        // A partition starting at startByte is returned at once. The whole disk is only remembered
        // for startByte 0, and it is returned when no partition of that disk starts there.
        if (d.partition && d.startByte == startByte) return &d;
        if (!d.partition && startByte == 0) whole = &d;
    }
    return whole;
}

std::string OpenFailureReason(const std::string& path)
{
    // The descriptor is only a probe and is closed at once. O_CLOEXEC keeps it out of any child
    // process started in the meantime.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::string();
}

bool NaturalLess(const std::string& a, const std::string& b)
{
    // Digit runs compare by value. Leading zeros are stripped, and min guards against npos so
    // "000" becomes empty. A longer run is larger, and runs of equal length compare as text.
    // "loop2" < "loop10" because "2" is shorter than "10", while "sd01" and "sd1" are equivalent.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i] >= '0' && a[i] <= '9';
        const bool db = b[j] >= '0' && b[j] <= '9';
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] >= '0' && a[ei] <= '9') ++ei;
            while (ej < b.size() && b[ej] >= '0' && b[ej] <= '9') ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        // Other bytes compare as unsigned, so "sdaa" sorts before "sdb" at their third byte.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // When both are equal up to where one ran out, the one with less left over comes first; equal
    // leftovers give false.
    return a.size() - i < b.size() - j;
}

std::vector<DiskEntry> ListDisksFrom(const std::string& sysBlockDir, const std::string& devDir,
                                     const char* overrideList)
{
    // Any non-null text, even an empty one, replaces the scan entirely, and an empty text yields
    // no disks.
    if (overrideList) return SplitOverride(overrideList);
    std::vector<std::string> names;
    std::error_code ec;
    // An unreadable folder leaves ec set and the loop empty, so the result is an empty list rather
    // than an error.
    for (const auto& item : fs::directory_iterator(sysBlockDir, ec)) {
        const std::string name = item.path().filename().string();
        if (IsExcludedName(name)) continue;
        if (StartsWith(name, "loop") && !fs::exists(item.path() / "loop" / "backing_file", ec)) continue;
        // Idle network-block and empty card-reader slots would otherwise take the low indexes.
        if (ReadSysNumber(item.path() / "size") == 0) continue;
        names.push_back(name);
    }
    // Loop devices (a desktop with snap packages has dozens) come last, so that the machine's own disks keep
    // their low indexes however many of them come and go.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const bool loopA = StartsWith(a, "loop");
        const bool loopB = StartsWith(b, "loop");
        // A loop name sorts after any other name: the test is true only when b alone is a loop
        // device.
        if (loopA != loopB) return loopB;
        return NaturalLess(a, b);
    });
    std::vector<DiskEntry> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back({(fs::path(devDir) / name).string(), name});
    return out;
}

std::vector<DiskEntry> ListDisks()
{
    const SysRoot root = LiveSysRoot();
    return ListDisksFrom(root.sysBlockDir, root.devDir, std::getenv("SALVIX_DISKS"));
}

bool GetDiskEntry(int index, DiskEntry* entry)
{
    // The list is rebuilt on every call, so an index names whichever disk holds that place now; it
    // can shift when devices come or go.
    if (index < 0) return false;
    const auto disks = ListDisks();
    if (static_cast<size_t>(index) >= disks.size()) return false;
    *entry = disks[static_cast<size_t>(index)];
    return true;
}

} // namespace plat
