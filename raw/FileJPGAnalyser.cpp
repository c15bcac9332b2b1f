// The JPEG segment walks (JFIF, EXIF and other files), the end-of-image search and the EXIF reader that gives
// the camera texts.
#include "raw/FileJPGAnalyser.h"

#include "core/bytes/ByteReader.h"
#include "raw/FileTIFAnalyser.h"
#include "raw/JpegScanCheck.h"
#include "raw/RawWalk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

using bytes::ByteReader;

namespace {

constexpr size_t kExifHeader = 6; // "Exif" 00 00
constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagModel = 272;
constexpr uint16_t kTagDateTimeOriginal = 36867;
constexpr uint16_t kTagExifDirectory = 34665;
constexpr uint16_t kTagInteropDirectory = 40965;
constexpr size_t kMakeBytes = 31;
constexpr size_t kModelBytes = 39;
constexpr size_t kDateTimeBytes = 19;
// Directories read per segment at most (a chain of links that never repeats still ends).
constexpr size_t kMaxExifDirectories = 64;

class ExifReader {
public:
    ExifReader(std::span<const uint8_t> tiff, bool bigEndian, ExifInfo& info)
        : m_r(tiff), m_bigEndian(bigEndian), m_info(info)
    {
    }

    bool ReadDirectory(uint64_t at)
    {
        if (!m_visited.insert(at).second) return true; // a cycle: this directory was read already
        if (m_visited.size() > kMaxExifDirectories) return false;
        const uint16_t n = U16(at);
        if (!m_r.has(at, 2 + 12 * uint64_t(n))) return false;
        for (uint16_t i = 0; i < n; ++i) {
            const uint64_t entry = at + 2 + 12 * uint64_t(i);
            const uint16_t tag = U16(entry);
            const uint16_t format = U16(entry + 2);
            const uint32_t components = U32(entry + 4);
            const uint32_t typeSize = GetTiffTypeSize(format);
            if (typeSize == 0) return false;
            const uint64_t byteCount = uint64_t(components) * typeSize;
            uint64_t value = entry + 8;
            if (byteCount > 4) {
                value = U32(entry + 8);
                if (!m_r.has(value, byteCount)) return false;
            }
            switch (tag) {
            case kTagMake: m_info.make = Text(value, byteCount, kMakeBytes); break;
            case kTagModel: m_info.model = Text(value, byteCount, kModelBytes); break;
            case kTagDateTimeOriginal: m_info.dateTime = Text(value, byteCount, kDateTimeBytes); break;
            case kTagExifDirectory:
            case kTagInteropDirectory: {
                const uint32_t link = U32(entry + 8);
                if (!m_r.has(link, 2) || !ReadDirectory(link)) return false;
                break;
            }
            default: break;
            }
        }
        // The link to the next directory (a u32 like every offset of the format).
        const uint64_t nextAt = at + 2 + 12 * uint64_t(n);
        const uint32_t next = m_r.has(nextAt, 4) ? U32(nextAt) : 0;
        if (next == 0) return true;
        if (!m_r.has(next, 2)) return false;
        return ReadDirectory(next);
    }

private:
    uint16_t U16(uint64_t at) { return m_bigEndian ? m_r.u16be(at) : m_r.u16le(at); }
    uint32_t U32(uint64_t at) { return m_bigEndian ? m_r.u32be(at) : m_r.u32le(at); }
    // At most limit bytes of the value, ended by its first zero byte.
    std::string Text(uint64_t at, uint64_t byteCount, size_t limit)
    {
        const std::span<const uint8_t> bytes = m_r.span(at, std::min<uint64_t>(byteCount, limit));
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return text.substr(0, text.find('\0'));
    }

    ByteReader m_r;
    bool m_bigEndian;
    ExifInfo& m_info;
    std::set<uint64_t> m_visited;
};

} // namespace

bool ReadExifSegment(std::span<const uint8_t> data, ExifInfo& info)
{
    ByteReader r(data);
    static constexpr uint8_t kExif[kExifHeader] = {'E', 'x', 'i', 'f', 0, 0};
    if (!r.matches(0, kExif)) return false;
    ByteReader t = r.sub(kExifHeader, r.remaining(kExifHeader));
    bool bigEndian;
    if (t.matches(0, "II"))
        bigEndian = false;
    else if (t.matches(0, "MM"))
        bigEndian = true;
    else
        return false;
    const uint16_t magic = bigEndian ? t.u16be(2) : t.u16le(2);
    const uint32_t first = bigEndian ? t.u32be(4) : t.u32le(4);
    if (!t || magic != 42 || first < 8 || first > 16) return false;
    ExifReader reader(t.data(), bigEndian, info);
    return reader.ReadDirectory(first);
}

bool FileJPGAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    if (!rawsig::MatchesBytes(r, 0, {0xFF, 0xD8, 0xFF})) return false;
    const uint8_t marker = r.u8(3);
    if (marker == 0xDB) return rawsig::Found(out, RawType::kJPG);
    // The Adobe segment that CMYK and YCCK pictures begin with.
    if (marker == 0xEE) return r.matches(6, "Adobe") && rawsig::Found(out, RawType::kJPG);
    if (marker != 0xE0 && marker != 0xE1) return false;
    return (rawsig::MatchesCi(r, 6, "JFIF") || rawsig::MatchesCi(r, 6, "Exif")) && rawsig::Found(out, RawType::kJPG);
}

int FileJPGAnalyser::IsMatch(const uint8_t* sector, CRawFileInfo* hit)
{
    return MatchRawSignature(RawSignature::FileJPGAnalyser, sector, hit);
}

namespace {

enum class JpegWalk { Jfif, Exif, Adobe, Other };

bool MatchesCi(ByteReader& r, uint64_t at, const char* text)
{
    const size_t n = std::strlen(text);
    const std::span<const uint8_t> bytes = r.span(at, n);
    if (bytes.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(bytes[i]) != std::tolower(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Whether the marker FF m may stand between the scans of an image (tables, restart interval, comments,
// application data, the next scan): its segment is stepped over and the coded data goes on after it.
bool IsBetweenScansMarker(uint8_t m)
{
    return m == 0xC4 || m == 0xCC || m == 0xDA || m == 0xDB || m == 0xDC || m == 0xDD || m == 0xFE ||
           (m >= 0xE0 && m <= 0xEF);
}

// Where the image that starts its first scan at sos ends. The coded data after a scan's header may hold 0xFF only
// before 0x00 (a stuffed byte), a restart marker D0-D7, another 0xFF (fill) or a marker that stands between
// scans; FF D9 ends the image. Any other byte after 0xFF is not the image's (another file written over its
// rest, or a second piece of it stored elsewhere): the image ends there and is damaged. Only the first span
// bytes are searched; an image without its end within them, or whose reads fail, is damaged too and ends at
// sos + span + 2 (or where the reads stopped).
struct JpegEnd {
    uint64_t size = 0;
    bool damaged = false;
};
JpegEnd FindEndOfImage(RawWalk& walk, uint64_t sos, uint64_t span)
{
    RawSectorReader& reader = walk.Reader();
    const uint64_t end = sos + span;
    // The scan header itself.
    uint64_t i = sos + 2 + reader.GetReader(sos).u16be(2);
    while (i < end) {
        walk.Step();
        const std::span<const uint8_t> bytes = reader.GetSpan(i);
        if (bytes.size() < 2) break;
        // An 0xFF is looked at with the byte after it: the span's last byte is looked at again with the next.
        const size_t window = static_cast<size_t>(std::min<uint64_t>(bytes.size() - 1, end - i));
        const auto* ff = static_cast<const uint8_t*>(std::memchr(bytes.data(), 0xFF, window));
        if (ff == nullptr) {
            i += window;
            continue;
        }
        const uint64_t at = i + static_cast<uint64_t>(ff - bytes.data());
        const uint8_t marker = ff[1];
        if (marker == 0xD9) return {at + 2, false};
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            i = at + 2;
        } else if (marker == 0xFF) {
            i = at + 1;
        } else if (IsBetweenScansMarker(marker)) {
            ByteReader segment = reader.GetReader(at);
            const uint16_t length = segment.u16be(2);
            if (!segment || length < 2) return {at, true};
            i = at + 2 + length;
        } else {
            return {at, true};
        }
    }
    return {std::min(i, end) + 2, true};
}

// A picture a multi-picture segment lists after the first: its start (from the file's start) and size.
struct MpfPicture {
    uint64_t start = 0;
    uint64_t size = 0;
};

// The pictures after the first that a multi-picture segment lists: data holds the segment's bytes after its length
// field ("MPF" 00, then a TIFF header whose offsets count from itself, at base in the file); the index directory's
// entry list (tag 0xB002) holds 16 bytes a picture: attribute, size, offset, two dependent pictures. Empty when
// the segment cannot be read.
std::vector<MpfPicture> ReadMpfPictures(std::span<const uint8_t> data, uint64_t base)
{
    constexpr uint16_t kTagEntries = 0xB002;
    constexpr size_t kMaxPictures = 64;
    static constexpr uint8_t kMpf[] = {'M', 'P', 'F', 0};
    ByteReader segment(data);
    if (!segment.matches(0, kMpf)) return {};
    ByteReader t = segment.sub(4, segment.remaining(4));
    const bool bigEndian = t.matches(0, "MM");
    if (!bigEndian && !t.matches(0, "II")) return {};
    auto u16 = [&](uint64_t at) { return bigEndian ? t.u16be(at) : t.u16le(at); };
    auto u32 = [&](uint64_t at) { return bigEndian ? t.u32be(at) : t.u32le(at); };
    const uint32_t directory = u32(4);
    const uint16_t n = u16(directory);
    if (!t || u16(2) != 42) return {};
    std::vector<MpfPicture> pictures;
    for (uint16_t i = 0; i < n; ++i) {
        const uint64_t entry = uint64_t(directory) + 2 + 12 * uint64_t(i);
        if (u16(entry) != kTagEntries) continue;
        const uint32_t bytes = u32(entry + 4);
        const uint32_t list = u32(entry + 8);
        for (uint64_t k = 1; k < bytes / 16 && pictures.size() < kMaxPictures; ++k) {
            const uint64_t at = uint64_t(list) + 16 * k;
            const uint32_t size = u32(at + 4);
            const uint32_t offset = u32(at + 8);
            if (offset != 0 && size != 0) pictures.push_back({base + offset, size});
        }
    }
    return t ? pictures : std::vector<MpfPicture>{};
}

// Whether the bytes [from, to) of the file hold a whole sector of zeros (512 bytes from a multiple of 512).
bool HoldsZeroSector(RawWalk& walk, uint64_t from, uint64_t to)
{
    constexpr uint64_t kSector = 512;
    static constexpr uint8_t kZeros[kSector] = {};
    RawSectorReader& reader = walk.Reader();
    for (uint64_t at = (from + kSector - 1) / kSector * kSector; at + kSector <= to; at += kSector) {
        walk.Step(512);
        const std::span<const uint8_t> bytes = reader.GetSpan(at);
        if (bytes.size() < kSector) return false;
        if (std::memcmp(bytes.data(), kZeros, 16) == 0 && std::memcmp(bytes.data(), kZeros, kSector) == 0) return true;
    }
    return false;
}

} // namespace

bool FileJPGAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    m_namePrefix.clear();
    m_extraText.clear();
    return RunRawWalk(hit, device, [this](RawWalk& walk) {
        RawSectorReader& reader = walk.Reader();
        ByteReader head = reader.GetReader(0);
        if (!head.has(0, 10) || head.u8(2) != 0xFF) return 0;
        JpegWalk kind = JpegWalk::Other;
        if (MatchesCi(head, 6, "JFIF")) {
            if (!head.matches(6, "JFIF")) return 0;
            kind = JpegWalk::Jfif;
        } else if (head.u8(3) == 0xEE && head.matches(6, "Adobe")) {
            kind = JpegWalk::Adobe; // of three or four components
        } else if (MatchesCi(head, 6, "Exif")) {
            kind = JpegWalk::Exif;
            // The APP1 segment at 2 lies wholly in the first block (at most 2 + 65,535 bytes).
            const uint16_t length = head.u16be(4);
            ExifInfo info;
            if (length >= 2 && head.has(6, length - 2) && ReadExifSegment(head.span(6, length - 2), info)) {
                const std::string& prefix = info.model.find('<') != std::string::npos ? info.make : info.model;
                if (!prefix.empty()) m_namePrefix = CleanRawNamePrefix(prefix);
                m_extraText = info.dateTime;
                walk.Hit()->SetNamePrefix(m_namePrefix);
                walk.Hit()->SetExtraText(m_extraText);
            }
        }

        uint64_t offset = 2;
        uint64_t width = 0;
        uint64_t height = 0;
        bool frame = false;
        bool sequential = true; // no frame of another kind than baseline or extended sequential
        JpegScanCheck check;
        bool checkable = true; // every segment the check needs could be read
        std::vector<MpfPicture> pictures;
        auto segment = [&](uint64_t at, uint64_t length) {
            std::vector<uint8_t> data(length >= 2 ? length - 2 : 0);
            if (!reader.Read(at + 4, data.data(), data.size())) checkable = false;
            return data;
        };
        while (true) {
            if (!walk.WithinBound(offset)) {
                walk.Hit()->SetSize(offset);
                return 1;
            }
            walk.Step();
            ByteReader s = reader.GetReader(offset);
            const uint8_t marker = s.u8(1);
            if (!s || s.u8(0) != 0xFF) return 0;
            // Any marker may follow a run of 0xFF fill bytes, of odd length as well as even.
            if (marker == 0xFF) {
                ++offset;
                continue;
            }
            uint64_t length = s.u16be(2);
            if (!s) return 0;
            const bool progressive = marker == 0xC2;
            if (marker == 0xC0 || (progressive && width * height == 0)) {
                if (s.u8(4) != 8) return 0;
                height = s.u16be(5);
                width = s.u16be(7);
                if (kind == JpegWalk::Other && s.u8(9) != 3) return 0;
                if (!s) return 0;
                frame = true;
            } else if (marker == 0xDA) {
                const uint8_t components = s.u8(4);
                if (!frame || !s) return 0;
                if (kind == JpegWalk::Other && components != 3) return 0;
                checkable = check.SetScan(segment(offset, length)) && checkable;
                break;
            }
            // What the check of the coded data needs: the tables, the frame and the restart interval (read after
            // the segment's reader is done with: reading moves the reader's buffer).
            if (marker == 0xE2 && s.matches(4, "MPF")) {
                const std::vector<uint8_t> data = segment(offset, length);
                pictures = ReadMpfPictures(data, offset + 8);
            }
            if (marker == 0xDD) check.SetRestartInterval(s.u16be(4));
            if (marker == 0xC4) checkable = check.AddHuffmanTables(segment(offset, length)) && checkable;
            if (marker == 0xC0 || marker == 0xC2)
                checkable = check.SetFrame(segment(offset, length), marker == 0xC2) && checkable;
            if (marker > 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                sequential = false;
            if (marker > 0xC0 && marker <= 0xCF && marker != 0xC2 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                check.SetFrame({}); // a frame of another kind: not checked
            offset += 2 + length;
        }
        // The entropy-coded data of a frame is no longer than its pixels at three bytes each.
        const uint64_t limit = walk.Limit();
        const uint64_t room = offset < limit ? limit - offset : 0;
        JpegEnd image = FindEndOfImage(walk, offset, std::min(width * height * 3, room));
        // An image that ran clean into its end marker over a whole sector of zeros is decoded to its MCUs: zeros
        // that are none of its own (where a split file's rest lay elsewhere) break the count, those of a dark
        // picture's coded data do not. Coded data without such a sector is not decoded: a search for the end
        // marker already stops at foreign bytes of any other kind but rarely.
        // Coded data the check cannot decode (a frame of another kind, a progressive picture's zeros in a refining
        // scan) cannot vouch for such a sector: the picture is told damaged, its bytes kept to its end marker.
        const uint64_t dataStart = offset + 2 + reader.GetReader(offset).u16be(2);
        if (!image.damaged && HoldsZeroSector(walk, dataStart, image.size)) {
            const JpegScanCheck::Result decoded =
                checkable && check.Checkable() ? check.Decode(walk, dataStart, limit, offset) : JpegScanCheck::Result{};
            if (decoded.kind == JpegScanCheck::Result::Kind::kBroken) image = {decoded.end, true};
            if (decoded.kind == JpegScanCheck::Result::Kind::kUnchecked && !sequential) image.damaged = true;
        } else if (image.damaged && checkable && check.Checkable()) {
            // Stopped at a byte that is none of the image's: the foreign bytes began before it, where the decoding
            // breaks (or the last restart interval before that ends).
            const JpegScanCheck::Result decoded = check.Decode(walk, dataStart, limit, offset);
            if (decoded.kind == JpegScanCheck::Result::Kind::kBroken) image.size = std::min(image.size, decoded.end);
        }
        // The further pictures a multi-picture file lists after the first (a camera's preview or second view)
        // belong to it when each lies where the list puts it, from its start marker to its end marker.
        if (!image.damaged && !pictures.empty()) {
            uint64_t end = image.size;
            bool all = true;
            for (const MpfPicture& picture : pictures) {
                uint8_t first[3] = {};
                uint8_t tail[2] = {};
                const uint64_t last = picture.start + picture.size;
                all = all && picture.start >= image.size && picture.size >= 4 && last <= limit &&
                      reader.Read(picture.start, first, sizeof first) && reader.Read(last - 2, tail, sizeof tail) &&
                      first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF && tail[0] == 0xFF && tail[1] == 0xD9;
                end = std::max(end, last);
            }
            if (all) image.size = end;
        }
        walk.Hit()->SetSize(image.size);
        walk.Hit()->SetDamaged(image.damaged);
        // Coded data that ran clean into the end-of-image marker.
        walk.Hit()->SetEndFound(!image.damaged);
        return 1;
    });
}
