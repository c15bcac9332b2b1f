// Basic-partition collection.
#include "filesystems/partitions/CCollectBasicVolume.h"

#include "core/filetypes/FixedText.h"
#include "filesystems/partitions/CPartitionTableAnalyze.h"
#include "filesystems/partitions/DiskDescriptionText.h"
#include "filesystems/partitions/DriveLayout.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "platform/DiskIdentity.h"
#include "platform/Log.h"

#include <cinttypes>
#include <cstring>

// After the call entry.pWindow is empty, and it becomes the record's device. When copies stand in,
// metadataCopy is moved out as well.
VolumeDeviceRecord MakeBasicVolumeRecord(CBasicPartitionInfo& entry, IStorageDevice* disk, bool usb,
                                         const std::string& diskText)
{
    VolumeDeviceRecord record;
    record.nKind = VolumeDeviceRecord::kKindVolume;
    record.nDynamic = 0;
    record.nFileSystemKind = entry.nFileSystemKind;
    record.cDriveLetter = entry.cDriveLetter;
    std::memcpy(record.szLabel, entry.szLabel, sizeof record.szLabel);
    // Forces a terminator even when the source label fills the buffer.
    record.szLabel[sizeof record.szLabel - 1] = '\0';
    record.bUsb = usb ? 1 : 0;
    record.u64UnreadableMetadataSectors = entry.metadataCopy.unreadableSectors;
    // Without a window the record gets no member and no device.
    if (entry.pWindow) {
        record.members[0] = {entry.pWindow->GetStartSector(), entry.pWindow->GetSectorCount(), disk};
        // A volume found through the copies of its unreadable metadata sectors is read through them.
        if (entry.metadataCopy.bytes.empty())
            record.pDevice = entry.pWindow.release();
        else
            record.pDevice = ReadThroughCopy(std::move(entry.pWindow), std::move(entry.metadataCopy)).release();
    }
    CopyFixedText(record.szMemberText, diskText);
    return record;
}

// Each disk's unread table sectors are logged and reported before its partition count is checked,
// so a disk with no readable entries still reports them.
void CCollectBasicVolume::CollectBasicVolume(const CStorageDeviceList& disks, CVolumeDeviceRecordList& volumes,
                                             std::vector<UnreadTable>* unread)
{
    LogInfo("%sbegin collect basic volume%s", std::string(29, '-').c_str(), std::string(35, '-').c_str());
    LogInfo("DriverLetter   FileSystem  StartSector     TotalSectors     ParentDisk: Disk      VolumeLabel\r\n");
    for (IStorageDevice* disk : disks) {
        CBasicPartitionList entries;
        CPartitionTableAnalyze table;
        const int read = table.ReadPartitions(disk, entries);
        for (const CPartitionTableAnalyze::UnreadTableSector& sector : table.GetUnreadTableSectors()) {
            LogError("Partitions behind the %s at sector %" PRIu64 " are not listed: %s", sector.what, sector.sector,
                     sector.reason);
            if (unread) unread->push_back({disk, sector});
        }
        // A disk that yields no entries adds no records.
        if (read == 0) continue;
        // Runs before the records are made, so whatever it sets on the entries is copied into
        // them.
        ReadDriveLayout(disk, entries);
        int32_t busType = 0;
        const std::string diskText = GetDiskDescriptionText(disk, &busType);
        const auto* diskDevice = dynamic_cast<const CDiskDevice*>(disk);
        // Devices other than CDiskDevice are logged with index -1.
        const int diskIndex = diskDevice ? diskDevice->GetDiskIndex() : -1;
        for (CBasicPartitionInfo& entry : entries) {
            if (!entry.pWindow) continue;
            // The reference is used before the next emplace_back, so reallocation of volumes
            // cannot invalidate it.
            const VolumeDeviceRecord& record =
                volumes.emplace_back(MakeBasicVolumeRecord(entry, disk, busType == plat::kBusUsb, diskText));
            // '*' stands in for a missing drive letter.
            LogInfo("%c  %16s  %16" PRId64 "  %16" PRId64 "  %16d  %20s\r\n",
                    record.cDriveLetter ? record.cDriveLetter : '*', GetFileSystemName(record.nFileSystemKind),
                    int64_t(record.members[0].u64FirstSector), int64_t(record.members[0].u64SectorCount), diskIndex,
                    record.szLabel);
        }
    }
    LogInfo("%send collect basic volume%s\r\n", std::string(29, '-').c_str(), std::string(35, '-').c_str());
}
