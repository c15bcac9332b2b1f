// FAT12/16 volumes known only from their table copies and root: the boot sector is lost and no folder of the
// volume places it (a volume whose one folder is its root).
#pragma once

#include "filesystems/fat/CFATSearchController.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class IStorageDevice;
struct FATEntryChecks;

// The volumes whose two table copies begin at a pair of the given table starts (sector and the FAT type its mark
// reads as, kFsKindFat12 or kFsKindFat16; in sector order), one copy's length apart and alike in their first
// sector, with a root whose first entry is valid right after the second copy; or whose one copy begins at a start
// with no other start before its root, the next of the scan's directory sectors (not a folder's first). Each is laid out with one reserved
// sector before its copies, runs to the device's end, and takes the one data start and cluster size that its root's
// files and table leave (GeometriesOfCopiesAlone); where they leave none or more than one, the copies give no
// volume. Copies inside one of `known` (the volumes found otherwise) are that volume's business and passed over,
// unless they lie below its data and the scan found them to be a newer volume's (an entry of `known` with no
// cluster size names them) while that volume's own copies lie elsewhere.
std::vector<FATFoundLayout> VolumesOfCopiesAlone(IStorageDevice* device,
                                                 std::span<const std::pair<uint64_t, int>> tableStarts,
                                                 const FATDirSectorSet& dirSectors, const FATFoundLayouts& known,
                                                 const FATEntryChecks& checks);
