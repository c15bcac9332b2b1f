// FILE record header test, update-sequence fix-ups and the attribute walk.
#include "filesystems/ntfs/NtfsFileRecord.h"

#include "core/bytes/ByteReader.h"
#include "core/bytes/ByteWriter.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsStructures.h"

namespace {

// Smallest length a resident attribute may declare; IsValidAttributeHeader refuses anything
// shorter.
constexpr size_t kResidentHeader = 0x18;
// Smallest length a non-resident attribute may declare, so that the mapping-pairs offset at 0x20
// lies inside it.
constexpr size_t kNonResidentHeader = 0x40;
// Any attribute shorter than this is a stub: the walk hands it to visit once and then stops.
constexpr size_t kMinAttribute = 16;

// Where the update-sequence array lies, its first entry (the sequence number), and how many
// 512-byte units the fix-up loops cover.
struct Fixup {
    size_t arrayOffset = 0;
    uint16_t sequence = 0;
    size_t units = 0;
};

// The update-sequence array of a record that passed IsFileRecordHeader, or false when the array does not
// lie inside the buffer.
bool LocateFixups(std::span<const uint8_t> record, Fixup& out)
{
    if (record.size() < ntfs::kMinFileRecord || !IsFileRecordHeader(record)) return false;
    bytes::ByteReader r(record);
    const uint16_t offset = r.u16le(4);
    const uint16_t count = r.u16le(6);
    // The array holds count 16-bit entries: the sequence number first, then one saved word per
    // unit.
    if (!r.has(offset, uint64_t(count) * 2)) return false;
    out.arrayOffset = offset;
    out.sequence = r.u16le(offset);
    const size_t unitsInBuffer = record.size() / ntfs::kUnitSize;
    // Units are cut to those inside the buffer: count 9 with a 1024-byte buffer gives min(8, 2) =
    // 2. IsFileRecordHeader has already required count >= 1, so count - 1u cannot wrap.
    out.units = count - 1u < unitsInBuffer ? count - 1u : unitsInBuffer;
    return true;
}

// Offset of the last two bytes of a unit numbered from 1: unit 1 gives 510, unit 2 gives 1022.
size_t UnitEnd(size_t unit)
{
    return unit * ntfs::kUnitSize - 2;
}

// Calls visit(offset, header view of what remains) for every attribute of the walk; visit returns false to stop.
template <class Visit>
void WalkAttributes(std::span<const uint8_t> record, Visit visit)
{
    bytes::ByteReader r(record);
    const size_t end = AttributeAreaEnd(record);
    // The first attribute's offset is the 16-bit field at 0x14; if that read fails, there is
    // nothing to walk.
    size_t offset = r.u16le(0x14);
    if (!r) return;
    // Each step advances by at least kMinAttribute bytes inside a buffer of bounded size, so the walk ends.
    while (offset + 8 < end) {
        const uint32_t type = r.u32le(offset);
        const uint32_t length = r.u32le(offset + 4);
        // The end marker or a zero length ends the walk quietly, without calling visit.
        if (type == ntfs::kAttrEnd || length == 0) return;
        if (length < kMinAttribute) {
            visit(offset, length, record.subspan(offset, end - offset));
            return;
        }
        if (!visit(offset, length, record.subspan(offset, end - offset))) return;
        // An attribute that reaches the area end is the last one visited; this also keeps offset +
        // length from going past end.
        if (length >= end - offset) return;
        offset += length;
    }
}

CNTFSAttributeHeader MakeView(std::span<const uint8_t> rest, uint32_t length, size_t offset)
{
    // The view is cut to the bytes left, so a length that runs past the area end never reads
    // beyond it.
    const size_t n = length < rest.size() ? length : rest.size();
    return CNTFSAttributeHeader(rest.first(n), offset);
}

} // namespace

uint32_t GetFileRecordSize(IStorageDevice* device)
{
    if (!device) return ntfs::kMinFileRecord;
    const int32_t s = device->GetSectorSize();
    // Sectors of 512 bytes or less, or larger than a record may be, fall back to 1024-byte
    // records; 4096-byte sectors give 4096.
    if (s <= 512 || s > int32_t(ntfs::kMaxFileRecord)) return ntfs::kMinFileRecord;
    return uint32_t(s);
}

bool ReadFileRecordAt(IStorageDevice* device, uint64_t sector, std::vector<uint8_t>& out)
{
    if (!NtfsReadBytesAt(device, sector, GetFileRecordSize(device), out)) return false;
    // A record larger than the first guess (4096-byte records on 512-byte sectors) is read again whole.
    if (IsFileRecordHeader(out)) {
        // The allocated size at 0x1C is trusted only after the header test, which caps it at
        // kMaxFileRecord.
        const uint32_t allocated = bytes::ByteReader(out).u32le(0x1C);
        if (allocated > out.size()) return NtfsReadBytesAt(device, sector, allocated, out);
    }
    return true;
}

bool IsFileRecordHeader(std::span<const uint8_t> record)
{
    bytes::ByteReader r(record);
    const bool magic = r.u8(0) == 'F' && r.u8(1) == 'I' && r.u8(2) == 'L' && r.u8(3) == 'E';
    const uint16_t usOffset = r.u16le(4);
    const uint16_t usCount = r.u16le(6);
    const uint32_t allocated = r.u32le(0x1C);
    // Checked after all four reads, so a buffer too short for any of them is refused.
    if (!r || !magic) return false;
    if (usCount == 0 || usCount > 16) return false;
    if (allocated == 0 || allocated > ntfs::kMaxFileRecord || allocated % 1024 != 0) return false;
    // The units the array covers must fit the record: 1024 allocated bytes allow a count of at
    // most 3.
    if (usCount - 1u > allocated / ntfs::kUnitSize) return false;
    return usOffset >= 42 && usOffset <= 256;
}

bool CheckFixups(std::span<const uint8_t> record)
{
    Fixup f;
    if (!LocateFixups(record, f)) return false;
    bytes::ByteReader rd(record);
    // Each covered unit must end in the sequence number, or the record was torn or not written
    // whole.
    for (size_t i = 1; i <= f.units; ++i)
        if (rd.u16le(UnitEnd(i)) != f.sequence) return false;
    return true;
}

bool ApplyFixups(std::span<uint8_t> record)
{
    Fixup f;
    // CheckFixups does not hand back the array's position, so it is located again.
    if (!CheckFixups(record) || !LocateFixups(record, f)) return false;
    bytes::ByteReader rd(record);
    bytes::ByteWriter wr(record);
    // Entry i, at arrayOffset + 2i, goes back into the last word of unit i.
    for (size_t i = 1; i <= f.units; ++i) wr.u16le(UnitEnd(i), rd.u16le(f.arrayOffset + 2 * i));
    return true;
}

bool RestoreFixups(std::span<uint8_t> record)
{
    Fixup f;
    if (!LocateFixups(record, f)) return false;
    bytes::ByteReader rd(record);
    bytes::ByteWriter wr(record);
    for (size_t i = 1; i <= f.units; ++i) {
        // The unit's real end word is saved into its entry before the sequence number overwrites
        // it; swapping the two writes would lose it.
        wr.u16le(f.arrayOffset + 2 * i, rd.u16le(UnitEnd(i)));
        wr.u16le(UnitEnd(i), f.sequence);
    }
    return true;
}

std::vector<size_t> ApplyCheckingFixups(std::span<uint8_t> record)
{
    std::vector<size_t> failed;
    Fixup f;
    if (!LocateFixups(record, f)) return failed;
    bytes::ByteReader rd(record);
    for (size_t i = 1; i <= f.units; ++i)
        if (rd.u16le(UnitEnd(i)) != f.sequence) failed.push_back(i);
    // When every unit checks, the record is left untouched and the empty list says so.
    if (failed.empty()) return failed;
    bytes::ByteWriter wr(record);
    size_t next = 0;
    // failed was filled in rising order, so one cursor walks it beside i and skips exactly the
    // failed units.
    for (size_t i = 1; i <= f.units; ++i) {
        if (next < failed.size() && failed[next] == i) {
            ++next;
            continue;
        }
        wr.u16le(UnitEnd(i), rd.u16le(f.arrayOffset + 2 * i));
    }
    return failed;
}

bool TouchesUnits(const std::vector<size_t>& units, size_t from, size_t to)
{
    for (const size_t u : units) {
        // Unit u covers [(u - 1) * 512, u * 512). The range [500, 520) touches unit 2, which
        // covers 512..1024.
        const size_t start = (u - 1) * ntfs::kUnitSize;
        if (from < start + ntfs::kUnitSize && to > start) return true;
    }
    return false;
}

bool ValidateFileRecord(std::span<uint8_t> record)
{
    if (record.size() < ntfs::kMinFileRecord || !IsFileRecordHeader(record)) return false;
    // If the fix-ups do not check, the attributes are validated over the raw bytes.
    const bool applied = ApplyFixups(record);
    const bool ok = ValidateAttributes(record);
    // Only a buffer that was changed is restored, so the caller gets back the bytes it gave.
    if (applied) RestoreFixups(record);
    return ok;
}

size_t AttributeAreaEnd(std::span<const uint8_t> record)
{
    bytes::ByteReader r(record);
    const uint32_t allocated = r.u32le(0x1C);
    // A buffer too short for the allocated size gives 0, and then the walk visits nothing.
    if (!r) return 0;
    return allocated < record.size() ? allocated : record.size();
}

CNTFSAttributeHeader FindAttribute(std::span<const uint8_t> record, uint32_t type, int n)
{
    CNTFSAttributeHeader found;
    if (n < 0) return found;
    int seen = 0;
    WalkAttributes(record, [&](size_t offset, uint32_t length, std::span<const uint8_t> rest) {
        // Stubs are skipped here, so n counts only whole attributes of the wanted type.
        if (length < kMinAttribute || bytes::ByteReader(rest).u32le(0) != type) return true;
        if (seen++ == n) {
            found = MakeView(rest, length, offset);
            return false;
        }
        return true;
    });
    return found;
}

int CountAttributes(std::span<const uint8_t> record, uint32_t type)
{
    int count = 0;
    WalkAttributes(record, [&](size_t, uint32_t length, std::span<const uint8_t> rest) {
        if (length >= kMinAttribute && bytes::ByteReader(rest).u32le(0) == type) ++count;
        return true;
    });
    return count;
}

void IndexAttributes(std::span<const uint8_t> record, AttributeIndex& index)
{
    index.count = 0;
    index.complete = true;
    WalkAttributes(record, [&](size_t offset, uint32_t length, std::span<const uint8_t> rest) {
        if (length < kMinAttribute) return true; // the walk ends after it
        // The index is full and another attribute remains: it is marked incomplete, and lookups
        // over it fall back to the walk. A record with exactly kCapacity attributes stays
        // complete.
        if (index.count == AttributeIndex::kCapacity) {
            index.complete = false;
            return false;
        }
        // Each stored length is already cut at the area end, so the view built from it at lookup
        // stays inside the record.
        const size_t n = length < rest.size() ? length : rest.size();
        index.entries[index.count++] = {bytes::ByteReader(rest).u32le(0), uint32_t(offset), uint32_t(n)};
        return true;
    });
}

CNTFSAttributeHeader FindAttribute(std::span<const uint8_t> record, const AttributeIndex& index, uint32_t type, int n)
{
    if (!index.complete) return FindAttribute(record, type, n);
    if (n < 0) return {};
    for (uint32_t i = 0; i < index.count; ++i) {
        const AttributeIndex::Entry& e = index.entries[i];
        // n counts down over entries of the matching type; the entry met when it reaches 0 is the
        // n-th, counted from 0.
        if (e.type == type && n-- == 0) return CNTFSAttributeHeader(record.subspan(e.offset, e.length), e.offset);
    }
    return {};
}

int CountAttributes(std::span<const uint8_t> record, const AttributeIndex& index, uint32_t type)
{
    if (!index.complete) return CountAttributes(record, type);
    int count = 0;
    for (uint32_t i = 0; i < index.count; ++i) count += index.entries[i].type == type ? 1 : 0;
    return count;
}

bool IsValidAttributeHeader(std::span<const uint8_t> attribute)
{
    bytes::ByteReader r(attribute);
    const uint32_t type = r.u32le(0);
    // Widened to 64 bits so that offset + length sums below cannot overflow.
    const uint64_t length = r.u32le(4);
    const bool nonResident = r.u8(8) != 0;
    if (!r || attribute.size() < kMinAttribute || length > attribute.size()) return false;
    if (!nonResident) {
        if (length < kResidentHeader) return false;
        // The resident value (offset at 0x14, length at 0x10) must lie inside the attribute.
        return uint64_t(r.u16le(0x14)) + r.u32le(0x10) <= length;
    }
    if (length < kNonResidentHeader) return false;
    // The mapping pairs start at the 16-bit offset at 0x20; only $DATA has its run list decoded
    // and checked.
    const uint16_t pairsOffset = r.u16le(0x20);
    if (pairsOffset > length) return false;
    if (type == ntfs::kAttrData)
        return IsValidRunList(attribute.subspan(pairsOffset, static_cast<size_t>(length) - pairsOffset));
    return true;
}

bool ValidateAttributes(std::span<const uint8_t> record)
{
    bool ok = true;
    WalkAttributes(record, [&](size_t, uint32_t length, std::span<const uint8_t> rest) {
        // One stub or bad header fails the whole record and stops the walk.
        if (length < kMinAttribute || !IsValidAttributeHeader(rest)) {
            ok = false;
            return false;
        }
        if (bytes::ByteReader(rest).u32le(0) == ntfs::kAttrFileName && !IsValidFileNameAttribute(rest)) {
            ok = false;
            return false;
        }
        return true;
    });
    return ok;
}

bool IsValidFileNameAttribute(std::span<const uint8_t> attribute)
{
    if (!IsValidAttributeHeader(attribute)) return false;
    const CNTFSAttributeHeader a = MakeView(attribute, bytes::ByteReader(attribute).u32le(4), 0);
    if (a.GetType() != ntfs::kAttrFileName) return false;
    // The name must lie inside the attribute; a name that runs past it makes the record damaged.
    const auto nameBytes = a.GetFNNameBytes();
    // A name of n characters needs 2n bytes; fewer bytes mean the name ran past the attribute.
    if (nameBytes.size() != size_t(a.GetFNNameLength()) * 2) return false;
    // Every character is allowed: Linux writes names in the POSIX namespace, which holds " * : < > ? \ | as
    // well; a name is judged by where it lies, and the saving side cleans what its own file system cannot hold.
    return true;
}

bool CompareFileName(const CNTFSAttributeHeader& fileName, std::u16string_view name)
{
    if (!fileName || fileName.GetFNNameLength() != name.size()) return false;
    bytes::ByteReader r(fileName.GetFNNameBytes());
    // Catches name bytes cut short of the declared length before the compare reads them; UTF-16
    // units are compared exactly, with no case folding.
    if (r.size() != name.size() * 2) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (char16_t(r.u16le(2 * i)) != name[i]) return false;
    return true;
}
