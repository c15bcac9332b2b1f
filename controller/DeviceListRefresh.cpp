// The worker enumeration of the device pages.
#include "controller/DeviceListRefresh.h"

#include "controller/IDeviceSelectView.h"
#include "core/devices/CDiskDevice.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/partitions/CCollectAllBasicPartitionandDynamicVolume.h"
#include "filesystems/partitions/CCollectDiskDevice.h"
#include "platform/Log.h"

#include <filesystem>
#include <set>

// Bumping the generation before the join means a task the worker already posted finds a stale
// number and skips deliver; the shared counter it holds outlives this object, so that check is
// still valid.
CDeviceListRefresh::~CDeviceListRefresh()
{
    ++*m_generation;
    WaitForWorker();
}

void CDeviceListRefresh::WaitForWorker()
{
    if (m_worker.joinable()) m_worker.join();
}

bool CDeviceListRefresh::Begin(IDeviceSelectView* page)
{
    if (!page || m_refreshing) return false;
    m_refreshing = true;
    page->BeginRefresh();
    page->ClearRows();
    // The last worker must be joined before Run assigns m_worker a new thread, because assigning
    // to a joinable std::thread calls std::terminate.
    WaitForWorker();
    return true;
}

void CDeviceListRefresh::Run(IDeviceSelectView* page, std::function<void()> collect, std::function<void()> deliver)
{
    // Each run takes a fresh number: the first run makes it 1, and a later Cancel or Run raises it
    // to 2, so the worker of run 1 sees 1 != 2 and drops its result.
    const uint64_t generation = ++*m_generation;
    std::shared_ptr<std::atomic<uint64_t>> current = m_generation;
    m_worker = std::thread(
        [this, page, generation, current, collect = std::move(collect), deliver = std::move(deliver)]() mutable {
            try {
                collect();
            } catch (...) {
                LogError("Device list: the enumeration failed");
            }
            // Checking here avoids posting a result that is already stale.
            if (current->load() != generation) return;
            page->PostToInterfaceThread([this, generation, current, deliver = std::move(deliver)] {
                // Checked again because a cancel, a newer refresh or destruction can come between
                // posting and running.
                if (current->load() != generation) return;
                // The worker returns right after posting, so this join is short and leaves
                // m_worker not joinable.
                WaitForWorker();
                deliver();
                // Only a delivered result clears the flag; a dropped one leaves that to Cancel or
                // the next Begin.
                m_refreshing = false;
            });
        });
}

void CDeviceListRefresh::Cancel(IDeviceSelectView* page)
{
    ++*m_generation;
    WaitForWorker();
    // Only a refresh that Begin started has a wait window to close; the flag is cleared even
    // without a page.
    if (m_refreshing && page) page->EndRefresh();
    m_refreshing = false;
}

void CDeviceListRefresh::CollectDisksAndVolumes(CStorageDeviceList& disks, CVolumeDeviceRecordList& volumes,
                                                const CDiskDevice::Opener& opener)
{
    // With an opener, the disks are built for indexes 0 to count-1 of the disk list.
    if (opener)
        CCollectDiskDevice().CollectDiskDevice(
            disks, [&opener](int index) { return std::make_unique<CDiskDevice>(index, opener); },
            int(plat::ListDisks().size()));
    else
        CCollectDiskDevice().CollectDiskDevice(disks);
    // Volumes are looked for only when at least one disk opened.
    if (!disks.empty())
        CCollectAllBasicPartitionandDynamicVolume().CollectAllBasicPartitionandDynamicVolume(disks, volumes);
}

uint32_t CDeviceListRefresh::RowSectorSize(IStorageDevice* device)
{
    const int64_t size = device ? device->GetSectorSize() : 0;
    // A size of 4096 is kept, while 520 (not a multiple of 512), 8192 (over 4096) or a null device
    // gives 0.
    return size > 0 && size <= 4096 && size % 512 == 0 ? uint32_t(size) : 0;
}

void* CDeviceListRefresh::SelectedItem(IDeviceSelectView* page)
{
    if (!page) return nullptr;
    const int row = page->GetSelectedRow();
    return row >= 0 ? page->GetRowItem(row) : nullptr;
}

std::vector<UnreadableDevice> CDeviceListRefresh::CollectUnreadable(const CStorageDeviceList& disks,
                                                                    const std::vector<plat::BlockDeviceInfo>& devices)
{
    std::set<std::string> opened;
    for (IStorageDevice* disk : disks)
        if (const auto* d = dynamic_cast<const CDiskDevice*>(disk)) opened.insert(d->GetDevicePath());
    std::vector<UnreadableDevice> out;
    const std::vector<plat::DiskEntry> entries = plat::ListDisks();
    for (size_t index = 0; index < entries.size(); ++index) {
        const plat::DiskEntry& entry = entries[index];
        if (opened.count(entry.path)) continue;
        std::string reason = plat::OpenFailureReason(entry.path);
        // Used when the system reports no reason.
        if (reason.empty()) reason = "it holds no whole sector";
        UnreadableDevice whole;
        whole.name = std::filesystem::path(entry.path).filename().string();
        whole.reason = reason;
        std::vector<UnreadableDevice> parts;
        for (const plat::BlockDeviceInfo& device : devices) {
            if (device.diskPath != entry.path) continue;
            // The kernel's entry for the whole disk gives it its display name and size; partitions
            // take the disk's reason.
            if (!device.partition) {
                whole.name = plat::BlockDeviceDisplayName(device);
                whole.sizeBytes = device.sizeBytes;
                continue;
            }
            UnreadableDevice part;
            part.name = plat::BlockDeviceDisplayName(device);
            part.sizeBytes = device.sizeBytes;
            part.partition = true;
            part.reason = reason;
            parts.push_back(std::move(part));
        }
        // Falls back to the size of the path when the kernel listed none; an error leaves 0.
        if (whole.sizeBytes == 0) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(entry.path, ec);
            if (!ec) whole.sizeBytes = size;
        }
        // The whole disk comes first, then its partitions, so rows stay grouped by disk.
        out.push_back(std::move(whole));
        for (UnreadableDevice& part : parts) out.push_back(std::move(part));
    }
    return out;
}
