// Following a folder's file system down to its disks on the live system: a btrfs made on a loop device, whose
// files report an anonymous device number, is found on that loop device. Needs root, loop devices, mount and
// mkfs.btrfs; skipped with the reason where the machine has not got them.
#include "platform/BlockStack.h"

#include "platform/DriveLetters.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Run(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    *status = pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A loop device over an image file, mounted; undone in reverse order.
class LoopMount {
public:
    ~LoopMount()
    {
        int status = 0;
        if (!m_mountPoint.empty()) Run("umount '" + m_mountPoint + "'", &status);
        if (!m_loop.empty()) Run("losetup -d '" + m_loop + "'", &status);
    }
    // Empty when it worked, else why not.
    std::string Make(const fs::path& image, const fs::path& mountPoint)
    {
        int status = 0;
        if (::geteuid() != 0) return "needs root for losetup and mount";
        if (Run("command -v mkfs.btrfs", &status).empty() || Run("command -v losetup", &status).empty())
            return "mkfs.btrfs or losetup is not installed";
        Run("truncate -s 64M '" + image.string() + "'", &status);
        m_loop = Run("losetup -f --show '" + image.string() + "'", &status);
        if (status != 0 || m_loop.empty()) {
            m_loop.clear();
            return "no loop device could be set up";
        }
        Run("mkfs.btrfs -q -f --mixed '" + m_loop + "'", &status);
        if (status != 0) return "mkfs.btrfs failed";
        fs::create_directories(mountPoint);
        Run("mount -t btrfs '" + m_loop + "' '" + mountPoint.string() + "'", &status);
        if (status != 0) return "mounting a btrfs is not allowed here";
        m_mountPoint = mountPoint.string();
        return std::string();
    }
    const std::string& Loop() const { return m_loop; }

private:
    std::string m_loop;
    std::string m_mountPoint;
};

} // namespace

TEST(BlockStack, ABtrfsOnALoopDeviceIsFoundOnIt)
{
    testsupport::TempDir dir;
    LoopMount mounted;
    const std::string why = mounted.Make(dir / "btrfs.img", dir / "mnt");
    if (!why.empty()) GTEST_SKIP() << why;
    struct stat loop {};
    ASSERT_EQ(::stat(mounted.Loop().c_str(), &loop), 0);

    plat::SysRoot live; // the machine's own folders, whatever the environment says
    const std::string target = (fs::canonical(dir / "mnt") / "recovered" / "new folder").string();
    const std::vector<dev_t> holding = plat::DevicesHoldingPath(target, live.mountInfo);
    ASSERT_FALSE(holding.empty());
    EXPECT_EQ(major(holding.front()), 0u) << "btrfs reports an anonymous device";
    EXPECT_EQ(std::count(holding.begin(), holding.end(), loop.st_rdev), 0);

    const std::vector<dev_t> beneath = plat::DevicesBeneathPath(target, live);
    EXPECT_EQ(std::count(beneath.begin(), beneath.end(), loop.st_rdev), 1);
    // A folder elsewhere is not on it.
    const std::vector<dev_t> elsewhere = plat::DevicesBeneathPath(dir.path().string(), live);
    EXPECT_EQ(std::count(elsewhere.begin(), elsewhere.end(), loop.st_rdev), 0);
}
