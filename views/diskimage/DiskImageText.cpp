// The texts and small rules of the disk-image wizards.
#include "views/diskimage/DiskImageText.h"

#include <cstdio>

namespace diskimg {

std::string CompleteImagePath(const std::string& typed)
{
    // The match is case-sensitive: "img.kxi" stays, "IMG.KXI" becomes "IMG.KXI.kxi", and ".kxi"
    // alone is no longer than the extension, so it becomes ".kxi.kxi".
    static const std::string kExt = ".kxi";
    if (typed.empty()) return typed;
    if (typed.size() > kExt.size() && typed.compare(typed.size() - kExt.size(), kExt.size(), kExt) == 0) return typed;
    return typed + kExt;
}

std::string CutText(const std::string& text, size_t maxBytes, const char* suffix)
{
    if (text.size() <= maxBytes) return text;
    // Example: "aé" with maxBytes 2 starts at byte 2, the second byte of é, steps back to 1 and
    // returns "a" plus the suffix.
    size_t end = maxBytes;
    // Step back over continuation bytes so that the cut lands on the start of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + suffix;
}

std::string CutDisplayName(const std::string& name)
{
    // Counted in characters: a Japanese volume label is cut as the user reads it.
    size_t chars = 0, pos = 0, cut = std::string::npos;
    for (; pos < name.size(); ++pos) {
        if ((static_cast<unsigned char>(name[pos]) & 0xC0) == 0x80) continue;
        // cut records the byte offset where the 26th character begins; continuation bytes are
        // skipped above, so a multibyte character counts once.
        if (chars == 25) cut = pos;
        ++chars;
    }
    // Exactly 25 characters pass whole; 26 or more keep the first 25 and "...".
    if (chars < 26) return name;
    return name.substr(0, cut) + "...";
}

int SummarySectorSize(int sectorSize)
{
    // Sizes such as 0, 1000 or 8192 fall back to 512; 512, 1024 and so on up to 4096 are kept.
    if (sectorSize < 1 || sectorSize % 512 != 0 || sectorSize > 4096) return 512;
    return sectorSize;
}

std::string FormatSectorsSize(uint64_t sectors, int sectorSize)
{
    const uint64_t ss = uint64_t(SummarySectorSize(sectorSize));
    // Sectors per GiB and per MiB; with 512-byte sectors these are 2097152 and 2048, so 32768
    // sectors print as "16.00 MB".
    const uint64_t gb = (uint64_t(1) << 30) / ss, mb = (uint64_t(1) << 20) / ss;
    char text[64];
    if (sectors >= gb)
        std::snprintf(text, sizeof text, "%.2f GB", double(sectors) / double(gb));
    else
        std::snprintf(text, sizeof text, "%.2f MB", double(sectors) / double(mb));
    return text;
}

CompressionSettings SettingsFrom(bool compress, int levelSelection, bool split, int sliceSelection)
{
    CompressionSettings s;
    if (compress) {
        s.kind = kZlibKind;
        // An index outside 0..2, such as -1 from an empty combo, falls back to level 1.
        s.level = kLevels[levelSelection >= 0 && levelSelection < 3 ? levelSelection : 0];
    }
    if (split) s.sliceLimit = kSliceLimits[sliceSelection >= 0 && sliceSelection < 4 ? sliceSelection : 0];
    return s;
}

unsigned LevelTextId(int kind, int level)
{
    // Kind 0 reads as uncompressed whatever the level; any level but 1 or 9, including -1, shares
    // the id of level 5.
    if (kind == 0) return 424;
    switch (level) {
    case 1: return 379;
    case 9: return 423;
    default: return 422; // 5, and the codec's default level
    }
}

std::optional<uint64_t> RunRemainingSeconds(uint64_t totalBlocks, uint64_t doneBlocks, uint64_t elapsedMs)
{
    if (elapsedMs < 5000 || doneBlocks == 0) return std::nullopt;
    const uint64_t left = totalBlocks > doneBlocks ? totalBlocks - doneBlocks : 0;
    // Example: 100 blocks with 25 done after 10000 ms give 75 * 10000 / 25 / 1000 + 1 = 31
    // seconds; when done reaches total, left is 0 and the result is 1.
    return left * elapsedMs / doneBlocks / 1000 + 1;
}

std::string FormatFirstForecast(uint32_t ms)
{
    const uint32_t s = ms / 1000;
    char text[48];
    // Hours are not padded: 3723000 ms prints "1:02:03".
    std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

std::string BreakablePath(const std::string& path)
{
    std::string out;
    // The extra quarter is only an estimate; each '/' adds three bytes (U+200B in UTF-8), and the
    // string grows past the reservation when needed.
    out.reserve(path.size() + path.size() / 4);
    for (char c : path) {
        out += c;
        if (c == '/') out += "\xE2\x80\x8B";
    }
    return out;
}

} // namespace diskimg
