// Labels of partitions found by a whole-device search.
#include "controller/FoundPartitionLabel.h"

#include "filesystems/common/CSearchedPartitionInfo.h"
#include "filesystems/partitions/CVolumeAnalyzeList.h"

#include <algorithm>

std::string FoundPartitionLabel(IStorageDevice* device, const CSearchedPartitionInfo& partition)
{
    if (!device) return {};
    const CVolumeAnalyzeList analysers(device, partition.u64StartSector);
    IVolume* volume = analysers.FindFirstKnown();
    if (volume->GetFileSystemKind() != partition.nFileSystemKind) return {};
    // The search may count whole clusters only (NTFS), so the two sizes may part by less than a cluster.
    const uint64_t total = volume->GetTotalSectors(), count = partition.u64SectorsCount;
    const uint64_t slack = std::max<uint64_t>(1, partition.bySectorsPerCluster);
    if (count != 0 && (total > count ? total - count : count - total) >= slack) return {};
    char label[IVolume::kLabelSize + 1] = {};
    volume->GetLabel(label, IVolume::kLabelSize);
    std::string text(label);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}
