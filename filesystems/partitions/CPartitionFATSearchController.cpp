// FAT boot sectors at candidate sectors, confirmed by the table signature after the reserved sectors.
#include "filesystems/partitions/CPartitionFATSearchController.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CBasicPartitionDevice.h"
#include "core/devices/CReadLossScope.h"
#include "core/filetypes/FixedText.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/partitions/CFatVolumeLabelReader.h"
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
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
    if (FillVolumeAt(boot, sector, ratio, record)) return 1;
    // A FAT32 volume keeps a copy of its boot sector a few sectors in (6 as formatted): when the copy is what
    // was read here and the volume's first sector cannot be read, the copy stands in for it.
    const uint16_t copyAt = bytes::ByteReader(bytes).u16le(0x32);
    if (boot.GetFATType() != kFsKindFat32 || copyAt == 0 || copyAt >= boot.GetReservedSectorCount() ||
        uint64_t(copyAt) * ratio > sector)
        return 0;
    const uint64_t start = sector - uint64_t(copyAt) * ratio;
    // A first sector that reads as a FAT boot sector speaks for its volume; one that cannot be read, or reads as
    // no boot sector (wiped), is stood in for.
    std::vector<uint8_t> first(size_t(volumeSectorSize), 0);
    CReadLossScope losses;
    const bool read = m_disk->ReadSectors(first.data(), start, ratio);
    const bool primaryRead = read && losses.Empty();
    if (primaryRead && CFATDBR(first, volumeSectorSize).IsValid()) return 0;
    if (!FillVolumeAt(boot, start, ratio, record)) return 0;
    record.pDevice = new CStandInSectorsDevice(std::unique_ptr<IStorageDevice>(record.pDevice), 0,
                                               std::vector<uint8_t>(bytes.begin(), bytes.begin() + volumeSectorSize));
    LogInfo("Lost-partition search: FAT32 at %llu found by its boot sector's copy; its first sector %s",
            static_cast<unsigned long long>(start), primaryRead ? "is no boot sector" : "is unreadable");
    return 1;
}

bool CPartitionFATSearchController::FillVolumeAt(const CFATDBR& boot, uint64_t sector, uint64_t ratio,
                                                 CLostPartitionRecord& record)
{
    const int32_t volumeSectorSize = int32_t(uint64_t(m_sectorSize) * ratio);
    const uint64_t diskSectors = m_disk->GetSectorCount();
    if (sector >= diskSectors) return false;
    const uint64_t room = (diskSectors - sector) / ratio; // in the volume's sectors
    const std::unique_ptr<IStorageDevice> volume = MakeVolumeWindow(m_disk, sector, room, ratio, volumeSectorSize);
    // The first sector of a table copy, carrying the boot sector's media descriptor. The second copy stands in
    // for a first that cannot be read.
    bool tableFound = false, unreadable = false;
    std::vector<uint8_t> table(size_t(volumeSectorSize), 0);
    const uint64_t copies = std::min<uint64_t>(boot.GetNumberOfFATs(), 2);
    for (uint64_t copy = 0; copy < copies && !tableFound; ++copy) {
        const uint64_t tableSector = boot.GetReservedSectorCount() + copy * uint64_t(boot.GetSectorsPerFAT());
        if (tableSector >= room) break;
        CReadLossScope losses;
        const bool read = volume->ReadSectors(table.data(), tableSector, 1);
        if (!read || !losses.Empty()) {
            unreadable = true;
            continue;
        }
        tableFound = IsFATTableStart(table, boot.GetFATType(), boot.GetMediaDescriptor());
    }
    if (!tableFound) {
        if (unreadable) {
            ++m_unreadableStarts;
            LogError("Lost-partition search: a FAT boot sector at %llu whose tables cannot be read",
                     static_cast<unsigned long long>(sector));
        }
        return false;
    }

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
    return true;
}
