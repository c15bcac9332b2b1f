// Block devices stacked on others, followed down to the disks they use: device-mapper devices (LVM volumes,
// LUKS mappings, volumes assembled from several disks) and md arrays by their sysfs "slaves", and a btrfs
// file system, whose mounts and files report an anonymous device number, by its device list under
// /sys/fs/btrfs. Read from the folders of a SysRoot, so that tests can point them at a fake tree.
#pragma once

#include "platform/DiskTable.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

// The devices beneath the block device named name ("dm-2", "md0"; a disk or partition has none): each layer
// met on the way down, down to the partitions and disks at the bottom, without the device itself. Loops in
// the tree are cut.
std::vector<dev_t> DevicesBeneath(const std::string& name, const SysRoot& root);

// The block devices a file or folder lies on, or would lie on once made: the devices DevicesHoldingPath finds
// (the folder's device and the device of the mount that holds it), each followed down as DevicesBeneath does.
// A device number the sysfs tree does not show (btrfs's anonymous one) is followed through the mount: for btrfs
// every device of the file system whose device list holds the mount's source, else the source device itself.
std::vector<dev_t> DevicesBeneathPath(const std::string& path, const SysRoot& root);

} // namespace plat
