// Assigning drive letters to the machine's volumes, from sysfs and mountinfo, or from SALVIX_DRIVES.
#include "platform/DriveLetters.h"

#include "platform/BlockDevice.h"
#include "platform/DiskTable.h"
#include "platform/SysFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace plat {

namespace {

// Where a block device sits: the whole disk holding it and its start on that disk (from /sys/dev/block).
void LocateOnDisk(DriveEntry& e, const std::string& devDir)
{
    // A device that is not a partition, or whose number is 0, is its own disk at byte 0.
    e.diskPath = e.devicePath;
    e.startByte = 0;
    if (e.rdev == 0) return;
    const fs::path sys = SysBlockDir(e.rdev);
    std::error_code ec;
    if (!fs::exists(sys / "partition", ec)) return;
    // A partition's sysfs folder sits inside its disk's folder, so the resolved parent's name is
    // the disk's name: sda1 gives /dev/sda.
    const fs::path parent = fs::canonical(sys / "..", ec);
    if (ec) return;
    e.diskPath = (fs::path(devDir) / parent.filename()).string();
    e.startByte = ReadSysNumber(sys / "start") * 512;
}

std::vector<DriveEntry> ParseOverride(const std::string& text, const DriveSources& src)
{
    std::vector<DriveEntry> out;
    std::stringstream items(text);
    std::string item;
    // Items are "L=path" separated by commas, so "c=/dev/sdb1,D=disk.img" gives C and D. Items
    // that are too short, have a second character other than '=', a non-letter, or a letter
    // already taken are skipped, so the first item for a letter wins.
    while (std::getline(items, item, ',')) {
        if (item.size() < 3 || item[1] != '=') continue;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
        if (letter < 'A' || letter > 'Z') continue;
        if (std::any_of(out.begin(), out.end(), [letter](const DriveEntry& d) { return d.letter == letter; })) continue;
        DriveEntry e;
        e.letter = letter;
        e.devicePath = item.substr(2);
        e.floppy = letter == 'A' || letter == 'B';
        struct stat st {};
        // Only a block device gets a number and a mount. An image file keeps rdev 0, so
        // LocateOnDisk leaves it as its own disk at byte 0.
        if (::stat(e.devicePath.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            e.rdev = st.st_rdev;
            const auto mounts = MountPointsOf(src.mountInfo, e.rdev);
            if (!mounts.empty()) e.mountPoint = mounts.front();
        }
        LocateOnDisk(e, src.devDir);
        out.push_back(std::move(e));
    }
    return out;
}

struct Partition {
    uint64_t number;
    std::string name;
    uint64_t start;
    dev_t rdev;
};

std::vector<Partition> PartitionsOf(const fs::path& diskDir)
{
    std::vector<Partition> parts;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(diskDir, ec)) {
        if (!fs::exists(item.path() / "partition", ec)) continue;
        // An extended-partition container shows as a partition of one or two sectors: no volume.
        if (ReadSysNumber(item.path() / "size") <= 2) continue;
        parts.push_back({ReadSysNumber(item.path() / "partition"), item.path().filename().string(),
                         ReadSysNumber(item.path() / "start"), ReadSysDevNumber(item.path() / "dev")});
    }
    std::sort(parts.begin(), parts.end(), [](const Partition& a, const Partition& b) { return a.number < b.number; });
    return parts;
}

} // namespace

std::vector<std::string> MountPointsOf(const std::string& mountInfoPath, dev_t rdev)
{
    std::vector<std::string> rootMounts, otherMounts;
    std::ifstream in(mountInfoPath);
    std::string line;
    // The mountinfo device field is the text "major:minor", so the wanted number is written the
    // same way and compared as text.
    const std::string want = std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    while (std::getline(in, line)) {
        MountInfoLine m;
        if (!ParseMountInfoLine(line, m) || m.devNumber != want) continue;
        (m.root == "/" ? rootMounts : otherMounts).push_back(m.mountPoint);
    }
    rootMounts.insert(rootMounts.end(), otherMounts.begin(), otherMounts.end());
    return rootMounts;
}

namespace {

// The device of the folder a path lies in (or of the nearest folder above it that exists), and the mount of
// the mountinfo file whose mount point is the longest one the path lies under.
struct PathHolding {
    bool statted = false;
    dev_t statDev = 0;
    bool mounted = false;
    MountInfoLine mount;
    dev_t mountDev = 0;
};

PathHolding HoldingOf(const std::string& path, const std::string& mountInfoPath)
{
    PathHolding out;
    if (path.empty() || path[0] != '/') return out;
    const fs::path whole = fs::path(path).lexically_normal();
    fs::path at = whole;
    std::error_code ec;
    while (!fs::exists(at, ec) && at.has_relative_path()) at = at.parent_path();
    fs::path wantedPath = whole;
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
        out.statted = true;
        out.statDev = st.st_dev;
        // Mount points are recorded without symbolic links: the folder that exists is resolved, and what
        // is still to be made follows it.
        const fs::path real = fs::canonical(at, ec);
        // If /srv is a link to /data and the path is /srv/new/x, wanted becomes /data/new/x: the
        // resolved folder with the missing part appended.
        if (!ec) wantedPath = real / whole.lexically_relative(at);
    }
    std::string wanted = wantedPath.lexically_normal().string();
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    std::ifstream in(mountInfoPath);
    std::string line;
    size_t bestLength = 0;
    while (std::getline(in, line)) {
        MountInfoLine m;
        if (!ParseMountInfoLine(line, m) || m.mountPoint.empty()) continue;
        const std::string& mount = m.mountPoint;
        // A mount point holds the path when it equals the path, when it is "/", or when it is a
        // prefix ending at a '/'. So /mnt/data/x is under /mnt/data but not under /mnt/dat.
        const bool under = wanted == mount || mount == "/" ||
                           (wanted.size() > mount.size() && wanted.compare(0, mount.size(), mount) == 0 &&
                            wanted[mount.size()] == '/');
        // A later mount over the same point hides the earlier one.
        if (!under || (out.mounted && mount.size() < bestLength)) continue;
        unsigned maj = 0, min = 0;
        if (std::sscanf(m.devNumber.c_str(), "%u:%u", &maj, &min) != 2) continue;
        bestLength = mount.size();
        out.mounted = true;
        out.mountDev = makedev(maj, min);
        out.mount = std::move(m);
    }
    return out;
}

} // namespace

std::vector<dev_t> DevicesHoldingPath(const std::string& path, const std::string& mountInfoPath)
{
    std::vector<dev_t> out;
    const PathHolding holding = HoldingOf(path, mountInfoPath);
    // The folder's own device comes first, then the mount's source when it differs, as a btrfs
    // file's anonymous number does. There are at most two, never repeated.
    if (holding.statted) out.push_back(holding.statDev);
    if (holding.mounted && std::find(out.begin(), out.end(), holding.mountDev) == out.end())
        out.push_back(holding.mountDev);
    return out;
}

bool MountHoldingPath(const std::string& path, const std::string& mountInfoPath, MountInfoLine* mount)
{
    PathHolding holding = HoldingOf(path, mountInfoPath);
    if (!holding.mounted) return false;
    if (mount) *mount = std::move(holding.mount);
    return true;
}

bool HoldsKnownFileSystem(const std::string& devicePath)
{
    auto dev = BlockDevice::Open(devicePath);
    if (!dev) return false;
    uint8_t b[2048] = {};
    size_t got = 0;
    uint32_t error = 0;
    // A failed read, or a device shorter than 2048 bytes, counts as no file system.
    if (!dev->ReadAt(0, b, sizeof(b), &got, &error) || got < sizeof(b)) return false;
    // Fixed-offset signatures in the first sectors are checked: a name at byte 3, the FAT boot
    // signature with a FAT type text at 54 or 82, and a two-byte signature at 1080.
    if (std::memcmp(b + 3, "NTFS    ", 8) == 0 || std::memcmp(b + 3, "EXFAT   ", 8) == 0) return true;
    if (b[510] == 0x55 && b[511] == 0xAA &&
        (std::memcmp(b + 54, "FAT", 3) == 0 || std::memcmp(b + 82, "FAT32", 5) == 0))
        return true;
    return b[1080] == 0x53 && b[1081] == 0xEF;
}

std::vector<DriveEntry> DriveScan(const DriveSources& src)
{
    // Override text replaces the scan entirely. Its entries are kept even when the path does not
    // exist, and only sorted by letter.
    if (src.drivesOverride) {
        auto out = ParseOverride(src.drivesOverride, src);
        std::sort(out.begin(), out.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
        return out;
    }
    std::vector<DriveEntry> out;
    const fs::path sysBlock(src.sysBlockDir);
    std::error_code ec;
    auto addMount = [&src](DriveEntry& e) {
        if (e.rdev == 0) return;
        const auto mounts = MountPointsOf(src.mountInfo, e.rdev);
        if (!mounts.empty()) e.mountPoint = mounts.front();
    };
    // fd0 and fd1, when present, take A and B. The other letters start at C whatever is found
    // here.
    for (int i = 0; i < 2; ++i) {
        const std::string name = "fd" + std::to_string(i);
        if (!fs::exists(sysBlock / name, ec)) continue;
        DriveEntry e;
        e.letter = static_cast<char>('A' + i);
        e.devicePath = (fs::path(src.devDir) / name).string();
        e.diskPath = e.devicePath;
        e.rdev = ReadSysDevNumber(sysBlock / name / "dev");
        e.floppy = true;
        addMount(e);
        out.push_back(std::move(e));
    }
    auto holds = src.holdsFileSystem ? src.holdsFileSystem : &HoldsKnownFileSystem;
    char letter = 'C';
    for (const auto& disk : ListDisksFrom(src.sysBlockDir, src.devDir, src.disksOverride)) {
        // Image files from the disks override have no sysName and get no letter, nor does a name
        // with no folder under sysBlock.
        if (disk.sysName.empty() || !fs::exists(sysBlock / disk.sysName, ec)) continue;
        const auto parts = PartitionsOf(sysBlock / disk.sysName);
        if (parts.empty()) {
            DriveEntry e;
            e.devicePath = disk.path;
            e.diskPath = disk.path;
            e.rdev = ReadSysDevNumber(sysBlock / disk.sysName / "dev");
            addMount(e);
            // A disk without partitions gets a letter only when it is mounted or holds a file
            // system, so a blank disk uses none.
            if (letter <= 'Z' && (!e.mountPoint.empty() || holds(disk.path))) {
                e.letter = letter++;
                out.push_back(std::move(e));
            }
            continue;
        }
        // Each partition gets a letter even when it is blank or unmounted. For example, sda1, sda2
        // and a formatted whole-disk sdb give C, D and E.
        for (const auto& p : parts) {
            // letter++ past 'Z' gives a byte above it, so once the letters run out every remaining
            // partition and disk is passed over.
            if (letter > 'Z') break;
            DriveEntry e;
            e.letter = letter++;
            e.devicePath = (fs::path(src.devDir) / p.name).string();
            e.diskPath = disk.path;
            e.startByte = p.start * 512;
            e.rdev = p.rdev;
            addMount(e);
            out.push_back(std::move(e));
        }
    }
    return out;
}

std::vector<DriveEntry> ListDrives()
{
    // Every call rescans sysfs and mountinfo. SALVIX_DISKS chooses the disks, and SALVIX_DRIVES,
    // when set, replaces the scan.
    const SysRoot root = LiveSysRoot();
    DriveSources src;
    src.sysBlockDir = root.sysBlockDir;
    src.devDir = root.devDir;
    src.mountInfo = root.mountInfo;
    src.disksOverride = std::getenv("SALVIX_DISKS");
    src.drivesOverride = std::getenv("SALVIX_DRIVES");
    return DriveScan(src);
}

bool FindDrive(char letter, DriveEntry* entry)
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& d : ListDrives()) {
        if (d.letter == upper) {
            *entry = std::move(d);
            return true;
        }
    }
    return false;
}

char DriveLetterOfPartition(const std::string& diskPath, uint64_t startByte)
{
    // diskPath compares as text, so the disk must be named as the scan names it (devDir plus the
    // sysfs name). A whole-disk drive matches at startByte 0.
    for (const auto& d : ListDrives())
        if (d.diskPath == diskPath && d.startByte == startByte) return d.letter;
    return 0;
}

char DriveLetterOfPath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Only an exact device-number match counts. Entries with rdev 0 never match, and a file whose
    // st_dev is not itself a listed drive's number gets 0.
    for (const auto& d : ListDrives())
        if (d.rdev != 0 && d.rdev == st.st_dev) return d.letter;
    return 0;
}

bool IsPathOnDevice(const std::string& path, const std::string& devicePath)
{
    struct stat file {
    }, dev{};
    if (::stat(path.c_str(), &file) != 0 || ::stat(devicePath.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode))
        return false;
    // The file lies on the device itself, or on a partition of it when the file's device is a
    // partition whose parent disk has devicePath's number; so a file on sdb1 is on /dev/sdb.
    if (file.st_dev == dev.st_rdev) return true;
    const fs::path sys = SysBlockDir(file.st_dev);
    std::error_code ec;
    return fs::exists(sys / "partition", ec) && ReadSysDevNumber(sys / ".." / "dev") == dev.st_rdev;
}

} // namespace plat
