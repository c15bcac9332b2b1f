// $ATTRIBUTE_LIST reading and record-number to sector mapping.
#include "filesystems/ntfs/NtfsAttributeList.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"

#include <algorithm>

namespace {

// Entries shorter than this end every walk below: such a length either would not advance the
// offset (zero) or would overlap the fields read from the entry.
constexpr size_t kEntryMinLength = 24; // up to and including the file reference at +16

// Steps through the entries by each entry's own length field and appends to out every record
// number it does not yet hold, with sector -1 and the sequence number at +22. A zero type or a
// short length stops the walk, and so do bytes too few for a whole entry.
void WalkEntries(std::span<const uint8_t> value, std::vector<CNTFSExtensionEntry>& out)
{
    bytes::ByteReader r(value);
    size_t offset = 0;
    while (r.has(offset, kEntryMinLength)) {
        const uint32_t type = r.u32le(offset);
        const uint16_t length = r.u16le(offset + 4);
        if (type == 0 || length < kEntryMinLength) break;
        // The mask keeps the record number of the 8-byte file reference and drops its sequence
        // number in the top 16 bits. Those bits are read on their own at +22.
        const uint64_t reference = r.u64le(offset + 16) & ntfs::kRecordNumberMask;
        // A record holding several of the file's attributes is named by several entries. It is
        // listed once, with the first entry's sequence number.
        const bool known =
            std::any_of(out.begin(), out.end(), [&](const CNTFSExtensionEntry& e) { return e.reference == reference; });
        if (!known) out.push_back({-1, reference, r.u16le(offset + 22)});
        offset += length;
    }
}

// An entry's fixed part, up to its name; the name's offset in every entry a volume writes.
constexpr size_t kEntryFixedLength = 0x1A;

} // namespace

bool LooksLikeAttributeList(std::span<const uint8_t> bytes)
{
    bytes::ByteReader r(bytes);
    size_t offset = 0;
    uint32_t lastType = 0;
    // Every record listed has its $STANDARD_INFORMATION, its $FILE_NAME and at least one attribute more (its
    // data, its index root, another name).
    for (int entry = 0; entry < 3; ++entry) {
        if (!r.has(offset, kEntryFixedLength)) return false;
        const uint32_t type = r.u32le(offset);
        const uint16_t length = r.u16le(offset + 4);
        const uint8_t nameLength = r.u8(offset + 6);
        // Attribute types are multiples of 0x10, and a list holds its entries in ascending type
        // order. A type out of order, not a multiple, or past the last known type means this is
        // not a list.
        if (type < lastType || type % 0x10 != 0 || type > ntfs::kAttrLoggedUtilityStream) return false;
        if (entry == 0 && type != ntfs::kAttrStandardInformation) return false;
        if (entry == 1 && type != ntfs::kAttrFileName) return false;
        // Example: an unnamed entry must have length (26 + 0 + 7) / 8 * 8 = 32. An entry with a
        // 4-character name must have length (26 + 8 + 7) / 8 * 8 = 40.
        if (r.u8(offset + 7) != kEntryFixedLength || length != (kEntryFixedLength + 2 * size_t(nameLength) + 7) / 8 * 8)
            return false;
        // The two first are unnamed and begin at the start of their attribute.
        if (entry < 2 && (nameLength != 0 || r.u64le(offset + 8) != 0)) return false;
        lastType = type;
        offset += length;
    }
    return true;
}

// Walks the entries as WalkEntries does. The byte at +6 is the name length, and 0 marks an unnamed
// attribute.
int CountUnnamedListEntries(std::span<const uint8_t> value, uint32_t type)
{
    bytes::ByteReader r(value);
    int count = 0;
    size_t offset = 0;
    while (r.has(offset, kEntryMinLength)) {
        const uint32_t entryType = r.u32le(offset);
        const uint16_t length = r.u16le(offset + 4);
        if (entryType == 0 || length < kEntryMinLength) break;
        if (entryType == type && r.u8(offset + 6) == 0) ++count;
        offset += length;
    }
    return count;
}

std::vector<CNTFSExtensionEntry> ReadAttributeList(std::span<const uint8_t> record, uint64_t partitionStart,
                                                   uint32_t sectorsPerCluster, IStorageDevice* device)
{
    std::vector<CNTFSExtensionEntry> out;
    const CNTFSFileRecord view(record);
    if (!view.IsValid()) return out;
    const CNTFSAttributeHeader list = view.FindAttribute(ntfs::kAttrAttributeList);
    if (!list) return out;
    if (!list.IsNonResident()) {
        WalkEntries(list.GetValue(), out);
        return out;
    }
    // A list in clusters is read whole into a buffer of its allocated size. Only its initialized
    // bytes are walked, since the bytes past them are stale.
    const uint64_t initialized = list.GetInitializedSize();
    const uint64_t allocated = list.GetAllocatedSize();
    const auto pairs = list.GetMappingPairs();
    // A list with no runs, nothing initialized, or more initialized than allocated is taken as
    // damaged and yields no entries.
    if (pairs.empty() || initialized == 0 || allocated < initialized) return out;
    // The sizes come from the disk: a damaged record must not decide how much memory is taken.
    if (allocated > kMaxAttributeListBytes) return out;
    // The buffer starts zeroed. Any entry still zero there has type 0 and ends the walk.
    std::vector<uint8_t> buffer(static_cast<size_t>(allocated), 0);
    ReadNonResidentData(pairs, buffer, partitionStart, sectorsPerCluster, device);
    WalkEntries(std::span<const uint8_t>(buffer).first(static_cast<size_t>(initialized)), out);
    return out;
}

int64_t MftRecordToSector(uint64_t recordNumber, uint32_t sectorsPerCluster, uint64_t partitionStart,
                          const CNTFSRunList& mftRuns, uint32_t sectorsPerRecord)
{
    // Example: record 10 with 2 sectors per record and 8 per cluster gives s = 20, VCN 2 and 4
    // sectors into the cluster. If VCN 2 maps to LCN 100 and the partition starts at 2048, the
    // result is 2048 + 800 + 4 = 2852.
    if (sectorsPerCluster == 0 || sectorsPerRecord == 0 || recordNumber > ntfs::kRecordNumberMask) return -1;
    const uint64_t s = recordNumber * sectorsPerRecord;
    const int64_t lcn = mftRuns.VcnToLcn(s / sectorsPerCluster);
    if (lcn < 0) return -1;
    // The largest LCN whose sector still fits in int64_t. A damaged run could otherwise wrap the
    // result around.
    const uint64_t maxLcn = (uint64_t(INT64_MAX) - partitionStart - sectorsPerCluster) / sectorsPerCluster;
    if (static_cast<uint64_t>(lcn) > maxLcn) return -1;
    return static_cast<int64_t>(partitionStart + uint64_t(lcn) * sectorsPerCluster + s % sectorsPerCluster);
}

std::vector<CNTFSExtensionEntry> GetExtensionRecordSectors(std::span<const uint8_t> record, uint64_t recordSector,
                                                           uint32_t sectorsPerCluster, uint64_t partitionStart,
                                                           IStorageDevice* device, const CNTFSRunList& mftRuns,
                                                           uint32_t sectorsPerRecord)
{
    std::vector<CNTFSExtensionEntry> entries = ReadAttributeList(record, partitionStart, sectorsPerCluster, device);
    std::vector<CNTFSExtensionEntry> out;
    // Each entry is taken by value, so the sector is set on the copy that is pushed.
    for (CNTFSExtensionEntry e : entries) {
        e.sector = MftRecordToSector(e.reference, sectorsPerCluster, partitionStart, mftRuns, sectorsPerRecord);
        // List entries for attributes kept in the base record map to the base record's own sector,
        // so they are dropped here.
        if (e.sector >= 0 && uint64_t(e.sector) != recordSector) out.push_back(e);
    }
    return out;
}

void CollectMftRunsThroughAttributeList(std::span<const uint8_t> record, uint64_t partitionStart,
                                        uint32_t sectorsPerCluster, uint32_t sectorsPerRecord, IStorageDevice* device,
                                        CNTFSRunList& runs, uint64_t* dataSize)
{
    constexpr int kMaxPasses = 64;
    uint64_t size = 0;
    if (dataSize) *dataSize = 0;
    if (!device || sectorsPerCluster == 0 || sectorsPerRecord == 0) return;
    const int32_t sectorSize = device->GetSectorSize();
    if (sectorSize <= 0) return;
    {
        const CNTFSFileRecord view(record);
        // The base record's own runs come first. Extension records lying in the part of the $MFT
        // those runs cover can then be mapped in the first pass.
        CollectDataRuns(view.Record(), runs, false, &size);
        if (dataSize && size) *dataSize = size;
    }
    std::vector<CNTFSExtensionEntry> pending = ReadAttributeList(record, partitionStart, sectorsPerCluster, device);
    // Reference 0 is record 0, whose runs were just collected from the record itself.
    std::erase_if(pending, [](const CNTFSExtensionEntry& e) { return e.reference == 0; });

    std::vector<uint8_t> buffer;
    bool progress = true;
    for (int pass = 0; progress && !pending.empty() && pass < kMaxPasses; ++pass) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const int64_t sector =
                MftRecordToSector(it->reference, sectorsPerCluster, partitionStart, runs, sectorsPerRecord);
            // A record whose cluster is not yet mapped stays pending. A later pass may map it
            // through runs an extension record adds.
            if (sector < 0) {
                ++it;
                continue;
            }
            // The buffer is re-zeroed for each read, so a short read leaves no bytes of the
            // previous record behind.
            buffer.assign(size_t(sectorsPerRecord) * size_t(sectorSize), 0);
            if (device->ReadSectors(buffer.data(), uint64_t(sector), sectorsPerRecord)) {
                const CNTFSFileRecord extension{std::span<const uint8_t>(buffer)};
                // Only a record that names record 0 as its base (or none) adds runs of the $MFT.
                if (extension.IsValid() && extension.GetBaseReference() == 0) {
                    size = 0;
                    CollectDataRuns(extension.Record(), runs, false, &size);
                    // Only the first nonzero size found is kept, after the base record's.
                    if (dataSize && size && !*dataSize) *dataSize = size;
                }
            }
            // An entry is removed once its sector is known, whether or not the read succeeded. A
            // failed read is therefore not retried, and the pass still counts as progress.
            it = pending.erase(it);
            progress = true;
        }
    }
    // Runs were appended in the order the records were read, not by VCN, so they are sorted here.
    runs.SortByVcn();
}
