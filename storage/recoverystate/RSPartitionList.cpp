// The partition-list section.
#include "storage/recoverystate/RSPartitionList.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/devices/CBasicPartitionDevice.h"
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/tree/TextCut.h"
#include "platform/Log.h"

namespace {

constexpr uint32_t kWindowKindsVersion = 1;
// A copy standing in for a volume's first sectors is a boot sector or a superblock: a few KiB at most.
constexpr uint32_t kMaxStandInBytes = 64 * 1024;

// What a record's window device is beyond its first sector and count: the size of its sectors when they are
// not the disk's (a volume of larger sectors), and the copy standing in for its first sectors.
struct WindowKind {
    int32_t sectorSize = 0; // 0: the disk's sectors
    uint64_t firstDiskSector = 0;
    uint64_t count = 0; // in sectors of the window
    uint64_t standInSector = 0;
    std::vector<uint8_t> standIn;
};

WindowKind DescribeWindow(IStorageDevice* device)
{
    WindowKind kind;
    if (const auto* standIn = dynamic_cast<const CStandInSectorsDevice*>(device)) {
        kind.standInSector = standIn->GetFirstStandInSector();
        kind.standIn = standIn->GetStandInBytes();
        if (kind.standIn.size() > kMaxStandInBytes) kind.standIn.clear();
        device = standIn->GetVolume();
    }
    if (auto* large = dynamic_cast<CLargeSectorPartitionDevice*>(device)) {
        kind.sectorSize = large->GetSectorSize();
        kind.firstDiskSector = large->GetStartSector();
        kind.count = large->GetSectorCount();
    }
    return kind;
}

void WriteWindowKinds(const std::vector<CLostPartitionRecord*>& list, IRSData* stream)
{
    RSWriteValue<uint32_t>(stream, kWindowKindsVersion);
    for (const CLostPartitionRecord* record : list) {
        const WindowKind kind = DescribeWindow(record->pDevice);
        RSWriteValue<int32_t>(stream, kind.sectorSize);
        RSWriteValue<uint64_t>(stream, kind.firstDiskSector);
        RSWriteValue<uint64_t>(stream, kind.count);
        RSWriteValue<uint64_t>(stream, kind.standInSector);
        RSWriteValue<uint32_t>(stream, uint32_t(kind.standIn.size()));
        if (!kind.standIn.empty()) stream->Write(kind.standIn.data(), unsigned(kind.standIn.size()));
    }
}

// The version of the window kinds after the records; 0 when the section ends with the records, as it did
// before windows had kinds (how long a section is cannot tell: a compressed stream stores fewer bytes).
uint32_t ReadWindowKindsVersion(IRSData* stream)
{
    try {
        return RSReadValue<uint32_t>(stream);
    } catch (const IRSException& e) {
        if (e.GetCode() != RS_ERROR_SHORT_READ) throw;
        return 0;
    }
}

// The window over parent that a record's stored kind describes; the plain window when the kind says nothing
// more or does not fit the parent.
IStorageDevice* MakeWindow(IStorageDevice* parent, uint64_t windowStart, uint64_t windowCount, WindowKind kind)
{
    std::unique_ptr<IStorageDevice> window;
    const int32_t diskSectorSize = parent->GetSectorSize();
    if (kind.sectorSize > diskSectorSize && diskSectorSize > 0 && kind.sectorSize % diskSectorSize == 0 &&
        kind.sectorSize <= 4096)
        window =
            std::make_unique<CLargeSectorPartitionDevice>(parent, kind.firstDiskSector, kind.count, kind.sectorSize);
    else
        window = std::make_unique<CBasicPartitionDevice>(parent, windowStart, windowCount);
    if (kind.standIn.empty()) return window.release();
    return new CStandInSectorsDevice(std::move(window), kind.standInSector, std::move(kind.standIn));
}

} // namespace

void DeletePartitionList(std::vector<CLostPartitionRecord*>& list)
{
    for (CLostPartitionRecord* record : list) {
        if (!record) continue;
        delete record->pDevice;
        delete record;
    }
    list.clear();
}

bool SavePartitionList(const std::vector<CLostPartitionRecord*>& list, const CLostPartitionRecord* selected,
                       IRSData* stream)
{
    if (!stream || !stream->BeginSection(kRSPartitionListGuid)) return false;
    RSWriteValue<uint32_t>(stream, uint32_t(list.size()));
    int32_t selectedIndex = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const CLostPartitionRecord& r = *list[i];
        if (list[i] == selected && selectedIndex < 0) selectedIndex = int32_t(i);
        RSWriteValue<uint64_t>(stream, r.u64StartSector);
        RSWriteValue<uint64_t>(stream, r.u64SectorCount);
        // Cut on a character boundary, so that the stored label is still whole UTF-8.
        const std::string label =
            CutUtf8(std::string(r.szLabel, strnlen(r.szLabel, sizeof r.szLabel)), kPartitionListLabelBytes);
        char bytes[kPartitionListLabelBytes] = {};
        std::copy(label.begin(), label.end(), bytes); // zero-padded, not zero-ended when full
        stream->Write(bytes, kPartitionListLabelBytes);
        RSWriteValue<int32_t>(stream, r.nFileSystemKind);
        uint64_t windowStart = r.u64StartSector;
        uint64_t windowCount = r.u64SectorCount;
        if (r.pDevice) {
            // The plain window under a copy standing in; a window of larger sectors is stored as the record's
            // own range in disk sectors here, and by its kind after the records.
            IStorageDevice* device = r.pDevice;
            if (const auto* standIn = dynamic_cast<const CStandInSectorsDevice*>(device)) device = standIn->GetVolume();
            const auto* window = dynamic_cast<const CBasicPartitionDevice*>(device);
            windowStart = window ? window->GetStartSector() : r.u64StartSector;
            windowCount = window ? device->GetSectorCount() : r.u64SectorCount;
        }
        RSWriteValue<uint64_t>(stream, windowStart);
        RSWriteValue<uint64_t>(stream, windowCount);
    }
    RSWriteValue<int32_t>(stream, selectedIndex);
    // After the records as they always were (what older readers stop at): how each window reads.
    WriteWindowKinds(list, stream);
    stream->EndSection();
    return true;
}

bool LoadPartitionList(std::vector<CLostPartitionRecord*>& list, CLostPartitionRecord*& selected,
                       IStorageDevice* parent, IRSData* stream)
{
    DeletePartitionList(list);
    selected = nullptr;
    if (!stream) return false;
    try {
        stream->BeginSection(kRSPartitionListGuid);
        const uint32_t count = RSReadValue<uint32_t>(stream);
        std::vector<std::pair<uint64_t, uint64_t>> windows; // first sector and count of each plain window
        // Records are made only as their bytes arrive, so a false count ends in a short read, not in
        // a huge allocation.
        for (uint32_t i = 0; i < count; ++i) {
            auto record = std::make_unique<CLostPartitionRecord>();
            record->u64StartSector = RSReadValue<uint64_t>(stream);
            record->u64SectorCount = RSReadValue<uint64_t>(stream);
            stream->Read(record->szLabel, kPartitionListLabelBytes);
            record->nFileSystemKind = RSReadValue<int32_t>(stream);
            const uint64_t windowStart = RSReadValue<uint64_t>(stream);
            const uint64_t windowCount = RSReadValue<uint64_t>(stream);
            windows.emplace_back(windowStart, windowCount);
            list.push_back(record.release());
        }
        const int32_t index = RSReadValue<int32_t>(stream);
        // -1 means none; anything else outside the list means the section is damaged.
        if (index != -1 && (index < 0 || uint32_t(index) >= count)) throw CRSException(RS_ERROR_BAD_LENGTH);
        if (index >= 0) selected = list[size_t(index)];
        // A section written before windows had kinds ends here: every window is a plain one.
        std::vector<WindowKind> kinds(list.size());
        if (ReadWindowKindsVersion(stream) == kWindowKindsVersion) {
            for (WindowKind& kind : kinds) {
                kind.sectorSize = RSReadValue<int32_t>(stream);
                kind.firstDiskSector = RSReadValue<uint64_t>(stream);
                kind.count = RSReadValue<uint64_t>(stream);
                kind.standInSector = RSReadValue<uint64_t>(stream);
                const uint32_t bytes = RSReadValue<uint32_t>(stream);
                if (bytes > kMaxStandInBytes) throw CRSException(RS_ERROR_BAD_LENGTH);
                kind.standIn.resize(bytes);
                if (bytes) stream->Read(kind.standIn.data(), bytes);
            }
        }
        if (parent)
            for (size_t i = 0; i < list.size(); ++i)
                list[i]->pDevice = MakeWindow(parent, windows[i].first, windows[i].second, std::move(kinds[i]));
        stream->EndSection();
    } catch (const IRSException& e) {
        ReleaseTrace("RS Exception:%d", e.GetCode());
        DeletePartitionList(list);
        selected = nullptr;
        throw;
    }
    return true;
}
