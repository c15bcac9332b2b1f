// Disk identification texts from sysfs.
#include "platform/DiskIdentity.h"

#include "platform/BlockDevice.h"
#include "platform/DiskTable.h"
#include "platform/SysFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace plat {

namespace {

// One line of a sysfs attribute, without its newline; at most a page.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    return text;
}

// The unit serial number page (0x80): a 4-byte header, then the serial of the length in byte 3.
std::string SerialFromVpdPage80(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    char page[256];
    in.read(page, sizeof(page));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got < 4) return {};
    size_t length = static_cast<unsigned char>(page[3]);
    if (length > got - 4) length = got - 4;
    return std::string(page + 4, length);
}

// The size of a regular file; 0 when there is none at the path (a loop device's file may be gone).
uint64_t FileBytes(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return 0;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

} // namespace

int32_t BusTypeFromSysfsPath(const std::string& p)
{
    if (p.find("/devices/virtual/block/loop") != std::string::npos) return kBusFileBackedVirtual;
    if (p.find("/usb") != std::string::npos) return kBusUsb;
    if (p.find("/nvme") != std::string::npos) return kBusNvme;
    if (p.find("/mmc") != std::string::npos) return kBusSd;
    if (p.find("/firewire") != std::string::npos || p.find("/fw") != std::string::npos) return kBus1394;
    if (p.find("/ata") != std::string::npos) return kBusAta;
    if (p.find("/host") != std::string::npos || p.find("/virtio") != std::string::npos) return kBusScsi;
    if (p.find("/devices/virtual/") != std::string::npos) return kBusVirtual;
    return kBusUnknown;
}

DiskIdentity ReadDiskIdentity(const std::string& sysDeviceDir)
{
    const fs::path dir(sysDeviceDir);
    std::error_code ec;
    const fs::path resolved = fs::canonical(dir, ec);
    DiskIdentity id;
    id.busType = BusTypeFromSysfsPath(ec ? sysDeviceDir : resolved.string());
    const fs::path dev = dir / "device";
    id.vendor = ReadAttribute(dev / "vendor");
    id.product = ReadAttribute(dev / "model");
    id.revision = ReadAttribute(dev / "rev");
    if (id.revision.empty()) id.revision = ReadAttribute(dev / "firmware_rev");
    id.serial = ReadAttribute(dev / "serial");
    if (id.serial.empty()) id.serial = ReadAttribute(dir / "serial");
    if (id.serial.empty()) id.serial = SerialFromVpdPage80(dev / "vpd_pg80");
    id.wwn = ReadAttribute(dir / "wwid");
    if (id.wwn.empty()) id.wwn = ReadAttribute(dev / "wwid");
    if (fs::exists(dir / "loop" / "backing_file", ec)) {
        id.busType = kBusFileBackedVirtual;
        id.backingFile = ReadAttribute(dir / "loop" / "backing_file");
        id.backingFileBytes = FileBytes(id.backingFile);
    }
    if (id.busType == kBusFileBackedVirtual && id.product.empty())
        id.product = id.backingFile.empty() ? dir.filename().string() : fs::path(id.backingFile).filename().string();
    return id;
}

bool QueryDiskIdentity(const std::string& devicePath, DiskIdentity* identity)
{
    auto device = BlockDevice::Open(devicePath);
    if (!device) return false;
    *identity = DiskIdentity();
    if (!device->IsBlockDevice()) {
        // A file in the device folder of a fake tree (SALVIX_SYS_ROOT) stands for the block device of that
        // name, and is described by its folder of the tree.
        const SysRoot root = LiveSysRoot();
        const fs::path file(devicePath);
        std::error_code ec;
        if (fs::equivalent(file.parent_path(), root.devDir, ec)) {
            const fs::path name = file.filename();
            for (const auto& item : fs::directory_iterator(root.sysBlockDir, ec)) {
                if (item.path().filename() == name) {
                    *identity = ReadDiskIdentity(item.path().string());
                    return true;
                }
                if (fs::exists(item.path() / name / "partition", ec)) {
                    *identity = ReadDiskIdentity(item.path().string());
                    return true;
                }
            }
        }
        identity->busType = kBusFileBackedVirtual;
        identity->product = fs::path(devicePath).filename().string();
        identity->backingFile = fs::absolute(file, ec).lexically_normal().string();
        if (ec) identity->backingFile = devicePath;
        identity->backingFileBytes = FileBytes(identity->backingFile);
        return true;
    }
    struct stat st {};
    if (::fstat(device->Fd(), &st) != 0) return false;
    std::string dir = SysBlockDir(st.st_rdev);
    // A partition is described by the disk that holds it.
    if (fs::exists(dir + "/partition")) dir += "/..";
    *identity = ReadDiskIdentity(dir);
    return true;
}

} // namespace plat
