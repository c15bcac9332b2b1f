// Reading the boot sector of a volume and the first sectors of the table it names.
#include "filesystems/partitions/UnreadableTables.h"

#include "core/devices/CReadLossScope.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/ntfs/CNTFSDBR.h"

#include <vector>

namespace {

// Whether a sector reads: the read succeeds and the source handed out none of it as zeros (a failing sector
// read with "ignore bad sectors" succeeds, filled with zeros, and is reported to the scopes open).
bool SectorReads(IStorageDevice* device, uint64_t sector, uint32_t sectorSize)
{
    if (sector >= device->GetSectorCount()) return true; // past the source: told as a short source instead
    std::vector<uint8_t> buffer(sectorSize);
    const CReadLossScope loss;
    return device->ReadSectors(buffer.data(), sector, 1) && loss.Empty();
}

} // namespace

UnreadTable FindUnreadableTable(IStorageDevice* device, uint64_t firstSector)
{
    if (!device) return UnreadTable::None;
    const int32_t size = device->GetSectorSize();
    if (size < 512 || size > 4096 || size % 512 != 0) return UnreadTable::None;
    const uint32_t sectorSize = uint32_t(size);
    std::vector<uint8_t> boot(sectorSize);
    if (firstSector >= device->GetSectorCount() || !SectorReads(device, firstSector, sectorSize) ||
        !device->ReadSectors(boot.data(), firstSector, 1))
        return UnreadTable::None;

    CNTFSDBR ntfs;
    if (ntfs.Attach(std::span<const uint8_t>(boot.data(), CNTFSDBR::kSize))) {
        const uint64_t bytesPerCluster = uint64_t(ntfs.GetSectorsPerCluster()) * ntfs.GetBytesPerSector();
        const uint64_t mftCluster = ntfs.GetMftCluster();
        if (bytesPerCluster == 0 || mftCluster > (~uint64_t(0) / bytesPerCluster) / 2) return UnreadTable::None;
        const uint64_t mftSector = firstSector + mftCluster * bytesPerCluster / sectorSize;
        return SectorReads(device, mftSector, sectorSize) ? UnreadTable::None : UnreadTable::MasterFileTable;
    }

    const CFATDBR fat(boot, size);
    if (!fat.IsValid() || fat.GetNumberOfFATs() == 0 || fat.GetSectorsPerFAT() == 0) return UnreadTable::None;
    const uint64_t firstCopy = firstSector + fat.GetReservedSectors();
    for (unsigned copy = 0; copy < fat.GetNumberOfFATs(); ++copy)
        if (SectorReads(device, firstCopy + uint64_t(copy) * fat.GetSectorsPerFAT(), sectorSize))
            return UnreadTable::None;
    return UnreadTable::Fat;
}

const char* UnreadTableName(UnreadTable table)
{
    switch (table) {
    case UnreadTable::MasterFileTable: return "master file table";
    case UnreadTable::Fat: return "FAT";
    case UnreadTable::None: break;
    }
    return "";
}
