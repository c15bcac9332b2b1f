// A saved recovery finds its disk again by what the disk is, not by where it stands: over a fake block-device
// tree, loop devices and other disks come and go between saving and reopening, and a disk that is gone is
// refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/devices/CDiskDevice.h"
#include "filesystems/partitions/CCollectAllBasicPartitionandDynamicVolume.h"
#include "filesystems/partitions/CCollectDiskDevice.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "storage/recoverystate/CRSDataEx.h"
#include "storage/recoverystate/CRSDeviceSerializer.h"
#include "tests/support/FakeSysTree.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The disks and volumes of one enumeration of the tree, released at the end.
struct Enumeration {
    Enumeration()
    {
        CCollectDiskDevice().CollectDiskDevice(disks);
        CCollectAllBasicPartitionandDynamicVolume().CollectAllBasicPartitionandDynamicVolume(disks, volumes);
        for (IStorageDevice* disk : disks) diskRecords.push_back(MakeDiskDeviceRecord(disk, volumes));
    }
    ~Enumeration()
    {
        for (VolumeDeviceRecord& v : volumes) delete v.pDevice;
        for (IStorageDevice* d : disks) delete d;
    }
    // The volume that starts at sector first of the disk of that name.
    VolumeDeviceRecord* VolumeAt(const std::string& diskName, uint64_t first)
    {
        for (VolumeDeviceRecord& v : volumes) {
            auto* disk = dynamic_cast<CDiskDevice*>(v.members[0].pDisk);
            if (v.GetMemberCount() == 1 && disk && fs::path(disk->GetDevicePath()).filename() == diskName &&
                v.members[0].u64FirstSector == first)
                return &v;
        }
        return nullptr;
    }
    DiskDeviceRecord* DiskNamed(const std::string& name)
    {
        for (DiskDeviceRecord& r : diskRecords)
            if (fs::path(static_cast<CDiskDevice*>(r.pDevice)->GetDevicePath()).filename() == name) return &r;
        return nullptr;
    }

    CStorageDeviceList disks;
    CVolumeDeviceRecordList volumes;
    CDiskDeviceRecordList diskRecords;
};

std::vector<uint8_t> MbrDisk(const std::vector<std::pair<uint32_t, uint32_t>>& partitions)
{
    std::vector<uint8_t> sector(512, 0);
    for (size_t i = 0; i < 446; ++i) sector[i] = uint8_t(i * 13 + 7);
    for (size_t slot = 0; slot < partitions.size(); ++slot) {
        uint8_t* e = sector.data() + 446 + 16 * slot;
        e[4] = 0x83;
        for (int b = 0; b < 4; ++b) {
            e[8 + b] = uint8_t(partitions[slot].first >> (8 * b));
            e[12 + b] = uint8_t(partitions[slot].second >> (8 * b));
        }
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

class SavedDeviceIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.AddDisk("nvme0n1", 8192, {}, {"", "FAST SSD", "N1", "eui.0001"});
        tree.AddLoops(0, 3);
        tree.AddDisk("sdb", 40000, disk, {"ACME", "BIG DISK", "S-B", "naa.5000b"});
        tree.AddPartition("sdb", "sdb1", 1, 2048, 16384);
        tree.AddPartition("sdb", "sdb2", 2, 18432, 16383);
    }

    // A state file holding the volume (or disk) record as the device pages save it.
    void Save(const VolumeDeviceRecord* volume, const DiskDeviceRecord* diskRecord)
    {
        CRSDataEx w(CRSData::kModeWrite);
        ASSERT_TRUE(w.Open(statePath.c_str(), true));
        w.SetKind(3);
        CRSDeviceSerializer s;
        s.Attach(&w);
        if (volume) {
            EXPECT_TRUE(s.SaveVolume(*volume));
        }
        if (diskRecord) {
            EXPECT_TRUE(s.SaveDisk(*diskRecord));
        }
        w.Close();
    }
    template <class Body>
    void Load(Body body)
    {
        CRSDataEx r(CRSData::kModeRead);
        ASSERT_TRUE(r.Open(statePath.c_str(), false));
        CRSDeviceSerializer s;
        s.Attach(&r);
        body(s);
    }

    testsupport::TempDir dir;
    testsupport::FakeSysTree tree{dir / "root"};
    // Sector 0 of sdb: boot code and an MBR of two partitions, at 2048 and 18432.
    std::vector<uint8_t> disk = MbrDisk({{2048, 16384}, {18432, 16383}});
    std::string statePath = (dir / "state.rdf").string();
};

TEST_F(SavedDeviceIdentity, AVolumeIsFoundAgainAfterLoopDevicesAndDisksCameAndWent)
{
    char savedLetter = 0;
    {
        Enumeration before;
        VolumeDeviceRecord* sdb1 = before.VolumeAt("sdb", 2048);
        ASSERT_NE(sdb1, nullptr);
        savedLetter = sdb1->cDriveLetter;
        Save(sdb1, nullptr);
    }
    // Thirty snap revisions mounted, one removed, and a new disk sda that sorts before sdb: sdb moves down
    // the list and every letter moves with it.
    tree.AddLoops(3, 30);
    tree.Remove("loop1");
    tree.AddDisk("sda", 4096, MbrDisk({{2048, 2000}}));
    tree.AddPartition("sda", "sda1", 1, 2048, 2000);
    Enumeration after;
    ASSERT_EQ(after.disks.size(), 2u + 32u + 1u);
    VolumeDeviceRecord* sdb1 = after.VolumeAt("sdb", 2048);
    ASSERT_NE(sdb1, nullptr);
    EXPECT_NE(sdb1->cDriveLetter, savedLetter);
    Load([&](CRSDeviceSerializer& s) {
        COpenedImageVolumeList images;
        EXPECT_EQ(s.LoadVolume(after.volumes, images), sdb1);
        EXPECT_EQ(s.GetFailureReason(), "");
    });
}

TEST_F(SavedDeviceIdentity, ADiskIsFoundAgainAfterLoopDevicesCameAndWent)
{
    {
        Enumeration before;
        ASSERT_NE(before.DiskNamed("sdb"), nullptr);
        Save(nullptr, before.DiskNamed("sdb"));
    }
    tree.AddLoops(3, 64);
    tree.Remove("loop0");
    Enumeration after;
    ASSERT_NE(after.DiskNamed("sdb"), nullptr);
    Load([&](CRSDeviceSerializer& s) {
        COpenedImageDiskList images;
        EXPECT_EQ(s.LoadDisk(after.diskRecords, images), after.DiskNamed("sdb"));
    });
}

TEST_F(SavedDeviceIdentity, ARecoveryOfADiskThatIsGoneIsRefusedWithItsReason)
{
    {
        Enumeration before;
        ASSERT_NE(before.VolumeAt("sdb", 2048), nullptr);
        Save(before.VolumeAt("sdb", 2048), before.DiskNamed("sdb"));
    }
    tree.Remove("sdb");
    tree.AddLoops(3, 22);
    Enumeration after;
    Load([&](CRSDeviceSerializer& s) {
        COpenedImageVolumeList volumeImages;
        EXPECT_EQ(s.LoadVolume(after.volumes, volumeImages), nullptr);
        EXPECT_EQ(s.GetFailureReason(), "the disk ACME BIG DISK (serial S-B) is not connected");
        COpenedImageDiskList diskImages;
        EXPECT_EQ(s.LoadDisk(after.diskRecords, diskImages), nullptr);
        EXPECT_EQ(s.GetFailureReason(), "the disk ACME BIG DISK (serial S-B) is not connected");
    });
}

} // namespace
