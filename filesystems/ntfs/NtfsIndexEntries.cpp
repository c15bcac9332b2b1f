// The entries of a folder's $I30 index.
#include "filesystems/ntfs/NtfsIndexEntries.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSAttributeHeader.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsIndexRecords.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/ntfs/NtfsText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// An entry begins with the child's reference (8 bytes), the entry's length (2), its key's length
// (2) and its flags (2); its key, a $FILE_NAME value, starts 16 bytes in.
constexpr size_t kEntryHeader = 16;
constexpr size_t kNameLengthAt = 64; // in the key (a $FILE_NAME value)
// The name's UTF-16 units start here, after its length byte (64) and its namespace byte (65); a
// key shorter than this holds no name.
constexpr size_t kNameAt = 66;
// With this flag the entry ends in 8 more bytes past its key, which the slack check reserves as
// tail.
constexpr uint16_t kEntrySubnode = 1;
// Namespace values above this are not taken from slack.
constexpr uint8_t kLastNamespace = 3; // POSIX, Win32, DOS, both
constexpr uint16_t kEntryLast = 2;
constexpr uint32_t kFileNameFlagDirectory = 0x10000000;
// An INDX record's node header.
constexpr size_t kIndxNodeAt = 0x18;
// An $INDEX_ROOT value: attribute type (4), collation (4), block size (4), clusters a block (1), then the node.
constexpr size_t kRootNodeAt = 0x10;

// The child an entry's key (a $FILE_NAME value at key, keyLength bytes) names; false when the key does not hold
// its name or the name is empty.
bool ReadEntryKey(std::span<const uint8_t> node, uint64_t reference, size_t key, size_t keyLength,
                  NtfsIndexedName& entry)
{
    bytes::ByteReader r(node);
    const uint8_t nameLength = r.u8(key + kNameLengthAt);
    // The name must fit in the key: a 5-unit name needs 66 + 10 = 76 bytes of key.
    if (!r || keyLength < kNameAt || kNameAt + size_t(nameLength) * 2 > keyLength || nameLength == 0) return false;
    // nameLength is one byte, so at most 255 units arrive and the 256-unit buffer holds any of
    // them.
    std::array<char16_t, 256> wide;
    const size_t units =
        NtfsUtf16IntoBuffer(node.subspan(key + kNameAt, size_t(nameLength) * 2), std::span<char16_t>(wide));
    // The reference's low bits give the record number; its top 16 bits give the sequence number.
    entry.record = reference & ntfs::kRecordNumberMask;
    entry.sequence = uint16_t(reference >> 48);
    // The key's first 8 bytes are the parent's reference, kept here as its record number only.
    entry.parent = r.u64le(key) & ntfs::kRecordNumberMask;
    entry.name = NtfsNameToText(std::u16string_view(wide.data(), units));
    // A '/' would read as a path separator in the text and a NUL would cut it short, so both
    // become '#'.
    for (char& c : entry.name)
        if (c == '\0' || c == '/') c = '#';
    entry.size = r.u64le(key + 48);
    entry.folder = (r.u32le(key + 56) & kFileNameFlagDirectory) != 0;
    entry.nameSpace = r.u8(key + kNameLengthAt + 1);
    // Checking r here covers the reads at 48, 56 and 65 as well as the name's.
    return r && !entry.name.empty();
}

// A name as a folder's index holds one: no control character, none a name may not hold, surrogates in pairs.
bool IsSaneName(std::span<const uint8_t> bytes)
{
    bytes::ByteReader r(bytes);
    // An odd last byte is ignored.
    const size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        const uint16_t c = r.u16le(2 * i);
        if (c < 0x20 || c == 0x7F || std::u16string_view(u"\"*/:<>?\\|").find(char16_t(c)) != std::u16string_view::npos)
            return false;
        // A high surrogate counts only with a low one right after it; the pair is passed over as
        // one.
        if (c >= 0xD800 && c <= 0xDBFF) {
            const uint16_t low = i + 1 < units ? r.u16le(2 * (i + 1)) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return bool(r);
}

} // namespace

bool NtfsIndexNodeEntries(std::span<const uint8_t> node, std::vector<NtfsIndexedName>& out)
{
    bytes::ByteReader r(node);
    const uint64_t first = r.u32le(0);
    const uint64_t end = r.u32le(4);
    // The node header gives the first entry's offset at 0 and the end of the entries in use at 4,
    // both from the node's start; an entry cannot begin inside the 16-byte header.
    if (!r || first < 16 || end > node.size() || first > end) return false;
    uint64_t pos = first;
    while (pos < end) {
        const uint64_t reference = r.u64le(pos);
        const uint16_t length = r.u16le(pos + 8);
        const uint16_t keyLength = r.u16le(pos + 10);
        const uint16_t flags = r.u16le(pos + 12);
        // Each entry is at least 16 bytes long, so the walk always moves forward and stops at end.
        if (!r || length < kEntryHeader || pos + length > end) return false;
        // The last entry carries no name and ends the walk.
        if (flags & kEntryLast) return true;
        if (keyLength < kNameAt || kEntryHeader + keyLength > length) return false;
        NtfsIndexedName entry;
        // A damaged key ends the walk with false; entries already appended stay in out.
        if (!ReadEntryKey(node, reference, size_t(pos + kEntryHeader), keyLength, entry)) return false;
        out.push_back(std::move(entry));
        pos += length;
    }
    return true;
}

size_t NtfsIndexNodeSlackEntries(std::span<const uint8_t> node, uint64_t recordLimit, std::vector<NtfsIndexedName>& out)
{
    bytes::ByteReader r(node);
    const uint64_t first = r.u32le(0);
    const uint64_t end = r.u32le(4);
    // The allocated size at 8 is held to the bytes given, so a larger claim reads no further than
    // node.
    const uint64_t allocated = std::min<uint64_t>(r.u32le(8), node.size());
    // When the entries in use reach the allocated end there is no slack.
    if (!r || first < 16 || first > end || end >= allocated) return 0;
    size_t found = 0;
    // Entries begin on 8-byte boundaries of the node.
    uint64_t pos = (end + 7) & ~uint64_t(7);
    // Stops once too few bytes remain for an entry header and a key up to the name: 16 + 66 = 82.
    while (pos + kEntryHeader + kNameAt <= allocated) {
        const uint64_t reference = r.u64le(pos);
        const uint16_t length = r.u16le(pos + 8);
        const uint16_t keyLength = r.u16le(pos + 10);
        const uint16_t flags = r.u16le(pos + 12);
        const uint64_t tail = (flags & kEntrySubnode) ? 8 : 0;
        NtfsIndexedName entry;
        // Flags above 1 rule out the last entry and anything unknown. Together with the key check,
        // a passing length is at least 82, so the jump forward is never zero.
        const bool fits = r && length % 8 == 0 && pos + length <= allocated && flags <= kEntrySubnode &&
                          keyLength >= kNameAt && kEntryHeader + keyLength + tail <= length;
        // The entry must also name a record below recordLimit, a known namespace and a sane name.
        if (fits && ReadEntryKey(node, reference, size_t(pos + kEntryHeader), keyLength, entry) &&
            entry.record < recordLimit && entry.nameSpace <= kLastNamespace &&
            IsSaneName(node.subspan(size_t(pos + kEntryHeader + kNameAt),
                                    size_t(node[size_t(pos + kEntryHeader + kNameLengthAt)]) * 2))) {
            out.push_back(std::move(entry));
            ++found;
            pos += length;
        } else {
            // Anything that does not check is passed over one 8-byte step at a time, so a real
            // entry further on is still found.
            pos += 8;
        }
    }
    return found;
}

bool NtfsIndexRootEntries(std::span<const uint8_t> value, std::vector<NtfsIndexedName>& out)
{
    // A value of 16 bytes or fewer holds no node.
    if (value.size() <= kRootNodeAt) return false;
    return NtfsIndexNodeEntries(value.subspan(kRootNodeAt), out);
}

bool NtfsIndxRecordEntries(std::span<const uint8_t> record, std::vector<NtfsIndexedName>& out,
                           std::vector<NtfsIndexedName>* slack, uint64_t recordLimit)
{
    const uint32_t length = NtfsIndxRecordBytes(record);
    if (length == 0 || length > record.size()) return false;
    // The check works on a buffer it may write to; the copy leaves the caller's record untouched.
    std::vector<uint8_t> copy(record.begin(), record.begin() + length);
    if (!NtfsCheckAndFixIndxRecord(copy)) return false;
    // The check hands the record back as it was: the update sequence is applied here.
    bytes::ByteReader r(copy);
    const uint16_t usOffset = r.u16le(4);
    const uint16_t usCount = r.u16le(6);
    // Puts each unit's saved last two bytes back: for unit 1 they go to 510 and 511, for unit 2 to
    // 1022 and 1023.
    for (size_t i = 1; i < usCount; ++i) {
        const size_t at = i * ntfs::kUnitSize - 2;
        const uint16_t saved = r.u16le(usOffset + 2 * i);
        if (!r) return false;
        copy[at] = uint8_t(saved);
        copy[at + 1] = uint8_t(saved >> 8);
    }
    // An INDX record's node header begins 0x18 bytes in.
    const std::span<const uint8_t> node = std::span<const uint8_t>(copy).subspan(kIndxNodeAt);
    // The slack is read whatever its count; the result is that of the entries in use.
    if (slack) NtfsIndexNodeSlackEntries(node, recordLimit, *slack);
    return NtfsIndexNodeEntries(node, out);
}

bool ReadNtfsFolderIndex(IStorageDevice* device, const NtfsFolderIndexPlace& place, std::vector<NtfsIndexedName>& out,
                         uint64_t maxBlocks, std::vector<NtfsIndexedName>* slack, uint64_t* blocksRead)
{
    if (!device || device->GetSectorSize() <= 0 || place.sectorsPerRecord == 0 || place.sectorsPerCluster == 0)
        return false;
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    std::vector<uint8_t> record;
    // The folder's record spans sectorsPerRecord sectors from recordSector.
    if (!NtfsReadBytesAt(device, place.recordSector, size_t(place.sectorsPerRecord * sectorSize), record)) return false;
    const CNTFSFileRecord view{std::span<const uint8_t>(record)};
    if (!view.IsValid()) return false;
    const CNTFSAttributeHeader root = view.FindAttribute(ntfs::kAttrIndexRoot);
    // Only a resident $INDEX_ROOT is read.
    if (!root || root.IsNonResident()) return false;
    const std::span<const uint8_t> rootValue = root.GetValue();
    // The root's result is not checked: a damaged root still lets its allocation blocks be read.
    NtfsIndexRootEntries(rootValue, out);
    if (slack && rootValue.size() > kRootNodeAt)
        NtfsIndexNodeSlackEntries(rootValue.subspan(kRootNodeAt), place.recordLimit, *slack);
    // The index block size sits at offset 8 of the root value.
    const uint32_t blockBytes = bytes::ByteReader(rootValue).u32le(8);
    // A block size out of range or not in whole sectors leaves just the root's entries, with true.
    if (blockBytes < ntfs::kUnitSize || blockBytes > ntfs::kMaxIndexRecord || blockBytes % sectorSize != 0) return true;
    CNTFSRunList runs;
    // Every non-resident $INDEX_ALLOCATION named $I30 adds its runs to one list, each from its own
    // start VCN.
    for (int n = 0;; ++n) {
        const CNTFSAttributeHeader ia = view.FindAttribute(ntfs::kAttrIndexAllocation, n);
        if (!ia) break;
        if (!ia.IsNonResident() || ia.GetName() != u"$I30") continue;
        DecodeRunList(ia.GetMappingPairs(), runs, ia.GetStartVcn());
    }
    const uint64_t clusterBytes = uint64_t(place.sectorsPerCluster) * sectorSize;
    const uint64_t deviceSectors = device->GetSectorCount();
    std::vector<uint8_t> block;
    uint64_t blocks = 0;
    for (const CNTFSRun& run : runs.Runs()) {
        // Runs lying even partly past the volume are skipped; the length is compared with the
        // clusters left, so lcn plus length is never summed.
        if (run.IsSparse() || run.lcn < 0 || uint64_t(run.lcn) >= place.volumeClusters ||
            run.length > place.volumeClusters - uint64_t(run.lcn))
            continue;
        const uint64_t first = place.partitionStart + uint64_t(run.lcn) * place.sectorsPerCluster;
        const uint64_t bytes = run.length * clusterBytes;
        // blocks counts across all runs, so maxBlocks bounds the whole read. A block that would
        // reach past the run's end is not read: a 3-cluster run of 4096-byte clusters with
        // 4096-byte blocks gives 3 blocks.
        for (uint64_t at = 0; at + blockBytes <= bytes && blocks < maxBlocks; at += blockBytes, ++blocks) {
            const uint64_t sector = first + at / sectorSize;
            // Only a block's first sector is checked against the device's end; the first one past
            // it ends this run.
            if (sector >= deviceSectors) break;
            // Counts each block tried, including those whose read fails.
            if (blocksRead) ++*blocksRead;
            if (!NtfsReadBytesAt(device, sector, blockBytes, block)) continue;
            // A block that does not check adds nothing and the walk goes on.
            NtfsIndxRecordEntries(block, out, slack, place.recordLimit);
        }
    }
    return true;
}
