// Lookups over the device lists.
#include "filesystems/partitions/DeviceListQueries.h"

#include "core/devices/CDiskDevice.h"
#include "core/filetypes/FixedText.h"
#include "filesystems/partitions/DiskDescriptionText.h"
#include "platform/BlockStack.h"
#include "platform/DiskIdentity.h"
#include "platform/DriveLetters.h"

#include <algorithm>

#include <cctype>
#include <utility>

namespace {

char UpperLetter(char letter)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

bool SameDisk(const IStorageDevice* a, const IStorageDevice* b)
{
    const int ia = GetMemberDiskIndex(a);
    const int ib = GetMemberDiskIndex(b);
    if (ia >= 0 && ib >= 0) return ia == ib;
    return a == b;
}

bool Intersect(const VolumeMemberExtent& a, const VolumeMemberExtent& b)
{
    if (a.u64SectorCount == 0 || b.u64SectorCount == 0) return false;
    // Half-open ranges, compared without forming first + count (which could wrap).
    return a.u64FirstSector <= b.u64FirstSector ? b.u64FirstSector - a.u64FirstSector < a.u64SectorCount
                                                : a.u64FirstSector - b.u64FirstSector < b.u64SectorCount;
}

// A stretch of a disk in bytes, as the kernel's devices are placed.
struct DiskStretch {
    std::string diskPath;
    uint64_t firstByte = 0;
    uint64_t bytes = 0; // 0: the whole disk
};

bool IsPathOnStretches(const std::vector<DiskStretch>& stretches, const std::string& path,
                       const std::vector<plat::BlockDeviceInfo>& devices, const plat::SysRoot& root)
{
    std::vector<dev_t> source;
    for (const DiskStretch& s : stretches) {
        for (const plat::BlockDeviceInfo& d : devices) {
            if (d.diskPath != s.diskPath || d.rdev == 0) continue;
            const bool shares = !d.partition || s.bytes == 0 ||
                                (d.startByte <= s.firstByte ? s.firstByte - d.startByte < d.sizeBytes
                                                            : d.startByte - s.firstByte < s.bytes);
            if (shares) source.push_back(d.rdev);
        }
    }
    if (source.empty()) return false;
    // The target's file system followed down to the disks it uses: btrfs's devices, the layers of LVM and LUKS.
    const std::vector<dev_t> holding = plat::DevicesBeneathPath(path, root);
    return std::any_of(holding.begin(), holding.end(),
                       [&](dev_t dev) { return std::find(source.begin(), source.end(), dev) != source.end(); });
}

std::string DevicePathOfDisk(const IStorageDevice* disk)
{
    const auto* d = dynamic_cast<const CDiskDevice*>(disk);
    return d ? d->GetDevicePath() : std::string();
}

} // namespace

bool IsPathOnVolumeRecord(const VolumeDeviceRecord& record, const std::string& path,
                          const std::vector<plat::BlockDeviceInfo>& devices, const plat::SysRoot& root)
{
    if (record.nKind != VolumeDeviceRecord::kKindVolume) return false;
    std::vector<DiskStretch> stretches;
    for (int i = 0; i < record.GetMemberCount(); ++i) {
        IStorageDevice* disk = record.members[i].pDisk;
        const std::string diskPath = DevicePathOfDisk(disk);
        if (diskPath.empty()) continue;
        const int32_t size = disk->GetSectorSize();
        const uint64_t sectorSize = size > 0 ? uint64_t(size) : 512;
        stretches.push_back({diskPath, record.members[i].u64FirstSector * sectorSize,
                             std::max<uint64_t>(record.members[i].u64SectorCount, 1) * sectorSize});
    }
    return IsPathOnStretches(stretches, path, devices, root);
}

bool IsPathOnDisk(IStorageDevice* disk, const std::string& path, const std::vector<plat::BlockDeviceInfo>& devices,
                  const plat::SysRoot& root)
{
    const std::string diskPath = DevicePathOfDisk(disk);
    if (diskPath.empty()) return false;
    return IsPathOnStretches({{diskPath, 0, 0}}, path, devices, root);
}

bool IsDynamicSource(const VolumeDeviceRecord& record)
{
    if (record.nKind != VolumeDeviceRecord::kKindVolume) return false;
    if (record.nDynamic) return true;
    for (int i = 0; i < record.GetMemberCount(); ++i)
        if (const auto* disk = dynamic_cast<const CDiskDevice*>(record.members[i].pDisk); disk && disk->IsDynamic())
            return true;
    return false;
}

int GetMemberDiskIndex(const IStorageDevice* disk)
{
    const auto* diskDevice = dynamic_cast<const CDiskDevice*>(disk);
    return diskDevice ? diskDevice->GetDiskIndex() : -1;
}

const VolumeDeviceRecord* FindVolumeByDriveLetter(char letter, const CVolumeDeviceRecordList& volumes)
{
    const char wanted = UpperLetter(letter);
    if (wanted < 'A' || wanted > 'Z') return nullptr;
    for (const VolumeDeviceRecord& record : volumes)
        if (record.cDriveLetter == wanted) return &record;
    return nullptr;
}

VolumeDeviceRecord* FindVolumeByDriveLetter(char letter, CVolumeDeviceRecordList& volumes)
{
    return const_cast<VolumeDeviceRecord*>(FindVolumeByDriveLetter(letter, std::as_const(volumes)));
}

bool IsVolumeOnDrive(const VolumeDeviceRecord* record, char letter, const CVolumeDeviceRecordList& volumes)
{
    const char wanted = UpperLetter(letter);
    if (!record || record->nKind != VolumeDeviceRecord::kKindVolume || wanted < 'A' || wanted > 'Z') return false;
    if (record->cDriveLetter == wanted) return true;
    if (record->cDriveLetter != 0) return false;
    const VolumeDeviceRecord* lettered = FindVolumeByDriveLetter(wanted, volumes);
    return lettered && VolumesOverlap(*record, *lettered);
}

bool VolumesOverlap(const VolumeDeviceRecord& a, const VolumeDeviceRecord& b)
{
    const int na = a.GetMemberCount();
    const int nb = b.GetMemberCount();
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            if (SameDisk(a.members[i].pDisk, b.members[j].pDisk) && Intersect(a.members[i], b.members[j])) return true;
    return false;
}

DiskDeviceRecord MakeDiskDeviceRecord(IStorageDevice* disk, const CVolumeDeviceRecordList& volumes)
{
    DiskDeviceRecord record;
    record.nKind = DiskDeviceRecord::kKindDisk;
    record.pDevice = disk;
    record.pDiskDevice = disk;
    auto* diskDevice = dynamic_cast<CDiskDevice*>(disk);
    record.nHeads = diskDevice ? diskDevice->GetTracksPerCylinder() : 255;
    int32_t busType = 0;
    CopyFixedText(record.szDescription, GetDiskDescriptionText(disk, &busType));
    record.bUsb = busType == plat::kBusUsb ? 1 : 0;
    for (const VolumeDeviceRecord& volume : volumes) {
        const int members = volume.GetMemberCount();
        for (int i = 0; i < members; ++i)
            if (SameDisk(volume.members[i].pDisk, disk)) {
                record.bDynamic = volume.nDynamic;
                break;
            }
    }
    if (diskDevice && diskDevice->IsDynamic()) record.bDynamic = 1;
    return record;
}
