// fuzz-target: salvix_partitions
// A FAT volume known by its folders alone under an NTFS whose boot sector, $MFT and $Bitmap the input holds:
// the first byte picks the sector size, the second the older volume's data start and the third its cluster
// size; the NTFS at sector 0 is read as the newer volume, and a small tree of the older one (runs taken from
// the next bytes) is judged against what it wrote, then its guessed chains against each other. With bit 0x40
// of the first byte, an ext2 volume whose superblock the input may lack lies under a FAT found by its boot
// sector and table (its type and table size from the fourth and fifth bytes). With bit 0x20, the older FAT lies
// under an ext2 volume at sector 0 as well, read through its superblock, descriptors and block bitmaps
// and what its free blocks show of files it freed.
#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATGuessedChains.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"
#include "filesystems/partitions/NewerVolumeClusters.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"
#include "fuzz/common/FuzzDevice.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16 || size > 1 << 21) return -1;
    const int32_t sectorSize = (data[0] & 0x80) ? 4096 : 512;
    const uint64_t dataStart = data[1];
    const uint32_t sectorsPerCluster = 1u << (data[2] & 0x07);
    fuzz::FuzzDevice device({data + 16, size - 16}, sectorSize);

    CFATSearchedPartitionInfo older{unsigned(sectorSize)};
    older.nFileSystemKind = kFsKindFat16;
    older.u64StartSector = 0;
    older.u64SectorsCount = device.GetSectorCount();
    older.u64DataAreaStartSector = dataStart;
    older.SetSectorsPerCluster(sectorsPerCluster);
    CSearchedNTFSPartitionInfo newer;
    newer.u64SectorsCount = device.GetSectorCount();
    CSearchedPartitionList found{&older, &newer};
    const CVolumeSectorClaims held = SectorsOfNewerVolumes(found, older, &device);
    if (data[0] & 0x40) {
        CExt2SearchedPartitionInfo ext2;
        ext2.u64SectorsCount = device.GetSectorCount();
        CFATSearchedPartitionInfo fat{unsigned(sectorSize)};
        fat.nFileSystemKind = (data[3] & 1) ? kFsKindFat16 : kFsKindFat12;
        fat.u64SectorsCount = device.GetSectorCount();
        fat.u64DataAreaStartSector = dataStart;
        fat.SetSectorsPerCluster(sectorsPerCluster);
        fat.SetReservedSectors(1);
        fat.SetSectorsPerFAT(1 + data[4] % 8);
        fat.AddFlags(kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1);
        CSearchedPartitionList underFat{&ext2, &fat};
        SectorsOfNewerVolumes(underFat, ext2, &device);
    }

    CFileSystemNode* tree = NewFileSystemNode();
    tree->SetClusterGeometry(dataStart, int32_t(sectorsPerCluster));
    for (size_t i = 3; i + 2 < 16; i += 3) {
        auto* p = new CFATFileProperties();
        p->SetName("f");
        p->SetSize(uint64_t(data[i]) * 700 + data[i + 1]);
        p->SetFirstCluster(uint32_t(data[i + 2]) + 2);
        CFATDataRunList runs;
        runs.AppendRun(data[i + 2], 1 + data[i] % 9);
        runs.AppendRun(data[i + 1] & 1 ? kSparseCluster : int64_t(data[i + 1]), 1 + data[i + 1] % 5);
        p->SetRunList(&runs);
        CFileNode* node = NewFileNode();
        node->SetProperties(p);
        tree->AddChild(node);
    }
    TellFilesOverNewerVolume(tree, held, uint32_t(sectorSize));
    if (data[0] & 0x20) {
        CExt2SearchedPartitionInfo ext2;
        ext2.u64SectorsCount = device.GetSectorCount();
        CSearchedPartitionList underExt2{&older, &ext2};
        TellFilesOverNewerVolume(tree, SectorsOfNewerVolumes(underExt2, older, &device), uint32_t(sectorSize));
    }
    TellCrossingGuessedChains(tree, uint32_t(sectorSize));
    DeleteFoundTree(tree);
    return 0;
}
