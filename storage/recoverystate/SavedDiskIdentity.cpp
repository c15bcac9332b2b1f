// The identities of a device record's disks kept after their signatures.
#include "storage/recoverystate/SavedDiskIdentity.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/ByteReader.h"
#include "core/bytes/ByteWriter.h"
#include "core/devices/CDiskDevice.h"
#include "core/rsdata/CRSException.h"
#include "core/rsdata/IRSData.h"
#include "platform/Log.h"

namespace {

// Fixed fields of an entry before its two texts: the two sizes and the two text lengths.
constexpr size_t kEntryFixed = 8 + 8 + 2 + 2;

// Writes a 2-byte little-endian length and then at most cap bytes of the text, so a 300-byte name
// under the 256 cap is stored as length 256 and its first 256 bytes. Both caps fit in 16 bits.
void AppendText(bytes::ByteAppender& out, const std::string& text, size_t cap)
{
    const size_t n = std::min(text.size(), cap);
    out.u16le(uint16_t(n));
    out.bytes(text.data(), n);
}

// A text of an entry at *at, moved past it; false when it does not lie inside the entry or passes the cap.
bool TakeText(bytes::ByteReader& entry, size_t& at, size_t cap, std::string& out)
{
    // The reader's state is tested only after the length and position are taken, so a length field
    // that runs past the end of the entry is refused there.
    const size_t n = entry.u16le(at);
    at += 2;
    // The cap check refuses any text longer than AppendText ever writes, and has() keeps the
    // copied span inside this entry rather than the next one.
    if (!entry || n > cap || !entry.has(at, n)) return false;
    const auto text = entry.span(at, n);
    out.assign(reinterpret_cast<const char*>(text.data()), text.size());
    at += n;
    return true;
}

// Formats a count for Difference's messages: 32768 becomes "32768 bytes".
std::string Bytes(uint64_t n)
{
    return std::to_string(n) + " bytes";
}

} // namespace

// A null disk gives an identity with every field empty or zero. The size is only set when the
// sector size is positive and sectors times sector size cannot pass UINT64_MAX; 64 sectors of 512
// give 32768. Otherwise it stays 0, meaning unknown.
SavedDiskIdentity SavedDiskIdentity::Of(IStorageDevice* disk)
{
    SavedDiskIdentity id;
    if (!disk) return id;
    const int32_t sectorSize = disk->GetSectorSize();
    const uint64_t sectors = disk->GetSectorCount();
    if (sectorSize > 0 && sectors <= UINT64_MAX / uint64_t(sectorSize)) id.sizeBytes = sectors * uint64_t(sectorSize);
    plat::DiskIdentity reported;
    // Only a CDiskDevice that reports an identity supplies a world-wide name and backing file; any
    // other device gets its size alone.
    auto* physical = dynamic_cast<CDiskDevice*>(disk);
    if (physical && physical->GetDiskIdentity(&reported)) {
        id.worldWideName = TrimSpaces(reported.wwn).substr(0, kMaxName);
        // A path longer than kMaxPath is dropped whole, together with its file size, rather than
        // cut, so both fields stay empty and zero, which Difference treats as unknown.
        if (reported.backingFile.size() <= kMaxPath) {
            id.backingFile = reported.backingFile;
            id.backingFileBytes = reported.backingFileBytes;
        }
    }
    return id;
}

// A field is compared only when it is known on both sides: non-empty for texts, non-zero for
// sizes. The first difference found, in the order name, file, file size, disk size, is reported. A
// saved size of 32768 against a current size of 0 counts as no difference. A file size of 33280
// against a saved 32768 gives "its file holds 33280 bytes, not 32768 bytes".
std::string SavedDiskIdentity::Difference(const SavedDiskIdentity& saved, const SavedDiskIdentity& now)
{
    if (!saved.worldWideName.empty() && !now.worldWideName.empty() && saved.worldWideName != now.worldWideName)
        return "its world-wide name is " + now.worldWideName + ", not " + saved.worldWideName;
    if (!saved.backingFile.empty() && !now.backingFile.empty() && saved.backingFile != now.backingFile)
        return "its file is " + now.backingFile + ", not " + saved.backingFile;
    if (saved.backingFileBytes != 0 && now.backingFileBytes != 0 && saved.backingFileBytes != now.backingFileBytes)
        return "its file holds " + Bytes(now.backingFileBytes) + ", not " + Bytes(saved.backingFileBytes);
    if (saved.sizeBytes != 0 && now.sizeBytes != 0 && saved.sizeBytes != now.sizeBytes)
        return "it holds " + Bytes(now.sizeBytes) + ", not " + Bytes(saved.sizeBytes);
    return {};
}

// Each entry is built in its own buffer so its length can precede it, and the payload is built
// apart so its length can go in the head. An entry with no name and the path "/a" is 8+8+2+0+2+2 =
// 22 bytes.
std::vector<uint8_t> SavedDiskIdentities::Encode(const std::vector<SavedDiskIdentity>& disks)
{
    std::vector<uint8_t> payload;
    bytes::ByteAppender p(payload);
    p.u32le(uint32_t(disks.size()));
    for (const SavedDiskIdentity& d : disks) {
        std::vector<uint8_t> entry;
        bytes::ByteAppender e(entry);
        e.u64le(d.sizeBytes);
        e.u64le(d.backingFileBytes);
        AppendText(e, d.worldWideName, SavedDiskIdentity::kMaxName);
        AppendText(e, d.backingFile, SavedDiskIdentity::kMaxPath);
        p.u32le(uint32_t(entry.size()));
        p.bytes(entry.data(), entry.size());
    }
    std::vector<uint8_t> block;
    bytes::ByteAppender b(block);
    b.bytes(kMagic, sizeof kMagic);
    b.u32le(uint32_t(payload.size()));
    b.bytes(payload.data(), payload.size());
    return block;
}

// The count must equal expected, the number of member disks the record names. The next entry
// always starts at its length prefix plus that length, so bytes after an entry's two texts are
// skipped. Bytes after the last entry are not looked at.
std::optional<std::vector<SavedDiskIdentity>> SavedDiskIdentities::DecodePayload(std::span<const uint8_t> payload,
                                                                                 size_t expected)
{
    bytes::ByteReader r(payload);
    const uint32_t count = r.u32le(0);
    if (!r || count != expected) return std::nullopt;
    std::vector<SavedDiskIdentity> disks;
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = r.u32le(at);
        at += 4;
        // The kEntryFixed minimum keeps the two 8-byte reads and the first text length inside the
        // entry; TakeText bounds everything after that.
        if (!r || length < kEntryFixed || !r.has(at, length)) return std::nullopt;
        bytes::ByteReader entry = r.sub(at, length);
        at += length;
        SavedDiskIdentity d;
        d.sizeBytes = entry.u64le(0);
        d.backingFileBytes = entry.u64le(8);
        size_t field = 16;
        if (!TakeText(entry, field, SavedDiskIdentity::kMaxName, d.worldWideName) ||
            !TakeText(entry, field, SavedDiskIdentity::kMaxPath, d.backingFile))
            return std::nullopt;
        disks.push_back(std::move(d));
    }
    return disks;
}

// The first byte is read alone so that a section ending right after the signatures, which is a
// short read here, is told apart from a block cut short later on.
std::vector<SavedDiskIdentity> SavedDiskIdentities::Read(IRSData* stream, size_t expected)
{
    uint8_t head[kHeadSize];
    try {
        stream->Read(head, 1);
    } catch (const IRSException& e) {
        if (e.GetCode() == RS_ERROR_SHORT_READ) return {}; // written before the block existed
        throw;
    }
    const char* damage = nullptr;
    std::vector<uint8_t> payload;
    try {
        stream->Read(head + 1, kHeadSize - 1);
        bytes::ByteReader r(head, sizeof head);
        const uint32_t length = r.u32le(4);
        if (std::memcmp(head, kMagic, sizeof kMagic) != 0) {
            damage = "it does not begin as one";
        } else if (length > kMaxPayload) {
            damage = "it claims more bytes than it can hold";
        } else {
            payload.resize(length);
            stream->Read(payload.data(), length);
        }
    } catch (const IRSException& e) {
        // Only a short read is turned into damage; every other stream error leaves this method.
        if (e.GetCode() != RS_ERROR_SHORT_READ) throw;
        damage = "it is cut short";
    }
    if (!damage) {
        if (auto disks = DecodePayload(payload, expected)) return std::move(*disks);
        damage = "its entries do not fit it";
    }
    ReleaseTrace("Recovery state: the saved disks' identities are damaged (%s); the disks are known by their "
                 "description and first sector",
                 damage);
    // Every kind of damage ends here with an empty list, once the cause has been logged.
    return {};
}

// The block's size is narrowed to unsigned for the stream's Write.
void SavedDiskIdentities::Write(IRSData* stream, const std::vector<SavedDiskIdentity>& disks)
{
    const std::vector<uint8_t> block = Encode(disks);
    stream->Write(block.data(), unsigned(block.size()));
}
