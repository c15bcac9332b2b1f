// FAT boot sectors at candidate sectors, confirmed by the table signature after the reserved sectors.
#include "filesystems/partitions/CPartitionFATSearchController.h"

#include "core/devices/CBasicPartitionDevice.h"
#include "core/filetypes/FixedText.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/partitions/CFatVolumeLabelReader.h"
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"
#include "filesystems/tree/FileSystemKind.h"

#include <memory>
#include <string>
#include <vector>

void CPartitionFATSearchController::SetDevice(IStorageDevice* disk)
{
    m_disk = disk;
    m_sectorSize = disk && disk->GetSectorSize() > 0 ? disk->GetSectorSize() : 512;
}

int CPartitionFATSearchController::CheckSector(std::span<const uint8_t> bytes, uint64_t sector,
                                               CLostPartitionRecord& record)
{
    if (!m_disk || bytes.size() < size_t(m_sectorSize)) return 0;
    // A volume laid out in sectors larger than the disk's (a drive of 4096-byte sectors copied to an image) is
    // read through a window of its own sector size; the record still counts the disk's sectors.
    int32_t volumeSectorSize = m_sectorSize;
    if (bytes.size() >= 13) {
        const int32_t stated = int32_t(bytes[11] | (bytes[12] << 8));
        if (stated > m_sectorSize && stated % m_sectorSize == 0 && size_t(stated) <= bytes.size())
            volumeSectorSize = stated;
    }
    const uint64_t ratio = uint64_t(volumeSectorSize / m_sectorSize);
    const CFATDBR boot(bytes.first(size_t(volumeSectorSize)), volumeSectorSize);
    if (!boot.IsValid()) return 0;
    const uint64_t diskSectors = m_disk->GetSectorCount();
    if (sector >= diskSectors) return 0;
    const uint64_t room = (diskSectors - sector) / ratio; // in the volume's sectors
    std::unique_ptr<IStorageDevice> volume;
    if (ratio == 1)
        volume = std::make_unique<CBasicPartitionDevice>(m_disk, sector, room);
    else
        volume = std::make_unique<CLargeSectorPartitionDevice>(m_disk, sector, room, volumeSectorSize);
    const uint64_t tableSector = boot.GetReservedSectorCount();
    if (tableSector >= room) return 0;
    std::vector<uint8_t> table(size_t(volumeSectorSize), 0);
    if (!volume->ReadSectors(table.data(), tableSector, 1)) return 0;
    // The copy of the boot sector's width, carrying its media descriptor.
    if (!IsFATTableStart(table, boot.GetFATType(), boot.GetMediaDescriptor())) return 0;

    const uint64_t count = ClampPartitionSize(boot.GetTotalSectors(), 0, room);
    record.u64StartSector = sector;
    record.u64SectorCount = count * ratio;
    record.nFileSystemKind = boot.GetFATType();
    if (ratio == 1)
        record.pDevice = new CBasicPartitionDevice(m_disk, sector, count);
    else
        record.pDevice = new CLargeSectorPartitionDevice(m_disk, sector, count, volumeSectorSize);
    std::string label;
    CFatVolumeLabelReader(volume.get()).ReadLabel(0, boot, label);
    CopyFixedText(record.szLabel, label);
    return 1;
}
