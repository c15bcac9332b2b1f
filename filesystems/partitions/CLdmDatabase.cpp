// Reading dynamic-disk databases from the disks and building the volumes they describe.
#include "filesystems/partitions/CLdmDatabase.h"

#include "core/devices/CDiskDevice.h"
#include "core/devices/CPassOverScope.h"
#include "filesystems/partitions/CVolumeAnalyzeList.h"
#include "filesystems/partitions/DriveLayout.h"
#include "filesystems/partitions/DynamicVolumeFactory.h"
#include "filesystems/partitions/FileSystemNames.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/partitions/LdmDatabaseFormat.h"
#include "filesystems/partitions/VolumeDetection.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>

namespace {

// Fixed sectors FindPrivHead tries after the disk's last sector and before searching a GPT for the
// metadata entry.
constexpr uint64_t kPrivHeadSectorMbr = 6;
constexpr uint64_t kPrivHeadSectorAlternate = 2081;
// Bounds checked before reading: a GPT with more entries is not searched, and a sector size above
// kMaxSectorSize counts as unusable.
constexpr uint32_t kMaxGptEntries = 128;
constexpr int32_t kMaxSectorSize = 65536;

// Gives the disk's sector size when it lies between 512 and kMaxSectorSize, else 0, and 0 for a
// null disk; callers treat 0 as "do not read". For example, 4096 passes and 256 gives 0.
int32_t UsableSectorSize(IStorageDevice* disk)
{
    const int32_t size = disk ? disk->GetSectorSize() : 0;
    return size >= 512 && size <= kMaxSectorSize ? size : 0;
}

// The first sector of a member as its disk holds it; empty when the member has no disk or it does not read.
std::vector<uint8_t> ReadFirstSector(const LdmExtent& member)
{
    const int32_t size = UsableSectorSize(member.disk);
    if (!size) return {};
    std::vector<uint8_t> sector(size_t(size), 0);
    if (!member.disk->ReadSectors(sector.data(), member.firstSector, 1)) return {};
    return sector;
}

// GUID texts compare without regard to case.
bool SameGuidText(const std::string& a, const std::string& b)
{
    // Each char goes through unsigned char before tolower, since a negative char value is not a
    // valid tolower argument.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Clamps at UINT64_MAX instead of wrapping: SaturatingAdd(UINT64_MAX - 1, 5) gives UINT64_MAX.
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace

// Disks are read in list order, each one appending its volumes; the count returned is out's whole
// size, including entries it held before the call.
size_t CLdmDatabase::ReadAllDisks(const CStorageDeviceList& disks, std::vector<DynamicVolumeEntry>& out)
{
    SetDisks(disks);
    for (IStorageDevice* disk : m_disks) ReadDisk(disk, out);
    return out.size();
}

// m_heads is cleared too, because it caches headers keyed by disk pointer and FindDiskByGuid would
// otherwise match disks from an earlier list.
void CLdmDatabase::SetDisks(const CStorageDeviceList& disks)
{
    m_disks.clear();
    m_heads.clear();
    for (IStorageDevice* disk : disks)
        if (disk) m_disks.push_back(disk);
}

// True means only that a private header was found and decoded; the records built from the database
// are then turned into volumes.
bool CLdmDatabase::ReadDisk(IStorageDevice* disk, std::vector<DynamicVolumeEntry>& out)
{
    PrivHeadSector sector{};
    PrivHeadFields head;
    if (!FindPrivHead(disk, sector) || !DecodePrivHead(sector, head)) return false;
    const std::vector<LdmRawRecord> raw = ReadDatabase(disk, head);
    const LdmDatabaseRecords records = DecodeLdmRecords(raw, UsableSectorSize(disk));
    BuildVolumes(disk, head, records, out);
    return true;
}

bool CLdmDatabase::FindPrivHead(IStorageDevice* disk, PrivHeadSector& out)
{
    if (!disk) return false;
    // Probes for a structure, as a scan's reads: the partial last sector of an image is no loss to them.
    CPassOverScope probe;
    const uint64_t count = disk->GetSectorCount();
    // The last sector is tried first, and only when the disk reports any sectors; then the two
    // fixed sectors, then the GPT. The first signature match stops the rest.
    return (count > 0 && ReadPrivHead(disk, out, count - 1)) || ReadPrivHead(disk, out, kPrivHeadSectorMbr) ||
           ReadPrivHead(disk, out, kPrivHeadSectorAlternate) || FindGptPrivHead(disk, out);
}

bool CLdmDatabase::ReadPrivHead(IStorageDevice* disk, PrivHeadSector& out, uint64_t sector)
{
    const int32_t size = UsableSectorSize(disk);
    if (!size) return false;
    // At least 4096 bytes, so the header copy below can take more than one small sector's worth;
    // bytes past the sector read stay zero.
    std::vector<uint8_t> buffer(std::max<size_t>(size_t(size), 4096), 0);
    if (!disk->ReadSectors(buffer.data(), sector, 1)) return false;
    std::copy_n(buffer.begin(), out.size(), out.begin());
    return CheckPrivHeadSignature(out);
}

bool CLdmDatabase::FindGptPrivHead(IStorageDevice* disk, PrivHeadSector& out)
{
    const int32_t size = UsableSectorSize(disk);
    if (!size) return false;
    std::vector<uint8_t> sector(size_t(size), 0);
    // The GPT header is read from sector 1, and the same buffer is then reused for each sector of
    // the entry array.
    if (!disk->ReadSectors(sector.data(), 1, 1)) return false;
    const std::optional<GptEntryArray> gpt = DecodeGptHeader(sector);
    // A zero entry size would divide by zero below, and an entry larger than a sector cannot be
    // scanned within one.
    if (!gpt || gpt->count > kMaxGptEntries || gpt->entrySize == 0 || gpt->entrySize > uint32_t(size)) return false;
    uint32_t left = gpt->count;
    // The loop ends when every entry has been checked or a sector fails to read.
    for (uint64_t at = gpt->firstSector; left > 0 && disk->ReadSectors(sector.data(), at, 1); ++at) {
        // Entries per sector, capped by how many are left: 128 entries of 128 bytes on 512-byte
        // sectors give 4 per sector over 32 sectors.
        const uint32_t n = std::min(left, uint32_t(size) / gpt->entrySize);
        const std::optional<uint64_t> last = FindLdmMetadataEntry(sector, gpt->entrySize, n);
        // A metadata entry whose sector lacks a valid header does not end the search; later
        // sectors are still scanned.
        if (last && ReadPrivHead(disk, out, *last)) return true;
        left -= n;
    }
    return false;
}

std::vector<LdmRawRecord> CLdmDatabase::ReadDatabase(IStorageDevice* disk, const PrivHeadFields& head)
{
    const int32_t size = UsableSectorSize(disk);
    const uint64_t count = disk ? disk->GetSectorCount() : 0;
    // Nothing is read when the sector size is unusable or the configuration area starts at or past
    // the disk's end.
    if (!size || head.configStart >= count) return {};
    uint64_t n = count - head.configStart - 2; // wraps past the end when the area starts in the last 2 sectors
    // The area is capped both by a sector count and by a byte budget; with 512-byte sectors, n is
    // at most kMaxDatabaseBytes / 512.
    n = std::min({n, kMaxDatabaseSectors, kMaxDatabaseBytes / uint64_t(size)});
    if (n == 0) return {};
    std::vector<uint8_t> area(size_t(n * uint64_t(size)), 0);
    // A failed read drops the whole area rather than parsing part of it.
    if (!disk->ReadSectors(area.data(), head.configStart, n)) return {};
    return ParseVblkArea(area);
}

bool CLdmDatabase::IsVolumeComplete(const LdmVolumeRecord& volume, const LdmDatabaseRecords& records)
{
    // Only type codes 3 and 4 with at least one component qualify. Every component must be of type
    // 1 to 3 and hold a partition, and every partition must name a disk.
    if ((volume.typeCode != 3 && volume.typeCode != 4) || volume.components.empty()) return false;
    for (size_t c : volume.components) {
        const LdmComponentRecord& component = records.components[c];
        if (component.type < 1 || component.type > 3 || component.partitions.empty()) return false;
        for (size_t p : component.partitions)
            if (records.partitions[p].disk < 0) return false;
    }
    return true;
}

void CLdmDatabase::BuildVolumes(IStorageDevice* disk, const PrivHeadFields& head, const LdmDatabaseRecords& records,
                                std::vector<DynamicVolumeEntry>& out)
{
    for (const LdmVolumeRecord& volume : records.volumes) {
        if (!IsVolumeComplete(volume, records)) continue;
        LdmVolumeInfo info;
        info.fileSystemKind = volume.partitionType;
        info.sectorCount = volume.size;
        // Names are cut to 128 and 32 characters. Only the first two components become member
        // lists; the second serves as a mirror's other plex.
        info.volumeName = volume.name.substr(0, 128);
        info.diskGroupName = head.diskGroupName.substr(0, 32);

        std::vector<LdmExtent> lists[2];
        for (size_t i = 0; i < 2 && i < volume.components.size(); ++i) {
            AddMembers(disk, records, records.components[volume.components[i]], lists[i]);
            // Members are ordered by their offset in the volume, with ties broken by index.
            std::stable_sort(lists[i].begin(), lists[i].end(), [](const LdmExtent& a, const LdmExtent& b) {
                return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
            });
        }
        std::unique_ptr<IDynamicDevice> device = CreateVolumeDevice(volume, records, info, lists[0], lists[1]);
        if (device) AddVolumeIfNew(std::move(device), volume, out);
    }
}

void CLdmDatabase::AddMembers(IStorageDevice* disk, const LdmDatabaseRecords& records,
                              const LdmComponentRecord& component, std::vector<LdmExtent>& members)
{
    const int32_t usable = UsableSectorSize(disk);
    // Falls back to 512 when the sector size is unusable, so the offset conversion below never
    // divides by zero.
    const int32_t sectorSize = usable > 0 ? usable : 512;
    uint64_t taken = 0;
    for (size_t p : component.partitions) {
        // At most component.children partitions are taken; any listed beyond that count are
        // ignored.
        if (taken++ >= component.children) break;
        const LdmPartitionRecord& partition = records.partitions[p];
        LdmExtent extent;
        extent.index = int32_t(uint32_t(partition.index));
        extent.length = partition.size;
        // The stored offset is in 512-byte units and is converted to this disk's sectors in
        // 128-bit arithmetic, so the product cannot overflow: offset 16 on a 4096-byte disk gives
        // 2.
        extent.offset = uint64_t(static_cast<unsigned __int128>(partition.volumeOffset) * 512u / unsigned(sectorSize));
        if (partition.disk >= 0) extent.diskId = records.disks[size_t(partition.disk)].diskId.substr(0, 64);
        PrivHeadFields head;
        // A member whose disk is not in m_disks keeps a null disk and its default first sector;
        // the volume is still built, with that member treated as missing.
        extent.disk = FindDiskByGuid(extent.diskId, head);
        // The start is relative to the logical-disk start in the member disk's own header, not the
        // header of the disk being read.
        if (extent.disk) extent.firstSector = SaturatingAdd(partition.start, head.logicalDiskStart);
        members.push_back(std::move(extent));
    }
}

// Headers are decoded lazily and cached per disk, failures as empty optionals, so a disk without a
// header is probed once per SetDisks.
IStorageDevice* CLdmDatabase::FindDiskByGuid(const std::string& diskId, PrivHeadFields& head)
{
    for (IStorageDevice* disk : m_disks) {
        auto found = m_heads.find(disk);
        if (found == m_heads.end()) {
            PrivHeadSector sector{};
            PrivHeadFields fields;
            std::optional<PrivHeadFields> value;
            if (FindPrivHead(disk, sector) && DecodePrivHead(sector, fields)) value = fields;
            found = m_heads.emplace(disk, value).first;
        }
        // The first disk in m_disks whose GUID matches, ignoring case, is returned.
        if (found->second && SameGuidText(found->second->diskId, diskId)) {
            head = *found->second;
            return disk;
        }
    }
    return nullptr;
}

std::unique_ptr<IDynamicDevice> CLdmDatabase::CreateVolumeDevice(const LdmVolumeRecord& volume,
                                                                 const LdmDatabaseRecords& records, LdmVolumeInfo& info,
                                                                 const std::vector<LdmExtent>& list1,
                                                                 const std::vector<LdmExtent>& list2)
{
    // For type code 3 the first component decides the layout.
    const LdmComponentRecord& first = records.components[volume.components[0]];
    if (volume.typeCode == 3) {
        // More than one child makes a mirror sized from the first plex's members; without a second
        // component the mirror gets no second plex.
        if (volume.children > 1) {
            ComputeVolumeSize(kDynamicMirror, volume.partitionType, info, list1);
            std::unique_ptr<IDynamicDevice> plex1 = CreateFromComponent(kDynamicMirror, first, info, list1);
            std::unique_ptr<IDynamicDevice> plex2;
            if (volume.components.size() > 1)
                plex2 = CreateFromComponent(kDynamicMirror, records.components[volume.components[1]], info, list2);
            return CreateMirrorVolumeDevice(kDynamicMirror, info, std::move(plex1), std::move(plex2));
        }
        switch (first.type) {
        case 1:
            ComputeVolumeSize(kDynamicStriped, volume.partitionType, info, list1);
            return CreateStripedVolumeDevice(kDynamicStriped, info, list1);
        case 2:
            // A type-2 component with one child is a simple volume; more children make it spanned.
            if (first.children > 1) {
                ComputeVolumeSize(kDynamicSpanned, volume.partitionType, info, list1);
                return CreateSpannedVolumeDevice(kDynamicSpanned, info, list1);
            }
            ComputeVolumeSize(kDynamicSimple, volume.partitionType, info, list1);
            return CreateSimpleVolumeDevice(kDynamicSimple, info, list1);
        case 3:
            ComputeVolumeSize(kDynamicRaid5, volume.partitionType, info, list1);
            return CreateRaid5VolumeDevice(kDynamicRaid5, info, list1);
        default: return nullptr;
        }
    }
    // Type code 4 is built as RAID-5 from the first component's members, whatever that component's
    // type.
    if (volume.typeCode == 4) {
        ComputeVolumeSize(kDynamicRaid5, volume.partitionType, info, list1);
        return CreateRaid5VolumeDevice(kDynamicRaid5, info, list1);
    }
    return nullptr;
}

std::unique_ptr<IDynamicDevice> CLdmDatabase::CreateFromComponent(int32_t type, const LdmComponentRecord& component,
                                                                  const LdmVolumeInfo& info,
                                                                  const std::vector<LdmExtent>& members)
{
    // Only striped, simple and spanned components become plexes; any other type gives null.
    if (component.type == 1) return CreateStripedVolumeDevice(type, info, members);
    if (component.type == 2)
        return component.children < 2 ? CreateSimpleVolumeDevice(type, info, members)
                                      : CreateSpannedVolumeDevice(type, info, members);
    return nullptr;
}

void CLdmDatabase::ComputeVolumeSize(int32_t type, uint8_t partitionType, LdmVolumeInfo& info,
                                     const std::vector<LdmExtent>& members)
{
    // The partition type gives the first guess at the kind, which the first member's boot sector
    // overrides when detection recognises it.
    info.fileSystemKind = GetFileSystemKindFromPartitionType(partitionType);
    if (members.empty()) return;
    const std::vector<uint8_t> boot = ReadFirstSector(members[0]);
    if (!boot.empty()) {
        const int32_t kind = DetectFileSystemKind(boot, int32_t(boot.size()));
        if (kind != kFsKindNone) info.fileSystemKind = kind;
    }

    // Each member needs a disk at least as long as the member; only the disk's size is compared,
    // not where the member lies on it.
    const bool allPresent = std::all_of(members.begin(), members.end(), [](const LdmExtent& m) {
        return m.disk && m.disk->GetSectorCount() >= m.length;
    });
    if (allPresent) {
        uint64_t total = 0;
        for (const LdmExtent& m : members) total = SaturatingAdd(total, m.length);
        const uint64_t n = members.size();
        // RAID-5 keeps one member's worth for parity: three members of 1000 sectors give 3000 * 2
        // / 3 = 2000. Other types sum the lengths.
        info.sectorCount =
            type == kDynamicRaid5 ? uint64_t(static_cast<unsigned __int128>(total) * (n - 1) / n) : total;
        return;
    }
    // A member is missing: only the file system's own statement of its size may replace the database's.
    if (boot.empty()) return;
    const FileSystemKindInfo* family = FindFileSystemFamily(info.fileSystemKind);
    const uint64_t stated =
        family && family->bootSectorVolumeSectors ? family->bootSectorVolumeSectors(boot, int32_t(boot.size())) : 0;
    if (stated) info.sectorCount = stated;
}

void CLdmDatabase::AddVolumeIfNew(std::unique_ptr<IDynamicDevice> device, const LdmVolumeRecord& volume,
                                  std::vector<DynamicVolumeEntry>& out)
{
    // A device already in out, or one describing the same volume as an entry there, is dropped and
    // freed on return.
    for (DynamicVolumeEntry& entry : out)
        if (entry.device.get() == device.get() || device->IsSameVolume(entry.device.get())) return;

    DynamicVolumeEntry entry;
    entry.sectorCount = device->GetSectorCount();

    // Letters only for volumes whose every present member lies on a disk the dynamic-disk test accepted.
    std::vector<const LdmExtent*> members;
    device->GetMembers(members);
    bool allDynamic = true;
    for (const LdmExtent* m : members) {
        // Members without a disk are skipped, so a volume missing members can still get a letter
        // when its present members are on dynamic disks.
        if (!m->disk) continue;
        const auto* disk = dynamic_cast<const CDiskDevice*>(m->disk);
        if (!disk || !disk->IsDynamic()) allDynamic = false;
    }
    if (allDynamic) {
        entry.driveLetter = device->GetDriveLetter();
        // The device's own letter comes first; the volume GUID's letter is used only when the
        // device gives 0.
        if (!entry.driveLetter) entry.driveLetter = GetVolumeDriveLetter(volume.guid);
    }

    entry.fileSystemKind = device->GetFileSystemKind();
    {
        const CVolumeAnalyzeList analysers(device.get(), 0);
        // The first kind the analyser list recognises replaces the device's own; the list lives
        // only within this block.
        entry.fileSystemKind = analysers.FindFirstKnown()->GetFileSystemKind();
    }
    char label[100] = {};
    // The label runs up to the first zero byte or the buffer's 100 bytes, and stays empty when
    // reading fails.
    if (ReadVolumeLabel(device.get(), entry.fileSystemKind, label, sizeof label))
        entry.label.assign(label, strnlen(label, sizeof label));
    entry.typeName = GetDynamicVolumeTypeName(device->GetVolumeType());
    // The device moves into the entry only after every call that uses it.
    entry.device = std::move(device);
    out.push_back(std::move(entry));
}
