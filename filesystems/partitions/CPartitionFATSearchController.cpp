// FAT boot sectors at candidate sectors, confirmed by the table signature after the reserved sectors.
#include "filesystems/partitions/CPartitionFATSearchController.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CBasicPartitionDevice.h"
#include "core/devices/CReadLossScope.h"
#include "core/filetypes/FixedText.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATDirSectorInfo.h"
#include "filesystems/fat/CFATSearchController.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/partitions/CFatVolumeLabelReader.h"
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/partitions/PartitionTableStarts.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

void PutU16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    PutU16(bytes, at, value & 0xFFFF);
    PutU16(bytes, at + 2, value >> 16);
}

bool Overlap(uint64_t aStart, uint64_t aCount, uint64_t bStart, uint64_t bCount)
{
    return aStart < bStart + bCount && bStart < aStart + aCount;
}

// Whether the first sector of the root directory that the boot sector places, read through the volume's window
// of room sectors, holds sound directory entries.
bool RootHoldsEntries(IStorageDevice& volume, const CFATDBR& boot, uint64_t room)
{
    const uint64_t fatsEnd =
        uint64_t(boot.GetReservedSectorCount()) + uint64_t(boot.GetNumberOfFATs()) * uint64_t(boot.GetSectorsPerFAT());
    uint64_t root = fatsEnd;
    if (boot.GetFATType() == kFsKindFat32) {
        const uint64_t cluster = boot.GetRootCluster();
        if (cluster < 2) return false;
        root += (cluster - 2) * uint64_t(boot.GetSectorsPerCluster());
    }
    if (root >= room || volume.GetSectorSize() <= 0) return false;
    std::vector<uint8_t> bytes(size_t(volume.GetSectorSize()), 0);
    CReadLossScope losses;
    if (!volume.ReadSectors(bytes.data(), root, 1) || !losses.Empty()) return false;
    CFATDirSectorInfo info;
    return info.Analyse(bytes, FATEntryChecks::FromOptions());
}

} // namespace

CPartitionFATSearchController::CPartitionFATSearchController() = default;
CPartitionFATSearchController::~CPartitionFATSearchController() = default;

void CPartitionFATSearchController::SetDevice(IStorageDevice* disk)
{
    m_disk = disk;
    m_sectorSize = disk && disk->GetSectorSize() > 0 ? disk->GetSectorSize() : 512;
}

void CPartitionFATSearchController::Begin()
{
    m_scan.reset();
    m_withoutRecord.clear();
    if (!m_disk) return;
    m_scan = std::make_unique<CFATSearchController>();
    m_scan->SetDevice(m_disk);
    m_scan->BeginSearch();
}

void CPartitionFATSearchController::LookAtBlock(std::span<const uint8_t> bytes, uint64_t first)
{
    if (m_scan) m_scan->AnalyzeBlockBytes(first, bytes.size() / size_t(m_sectorSize), bytes, nullptr);
}

void CPartitionFATSearchController::TakePartitionsFoundLate(std::span<const FoundPartitionExtent> found,
                                                            std::vector<CLostPartitionRecord>& records)
{
    if (!m_scan || !m_disk) return;
    const std::unique_ptr<CFATSearchController> scan = std::move(m_scan);
    CSearchedPartitionList volumes;
    scan->GetSearchedPartitions(volumes);
    // Each volume the scan placed without its boot sector, with its record once one is made.
    std::vector<std::pair<std::unique_ptr<CFATSearchedPartitionInfo>, std::optional<CLostPartitionRecord>>> placed;
    std::optional<PartitionTableExtents> tableStarts; // read once, when a volume needs them
    for (CSearchedPartitionInfo* volume : volumes) {
        if (volume->GetKind() != kSearchedPartitionFAT) {
            delete volume;
            continue;
        }
        std::unique_ptr<CFATSearchedPartitionInfo> owned(static_cast<CFATSearchedPartitionInfo*>(volume));
        const CFATSearchedPartitionInfo& fat = *owned;
        // One found by its boot sector is a record of CheckSector's already, or no volume.
        if (fat.GetFlags() & kFATFlagsAnyBoot) continue;
        CLostPartitionRecord record;
        const auto overFound = [&](const CLostPartitionRecord& r) {
            return std::any_of(found.begin(), found.end(), [&](const FoundPartitionExtent& f) {
                return !f.firstSectorsStoodIn && Overlap(f.start, f.sectors, r.u64StartSector, r.u64SectorCount);
            });
        };
        bool filled = FillVolumeWithoutBoot(fat, fat.u64StartSector, record);
        if (filled && overFound(record)) {
            // Made in a partition the table begins inside the volumes it overlaps, or before them, while it names
            // none at their starts: the table was written for this one, made over them since. It is placed at the
            // table's start, where making it wrote its reserved sectors.
            if (!tableStarts) tableStarts = PartitionTableStarts(m_disk);
            const std::optional<uint64_t> tableStart = TableStartOf(*tableStarts, fat);
            const bool madeOver =
                tableStart && std::none_of(found.begin(), found.end(), [&](const FoundPartitionExtent& f) {
                    return !f.firstSectorsStoodIn &&
                           Overlap(f.start, f.sectors, record.u64StartSector, record.u64SectorCount) &&
                           tableStarts->count(f.start) != 0;
                });
            delete record.pDevice;
            record = CLostPartitionRecord{};
            filled = madeOver && FillVolumeWithoutBoot(fat, *tableStart, record);
            if (filled)
                LogInfo("Lost-partition search: the FAT volume without its boot sector at %" PRIu64
                        " was made in a partition of the table over a partition found by its own first sector",
                        record.u64StartSector);
            else
                LogInfo("Lost-partition search: a FAT volume without its boot sector at %" PRIu64
                        " lies over a partition found by its own first sector; not taken",
                        fat.u64StartSector);
        }
        placed.emplace_back(std::move(owned), filled ? std::optional<CLostPartitionRecord>(record) : std::nullopt);
    }
    for (auto& entry : placed) {
        auto& [volume, record] = entry;
        const std::optional<CLostPartitionRecord>& own = entry.second; // a lambda may not name a binding (clang 14)
        const bool alone = own && std::none_of(placed.begin(), placed.end(), [&](const auto& other) {
                               return other.second && &other.second != &own &&
                                      Overlap(other.second->u64StartSector, other.second->u64SectorCount,
                                              own->u64StartSector, own->u64SectorCount);
                           });
        if (alone) {
            records.push_back(*record);
            continue;
        }
        if (record) {
            LogInfo("Lost-partition search: FAT volumes without their boot sectors overlap at %" PRIu64 "; not taken",
                    record->u64StartSector);
            delete record->pDevice;
        }
        // Read through no record, yet what it wrote is judged as any partition found is.
        m_withoutRecord.push_back(std::move(volume));
    }
}

void CPartitionFATSearchController::TakeVolumesWithoutRecord(
    std::vector<std::unique_ptr<CSearchedPartitionInfo>>& volumes)
{
    for (auto& volume : m_withoutRecord) volumes.push_back(std::move(volume));
    m_withoutRecord.clear();
}

bool CPartitionFATSearchController::FillVolumeWithoutBoot(const CFATSearchedPartitionInfo& volume, uint64_t start,
                                                          CLostPartitionRecord& record) const
{
    const int type = volume.nFileSystemKind;
    const uint32_t flags = volume.GetFlags();
    const bool fat32 = type == kFsKindFat32;
    // Only a layout whose tables the scan placed gives a boot sector: one found by its folders alone does not
    // tell where its table lies, and read with whatever lies there it would give its files another's chains.
    if ((type != kFsKindFat12 && type != kFsKindFat16 && !fat32) || (flags & kFATFlagsAnyBoot) ||
        !(flags & (kFATFlagUseFAT1 | kFATFlagUseFAT2)))
        return false;
    const uint64_t unit = uint64_t(m_sectorSize);
    const uint64_t tablesAt = volume.u64StartSector + volume.GetReservedSectors();
    if (start > tablesAt || tablesAt - start > 0xFFFF) return false;
    const uint64_t reserved = tablesAt - start;
    const uint64_t perFAT = volume.GetSectorsPerFAT();
    // Sectors of the fixed root (FAT12/16); a FAT32's data follows its tables.
    const uint64_t root = fat32 ? 0 : volume.GetRoot();
    const uint64_t rootCluster = fat32 ? volume.GetRoot() : 0;
    const uint64_t d = volume.u64DataAreaStartSector;
    const uint64_t k = volume.GetSectorsPerCluster();
    const uint64_t diskSectors = m_disk->GetSectorCount();
    if (reserved == 0 || perFAT == 0 || perFAT > (fat32 ? 0xFFFFFFFFull : 0xFFFF) || (!fat32 && root == 0) ||
        (fat32 && rootCluster < 2) || k == 0 || k > 128 || (k & (k - 1)) != 0 || start >= diskSectors ||
        d <= start + reserved + root || unit > 4096)
        return false;
    // The copies fill the sectors between the reserved ones and the root (or the data), one or two of them.
    const uint64_t tables = d - root - (start + reserved);
    const uint64_t copies = tables / perFAT;
    if (tables % perFAT != 0 || copies < 1 || copies > 2 || root * unit / 32 > 0xFFFF) return false;
    uint64_t clusters = volume.GetClusterCount();
    if (clusters == 0 && volume.u64SectorsCount > d - start) clusters = (volume.u64SectorsCount - (d - start)) / k;
    const uint64_t total = std::min(d - start + clusters * k, diskSectors - start);
    if (clusters == 0 || total > 0xFFFFFFFFull) return false;
    // Entry 0 of a copy repeats the media descriptor.
    std::vector<uint8_t> table(size_t(unit), 0);
    int media = -1;
    for (uint64_t copy = 0; copy < copies && media < 0; ++copy)
        if (m_disk->ReadSectors(table.data(), start + reserved + copy * perFAT, 1) && IsFATMediaByte(table[0]))
            media = table[0];
    if (media < 0) return false;
    // A FAT32 root is a cluster: one the scan saw holding the root, or else the first sector of that cluster must
    // read as directory entries that begin no folder (a subfolder's "." would make it another folder).
    if (fat32 && !(flags & kFATFlagRootSeen)) {
        CReadLossScope losses;
        CFATDirSectorInfo info;
        if (!m_disk->ReadSectors(table.data(), d + (rootCluster - 2) * k, 1) || !losses.Empty() ||
            !info.Analyse(table, FATEntryChecks::FromOptions()) || info.kind != CFATDirSectorInfo::kPart) {
            LogInfo("Lost-partition search: the FAT32 layout without a boot sector at %" PRIu64
                    " shows no root in cluster %" PRIu64 "; not taken",
                    start, rootCluster);
            return false;
        }
    }

    std::vector<uint8_t> boot(size_t(unit), 0);
    boot[0] = 0xEB;
    boot[1] = fat32 ? 0x58 : 0x3C;
    boot[2] = 0x90;
    std::copy_n("SALVIX  ", 8, boot.begin() + 3);
    PutU16(boot, 0x0B, uint32_t(unit));
    boot[0x0D] = uint8_t(k);
    PutU16(boot, 0x0E, uint32_t(reserved));
    boot[0x10] = uint8_t(copies);
    boot[0x15] = uint8_t(media);
    if (fat32) {
        // No root entries and no 16-bit counts; the 32-bit table size, the root's cluster, and neither an
        // information sector nor a boot sector copy to be read (what lies there may be another volume's now).
        PutU32(boot, 0x20, uint32_t(total));
        PutU32(boot, 0x24, uint32_t(perFAT));
        PutU32(boot, 0x2C, uint32_t(rootCluster));
        PutU16(boot, 0x30, 0xFFFF);
        PutU16(boot, 0x32, 0xFFFF);
        boot[0x42] = 0x29;
        std::copy_n("NO NAME    ", 11, boot.begin() + 0x47);
        std::copy_n("FAT32   ", 8, boot.begin() + 0x52);
    } else {
        PutU16(boot, 0x11, uint32_t(root * unit / 32));
        if (total <= 0xFFFF)
            PutU16(boot, 0x13, uint32_t(total));
        else
            PutU32(boot, 0x20, uint32_t(total));
        PutU16(boot, 0x16, uint32_t(perFAT));
        boot[0x26] = 0x29;
        std::copy_n("NO NAME    ", 11, boot.begin() + 0x2B);
        std::copy_n(type == kFsKindFat12 ? "FAT12   " : "FAT16   ", 8, boot.begin() + 0x36);
    }
    boot[510] = 0x55;
    boot[511] = 0xAA;
    const int bits = type == kFsKindFat12 ? 12 : fat32 ? 32 : 16;
    // Read back as any boot sector is: the same type, or the layout is not one a boot sector tells.
    const CFATDBR made(boot, m_sectorSize);
    if (made.GetFATType() != type || made.GetTotalSectors() != total) {
        LogInfo("Lost-partition search: the FAT%d layout without a boot sector at %" PRIu64
                " reads as another type; not taken",
                bits, start);
        return false;
    }
    auto window =
        std::make_unique<CStandInSectorsDevice>(std::make_unique<CBasicPartitionDevice>(m_disk, start, total), 0, boot);
    std::string label;
    CFatVolumeLabelReader(window.get()).ReadLabel(0, made, label);
    record.u64StartSector = start;
    record.u64SectorCount = total;
    record.nFileSystemKind = type;
    CopyFixedText(record.szLabel, label);
    record.pDevice = window.release();
    LogInfo("Lost-partition search: FAT%d at %" PRIu64 " without its boot sector, placed by its tables and root: "
            "%" PRIu64 " sectors, data at %" PRIu64 ", %" PRIu64 " sectors per cluster",
            bits, start, total, d - start, k);
    return true;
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
    uint64_t tried = 0, failed = 0;
    std::vector<uint8_t> table(size_t(volumeSectorSize), 0);
    const uint64_t copies = std::min<uint64_t>(boot.GetNumberOfFATs(), 2);
    for (uint64_t copy = 0; copy < copies && !tableFound; ++copy) {
        const uint64_t tableSector = boot.GetReservedSectorCount() + copy * uint64_t(boot.GetSectorsPerFAT());
        if (tableSector >= room) break;
        ++tried;
        CReadLossScope losses;
        const bool read = volume->ReadSectors(table.data(), tableSector, 1);
        if (!read || !losses.Empty()) {
            unreadable = true;
            ++failed;
            continue;
        }
        tableFound = IsFATTableStart(table, boot.GetFATType(), boot.GetMediaDescriptor());
    }
    // Every copy failing at its start (a dying disk) is no sign against the boot sector, as the tree build
    // holds too: the volume is read with what can be read of its table. Its root, read where the boot sector
    // places it, must then hold directory entries: a stray boot sector (a FAT32 copy six sectors in, say) would
    // place it elsewhere.
    if (!tableFound && tried > 0 && failed == tried && RootHoldsEntries(*volume, boot, room)) {
        LogInfo("Lost-partition search: FAT at %llu whose table copies cannot be read at their start; its root "
                "reads as a folder",
                static_cast<unsigned long long>(sector));
        tableFound = true;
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
