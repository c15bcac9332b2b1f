// Files of a volume found beside another file system's volume formatted over it since: the sectors that newer
// volume wrote (its metadata and the data of every file it holds or held), and the files of the older volume's
// tree whose data lies there, told overwritten instead of saved whole with the newer volume's bytes.
#pragma once

#include "core/bytes/ParseStatus.h"
#include "filesystems/common/CVolumeSectorClaims.h"
#include "filesystems/common/IFileSystemSearchController.h"

#include <cstdint>
#include <span>
#include <vector>

class CFileNode;
class IStorageDevice;
struct CLostPartitionRecord;

// The tree built of an older volume, with where its sectors lie on the device: its sector s is the device sectors
// [firstSector + s * ratio, firstSector + (s + 1) * ratio), of sectorSize bytes the tree's.
struct COlderVolumeTree {
    CFileNode* tree = nullptr;
    uint32_t sectorSize = 0;
    uint64_t firstSector = 0;
    uint64_t ratio = 1;
};

// The sectors that volumes of another file system, found beside partition with their boot sector in place,
// wrote over it: partition must be one that lost its own boot sector (a FAT volume known by its folders and
// tables alone, an ext2 volume known by a superblock copy, an NTFS volume whose first sector is another's) for
// those to be newer. Found NTFS volumes are read through their $MFT and cluster bitmap; a FAT volume over an
// ext2 or NTFS one, through its table (its boot sector, tables and root are its own too); an ext2 volume over a
// FAT or NTFS one, through its groups' block bitmaps and the indirect blocks its freed files left (held in doubt).
// A partition that kept its first sector is judged with olderTree, its tree: a volume (of any file system) that
// begins inside it, its first sector (or an ext2 superblock copy, or the first blocks an ext2's making wrote,
// that read as its own) in the data of one of its files in use (and not the whole of it in that one file, as an
// image kept there), was made over it since. So was
// one beginning inside an older NTFS volume with its own first sector still there, in the clusters of that one's
// metafiles, or reaching over its $MFTMirr where that holds no FILE record now (no table needed). So was
// one the device's partition table begins a partition with, inside it or before it and reaching into it, where the
// table names no partition at its start; every volume found at that start is, the one whose first sectors are
// there now and those formatted there before it (an ext2 whose superblock the later one took is read through the
// copy it was found by; a FAT found without its boot sector wrote from the table's start on). Each newer NTFS
// volume's $MFT is claimed as its table of records: a FILE record the older tree found there names none of its
// files. Where a newer volume keeps nothing, the whole sectors of zeros in the older files' data are claimed in
// doubt: its making, or that of one formatted at its start before it, zeroed them.
// Empty when there is none or nothing could be read whole.
CVolumeSectorClaims SectorsOfNewerVolumes(const CSearchedPartitionList& found, const CSearchedPartitionInfo& partition,
                                          IStorageDevice* device, const COlderVolumeTree* olderTree = nullptr);

// For every FAT, ext2 or NTFS file below tree (not a folder) whose data, up to its size, lies in part in held sectors
// (the clusters in the tree's own geometry, in device sectors of sectorSize bytes; data an NTFS file keeps in its
// FILE record, the sectors of that record it fills): its state gains the
// cross-linked bit, and for a FAT file the clusters a volume surely wrote become holes (saved as zeros) and its
// overwritten bytes are set. The files found so.
// A tree read through a window of the device: its sector s is the device sectors [firstSector + s * ratio,
// firstSector + (s + 1) * ratio), sectorSize then the window's.
uint64_t TellFilesOverNewerVolume(CFileNode* tree, const CVolumeSectorClaims& held, uint32_t sectorSize,
                                  uint64_t firstSector = 0, uint64_t ratio = 1);

// The same for one partition of the lost-partition search (found: every partition that search reported on disk,
// record among them), each record read as the found partition it stands for: its boot sector (its own, or the
// one its window stands in), table copies or superblock copies on disk; with them the volumes the search saw
// that no record stands for (CLostSearchVolumes: a FAT known by its folders alone), as format recovery has them
// all. In disk sectors; empty when record's volume kept its first sectors or no other reaches into it.
CVolumeSectorClaims SectorsOfNewerLostPartitions(std::span<const CLostPartitionRecord* const> found,
                                                 const CLostPartitionRecord& record, IStorageDevice* disk,
                                                 const COlderVolumeTree* olderTree = nullptr);

// Tells the files of tree, built over record's window, that the volume of another partition of the same search
// formatted over it since holds (see SectorsOfNewerLostPartitions and TellFilesOverNewerVolume), with a log line
// when there are any. The files told.
uint64_t TellLostPartitionFilesOverNewerVolumes(CFileNode* tree, std::span<const CLostPartitionRecord* const> found,
                                                const CLostPartitionRecord& record, IStorageDevice* disk);

// Files found by their signature ("Raw Files") below one of trees (each the tree of a volume found on the same
// device, its sectors the device's, of sectorSize bytes) that begin inside the data of a file in use of another of trees: they are
// that file, saved with it under its name, and are taken out of their tree. The files taken out.
uint64_t DropRawFilesInOtherVolumesFiles(std::span<CFileSystemNode* const> trees, uint32_t sectorSize);

// The tree of one found partition as DispatchBuildDirectory gives it, with the files of it that a volume found
// beside it (found: every partition of the same search) formatted over since holds told overwritten.
CFileSystemNode* BuildFoundVolumeTree(const CSearchControllerList& controllers, const CSearchedPartitionList& found,
                                      CSearchedPartitionInfo* partition, IStorageDevice* device, int index,
                                      IDIRBuildCallback* callback, bytes::ParseResult* result);
