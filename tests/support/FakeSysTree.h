// A machine's block devices as a fake tree under one folder, read by the program through SALVIX_SYS_ROOT:
// sys/block/<name> folders with their size, dev number, identity and partitions, dev/<name> files holding the
// disks' bytes, and proc/self/mountinfo. Disks and loop devices can be added and removed between two readings.
#pragma once

#include "tests/support/ScopedEnv.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct FakeDiskIdentity {
    std::string vendor;
    std::string model;
    std::string serial;
    std::string wwid;
};

class FakeSysTree {
public:
    // The tree lives under root (made when missing); while the object lives SALVIX_SYS_ROOT names it and
    // SALVIX_DISKS and SALVIX_DRIVES are unset.
    explicit FakeSysTree(const std::filesystem::path& root);
    ~FakeSysTree();
    FakeSysTree(const FakeSysTree&) = delete;
    FakeSysTree& operator=(const FakeSysTree&) = delete;

    // A whole disk whose dev file holds bytes (padded with zeros to sectors; sparse when bytes is empty).
    void AddDisk(const std::string& name, uint64_t sectors, const std::vector<uint8_t>& bytes = {},
                 const FakeDiskIdentity& identity = {});
    // A bound loop device of backingFile, sectors long, whose dev file holds bytes (sparse when empty).
    void AddLoop(const std::string& name, const std::string& backingFile, uint64_t sectors,
                 const std::vector<uint8_t>& bytes = {});
    // n loop devices loop<first>... each backed by <folder>/snap<i>.squashfs.
    void AddLoops(int first, int count);
    // A partition as the kernel lists it (the disk's bytes are not changed).
    void AddPartition(const std::string& disk, const std::string& name, int number, uint64_t start, uint64_t sectors);
    // A device-mapper device (dm-N) of sectors standing on slaves (disks, partitions or other mappings of the
    // tree), known as /dev/mapper/<mapName> (a link to its dev file, as udev makes it).
    void AddMapped(const std::string& name, const std::string& mapName, uint64_t sectors,
                   const std::vector<std::string>& slaves);
    // A btrfs file system's device list: sys/fs/btrfs/<fsid>/devices/<member>.
    void AddBtrfs(const std::string& fsid, const std::vector<std::string>& members);
    void Remove(const std::string& name);
    // A mount of the device (a disk or partition of the tree) at mountPoint.
    void Mount(const std::string& name, const std::string& mountPoint);
    // A mount line as the kernel writes it: devNumber "major:minor" (btrfs gives an anonymous "0:N"), the
    // file-system type and the source as mount was given it ("/dev/mapper/vg-root").
    void MountLine(const std::string& devNumber, const std::string& mountPoint, const std::string& fsType,
                   const std::string& source);

    std::string DevPath(const std::string& name) const;
    // The "major:minor" of a device of the tree.
    std::string DevNumberOf(const std::string& name) const;
    const std::filesystem::path& Root() const { return m_root; }

private:
    std::string NextDevNumber(bool partition);

    std::filesystem::path m_root;
    int m_nextMinor = 0;
    std::vector<std::string> m_mounts;
    std::unique_ptr<ScopedEnv> m_rootEnv, m_disksEnv, m_drivesEnv;
};

} // namespace testsupport
