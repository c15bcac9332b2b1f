// System-file table and metafile tests.
#include "filesystems/ntfs/NtfsMetafiles.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsStructures.h"

namespace {

// One row of the system-file table, pairing a record number with its name.
struct SystemFile {
    int number;
    std::u16string_view name;
};

// Numbers 12 to 31 have no row, so GetSystemFileNumber never returns them.
constexpr SystemFile kSystemFiles[] = {
    {0, u"$MFT"},     {1, u"$MFTMirr"}, {2, u"$LogFile"}, {3, u"$Volume"},  {4, u"$AttrDef"},
    {5, u"."},        {6, u"$Bitmap"},  {7, u"$Boot"},    {8, u"$BadClus"}, {9, u"$Secure"},
    {10, u"$UpCase"}, {11, u"$Extend"}, {32, u"$Quota"},  {33, u"$ObjId"},  {34, u"$Reparse"},
};
// GetSystemFileNumber passes over every name that does not begin so.
static_assert([] {
    for (const SystemFile& f : kSystemFiles)
        if (f.name.empty() || (f.name[0] != u'$' && f.name[0] != u'.')) return false;
    return true;
}());

// Both the hidden and the system bit must be set. A record without $STANDARD_INFORMATION is false.
bool HasHiddenSystem(const CNTFSFileRecord& record)
{
    const CNTFSAttributeHeader si = record.FindAttribute(ntfs::kAttrStandardInformation);
    if (!si) return false;
    const uint32_t need = ntfs::kFileAttrHidden | ntfs::kFileAttrSystem;
    return (si.GetSIFileAttributes() & need) == need;
}

// The $MFT's own record on a volume used long enough that the $MFT's runs outgrew it: its $FILE_NAME (and
// the later extents of its $DATA) moved to extension records that its attribute list names. What stays is
// record number 0 in the header, hidden and system, the attribute list, and the first extent of the unnamed
// $DATA (the $MFT can only be found through it).
bool IsMftRecordWithoutItsName(const CNTFSFileRecord& record)
{
    // Extension records never qualify: only a base record carries the attribute list and the first
    // $DATA extent.
    if (!record.IsValid() || record.IsExtension() || !HasHiddenSystem(record)) return false;
    if (!record.HasRecordNumber() || record.GetRecordNumber() != 0) return false;
    if (record.FindAttribute(ntfs::kAttrFileName) || !record.FindAttribute(ntfs::kAttrAttributeList)) return false;
    // Named $DATA streams are passed over, and the first unnamed one decides. A record with only
    // named streams, or with more than 64 of them, is false.
    for (int n = 0; n < 64; ++n) {
        const CNTFSAttributeHeader data = record.FindAttribute(ntfs::kAttrData, n);
        if (!data) return false;
        if (!data.IsNamed()) return data.IsNonResident() && data.GetStartVcn() == 0;
    }
    return false;
}

} // namespace

// Only the first $FILE_NAME is compared. The first matching table row gives the number.
int GetSystemFileNumber(const CNTFSFileRecord& record)
{
    if (!record.IsValid() || record.IsExtension()) return -1;
    const CNTFSAttributeHeader fn = record.FindAttribute(ntfs::kAttrFileName);
    // With no $FILE_NAME at all, the record can still be the $MFT's own.
    if (!fn) return IsMftRecordWithoutItsName(record) ? 0 : -1;
    // Every system name begins with '$' or is "."; other names (nearly every record) need no comparison.
    const auto name = fn.GetFNNameBytes();
    // Fewer than 2 bytes cannot hold even one UTF-16 code unit.
    if (name.size() < 2) return -1;
    // The first code unit is read little-endian, as names are stored.
    const char16_t first = char16_t(bytes::ByteReader(name).u16le(0));
    if (first != u'$' && first != u'.') return -1;
    for (const SystemFile& f : kSystemFiles)
        if (CompareFileName(fn, f.name)) return f.number;
    return -1;
}

bool IsSystemMetafile(const CNTFSFileRecord& record)
{
    // A matching name alone is not enough: a user file named "$Boot" without the hidden and system
    // bits fails.
    return GetSystemFileNumber(record) >= 0 && HasHiddenSystem(record);
}

bool IsMetafileNamed(const CNTFSFileRecord& record, std::u16string_view name)
{
    // Both the name and the hidden-and-system bits are required, so a user file that happens to
    // carry a system name does not match.
    if (!record.IsValid() || !HasHiddenSystem(record)) return false;
    return CompareFileName(record.FindAttribute(ntfs::kAttrFileName), name);
}

bool IsMetafileNamed(std::span<const uint8_t> buffer, std::u16string_view name)
{
    const CNTFSFileRecord view(buffer);
    return IsMetafileNamed(view, name);
}

bool IsMftRecord(const CNTFSFileRecord& r)
{
    // The named test is tried first, and the fallback covers the $MFT record whose $FILE_NAME
    // moved to an extension record.
    return IsMetafileNamed(r, u"$MFT") || IsMftRecordWithoutItsName(r);
}
bool IsMftMirrRecord(const CNTFSFileRecord& r)
{
    return IsMetafileNamed(r, u"$MFTMirr");
}
bool IsLogFileRecord(const CNTFSFileRecord& r)
{
    return IsMetafileNamed(r, u"$LogFile");
}
bool IsVolumeRecord(const CNTFSFileRecord& r)
{
    return IsMetafileNamed(r, u"$Volume");
}
bool IsBitmapRecord(const CNTFSFileRecord& r)
{
    return IsMetafileNamed(r, u"$Bitmap");
}
bool IsAttrDefRecord(const CNTFSFileRecord& r)
{
    return IsMetafileNamed(r, u"$AttrDef");
}
bool IsUpCaseRecord(const CNTFSFileRecord& r)
{
    return IsMetafileNamed(r, u"$UpCase");
}
bool IsMftRecord(std::span<const uint8_t> b)
{
    const CNTFSFileRecord view(b);
    return IsMftRecord(view);
}
bool IsMftMirrRecord(std::span<const uint8_t> b)
{
    return IsMetafileNamed(b, u"$MFTMirr");
}
bool IsLogFileRecord(std::span<const uint8_t> b)
{
    return IsMetafileNamed(b, u"$LogFile");
}
bool IsVolumeRecord(std::span<const uint8_t> b)
{
    return IsMetafileNamed(b, u"$Volume");
}
bool IsBitmapRecord(std::span<const uint8_t> b)
{
    return IsMetafileNamed(b, u"$Bitmap");
}
bool IsAttrDefRecord(std::span<const uint8_t> b)
{
    return IsMetafileNamed(b, u"$AttrDef");
}
bool IsUpCaseRecord(std::span<const uint8_t> b)
{
    return IsMetafileNamed(b, u"$UpCase");
}

bool IsFolderWithIndexAllocation(std::span<const uint8_t> buffer)
{
    bytes::ByteReader r(buffer);
    // The flags word at offset 0x16 is read before the reader's state is tested, so a failed read
    // also returns false.
    if ((r.u16le(0x16) & ntfs::kRecordDirectory) == 0 || !r) return false;
    const CNTFSAttributeHeader ia = FindAttribute(buffer, ntfs::kAttrIndexAllocation);
    return ia && ia.IsNonResident();
}

uint64_t ReadMftDataSize(IStorageDevice* device, uint64_t recordSector, uint32_t sectorsPerRecord)
{
    // A zero sector size or record size would give an empty read, so these return 0 up front.
    if (!device || device->GetSectorSize() <= 0 || sectorsPerRecord == 0) return 0;
    std::vector<uint8_t> record;
    // The record spans sectorsPerRecord whole device sectors.
    if (!NtfsReadBytesAt(device, recordSector, size_t(sectorsPerRecord) * size_t(device->GetSectorSize()), record))
        return 0;
    const CNTFSFileRecord view(std::span<uint8_t>(record), false);
    // Besides a record that is not the $MFT's, any record with an attribute list gives 0.
    if (!view.IsValid() || !IsMftRecord(view) || view.FindAttribute(ntfs::kAttrAttributeList)) return 0;
    CNTFSRunList runs;
    uint64_t size = 0;
    // The run check is off here, so compressed and coverage mismatches pass. The size stays 0 when
    // no extent starts at VCN 0.
    if (!CollectDataRuns(view.Record(), runs, false, &size)) return 0;
    return size;
}
