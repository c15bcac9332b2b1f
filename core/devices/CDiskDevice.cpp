// Physical disk device: open by index, sector size and count, reads with the not-ready retry.
#include "core/devices/CDiskDevice.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/DynamicDisk.h"
#include "core/CRecoverySettings.h"
#include "platform/DiskIdentity.h"
#include "platform/DiskTable.h"
#include "platform/Errors.h"
#include "platform/Log.h"

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Looks the index up in the platform's disk table and opens the path found there, handing that
// path back for the identity queries. An index with no entry fails with the file-not-found error
// and leaves the path untouched.
std::unique_ptr<plat::IBlockDevice> OpenDiskFromTable(int index, std::string* path, uint32_t* error)
{
    plat::DiskEntry entry;
    if (!plat::GetDiskEntry(index, &entry)) {
        *error = plat::kErrFileNotFound;
        return nullptr;
    }
    *path = entry.path;
    return plat::BlockDevice::Open(entry.path, error);
}

// Copies a text into a fixed field, cut on a UTF-8 character boundary, NUL-terminated.
void CopyText(char (&field)[260], const std::string& text)
{
    // The cut is made at 259 bytes at most, then moved back past UTF-8 continuation bytes
    // (10xxxxxx) so that no character is split. For example, a 300-byte text whose byte 259
    // continues a character is cut at that character's lead byte.
    size_t n = std::min(text.size(), sizeof(field) - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

// For example, "  WDC  WD10  " loses its leading blanks to become "WDC  WD10  ", then ends at the
// pair found at index 3, giving "WDC". " ST1000 " has no pair, so only its single trailing blank
// goes, giving "ST1000".
std::string TrimSpaces(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    std::string out = text.substr(begin);
    const size_t pair = out.find("  ");
    if (pair != std::string::npos) out.resize(pair);
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

CDiskDevice::CDiskDevice(int diskIndex) : CDiskDevice(diskIndex, OpenDiskFromTable) {}

CDiskDevice::CDiskDevice(int diskIndex, Opener opener) : m_opener(std::move(opener)), m_diskIndex(diskIndex)
{
    // The result is not kept: a failed open leaves m_handle null, which IsOpen reports.
    Open();
}

CDiskDevice::~CDiskDevice()
{
    Close();
}

bool CDiskDevice::IsOpen()
{
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    return m_handle != nullptr;
}

bool CDiskDevice::Open()
{
    if (m_diskIndex < 0 || !m_opener) return false;
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    // The old handle is closed first, so a re-open never leaks it.
    m_handle.reset();
    uint32_t error = 0;
    std::string path;
    std::unique_ptr<plat::IBlockDevice> handle = m_opener(m_diskIndex, &path, &error);
    // A failed opener leaves the device closed, because the old handle was already reset, and
    // leaves m_openError as it was.
    if (!handle) return false;
    // An index names whatever disk is there now: after a disk went away another may hold its place, and its
    // sectors must never be read as this disk's.
    Fingerprint now = TakeFingerprint(handle.get(), path);
    m_openNotReady = false;
    // A not-ready disk is refused only on a re-open. On the first open its fingerprint is stored
    // even with an unreadable sector 0.
    if (m_fingerprint && now.sector0Error == plat::kErrNotReady) {
        m_openNotReady = true;
        m_openError = "the disk at " + path + " is not ready";
        return false;
    }
    if (m_fingerprint) {
        const std::string difference = Difference(*m_fingerprint, now);
        if (!difference.empty()) {
            m_openError = "the disk now at " + path + " is not the disk that was opened (" + difference + ")";
            LogError("Disk %d: %s; it is not read", m_diskIndex, m_openError.c_str());
            return false;
        }
    } else {
        // The first successful fingerprint is the reference that every later Open of this index is
        // compared against.
        m_fingerprint = std::move(now);
    }
    m_openError.clear();
    m_handle = std::move(handle);
    m_path = path;
    // These calls take m_deviceLock again, which the recursive lock allows. Values cached by an
    // earlier open are kept, not measured again.
    const int32_t sectorSize = GetSectorSize();
    const uint64_t sectorCount = GetSectorCount();
    // IsDynamicDisk reads through this device, so m_handle must already be set here.
    m_dynamic = IsDynamicDisk(this, sectorCount, sectorSize);
    return true;
}

std::string CDiskDevice::GetOpenError()
{
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    return m_openError;
}

CDiskDevice::Fingerprint CDiskDevice::TakeFingerprint(plat::IBlockDevice* handle, const std::string& path)
{
    Fingerprint f;
    f.identityKnown = !path.empty() && plat::QueryDiskIdentity(path, &f.identity);
    f.lengthKnown = handle->GetLength(&f.length);
    plat::DiskGeometry g;
    // A reported sector size is kept only if it is a multiple of 512 from 512 to 65536. For
    // example, 4096 is kept and 520 falls back to 512.
    const uint32_t size =
        handle->GetGeometry(&g) && g.bytesPerSector >= 512 && g.bytesPerSector % 512 == 0 && g.bytesPerSector <= 65536
            ? g.bytesPerSector
            : 512;
    f.sector0.resize(size);
    size_t got = 0;
    // A failed or short read leaves sector0 empty, which Difference reports as unreadable. The
    // read's error stays in sector0Error for Open's not-ready test.
    if (!handle->ReadAt(0, f.sector0.data(), f.sector0.size(), &got, &f.sector0Error) || got != f.sector0.size()) {
        f.sector0.clear();
    } else {
        // The partition table may change on the same disk (a repair); the rest of the boot sector stays.
        std::memset(f.sector0.data() + 446, 0, 64);
    }
    return f;
}

std::string CDiskDevice::Difference(const Fingerprint& first, const Fingerprint& now)
{
    // The checks run in order: size, world-wide name, serial, vendor and product, then sector 0.
    // The first difference found is the one reported.
    if (first.lengthKnown && now.lengthKnown && first.length != now.length)
        return "its size is " + std::to_string(now.length) + " bytes instead of " + std::to_string(first.length);
    const plat::DiskIdentity& a = first.identity;
    const plat::DiskIdentity& b = now.identity;
    if (first.identityKnown && now.identityKnown) {
        // A name present on only one side counts as a difference.
        if (!a.wwn.empty() || !b.wwn.empty()) {
            if (a.wwn != b.wwn) return "its name is \"" + b.wwn + "\" instead of \"" + a.wwn + "\"";
        }
        if (!a.serial.empty() || !b.serial.empty()) {
            if (TrimSpaces(a.serial) != TrimSpaces(b.serial))
                return "its serial number is \"" + TrimSpaces(b.serial) + "\" instead of \"" + TrimSpaces(a.serial) +
                       "\"";
        }
        if (TrimSpaces(a.vendor) != TrimSpaces(b.vendor) || TrimSpaces(a.product) != TrimSpaces(b.product))
            return "it is a " + TrimSpaces(b.vendor + " " + b.product) + ", not a " +
                   TrimSpaces(a.vendor + " " + a.product);
        // A serial number or name that matches says enough.
        if (!a.wwn.empty() || !a.serial.empty()) return {};
    }
    if (first.sector0.empty() != now.sector0.empty()) return "its first sector can no longer be read";
    if (first.sector0 != now.sector0) return "its first sector differs";
    return {};
}

bool CDiskDevice::Close()
{
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    m_handle.reset();
    return true;
}

// Called with m_deviceLock held. It returns 0 without a handle, so GetSectorSize caches nothing
// and asks again later.
int32_t CDiskDevice::DeviceSectorSize()
{
    plat::DiskGeometry g;
    if (!m_handle) return 0;
    if (!m_handle->GetGeometry(&g) || g.bytesPerSector == 0 || g.bytesPerSector % 512 != 0) return 512;
    return static_cast<int32_t>(g.bytesPerSector);
}

int32_t CDiskDevice::GetSectorSize()
{
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    // Cached after the first nonzero answer.
    if (m_sectorSize <= 0) {
        m_sectorSize = DeviceSectorSize();
        if (m_sectorSize > 0) m_badSectors.SetUnit(static_cast<uint32_t>(m_sectorSize));
    }
    return m_sectorSize;
}

uint64_t CDiskDevice::GetSectorCount()
{
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    // Without a handle or geometry the answer is 0 and nothing is cached.
    if (m_sectorCount != 0) return m_sectorCount;
    plat::DiskGeometry g;
    if (!m_handle || !m_handle->GetGeometry(&g)) return 0;
    const uint32_t size = (g.bytesPerSector == 0 || g.bytesPerSector % 512 != 0) ? 512 : g.bytesPerSector;
    m_sectorSize = static_cast<int32_t>(size);
    m_badSectors.SetUnit(size);

    const uint64_t cylinderSectors = uint64_t(g.tracksPerCylinder) * g.sectorsPerTrack;
    // For example, 1000 cylinders × 255 heads × 63 sectors gives cylinderSectors 16,065 and
    // geometryCount 16,065,000.
    const uint64_t geometryCount = uint64_t(g.cylinders < 0 ? 0 : g.cylinders) * cylinderSectors;
    uint64_t length = 0;
    // The length is believed whenever it covers at least the geometry.
    if (m_handle->GetLength(&length) && length / size >= geometryCount) {
        m_sectorCount = length / size;
        return m_sectorCount;
    }
    // The length is missing or short of the geometry: a READ CAPACITY answer is believed only inside the
    // cylinder that follows the geometry's end (both bounds strict).
    const uint64_t c0 = m_handle->ReadCapacity10(0);
    const uint64_t c1 = m_handle->ReadCapacity10(1);
    const uint64_t limit = geometryCount + cylinderSectors;
    auto inWindow = [&](uint64_t c) { return geometryCount < c && c < limit; };
    uint64_t count = geometryCount;
    // With geometryCount 16,065,000, the limit is 16,081,065. Equal answers of 16,070,000 are
    // taken. If c0 is 0 and c1 is 16,070,000, c1 is taken. When neither answer lies inside, the
    // geometry count stays.
    if (c0 == c1) {
        if (c0 != 0 && inWindow(c0)) count = c0;
    } else if (inWindow(c0)) {
        count = c0;
    } else if (inWindow(c1)) {
        count = c1;
    }
    // Cached even when it is only the geometry count.
    m_sectorCount = count;
    return m_sectorCount;
}

bool CDiskDevice::ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount)
{
    // Recursive: the re-open after "not ready" runs the dynamic-disk test, which reads through here again.
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    const bool skip = GetRecoverySettings()->m_ignoreBadSectors != 0;
    // Reads made by the re-open itself get one pass: retrying inside a retry could recurse without end.
    if (m_reopening) {
        uint32_t error = 0;
        return m_badSectors.ReadSector(m_handle.get(), buffer, firstSector, sectorCount, skip, &error);
    }
    bool result = false;
    // Each not-ready pass re-opens the disk and reads again, at most three passes per call, and
    // the last pass's result is returned. m_notReadyRetries is reset only when a pass ends
    // otherwise, so it carries across calls. After three re-opens in a row, the next not-ready
    // pass gives up at once.
    for (int pass = 0; pass < 3; ++pass) {
        uint32_t error = 0;
        result = m_badSectors.ReadSector(m_handle.get(), buffer, firstSector, sectorCount, skip, &error);
        // A re-open refused as not ready leaves m_handle null, so the error is set here to keep
        // retrying.
        if (!m_handle && m_openNotReady) error = plat::kErrNotReady; // the last re-open found it not ready yet
        if (error == plat::kErrNotReady && m_notReadyRetries < 3) {
            ++m_notReadyRetries;
            LogInfo("--------------Tov:Disk Device 0x%" PRIxPTR " not ready ,we will try to read again",
                    reinterpret_cast<uintptr_t>(m_handle.get()));
            // Makes the dynamic-disk test's reads inside Open take the single-pass path above.
            m_reopening = true;
            Open();
            m_reopening = false;
            LogInfo("--------------Tov:Disk Device handle = 0x%" PRIxPTR, reinterpret_cast<uintptr_t>(m_handle.get()));
            continue;
        }
        m_notReadyRetries = 0;
        break;
    }
    return result;
}

uint32_t CDiskDevice::GetTracksPerCylinder()
{
    plat::DiskGeometry g;
    // Also 255 when the disk is closed.
    if (!GetDriveGeometry(&g)) return 255;
    return g.tracksPerCylinder;
}

bool CDiskDevice::GetDriveGeometry(plat::DiskGeometry* geometry)
{
    std::lock_guard<plat::CriticalSection> guard(m_deviceLock);
    return m_handle && m_handle->GetGeometry(geometry);
}

int CDiskDevice::GetDiskIndex() const
{
    return m_diskIndex >= 0 ? m_diskIndex : -1;
}

int64_t CDiskDevice::GetDiskSignature()
{
    // This also catches 0, which a closed disk reports.
    const int32_t size = GetSectorSize();
    if (size < 512) return -1;
    std::vector<uint8_t> sector(static_cast<size_t>(size));
    if (!ReadSectors(sector.data(), 0, 1)) return -1;
    // The unsigned 32-bit signature always fits as a non-negative int64, so -1 stays distinct.
    return int64_t(bytes::ByteReader(sector).u32le(440));
}

std::string CDiskDevice::GetBusTypeName(int32_t busType)
{
    switch (busType) {
    case 1: return "SCSI Disk Device";
    case 2: return "ATAPI Bus";
    case 3: return "ATA Bus";
    case 4: return "1394 Disk Device";
    case 5: return "SSA Disk Device";
    case 6: return "FIBER Disk Device";
    case 7: return "USB Device";
    case 8: return "RAID Disk Device";
    default: return {};
    }
}

// Reset first, so a failed query leaves a default identity.
bool CDiskDevice::GetDiskIdentity(plat::DiskIdentity* identity)
{
    *identity = plat::DiskIdentity();
    return !m_path.empty() && plat::QueryDiskIdentity(m_path, identity);
}

bool CDiskDevice::GetDiskDescription(DiskDescription* description)
{
    // Zeroed first, so every text is empty when the query fails.
    std::memset(description, 0, sizeof(*description));
    plat::DiskIdentity id;
    if (m_path.empty() || !plat::QueryDiskIdentity(m_path, &id)) return false;
    description->busType = id.busType;
    CopyText(description->busTypeName, GetBusTypeName(id.busType));
    CopyText(description->vendorId, TrimSpaces(id.vendor));
    CopyText(description->productId, TrimSpaces(id.product));
    CopyText(description->productRevision, TrimSpaces(id.revision));
    CopyText(description->serialNumber, TrimSpaces(id.serial));
    return true;
}
