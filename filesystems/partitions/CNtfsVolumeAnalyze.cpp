// NTFS volume analyser.
#include "filesystems/partitions/CNtfsVolumeAnalyze.h"

#include "core/devices/IStorageDevice.h"
#include "core/filetypes/FixedText.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"
#include "filesystems/partitions/VolumeDetection.h"
#include "filesystems/tree/CFileNode.h"

#include <string>
#include <vector>

namespace {

// count sectors of volumeSectorSize bytes in sectors of deviceSectorSize, rounded up so that no byte is left
// out; all ones when that does not fit.
uint64_t InDeviceSectors(uint64_t count, uint64_t volumeSectorSize, uint64_t deviceSectorSize)
{
    if (volumeSectorSize == deviceSectorSize) return count;
    if (count > UINT64_MAX / volumeSectorSize) return UINT64_MAX;
    const uint64_t bytes = count * volumeSectorSize;
    return bytes / deviceSectorSize + (bytes % deviceSectorSize != 0);
}

} // namespace

CNtfsVolumeAnalyze::CNtfsVolumeAnalyze(IStorageDevice* device, uint64_t firstSector)
{
    if (!device) return;
    const int32_t deviceSectorSize = device->GetSectorSize();
    const std::vector<uint8_t> buffer = ReadBootSectors(device, firstSector, deviceSectorSize, 1, 4096);
    if (buffer.empty()) return;
    CNTFSDBR boot;
    if (!boot.Attach(buffer)) return;
    m_fileSystemKind = kFsKindNtfs;
    // The boot sector states its size in the volume's own sectors, which need not be the device's.
    const uint64_t volumeSectorSize = boot.GetBytesPerSector() ? boot.GetBytesPerSector() : uint64_t(deviceSectorSize);
    m_totalSectors = InDeviceSectors(boot.GetTotalSectors(), volumeSectorSize, uint64_t(deviceSectorSize));
    m_backupBootSectors = InDeviceSectors(1, volumeSectorSize, uint64_t(deviceSectorSize));
    std::string label;
    if (CNtfsVolumeLabelReader(device).ReadLabel(firstSector, boot, label)) CopyFixedText(m_label, label);
}
