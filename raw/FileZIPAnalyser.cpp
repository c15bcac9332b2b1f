// The ZIP walk: local headers (stepping over each entry's data, or searching its data descriptor), the central
// directory and the end record; the entry names tell packages and drawings from plain archives.
#include "raw/FileZIPAnalyser.h"

#include "core/bytes/ByteReader.h"
#include "raw/RawWalk.h"
#include "raw/ZipEntryCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

using bytes::ByteReader;

namespace {

constexpr uint32_t kLocalHeader = 0x04034B50;
constexpr uint32_t kCentralHeader = 0x02014B50;
constexpr uint32_t kEndRecord = 0x06054B50;
constexpr uint32_t kDataDescriptor = 0x08074B50;
constexpr uint32_t kZip64EndRecord = 0x06064B50;
constexpr uint32_t kZip64EndLocator = 0x07064B50;
constexpr size_t kZip64EndFixed = 56;
constexpr size_t kZip64LocatorLength = 20;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr size_t kLocalFixed = 30;
constexpr size_t kCentralFixed = 46;
constexpr size_t kEndFixed = 22;
// Methods 0 to 20 (stored, deflate, bzip2 12, LZMA 14, ...) and 93 to 99 (zstd 93, MP3 94, xz 95, JPEG 96,
// WavPack 97, PPMd 98, AES-encrypted 99).
bool IsKnownMethod(uint16_t method)
{
    return method <= 20 || (method >= 93 && method <= 99);
}
constexpr uint16_t kMaxLocalNameLength = 1040;
// No name compared is longer than 31 bytes.
constexpr size_t kComparedNameBytes = 32;

struct PackagePart {
    std::string_view name;
    int type;
};
constexpr std::array<PackagePart, 3> kPackageParts = {{
    {"word/_rels/document.xml.rels", RawType::kDOCX},
    {"xl/_rels/workbook.xml.rels", RawType::kXLSX},
    {"ppt/_rels/presentation.xml.rels", RawType::kPPTX},
}};

// The entry name at offset: length bytes, ended early by a zero byte. Only the first kComparedNameBytes are
// taken: a longer name can never equal a compared one.
std::string_view EntryName(ByteReader& r, uint64_t offset, uint16_t length)
{
    const std::span<const uint8_t> name = r.span(offset, std::min<size_t>(length, kComparedNameBytes));
    std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    return text.substr(0, text.find('\0'));
}

// The type a package part's name points to: a name in the folder word/ (DOCX), xl/ (XLSX) or ppt/ (PPTX); 0 otherwise.
int PackagePartFolderType(std::string_view name)
{
    if (name.starts_with("word/")) return RawType::kDOCX;
    if (name.starts_with("xl/")) return RawType::kXLSX;
    return name.starts_with("ppt/") ? RawType::kPPTX : 0;
}

bool IsRecordSignature(uint32_t signature)
{
    return signature == kLocalHeader || signature == kCentralHeader || signature == kEndRecord ||
           signature == kZip64EndRecord || signature == kZip64EndLocator;
}

// The Zip64 extra field (id 1) of a local header: the u64 size, present when the u32 at 22 is 0xFFFFFFFF, then
// the u64 compressed size, present when the u32 at 18 is. Each size the field does not hold, or that cannot be
// read, stays as the header's u32 gave it. Reads through its own copy of the reader: a failed read here leaves
// the caller's reader whole.
struct LocalSizes {
    uint64_t compressed = 0;
    uint64_t size = 0;
};
LocalSizes ReadLocalSizes(ByteReader r)
{
    LocalSizes sizes{r.u32le(18), r.u32le(22)};
    if (sizes.compressed != kZip64Marker && sizes.size != kZip64Marker) return sizes;
    const uint64_t extraStart = kLocalFixed + uint64_t(r.u16le(26));
    const uint64_t extraEnd = extraStart + r.u16le(28);
    for (uint64_t at = extraStart; at + 4 <= extraEnd;) {
        const uint16_t id = r.u16le(at);
        const uint16_t length = r.u16le(at + 2);
        if (!r.ok()) break;
        if (id == kZip64ExtraId) {
            uint64_t field = at + 4;
            const uint64_t fieldEnd = at + 4 + length;
            if (sizes.size == kZip64Marker) {
                if (field + 8 > fieldEnd) break;
                const uint64_t wide = r.u64le(field);
                if (!r.ok()) break;
                sizes.size = wide;
                field += 8;
            }
            if (sizes.compressed == kZip64Marker && field + 8 <= fieldEnd) {
                const uint64_t wide = r.u64le(field);
                if (r.ok()) sizes.compressed = wide;
            }
            break;
        }
        at += 4 + uint64_t(length);
    }
    return sizes;
}

// The compressed size of a local header (the Zip64 one where the u32 is 0xFFFFFFFF and the extra field holds it).
uint64_t LocalCompressedSize(ByteReader r)
{
    return ReadLocalSizes(r).compressed;
}

} // namespace

bool IsZipRecord(std::span<const uint8_t> record)
{
    ByteReader r(record);
    switch (r.u32le(0)) {
    case kCentralHeader: return r.has(0, kCentralFixed);
    case kEndRecord: return r.has(0, kEndFixed);
    case kZip64EndRecord: return r.has(0, kZip64EndFixed) && r.u64le(4) >= kZip64EndFixed - 12;
    case kZip64EndLocator: return r.has(0, kZip64LocatorLength);
    case kLocalHeader: return r.has(0, kLocalFixed) && IsKnownMethod(r.u16le(8)) && r.u16le(26) <= kMaxLocalNameLength;
    default: return false;
    }
}

void NoteZipPackageParts(std::span<const uint8_t> record, ZipPackageParts& parts)
{
    ByteReader r(record);
    const uint32_t signature = r.u32le(0);
    if ((signature != kLocalHeader && signature != kCentralHeader) || !IsZipRecord(record)) return;
    const bool local = signature == kLocalHeader;
    const std::string_view name = EntryName(r, local ? kLocalFixed : kCentralFixed, r.u16le(local ? 26 : 28));
    if (name == "[Content_Types].xml") parts.contentTypes = true;
    int type = 0;
    GetZipRecordLength(record, true, type);
    if (type != 0) parts.mainPartType = type;
    if (parts.folderType == 0) parts.folderType = PackagePartFolderType(name);
}

int ZipPackageParts::Type() const
{
    if (!contentTypes) return 0;
    return mainPartType != 0 ? mainPartType : folderType;
}

uint64_t GetZipRecordLength(std::span<const uint8_t> record, bool package, int& type)
{
    if (!IsZipRecord(record)) return 0;
    ByteReader r(record);
    const uint32_t signature = r.u32le(0);
    if (signature == kEndRecord) return kEndFixed + uint64_t(r.u16le(20));
    if (signature == kZip64EndRecord) {
        const uint64_t rest = r.u64le(4);
        return rest > UINT64_MAX - 12 ? 0 : 12 + rest;
    }
    if (signature == kZip64EndLocator) return kZip64LocatorLength;

    const bool local = signature == kLocalHeader;
    const uint16_t nameLength = r.u16le(local ? 26 : 28);
    uint64_t length = local ? kLocalFixed + uint64_t(nameLength) + r.u16le(28) + LocalCompressedSize(r)
                            : kCentralFixed + uint64_t(nameLength) + r.u16le(30) + r.u16le(32);
    if (package) {
        const std::string_view name = EntryName(r, local ? kLocalFixed : kCentralFixed, nameLength);
        for (const PackagePart& part : kPackageParts)
            if (name == part.name) type = part.type;
    }
    return length;
}

bool HasZipDataDescriptor(std::span<const uint8_t> record)
{
    ByteReader r(record);
    return r.u32le(0) == kLocalHeader && (r.u16le(6) & 0x0008) != 0 && r.ok();
}

uint64_t MatchZipDataDescriptor(std::span<const uint8_t> window, uint64_t dataLength)
{
    ByteReader r(window);
    if (r.u32le(0) == kDataDescriptor) {
        const bool narrow = dataLength <= UINT32_MAX && r.has(0, 16) && r.u32le(8) == dataLength;
        const bool wide = r.has(0, 24) && r.u64le(8) == dataLength;
        // Small sizes fit both forms; the record behind the descriptor tells which one it is.
        if (narrow && (!wide || IsRecordSignature(r.u32le(16)))) return 16;
        return wide ? 24 : 0;
    }
    // Without its signature a descriptor is told by the record that follows it.
    if (dataLength <= UINT32_MAX && r.has(0, 16) && r.u32le(4) == dataLength && IsRecordSignature(r.u32le(12)))
        return 12;
    if (r.has(0, 24) && r.u64le(4) == dataLength && IsRecordSignature(r.u32le(20))) return 20;
    return 0;
}

bool FileZIPAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return rawsig::MatchesBytes(r, 0, {0x50, 0x4B, 0x03, 0x04}) && rawsig::Found(out, RawType::kZIP);
}

int FileZIPAnalyser::IsMatch(const uint8_t* sector, CRawFileInfo* hit)
{
    return MatchRawSignature(RawSignature::FileZIPAnalyser, sector, hit);
}

void FileZIPAnalyser::ReadPackageFlags(std::span<const uint8_t> firstRecord)
{
    m_package = false;
    m_drawing = false;
    ByteReader r(firstRecord);
    if (r.u32le(0) != kLocalHeader || !r.has(0, kLocalFixed)) return;
    const uint16_t nameLength = r.u16le(26);
    const std::string_view name = EntryName(r, kLocalFixed, nameLength);
    m_package = name == "[Content_Types].xml";
    m_drawing = name == "content/riffData.cdr";
}

namespace {

// What the data descriptor of an entry tells: where it ends, and the CRC-32 and size of the entry's data.
struct DescribedData {
    uint64_t start = 0;
    uint64_t end = 0; // 0: no descriptor found
    uint32_t crc = 0;
    uint64_t size = 0;
};

// The descriptor of the given length (as MatchZipDataDescriptor answered) at the start of window.
DescribedData ReadDescriptor(std::span<const uint8_t> window, uint64_t length, uint64_t start)
{
    ByteReader r(window);
    const uint64_t crcAt = (length == 16 || length == 24) ? 4 : 0;
    const bool wide = length == 20 || length == 24;
    DescribedData d;
    d.start = start;
    d.end = start + length;
    d.crc = r.u32le(crcAt);
    d.size = wide ? r.u64le(crcAt + 12) : r.u32le(crcAt + 8);
    return d;
}

// The entry whose sizes follow its data: the first place from dataStart where a data descriptor that matches
// the distance travelled ends, searched up to the walk's limit (end 0 when there is none).
DescribedData FindDescribedData(RawWalk& walk, uint64_t dataStart)
{
    RawSectorReader& reader = walk.Reader();
    const uint64_t limit = walk.Limit();
    // A descriptor without signature starts 12 (or 20) bytes before the "PK" of the record that follows it.
    constexpr uint64_t kLookBehind = 20;
    std::array<uint8_t, 48> window{};
    uint64_t at = dataStart;
    while (at < limit && walk.WithinBound(at)) {
        walk.Step();
        const std::span<const uint8_t> bytes = reader.GetSpan(at);
        if (bytes.size() < 2) return {};
        // Every "PK" that starts before the limit; the last byte of the span is looked at again with the next.
        const size_t scan = static_cast<size_t>(std::min<uint64_t>(bytes.size(), limit - at + 1));
        const auto* hit = static_cast<const uint8_t*>(memmem(bytes.data(), scan, "PK", 2));
        if (hit == nullptr) {
            at += scan - 1;
            continue;
        }
        const uint64_t pk = at + static_cast<uint64_t>(hit - bytes.data());
        at = pk + 1;
        // Every candidate start of a descriptor that this "PK" may belong to, earliest first.
        for (const uint64_t back : {kLookBehind, uint64_t(12), uint64_t(0)}) {
            if (pk - dataStart < back) continue;
            const uint64_t start = pk - back;
            window.fill(0);
            const size_t got = static_cast<size_t>(std::min<uint64_t>(window.size(), limit - start));
            reader.Read(start, window.data(), got);
            const uint64_t length =
                MatchZipDataDescriptor(std::span<const uint8_t>(window.data(), got), start - dataStart);
            if (length != 0) return ReadDescriptor(std::span<const uint8_t>(window.data(), got), length, start);
        }
    }
    return {};
}

// Where the archive that an end record belongs to begins, from the start of the archive walked: the central
// directory lies directoryAt bytes into the walk, and the record (or its Zip64 end record, when the record's field
// is 0xFFFFFFFF) states it lies directoryOffset bytes into its own archive. UINT64_MAX when the two agree, when
// no central header was met, or when the record's archive would begin before the walk's (a self-extracting
// archive's offsets count from the program before it).
uint64_t ZipOwnEnd(uint32_t directoryOffset, uint64_t zip64DirectoryOffset, uint64_t directoryAt)
{
    const uint64_t stated = directoryOffset == kZip64Marker ? zip64DirectoryOffset : directoryOffset;
    if (directoryAt == UINT64_MAX || stated == UINT64_MAX || stated >= directoryAt) return UINT64_MAX;
    return directoryAt - stated;
}

// Whether the walk began at a later entry than the first of the archive its end record belongs to: the record
// places the central directory further into its archive than the walk found it, by more than the offset of the
// archive's first entry (a self-extracting archive's first entry lies past the program before it).
bool ZipStartsPastFirstEntry(uint32_t directoryOffset, uint64_t zip64DirectoryOffset, uint64_t directoryAt,
                             uint32_t firstEntryAt)
{
    const uint64_t stated = directoryOffset == kZip64Marker ? zip64DirectoryOffset : directoryOffset;
    if (directoryAt == UINT64_MAX || stated == UINT64_MAX || stated <= directoryAt || firstEntryAt == kZip64Marker)
        return false;
    return stated - directoryAt > firstEntryAt;
}

// The length of a signing block at offset: u64 length of what follows, pairs of id and value, the u64 length again
// and the magic "APK Sig Block 42"; 0 when there is none.
uint64_t ZipSigningBlockLength(RawWalk& walk, uint64_t offset)
{
    static constexpr uint8_t kMagic[] = {'A', 'P', 'K', ' ', 'S', 'i', 'g', ' ',
                                         'B', 'l', 'o', 'c', 'k', ' ', '4', '2'};
    uint8_t head[8];
    if (!walk.Reader().Read(offset, head, sizeof head)) return 0;
    const uint64_t length = ByteReader(head).u64le(0);
    const uint64_t limit = walk.Limit();
    if (length < 24 || offset >= limit || limit - offset < 8 || length > limit - offset - 8) return 0;
    uint8_t tail[24];
    if (!walk.Reader().Read(offset + 8 + length - 24, tail, sizeof tail)) return 0;
    ByteReader t(tail);
    if (t.u64le(0) != length || !t.matches(8, kMagic)) return 0;
    return 8 + length;
}

// Whether a sector of the walk's device that begins within [from, to) of the file starts with a local header: a
// newer archive written over this entry's data would be found there by the scan, and the entry's check tells
// whether it is the entry's own data or was written over it.
bool SectorStartsLocalHeader(RawWalk& walk, uint64_t from, uint64_t to)
{
    RawSectorReader& reader = walk.Reader();
    const uint64_t sector = reader.GetSectorSize();
    if (sector == 0) return false;
    to = std::min(to, walk.Limit());
    uint64_t at = from / sector * sector + (from % sector != 0 ? sector : 0);
    while (at < to) {
        const std::span<const uint8_t> bytes = reader.GetSpan(at);
        if (bytes.size() < 4) return false;
        uint64_t i = 0;
        for (; i + 4 <= bytes.size() && at + i < to; i += sector)
            if (ByteReader(bytes.subspan(size_t(i), 4)).u32le(0) == kLocalHeader) return true;
        at += i;
    }
    return false;
}

// Whether the entry's data is of a kind ZipEntryChecker can check (stored or deflated, not encrypted).
bool IsCheckable(const ZipEntryFacts& facts)
{
    return (facts.flags & 0x0001) == 0 && (facts.method == 0 || facts.method == 8);
}

} // namespace

bool FileZIPAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunRawWalk(hit, device, [this](RawWalk& walk) {
        RawSectorReader& reader = walk.Reader();
        int type = RawType::kZIP;
        std::span<const uint8_t> record = reader.GetSpan(0);
        if (!IsZipRecord(record)) return 0;
        ReadPackageFlags(record);

        // Writers put the parts of a package in any order (the content types often last): the names of every
        // local and central header count.
        ZipPackageParts parts;
        // Made for the first entry checked: most walks of a scan check none.
        std::optional<ZipEntryChecker> checker;
        bool damaged = false;
        // An entry's data failed its check (damaged contents, unless the archive also breaks off).
        bool entryFailed = false;
        // An entry whose check was put off; the one the walk last stepped over, while it is the last record.
        bool putOff = false;
        struct PutOffEntry {
            uint64_t dataStart = 0;
            uint64_t next = 0;
            ZipEntryFacts facts;
        };
        std::optional<PutOffEntry> lastPutOff;
        // Checks the entry: the first whose data failed makes the archive damaged, and a file found in that data
        // was written over the archive. Answers where the entry's own data ends when it failed.
        const auto checkEntry = [&](uint64_t dataStart, uint64_t next, const ZipEntryFacts& facts) {
            if (!checker) checker.emplace();
            const ZipEntryVerdict verdict = checker->Check(walk, dataStart, facts);
            if (verdict.kind != ZipEntryVerdict::Kind::kDamaged) return UINT64_MAX;
            if (!damaged) walk.Hit()->SetForeignSpan(dataStart, std::max(dataStart, next));
            damaged = true;
            entryFailed = true;
            return dataStart + std::min(verdict.goodBytes, facts.compressedSize);
        };
        // Where the data of the last entry walked stops being its own, when its check failed (else UINT64_MAX).
        uint64_t lastBrokenAt = UINT64_MAX;
        // Where the first central header was met, and the directory offset a Zip64 end record states.
        uint64_t directoryAt = UINT64_MAX;
        uint64_t zip64DirectoryOffset = UINT64_MAX;
        // Where the archive's own bytes end when its end record is another archive's (UINT64_MAX: they do not).
        uint64_t ownEnd = UINT64_MAX;
        // The local-header offset the first central header states, and whether the walk began at a later entry
        // of its archive (a piece of an archive whose start lies elsewhere).
        uint32_t firstEntryAt = 0;
        bool piece = false;
        uint64_t offset = 0;
        while (true) {
            walk.Step();
            ByteReader r(record);
            const uint32_t signature = r.u32le(0);
            const bool end = signature == kEndRecord;
            NoteZipPackageParts(record, parts);
            const uint64_t length = GetZipRecordLength(record, m_package, type);
            lastBrokenAt = UINT64_MAX;
            lastPutOff.reset();
            if (signature == kLocalHeader) {
                // Each entry's data is checked against its CRC-32 and sizes where its method allows.
                ZipEntryFacts facts;
                facts.flags = r.u16le(6);
                facts.method = r.u16le(8);
                const uint64_t dataStart = offset + kLocalFixed + r.u16le(26) + r.u16le(28);
                uint64_t next = 0;
                if (HasZipDataDescriptor(record)) {
                    // The header's sizes are not those of the data: find the descriptor behind it.
                    const DescribedData described = FindDescribedData(walk, dataStart);
                    if (described.end == 0) {
                        offset = dataStart;
                        break;
                    }
                    next = described.end;
                    facts.crc = described.crc;
                    facts.size = described.size;
                    facts.compressedSize = described.start - dataStart;
                } else {
                    const LocalSizes sizes = ReadLocalSizes(r);
                    facts.crc = r.u32le(14);
                    facts.size = sizes.size;
                    facts.compressedSize = sizes.compressed;
                    // A record always moves the walk on: a length that would wrap the offset round (a damaged
                    // Zip64 size) ends the walk rather than sending it back over records it has read.
                    if (length == 0 || length > UINT64_MAX - offset) break;
                    next = offset + length;
                }
                if (m_checkEveryEntry || SectorStartsLocalHeader(walk, dataStart, next)) {
                    lastBrokenAt = checkEntry(dataStart, next, facts);
                } else if (IsCheckable(facts)) {
                    putOff = true;
                    lastPutOff = PutOffEntry{dataStart, next, facts};
                }
                offset = next;
            } else {
                if (signature == kCentralHeader && directoryAt == UINT64_MAX) {
                    directoryAt = offset;
                    firstEntryAt = r.u32le(42);
                }
                if (signature == kZip64EndRecord) zip64DirectoryOffset = r.u64le(48);
                if (end) {
                    ownEnd = ZipOwnEnd(r.u32le(16), zip64DirectoryOffset, directoryAt);
                    piece = ZipStartsPastFirstEntry(r.u32le(16), zip64DirectoryOffset, directoryAt, firstEntryAt);
                }
                if (length == 0 || length > UINT64_MAX - offset) break;
                offset += length;
            }
            // The end record closes the archive; what follows belongs to something else.
            if (end) {
                walk.Hit()->SetEndFound(true);
                break;
            }
            if (!walk.WithinBound(offset)) break;
            record = reader.GetSpan(offset);
            if (!IsZipRecord(record)) {
                // A signing block (APK and other signed packages) stands between the entries and the central
                // directory.
                if (directoryAt != UINT64_MAX) break;
                const uint64_t block = ZipSigningBlockLength(walk, offset);
                if (block == 0) break;
                offset += block;
                if (!walk.WithinBound(offset)) break;
                record = reader.GetSpan(offset);
                if (ByteReader(record).u32le(0) != kCentralHeader || !IsZipRecord(record)) break;
            }
        }
        // A walk that ends behind an entry without finding the end record: that entry's check tells where the
        // archive's own bytes end.
        if (!walk.Hit()->GetEndFound() && lastPutOff)
            lastBrokenAt = checkEntry(lastPutOff->dataStart, lastPutOff->next, lastPutOff->facts);
        // An end record that places its central directory nearer the archive's start than it lies belongs to
        // another archive, written where this one's next entry stood: this one's own bytes end where that one
        // begins. It keeps what lies before (its entries' headers are no files), and is told damaged.
        bool breaksOff = piece;
        if (ownEnd < offset) {
            offset = ownEnd;
            breaksOff = true;
        }
        // Without its end record the archive is cut short or broken: saved as far as it goes, not called whole.
        // When the entry that the walk ended behind failed its check, the archive's own bytes end where that
        // entry's data broke off (a later file written over the archive's tail).
        if (!walk.Hit()->GetEndFound()) {
            breaksOff = true;
            if (lastBrokenAt < offset) offset = lastBrokenAt;
        }
        damaged = damaged || breaksOff;
        // An entry whose data does not match its CRC-32 or sizes: the archive was written over in its middle.
        if (damaged) walk.Hit()->SetDamaged(true);
        walk.Hit()->SetFailedOwnCheck(entryFailed && !breaksOff);
        // The entries left unchecked are checked when the archive is saved; a damaged one needs no more.
        walk.Hit()->SetChecksPutOff(putOff && !damaged);
        if (parts.Type() != 0) type = parts.Type();
        m_package = m_package || parts.contentTypes;
        if (m_drawing && !m_package) type = RawType::kCDR;
        walk.Hit()->SetFileType(type);
        walk.Hit()->SetSize(offset);
        return 1;
    });
}
