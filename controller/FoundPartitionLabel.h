// The label of a partition a whole-device search found, read from the file system that begins where the
// partition does, so that its folder in the found tree carries it as a partition of the lost-partition
// search does ("disk.img (LOSTEXT - Ext2 1)").
#pragma once

#include <string>

class CSearchedPartitionInfo;
class IStorageDevice;

// Empty when the file system there now is not of the partition's kind and size, to within a cluster (one
// formatted over it since, whose label is not the partition's), when it has no label, or without a device.
std::string FoundPartitionLabel(IStorageDevice* device, const CSearchedPartitionInfo& partition);
