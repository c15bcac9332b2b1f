// A saved recovery finds its disk again by what the disk is, not by where it stands: over a fake block-device
// tree, loop devices and other disks come and go between saving and reopening, and a disk that is gone is
// refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/devices/CDiskDevice.h"
#include "filesystems/partitions/CCollectAllBasicPartitionandDynamicVolume.h"
#include "filesystems/partitions/CCollectDiskDevice.h"
#include "filesystems/partitions/DeviceListQueries.h"
#include "core/bytes/ByteWriter.h"
#include "storage/recoverystate/CRSDataEx.h"
#include "storage/recoverystate/CRSDeviceSerializer.h"
#include "storage/recoverystate/SavedDiskIdentity.h"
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
    // The volume of the disk of that name (the first when it has several).
    VolumeDeviceRecord* VolumeOn(const std::string& diskName)
    {
        for (VolumeDeviceRecord& v : volumes) {
            auto* disk = dynamic_cast<CDiskDevice*>(v.members[0].pDisk);
            if (v.GetMemberCount() == 1 && disk && fs::path(disk->GetDevicePath()).filename() == diskName) return &v;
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

    // Where the found volume or disk stands: "sdb", or "" when none was found.
    static std::string DiskOf(const VolumeDeviceRecord* v)
    {
        return v ? fs::path(static_cast<CDiskDevice*>(v->members[0].pDisk)->GetDevicePath()).filename().string() : "";
    }
    static std::string DiskOf(const DiskDeviceRecord* d)
    {
        return d ? fs::path(static_cast<CDiskDevice*>(d->pDevice)->GetDevicePath()).filename().string() : "";
    }
    // Saves the volume and the disk record of that disk, then loads both in a fresh enumeration after change
    // and expects them found on the disk named found ("" for neither, with the reason given).
    template <class Change>
    void SaveChangeAndLoad(const std::string& saved, Change change, const std::string& found,
                           const std::string& reason = "")
    {
        {
            Enumeration before;
            ASSERT_NE(before.VolumeOn(saved), nullptr) << saved;
            Save(before.VolumeOn(saved), before.DiskNamed(saved));
        }
        change();
        Enumeration after;
        Load([&](CRSDeviceSerializer& s) {
            COpenedImageVolumeList volumeImages;
            EXPECT_EQ(DiskOf(s.LoadVolume(after.volumes, volumeImages)), found);
            EXPECT_EQ(s.GetFailureReason(), reason);
            COpenedImageDiskList diskImages;
            EXPECT_EQ(DiskOf(s.LoadDisk(after.diskRecords, diskImages)), found);
            EXPECT_EQ(s.GetFailureReason(), reason);
        });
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

// Two disks of one model, with the same serial number and the same first sector (clones behind a USB bridge
// that reports one serial for all), differ in their world-wide names: each is found as itself, and neither is
// taken for the other once it is gone.
TEST_F(SavedDeviceIdentity, DisksOfOneModelAreToldApartByTheirWorldWideNames)
{
    tree.AddDisk("sdc", 40000, disk, {"ACME", "BIG DISK", "S-B", "naa.5000c"});
    tree.AddPartition("sdc", "sdc1", 1, 2048, 16384);
    SaveChangeAndLoad(
        "sdc", [] {}, "sdc");
    SaveChangeAndLoad(
        "sdc", [&] { tree.Remove("sdc"); }, "",
        "the disk ACME BIG DISK (serial S-B) is not connected (one of the same description and first "
        "sector is, but its world-wide name is naa.5000b, not naa.5000c)");
}

// A disk that reports no serial number or name (a virtual disk) with the first sector of the saved one but
// another size is another disk.
TEST_F(SavedDeviceIdentity, ADiskOfAnotherSizeIsNotTheSavedOne)
{
    tree.AddDisk("vda", 40000, disk, {"", "VIRT DISK", "", ""});
    tree.AddPartition("vda", "vda1", 1, 2048, 16384);
    SaveChangeAndLoad(
        "vda",
        [&] {
            tree.Remove("vda");
            tree.AddDisk("vdb", 80000, disk, {"", "VIRT DISK", "", ""});
            tree.AddPartition("vdb", "vdb1", 1, 2048, 16384);
        },
        "",
        "the disk VIRT DISK is not connected (one of the same description and first sector is, but it holds "
        "40960000 bytes, not 20480000 bytes)");
}

// Loop devices are bound again under other numbers after a restart: the saved one is found by the file behind
// it, even where a copy of that file (same name, same bytes) is bound before it; and it is gone when its file
// is no longer bound.
TEST_F(SavedDeviceIdentity, ALoopDeviceBoundAgainElsewhereIsFoundByItsFile)
{
    auto image = [&](const std::string& folder) {
        fs::create_directories(dir / folder);
        const fs::path path = dir / folder / "disk.img";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(disk.data()), 512);
        fs::resize_file(path, 8192 * 512);
        return path.string();
    };
    const std::string copy = image("a"), original = image("b");
    auto bind = [&](const std::string& loop, const std::string& file) {
        tree.AddLoop(loop, file, 8192, disk);
        tree.AddPartition(loop, loop + "p1", 1, 2048, 4096);
    };
    bind("loop3", original);
    SaveChangeAndLoad(
        "loop3",
        [&] {
            tree.Remove("loop3");
            bind("loop4", copy);
            bind("loop9", original);
        },
        "loop9");
    SaveChangeAndLoad(
        "loop9", [&] { tree.Remove("loop9"); }, "",
        "the disk " + original +
            " is not connected (one of the same description and first sector is, but its file is " + copy + ", not " +
            original + ")");
}

// What the record sections held before the identities were kept, and identity blocks that are damaged: the
// disk is known by its signature as before, and nothing else goes wrong.
TEST_F(SavedDeviceIdentity, SectionsWithoutIdentitiesOrWithDamagedOnesMatchBySignature)
{
    std::vector<uint8_t> good = SavedDiskIdentities::Encode({SavedDiskIdentity{}});
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> block = good;
        std::copy(bytes.begin(), bytes.end(), block.begin() + long(at));
        return block;
    };
    auto wrongCount = SavedDiskIdentities::Encode({SavedDiskIdentity{}, SavedDiskIdentity{}});
    SavedDiskIdentity longName;
    longName.worldWideName = "naa.5000b";
    std::vector<uint8_t> nameTooLong = SavedDiskIdentities::Encode({longName});
    bytes::ByteWriter(nameTooLong).u16le(8 + 4 + 4 + 16, 0xFFFF);
    const struct {
        const char* what;
        std::vector<uint8_t> trailing;
    } cases[] = {
        {"none, as written before", {}},
        {"another magic", with(0, {'X'})},
        {"cut in its head", std::vector<uint8_t>(good.begin(), good.begin() + 5)},
        {"cut in its payload", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"a payload of 4 GiB", with(4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"the count of another record", wrongCount},
        {"an entry longer than the payload", with(12, {0xFF, 0xFF, 0, 0})},
        {"an entry shorter than its fields", with(12, {3, 0, 0, 0})},
        {"a name longer than its entry", nameTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Enumeration before;
            VolumeDeviceRecord* sdb1 = before.VolumeAt("sdb", 2048);
            ASSERT_NE(sdb1, nullptr);
            CRSDataEx w(CRSData::kModeWrite);
            ASSERT_TRUE(w.Open(statePath.c_str(), true));
            w.SetKind(3);
            CRSDeviceSerializer::DiskSignature signature;
            CRSDeviceSerializer::MakeDiskSignature(sdb1->members[0].pDisk, signature);
            w.BeginSection(kRSVolumeRecordGuid);
            const auto volume = EncodeVolumeDeviceRecord(*sdb1);
            w.Write(volume.data(), unsigned(volume.size()));
            w.Write(signature.data(), unsigned(signature.size()));
            if (!c.trailing.empty()) w.Write(c.trailing.data(), unsigned(c.trailing.size()));
            w.BeginSection(kRSDiskRecordGuid);
            const auto diskRecord = EncodeDiskDeviceRecord(*before.DiskNamed("sdb"));
            w.Write(diskRecord.data(), unsigned(diskRecord.size()));
            w.Write(signature.data(), unsigned(signature.size()));
            if (!c.trailing.empty()) w.Write(c.trailing.data(), unsigned(c.trailing.size()));
            w.Close();
        }
        tree.AddLoops(3, 5);
        Enumeration after;
        Load([&](CRSDeviceSerializer& s) {
            COpenedImageVolumeList volumeImages;
            EXPECT_EQ(s.LoadVolume(after.volumes, volumeImages), after.VolumeAt("sdb", 2048));
            COpenedImageDiskList diskImages;
            EXPECT_EQ(s.LoadDisk(after.diskRecords, diskImages), after.DiskNamed("sdb"));
        });
        for (int i = 3; i < 8; ++i) tree.Remove("loop" + std::to_string(i));
    }
}

} // namespace
