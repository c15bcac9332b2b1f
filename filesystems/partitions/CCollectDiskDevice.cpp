// Disk collection, its log table and the disk report.
#include "filesystems/partitions/CCollectDiskDevice.h"

#include "filesystems/partitions/DiskDescriptionText.h"
#include "platform/DiskTable.h"
#include "platform/Log.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kRule(106, '-');

// Set at start-up, before any collection runs; read by the device-refresh worker.
DiskReportCallback& ReportCallback()
{
    // A function-local static is built on first use, so it does not depend on the order in which
    // globals are initialised.
    static DiskReportCallback callback;
    return callback;
}

plat::DiskGeometry QueryGeometry(CDiskDevice& disk)
{
    plat::DiskGeometry geometry;
    // A failed query returns a default geometry instead of a partly filled one.
    if (!disk.GetDriveGeometry(&geometry)) geometry = plat::DiskGeometry{};
    return geometry;
}

} // namespace

void SetDiskReportCallback(DiskReportCallback callback)
{
    // An empty function turns reporting off.
    ReportCallback() = std::move(callback);
}

CollectedDiskFacts DescribeCollectedDisk(CDiskDevice& disk)
{
    DiskDescription description;
    // Zeroed first, so a failed description leaves an empty product id and bus type 0.
    std::memset(&description, 0, sizeof description);
    disk.GetDiskDescription(&description);
    const plat::DiskGeometry geometry = QueryGeometry(disk);
    // strnlen stops at the buffer's size, so an id without a terminator is cut there.
    return {std::string(description.productId, strnlen(description.productId, sizeof description.productId)),
            disk.GetSectorCount(), geometry.bytesPerSector, uint32_t(description.busType)};
}

void CCollectDiskDevice::CollectDiskDevice(CStorageDeviceList& disks)
{
    // Tries indexes 0 up to one less than the number of disks in the platform table.
    CollectDiskDevice(
        disks, [](int index) { return std::make_unique<CDiskDevice>(index); }, int(plat::ListDisks().size()));
}

void CCollectDiskDevice::CollectDiskDevice(CStorageDeviceList& disks, const DiskMaker& make, int indexCount)
{
    LogInfo("%s\r\n", kRule.c_str());
    LogInfo("Disk    TotalSectors       Cylinders    Heads    Sectors/Track     DIskInfo");
    std::vector<CollectedDiskFacts> entries;
    for (int index = 0; index < indexCount; ++index) {
        std::unique_ptr<CDiskDevice> disk = make(index);
        // Indexes that fail to make or open are skipped, and later indexes are still tried.
        if (!disk || !disk->IsOpen()) continue;
        const plat::DiskGeometry geometry = QueryGeometry(*disk);
        const std::string text = GetDiskDescriptionText(disk.get());
        LogInfo("%d  %16" PRId64 "  %10" PRId64 "  %10d   %16d   %30s", disk->GetDiskIndex(),
                int64_t(disk->GetSectorCount()), int64_t(geometry.cylinders), int(geometry.tracksPerCylinder),
                int(geometry.sectorsPerTrack), text.c_str());
        entries.push_back(DescribeCollectedDisk(*disk));
        // The list now holds the raw pointer and owns the disk.
        disks.push_back(disk.release());
    }
    // The callback runs only when at least one disk opened and a callback is set.
    if (!entries.empty() && ReportCallback()) ReportCallback()(entries);
    LogInfo("%s\r\n", kRule.c_str());
}
