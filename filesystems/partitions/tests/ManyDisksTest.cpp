// A machine with dozens of loop devices, as a fake block-device tree: every disk is collected and readable,
// the machine's own disks first; dynamic volumes are named after their layout and member disks; a save
// target is known to lie on the source by device and mount point, however many letters were handed out.
#include "core/devices/CDiskDevice.h"
#include "filesystems/partitions/CCollectAllBasicPartitionandDynamicVolume.h"
#include "filesystems/partitions/CCollectDiskDevice.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "filesystems/partitions/DynamicVolumeFactory.h"
#include "filesystems/partitions/VolumeNames.h"
#include "filesystems/partitions/tests/PartitionTestSupport.h"
#include "platform/DiskTable.h"
#include "platform/DriveLetters.h"
#include "tests/support/FakeSysTree.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string NameOf(IStorageDevice* disk)
{
    // Holds only for devices the disk collector made, since it casts to CDiskDevice; it keeps the
    // last path component, so a device path ending in nvme0n1 gives "nvme0n1".
    return fs::path(static_cast<CDiskDevice*>(disk)->GetDevicePath()).filename().string();
}

} // namespace

TEST(ManyDisks, EveryDiskOpensAndTheMachinesOwnDisksComeFirst)
{
    // Each loop count builds a fresh tree in its own temporary directory, and the four real disks
    // are added after the loops and out of order, so the collector must sort them into place
    // itself.
    for (int loops : {22, 64}) {
        SCOPED_TRACE(loops);
        testsupport::TempDir dir;
        testsupport::FakeSysTree tree(dir / "root");
        tree.AddLoops(0, loops);
        tree.AddDisk("sdb", 4096);
        tree.AddDisk("nvme0n1", 4096);
        tree.AddDisk("sda", 4096);
        tree.AddDisk("nvme1n1", 4096);

        CStorageDeviceList disks;
        CCollectDiskDevice().CollectDiskDevice(disks);
        // Every loop device and all four disks are collected; none is dropped or merged.
        ASSERT_EQ(disks.size(), size_t(loops) + 4);
        std::vector<std::string> names;
        int index = 0;
        for (IStorageDevice* disk : disks) {
            names.push_back(NameOf(disk));
            // The member disk index follows the position in the collected list, counting from 0.
            EXPECT_EQ(GetMemberDiskIndex(disk), index++);
            // A name starting with "loop" (rfind at 0 is a prefix test) reads as the fake tree's
            // 2048-sector loop size; the added disks keep the 4096 sectors given.
            EXPECT_EQ(disk->GetSectorCount(), names.back().rfind("loop", 0) == 0 ? 2048u : 4096u);
        }
        // NVMe disks come before sd disks, each group ordered by name, and only then the loops.
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
                  (std::vector<std::string>{"nvme0n1", "nvme1n1", "sda", "sdb", "loop0"}));
        // Loops are in numeric order: with 64 loops the last is loop63, where a name sort would
        // end at loop9.
        EXPECT_EQ(names.back(), "loop" + std::to_string(loops - 1));
        CVolumeDeviceRecordList none;
        // An empty volume list, so only the collected disks are released.
        ReleaseCollectedDevices(disks, none);
    }
}

TEST(ManyDisks, ThePartitionsOfRealDisksKeepTheirLettersWhenLoopDevicesCome)
{
    testsupport::TempDir dir;
    testsupport::FakeSysTree tree(dir / "root");
    tree.AddDisk("sda", 100000);
    tree.AddPartition("sda", "sda1", 1, 2048, 50000);
    // Returns the letter listed for sda1's device path, or 0 when no drive entry matches.
    auto letterOfSda1 = [&] {
        for (const plat::DriveEntry& d : plat::ListDrives())
            if (d.devicePath == tree.DevPath("sda1")) return d.letter;
        return char(0);
    };
    const char before = letterOfSda1();
    EXPECT_EQ(before, 'C');
    // Thirty mounted snaps, each a loop device holding a file system.
    tree.AddLoops(0, 30);
    // Thirty mounted loop devices must not move the letter the real partition already had.
    for (int i = 0; i < 30; ++i) tree.Mount("loop" + std::to_string(i), "/snap/app" + std::to_string(i));
    EXPECT_EQ(letterOfSda1(), before);
}

class SaveTargetOnSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sdb: an MBR of two partitions (their contents do not matter here).
        std::vector<uint8_t> mbr = parttest::EmptyMbr();
        // These entries match sdb1 and sdb2 below: 2048 + 16384 = 18432, so sdb2 starts right
        // after sdb1.
        parttest::PutMbrEntry(mbr, 0, 0x83, 2048, 16384);
        parttest::PutMbrEntry(mbr, 1, 0x07, 18432, 16383);
        // A first disk of 24 partitions takes every letter, and mounted snaps are loop devices.
        tree.AddDisk("sda", 100000);
        // Partition i starts at 4000 * i with 4000 sectors, so sda24 ends at 100000, the disk's
        // last sector boundary.
        for (int i = 1; i <= 24; ++i) tree.AddPartition("sda", "sda" + std::to_string(i), i, uint64_t(i) * 4000, 4000);
        tree.AddLoops(0, 30);
        for (int i = 0; i < 30; ++i)
            tree.Mount("loop" + std::to_string(i), (base / ("snap" + std::to_string(i))).string());
        tree.AddDisk("sdb", 100000, mbr);
        tree.AddPartition("sdb", "sdb1", 1, 2048, 16384);
        tree.AddPartition("sdb", "sdb2", 2, 18432, 16383);
        tree.AddDisk("sdc", 200000);
        tree.AddPartition("sdc", "sdc1", 1, 2048, 100000);
        tree.Mount("sdb1", (base / "media" / "sdb1").string());
        tree.Mount("sdb2", (base / "media" / "sdb2").string());
        tree.Mount("sdc1", (base / "media" / "sdc1").string());
        // Only sdb1's mount point is created as a directory; the others exist only as mount
        // records.
        fs::create_directories(base / "media" / "sdb1");
        CCollectDiskDevice().CollectDiskDevice(disks);
        // Volumes are built from the disks just collected, so disks must be filled first.
        CCollectAllBasicPartitionandDynamicVolume().CollectAllBasicPartitionandDynamicVolume(disks, volumes);
        for (IStorageDevice* d : disks) {
            if (NameOf(d) == "sdb") sdb = d;
            if (NameOf(d) == "sdc") sdc = d;
        }
        ASSERT_TRUE(sdb && sdc);
    }
    // Both lists go back together; the spanned volume pushed in one test is freed here too.
    void TearDown() override { ReleaseCollectedDevices(disks, volumes); }
    // Matches on the first member's disk and first sector; returns nullptr when no volume starts
    // there.
    const VolumeDeviceRecord* VolumeAt(IStorageDevice* disk, uint64_t first)
    {
        for (const VolumeDeviceRecord& v : volumes)
            if (v.members[0].pDisk == disk && v.members[0].u64FirstSector == first) return &v;
        return nullptr;
    }
    bool OnSource(const VolumeDeviceRecord& source, const fs::path& target)
    {
        // Each call takes a fresh list of block devices from the live root.
        const plat::SysRoot root = plat::LiveSysRoot();
        return IsPathOnVolumeRecord(source, target.string(), plat::ListBlockDevicesFrom(root), root);
    }

    testsupport::TempDir dir;
    testsupport::FakeSysTree tree{dir / "root"};
    // Mount points are recorded without symbolic links.
    fs::path base = fs::canonical(dir.path());
    CStorageDeviceList disks;
    CVolumeDeviceRecordList volumes;
    IStorageDevice* sdb = nullptr;
    IStorageDevice* sdc = nullptr;
};

TEST_F(SaveTargetOnSource, ByDeviceAndMountPointWhenLettersRanOut)
{
    const VolumeDeviceRecord* sdb1 = VolumeAt(sdb, 2048);
    ASSERT_NE(sdb1, nullptr);
    EXPECT_EQ(sdb1->cDriveLetter, 0) << "every letter went to sda";
    EXPECT_TRUE(OnSource(*sdb1, base / "media" / "sdb1"));
    // A folder that was never created below the mount point still counts as on the source.
    EXPECT_TRUE(OnSource(*sdb1, base / "media" / "sdb1" / "recovered" / "new folder"));
    EXPECT_FALSE(OnSource(*sdb1, base / "media" / "sdb2" / "recovered"));
    EXPECT_FALSE(OnSource(*sdb1, base / "media" / "sdc1"));
    // A mount point that merely starts with sdb1's path is another volume.
    EXPECT_FALSE(OnSource(*sdb1, base / "media" / "sdb10"));
    EXPECT_FALSE(OnSource(*sdb1, base / "elsewhere"));

    // The whole disk as a source: every partition of it.
    const plat::SysRoot root = plat::LiveSysRoot();
    const auto devices = plat::ListBlockDevicesFrom(root);
    // The whole disk as source covers sdb2 as well as sdb1.
    EXPECT_TRUE(IsPathOnDisk(sdb, (base / "media" / "sdb2" / "x").string(), devices, root));
    EXPECT_FALSE(IsPathOnDisk(sdb, (base / "media" / "sdc1" / "x").string(), devices, root));
    EXPECT_TRUE(IsPathOnDisk(sdc, (base / "media" / "sdc1" / "x").string(), devices, root));
}

TEST_F(SaveTargetOnSource, EveryMemberOfADynamicVolumeAndItsName)
{
    LdmVolumeInfo info;
    info.volumeName = "Volume1";
    info.sectorCount = 20000;
    // Two extents: 36864 to 46863 on sdb, then 60000 to 69999 on sdc at volume offset 10000,
    // making the 20000 sectors of the volume.
    std::vector<LdmExtent> members(2);
    members[0].firstSector = 36864;
    members[0].length = 10000;
    members[0].disk = sdb;
    members[1].firstSector = 60000;
    members[1].offset = 10000;
    members[1].length = 10000;
    members[1].disk = sdc;
    VolumeDeviceRecord spanned;
    spanned.nDynamic = 1;
    spanned.nFileSystemKind = 3;
    // The record now holds the raw pointer; pushing it into volumes hands it to TearDown's
    // release.
    spanned.pDevice = CreateSpannedVolumeDevice(kDynamicSpanned, info, members).release();
    ASSERT_NE(spanned.pDevice, nullptr);
    // The members array repeats the extents so the on-source checks can see each disk and range.
    spanned.members[0] = {36864, 10000, sdb};
    spanned.members[1] = {60000, 10000, sdc};
    volumes.push_back(spanned);

    // The second member lies inside sdc1: a target there is on the source; sdb2 ends before the first one.
    EXPECT_TRUE(OnSource(volumes.back(), base / "media" / "sdc1" / "out"));
    // sdb2 ends at 34814, before the first extent at 36864, so it shares no sector with the
    // volume.
    EXPECT_FALSE(OnSource(volumes.back(), base / "media" / "sdb2" / "out"));
    EXPECT_FALSE(OnSource(volumes.back(), base / "media" / "sdb1" / "out"));

    const VolumeNaming naming = NameVolume(volumes.back(), volumes, plat::ListBlockDevices());
    // The name lists the layout and the member disks in member order.
    EXPECT_EQ(naming.device, "Volume1 (Spanned: sdb, sdc)");
    EXPECT_EQ(VolumeRowName(volumes.back(), naming), "Volume1 (Spanned: sdb, sdc)  (NTFS)");
    EXPECT_TRUE(IsDynamicSource(volumes.back()));
    // A basic partition of sdb is not a dynamic source.
    EXPECT_FALSE(IsDynamicSource(*VolumeAt(sdb, 2048)));
}
