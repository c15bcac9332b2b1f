// NTFS boot sectors at candidate sectors, confirmed by the first four records of the master file table.
#include "filesystems/partitions/CPartitionNTFSSearchController.h"

#include "core/devices/CBasicPartitionDevice.h"
#include "core/devices/CReadLossScope.h"
#include "core/filetypes/FixedText.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

bool CPartitionNTFSSearchController::IsBackupBootSector(const CNTFSDBR& boot, uint64_t sector, uint64_t ratio)
{
    // The backup lies in the last sector of its partition, the total sectors after the first boot sector.
    const uint64_t total = boot.GetTotalSectors();
    if (total == 0 || total > sector / ratio) return false;
    std::vector<uint8_t> first;
    if (!NtfsReadBytesAt(m_disk, sector - total * ratio, CNTFSDBR::kSize, first)) return false;
    CNTFSDBR primary;
    if (!HasNtfsOemId(first) || !primary.Attach(first)) return false;
    return primary.GetTotalSectors() == total && primary.GetSerialNumber() == boot.GetSerialNumber() &&
           primary.GetMftCluster() == boot.GetMftCluster();
}

bool CPartitionNTFSSearchController::HasMetafilesAt(uint64_t sector, uint32_t recordBytes)
{
    return HasMetafilesOn(m_disk, sector, recordBytes);
}

bool CPartitionNTFSSearchController::HasMetafilesOn(IStorageDevice* device, uint64_t sector, uint32_t recordBytes)
{
    std::vector<uint8_t> records;
    if (recordBytes == 0 || !NtfsReadBytesAt(device, sector, 4 * size_t(recordBytes), records)) return false;
    const std::span<const uint8_t> all(records);
    const auto at = [&](int i) { return all.subspan(size_t(i) * recordBytes, recordBytes); };
    return IsMftRecord(at(0)) && IsMftMirrRecord(at(1)) && IsLogFileRecord(at(2)) && IsVolumeRecord(at(3));
}

bool CPartitionNTFSSearchController::MayBeginAt(std::span<const uint8_t> bytes) const
{
    return HasNtfsOemId(bytes);
}

int CPartitionNTFSSearchController::CheckSector(std::span<const uint8_t> bytes, uint64_t sector,
                                                CLostPartitionRecord& record)
{
    if (!m_disk || bytes.size() < CNTFSDBR::kSize || !HasNtfsOemId(bytes)) return 0;
    CNTFSDBR boot;
    if (!boot.Attach(bytes.first(CNTFSDBR::kSize))) return 0;
    // Sizes and cluster numbers count the boot sector's sectors. A volume laid out in sectors larger than the
    // disk's (a drive of 4096-byte sectors copied to an image) is read through a window of its own sector size;
    // the record still counts the disk's sectors.
    const int32_t diskSectorSize = m_disk->GetSectorSize();
    const int32_t volumeSectorSize = int32_t(boot.GetBytesPerSector());
    if (diskSectorSize <= 0 || volumeSectorSize < diskSectorSize || volumeSectorSize % diskSectorSize != 0) return 0;
    const uint64_t ratio = uint64_t(volumeSectorSize / diskSectorSize);
    if (IsBackupBootSector(boot, sector, ratio)) return 0;
    if (FillVolumeAt(boot, sector, ratio, record)) return 1;
    // The backup boot sector, in the last sector of its volume, stands in for a first that cannot be read.
    const uint64_t behind = boot.GetTotalSectors() * ratio;
    if (behind == 0 || behind / ratio != boot.GetTotalSectors() || behind > sector) return 0;
    const uint64_t start = sector - behind;
    // A first sector that reads as an NTFS boot sector speaks for its volume (this copy's, found there, or
    // another's); one that cannot be read, or reads as no boot sector (wiped), is stood in for.
    std::vector<uint8_t> first(std::max<size_t>(size_t(volumeSectorSize), CNTFSDBR::kSize), 0);
    CReadLossScope losses;
    const bool read = m_disk->ReadSectors(first.data(), start, ratio);
    CNTFSDBR primary;
    const bool primaryRead = read && losses.Empty();
    if (primaryRead && HasNtfsOemId(first) && primary.Attach(first)) return 0;
    if (!FillVolumeAt(boot, start, ratio, record)) return 0;
    record.pDevice = new CStandInSectorsDevice(
        std::unique_ptr<IStorageDevice>(record.pDevice), 0,
        std::vector<uint8_t>(bytes.begin(),
                             bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), size_t(volumeSectorSize)))));
    LogInfo("Lost-partition search: NTFS at %llu found by its backup boot sector; its first sector %s",
            static_cast<unsigned long long>(start), primaryRead ? "is no boot sector" : "is unreadable");
    return 1;
}

bool CPartitionNTFSSearchController::FillVolumeAt(const CNTFSDBR& boot, uint64_t sector, uint64_t ratio,
                                                  CLostPartitionRecord& record)
{
    const int32_t volumeSectorSize = int32_t(boot.GetBytesPerSector());

    const uint64_t diskSectors = m_disk->GetSectorCount();
    const uint64_t perCluster = boot.GetSectorsPerCluster();
    const uint32_t recordBytes = boot.GetBytesPerFileRecord();
    if (sector >= diskSectors || perCluster == 0) return false;
    const uint64_t room = (diskSectors - sector) / ratio; // in the volume's sectors
    const std::unique_ptr<IStorageDevice> volume = MakeVolumeWindow(m_disk, sector, room, ratio, volumeSectorSize);
    // A cluster number past the disk is no table (and its sector would wrap around).
    bool unreadable = true; // every place looked at failed to read, rather than held something else
    const auto tableAt = [&](uint64_t cluster) -> bool {
        if (cluster >= room / perCluster) {
            unreadable = false;
            return false;
        }
        const CReadLossScope losses;
        if (HasMetafilesOn(volume.get(), cluster * perCluster, recordBytes)) return true;
        unreadable = unreadable && !losses.Empty();
        return false;
    };
    // With both copies of the table's first records unreadable the boot sector still speaks for its volume:
    // its tree build finds the table's records by themselves.
    if (!tableAt(boot.GetMftCluster()) && !tableAt(boot.GetMftMirrCluster()) && !unreadable) return false;

    const uint64_t count = ClampPartitionSize(boot.GetTotalSectors(), 0, room);
    record.u64StartSector = sector;
    record.u64SectorCount = count * ratio;
    record.nFileSystemKind = kFsKindNtfs;
    if (ratio == 1)
        record.pDevice = new CBasicPartitionDevice(m_disk, sector, count);
    else
        record.pDevice = new CLargeSectorPartitionDevice(m_disk, sector, count, volumeSectorSize);
    std::string label;
    CNtfsVolumeLabelReader(volume.get()).ReadLabel(0, boot, label);
    CopyFixedText(record.szLabel, label);
    return true;
}
