// Where the clusters of a FAT volume found by its table copies alone (its boot sector lost) lie.
#pragma once

#include "filesystems/fat/CFATSearchController.h"

#include <cstdint>
#include <vector>

class IFATTable;
class IStorageDevice;

struct FATClusterGeometry {
    uint64_t dataStart = 0;
    uint32_t sectorsPerCluster = 0;
    bool operator==(const FATClusterGeometry&) const = default;
};

// The data starts and cluster sizes (device sectors) that the FAT12/16 volume whose copies (one reserved sector
// assumed before them, one or two copies of sectorsPerFAT each as its found-copy flags say) and root the layout
// names can have, its table read as table: a folder of it that the table holds lies where its "." entry names,
// in the sectors between its root's first and the first that holds file data (the layout's dataStart), which
// gives the data start for each cluster size; a cluster size is kept where the volume's clusters fill its
// table. Where no such folder is seen, the root's live files tell the cluster size instead: each fills the chain
// the table gives it, more than all but its last cluster, and the lowest cluster the root lists begins at that
// first file sector; where none spans two clusters, only the one such size whose clusters fill the table is
// taken. Where some of those sizes put a cluster start at that first file sector, or leave the table no longer
// than rounding to the volume's own sectors would, only those are kept. None where neither shows a size. The
// volume ends where the layout does, or sooner where the disk's partition table gives the copies a partition
// that ends sooner.
std::vector<FATClusterGeometry> GeometriesOfCopiesAlone(IStorageDevice* device, const FATFoundLayout& layout,
                                                        const IFATTable& table);
