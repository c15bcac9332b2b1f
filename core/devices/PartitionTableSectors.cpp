// Decoding of GPT headers and entries and of the extents an MBR or GPT gives.
#include "core/devices/PartitionTableSectors.h"

#include "core/Crc.h"
#include "core/bytes/ByteReader.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"

#include <algorithm>

GptHeaderFields DecodeGptHeader(std::span<const uint8_t> sector, uint64_t lba)
{
    GptHeaderFields header;
    bytes::ByteReader r(sector);
    header.entriesLba = r.u64le(72);
    header.entryCount = r.u32le(80);
    header.entriesCrc = r.u32le(88);
    // The header's CRC covers its stated size (92 bytes as written) with the CRC field read as zeros.
    const uint32_t size = r.u32le(12);
    if (!r || !r.matches(0, "EFI PART") || r.u64le(24) != lba || r.u32le(84) != kGptEntrySize ||
        header.entryCount == 0 || size < 92 || size > sector.size())
        return header;
    std::vector<uint8_t> copy(sector.begin(), sector.begin() + size);
    std::fill_n(copy.begin() + 16, 4, uint8_t(0));
    header.valid = Crc32Reflected(copy.data(), copy.size()) == r.u32le(16);
    return header;
}

bool GptEntriesMatch(const GptHeaderFields& header, std::span<const uint8_t> entries)
{
    const uint64_t bytes = uint64_t(header.entryCount) * kGptEntrySize;
    return header.valid && header.entryCount <= kMostGptEntries && entries.size() >= bytes &&
           Crc32Reflected(entries.data(), size_t(bytes)) == header.entriesCrc;
}

namespace {

// count sectors from first, read whole (a sector the disk could not read is a failed read too).
bool ReadWhole(IStorageDevice* device, uint64_t first, uint64_t count, std::vector<uint8_t>& bytes)
{
    const uint64_t sectors = device->GetSectorCount();
    bytes.assign(size_t(count) * size_t(device->GetSectorSize()), 0);
    CReadLossScope losses;
    return first < sectors && count <= sectors - first && device->ReadSectors(bytes.data(), first, count) &&
           losses.Empty();
}

} // namespace

bool ReadCheckedGpt(IStorageDevice* device, uint64_t lba, GptHeaderFields& header, std::vector<uint8_t>& entries)
{
    header = {};
    const int32_t unit = device ? device->GetSectorSize() : 0;
    if (unit < 512) return false;
    std::vector<uint8_t> sector;
    if (!ReadWhole(device, lba, 1, sector)) return false;
    header = DecodeGptHeader(sector, lba);
    const uint64_t last = device->GetSectorCount() - 1;
    if (!header.valid || header.entryCount > kMostGptEntries || header.entriesLba < 2 || header.entriesLba >= last)
        return false;
    const uint64_t bytes = uint64_t(header.entryCount) * kGptEntrySize;
    const uint64_t sectors = (bytes + uint64_t(unit) - 1) / uint64_t(unit);
    if (sectors > last - header.entriesLba || !ReadWhole(device, header.entriesLba, sectors, entries)) return false;
    entries.resize(size_t(bytes));
    return GptEntriesMatch(header, entries);
}

std::vector<TableExtent> ReadTableExtents(IStorageDevice* device)
{
    std::vector<TableExtent> extents;
    if (!device || device->GetSectorSize() < 512 || device->GetSectorCount() < 2) return extents;
    std::vector<uint8_t> mbr;
    if (!ReadWhole(device, 0, 1, mbr)) return extents;
    bytes::ByteReader m(mbr);
    const bool signature = m.u16le(510) == 0xAA55;
    bool gpt = !signature;
    if (signature) {
        // A boot sector's code where the entries would be is no table: each entry's boot flag is 0x00 or 0x80.
        for (uint64_t at = 446; at < 510; at += 16)
            if (m.u8(at) != 0x00 && m.u8(at) != 0x80) return extents;
        for (uint64_t at = 446; at < 510; at += 16) {
            const uint8_t type = m.u8(at + 4);
            const uint64_t first = m.u32le(at + 8), count = m.u32le(at + 12);
            if (type == 0xEE) gpt = true;
            if (type != 0 && type != 0xEE && count != 0) extents.push_back({first, first + count});
        }
    }
    if (!gpt) return extents;
    GptHeaderFields header;
    std::vector<uint8_t> entries;
    // Behind a protective entry the primary table first; without any table the backup alone.
    if (!(signature && ReadCheckedGpt(device, 1, header, entries)) &&
        !ReadCheckedGpt(device, device->GetSectorCount() - 1, header, entries))
        return extents;
    bytes::ByteReader e(entries);
    for (uint64_t i = 0; i < header.entryCount; ++i) {
        const std::span<const uint8_t> type = e.span(i * kGptEntrySize, 16);
        if (std::all_of(type.begin(), type.end(), [](uint8_t b) { return b == 0; })) continue;
        const uint64_t first = e.u64le(i * kGptEntrySize + 32), last = e.u64le(i * kGptEntrySize + 40);
        if (first <= last && last != UINT64_MAX) extents.push_back({first, last + 1});
    }
    return extents;
}
