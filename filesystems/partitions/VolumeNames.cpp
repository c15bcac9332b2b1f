// Names of volumes and disks a person reads.
#include "filesystems/partitions/VolumeNames.h"

#include "core/devices/CDiskDevice.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/IDynamicDevice.h"

#include <algorithm>
#include <filesystem>

namespace {

// Only a CDiskDevice has a path. Any other device gives an empty string, which callers take to
// mean there is no disk to match.
std::string DiskPathOf(const IStorageDevice* disk)
{
    const auto* d = dynamic_cast<const CDiskDevice*>(disk);
    return d ? d->GetDevicePath() : std::string();
}

// Partition entries are skipped, so a matching path yields only the whole-disk entry, the first
// one listed.
const plat::BlockDeviceInfo* FindWhole(const std::vector<plat::BlockDeviceInfo>& devices, const std::string& path)
{
    for (const plat::BlockDeviceInfo& d : devices)
        if (!d.partition && d.path == path) return &d;
    return nullptr;
}

// Keeps the last path component: "/dev/sdb" gives "sdb", and "/images/disk.img" gives "disk.img".
std::string FileName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// A dynamic volume's layout as a person reads it.
std::string DynamicLayoutTitle(int32_t type)
{
    // An unknown type gives an empty title, so NameVolume lists the member disks without a layout
    // prefix.
    switch (type) {
    case kDynamicSimple: return "Simple";
    case kDynamicMirror: return "Mirror";
    case kDynamicSpanned: return "Spanned";
    case kDynamicStriped: return "Striped";
    case kDynamicRaid5: return "RAID-5";
    default: return std::string();
    }
}

// The mount of a device the kernel assembled from the members of a dynamic volume (a device-mapper mapping,
// or an md array): a stacked device of the volume's size, everything at whose bottom lies inside the volume's
// member extents and which uses every member disk; mounted itself, or under a layer stacked on it (LUKS).
std::string MountOfAssembled(const VolumeDeviceRecord& record, const std::vector<plat::BlockDeviceInfo>& devices)
{
    // The volume's size in bytes. Zero, from no device or no sector size, leaves nothing a stacked
    // device could match.
    uint64_t volumeBytes = 0;
    if (record.pDevice && record.pDevice->GetSectorSize() > 0)
        volumeBytes = record.pDevice->GetSectorCount() * uint64_t(record.pDevice->GetSectorSize());
    if (volumeBytes == 0) return std::string();
    // Linear lookup by device number; null when the list does not hold that device.
    auto find = [&devices](dev_t dev) -> const plat::BlockDeviceInfo* {
        for (const plat::BlockDeviceInfo& d : devices)
            if (d.rdev == dev) return &d;
        return nullptr;
    };
    // A whole disk at the bottom counts as inside when it is any member's disk. A partition must
    // overlap a member's extent in bytes, as half-open ranges. For example, a member at sector
    // 2048 with 4096 sectors of 512 bytes covers [1048576, 3145728), and a partition starting at
    // 2097152 overlaps it.
    auto insideMember = [&record](const plat::BlockDeviceInfo& bottom) {
        for (int i = 0; i < record.GetMemberCount(); ++i) {
            IStorageDevice* disk = record.members[i].pDisk;
            if (DiskPathOf(disk) != bottom.diskPath) continue;
            if (!bottom.partition) return true;
            const uint64_t sectorSize = disk->GetSectorSize() > 0 ? uint64_t(disk->GetSectorSize()) : 512;
            const uint64_t first = record.members[i].u64FirstSector * sectorSize;
            const uint64_t bytes = record.members[i].u64SectorCount * sectorSize;
            if (bottom.startByte < first + bytes && first < bottom.startByte + bottom.sizeBytes) return true;
        }
        return false;
    };
    // Candidates are non-partition devices that have something beneath them and exactly the
    // volume's byte size.
    for (const plat::BlockDeviceInfo& stacked : devices) {
        if (stacked.partition || stacked.beneath.empty() || stacked.sizeBytes != volumeBytes) continue;
        std::vector<std::string> disksUsed;
        bool inside = true;
        for (const dev_t dev : stacked.beneath) {
            const plat::BlockDeviceInfo* below = find(dev);
            if (!below) {
                inside = false;
                break;
            }
            if (!below->beneath.empty()) continue; // a layer between, judged by what lies under it
            if (!insideMember(*below)) {
                inside = false;
                break;
            }
            disksUsed.push_back(below->diskPath);
        }
        // Every member disk must appear among the bottoms' disks, so a mapping over only some of
        // the members is rejected.
        for (int i = 0; inside && i < record.GetMemberCount(); ++i)
            inside =
                std::find(disksUsed.begin(), disksUsed.end(), DiskPathOf(record.members[i].pDisk)) != disksUsed.end();
        if (!inside) continue;
        // A mount of the stacked device itself wins. Otherwise the first mounted device listed
        // directly above it is used.
        if (!stacked.mountPoint.empty()) return stacked.mountPoint;
        for (const plat::BlockDeviceInfo& above : devices)
            if (!above.mountPoint.empty() &&
                std::find(above.beneath.begin(), above.beneath.end(), stacked.rdev) != above.beneath.end())
                return above.mountPoint;
    }
    return std::string();
}

} // namespace

// Four cases are tried in order: non-volume records take their image name, floppies their drive
// letter, and dynamic volumes their name, layout and disks. A basic volume takes the kernel device
// at its start, or else the disk name and its place on that disk.
VolumeNaming NameVolume(const VolumeDeviceRecord& record, const CVolumeDeviceRecordList& volumes,
                        const std::vector<plat::BlockDeviceInfo>& devices)
{
    VolumeNaming naming;
    if (record.nKind != VolumeDeviceRecord::kKindVolume) {
        naming.device = record.szImageName;
        return naming;
    }
    if (record.bFloppy) {
        naming.device = record.cDriveLetter == 'B' ? "fd1" : "fd0";
        return naming;
    }
    if (record.nDynamic) {
        // number counts the dynamic volumes listed up to and including this record, so the third
        // one listed gets 3. It stays 0 only when none is counted, and max keeps it at least 1.
        int number = 0;
        for (const VolumeDeviceRecord& other : volumes) {
            if (other.nKind == VolumeDeviceRecord::kKindVolume && other.nDynamic) ++number;
            if (&other == &record) break;
        }
        auto* dynamic = dynamic_cast<IDynamicDevice*>(record.pDevice);
        std::string name = dynamic ? dynamic->GetVolumeName() : std::string();
        if (name.empty()) name = "dynamic volume " + std::to_string(std::max(number, 1));
        // The layout and the member disks, as the disk list names them: "Volume1 (Spanned: sdb, sdc)".
        std::string inner = dynamic ? DynamicLayoutTitle(dynamic->GetVolumeType()) : std::string();
        std::vector<std::string> disks;
        for (int i = 0; i < record.GetMemberCount(); ++i) {
            const std::string disk = NameDisk(record.members[i].pDisk, devices);
            // Unnamed and repeated disks are skipped, so a volume with two extents on one disk
            // names that disk once.
            if (!disk.empty() && std::find(disks.begin(), disks.end(), disk) == disks.end()) disks.push_back(disk);
        }
        // The first disk is preceded by ": " only after a layout title. Without a title the list
        // reads "sdb, sdc", and with no disks either, the name stands alone.
        for (size_t i = 0; i < disks.size(); ++i) inner += (i == 0 ? (inner.empty() ? "" : ": ") : ", ") + disks[i];
        naming.device = inner.empty() ? name : name + " (" + inner + ")";
        // Where the kernel shows a member as a partition of its own (its LDM support), a mount of it is the
        // volume's.
        for (int i = 0; i < record.GetMemberCount() && naming.mountPoint.empty(); ++i) {
            IStorageDevice* disk = record.members[i].pDisk;
            const std::string diskPath = DiskPathOf(disk);
            if (diskPath.empty()) continue;
            const uint64_t sectorSize = disk->GetSectorSize() > 0 ? uint64_t(disk->GetSectorSize()) : 512;
            // The member's first byte is looked up, and only a partition entry found there is
            // taken. A whole-disk entry at that offset is not the volume.
            const plat::BlockDeviceInfo* at =
                plat::FindBlockDeviceAt(devices, diskPath, record.members[i].u64FirstSector * sectorSize);
            if (at && at->partition) naming.mountPoint = at->mountPoint;
        }
        // Reached only when no member's partition is mounted.
        if (naming.mountPoint.empty()) naming.mountPoint = MountOfAssembled(record, devices);
        return naming;
    }
    // A basic volume is named from its first member alone.
    IStorageDevice* disk = record.members[0].pDisk;
    const std::string diskPath = DiskPathOf(disk);
    if (diskPath.empty()) return naming;
    const int64_t sectorSize = disk->GetSectorSize() > 0 ? disk->GetSectorSize() : 512;
    const uint64_t start = record.members[0].u64FirstSector;
    if (const plat::BlockDeviceInfo* found = plat::FindBlockDeviceAt(devices, diskPath, start * uint64_t(sectorSize))) {
        // A whole-disk entry names the volume only when the volume starts at sector 0, that is, a
        // file system on the bare disk.
        if (found->partition || start == 0) {
            naming.device = plat::BlockDeviceDisplayName(*found);
            naming.mountPoint = found->mountPoint;
            return naming;
        }
    }
    // An image file standing in for a disk, or a partition the kernel does not show: named after the disk and
    // its place among the volumes on it.
    std::string diskName = FileName(diskPath);
    // The kernel's display name replaces the file name when the path is a known whole disk.
    if (const plat::BlockDeviceInfo* whole = FindWhole(devices, diskPath))
        diskName = plat::BlockDeviceDisplayName(*whole);
    if (start == 0) {
        naming.device = diskName;
        return naming;
    }
    // place counts basic volumes on the same disk that start after sector 0 and at or before this
    // one, this one included. Volumes at sectors 2048 and 206848 thus become p1 and p2, and max
    // keeps at least p1.
    int place = 0;
    for (const VolumeDeviceRecord& other : volumes) {
        if (other.nKind != VolumeDeviceRecord::kKindVolume || other.nDynamic || other.bFloppy) continue;
        if (DiskPathOf(other.members[0].pDisk) != diskPath) continue;
        const uint64_t first = other.members[0].u64FirstSector;
        if (first != 0 && first <= start) ++place;
    }
    naming.device = diskName + " p" + std::to_string(std::max(place, 1));
    return naming;
}

std::string VolumeRowName(const VolumeDeviceRecord& record, const VolumeNaming& naming)
{
    std::string text = naming.device.empty() ? std::string("?") : naming.device;
    if (record.szLabel[0]) text += std::string("  ") + record.szLabel;
    text += std::string("  (") + GetFileSystemName(record.nFileSystemKind) + ")";
    if (!naming.mountPoint.empty()) text += "  " + naming.mountPoint;
    return text;
}

// Like the row name but with single spaces and no mount point.
std::string VolumeShortName(const VolumeDeviceRecord& record, const VolumeNaming& naming)
{
    std::string text = naming.device.empty() ? std::string("?") : naming.device;
    if (record.szLabel[0]) text += std::string(" ") + record.szLabel;
    return text + " (" + GetFileSystemName(record.nFileSystemKind) + ")";
}

// Empty for devices that are not disks. A known whole disk gives its kernel display name, anything
// else the file name of its path.
std::string NameDisk(IStorageDevice* disk, const std::vector<plat::BlockDeviceInfo>& devices)
{
    const std::string path = DiskPathOf(disk);
    if (path.empty()) return std::string();
    if (const plat::BlockDeviceInfo* whole = FindWhole(devices, path)) return plat::BlockDeviceDisplayName(*whole);
    return FileName(path);
}

// For a known whole disk, the folder of its backing file, which is empty when it has none.
// Otherwise the folder of the path itself, made absolute, when it is a regular file. Filesystem
// errors are caught in ec and leave the result empty, and lexically_normal drops "." and ".."
// before the parent is taken.
std::string DiskFileFolder(IStorageDevice* disk, const std::vector<plat::BlockDeviceInfo>& devices)
{
    const std::string path = DiskPathOf(disk);
    if (path.empty()) return std::string();
    std::filesystem::path file;
    if (const plat::BlockDeviceInfo* whole = FindWhole(devices, path))
        file = whole->backingFile;
    else if (std::error_code ec; std::filesystem::is_regular_file(path, ec))
        file = std::filesystem::absolute(path, ec);
    return file.empty() ? std::string() : file.lexically_normal().parent_path().string();
}
