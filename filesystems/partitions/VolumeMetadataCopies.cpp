// Copies standing in for a volume's unreadable metadata sectors.
#include "filesystems/partitions/VolumeMetadataCopies.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CBasicPartitionDevice.h"
#include "core/devices/CReadLossScope.h"
#include "filesystems/ext2/CExt2SuperBlock.h"
#include "filesystems/ext2/Ext2Structures.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kFat32BootCopySector = 6;
constexpr uint64_t kSuperBlockSector = 2; // 1024 bytes in, in 512-byte units
constexpr size_t kSuperBlockBytes = 1024;
constexpr size_t kGroupNumberOffset = 90;
constexpr size_t kNtfsTotalSectorsOffset = 0x28;

// Reads count sectors from first; false when the read failed or gave any sector as zeros.
bool ReadWhole(IStorageDevice* device, std::vector<uint8_t>& bytes, uint64_t first, uint64_t count)
{
    const uint64_t size = uint64_t(device->GetSectorSize());
    if (count == 0 || first >= device->GetSectorCount() || count > device->GetSectorCount() - first) return false;
    bytes.assign(size_t(size * count), 0);
    CReadLossScope losses;
    return device->ReadSectors(bytes.data(), first, count) && losses.Empty();
}

bool IsNtfsBootSector(const std::vector<uint8_t>& bytes)
{
    static constexpr uint8_t kOemId[] = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
    bytes::ByteReader r(bytes);
    const std::span<const uint8_t> oem = r.span(3, sizeof kOemId);
    const uint16_t signature = r.u16le(510);
    return r && std::equal(oem.begin(), oem.end(), std::begin(kOemId), std::end(kOemId)) && signature == 0xAA55;
}

// The NTFS boot sector's volume ends at most a few sectors before the copy's sector, as the copy in the last
// sector of a partition lies just past its volume; a copy belonging to a volume further in does not.
bool DescribesVolumeEndingBefore(const std::vector<uint8_t>& bytes, uint64_t copySector)
{
    constexpr uint64_t kSlack = 8;
    bytes::ByteReader r(bytes);
    const uint64_t total = r.u64le(kNtfsTotalSectorsOffset);
    return r && total <= copySector && copySector - total <= kSlack;
}

VolumeMetadataCopy CopyAt(uint64_t firstSector, std::vector<uint8_t> bytes)
{
    VolumeMetadataCopy copy;
    copy.firstSector = firstSector;
    copy.bytes = std::move(bytes);
    return copy;
}

// Whether the FAT32 boot sector's copy read at sector 6 belongs to a volume that starts at sector 0 of this one:
// it says that its copy lies there and its volume fits.
bool IsFat32CopyOfThisVolume(const std::vector<uint8_t>& copy, int32_t sectorSize, uint64_t volumeSectors)
{
    constexpr size_t kBackupBootSectorOffset = 0x32;
    const CFATDBR boot(copy, sectorSize);
    bytes::ByteReader r(copy);
    return boot.IsValid() && boot.GetFATType() == kFsKindFat32 &&
           r.u16le(kBackupBootSectorOffset) == kFat32BootCopySector && r && boot.GetTotalSectors() <= volumeSectors;
}

// The boot sector is unreadable, or reads as no boot sector (wiped): its FAT32 copy at sector 6, or NTFS's copy
// in the last sector when the volume it describes ends just before it. A boot sector that cannot be read and
// has no copy is counted unreadable; one that reads is not.
VolumeMetadataCopy BootSectorCopy(IStorageDevice* volume, int32_t sectorSize, bool primaryRead)
{
    const char* why = primaryRead ? "is no boot sector" : "is unreadable";
    std::vector<uint8_t> copy;
    const uint64_t sectors = volume->GetSectorCount();
    if (ReadWhole(volume, copy, kFat32BootCopySector, 1) && IsFat32CopyOfThisVolume(copy, sectorSize, sectors)) {
        LogInfo("Volume: its boot sector %s; read by the FAT32 boot sector's copy", why);
        return CopyAt(0, std::move(copy));
    }
    if (sectors > 1 && ReadWhole(volume, copy, sectors - 1, 1) && IsNtfsBootSector(copy) &&
        DescribesVolumeEndingBefore(copy, sectors - 1)) {
        LogInfo("Volume: its boot sector %s; read by NTFS's backup boot sector", why);
        return CopyAt(0, std::move(copy));
    }
    VolumeMetadataCopy none;
    none.unreadableSectors = primaryRead ? 0 : 1;
    return none;
}

// The first sector of the first FAT is unreadable: the same sector of the second FAT.
VolumeMetadataCopy FatTableCopy(IStorageDevice* volume, const CFATDBR& boot)
{
    VolumeMetadataCopy found;
    if (boot.GetBytesPerSector() != uint32_t(volume->GetSectorSize())) return found;
    const uint64_t first = boot.GetReservedSectors();
    std::vector<uint8_t> sector;
    if (ReadWhole(volume, sector, first, 1)) return found;
    if (boot.GetNumberOfFATs() >= 2 && ReadWhole(volume, sector, first + boot.GetSectorsPerFAT(), 1)) {
        LogInfo("Volume: the first sector of its first FAT is unreadable; read by the second FAT's");
        return CopyAt(first, std::move(sector));
    }
    found.unreadableSectors = boot.GetNumberOfFATs() >= 2 ? 2 : 1;
    return found;
}

// Where mke2fs may have put a backup superblock when the primary, which tells the layout, cannot be read. The
// candidates are tried nearest first within a bound, each confirmed by its magic, its block size, its group
// number and group size fields and a file system that fits the volume.
class BackupSuperBlockSearch {
public:
    explicit BackupSuperBlockSearch(IStorageDevice* volume)
        : m_volume(volume), m_volumeBytes(volume->GetSectorCount() * 512)
    {
    }

    // The copy read, or false. The usual layouts first (8 x block size blocks per group, the groups that keep a
    // copy with and without sparse_super), then, when everyLayout, group 1 of every group size mke2fs -g allows.
    bool Find(std::vector<uint8_t>& copy, bool everyLayout)
    {
        static constexpr uint64_t kGroups[] = {1, 2, 3, 4, 5, 7, 9, 25, 27, 49, 81, 125, 243, 343};
        for (const uint64_t group : kGroups)
            for (const uint32_t blockSize : kBlockSizes)
                if (Probe(blockSize, uint64_t(blockSize) * 8, group, copy)) return true;
        if (!everyLayout) return false;
        for (const uint32_t blockSize : kBlockSizes)
            for (uint64_t perGroup = uint64_t(blockSize) * 8 - 8; perGroup >= kMinBlocksPerGroup; perGroup -= 8)
                if (Probe(blockSize, perGroup, 1, copy)) return true;
        return false;
    }
    uint64_t Probes() const { return m_probes; }

private:
    static constexpr uint32_t kBlockSizes[] = {1024, 2048, 4096};
    static constexpr uint64_t kMinBlocksPerGroup = ext2::kMinBlocksPerGroup;
    // Every layout above is at most this many reads; a volume whose reads keep failing ends the search sooner.
    static constexpr uint64_t kMaxProbes = 8192;
    static constexpr uint64_t kMaxFailedProbes = 64;

    bool Probe(uint32_t blockSize, uint64_t perGroup, uint64_t group, std::vector<uint8_t>& copy)
    {
        const uint64_t firstDataBlock = blockSize == 1024 ? 1 : 0;
        const uint64_t block = group * perGroup + firstDataBlock;
        const uint64_t byte = block * blockSize;
        if (byte + kSuperBlockBytes > m_volumeBytes || m_probes >= kMaxProbes || m_failed >= kMaxFailedProbes)
            return false;
        ++m_probes;
        if (!ReadWhole(m_volume, copy, byte / 512, kSuperBlockBytes / 512)) {
            ++m_failed;
            return false;
        }
        const CExt2SuperBlock superBlock{std::span<const uint8_t>(copy)};
        const ext2_super_block& record = superBlock.Record();
        return superBlock.IsValid() && superBlock.GetBlockSize() == blockSize &&
               record.s_blocks_per_group == perGroup && record.s_block_group_nr == group &&
               record.s_first_data_block == firstDataBlock && block < record.s_blocks_count &&
               superBlock.GetSizeInBytes() <= m_volumeBytes;
    }

    IStorageDevice* m_volume;
    uint64_t m_volumeBytes;
    uint64_t m_probes = 0;
    uint64_t m_failed = 0;
};

// The primary superblock is unreadable, or reads as no superblock (wiped): a backup superblock, as the primary
// (group 0). A wiped primary is looked for in the usual layouts only, as every volume that holds no file system
// the analysers know comes here.
VolumeMetadataCopy SuperBlockCopy(IStorageDevice* volume)
{
    VolumeMetadataCopy found;
    std::vector<uint8_t> primary;
    if (volume->GetSectorSize() != 512) return found;
    const bool primaryRead = ReadWhole(volume, primary, kSuperBlockSector, 2);
    if (primaryRead && CExt2SuperBlock{std::span<const uint8_t>(primary)}.IsValid()) return found;
    BackupSuperBlockSearch search(volume);
    std::vector<uint8_t> copy;
    if (search.Find(copy, !primaryRead)) {
        copy[kGroupNumberOffset] = 0;
        copy[kGroupNumberOffset + 1] = 0;
        copy.resize(kSuperBlockBytes);
        LogInfo("Volume: its primary superblock %s; read by a backup one (%u blocks per group, %llu probes)",
                primaryRead ? "is no superblock" : "is unreadable",
                unsigned(CExt2SuperBlock{std::span<const uint8_t>(copy)}.Record().s_blocks_per_group),
                static_cast<unsigned long long>(search.Probes()));
        found.firstSector = kSuperBlockSector;
        found.bytes = std::move(copy);
        return found;
    }
    // Said unreadable only when nothing else at the start shows another file system.
    if (!primaryRead) found.unreadableSectors = 2;
    return found;
}

} // namespace

VolumeMetadataCopy FindVolumeMetadataCopy(IStorageDevice* volume)
{
    if (!volume || volume->GetSectorCount() < 8) return {};
    const int32_t sectorSize = volume->GetSectorSize();
    std::vector<uint8_t> boot;
    if (!ReadWhole(volume, boot, 0, 1)) return BootSectorCopy(volume, sectorSize, false);
    const CFATDBR fat(boot, sectorSize);
    if (fat.IsValid()) return FatTableCopy(volume, fat);
    if (IsNtfsBootSector(boot)) return {};
    // A first sector that reads but is no boot sector: wiped, with a copy that agrees with the volume's start;
    // else perhaps an ext2 volume, whose superblock lies further in.
    VolumeMetadataCopy bootCopy = BootSectorCopy(volume, sectorSize, true);
    if (!bootCopy.bytes.empty()) return bootCopy;
    return SuperBlockCopy(volume);
}

std::unique_ptr<IStorageDevice> ReadThroughCopy(std::unique_ptr<IStorageDevice> volume, VolumeMetadataCopy copy)
{
    if (!volume || copy.bytes.empty()) return nullptr;
    return std::make_unique<CStandInSectorsDevice>(std::move(volume), copy.firstSector, std::move(copy.bytes));
}

VolumeMetadataReading ReadVolumeMetadataThroughCopies(IStorageDevice* volume)
{
    VolumeMetadataReading reading;
    VolumeMetadataCopy copy = FindVolumeMetadataCopy(volume);
    reading.unreadableSectors = copy.unreadableSectors;
    if (!copy.bytes.empty())
        reading.standIn = ReadThroughCopy(std::make_unique<CBasicPartitionDevice>(volume, 0, volume->GetSectorCount()),
                                          std::move(copy));
    return reading;
}
