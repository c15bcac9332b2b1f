// Files of an older volume over the clusters a newer one of another file system wrote.
#include "filesystems/partitions/NewerVolumeClusters.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/common/CLostSearchVolumes.h"
#include "filesystems/ext2/CExt2FileSystem.h"
#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/ext2/Ext2Structures.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATDirSectorInfo.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsOverwrittenFiles.h"
#include "filesystems/partitions/NewerFatVolumeClaims.h"
#include "filesystems/partitions/PartitionTableStarts.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

// Clusters of a newer volume that are judged at most (4 TiB of 512-byte clusters): a bitmap of 1 GiB.
constexpr uint64_t kMaxNewerClusters = 1ull << 33;

// Where an ext2 superblock holds its magic number.
constexpr uint64_t kExt2MagicOffset = 56;

// Whether an ext2 volume's own superblock, 1024 bytes into it, is gone (the volume was found by a copy further
// on): what formatted the disk again wrote its own first sectors there, an ext2 made in place its own superblock.
// False when it is there or cannot be read.
bool LostItsExt2SuperBlock(const CSearchedPartitionInfo& partition, IStorageDevice* device)
{
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    if (sectorSize == 0 || sectorSize > 1024 * 64) return false;
    const uint64_t at = partition.u64StartSector + 1024 / sectorSize;
    const size_t within = size_t(1024 % sectorSize);
    std::vector<uint8_t> bytes;
    if (at < partition.u64StartSector || !NtfsReadBytesAt(device, at, within + 1024, bytes)) return false;
    bytes::ByteReader reader(bytes);
    if (reader.u16le(within + kExt2MagicOffset) != ext2::kMagic) return reader.ok();
    // The magic alone does not tell another volume's superblock from this one's; without a copy of its own to
    // compare with (none loaded yet), the one there is taken as its own.
    const auto* ext2 = dynamic_cast<const CExt2SearchedPartitionInfo*>(&partition);
    if (!ext2 || bytes.size() < within + 1024) return false;
    const CExt2SuperBlock own = ext2->Normalised();
    if (!own.IsValid()) return false;
    CExt2SuperBlock there{std::span<const uint8_t>(bytes).subspan(within, 1024)};
    there.Normalise();
    return !there.IsSame(own);
}

// Whether partition lost its own boot sector or superblock: a volume another one may have been formatted over.
bool LostItsBootSector(const CSearchedPartitionInfo& partition, IStorageDevice* device)
{
    if (partition.GetKind() == kSearchedPartitionFAT)
        return !(static_cast<const CFATSearchedPartitionInfo&>(partition).GetFlags() & kFATFlagsAnyBoot);
    if (partition.GetKind() == kSearchedPartitionNTFS) {
        // Found by the boot sector copy at its end, or by its $MFT: its own first sector holds another's now.
        std::vector<uint8_t> sector;
        CNTFSDBR boot;
        return NtfsReadBytesAt(device, partition.u64StartSector, CNTFSDBR::kSize, sector) && !boot.Attach(sector);
    }
    return partition.GetKind() == kSearchedPartitionExt2 && LostItsExt2SuperBlock(partition, device);
}

// The compatible feature of an ext2 volume that keeps descriptor blocks in reserve behind each descriptor table.
constexpr uint32_t kExt2ResizeInode = 0x0010;

// Read-only features of an ext2 volume (group checksums, metadata checksums) under which its inode tables may be
// left as they were when it was made, to be zeroed later.
constexpr uint32_t kExt2LazyInodeTables = 0x0010 | 0x0400;

// The first blocks of an ext2 volume, which making it wrote whole and none of its files can hold: the boot block
// and superblock, the descriptor and reserved descriptor blocks up to the first group's bitmaps and inode table,
// those bitmaps, and that inode table where it was zeroed then. Blocks of the volume; the volume's own superblock
// may be gone: its layout is the copy's it was found by.
struct Ext2FirstMetadata {
    uint64_t blockSize = 0;
    uint64_t descriptorsEnd = 0; // the blocks before it: boot block, superblock and descriptor blocks
    bool groupKnown = false;     // whether the first group's entry gives a layout to go by (the rest below)
    uint64_t firstOwn = 0;       // the reserved descriptor blocks end there
    uint64_t blockBitmap = 0;
    uint64_t inodeBitmap = 0;
    uint64_t inodeTable = 0;
    uint64_t tableBlocks = 0; // 0 where the inode table may have been left as it was, to be zeroed later
    uint64_t groupEnd = 0;

    bool Holds(uint64_t block) const
    {
        if (block >= groupEnd) return false;
        if (block < descriptorsEnd) return true;
        if (!groupKnown) return false;
        return block < firstOwn || block == blockBitmap || block == inodeBitmap ||
               (block >= inodeTable && block - inodeTable < tableBlocks);
    }
};

// The first blocks of the ext2 volume partition (see Ext2FirstMetadata); none when it is no ext2 volume or its
// superblock gives no layout.
std::optional<Ext2FirstMetadata> Ext2FirstMetadataOf(const CSearchedPartitionInfo& partition)
{
    const auto* ext2 = dynamic_cast<const CExt2SearchedPartitionInfo*>(&partition);
    if (!ext2) return std::nullopt;
    const CExt2SuperBlock superBlock = ext2->Normalised();
    const ext2_super_block& sb = superBlock.Record();
    Ext2FirstMetadata out;
    out.blockSize = superBlock.GetBlockSize();
    if (!superBlock.IsValid() || out.blockSize == 0 || sb.s_blocks_per_group == 0) return std::nullopt;
    out.groupEnd = std::min<uint64_t>(uint64_t(sb.s_first_data_block) + sb.s_blocks_per_group, sb.s_blocks_count);
    const uint64_t descriptorBlocks =
        (superBlock.GetGroupCount() * ext2::kGroupDescriptorSize + out.blockSize - 1) / out.blockSize;
    out.descriptorsEnd = sb.s_first_data_block + descriptorBlocks + 1;
    if (ext2->GetDescriptors().empty()) return out;
    const Ext2GroupDescriptor& group = ext2->GetDescriptors().front();
    const uint64_t groupEnd = uint64_t(sb.s_first_data_block) + sb.s_blocks_per_group;
    out.firstOwn = std::min({group.blockBitmap, group.inodeBitmap, group.inodeTable});
    // A first group whose bitmaps or table lie before its descriptors end or past it is no layout to go by.
    if (out.firstOwn < out.descriptorsEnd || group.blockBitmap >= groupEnd || group.inodeBitmap >= groupEnd ||
        group.inodeTable >= groupEnd)
        return out;
    out.groupKnown = true;
    out.blockBitmap = group.blockBitmap;
    out.inodeBitmap = group.inodeBitmap;
    out.inodeTable = group.inodeTable;
    if (!(sb.s_feature_ro_compat & kExt2LazyInodeTables))
        out.tableBlocks =
            (uint64_t(sb.s_inodes_per_group) * superBlock.GetInodeSize() + out.blockSize - 1) / out.blockSize;
    return out;
}

// Whether device sector lies in the first blocks of the ext2 volume partition (see Ext2FirstMetadata).
bool InExt2FirstMetadata(const CSearchedPartitionInfo& partition, uint64_t sector, uint64_t sectorSize)
{
    if (sector < partition.u64StartSector || sectorSize == 0 ||
        sector - partition.u64StartSector > UINT64_MAX / sectorSize)
        return false;
    const std::optional<Ext2FirstMetadata> first = Ext2FirstMetadataOf(partition);
    return first && first->Holds((sector - partition.u64StartSector) * sectorSize / first->blockSize);
}

// The clusters of the FAT volume that lie before end (a device sector): never more than a FAT can number.
uint64_t NewerFatClusters(const CFATSearchedPartitionInfo& fat, uint64_t end)
{
    const uint64_t start = fat.u64StartSector;
    const uint64_t dataStart = fat.u64DataAreaStartSector;
    const uint64_t spc = fat.GetSectorsPerCluster();
    const uint64_t volumeEnd = std::min(end, start + fat.u64SectorsCount < start ? end : start + fat.u64SectorsCount);
    if (spc == 0 || volumeEnd <= dataStart) return 0;
    return std::min<uint64_t>({(volumeEnd - dataStart + spc - 1) / spc, 0x0FFFFFF6, kMaxNewerClusters});
}

// A FAT volume known by its folders alone, no boot sector or table copy of it left, in the partition the table
// begins at tableStart over the older volume: making it wrote its reserved sectors, tables and root from there on
// (the newer volume made there since took them), and a freshly made FAT hands its clusters out in order, so every
// cluster up to the furthest its folders name was written in doubt (see AddFatFolderNamedClaims). False when its
// data area does not follow tableStart or no folder of it is found.
bool AddFatFoundByFolders(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, uint64_t tableStart,
                          uint64_t end, CVolumeSectorClaims& out)
{
    const uint64_t dataStart = fat.u64DataAreaStartSector;
    if (tableStart >= dataStart || tableStart >= end || dataStart - tableStart > kMaxNewerClusters) return false;
    if (!AddFatFolderNamedClaims(fat, device, NewerFatClusters(fat, end), out)) return false;
    out.AddVolume(tableStart, 1, std::vector<bool>(size_t(dataStart - tableStart), true));
    return true;
}

// The FAT volume found by its boot sector and a table copy, beginning at or before the older volume's start
// (never inside its files) and reaching into it: its boot sector, tables and root, and every cluster its table
// gives to a chain or marks bad, and in doubt every other cluster its allocator handed out since it was made (see
// AddFatHandedOutClaims). One found without its boot sector, by a table copy, is newer only where that copy
// lies in the first blocks the older ext2 volume's making wrote whole (see InExt2FirstMetadata): none of its files
// could have held a table there, so what wrote it came after; its tables and root, from that copy on, are its own.
// False when it is none of that or no table copy can be read.
// With madeOver, the FAT volume is known to be newer than the older one already (its boot sector in the data of a
// file in use there, or the partition table begins a partition with it, see AddVolumesMadeOverKeptVolume): its
// boot sector, tables and root are newer than that volume, or its tables and root from its first table copy on
// when its boot sector is gone.
// With tableStart, where the partition table begins the partition a FAT volume found without its boot sector was
// made in: making it wrote its reserved sectors from there on. One known by its folders alone is judged by them
// (see AddFatFoundByFolders).
bool AddFatVolume(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, const CSearchedPartitionInfo& older,
                  uint64_t end, CVolumeSectorClaims& out, bool madeOver = false,
                  std::optional<uint64_t> tableStart = std::nullopt)
{
    const uint32_t flags = fat.GetFlags();
    const uint64_t start = fat.u64StartSector;
    const uint64_t dataStart = fat.u64DataAreaStartSector;
    const uint64_t spc = fat.GetSectorsPerCluster();
    // Found without its boot sector or a table copy of its own, the table copies its folders were read with are
    // the ones it is judged by, once the partition table has shown it newer.
    const uint32_t copies = flags & kFATFlagsAnyBoot || !madeOver
                                ? kFATFlagFoundFAT1 | kFATFlagFoundFAT2
                                : kFATFlagFoundFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT1 | kFATFlagUseFAT2;
    if (spc == 0 || dataStart < start) return false;
    if (!(flags & (kFATFlagsAnyBoot | copies)))
        return madeOver && tableStart && AddFatFoundByFolders(fat, device, *tableStart, end, out);
    if (!(flags & copies)) return false;
    uint64_t from = start;
    if (!(flags & kFATFlagsAnyBoot)) {
        const uint64_t first = start + fat.GetReservedSectors();
        const uint64_t copy = flags & (kFATFlagFoundFAT1 | kFATFlagUseFAT1) ? first : first + fat.GetSectorsPerFAT();
        if (copy >= dataStart || (!madeOver && !InExt2FirstMetadata(older, copy, uint64_t(device->GetSectorSize()))))
            return false;
        from = madeOver && tableStart && *tableStart <= copy ? *tableStart : copy;
    } else if (start > older.u64StartSector && !madeOver) {
        return false;
    }
    if (from >= end || dataStart - from > kMaxNewerClusters) return false;
    const std::unique_ptr<CDoubleFATTable> table =
        CreateDoubleFATTable(device, start + fat.GetReservedSectors(), fat.nFileSystemKind, fat.GetSectorsPerFAT(),
                             flags & kFATFlagUseFAT1, flags & kFATFlagUseFAT2);
    if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) return false;
    const uint64_t clusters = NewerFatClusters(fat, end);
    std::vector<bool> held(size_t(clusters), false);
    for (uint64_t i = 0; i < clusters; ++i)
        held[size_t(i)] = table->GetNextCluster(uint32_t(i + 2)) != fat::kNoInformation;
    out.AddVolume(from, 1, std::vector<bool>(size_t(dataStart - from), true));
    AddFatDeletedEntryClaims(fat, device, *table, held, out);
    AddFatHandedOutClaims(fat, device, held, out);
    out.AddVolume(dataStart, spc, std::move(held));
    return true;
}

// The NTFS volume whose boot sector lies at one of the found partition's starts, at or before dataStart (a
// volume formatted over another begins where that one did, never inside its files: an image of a volume kept
// in one of them is that file's data): the clusters its $Bitmap marks and those of every file its $MFT holds
// or held, up to the cluster that reaches past end (a device sector), and in doubt those its bitmap's
// unreadable sectors speak for, those among its files' where files its records held before the ones they hold
// now lay, and those the records of an earlier $MFT past its own name (see NtfsRecordTraces): what lies there
// may be gone. One whose $MFT or bitmap cannot be found is known by its boot sector alone, which still says where
// it lies: its boot sector and the copy past its last cluster are claimed, and it is placed all the same (a volume
// made over another may have wiped all it did not keep). False when no boot sector there reads as its own.
bool AddNtfsVolume(const CSearchedPartitionInfo& ntfs, IStorageDevice* device, uint64_t dataStart, uint64_t end,
                   CVolumeSectorClaims& out)
{
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    // The first boot sector read whose $MFT or bitmap could not be: its start, cluster sectors and claims.
    std::optional<std::tuple<uint64_t, uint64_t, std::vector<bool>>> bootOnly;
    for (const uint64_t start : {ntfs.u64DataAreaStartSector, ntfs.u64StartSector}) {
        std::vector<uint8_t> sector;
        CNTFSDBR boot;
        if (start >= end || start > dataStart || !NtfsReadBytesAt(device, start, CNTFSDBR::kSize, sector) ||
            !boot.Attach(sector))
            continue;
        const uint64_t clusterBytes = uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster();
        if (clusterBytes == 0 || clusterBytes % sectorSize != 0) continue;
        const uint64_t sectorsPerCluster = clusterBytes / sectorSize;
        const uint64_t own = uint64_t(boot.GetTotalSectors()) * boot.GetBytesPerSector() / clusterBytes + 1;
        const uint64_t reach = (end - start + sectorsPerCluster - 1) / sectorsPerCluster;
        const uint64_t clusters = std::min({own, reach, kMaxNewerClusters});
        if (clusters == 0) continue;
        std::vector<bool> bits(size_t(clusters), false);
        std::vector<bool> unread, records(size_t(clusters), false);
        NtfsRecordTraces traces;
        // The boot sector and its copy past the last cluster are the volume's too.
        const auto markBootSectors = [&](std::vector<bool>& into) {
            into[0] = true;
            if (own - 1 < into.size()) into[size_t(own - 1)] = true;
        };
        if (!MarkOtherVolumeClusters(device, start, boot, clusterBytes, bits, false, &unread, &records, &traces)) {
            if (!bootOnly) {
                std::vector<bool> boots(size_t(clusters), false);
                markBootSectors(boots);
                bootOnly.emplace(start, sectorsPerCluster, std::move(boots));
            }
            continue;
        }
        out.AddVolume(start, sectorsPerCluster, std::move(records), CVolumeSectorClaims::Claim::kRecords);
        for (std::vector<bool>* traced : {&traces.freed, &traces.earlier})
            if (std::find(traced->begin(), traced->end(), true) != traced->end())
                out.AddVolume(start, sectorsPerCluster, std::move(*traced), CVolumeSectorClaims::Claim::kHeld);
        markBootSectors(bits);
        out.AddVolume(start, sectorsPerCluster, std::move(bits));
        // Where its bitmap could not be read, it may hold clusters no record read names.
        if (!unread.empty())
            out.AddVolume(start, sectorsPerCluster, std::move(unread), CVolumeSectorClaims::Claim::kHeld);
        return true;
    }
    if (!bootOnly) return false;
    auto& [start, sectorsPerCluster, boots] = *bootOnly;
    out.AddVolume(start, sectorsPerCluster, std::move(boots));
    return true;
}

// A stretch of device sectors: [first, first + count).
struct SectorStretch {
    uint64_t first = 0;
    uint64_t count = 0;
};

// Blocks an ext2 block map keeps right in its inode (the direct ones), before the first indirect block.
constexpr uint64_t kExt2DirectBlocks = 12;

// Free blocks of an ext2 volume read at a time when looking for what its freed files left.
constexpr uint64_t kExt2FreeBlocksPerRead = 256;

// The blocks one block of an ext2 volume of blocksCount blocks names when it reads as one of its indirect blocks
// written where its allocator laid a file in a row: block numbers in ascending order, the first the block right
// past this one, each within the volume, and only zeros after the last. Empty when it reads as none.
std::vector<uint32_t> IndirectBlockNamesInARow(std::span<const uint8_t> bytes, uint64_t block, uint64_t blocksCount)
{
    bytes::ByteReader reader(bytes);
    std::vector<uint32_t> names;
    const size_t entries = bytes.size() / 4;
    size_t i = 0;
    for (; i < entries; ++i) {
        const uint32_t name = reader.u32le(uint64_t(i) * 4);
        if (name == 0) break;
        if (name >= blocksCount || (names.empty() ? name != block + 1 : name <= names.back())) return {};
        names.push_back(name);
    }
    for (; i < entries; ++i)
        if (reader.u32le(uint64_t(i) * 4) != 0) return {};
    if (!reader.ok()) return {};
    return names;
}

// What the free blocks of the ext2 volume fs (those not set in inUse, its bitmaps' marks, of the first blocks
// of it that inUse covers) still show of the files it freed since: a free block that reads as one of its indirect
// blocks (see IndirectBlockNamesInARow) was written by a file of it, and so were the blocks it names and, the file
// laid in a row, the direct blocks before it, the free blocks right before it (up to the number a block map keeps
// in its inode). Its allocator hands blocks out again: an older volume's data there was written over by a file
// since freed, which no inode names any more. Marked in freed (sized as inUse). Blocks that cannot be read show
// nothing. With wanted (sized as inUse), only the free blocks it marks are read: those where a trace would
// speak for the blocks that matter.
void MarkExt2FreedFileTraces(CExt2FileSystem& fs, const std::vector<bool>& inUse, std::vector<bool>& freed,
                             const std::vector<bool>* wanted = nullptr)
{
    const uint64_t blockSize = fs.GetBlockSize();
    const uint64_t blocksCount = fs.GetSuperBlock().Record().s_blocks_count;
    const uint64_t blocks = inUse.size();
    freed.assign(inUse.size(), false);
    const auto read = [&](uint64_t block) { return !inUse[size_t(block)] && (!wanted || (*wanted)[size_t(block)]); };
    std::vector<uint8_t> buffer;
    for (uint64_t first = 0; first < blocks;) {
        if (!read(first)) {
            ++first;
            continue;
        }
        uint64_t count = 1;
        while (count < kExt2FreeBlocksPerRead && first + count < blocks && read(first + count)) ++count;
        buffer.resize(size_t(count * blockSize));
        // Where the whole stretch cannot be read, each of its blocks is read on its own: one failing sector leaves
        // out only its block.
        std::vector<bool> unread(size_t(count), false);
        try {
            fs.ReadBlocks(buffer.data(), first, count);
        } catch (const std::exception&) {
            for (uint64_t k = 0; k < count; ++k) {
                try {
                    fs.ReadBlocks(buffer.data() + k * blockSize, first + k, 1);
                } catch (const std::exception&) {
                    unread[size_t(k)] = true;
                }
            }
        }
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t block = first + k;
            if (unread[size_t(k)]) continue;
            const std::vector<uint32_t> names = IndirectBlockNamesInARow(
                std::span<const uint8_t>(buffer).subspan(size_t(k * blockSize), size_t(blockSize)), block, blocksCount);
            if (names.empty()) continue;
            freed[size_t(block)] = true;
            for (const uint32_t name : names)
                if (name < blocks && !inUse[name]) freed[name] = true;
            for (uint64_t before = block;
                 before > 0 && block - before < kExt2DirectBlocks && !inUse[size_t(before - 1)]; --before)
                freed[size_t(before - 1)] = true;
        }
        first += count;
    }
}

// The ext2 volume found with its own superblock in place, beginning at or before olderStart (where the older
// volume's data begins: an ext2 image kept in one of its files begins past that) and reaching into it: every block its groups' block bitmaps mark (its superblock copies, descriptors, bitmaps,
// inode tables and its files' blocks, whether or not they were written whole), the whole of a group whose bitmap
// cannot be read or is not that group's, and the free blocks its files freed since still show they wrote (see
// MarkExt2FreedFileTraces). False when it cannot be opened or its blocks are no whole device sectors.
// With throughCopy, a volume whose own superblock is gone (another formatted at its start since) but which is known
// to be newer than the older one already is read through the superblock copy and descriptors it was found by.
// With olderFiles (the device sectors of the older volume's files), only what speaks for those is looked for.
bool AddExt2Volume(const CSearchedPartitionInfo& ext2, IStorageDevice* device, uint64_t olderStart, uint64_t end,
                   CVolumeSectorClaims& out, bool throughCopy = false,
                   const std::vector<SectorStretch>* olderFiles = nullptr)
{
    const uint64_t start = ext2.u64StartSector;
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    if (start > olderStart || start >= end || sectorSize < 512 || sectorSize % 512 != 0 ||
        start > UINT64_MAX / sectorSize)
        return false;
    const auto* found = dynamic_cast<const CExt2SearchedPartitionInfo*>(&ext2);
    const bool lost = LostItsExt2SuperBlock(ext2, device);
    if (lost && (!throughCopy || !found || !found->IsTableComplete() || !found->IsTableValid())) return false;
    IStorageDevice* view = device->GetAs512SectorDevice();
    if (!view) return false;
    try {
        const uint64_t viewStart = start * (sectorSize / 512);
        std::unique_ptr<CExt2FileSystem> opened =
            lost ? std::make_unique<CExt2FileSystem>(view, viewStart, found->Normalised(), &found->GetDescriptors())
                 : std::make_unique<CExt2FileSystem>(view, viewStart + 2);
        CExt2FileSystem& fs = *opened;
        const ext2_super_block& sb = fs.GetSuperBlock().Record();
        const uint64_t blockSize = fs.GetBlockSize();
        if (blockSize == 0 || blockSize % sectorSize != 0 || sb.s_blocks_per_group == 0) return false;
        const uint64_t sectorsPerBlock = blockSize / sectorSize;
        const uint64_t reach = (end - start + sectorsPerBlock - 1) / sectorsPerBlock;
        const uint64_t blocks = std::min({uint64_t(sb.s_blocks_count), reach, kMaxNewerClusters});
        if (blocks == 0) return false;
        std::vector<bool> held(size_t(blocks), false);
        // The boot area and superblock before the first group.
        for (uint64_t b = 0; b <= sb.s_first_data_block && b < blocks; ++b) held[size_t(b)] = true;
        std::vector<uint8_t> bitmap(static_cast<size_t>(blockSize));
        const uint64_t descriptorBlocks = (fs.GetGroupCount() * ext2::kGroupDescriptorSize + blockSize - 1) / blockSize;
        const uint64_t reservedBlocks = (sb.s_feature_compat & kExt2ResizeInode) ? sb.s_reserved_gdt_blocks : 0;
        for (uint64_t group = 0; group < fs.GetGroupCount(); ++group) {
            const uint64_t groupStart = sb.s_first_data_block + group * uint64_t(sb.s_blocks_per_group);
            if (groupStart >= blocks) break;
            const uint64_t groupEnd = std::min<uint64_t>(groupStart + sb.s_blocks_per_group, blocks);
            const Ext2GroupDescriptor& descriptor = fs.GetGroupDescriptor(group);
            bool read = descriptor.blockBitmap != 0 && fs.IsValidBlock(descriptor.blockBitmap);
            if (read) {
                try {
                    fs.ReadBlocks(bitmap.data(), descriptor.blockBitmap, 1);
                } catch (const std::exception&) {
                    read = false;
                }
            }
            // A bitmap that does not mark the group's own bitmaps and inode table is not this volume's.
            for (const uint32_t own : {descriptor.blockBitmap, descriptor.inodeBitmap, descriptor.inodeTable}) {
                if (!read || own < groupStart || own - groupStart >= sb.s_blocks_per_group) continue;
                const uint64_t bit = own - groupStart;
                if (bit / 8 >= bitmap.size() || ((bitmap[size_t(bit / 8)] >> (bit % 8)) & 1) == 0) read = false;
            }
            for (uint64_t b = groupStart; b < groupEnd; ++b) {
                const uint64_t bit = b - groupStart;
                held[size_t(b)] = !read || (bit / 8 < bitmap.size() && ((bitmap[size_t(bit / 8)] >> (bit % 8)) & 1));
            }
            // The descriptor blocks a copy's group keeps in reserve for growing the volume: its bitmap marks them,
            // but making it wrote only the first group's (they list where the copies' lie); a copy's are written
            // when the volume grows into them, and then count among its descriptor blocks.
            if (group == 0 || !read || !CExt2FileSystem::GroupHasSuperBlockCopy(fs.GetSuperBlock(), group)) continue;
            const uint64_t reserveFrom = groupStart + 1 + descriptorBlocks;
            for (uint64_t b = reserveFrom; b < reserveFrom + reservedBlocks && b < groupEnd; ++b)
                held[size_t(b)] = false;
        }
        // Files it freed since wrote where its bitmaps mark nothing now: what their blocks still show of them.
        // A block of an older file is spoken for by an indirect block that lies before it by at most the block
        // numbers one holds, or by one right past the direct blocks before that.
        std::optional<std::vector<bool>> wanted;
        if (olderFiles) {
            wanted.emplace(held.size(), false);
            const uint64_t before = blockSize / 4;
            for (const SectorStretch& stretch : *olderFiles) {
                if (stretch.count == 0 || stretch.first > UINT64_MAX - stretch.count ||
                    stretch.first + stretch.count <= start)
                    continue;
                const uint64_t firstBlock = (std::max(stretch.first, start) - start) / sectorsPerBlock;
                const uint64_t lastBlock = (stretch.first + stretch.count - 1 - start) / sectorsPerBlock;
                if (firstBlock >= blocks) continue;
                const uint64_t from = firstBlock > before ? firstBlock - before : 0;
                const uint64_t to = std::min(blocks - 1, std::min(lastBlock, blocks) + kExt2DirectBlocks);
                for (uint64_t b = from; b <= to; ++b) (*wanted)[size_t(b)] = true;
            }
        }
        std::vector<bool> freed;
        MarkExt2FreedFileTraces(fs, held, freed, wanted ? &*wanted : nullptr);
        for (size_t b = 0; b < held.size(); ++b)
            if (freed[b]) held[b] = true;
        out.AddVolume(start, sectorsPerBlock, std::move(held), CVolumeSectorClaims::Claim::kHeld);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

uint64_t ClustersOf(uint64_t bytes, uint64_t clusterBytes)
{
    return bytes / clusterBytes + (bytes % clusterBytes ? 1 : 0);
}

// Where the sectors of a tree read through a window of the device lie on the device: its sector s is the device
// sectors [first + s * ratio, first + (s + 1) * ratio).
struct TreeSectors {
    uint64_t first = 0;
    uint64_t ratio = 1;

    // Whether held (only what a volume surely wrote, with wroteOnly) has any of the device sectors of the tree's
    // sectors [from, from + count); false where those lie past what the device can number.
    bool Held(const CVolumeSectorClaims& held, uint64_t from, uint64_t count, bool wroteOnly) const
    {
        if (ratio == 0 || from > (UINT64_MAX - first) / ratio) return false;
        const uint64_t at = first + from * ratio;
        const uint64_t span = count > UINT64_MAX / ratio ? UINT64_MAX : count * ratio;
        return wroteOnly ? held.WroteAny(at, span) : held.HoldsAny(at, span);
    }
    // Whether the tree's sectors [from, from + count) lie in part in a table of file records held claims.
    bool Records(const CVolumeSectorClaims& held, uint64_t from, uint64_t count) const
    {
        if (ratio == 0 || from > (UINT64_MAX - first) / ratio) return false;
        return held.RecordsAny(first + from * ratio, count > UINT64_MAX / ratio ? UINT64_MAX : count * ratio);
    }
};

// How a walk of the data of an older tree's files goes on after one stretch of it.
enum class WalkOn { kRun, kFile, kStop };

// Which files of an older tree a walk of their data visits.
enum class OlderFiles { kInUse, kDeleted };

// The data of every file of older's tree that which names (in use, or deleted; neither a folder nor empty, not
// kept in its FILE record), run by run in device sectors, up to its size: visit(properties, first, count, offset)
// for each stretch of device sectors [first, first + count) that holds the file's bytes from byte offset on; visit
// says whether to go on with the file's next run, with the next file, or to stop. Runs that lie past what the
// device can number are passed over.
template <typename Visit>
void WalkFileSectors(const COlderVolumeTree& older, OlderFiles which, Visit visit)
{
    const TreeSectors map{older.firstSector, older.ratio};
    if (!older.tree || map.ratio == 0 || older.sectorSize == 0 || older.sectorSize % map.ratio != 0) return;
    const uint64_t deviceSectorSize = older.sectorSize / map.ratio;
    bool stopped = false;
    WalkFileTreeBreadthFirst(older.tree, [&](CFileNode* node) {
        IFileProperties* properties = node->GetProperties();
        if (stopped || !properties || (properties->GetAttributes() & kFileAttrDirectory) ||
            ((properties->GetState() & kFileStateDeleted) != 0) != (which == OlderFiles::kDeleted) ||
            properties->GetSize() == 0)
            return;
        std::unique_ptr<IDataRunList> runs{properties->GetDataRunList()};
        uint64_t dataSector = 0;
        int32_t sectorsPerCluster = 0;
        if (!runs || runs->IsResident() || !node->GetClusterGeometry(dataSector, sectorsPerCluster) ||
            sectorsPerCluster <= 0 || dataSector > (UINT64_MAX - map.first) / map.ratio)
            return;
        // In device sectors from here on.
        const uint64_t spc = uint64_t(sectorsPerCluster) * map.ratio;
        const uint64_t origin = map.first + dataSector * map.ratio;
        const uint64_t sizeSectors = ClustersOf(properties->GetSize(), deviceSectorSize);
        const uint64_t reach = (UINT64_MAX - origin) / spc;
        uint64_t fileSector = 0; // of the run, in the file
        for (const DataRun& run : runs->GetRuns()) {
            if (fileSector >= sizeSectors || run.length > UINT64_MAX / spc) return;
            const uint64_t runSectors = run.length * spc;
            if (!run.IsSparse() && run.firstCluster >= 0 && run.length <= reach &&
                uint64_t(run.firstCluster) <= reach - run.length) {
                const WalkOn on = visit(*properties, origin + uint64_t(run.firstCluster) * spc,
                                        std::min(runSectors, sizeSectors - fileSector), fileSector * deviceSectorSize);
                if (on == WalkOn::kStop) stopped = true;
                if (on != WalkOn::kRun) return;
            }
            fileSector += runSectors;
        }
    });
}

// The data of every file in use below older's tree, as WalkFileSectors gives it.
template <typename Visit>
void WalkLiveFileSectors(const COlderVolumeTree& older, Visit visit)
{
    WalkFileSectors(older, OlderFiles::kInUse, visit);
}

// The device sectors of the data of every file below older's tree, in use or deleted, as WalkFileSectors gives
// them.
std::vector<SectorStretch> OlderFileSectors(const COlderVolumeTree& older)
{
    std::vector<SectorStretch> stretches;
    for (const OlderFiles which : {OlderFiles::kInUse, OlderFiles::kDeleted})
        WalkFileSectors(older, which, [&](const IFileProperties&, uint64_t first, uint64_t count, uint64_t) {
            stretches.push_back({first, count});
            return WalkOn::kRun;
        });
    return stretches;
}

// Where a stretch of device sectors lies among the files of an older volume's tree, or among the structures it
// keeps in fixed places (see OlderNtfsStructures).
enum class SectorsAmongFiles { kFree, kInLiveFile, kInImage, kInStructures, kOverStructures };

// Whether any device sector of stretches (structures of another volume that begins at volumeStart and is
// volumeBytes long: its first sectors, copies of them further in) lies in the data (up to its size) of a file in
// use below older's tree. kInImage when such a file holds the rest of that volume from there on: a volume kept
// whole in a file (an image) is that file's data, not a volume made over it.
SectorsAmongFiles WhereAmongLiveFiles(const COlderVolumeTree& older, std::span<const SectorStretch> stretches,
                                      uint64_t volumeStart, uint64_t volumeBytes)
{
    if (older.ratio == 0) return SectorsAmongFiles::kFree;
    const uint64_t deviceSectorSize = older.sectorSize / older.ratio;
    SectorsAmongFiles where = SectorsAmongFiles::kFree;
    WalkLiveFileSectors(
        older, [&](const IFileProperties& file, uint64_t runFirst, uint64_t runSectors, uint64_t runOffset) {
            for (const SectorStretch& stretch : stretches) {
                if (stretch.count == 0 || stretch.first < older.firstSector || stretch.first < volumeStart) continue;
                const uint64_t last = stretch.first + std::min(stretch.count - 1, UINT64_MAX - stretch.first);
                const uint64_t from = std::max(stretch.first, runFirst);
                if (from > last || from - runFirst >= runSectors) continue;
                const uint64_t offset = runOffset + (from - runFirst) * deviceSectorSize;
                const uint64_t intoVolume = (from - volumeStart) * deviceSectorSize;
                if (volumeBytes > intoVolume && file.GetSize() - offset >= volumeBytes - intoVolume) {
                    where = SectorsAmongFiles::kInImage;
                    return WalkOn::kStop;
                }
                where = SectorsAmongFiles::kInLiveFile;
            }
            return WalkOn::kRun;
        });
    return where;
}

// What an NTFS volume keeps in fixed places and never frees while it lives, in device sectors: the clusters of its
// metafiles but its $MFT (its $MFTMirr, $LogFile, $Bitmap, $UpCase and the rest), which hold no other volume's
// image; and the sector its $MFTMirr begins at when that holds no FILE record there now (the volume writes its
// first records there and nothing of its own ever takes that place: what lies there was written over it since).
struct OlderNtfsStructures {
    std::vector<SectorStretch> metafiles;
    std::optional<uint64_t> mirrorTaken;

    bool Holds(std::span<const SectorStretch> stretches) const
    {
        for (const SectorStretch& s : stretches)
            for (const SectorStretch& m : metafiles)
                if (s.count != 0 && m.count != 0 && s.first < m.first + m.count && m.first < s.first + s.count)
                    return true;
        return false;
    }
};

// The structures of the NTFS volume partition, its boot sector in place (see OlderNtfsStructures); none when it
// is no NTFS volume or they cannot be read.
OlderNtfsStructures NtfsStructuresOf(const CSearchedPartitionInfo& partition, IStorageDevice* device)
{
    OlderNtfsStructures out;
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    std::vector<uint8_t> sector;
    CNTFSDBR boot;
    if (partition.GetKind() != kSearchedPartitionNTFS || sectorSize == 0 ||
        !NtfsReadBytesAt(device, partition.u64StartSector, CNTFSDBR::kSize, sector) || !boot.Attach(sector))
        return out;
    const uint64_t clusterBytes = uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster();
    if (clusterBytes == 0 || clusterBytes % sectorSize != 0) return out;
    const uint64_t perCluster = clusterBytes / sectorSize;
    const uint64_t start = partition.u64StartSector;
    const uint64_t reach = (UINT64_MAX - start) / perCluster;
    const uint64_t mirror = boot.GetMftMirrCluster();
    std::vector<uint8_t> record;
    // A sector that cannot be read (or comes back as zeros the read tells as lost) shows nothing.
    if (const CReadLossScope losses; mirror < reach &&
                                     NtfsReadBytesAt(device, start + mirror * perCluster, 4, record) &&
                                     record.size() >= 4 && losses.Empty()) {
        const std::string_view magic(reinterpret_cast<const char*>(record.data()), 4);
        if (magic != "FILE" && magic != "BAAD") out.mirrorTaken = start + mirror * perCluster;
    }
    const uint64_t own = boot.GetTotalSectors() / boot.GetSectorsPerCluster() + 1;
    std::vector<bool> bits(size_t(std::min({own, reach, kMaxNewerClusters})), false);
    NtfsRecordTraces traces;
    MarkOtherVolumeClusters(device, start, boot, clusterBytes, bits, true, nullptr, nullptr, &traces);
    for (size_t c = 0; c < traces.structures.size();) {
        if (!traces.structures[c]) {
            ++c;
            continue;
        }
        size_t end = c + 1;
        while (end < traces.structures.size() && traces.structures[end]) ++end;
        out.metafiles.push_back({start + c * perCluster, (end - c) * perCluster});
        c = end;
    }
    return out;
}

// FILE records an NTFS volume writes for its fixed metafiles when it is made, at the start of its $MFT; it never
// moves or frees them.
constexpr uint32_t kNtfsFixedRecords = 16;
// Of them, those its $MFTMirr holds copies of, written when it is made as well.
constexpr uint32_t kNtfsMirroredRecords = 4;

// The device sectors of the fixed FILE records of the NTFS volume partition (its boot sector in place), in its
// $MFT and its $MFTMirr where the boot sector places them, each only where it still reads as that record whole
// (its header, its fix-ups, its own number): what the volume wrote when it was made, as its boot sector. None when
// it is no NTFS volume or its boot sector cannot be read.
std::vector<SectorStretch> IntactNtfsFixedRecords(const CSearchedPartitionInfo& partition, IStorageDevice* device)
{
    std::vector<SectorStretch> out;
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    std::vector<uint8_t> sector;
    CNTFSDBR boot;
    if (partition.GetKind() != kSearchedPartitionNTFS || sectorSize == 0 ||
        !NtfsReadBytesAt(device, partition.u64StartSector, CNTFSDBR::kSize, sector) || !boot.Attach(sector))
        return out;
    const uint64_t clusterBytes = uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster();
    const uint64_t recordBytes = boot.GetBytesPerFileRecord();
    if (clusterBytes == 0 || clusterBytes % sectorSize != 0 || recordBytes == 0) return out;
    const uint64_t perCluster = clusterBytes / sectorSize;
    const uint64_t start = partition.u64StartSector;
    // Past the last cluster whose sectors the device can number, with room for the records read there.
    const uint64_t reach = (UINT64_MAX - start) / perCluster - 1;
    const std::pair<uint64_t, uint32_t> places[] = {{boot.GetMftCluster(), kNtfsFixedRecords},
                                                    {boot.GetMftMirrCluster(), kNtfsMirroredRecords}};
    for (const auto& [cluster, records] : places) {
        if (cluster >= reach) continue;
        const uint64_t at = start + cluster * perCluster;
        std::vector<uint8_t> bytes;
        // A sector that cannot be read comes back as zeros, which read as no record.
        if (!NtfsReadBytesAt(device, at, size_t(records * recordBytes), bytes)) continue;
        for (uint32_t i = 0; i < records; ++i) {
            const uint64_t offset = uint64_t(i) * recordBytes;
            if (offset + recordBytes > bytes.size()) break;
            const std::span<const uint8_t> record(bytes.data() + offset, size_t(recordBytes));
            bytes::ByteReader reader(record);
            if (!IsFileRecordHeader(record) || !CheckFixups(record) || reader.u16le(0x2A) != 0 ||
                reader.u32le(0x2C) != i || !reader.ok())
                continue;
            const uint64_t first = at + offset / sectorSize;
            out.push_back({first, at + (offset + recordBytes - 1) / sectorSize - first + 1});
        }
    }
    return out;
}

// The superblock copies of the ext2 volume that read as its own (the same file system, at the same start), in
// device sectors of 512 bytes: its groups' copies past the first group, which making it wrote there.
std::vector<SectorStretch> IntactExt2SuperBlockCopies(const CSearchedPartitionInfo& partition, IStorageDevice* device)
{
    const auto* ext2 = dynamic_cast<const CExt2SearchedPartitionInfo*>(&partition);
    std::vector<SectorStretch> copies;
    if (!ext2 || device->GetSectorSize() != 512) return copies;
    const CExt2SuperBlock superBlock = ext2->Normalised();
    const ext2_super_block& sb = superBlock.Record();
    const uint64_t perBlock = superBlock.GetSectorsPerBlock();
    if (!superBlock.IsValid() || perBlock == 0 || sb.s_blocks_per_group == 0) return copies;
    for (const uint32_t group : CExt2FileSystem::kBackupGroups) {
        const uint64_t block = uint64_t(sb.s_first_data_block) + uint64_t(group) * sb.s_blocks_per_group;
        if (group == 0 || group >= superBlock.GetGroupCount() || block >= sb.s_blocks_count ||
            !CExt2FileSystem::GroupHasSuperBlockCopy(superBlock, group))
            continue;
        const uint64_t at = partition.u64StartSector + block * perBlock;
        std::vector<uint8_t> bytes;
        if (at < partition.u64StartSector || !NtfsReadBytesAt(device, at, 1024, bytes)) continue;
        const CExt2SearchedPartitionInfo copy(bytes, at);
        const CExt2SuperBlock normalised = copy.Normalised();
        if (normalised.IsValid() && copy.u64StartSector == partition.u64StartSector &&
            normalised.Record().s_uuid == sb.s_uuid && normalised.Record().s_blocks_count == sb.s_blocks_count)
            copies.push_back({at, 2});
    }
    return copies;
}

// The first blocks of the ext2 volume partition past its superblock (its descriptor and reserved descriptor
// blocks, its first group's bitmaps and inode table where making it zeroed that; see Ext2FirstMetadata), in device
// sectors, where they read as its own: that group's block bitmap marks them all. A volume's file laid over them
// since would have left no bitmap there that marks its own group's layout. None when they do not read so, cannot
// be read, or its blocks are no whole device sectors.
std::vector<SectorStretch> IntactExt2FirstMetadata(const CSearchedPartitionInfo& partition, IStorageDevice* device)
{
    std::vector<SectorStretch> stretches;
    const std::optional<Ext2FirstMetadata> layout = Ext2FirstMetadataOf(partition);
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    if (!layout || !layout->groupKnown || sectorSize == 0 || layout->blockSize % sectorSize != 0) return stretches;
    const uint64_t perBlock = layout->blockSize / sectorSize;
    const uint64_t start = partition.u64StartSector;
    const uint64_t firstData =
        static_cast<const CExt2SearchedPartitionInfo&>(partition).Normalised().Record().s_first_data_block;
    if (layout->groupEnd > (UINT64_MAX - start) / perBlock || layout->blockBitmap < firstData ||
        layout->blockBitmap >= layout->groupEnd)
        return stretches;
    std::vector<uint8_t> bitmap;
    // A bitmap that cannot be read (or comes back as zeros the read tells as lost) shows nothing.
    const CReadLossScope losses;
    if (!NtfsReadBytesAt(device, start + layout->blockBitmap * perBlock, size_t(layout->blockSize), bitmap) ||
        bitmap.size() < layout->blockSize || !losses.Empty())
        return stretches;
    for (uint64_t block = firstData + 1; block < layout->groupEnd; ++block) {
        if (!layout->Holds(block)) continue;
        const uint64_t bit = block - firstData;
        if (bit / 8 >= bitmap.size() || ((bitmap[size_t(bit / 8)] >> (bit % 8)) & 1) == 0) return {};
        const uint64_t at = start + block * perBlock;
        if (!stretches.empty() && stretches.back().first + stretches.back().count == at)
            stretches.back().count += perBlock;
        else
            stretches.push_back({at, perBlock});
    }
    return stretches;
}

// Files of an older tree read at most to judge whether a volume made over it wiped its sectors when made.
constexpr size_t kWipeSamples = 64;
// Sectors of one file's data looked through at most for one that no newer volume claims, or read for zeros.
constexpr uint64_t kWipeSampleReach = 4096;
// Sectors of a file's data read at once.
constexpr uint64_t kReadChunkSectors = 64;
// Sectors of the older files' data read at most for zeros (256 MiB of 512-byte sectors).
constexpr uint64_t kMaxZeroSectorsRead = 1ull << 19;

// The device sectors of [first, last] that hold the data of a file of older's tree that which names, which claims
// does not hold, one file after another, at most kWipeSampleReach sectors a file: visit(file, at, bytes) with the
// file's own bytes of sector at (a whole sector, or what the file's size leaves of its last) as it reads now says
// whether to go on with the file's next sector, with the next file, or to stop. A sector that cannot be read ends
// the walk of its file.
template <typename Visit>
void ReadUnclaimedFileSectors(const COlderVolumeTree& older, OlderFiles which, const CVolumeSectorClaims& claims,
                              uint64_t first, uint64_t last, IStorageDevice* device, Visit visit)
{
    if (!device || first > last || older.ratio == 0) return;
    const uint64_t deviceSectorSize = older.sectorSize / older.ratio;
    const IFileProperties* current = nullptr;
    uint64_t looked = 0;
    WalkFileSectors(
        older, which, [&](const IFileProperties& file, uint64_t runFirst, uint64_t runSectors, uint64_t runOffset) {
            if (&file != current) current = &file, looked = 0;
            const uint64_t runLast = runFirst + runSectors - 1;
            std::vector<uint8_t> chunk; // the sectors [chunkAt, chunkAt + chunk.size() / deviceSectorSize)
            uint64_t chunkAt = 0;
            for (uint64_t at = std::max(first, runFirst); at <= std::min(last, runLast); ++at) {
                if (++looked > kWipeSampleReach) return WalkOn::kFile;
                if (claims.HoldsAny(at, 1)) continue;
                if (chunk.empty() || at - chunkAt >= chunk.size() / deviceSectorSize) {
                    chunkAt = at;
                    const uint64_t count = std::min<uint64_t>(kReadChunkSectors, std::min(last, runLast) - at + 1);
                    if (!NtfsReadBytesAt(device, at, size_t(count * deviceSectorSize), chunk) ||
                        chunk.size() < deviceSectorSize)
                        return WalkOn::kFile;
                    chunk.resize(chunk.size() / deviceSectorSize * deviceSectorSize);
                }
                const uint64_t offset = runOffset + (at - runFirst) * deviceSectorSize;
                const size_t own = size_t(std::min(deviceSectorSize, file.GetSize() - offset));
                const std::span<const uint8_t> bytes(chunk.data() + (at - chunkAt) * deviceSectorSize, own);
                if (const WalkOn on = visit(file, at, bytes); on != WalkOn::kRun) return on;
            }
            return WalkOn::kRun;
        });
}

bool AllZeros(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Whether the volume made over an older one, over the device sectors [first, last], wrote every one of them when
// it was made, as a full format does (zeros where it keeps nothing): the data of the older tree's files in use
// that lies there in sectors claims does not hold reads as zeros, in at least three of every four sectors read
// (a file's first such sector, of at most kWipeSamples files). A quick format leaves the older files' bytes
// there. False when no such sector could be read.
bool WipedWhenMade(const COlderVolumeTree& older, const CVolumeSectorClaims& claims, uint64_t first, uint64_t last,
                   IStorageDevice* device)
{
    size_t read = 0, zeros = 0;
    ReadUnclaimedFileSectors(older, OlderFiles::kInUse, claims, first, last, device,
                             [&](const IFileProperties&, uint64_t, std::span<const uint8_t> bytes) {
                                 zeros += AllZeros(bytes);
                                 return ++read >= kWipeSamples ? WalkOn::kStop : WalkOn::kFile;
                             });
    return read > 0 && zeros * 4 >= read * 3;
}

// Bits a claim of a whole stretch of sectors is kept in at most (2 MiB), beside those of its last few sectors.
constexpr uint64_t kMaxStretchBits = 1ull << 24;

// Claims the device sectors [first, first + count) as claim says, in few bits: the stretch in units of a power of
// two sectors, what is left past the last whole unit sector by sector.
void ClaimSectors(CVolumeSectorClaims& out, uint64_t first, uint64_t count, CVolumeSectorClaims::Claim claim)
{
    uint64_t unit = 1;
    while (count / unit > kMaxStretchBits) unit *= 2;
    if (count / unit) out.AddVolume(first, unit, std::vector<bool>(size_t(count / unit), true), claim);
    if (count % unit)
        out.AddVolume(first + count / unit * unit, 1, std::vector<bool>(size_t(count % unit), true), claim);
}

// What the data of an older volume's files within a newer one shows where the newer one keeps nothing.
struct FormerVolumeTraces {
    uint64_t zeroedFiles = 0; // files with whole sectors of zeros there
    uint64_t fatFolders = 0;  // sectors there that read as a FAT volume's folder entries
};

// Claims in doubt, in out, every whole sector of zeros (or what a file's size leaves of its last sector, all zeros)
// in the data over the device sectors [first, last] of the files of older's tree, where claims holds nothing: the
// files in use first, then the deleted ones, whose records still give their clusters (up to kWipeSampleReach
// sectors a file, kMaxZeroSectorsRead in all): what made the newer volume there, or one formatted at its start
// before it, zeroed such sectors (a journal, a table of inodes) where nothing now claims them, and nothing tells
// those zeros from a file's own. A file that was all zeros always is saved as found all the same, told as one that
// may be overwritten. Also counts the whole sectors in files in use there that read as FAT folder entries: a FAT
// volume made there before the newer one (of any file system, a FAT formatted again in place too) wrote its
// folders, and so its files, where nothing found now places them; a newer FAT's own folders in use it claims, and
// what it wrote and freed since was written over the older files as well. A deleted file's clusters may hold the
// older volume's own folders written since, so those tell nothing.
FormerVolumeTraces ClaimZeroedFiles(const COlderVolumeTree& older, const CVolumeSectorClaims& claims, uint64_t first,
                                    uint64_t last, IStorageDevice* device, CVolumeSectorClaims& out)
{
    std::vector<uint64_t> zeroed; // sectors, in the order read
    const IFileProperties* counted = nullptr;
    FormerVolumeTraces traces;
    uint64_t read = 0;
    const size_t sectorSize = older.ratio ? size_t(older.sectorSize / older.ratio) : 0;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    for (const OlderFiles which : {OlderFiles::kInUse, OlderFiles::kDeleted}) {
        if (read >= kMaxZeroSectorsRead) break;
        ReadUnclaimedFileSectors(older, which, claims, first, last, device,
                                 [&](const IFileProperties& file, uint64_t at, std::span<const uint8_t> bytes) {
                                     if (AllZeros(bytes)) {
                                         zeroed.push_back(at);
                                         if (&file != counted) ++traces.zeroedFiles;
                                         counted = &file;
                                     } else if (CFATDirSectorInfo folder; which == OlderFiles::kInUse &&
                                                                          bytes.size() == sectorSize &&
                                                                          folder.Analyse(bytes, checks)) {
                                         ++traces.fatFolders;
                                     }
                                     return ++read >= kMaxZeroSectorsRead ? WalkOn::kStop : WalkOn::kRun;
                                 });
    }
    // A deleted file's clusters may be those of a file in use since: each sector once.
    std::sort(zeroed.begin(), zeroed.end());
    zeroed.erase(std::unique(zeroed.begin(), zeroed.end()), zeroed.end());
    for (size_t i = 0; i < zeroed.size();) {
        size_t j = i + 1;
        while (j < zeroed.size() && zeroed[j] == zeroed[j - 1] + 1) ++j;
        ClaimSectors(out, zeroed[i], j - i, CVolumeSectorClaims::Claim::kHeld);
        i = j;
    }
    return traces;
}

// Whether a volume holds any device sector of resident data: the run gives the sector of the FILE record that
// holds it, the list its byte offset there.
bool ResidentDataHeld(const IDataRunList& runs, uint64_t size, const CVolumeSectorClaims& held, uint64_t sectorSize,
                      const TreeSectors& map)
{
    if (runs.GetRunCount() == 0 || runs.GetRuns().front().firstCluster < 0 || runs.GetResidentOffset() < 0)
        return false;
    const uint64_t recordSector = uint64_t(runs.GetRuns().front().firstCluster);
    const uint64_t offset = uint64_t(runs.GetResidentOffset());
    const uint64_t first = offset / sectorSize;
    if (recordSector > UINT64_MAX - first) return false;
    const uint64_t span = size > UINT64_MAX - sectorSize ? UINT64_MAX : offset % sectorSize + size;
    return map.Held(held, recordSector + first, ClustersOf(span, sectorSize), false);
}

// The volumes found over partition, which kept its own first sector, that were made since: one beginning inside
// it whose first sectors (an ext2's first blocks, an NTFS's fixed FILE records as well) lie in the data of a file
// in use of its tree (olderTree; what made it wrote over that file, while a volume kept whole in one file is that
// file's data and left alone), one beginning inside it with its own first sector still there, in the clusters of
// the older NTFS volume's metafiles or over its $MFTMirr where that holds none of its records now (see
// OlderNtfsStructures), one lying in its free space with its own first sector still there, where the older files
// in use within it read as zeros (a full format wrote them; see WipedWhenMade), and one the device's partition
// table begins a partition with, beginning inside partition or before it and reaching into it, where the table
// names no partition at partition's start (the table was written for the newer volume). A FAT volume by its boot
// sector and tables, an NTFS one by its $MFT and bitmap, an ext2 one by its block bitmaps (in doubt); see
// AddFatVolume, AddNtfsVolume and AddExt2Volume.
void AddVolumesMadeOverKeptVolume(const CSearchedPartitionList& found, const CSearchedPartitionInfo& partition,
                                  IStorageDevice* device, const COlderVolumeTree* olderTree, uint64_t end,
                                  CVolumeSectorClaims& held)
{
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    const PartitionTableExtents tableStarts = PartitionTableStarts(device);
    const bool olderInTable = tableStarts.count(partition.u64StartSector) != 0;
    std::optional<OlderNtfsStructures> olderStructures; // read when first asked
    for (const CSearchedPartitionInfo* other : found) {
        if (!other || other == &partition || other->u64StartSector == partition.u64StartSector ||
            other->u64StartSector >= end)
            continue;
        const uint64_t start = other->u64StartSector;
        const std::optional<uint64_t> tableStart = olderInTable ? std::nullopt : TableStartOf(tableStarts, *other);
        const bool inTable = tableStart.has_value();
        const bool covers = start < partition.u64StartSector;
        if (covers && (!inTable || other->u64SectorsCount <= partition.u64StartSector - start)) continue;
        SectorsAmongFiles where = SectorsAmongFiles::kFree;
        if (!covers) {
            // The volume's own first sectors: a FAT's boot sector, tables and fixed root; an NTFS boot sector and
            // the fixed records of its $MFT and $MFTMirr (see IntactNtfsFixedRecords); an ext2 superblock, 1024
            // bytes in, its copies further on and the first blocks past it (descriptors, bitmaps, the first inode
            // table), which its making wrote as well.
            std::vector<SectorStretch> own{{start, 1}};
            if (other->GetKind() == kSearchedPartitionFAT && other->u64DataAreaStartSector > start) {
                own.front().count = other->u64DataAreaStartSector - start;
            } else if (other->GetKind() == kSearchedPartitionNTFS) {
                const std::vector<SectorStretch> records = IntactNtfsFixedRecords(*other, device);
                own.insert(own.end(), records.begin(), records.end());
            } else if (other->GetKind() == kSearchedPartitionExt2) {
                own = IntactExt2SuperBlockCopies(*other, device);
                own.push_back({start + 1024 / sectorSize, 1});
                const std::vector<SectorStretch> firstBlocks = IntactExt2FirstMetadata(*other, device);
                own.insert(own.end(), firstBlocks.begin(), firstBlocks.end());
            }
            const uint64_t volumeBytes =
                other->u64SectorsCount > UINT64_MAX / sectorSize ? UINT64_MAX : other->u64SectorsCount * sectorSize;
            if (olderTree) where = WhereAmongLiveFiles(*olderTree, own, start, volumeBytes);
            // Its first sectors still its own, it was made after the older volume made the structures they lie
            // in; and where the older volume's $MFTMirr within it holds none of its records, what took that place
            // came after the older volume too: a volume at the older one's start is never there.
            if (where == SectorsAmongFiles::kFree && !LostItsBootSector(*other, device)) {
                if (!olderStructures) olderStructures = NtfsStructuresOf(partition, device);
                const uint64_t newerEnd = start + std::min(other->u64SectorsCount, UINT64_MAX - start);
                if (olderStructures->Holds(own))
                    where = SectorsAmongFiles::kInStructures;
                else if (olderStructures->mirrorTaken && *olderStructures->mirrorTaken >= start &&
                         *olderStructures->mirrorTaken < newerEnd)
                    where = SectorsAmongFiles::kOverStructures;
            }
        }
        if (where == SectorsAmongFiles::kInImage) continue;
        // Nothing else placing it, a volume lying in the older one's free space with its own first sector still
        // there is newer where the older files in use within it read as zeros (see WipedWhenMade below): a full
        // format wrote them; made before the older volume, it would lie under those files' bytes instead.
        const bool byWipe = where == SectorsAmongFiles::kFree && !inTable;
        if (byWipe && (!olderTree || LostItsBootSector(*other, device))) continue;
        // A volume covering the older one's start is judged from where the older one's data begins.
        const uint64_t from = covers ? std::max(partition.u64StartSector, partition.u64DataAreaStartSector) : start;
        CVolumeSectorClaims claims;
        bool added = false;
        if (other->GetKind() == kSearchedPartitionFAT) {
            const auto& fat = static_cast<const CFATSearchedPartitionInfo&>(*other);
            // Found without its boot sector, a FAT volume's first sectors are only guessed: the table speaks for it.
            added = ((fat.GetFlags() & kFATFlagsPrimaryBoot) || inTable) &&
                    AddFatVolume(fat, device, partition, end, claims, true, tableStart);
        } else if (other->GetKind() == kSearchedPartitionNTFS) {
            added = AddNtfsVolume(*other, device, from, end, claims);
        } else if (other->GetKind() == kSearchedPartitionExt2) {
            // One whose superblock another volume formatted at its start took since is as newer as that one.
            const std::vector<SectorStretch> olderFiles =
                olderTree ? OlderFileSectors(*olderTree) : std::vector<SectorStretch>{};
            added = AddExt2Volume(*other, device, from, end, claims, true, olderTree ? &olderFiles : nullptr);
        }
        // The older volume's own first sector (its boot sector, or its superblock 1024 bytes in) is still there:
        // a covering volume that wrote it keeps the older one in its data (an image in a file), not over it.
        const uint64_t olderFirst =
            partition.u64StartSector + (partition.GetKind() == kSearchedPartitionExt2 ? 1024 / sectorSize : 0);
        if (added && covers && claims.WroteAny(olderFirst, 1)) {
            LogInfo("The volume found at sector %" PRIu64 " holds the volume at sector %" PRIu64
                    " in the data it wrote: kept there, not made over",
                    start, partition.u64StartSector);
            continue;
        }
        // What it did not keep, a volume wiped when made wrote all the same: the older files there are in doubt.
        const uint64_t newerEnd =
            std::min(end, start + other->u64SectorsCount < start ? end : start + other->u64SectorsCount);
        const bool wiped =
            added && olderTree && from < newerEnd && WipedWhenMade(*olderTree, claims, from, newerEnd - 1, device);
        if (byWipe && !wiped) continue;
        if (wiped) {
            ClaimSectors(claims, from, newerEnd - from, CVolumeSectorClaims::Claim::kHeld);
            LogInfo("The volume found at sector %" PRIu64 " was wiped when made: the data of the files of the volume "
                    "at sector %" PRIu64 " within it reads as zeros where it keeps nothing",
                    start, partition.u64StartSector);
        } else if (added && olderTree && from < newerEnd) {
            CVolumeSectorClaims zeroed;
            const FormerVolumeTraces traces = ClaimZeroedFiles(*olderTree, claims, from, newerEnd - 1, device, zeroed);
            if (traces.fatFolders) {
                // A FAT volume made there before the newer one, which nothing found now places: where its files
                // went is not known, so every older file within the newer volume is in doubt.
                ClaimSectors(claims, from, newerEnd - from, CVolumeSectorClaims::Claim::kHeld);
                LogInfo("%" PRIu64 " sectors in the files of the volume at sector %" PRIu64 " within the volume found "
                        "at sector %" PRIu64 " read as the folders of a FAT volume made there before it: every file "
                        "of the older volume within it is in doubt",
                        traces.fatFolders, partition.u64StartSector, start);
            } else if (traces.zeroedFiles) {
                claims.Add(zeroed);
                LogInfo("%" PRIu64 " files of the volume at sector %" PRIu64 " read as zeros within the volume found "
                        "at sector %" PRIu64 " where it keeps nothing: zeroed when a volume was made there",
                        traces.zeroedFiles, partition.u64StartSector, start);
            }
        }
        held.Add(claims);
        if (added)
            LogInfo("The volume found at sector %" PRIu64 " %s of the volume at sector %" PRIu64
                    ": made over it since, what it holds is judged as written over that volume's files",
                    start,
                    where == SectorsAmongFiles::kInLiveFile       ? "begins in the data of a file in use"
                    : where == SectorsAmongFiles::kInStructures   ? "begins in the metafiles"
                    : where == SectorsAmongFiles::kOverStructures ? "lies over the $MFTMirr, which holds no record now,"
                    : byWipe                                      ? "was wiped when made in the free space"
                    : covers ? "begins a partition of the table over the first sectors"
                             : "begins a partition of the table inside the sectors",
                    partition.u64StartSector);
    }
}

// A FAT partition of the lost-partition search as format recovery finds it: the geometry of the boot sector its
// window begins with (its own, or one standing in for it), in the disk's sectors (a volume of 2048- or 4096-byte
// sectors on a disk of 512-byte ones counts four or eight of them to its one), the boot flag only where that is
// the disk's own first sector (a FAT32 one standing in is its copy), and the table copies that begin as tables.
// Null when its window reads in sectors that are not a whole number of the disk's or begins with no boot sector.
std::unique_ptr<CSearchedPartitionInfo> FatOfRecord(const CLostPartitionRecord& record, IStorageDevice* disk)
{
    const int32_t sectorSize = disk->GetSectorSize();
    const int32_t windowSectorSize = record.pDevice ? record.pDevice->GetSectorSize() : 0;
    if (sectorSize <= 0 || windowSectorSize < sectorSize || windowSectorSize % sectorSize != 0) return nullptr;
    const uint64_t ratio = uint64_t(windowSectorSize / sectorSize);
    std::vector<uint8_t> first, own;
    if (!NtfsReadBytesAt(record.pDevice, 0, size_t(windowSectorSize), first)) return nullptr;
    const CFATDBR boot(first, windowSectorSize);
    if (!boot.IsValid() || boot.GetSectorsPerCluster() == 0) return nullptr;
    auto fat = std::make_unique<CFATSearchedPartitionInfo>(unsigned(sectorSize));
    fat->nFileSystemKind = boot.GetFATType();
    fat->u64StartSector = record.u64StartSector;
    fat->u64SectorsCount = record.u64SectorCount;
    fat->SetSectorsPerCluster(uint32_t(boot.GetSectorsPerCluster() * ratio));
    // The reserved area is counted in 16 bits.
    const uint64_t reserved = uint64_t(boot.GetReservedSectorCount()) * ratio;
    if (reserved > 0xFFFF) return nullptr;
    fat->SetReservedSectors(uint16_t(reserved));
    fat->SetSectorsPerFAT(uint32_t(uint64_t(boot.GetSectorsPerFAT()) * ratio));
    const uint64_t tables = record.u64StartSector + uint64_t(boot.GetReservedSectorCount()) * ratio;
    fat->u64DataAreaStartSector =
        tables +
        (uint64_t(boot.GetNumberOfFATs()) * boot.GetSectorsPerFAT() + uint64_t(boot.GetRootDirSectors())) * ratio;
    if (NtfsReadBytesAt(disk, record.u64StartSector, size_t(windowSectorSize), own) && own == first)
        fat->AddFlags(boot.GetFATType() == kFsKindFat12   ? kFATFlagFAT12Boot
                      : boot.GetFATType() == kFsKindFat16 ? kFATFlagFAT16Boot
                                                          : kFATFlagFAT32Boot);
    else if (boot.GetFATType() == kFsKindFat32)
        fat->AddFlags(kFATFlagFAT32BackupBoot);
    const uint32_t copyFlags[2] = {kFATFlagFoundFAT1 | kFATFlagUseFAT1, kFATFlagFoundFAT2 | kFATFlagUseFAT2};
    for (uint64_t copy = 0; copy < std::min<uint64_t>(boot.GetNumberOfFATs(), 2); ++copy) {
        std::vector<uint8_t> table;
        if (NtfsReadBytesAt(disk, tables + copy * fat->GetSectorsPerFAT(), size_t(windowSectorSize), table) &&
            IsFATTableStart(table, boot.GetFATType(), boot.GetMediaDescriptor()))
            fat->AddFlags(copyFlags[copy]);
    }
    return fat;
}

// An ext2 partition of the lost-partition search as format recovery finds it: the superblock its window holds
// (its own, or the copy standing in for it), with the descriptor table of the copy in its second group where
// that copy is the same file system's (the first group's may be what was written over it). Null on a disk of
// other than 512-byte sectors or without a valid superblock there.
std::unique_ptr<CSearchedPartitionInfo> Ext2OfRecord(const CLostPartitionRecord& record, IStorageDevice* disk)
{
    if (!record.pDevice || disk->GetSectorSize() != 512 || record.pDevice->GetSectorSize() != 512 ||
        record.u64StartSector > UINT64_MAX - 4)
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!NtfsReadBytesAt(record.pDevice, 2, 1024, bytes)) return nullptr;
    auto ext2 = std::make_unique<CExt2SearchedPartitionInfo>(bytes, record.u64StartSector + 2);
    const CExt2SuperBlock normalised = ext2->Normalised();
    const ext2_super_block& sb = normalised.Record();
    if (!normalised.IsValid() || ext2->u64StartSector != record.u64StartSector || sb.s_blocks_per_group == 0)
        return nullptr;
    const uint64_t perBlock = normalised.GetSectorsPerBlock();
    const uint64_t copyBlock = uint64_t(sb.s_first_data_block) + sb.s_blocks_per_group;
    if (perBlock == 0 || copyBlock >= sb.s_blocks_count) return ext2;
    // The copy of group 1 begins its first block, its descriptors the block after.
    const uint64_t copyAt = record.u64StartSector + copyBlock * perBlock;
    std::vector<uint8_t> copy;
    if (!NtfsReadBytesAt(disk, copyAt, 1024, copy)) return ext2;
    CExt2SearchedPartitionInfo second(copy, copyAt);
    const CExt2SuperBlock secondNormalised = second.Normalised();
    if (!secondNormalised.IsValid() || second.u64StartSector != record.u64StartSector ||
        secondNormalised.Record().s_uuid != sb.s_uuid || secondNormalised.Record().s_blocks_count != sb.s_blocks_count)
        return ext2;
    // What the first group's entry says is what is judged by (InExt2FirstMetadata).
    std::vector<uint8_t> table;
    const uint64_t tableSector = record.u64StartSector + (copyBlock + 1) * perBlock;
    if (NtfsReadBytesAt(disk, tableSector, 512, table)) ext2->AppendDescriptors(table, tableSector);
    return ext2;
}

// A partition of the lost-partition search as format recovery finds it (see FatOfRecord, Ext2OfRecord; an NTFS
// one by where it begins); null when it cannot be read so.
std::unique_ptr<CSearchedPartitionInfo> FoundPartitionOfRecord(const CLostPartitionRecord& record, IStorageDevice* disk)
{
    switch (record.nFileSystemKind) {
    case kFsKindFat12:
    case kFsKindFat16:
    case kFsKindFat32: return FatOfRecord(record, disk);
    case kFsKindExt2:
    case kFsKindExt3: return Ext2OfRecord(record, disk);
    case kFsKindNtfs: {
        auto ntfs = std::make_unique<CSearchedNTFSPartitionInfo>(unsigned(disk->GetSectorSize()));
        ntfs->nFileSystemKind = kFsKindNtfs;
        ntfs->u64StartSector = ntfs->u64DataAreaStartSector = record.u64StartSector;
        ntfs->u64SectorsCount = record.u64SectorCount;
        return ntfs;
    }
    default: return nullptr;
    }
}

} // namespace

CVolumeSectorClaims SectorsOfNewerVolumes(const CSearchedPartitionList& found, const CSearchedPartitionInfo& partition,
                                          IStorageDevice* device, const COlderVolumeTree* olderTree)
{
    CVolumeSectorClaims held;
    if (!device || device->GetSectorSize() <= 0) return held;
    // Only what reaches into the older volume's sectors matters.
    const uint64_t end = std::min(device->GetSectorCount(),
                                  partition.u64StartSector + partition.u64SectorsCount < partition.u64StartSector
                                      ? UINT64_MAX
                                      : partition.u64StartSector + partition.u64SectorsCount);
    if (!LostItsBootSector(partition, device)) {
        AddVolumesMadeOverKeptVolume(found, partition, device, olderTree, end, held);
        return held;
    }
    // A volume the partition table begins a partition with, while it names none at the start of one found
    // before it, was made over that one since (see AddVolumesMadeOverKeptVolume): that one wrote nothing over it,
    // whatever it lost of its first sectors.
    const PartitionTableExtents tableStarts = PartitionTableStarts(device);
    const std::optional<uint64_t> ownTableStart = TableStartOf(tableStarts, partition);
    const std::optional<std::vector<SectorStretch>> olderFiles =
        olderTree ? std::optional(OlderFileSectors(*olderTree)) : std::nullopt;
    for (const CSearchedPartitionInfo* other : found) {
        if (other && ownTableStart && other->u64StartSector < *ownTableStart &&
            tableStarts.count(other->u64StartSector) == 0)
            continue;
        // A FAT formatted over a FAT is judged by the FAT build itself, with both layouts at hand.
        if (other && other != &partition && other->GetKind() == kSearchedPartitionFAT &&
            partition.GetKind() != kSearchedPartitionFAT &&
            AddFatVolume(static_cast<const CFATSearchedPartitionInfo&>(*other), device, partition, end, held)) {
            LogInfo("The volume found at sector %" PRIu64 " without its first sectors lies under the FAT volume at "
                    "sector %" PRIu64 ": what that one wrote is judged as written over it",
                    partition.u64StartSector, other->u64StartSector);
            continue;
        }
        if (other && other != &partition && other->GetKind() == kSearchedPartitionExt2 &&
            partition.GetKind() != kSearchedPartitionExt2 &&
            // A FAT found by its folders alone has its first sector only guessed from its data area's, and the
            // guess may fall before the ext2's start: what that volume can lose lies from its data area on.
            AddExt2Volume(*other, device, std::max(partition.u64StartSector, partition.u64DataAreaStartSector), end,
                          held, false, olderFiles ? &*olderFiles : nullptr)) {
            LogInfo("The volume found at sector %" PRIu64 " without its first sectors lies under the ext2 volume at "
                    "sector %" PRIu64 ": what that one holds is judged as possibly written over it",
                    partition.u64StartSector, other->u64StartSector);
            continue;
        }
        // An NTFS formatted over an NTFS is judged by the NTFS build itself.
        if (!other || other == &partition || other->GetKind() != kSearchedPartitionNTFS ||
            partition.GetKind() == kSearchedPartitionNTFS)
            continue;
        if (AddNtfsVolume(*other, device, partition.u64DataAreaStartSector, end, held))
            LogInfo("The volume found at sector %" PRIu64 " without its boot sector lies under the NTFS volume at "
                    "sector %" PRIu64 ": what that one wrote is judged as written over it",
                    partition.u64StartSector, other->u64StartSector);
    }
    return held;
}

uint64_t TellFilesOverNewerVolume(CFileNode* tree, const CVolumeSectorClaims& held, uint32_t sectorSize,
                                  uint64_t firstSector, uint64_t ratio)
{
    if (!tree || held.Empty() || sectorSize == 0 || ratio == 0) return 0;
    const TreeSectors map{firstSector, ratio};
    uint64_t found = 0;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        IFileProperties* base = node->GetProperties();
        const int type = base ? base->GetPropertiesType() : 0;
        if (!base || (type != kPropertiesFAT && type != kPropertiesExt2 && type != kPropertiesNTFS) ||
            (base->GetAttributes() & kFileAttrDirectory) || base->GetSize() == 0)
            return;
        auto* properties = static_cast<CFoundFileProperties*>(base);
        // A FILE record in the $MFT of a newer volume is that volume's: what it names is no file of the older
        // volume, whichever clusters it gives.
        if (type == kPropertiesNTFS &&
            map.Records(held, static_cast<const CNTFSFileProperties*>(base)->GetRecordSector(), 1)) {
            properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
            ++found;
            return;
        }
        std::unique_ptr<IDataRunList> runs{properties->GetDataRunList()};
        if (!runs) return;
        if (runs->IsResident()) {
            // Data kept in its FILE record lies in the sectors of that record: a newer volume's file written
            // there took the bytes from the start of a sector on and left the record's update sequence as it
            // was, so nothing in the record tells it. Saved as found, told as one that may be overwritten.
            if (ResidentDataHeld(*runs, properties->GetSize(), held, sectorSize, map)) {
                properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
                ++found;
            }
            return;
        }
        uint64_t dataSector = 0;
        int32_t sectorsPerCluster = 0;
        if (!node->GetClusterGeometry(dataSector, sectorsPerCluster) || sectorsPerCluster <= 0) return;
        const uint64_t spc = uint64_t(sectorsPerCluster);
        const uint64_t clusterBytes = spc * sectorSize;
        const uint64_t size = properties->GetSize();
        const uint64_t sizeClusters = ClustersOf(size, clusterBytes);
        CFATDataRunList fatHoled;
        CExt2DataRunList ext2Holed;
        IDataRunList& holed = type == kPropertiesFAT ? static_cast<IDataRunList&>(fatHoled) : ext2Holed;
        uint64_t taken = 0;
        bool inDoubt = false;
        uint64_t vcn = 0;
        for (const DataRun& run : runs->GetRuns()) {
            if (run.IsSparse() || run.firstCluster < 0 || vcn >= sizeClusters) {
                holed.AddRun(run);
                vcn += run.length;
                continue;
            }
            for (uint64_t k = 0; k < run.length; ++k) {
                const uint64_t cluster = uint64_t(run.firstCluster) + k;
                if (vcn + k >= sizeClusters) {
                    // Past its size nothing is read: the rest of the run stays as it was.
                    holed.AddRun({int64_t(cluster), run.length - k});
                    break;
                }
                const bool inRange = cluster <= (UINT64_MAX - dataSector) / spc;
                const uint64_t at = inRange ? dataSector + cluster * spc : 0;
                // Of its last cluster, only the sectors its size reaches hold its bytes.
                const uint64_t own = std::min(spc, ClustersOf(size - (vcn + k) * clusterBytes, sectorSize));
                const bool isTaken = inRange && map.Held(held, at, own, false);
                if (isTaken && !map.Held(held, at, own, true)) {
                    // Held by a volume that may not have written it: kept, and the file told.
                    holed.AddRun({int64_t(cluster), 1});
                    inDoubt = true;
                } else if (isTaken) {
                    holed.AddRun({kSparseCluster, 1});
                    taken += std::min((vcn + k + 1) * clusterBytes, size) - (vcn + k) * clusterBytes;
                } else {
                    holed.AddRun({int64_t(cluster), 1});
                }
            }
            vcn += run.length;
        }
        if (taken == 0 && !inDoubt) return;
        if (type == kPropertiesFAT && taken != 0) {
            auto* fatFile = static_cast<CFATFileProperties*>(properties);
            properties->SetRunList(&holed);
            fatFile->SetOverwrittenBytes(fatFile->GetOverwrittenBytes() + taken);
        }
        // An ext2 or NTFS file under a FAT's clusters keeps its runs: a FAT volume writes a file's last cluster
        // only as far as the file goes, and what lies past that is still the older file's. It is saved as found,
        // told as one that may be overwritten.
        properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
        ++found;
    });
    return found;
}

CFileSystemNode* BuildFoundVolumeTree(const CSearchControllerList& controllers, const CSearchedPartitionList& found,
                                      CSearchedPartitionInfo* partition, IStorageDevice* device, int index,
                                      IDIRBuildCallback* callback, bytes::ParseResult* result)
{
    CFileSystemNode* tree = DispatchBuildDirectory(controllers, partition, device, index, callback, result);
    if (!tree || !partition) return tree;
    const COlderVolumeTree olderTree{tree, uint32_t(device->GetSectorSize())};
    const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, *partition, device, &olderTree);
    if (const uint64_t told = TellFilesOverNewerVolume(tree, held, uint32_t(device->GetSectorSize())))
        LogInfo("%" PRIu64 " files of a volume formatted over lie partly or wholly in clusters the volume "
                "formatted there since wrote (told overwritten)",
                told);
    return tree;
}

uint64_t DropRawFilesInOtherVolumesFiles(std::span<CFileSystemNode* const> trees, uint32_t sectorSize)
{
    if (sectorSize == 0) return 0;
    // Per tree, the device sectors [first, last] its files in use hold, sorted by their first.
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> held(trees.size());
    for (size_t i = 0; i < trees.size(); ++i) {
        if (!trees[i]) continue;
        WalkFileTreeBreadthFirst(trees[i], [&](CFileNode* node) {
            IFileProperties* properties = node->GetProperties();
            if (!properties || properties->GetPropertiesType() == kPropertiesRAW ||
                (properties->GetAttributes() & kFileAttrDirectory) || (properties->GetState() & kFileStateDeleted) ||
                properties->GetSize() == 0)
                return;
            std::unique_ptr<IDataRunList> runs{properties->GetDataRunList()};
            uint64_t dataSector = 0;
            int32_t sectorsPerCluster = 0;
            if (!runs || runs->IsResident() || !node->GetClusterGeometry(dataSector, sectorsPerCluster) ||
                sectorsPerCluster <= 0)
                return;
            const uint64_t spc = uint64_t(sectorsPerCluster);
            const uint64_t reach = (UINT64_MAX - dataSector) / spc;
            uint64_t left = ClustersOf(properties->GetSize(), spc * sectorSize);
            for (const DataRun& run : runs->GetRuns()) {
                if (left == 0) break;
                const uint64_t n = std::min<uint64_t>(run.length, left);
                left -= n;
                if (run.IsSparse() || run.firstCluster < 0 || n == 0 || n > reach ||
                    uint64_t(run.firstCluster) > reach - n)
                    continue;
                const uint64_t first = dataSector + uint64_t(run.firstCluster) * spc;
                held[i].emplace_back(first, first + n * spc - 1);
            }
        });
        // Merged into stretches that neither overlap nor touch.
        std::sort(held[i].begin(), held[i].end());
        std::vector<std::pair<uint64_t, uint64_t>> merged;
        for (const auto& stretch : held[i]) {
            if (!merged.empty() && (merged.back().second == UINT64_MAX || stretch.first <= merged.back().second + 1))
                merged.back().second = std::max(merged.back().second, stretch.second);
            else
                merged.push_back(stretch);
        }
        held[i] = std::move(merged);
    }
    const auto heldByAnother = [&](size_t tree, uint64_t sector) {
        for (size_t j = 0; j < held.size(); ++j) {
            if (j == tree) continue;
            // The last stretch beginning at or before sector is the one that may reach it.
            const auto after = std::upper_bound(held[j].begin(), held[j].end(), std::make_pair(sector, UINT64_MAX));
            if (after != held[j].begin() && std::prev(after)->second >= sector) return true;
        }
        return false;
    };
    uint64_t dropped = 0;
    for (size_t i = 0; i < trees.size(); ++i) {
        if (!trees[i]) continue;
        std::vector<CFileNode*> inside;
        WalkFileTreeBreadthFirst(trees[i], [&](CFileNode* node) {
            IFileProperties* properties = node->GetProperties();
            if (!properties || properties->GetPropertiesType() != kPropertiesRAW ||
                (properties->GetAttributes() & kFileAttrDirectory) || !node->GetParent())
                return;
            std::unique_ptr<IDataRunList> runs{properties->GetDataRunList()};
            uint64_t dataSector = 0;
            int32_t sectorsPerCluster = 0;
            if (!runs || runs->GetRunCount() == 0 || runs->GetRuns().front().firstCluster < 0 ||
                !node->GetClusterGeometry(dataSector, sectorsPerCluster) || sectorsPerCluster <= 0)
                return;
            const uint64_t cluster = uint64_t(runs->GetRuns().front().firstCluster);
            if (cluster > (UINT64_MAX - dataSector) / uint64_t(sectorsPerCluster)) return;
            if (heldByAnother(i, dataSector + cluster * uint64_t(sectorsPerCluster))) inside.push_back(node);
        });
        for (CFileNode* node : inside) {
            node->GetParent()->RemoveChild(node);
            DeleteTreeNodesAndProperties(node);
        }
        dropped += inside.size();
    }
    if (dropped)
        LogInfo("%" PRIu64 " files found by their signature lie in files of another volume found: left to that one",
                dropped);
    return dropped;
}

CVolumeSectorClaims SectorsOfNewerLostPartitions(std::span<const CLostPartitionRecord* const> found,
                                                 const CLostPartitionRecord& record, IStorageDevice* disk,
                                                 const COlderVolumeTree* olderTree)
{
    if (!disk || disk->GetSectorSize() <= 0) return {};
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    CSearchedPartitionList partitions;
    const CSearchedPartitionInfo* older = nullptr;
    for (const CLostPartitionRecord* other : found) {
        if (!other) continue;
        std::unique_ptr<CSearchedPartitionInfo> partition = FoundPartitionOfRecord(*other, disk);
        if (!partition) continue;
        if (other == &record) older = partition.get();
        partitions.push_back(partition.get());
        owned.push_back(std::move(partition));
    }
    // The volumes the search saw without a record of their own (a FAT known by its folders alone) are among the
    // partitions found, as format recovery has them: one made over record's volume since is newer all the same.
    std::vector<const CLostSearchVolumes*> searches;
    for (const CLostPartitionRecord* other : found) {
        const CLostSearchVolumes* seen = other ? other->pSearchVolumes.get() : nullptr;
        if (!seen || std::find(searches.begin(), searches.end(), seen) != searches.end()) continue;
        searches.push_back(seen);
        for (const auto& volume : seen->volumes)
            if (volume) partitions.push_back(volume.get());
    }
    return older ? SectorsOfNewerVolumes(partitions, *older, disk, olderTree) : CVolumeSectorClaims{};
}

uint64_t TellLostPartitionFilesOverNewerVolumes(CFileNode* tree, std::span<const CLostPartitionRecord* const> found,
                                                const CLostPartitionRecord& record, IStorageDevice* disk)
{
    if (!tree || !disk || !record.pDevice) return 0;
    const int32_t diskSectorSize = disk->GetSectorSize();
    const int32_t windowSectorSize = record.pDevice->GetSectorSize();
    if (diskSectorSize <= 0 || windowSectorSize <= 0 || windowSectorSize % diskSectorSize != 0) return 0;
    const COlderVolumeTree olderTree{tree, uint32_t(windowSectorSize), record.u64StartSector,
                                     uint64_t(windowSectorSize / diskSectorSize)};
    const CVolumeSectorClaims held = SectorsOfNewerLostPartitions(found, record, disk, &olderTree);
    const uint64_t told =
        TellFilesOverNewerVolume(tree, held, olderTree.sectorSize, olderTree.firstSector, olderTree.ratio);
    if (told)
        LogInfo("%" PRIu64 " files of a volume formatted over lie partly or wholly in clusters the volume "
                "formatted there since wrote (told overwritten)",
                told);
    return told;
}
