// The save-target warning over the layouts of today's installers, as a fake block-device tree: btrfs (whose
// mounts report an anonymous device), LVM on LUKS, a plain device-mapper volume. A target whose file system
// stands on the source, however many layers lie between, is on the source; one on another disk is not. A
// dynamic volume the kernel assembled through device-mapper is shown with the mount of that mapping.
#include "core/devices/CDiskDevice.h"
#include "filesystems/partitions/CCollectAllBasicPartitionandDynamicVolume.h"
#include "filesystems/partitions/CCollectDiskDevice.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "filesystems/partitions/DynamicVolumeFactory.h"
#include "filesystems/partitions/VolumeNames.h"
#include "filesystems/partitions/tests/PartitionTestSupport.h"
#include "platform/DiskTable.h"
#include "tests/support/FakeSysTree.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string DiskNameOf(IStorageDevice* disk)
{
    return fs::path(static_cast<CDiskDevice*>(disk)->GetDevicePath()).filename().string();
}

class StackedSaveTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sda, the disk being searched: an EFI partition, a btrfs (the Fedora and openSUSE layout) and a LUKS
        // container holding LVM (the encrypted Ubuntu layout).
        std::vector<uint8_t> sdaMbr = parttest::EmptyMbr();
        parttest::PutMbrEntry(sdaMbr, 0, 0xEF, 2048, 4096);
        parttest::PutMbrEntry(sdaMbr, 1, 0x83, 6144, 40000);
        parttest::PutMbrEntry(sdaMbr, 2, 0x83, 46144, 50000);
        tree.AddDisk("sda", 100000, sdaMbr);
        tree.AddPartition("sda", "sda1", 1, 2048, 4096);
        tree.AddPartition("sda", "sda2", 2, 6144, 40000);
        tree.AddPartition("sda", "sda3", 3, 46144, 50000);
        // sdb, another disk: a btrfs of its own and a plain mapping over its second partition.
        std::vector<uint8_t> sdbMbr = parttest::EmptyMbr();
        parttest::PutMbrEntry(sdbMbr, 0, 0x83, 2048, 40000);
        parttest::PutMbrEntry(sdbMbr, 1, 0x83, 42048, 40000);
        tree.AddDisk("sdb", 100000, sdbMbr);
        tree.AddPartition("sdb", "sdb1", 1, 2048, 40000);
        tree.AddPartition("sdb", "sdb2", 2, 42048, 40000);

        tree.AddMapped("dm-0", "luks-5e1f", 49000, {"sda3"});
        tree.AddMapped("dm-1", "vgubuntu-root", 30000, {"dm-0"});
        tree.AddMapped("dm-2", "vgubuntu-home", 19000, {"dm-0"});
        tree.AddMapped("dm-3", "data", 40000, {"sdb2"});
        tree.AddBtrfs("0b6c4e2a-1d7e-4c55-9a31-7f0e2b9d1c01", {"sda2"});
        tree.AddBtrfs("7a0d3f44-6b1e-4f0a-8c2d-52e9b1a0f3aa", {"sdb1"});

        tree.MountLine("0:38", (base / "fedora").string(), "btrfs", "/dev/sda2");
        tree.MountLine("0:39", (base / "fedora" / "home").string(), "btrfs", "/dev/sda2");
        tree.MountLine(tree.DevNumberOf("dm-1"), (base / "ubuntu").string(), "ext4", "/dev/mapper/vgubuntu-root");
        tree.MountLine(tree.DevNumberOf("dm-2"), (base / "ubuntu" / "home").string(), "ext4",
                       "/dev/mapper/vgubuntu-home");
        tree.MountLine("0:41", (base / "other").string(), "btrfs", "/dev/sdb1");
        tree.MountLine(tree.DevNumberOf("dm-3"), (base / "data").string(), "xfs", "/dev/mapper/data");
        tree.Mount("sda1", (base / "boot" / "efi").string());
        fs::create_directories(base / "fedora" / "home" / "me");

        CCollectDiskDevice().CollectDiskDevice(disks);
        CCollectAllBasicPartitionandDynamicVolume().CollectAllBasicPartitionandDynamicVolume(disks, volumes);
        for (IStorageDevice* d : disks) {
            if (DiskNameOf(d) == "sda") sda = d;
            if (DiskNameOf(d) == "sdb") sdb = d;
        }
        ASSERT_TRUE(sda && sdb);
    }
    void TearDown() override { ReleaseCollectedDevices(disks, volumes); }

    const VolumeDeviceRecord* VolumeAt(IStorageDevice* disk, uint64_t first)
    {
        for (const VolumeDeviceRecord& v : volumes)
            if (v.members[0].pDisk == disk && v.members[0].u64FirstSector == first) return &v;
        return nullptr;
    }

    testsupport::TempDir dir;
    testsupport::FakeSysTree tree{dir / "root"};
    // Mount points are recorded without symbolic links.
    fs::path base = fs::canonical(dir.path());
    CStorageDeviceList disks;
    CVolumeDeviceRecordList volumes;
    IStorageDevice* sda = nullptr;
    IStorageDevice* sdb = nullptr;
};

TEST_F(StackedSaveTarget, ATargetOnLayersOverTheSourceIsOnIt)
{
    const plat::SysRoot root = plat::LiveSysRoot();
    const auto devices = plat::ListBlockDevicesFrom(root);
    struct Case {
        const char* target;
        bool onSda, onSda2, onSda3, onSdb, onSdb2;
    };
    const Case cases[] = {
        // btrfs: the anonymous device of a mount and of a subvolume mounted below it, and a folder still to be made.
        {"fedora/recovered", true, true, false, false, false},
        {"fedora/home/me/recovered/new", true, true, false, false, false},
        // LVM on LUKS on sda3.
        {"ubuntu/recovered", true, false, true, false, false},
        {"ubuntu/home/recovered", true, false, true, false, false},
        // A plain mapping over sdb2, and a btrfs on sdb1: another disk than sda.
        {"data/recovered", false, false, false, true, true},
        {"other/recovered", false, false, false, true, false},
        // An ordinary partition still counts as before.
        {"boot/efi/recovered", true, false, false, false, false},
    };
    const VolumeDeviceRecord* sda2 = VolumeAt(sda, 6144);
    const VolumeDeviceRecord* sda3 = VolumeAt(sda, 46144);
    const VolumeDeviceRecord* sdb2 = VolumeAt(sdb, 42048);
    ASSERT_TRUE(sda2 && sda3 && sdb2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string target = (base / c.target).string();
        EXPECT_EQ(IsPathOnDisk(sda, target, devices, root), c.onSda);
        EXPECT_EQ(IsPathOnVolumeRecord(*sda2, target, devices, root), c.onSda2);
        EXPECT_EQ(IsPathOnVolumeRecord(*sda3, target, devices, root), c.onSda3);
        EXPECT_EQ(IsPathOnDisk(sdb, target, devices, root), c.onSdb);
        EXPECT_EQ(IsPathOnVolumeRecord(*sdb2, target, devices, root), c.onSdb2);
    }
}

TEST_F(StackedSaveTarget, ABtrfsOfSeveralDevicesIsOnEachOfThem)
{
    // A btrfs spanning sda2 and an LVM volume: mounted by the LVM volume, it still writes into sda2.
    tree.AddMapped("dm-4", "vg-pool", 20000, {"sdb2"});
    tree.AddBtrfs("c3d2a1b0-0000-4000-8000-000000000001", {"dm-4", "sda1"});
    tree.MountLine("0:44", (base / "pool").string(), "btrfs", "/dev/mapper/vg-pool");
    const plat::SysRoot root = plat::LiveSysRoot();
    const auto devices = plat::ListBlockDevicesFrom(root);
    const std::string target = (base / "pool" / "recovered").string();
    EXPECT_TRUE(IsPathOnVolumeRecord(*VolumeAt(sda, 2048), target, devices, root));
    EXPECT_TRUE(IsPathOnVolumeRecord(*VolumeAt(sdb, 42048), target, devices, root));
    EXPECT_FALSE(IsPathOnVolumeRecord(*VolumeAt(sda, 6144), target, devices, root));
    EXPECT_FALSE(IsPathOnVolumeRecord(*VolumeAt(sdb, 2048), target, devices, root));
}

TEST_F(StackedSaveTarget, ADynamicVolumeAssembledByDeviceMapperHasItsMount)
{
    // A spanned dynamic volume over the ends of sda and sdb; the kernel assembled it as one mapping over both
    // disks (mounted itself, or through LUKS on it). A mapping of another size over the same disks is not it.
    LdmVolumeInfo info;
    info.volumeName = "Volume1";
    info.sectorCount = 6000;
    std::vector<LdmExtent> members(2);
    members[0] = {};
    members[0].firstSector = 96144;
    members[0].length = 3000;
    members[0].disk = sda;
    members[1].firstSector = 92048;
    members[1].offset = 3000;
    members[1].length = 3000;
    members[1].disk = sdb;
    VolumeDeviceRecord spanned;
    spanned.nDynamic = 1;
    spanned.nFileSystemKind = 3;
    spanned.pDevice = CreateSpannedVolumeDevice(kDynamicSpanned, info, members).release();
    ASSERT_NE(spanned.pDevice, nullptr);
    spanned.members[0] = {96144, 3000, sda};
    spanned.members[1] = {92048, 3000, sdb};
    volumes.push_back(spanned);

    tree.AddMapped("dm-7", "ldm_vol_Other", 7000, {"sda", "sdb"});
    tree.MountLine(tree.DevNumberOf("dm-7"), (base / "media" / "wrong").string(), "ntfs3", "/dev/mapper/ldm_vol_Other");
    auto mountOf = [&] { return NameVolume(volumes.back(), volumes, plat::ListBlockDevices()).mountPoint; };
    EXPECT_EQ(mountOf(), "");

    tree.AddMapped("dm-5", "ldm_vol_Volume1", 6000, {"sda", "sdb"});
    tree.AddMapped("dm-6", "luks-volume1", 5996, {"dm-5"});
    tree.MountLine(tree.DevNumberOf("dm-6"), (base / "media" / "secret").string(), "ntfs3", "/dev/mapper/luks-volume1");
    EXPECT_EQ(mountOf(), (base / "media" / "secret").string());
    tree.MountLine(tree.DevNumberOf("dm-5"), (base / "media" / "Volume1").string(), "ntfs3",
                   "/dev/mapper/ldm_vol_Volume1");
    EXPECT_EQ(mountOf(), (base / "media" / "Volume1").string());
}

} // namespace
