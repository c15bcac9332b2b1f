// The image-file, disk and volume devices over real files and loop devices: sizes, path limits, the
// description, and proof that nothing is ever opened for writing or changed by a scan.
#include "core/devices/CDiskDevice.h"
#include "core/devices/CImageFileDevice.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/CVolumeDevice.h"

#include "platform/DiskIdentity.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testsupport::ScopedEnv;

// Byte i becomes (i / 512 * 7 + i % 512) mod 256, so each 512-byte block has its own shifted
// pattern and tests can recompute any byte; byte 3 of sector 1 (offset 515) is 7 + 3 = 10.
void WriteFile(const fs::path& path, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i / 512 * 7 + i % 512) & 0xFF));
}

// FNV-1a over every byte of the file, used to show a scan left the contents unchanged; a file that
// cannot be opened gives the starting value.
uint64_t Fnv1a(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    char c;
    while (in.get(c)) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return h;
}

// The process's descriptors open on a file, with their access mode and close-on-exec flag.
struct OpenFd {
    int fd;
    int accessMode;
    bool cloexec;
};

// Compares each /proc/self/fd link with the target's canonical path; links that cannot be read are
// skipped. If the target cannot be resolved, want is empty and nothing matches.
std::vector<OpenFd> FdsOpenOn(const fs::path& target)
{
    std::vector<OpenFd> out;
    std::error_code ec;
    const fs::path want = fs::canonical(target, ec);
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const fs::path link = fs::read_symlink(e.path(), linkError);
        if (linkError || link != want) continue;
        const int fd = std::stoi(e.path().filename().string());
        // O_ACCMODE keeps only the read/write mode bits of the status flags; FD_CLOEXEC comes from
        // the separate descriptor flags.
        out.push_back({fd, ::fcntl(fd, F_GETFL) & O_ACCMODE, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0});
    }
    return out;
}

// The count must match exactly, so a descriptor leaked by a second open or a re-open shows up. The
// one-byte pwrite at offset 0 must fail with EBADF, the error for writing through a descriptor not
// opened for writing, so the probe itself cannot change the file.
void ExpectOnlyReadOnlyFds(const fs::path& target, size_t expected)
{
    const auto fds = FdsOpenOn(target);
    EXPECT_EQ(fds.size(), expected);
    for (const auto& f : fds) {
        EXPECT_EQ(f.accessMode, O_RDONLY);
        EXPECT_TRUE(f.cloexec);
        const char byte = 0;
        EXPECT_EQ(::pwrite(f.fd, &byte, 1, 0), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

// Reads every sector of a device in runs of up to 64.
bool ReadAll(IStorageDevice& dev)
{
    // A last run shorter than 64 covers the remainder; 100,000 sectors give 1,562 full runs and a
    // last run of 32.
    const uint64_t count = dev.GetSectorCount();
    std::vector<uint8_t> buf(64 * static_cast<size_t>(dev.GetSectorSize()));
    bool ok = true;
    for (uint64_t s = 0; s < count; s += 64)
        ok = dev.ReadSectors(buf.data(), s, std::min<uint64_t>(64, count - s)) && ok;
    return ok;
}

} // namespace

// A 1000-byte file rounds up to two 512-byte sectors, and the second holds only 1000 - 512 = 488
// real bytes.
TEST(CImageFileDevice, PartialLastSectorIsReadAsFarAsTheFileGoes)
{
    testsupport::TempDir dir;
    WriteFile(dir / "a.img", 1000);
    CImageFileDevice dev((dir / "a.img").string());
    ASSERT_TRUE(dev.IsOpen());
    EXPECT_EQ(dev.GetSectorCount(), 2u);
    EXPECT_EQ(dev.GetSectorSize(), 512);

    std::vector<uint8_t> buf(1024, 0xEE);
    {
        CReadLossScope loss;
        EXPECT_TRUE(dev.ReadSectors(buf.data(), 0, 1));
        EXPECT_EQ(buf[511], 511 & 0xFF);
        EXPECT_TRUE(loss.Empty());
    }
    // Both sectors: the 488 bytes of the last one that exist are there, and only the 24 it lacks are lost.
    for (const uint64_t first : {uint64_t(0), uint64_t(1)}) {
        SCOPED_TRACE(first);
        std::fill(buf.begin(), buf.end(), 0xEE);
        CReadLossScope loss;
        EXPECT_TRUE(dev.ReadSectors(buf.data(), first, 2 - first));
        const uint8_t* last = buf.data() + (1 - first) * 512;
        // Byte 512 of the file is offset 0 of block 1, so the pattern gives 1 * 7 + 0 = 7.
        EXPECT_EQ(last[0], 7);
        EXPECT_EQ(last[487], (7 + 487) & 0xFF);
        for (size_t i = 488; i < 512; ++i) ASSERT_EQ(last[i], 0) << i;
        EXPECT_EQ(loss.GetLostBytes(), 24u);
        // The 24 lost bytes lie at the very end of the buffer: none fall before the 488th byte of
        // the last sector, and all 24 fall before the buffer's end.
        EXPECT_EQ(loss.LostBytesIn(buf.data(), (2 - first) * 512, (1 - first) * 512 + 488), 0u);
        EXPECT_EQ(loss.LostBytesIn(buf.data(), (2 - first) * 512, (2 - first) * 512), 24u);
    }
    std::fill(buf.begin(), buf.end(), 0xEE);
    // A request that runs past sector 1 fails outright, even though its first sector exists.
    EXPECT_FALSE(dev.ReadSectors(buf.data(), 1, 2));
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_FALSE(dev.ReadSectors(buf.data(), 5, 2));
    // A refused read leaves zeros in the whole buffer, not the 0xEE fill.
    EXPECT_EQ(buf, std::vector<uint8_t>(1024, 0));

    // After Close the count drops to 0, reads fail and zero the buffer, and Open can still reopen
    // from the kept path.
    dev.Close();
    EXPECT_EQ(dev.GetSectorCount(), 0u);
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_FALSE(dev.ReadSectors(buf.data(), 0, 1));
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(dev.Open());
}

TEST(CImageFileDevice, PathLengthLimit)
{
    // Paths longer than the other platform's 259 bytes are kept; only one past the Linux limit is dropped.
    testsupport::TempDir dir;
    // 100-character components are added until the path passes 300 characters, which stays under
    // the Linux limit.
    fs::path folder = dir.path();
    while (folder.string().size() < 300) folder /= std::string(100, 'd');
    fs::create_directories(folder);
    const std::string longPath = (folder / "disk.img").string();
    WriteFile(longPath, 2048);

    CImageFileDevice kept(longPath);
    EXPECT_EQ(kept.GetPath(), longPath);
    EXPECT_TRUE(kept.IsOpen());
    EXPECT_EQ(kept.GetSectorCount(), 4u);
    EXPECT_EQ(kept.GetOpenError(), "");

    // The directory prefix plus kMaxPath characters is longer than kMaxPath, so the path is
    // dropped and open reports the name-too-long error.
    const std::string tooLong = (dir.path() / "").string() + std::string(CImageFileDevice::kMaxPath, 'y');
    CImageFileDevice dropped(tooLong);
    EXPECT_TRUE(dropped.GetPath().empty());
    EXPECT_FALSE(dropped.IsOpen());
    EXPECT_FALSE(dropped.Open());
    EXPECT_EQ(dropped.GetOpenError(), "File name too long");

    CImageFileDevice none(static_cast<const char*>(nullptr));
    EXPECT_FALSE(none.IsOpen());
}

TEST(CImageFileDevice, OddSourcesAreRefusedAtOnceWithTheirReason)
{
    // A FIFO opened for reading would wait for a writer for ever; each of these is refused without blocking.
    testsupport::TempDir dir;
    const fs::path fifo = dir / "pipe.img";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = dir / "socket.img";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const fs::path folder = dir / "folder.img";
    fs::create_directories(folder);
    const fs::path locked = dir / "locked.img";
    WriteFile(locked, 1024);
    fs::permissions(locked, fs::perms::none);
    // Root passes access() despite the empty permissions, so the permission case is added only for
    // other users.
    const bool privileged = ::access(locked.c_str(), R_OK) == 0; // root reads it all the same

    struct Case {
        std::string path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {fifo.string(), "a FIFO, not a disk image"},
        {socketPath.string(), "a socket, not a disk image"},
        {"/dev/null", "a character device, not a disk image"},
        {folder.string(), "Is a directory"},
        {(dir / "missing.img").string(), "No such file or directory"},
    };
    // Each case must fail in the constructor with its own reason, and a second Open must fail the
    // same way and leave the size at 0.
    if (!privileged) cases.push_back({locked.string(), "Permission denied"});
    for (const Case& c : cases) {
        CImageFileDevice device(c.path);
        EXPECT_FALSE(device.IsOpen()) << c.path;
        EXPECT_EQ(device.GetOpenError(), c.reason) << c.path;
        EXPECT_FALSE(device.Open()) << c.path;
        EXPECT_EQ(device.GetSectorCount(), 0u) << c.path;
    }
    ::close(sock);
}

TEST(FileDevices, ScanningAnImageOpensItReadOnlyAndLeavesItUnchanged)
{
    testsupport::TempDir dir;
    const fs::path image = dir / "disk.img";
    // 100,000 sectors: not a whole number of 255 x 63 cylinders, so the exact length shows.
    WriteFile(image, 100000 * 512);
    const uint64_t hashBefore = Fnv1a(image);
    const auto timeBefore = fs::last_write_time(image);

    {
        CImageFileDevice file(image.string());
        ASSERT_TRUE(file.IsOpen());
        ExpectOnlyReadOnlyFds(image, 1);
        EXPECT_TRUE(ReadAll(file));
    }
    {
        // SALVIX_DISKS maps disk 0 to the image; disk 1 has no entry and stays closed.
        ScopedEnv disks("SALVIX_DISKS", image.string());
        CDiskDevice disk(0);
        ASSERT_TRUE(disk.IsOpen());
        EXPECT_EQ(disk.GetSectorCount(), 100000u);
        EXPECT_EQ(disk.GetSectorSize(), 512);
        EXPECT_EQ(disk.GetDevicePath(), image.string());
        ExpectOnlyReadOnlyFds(image, 1);
        EXPECT_TRUE(ReadAll(disk));

        DiskDescription d;
        ASSERT_TRUE(disk.GetDiskDescription(&d));
        EXPECT_EQ(d.busType, plat::kBusFileBackedVirtual);
        EXPECT_STREQ(d.productId, "disk.img");
        EXPECT_STREQ(d.busTypeName, "");
        // The description opens its own descriptor, and the count is still 1 afterwards.
        ExpectOnlyReadOnlyFds(image, 1); // the description's own descriptor is closed again

        // Re-opening closes the old descriptor first.
        EXPECT_TRUE(disk.Open());
        EXPECT_TRUE(disk.Open());
        ExpectOnlyReadOnlyFds(image, 1);
        EXPECT_FALSE(CDiskDevice(1).IsOpen());
    }
    {
        // The drive entry is written in lower case, yet both 'C' and 'c' open it, while 'D' and
        // '@' do not.
        ScopedEnv drives("SALVIX_DRIVES", "c=" + image.string());
        CVolumeDevice volume('C');
        ASSERT_TRUE(volume.IsOpen());
        EXPECT_EQ(volume.GetSectorCount(), 100000u);
        EXPECT_EQ(volume.GetMediaType(), plat::kMediaFixed);
        EXPECT_TRUE(volume.IsReadable());
        EXPECT_EQ(volume.GetBadSectorMap().GetUnit(), 512u);
        ExpectOnlyReadOnlyFds(image, 1);
        EXPECT_TRUE(ReadAll(volume));
        EXPECT_FALSE(CVolumeDevice('D').IsOpen());
        EXPECT_FALSE(CVolumeDevice('@').IsOpen());
        EXPECT_TRUE(CVolumeDevice('c').IsOpen());
    }
    // After all scopes end no descriptor remains, and the contents hash and the modification time
    // match their values from before the scan.
    ExpectOnlyReadOnlyFds(image, 0);
    EXPECT_EQ(Fnv1a(image), hashBefore);
    EXPECT_EQ(fs::last_write_time(image), timeBefore);
}

// Loop devices need root; the test skips itself elsewhere, or where loop devices cannot be set up.
class LoopDevice {
public:
    // Without root the constructor does nothing and Path() stays empty. Otherwise losetup attaches
    // the image with the given logical block size and prints the device path; the first output
    // line, cut at its newline, is kept, and a nonzero exit status clears it.
    LoopDevice(const fs::path& image, int sectorSize)
    {
        if (::geteuid() != 0) return;
        const std::string cmd =
            "losetup -f --show -b " + std::to_string(sectorSize) + " '" + image.string() + "' 2>/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return;
        char line[256] = {};
        if (std::fgets(line, sizeof(line), p)) m_path = std::string(line).substr(0, std::string(line).find('\n'));
        if (::pclose(p) != 0) m_path.clear();
    }
    ~LoopDevice()
    {
        // Detaches only a device that was set up; failures are sent to /dev/null.
        if (!m_path.empty()) std::system(("losetup -d " + m_path + " 2>/dev/null").c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(FileDevices, LoopDevicesOf512And4096ByteSectors)
{
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        testsupport::TempDir dir;
        const fs::path image = dir / "loop.img";
        // 4 << 20 bytes is 4,194,304: 8,192 sectors of 512 bytes or 1,024 of 4,096.
        WriteFile(image, 4 << 20);
        const uint64_t hashBefore = Fnv1a(image);
        LoopDevice loop(image, sectorSize);
        // GTEST_SKIP returns from the whole test, so if the 512-byte case cannot get a loop
        // device, the 4,096-byte case is not tried either.
        if (loop.Path().empty()) GTEST_SKIP() << "no loop device could be set up";
        {
            ScopedEnv disks("SALVIX_DISKS", loop.Path());
            CDiskDevice disk(0);
            ASSERT_TRUE(disk.IsOpen());
            EXPECT_EQ(disk.GetSectorSize(), sectorSize);
            EXPECT_EQ(disk.GetSectorCount(), (4u << 20) / sectorSize);
            EXPECT_EQ(disk.GetBadSectorMap().GetUnit(), static_cast<uint32_t>(sectorSize));
            ExpectOnlyReadOnlyFds(loop.Path(), 1);

            std::vector<uint8_t> buf(static_cast<size_t>(sectorSize));
            ASSERT_TRUE(disk.ReadSectors(buf.data(), 1, 1));
            const size_t byte = static_cast<size_t>(sectorSize) + 3; // byte 3 of sector 1
            // With 4,096-byte sectors, byte 3 of sector 1 is file byte 4,099: 4,099 / 512 = 8, 8 *
            // 7 = 56, plus 4,099 % 512 = 3, giving 59.
            EXPECT_EQ(buf[3], static_cast<uint8_t>((byte / 512 * 7 + byte % 512) & 0xFF));
            EXPECT_TRUE(ReadAll(disk));

            // The 512-byte view counts 8,192 sectors whatever the native size; its sector 9 begins
            // with 9 * 7 = 63.
            IStorageDevice* view = disk.GetAs512SectorDevice();
            EXPECT_EQ(view->GetSectorCount(), (4u << 20) / 512);
            std::vector<uint8_t> sector(512);
            ASSERT_TRUE(view->ReadSectors(sector.data(), 9, 1));
            EXPECT_EQ(sector[0], static_cast<uint8_t>(9 * 7));

            DiskDescription d;
            ASSERT_TRUE(disk.GetDiskDescription(&d));
            EXPECT_EQ(d.busType, plat::kBusFileBackedVirtual);
            EXPECT_STREQ(d.productId, "loop.img");
        }
        // The hash is taken again while the loop device is still attached, after the disk device's
        // scope has closed its descriptor.
        EXPECT_EQ(Fnv1a(image), hashBefore);
    }
}
