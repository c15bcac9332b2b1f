// File-system kind from a boot sector, and labels of whole-device file systems.
#include "filesystems/partitions/VolumeDetection.h"

#include "core/devices/IStorageDevice.h"
#include "core/filetypes/FixedText.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"
#include "filesystems/partitions/CFatVolumeLabelReader.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/tree/CFileNode.h"

#include <algorithm>
#include <vector>

// The buffer is zeroed and sized to the larger of minBytes and sectors × sectorSize, but only
// sectors sectors are read into it. For example, one 256-byte sector with minBytes 512 gives 512
// bytes whose last 256 stay zero.
std::vector<uint8_t> ReadBootSectors(IStorageDevice* device, uint64_t firstSector, int32_t sectorSize, uint32_t sectors,
                                     size_t minBytes)
{
    if (!device || sectorSize <= 0) return {};
    std::vector<uint8_t> buffer(std::max(minBytes, static_cast<size_t>(sectorSize) * sectors), 0);
    if (!device->ReadSectors(buffer.data(), firstSector, sectors)) return {};
    return buffer;
}

// Registry order decides the result: entries without a boot-sector test are skipped, and the first
// test that returns a kind other than kFsKindNone wins.
int32_t DetectFileSystemKind(std::span<const uint8_t> sector, int32_t sectorSize)
{
    for (const FileSystemKindInfo& fs : FileSystemKinds()) {
        if (!fs.detectBootSector) continue;
        const int32_t kind = fs.detectBootSector(sector, sectorSize);
        if (kind != kFsKindNone) return kind;
    }
    return kFsKindNone;
}

int32_t DetectFatBootSector(std::span<const uint8_t> sector, int32_t sectorSize)
{
    const CFATDBR fat(sector, sectorSize);
    return fat.IsValid() ? fat.GetFATType() : kFsKindNone;
}

// The sector size is ignored; the sector must hold at least 512 bytes before IsNtfsBootSector
// looks at it.
int32_t DetectNtfsBootSector(std::span<const uint8_t> sector, int32_t)
{
    return sector.size() >= 512 && IsNtfsBootSector(sector) ? kFsKindNtfs : kFsKindNone;
}

uint64_t FatBootSectorVolumeSectors(std::span<const uint8_t> sector, int32_t sectorSize)
{
    return CFATDBR(sector, sectorSize).GetTotalSectors();
}

// One sector is added for the backup boot sector, so a stated total of 1000 gives 1001. UINT64_MAX
// is returned unchanged so that the sum cannot wrap to 0.
uint64_t NtfsBootSectorVolumeSectors(std::span<const uint8_t> sector, int32_t)
{
    if (!IsNtfsBootSector(sector)) return 0;
    CNTFSDBR boot;
    if (!boot.Attach(sector)) return 0;
    // The stated count leaves out the backup boot sector in the volume's last sector.
    const uint64_t total = boot.GetTotalSectors();
    return total == UINT64_MAX ? total : total + 1;
}

// A null device or a device that reports no sector size falls back to 512. A null device still
// fails, because ReadBootSectors then returns empty.
bool ReadFatDeviceLabel(IStorageDevice* device, std::string& label)
{
    const int32_t sectorSize = device && device->GetSectorSize() > 0 ? device->GetSectorSize() : 512;
    const std::vector<uint8_t> sector = ReadBootSectors(device, 0, sectorSize, 1, 512);
    if (sector.empty()) return false;
    const CFATDBR boot(sector, sectorSize);
    if (!boot.IsValid()) return false;
    return CFatVolumeLabelReader(device).ReadLabel(0, boot, label);
}

// Unlike the FAT reader, there is no fallback size here: a null device or a non-positive size
// makes ReadBootSectors return empty. The OEM id is checked before the boot sector is attached.
bool ReadNtfsDeviceLabel(IStorageDevice* device, std::string& label)
{
    const int32_t sectorSize = device ? device->GetSectorSize() : 0;
    const std::vector<uint8_t> sector = ReadBootSectors(device, 0, sectorSize, 1, 512);
    if (sector.empty() || !HasNtfsOemId(sector)) return false;
    CNTFSDBR boot;
    if (!boot.Attach(sector)) return false;
    return CNtfsVolumeLabelReader(device).ReadLabel(0, boot, label);
}

// The kind's family in the registry picks the reader. found is returned even when label is null or
// size is not positive; only the copy is skipped.
bool ReadVolumeLabel(IStorageDevice* device, int32_t kind, char* label, int size)
{
    const FileSystemKindInfo* family = FindFileSystemFamily(kind);
    if (!family || !family->readDeviceLabel) return false;
    std::string text;
    const bool found = family->readDeviceLabel(device, text);
    if (found && label && size > 0) CopyFixedText(label, size_t(size), text);
    return found;
}
