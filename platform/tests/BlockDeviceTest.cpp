// Read-only storage access on regular files, the disk table from a fake sysfs tree, and disk identities.
#include "platform/BlockDevice.h"
#include "platform/DiskIdentity.h"
#include "platform/DiskTable.h"
#include "platform/Errors.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Creates parent folders, then writes the text exactly.
void WriteText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

TEST(BlockDevice, RegularFileReadsGeometryAndLength)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "img";
    // Three cylinders of 255 × 63 sectors of 512 bytes is 24675840 bytes. The extra 1000 bytes
    // form a partial cylinder that must not be counted.
    const uint64_t size = 3ull * 255 * 63 * 512 + 1000;
    // The file is created empty and grown by resize_file. A 'Z' is then written at the last byte
    // to prove reads reach the very end.
    std::ofstream(file).close();
    fs::resize_file(file, size);
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).seekp(size - 1).put('Z');

    auto dev = plat::BlockDevice::Open(file.string());
    ASSERT_TRUE(dev);
    EXPECT_FALSE(dev->IsBlockDevice());
    // The device must be open read-only and close-on-exec.
    EXPECT_EQ(::fcntl(dev->Fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(::fcntl(dev->Fd(), F_GETFD) & FD_CLOEXEC);

    uint64_t length = 0;
    ASSERT_TRUE(dev->GetLength(&length));
    EXPECT_EQ(length, size);
    plat::DiskGeometry g;
    ASSERT_TRUE(dev->GetGeometry(&g));
    EXPECT_EQ(g.bytesPerSector, 512u);
    EXPECT_EQ(g.tracksPerCylinder, 255u);
    EXPECT_EQ(g.sectorsPerTrack, 63u);
    EXPECT_EQ(g.cylinders, 3);
    EXPECT_EQ(g.mediaType, plat::kMediaFixed);
    // A regular file gives 0 from ReadCapacity10 for both arguments tried.
    EXPECT_EQ(dev->ReadCapacity10(0), 0u);
    EXPECT_EQ(dev->ReadCapacity10(1), 0u);

    // A read across the end is short without an error; one past the end reads nothing.
    char buf[16] = {};
    size_t got = 0;
    // The error is preset to a nonzero value so the test sees ReadAt clear it on success.
    uint32_t error = 7;
    // Only 4 of the 16 bytes exist past size - 4, and buf[3] is the last byte of the file.
    EXPECT_TRUE(dev->ReadAt(size - 4, buf, sizeof(buf), &got, &error));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(buf[3], 'Z');
    // A read starting past the end still succeeds, with 0 bytes read.
    EXPECT_TRUE(dev->ReadAt(size + 100, buf, sizeof(buf), &got, &error));
    EXPECT_EQ(got, 0u);
}

TEST(BlockDevice, CopyToFileCopiesWholeOrSaysItFellShort)
{
    testsupport::TempDir dir;
    std::string bytes(3000, '\0');
    // Each offset gets a distinct byte (i × 13 + 1), so a copy from the wrong place shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + 1);
    std::ofstream(dir / "img", std::ios::binary) << bytes;
    auto dev = plat::BlockDevice::Open((dir / "img").string());
    ASSERT_TRUE(dev);
    // O_EXCL guarantees a fresh empty target.
    const int out = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    // Placed at the byte asked for; the target's own position stays.
    ASSERT_TRUE(dev->CopyToFile(1000, 1500, out, 100));
    EXPECT_EQ(::lseek(out, 0, SEEK_CUR), 0);
    // 1600 bytes is the 100-byte gap before the target offset plus the 1500 bytes copied. The gap
    // reads as zeros.
    std::string got(1600, 'x');
    ASSERT_EQ(::pread(out, got.data(), got.size(), 0), 1600);
    EXPECT_EQ(got.substr(0, 100), std::string(100, '\0'));
    EXPECT_EQ(got.substr(100), bytes.substr(1000, 1500));
    // A copy that runs past the end of the source is not whole.
    EXPECT_FALSE(dev->CopyToFile(2000, 1001, out, 0));
    // An offset of INT64_MAX lies far past the end, and offset plus length no longer fits a signed
    // 64-bit file offset.
    EXPECT_FALSE(dev->CopyToFile(uint64_t(INT64_MAX), 10, out, 0));
    // A target not open for writing refuses.
    const int readOnly = ::open((dir / "img").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(dev->CopyToFile(0, 10, readOnly, 0));
    ::close(readOnly);
    ::close(out);
}

TEST(BlockDevice, OpenFailures)
{
    testsupport::TempDir dir;
    uint32_t error = 0;
    // A missing file maps to kErrFileNotFound.
    EXPECT_FALSE(plat::BlockDevice::Open((dir / "missing").string(), &error));
    EXPECT_EQ(error, plat::kErrFileNotFound);
    // A folder is refused with some error code, which the test does not pin.
    EXPECT_FALSE(plat::BlockDevice::Open(dir.path().string(), &error)); // a folder
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(plat::BlockDevice::Open("", &error));
    // A FIFO without a writer is refused at once instead of waiting for one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(plat::BlockDevice::Open((dir / "fifo").string(), &error));
    // A FIFO is refused with kErrInvalidFunction.
    EXPECT_EQ(error, plat::kErrInvalidFunction);
}

TEST(BlockDevice, GeometryAndFloppyMediaFromSizes)
{
    // 1000 × 16 × 63 × 4096 bytes plus 5 spare bytes still gives 1000 cylinders; the remainder is
    // dropped.
    const auto g = plat::MakeGeometry(1000ull * 16 * 63 * 4096 + 5, 4096, 16, 63, plat::kMediaFixed);
    EXPECT_EQ(g.cylinders, 1000);
    // Heads and sectors given as 0 are filled in: tracksPerCylinder becomes 255.
    EXPECT_EQ(plat::MakeGeometry(10 << 20, 512, 0, 0, 0).tracksPerCylinder, 255u);
    // 1474560 = 80 × 2 × 18 × 512 and 737280 = 80 × 2 × 9 × 512. Any other size is plain removable
    // media.
    EXPECT_EQ(plat::FloppyMediaType(1474560), plat::kMediaF3_1Pt44_512);
    EXPECT_EQ(plat::FloppyMediaType(737280), plat::kMediaF3_720_512);
    EXPECT_EQ(plat::FloppyMediaType(1000000), plat::kMediaRemovable);
}

TEST(DiskTable, WholeDisksInNameOrderWithoutVirtualOnesAndLoopDevicesLast)
{
    testsupport::TempDir dir;
    const fs::path sys = dir / "block";
    for (const char* name :
         {"sdb", "sda", "nvme0n1", "ram0", "zram0", "sr0", "fd0", "loop0", "loop10", "loop2", "nbd0"})
        WriteText(sys / name / "size", "2048\n");
    // nbd0's size is set back to 0 to make it idle.
    WriteText(sys / "nbd0" / "size", "0\n");
    // Only loop10 and loop2 get backing files, so loop0 counts as unused.
    WriteText(sys / "loop10" / "loop" / "backing_file", "/x/ten.img\n");
    WriteText(sys / "loop2" / "loop" / "backing_file", "/x/two.img\n");

    std::vector<std::string> names;
    for (const auto& e : plat::ListDisksFrom(sys.string(), "/dev", nullptr)) {
        names.push_back(e.sysName);
        EXPECT_EQ(e.path, "/dev/" + e.sysName);
    }
    // ram0, zram0, sr0, fd0, nbd0 and loop0 are left out. Loop devices follow the other disks, in
    // numeric order: loop2 before loop10.
    EXPECT_EQ(names, (std::vector<std::string>{"nvme0n1", "sda", "sdb", "loop2", "loop10"}));
}

TEST(DiskTable, OverrideListReplacesTheScan)
{
    // Entries are separated by colons, and the empty items from "::" and the trailing ":" are
    // skipped.
    const auto disks = plat::ListDisksFrom("/nonexistent", "/dev", "/a/one.img::/b/two.img:");
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].path, "/a/one.img");
    EXPECT_EQ(disks[1].path, "/b/two.img");
    // Override entries carry no sysfs name.
    EXPECT_TRUE(disks[0].sysName.empty());
    EXPECT_TRUE(plat::ListDisksFrom("/nonexistent", "/dev", "").empty());
}

TEST(DiskTable, NaturalOrder)
{
    // Digit runs compare by value, so 2 sorts before 10.
    EXPECT_TRUE(plat::NaturalLess("loop2", "loop10"));
    EXPECT_TRUE(plat::NaturalLess("sda", "sdb"));
    // A name that is a prefix of another sorts first.
    EXPECT_TRUE(plat::NaturalLess("sdz", "sdza"));
    EXPECT_FALSE(plat::NaturalLess("sda", "sda"));
    EXPECT_TRUE(plat::NaturalLess("nvme0n1", "nvme1n1"));
}

TEST(DiskIdentity, TextsAndBusFromSysfs)
{
    testsupport::TempDir dir;
    // The bus is read from the components of the sysfs path; here the usb component gives kBusUsb.
    const fs::path usb = dir / "devices/pci0000:00/usb2/2-1/host6/target6:0:0/6:0:0:0/block/sdc";
    WriteText(usb / "device" / "vendor", "SanDisk \n");
    WriteText(usb / "device" / "model", "Ultra Fit       \n");
    WriteText(usb / "device" / "rev", "1.00\n");
    // Page 0x80: 4-byte header, then a serial of the length in byte 3.
    WriteText(usb / "device" / "vpd_pg80", std::string("\x00\x80\x00\x06", 4) + "4C5300");
    WriteText(usb / "device" / "wwid", "naa.5000c5004a1b2c3d\n");
    const plat::DiskIdentity id = plat::ReadDiskIdentity(usb.string());
    EXPECT_EQ(id.busType, plat::kBusUsb);
    // Trailing newlines are stripped but padding spaces inside the text are kept.
    EXPECT_EQ(id.vendor, "SanDisk ");
    EXPECT_EQ(id.product, "Ultra Fit       ");
    EXPECT_EQ(id.revision, "1.00");
    EXPECT_EQ(id.serial, "4C5300");
    EXPECT_EQ(id.wwn, "naa.5000c5004a1b2c3d");

    // These paths need not exist because only their text is examined. virtio maps to SCSI, loop to
    // file-backed virtual, and dm to virtual.
    const std::pair<const char*, int32_t> buses[] = {
        {"/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", plat::kBusAta},
        {"/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1", plat::kBusNvme},
        {"/sys/devices/platform/mmc0/mmc_host/mmc0/mmc0:0001/block/mmcblk0", plat::kBusSd},
        {"/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", plat::kBusScsi},
        {"/sys/devices/virtual/block/loop0", plat::kBusFileBackedVirtual},
        {"/sys/devices/virtual/block/dm-0", plat::kBusVirtual},
    };
    for (const auto& [path, bus] : buses) EXPECT_EQ(plat::BusTypeFromSysfsPath(path), bus) << path;
}
