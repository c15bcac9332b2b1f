// The TIFF measurement: the first directory's extent (entries and out-of-line values), its strips and those of the
// second sub-directory; the model names Nikon raw files.
#include "raw/FileTIFAnalyser.h"

#include "core/bytes/ByteReader.h"
#include "raw/RawWalk.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagModel = 272;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagSubDirectories = 330;
constexpr uint16_t kTagTileOffsets = 324;
constexpr uint16_t kTagTileByteCounts = 325;
constexpr uint16_t kTagJpegOffset = 513;
constexpr uint16_t kTagJpegLength = 514;
constexpr uint16_t kTagExifDirectory = 34665;
constexpr uint16_t kTagGpsDirectory = 34853;
constexpr uint16_t kTagInteropDirectory = 40965;
// Sub-directories followed from one entry at most (a camera file has a few: previews and the raw image).
constexpr uint32_t kMaxSubDirectories = 64;
// The format of a directory offset (a u32), as sub-directory links may be written.
constexpr uint16_t kFormatDirectory = 13;
constexpr uint16_t kMaxEntries = 512;
constexpr size_t kEntrySize = 12;
// Text values are copied up to this many bytes and always end with a zero.
constexpr size_t kMaxTextBytes = 63;
// Strip arrays longer than this are read only this far.
constexpr uint32_t kMaxStrips = 1u << 18;

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t format = 0;
    uint32_t count = 0;
    uint32_t value = 0;    // the field as a u32 in the file's order
    uint8_t field[4] = {}; // the field's bytes as stored
    // The directory-offset format, which sub-directory links may be written in, takes 4 bytes a value too.
    uint64_t TypeSize() const { return format == kFormatDirectory ? 4 : GetTiffTypeSize(format); }
    uint64_t Bytes() const { return uint64_t(count) * TypeSize(); }
};

class TiffMeasure {
public:
    TiffMeasure(RawWalk& walk, bool bigEndian) : m_walk(walk), m_bigEndian(bigEndian) {}

    // Reads the directory at offset: its entries, or false when it cannot be read or has more than 512.
    bool ReadDirectory(uint64_t offset, std::vector<TiffEntry>& entries)
    {
        uint8_t countBytes[2];
        if (!m_walk.Reader().Read(offset, countBytes, 2)) return false;
        const uint16_t n = U16(countBytes);
        if (n > kMaxEntries) return false;
        std::vector<uint8_t> raw(size_t(n) * kEntrySize);
        if (!m_walk.Reader().Read(offset + 2, raw.data(), raw.size())) return false;
        entries.resize(n);
        for (uint16_t i = 0; i < n; ++i) {
            m_walk.Step();
            const uint8_t* e = raw.data() + size_t(i) * kEntrySize;
            TiffEntry& entry = entries[i];
            entry.tag = U16(e);
            entry.format = U16(e + 2);
            entry.count = U32(e + 4);
            entry.value = U32(e + 8);
            std::copy(e + 8, e + 12, entry.field);
        }
        // The directory reaches its link to the next one and every value stored outside it.
        Reach(offset + 2 + uint64_t(n) * kEntrySize + 4);
        for (const TiffEntry& entry : entries)
            if (entry.Bytes() > 4) Reach(uint64_t(entry.value) + entry.Bytes());
        return true;
    }

    // The pixels and other data a directory points to reach as far as the largest offset + byte count: its
    // strips, its tiles and its JPEG thumbnail. With one strip or tile both values stand in the entries; with
    // several, the entries point to arrays.
    void ReachData(const std::vector<TiffEntry>& entries)
    {
        ReachPairs(entries, kTagStripOffsets, kTagStripByteCounts);
        ReachPairs(entries, kTagTileOffsets, kTagTileByteCounts);
        ReachPairs(entries, kTagJpegOffset, kTagJpegLength);
    }

    // The directories an entry links to: sub-directories (every one of them), the EXIF, GPS and interoperability
    // directories.
    std::vector<uint64_t> Links(const TiffEntry& entry)
    {
        if (entry.tag == kTagSubDirectories) return Values(entry, kMaxSubDirectories);
        if (entry.tag == kTagExifDirectory || entry.tag == kTagGpsDirectory || entry.tag == kTagInteropDirectory)
            return Values(entry, 1);
        return {};
    }

    // A text value: at most 63 bytes, up to its first zero.
    std::string Text(const TiffEntry& entry)
    {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(entry.count, kMaxTextBytes));
        std::string text(n, '\0');
        if (n <= 4)
            std::copy(entry.field, entry.field + n, text.begin());
        else if (!m_walk.Reader().Read(entry.value, text.data(), n))
            return {};
        return text.substr(0, text.find('\0'));
    }

    // Whether the directory names an image's width, length and where its pixels lie (strips or tiles), as every
    // image directory must.
    static bool DescribesImage(const std::vector<TiffEntry>& entries)
    {
        const auto named = [&](uint16_t tag) {
            return std::any_of(entries.begin(), entries.end(), [tag](const TiffEntry& e) { return e.tag == tag; });
        };
        return named(256) && named(257) && ((named(273) && named(279)) || (named(324) && named(325)));
    }

    // Whether the directory describes an image whose fields cannot hold another file: only the plain fields of an
    // image (its sizes, samples,
    // strips or tiles, resolution, page and text fields, colour map, an ICC profile) and a compression that is no
    // JPEG. Anything else (JPEG data or previews, sub-directories, EXIF and its maker notes, Photoshop data) may.
    bool HoldsNoFiles(const std::vector<TiffEntry>& entries) const
    {
        static constexpr uint16_t kPlain[] = {254, 255, 256, 257, 258, 259, 262, 263, 266, 269, 270,   271,
                                              272, 273, 274, 277, 278, 279, 280, 281, 282, 283, 284,   285,
                                              286, 287, 290, 291, 296, 297, 305, 306, 315, 316, 317,   318,
                                              319, 320, 322, 323, 324, 325, 338, 339, 340, 341, 33432, 34675};
        if (!DescribesImage(entries)) return false;
        for (const TiffEntry& entry : entries) {
            if (std::find(std::begin(kPlain), std::end(kPlain), entry.tag) == std::end(kPlain)) return false;
            if (entry.tag == kTagCompression) {
                const uint16_t method = entry.format == 3 ? U16(entry.field) : uint16_t(entry.value);
                if (method == 6 || method == 7 || method > 32773) return false;
            }
        }
        return true;
    }

    // The u32 at offset, or 0 when it cannot be read.
    uint32_t U32At(uint64_t offset)
    {
        uint8_t b[4];
        return m_walk.Reader().Read(offset, b, 4) ? U32(b) : 0;
    }

    uint64_t End() const { return m_end; }

private:
    uint16_t U16(const uint8_t* p) const
    {
        return m_bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(const uint8_t* p) const { return m_bigEndian ? bytes::LoadU32be(p) : bytes::LoadU32le(p); }

    void Reach(uint64_t end) { m_end = std::max(m_end, end); }

    void ReachPairs(const std::vector<TiffEntry>& entries, uint16_t offsetTag, uint16_t countTag)
    {
        const TiffEntry* offsets = nullptr;
        const TiffEntry* counts = nullptr;
        for (const TiffEntry& entry : entries) {
            if (entry.tag == offsetTag) offsets = &entry;
            if (entry.tag == countTag) counts = &entry;
        }
        if (offsets == nullptr || counts == nullptr) return;
        const std::vector<uint64_t> starts = Values(*offsets);
        const std::vector<uint64_t> lengths = Values(*counts);
        for (size_t i = 0; i < std::min(starts.size(), lengths.size()); ++i) Reach(starts[i] + lengths[i]);
    }

    // The short, long or directory-offset values of an entry (at most `most`): from the field when they fit in
    // it, else from the offset it holds. Empty for other formats or when they cannot be read.
    std::vector<uint64_t> Values(const TiffEntry& entry, uint32_t most = kMaxStrips)
    {
        const uint64_t size = entry.TypeSize();
        if (entry.format != 3 && entry.format != 4 && entry.format != kFormatDirectory) return {};
        const uint32_t count = std::min(entry.count, most);
        std::vector<uint8_t> raw(size_t(count) * size);
        if (entry.Bytes() <= 4)
            std::copy(entry.field, entry.field + raw.size(), raw.begin());
        else if (!m_walk.Reader().Read(entry.value, raw.data(), raw.size()))
            return {};
        std::vector<uint64_t> values(count);
        for (uint32_t i = 0; i < count; ++i)
            values[i] = size == 2 ? U16(raw.data() + 2 * size_t(i)) : U32(raw.data() + 4 * size_t(i));
        return values;
    }

    RawWalk& m_walk;
    bool m_bigEndian;
    uint64_t m_end = 0;
};

// Directories read at most: the pages of a multi-page file and their sub-directories.
constexpr unsigned kMaxDirectories = 4096;

} // namespace

uint32_t GetTiffTypeSize(uint16_t format)
{
    switch (format) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
    }
}

bool FileTIFAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return (rawsig::MatchesBytes(r, 0, {0x4D, 0x4D, 0x00, 0x2A}) ||
            rawsig::MatchesBytes(r, 0, {0x49, 0x49, 0x2A, 0x00})) &&
           rawsig::Found(out, RawType::kTIF);
}

int FileTIFAnalyser::IsMatch(const uint8_t* sector, CRawFileInfo* hit)
{
    return MatchRawSignature(RawSignature::FileTIFAnalyser, sector, hit);
}

bool FileTIFAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    m_namePrefix.clear();
    m_extraText.clear();
    return RunRawWalk(hit, device, [this](RawWalk& walk) {
        uint8_t header[8];
        if (!walk.Reader().Read(0, header, sizeof header)) return 0;
        const bool bigEndian = header[0] == 'M';
        const uint32_t first = bigEndian ? bytes::LoadU32be(header + 4) : bytes::LoadU32le(header + 4);
        walk.Hit()->SetSize(0);
        if (first > walk.MaxSize()) return 1;

        TiffMeasure measure(walk, bigEndian);
        std::vector<TiffEntry> entries;
        if (!measure.ReadDirectory(first, entries)) return 1;
        bool holdsNoFiles = measure.HoldsNoFiles(entries);
        std::string model;
        for (const TiffEntry& entry : entries)
            if (entry.tag == kTagModel) model = measure.Text(entry);
        // Every directory the file holds: the pages, linked each to the next (0 after the last), and the
        // sub-directories, EXIF, GPS and interoperability directories any of them links to, with the pages
        // linked after those in turn. Each reaches its entries, values, strips, tiles and thumbnail. Bounded by
        // a directory count, by the size bound, and by each directory being read once (a link back ends it).
        struct Pending {
            uint64_t offset;
            bool page;
        };
        std::vector<Pending> pending;
        std::set<uint64_t> seen{first};
        auto follow = [&](uint64_t directory, const std::vector<TiffEntry>& read, bool page) {
            measure.ReachData(read);
            // No more links are kept than directories may still be read.
            for (const TiffEntry& entry : read)
                for (uint64_t link : measure.Links(entry))
                    if (pending.size() < kMaxDirectories) pending.push_back({link, false});
            pending.push_back({measure.U32At(directory + 2 + uint64_t(read.size()) * kEntrySize), page});
        };
        follow(first, entries, true);
        for (unsigned visited = 1; visited < kMaxDirectories && !pending.empty();) {
            const Pending next = pending.back();
            pending.pop_back();
            if (next.offset == 0 || next.offset > walk.MaxSize() || !seen.insert(next.offset).second) continue;
            walk.Step();
            ++visited;
            std::vector<TiffEntry> more;
            if (!measure.ReadDirectory(next.offset, more)) continue;
            if (next.page) holdsNoFiles = holdsNoFiles && measure.HoldsNoFiles(more);
            follow(next.offset, more, next.page);
        }
        if (model.starts_with("NIKON")) {
            walk.Hit()->SetFileType(RawType::kNEF);
            m_namePrefix = CleanRawNamePrefix(model);
            walk.Hit()->SetNamePrefix(m_namePrefix);
            walk.Hit()->SetExtraText(m_extraText);
        }
        walk.Hit()->SetSize(measure.End());
        walk.Hit()->SetHoldsNoFiles(holdsNoFiles && walk.Hit()->GetFileType() == RawType::kTIF);
        // A first directory that describes no image (a later file written over it) leaves nothing to vouch for.
        if (walk.Hit()->GetFileType() == RawType::kTIF && !TiffMeasure::DescribesImage(entries))
            walk.Hit()->SetDamaged(true);
        return 1;
    });
}
