// ext2 and ext3 superblocks at candidate sectors.
#include "filesystems/partitions/CPartitionEXT2SearchController.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CBasicPartitionDevice.h"
#include "core/devices/CReadLossScope.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/ext2/CExt2SuperBlock.h"
#include "filesystems/ext2/CExt2Volume.h"
#include "filesystems/ext2/Ext2Structures.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr size_t kSuperBlockOffset = 1024;
constexpr size_t kMagicOffset = kSuperBlockOffset + 56;
constexpr size_t kGroupNumberOffset = kSuperBlockOffset + 90;
constexpr size_t kSuperBlockBytes = 1024;

} // namespace

bool CPartitionEXT2SearchController::MayBeginAt(std::span<const uint8_t> bytes) const
{
    // The primary copy (group 0) starts a partition here; a backup copy in group g lies g groups into its file
    // system, and stands in for a primary that cannot be read (CheckSector).
    bytes::ByteReader r(bytes);
    const uint16_t magic = r.u16le(kMagicOffset);
    return r && magic == ext2::kMagic;
}

int CPartitionEXT2SearchController::CheckSector(std::span<const uint8_t> bytes, uint64_t sector,
                                                CLostPartitionRecord& record)
{
    // Most candidates hold nothing: the magic is looked at in what was read before the file system is opened.
    if (!m_disk || !MayBeginAt(bytes)) return 0;
    if (bytes::ByteReader(bytes).u16le(kGroupNumberOffset) != 0) return CheckBackupCopy(bytes, sector, record);

    CExt2Volume volume(m_disk, sector);
    const int32_t kind = volume.GetFileSystemKind();
    if (kind != kFsKindExt2 && kind != kFsKindExt3) return 0;
    const uint64_t count = ClampPartitionSize(volume.GetTotalSectors(), sector, m_disk->GetSectorCount());
    record.u64StartSector = sector;
    record.u64SectorCount = count;
    record.nFileSystemKind = kind;
    record.pDevice = new CBasicPartitionDevice(m_disk, sector, count);
    volume.GetLabel(record.szLabel, int(sizeof record.szLabel));
    return 1;
}

int CPartitionEXT2SearchController::CheckBackupCopy(std::span<const uint8_t> bytes, uint64_t sector,
                                                    CLostPartitionRecord& record)
{
    // Laid out in 512-byte units: the superblock 2 sectors in, its copies whole groups on.
    if (m_disk->GetSectorSize() != 512 || bytes.size() < kSuperBlockOffset + kSuperBlockBytes) return 0;
    std::vector<uint8_t> copy(bytes.begin() + kSuperBlockOffset, bytes.begin() + kSuperBlockOffset + kSuperBlockBytes);
    CExt2SuperBlock superBlock{std::span<const uint8_t>(copy)};
    if (!superBlock.IsValid()) return 0;
    const int64_t offset = superBlock.GetCopyOffset();
    if (offset <= 0 || uint64_t(offset) > sector) return 0;
    const uint64_t start = sector - uint64_t(offset);
    const uint64_t diskSectors = m_disk->GetSectorCount();
    if (start + 4 > diskSectors) return 0;
    // Where the primary copy reads as this file system's superblock, it speaks for it (found at its own start, or
    // refused); one that cannot be read, reads as no superblock (wiped) or as another file system's (one made in
    // place since wrote its own there), is stood in for.
    std::vector<uint8_t> primary(kSuperBlockBytes, 0);
    CReadLossScope losses;
    const bool read = m_disk->ReadSectors(primary.data(), start + 2, kSuperBlockBytes / 512);
    const bool primaryRead = read && losses.Empty();
    CExt2SuperBlock primaryBlock{std::span<const uint8_t>(primary)};
    const bool primaryValid = primaryRead && primaryBlock.IsValid();
    if (primaryValid) {
        CExt2SuperBlock normalised = superBlock;
        normalised.Normalise();
        primaryBlock.Normalise();
        if (primaryBlock.IsSame(normalised)) return 0;
        KeepOvertakenVolume(copy, sector + kSuperBlockOffset / 512);
    }

    // The copy, marked as the primary, in the primary's place.
    copy[kGroupNumberOffset - kSuperBlockOffset] = 0;
    copy[kGroupNumberOffset - kSuperBlockOffset + 1] = 0;
    auto standIn = std::make_unique<CStandInSectorsDevice>(
        std::make_unique<CBasicPartitionDevice>(m_disk, start, diskSectors - start), 2, std::move(copy));
    CExt2Volume volume(standIn.get(), 0);
    const int32_t kind = volume.GetFileSystemKind();
    if (kind != kFsKindExt2 && kind != kFsKindExt3) return 0;
    const uint64_t count = ClampPartitionSize(volume.GetTotalSectors(), start, diskSectors);
    std::vector<uint8_t> standInBytes(kSuperBlockBytes);
    if (!standIn->ReadSectors(standInBytes.data(), 2, kSuperBlockBytes / 512)) return 0;
    record.u64StartSector = start;
    record.u64SectorCount = count;
    record.nFileSystemKind = kind;
    record.pDevice = new CStandInSectorsDevice(std::make_unique<CBasicPartitionDevice>(m_disk, start, count), 2,
                                               std::move(standInBytes));
    volume.GetLabel(record.szLabel, int(sizeof record.szLabel));
    LogInfo("Lost-partition search: ext2 at %llu found by a backup superblock; its primary one %s",
            static_cast<unsigned long long>(start),
            primaryValid ? "is another file system's" : (primaryRead ? "is no superblock" : "is unreadable"));
    return 1;
}

void CPartitionEXT2SearchController::KeepOvertakenVolume(std::span<const uint8_t> copy, uint64_t copySector)
{
    auto volume = std::make_unique<CExt2SearchedPartitionInfo>(copy, copySector);
    const CExt2SuperBlock normalised = volume->Normalised();
    const uint64_t perBlock = normalised.GetSectorsPerBlock();
    const uint64_t groups = normalised.GetGroupCount();
    if (!normalised.IsValid() || perBlock == 0 || groups == 0) return;
    // The descriptors fill the blocks after the copy's; the copy's validity bounds the groups by what its first
    // group holds.
    const uint64_t tableSectors = (groups * ext2::kGroupDescriptorSize + 511) / 512;
    const uint64_t first = copySector + perBlock;
    if (first < copySector || first + tableSectors > m_disk->GetSectorCount()) return;
    std::vector<uint8_t> table(size_t(tableSectors * 512));
    CReadLossScope losses;
    if (!m_disk->ReadSectors(table.data(), first, tableSectors) || !losses.Empty()) return;
    for (uint64_t i = 0; i < tableSectors; ++i)
        volume->AppendDescriptors(std::span<const uint8_t>(table).subspan(size_t(i * 512), 512), first + i);
    if (!volume->IsTableComplete() || !volume->IsTableValid()) return;
    for (const auto& kept : m_overtaken)
        if (kept->IsSame(*volume)) return;
    m_overtaken.push_back(std::move(volume));
}

void CPartitionEXT2SearchController::TakePartitionsFoundLate(std::span<const FoundPartitionExtent> found,
                                                             std::vector<CLostPartitionRecord>& records)
{
    (void)records;
    for (const FoundPartitionExtent& extent : found)
        if (!extent.firstSectorsStoodIn) m_ownStarts.push_back(extent.start);
}

void CPartitionEXT2SearchController::TakeVolumesWithoutRecord(
    std::vector<std::unique_ptr<CSearchedPartitionInfo>>& volumes)
{
    // Where this volume's own record was reported (no volume found at its start before), it is judged as that.
    for (auto& volume : m_overtaken)
        if (std::find(m_ownStarts.begin(), m_ownStarts.end(), volume->u64StartSector) != m_ownStarts.end())
            volumes.push_back(std::move(volume));
    m_overtaken.clear();
    m_ownStarts.clear();
}
