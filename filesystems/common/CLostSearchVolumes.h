// The volumes one lost-partition search saw on the disk that no found partition stands for: a FAT known by its
// folders alone, say, for which no boot sector can be made that reads it soundly. Not offered to the user, yet
// a partition found beside them is judged against them as against the other partitions found: one made over
// that partition since wrote over its files all the same.
#pragma once

#include "filesystems/common/CSearchedPartitionInfo.h"

#include <memory>
#include <vector>

struct CLostSearchVolumes {
    // In the disk's sectors; filled once, when the search ends.
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> volumes;
};
