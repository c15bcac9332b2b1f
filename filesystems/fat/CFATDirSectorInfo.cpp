// The directory-sector test of the FAT scanner: strict, written entries up to the first invalid one, the dot pair
// at entries 0 and 1, and no two consecutive live entries sharing a first cluster.
#include "filesystems/fat/CFATDirSectorInfo.h"

#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/FATStructures.h"

#include <algorithm>

namespace {

// Whether an entry that passes the entry test looks written by a writer of folders rather than left by file
// bytes: the last bytes of a file followed by zero slack pass that test (zero dates, times, cluster and size read
// as unset), so a short entry must be well formed and carry a modification date (every writer stamps one, and
// deleting an entry keeps it); the dot pair is known by its names. A long-name piece carries no date: it must be
// well formed, and stands with the short entry it precedes (pieces whose checksum is not that entry's are left
// over from a rename and name nothing, but they are a folder's all the same).
bool IsWrittenEntry(const CFATDirEntry& entry, bool dotPair)
{
    if (!entry.IsWellFormed()) return false;
    return entry.IsLongNameEntry() || dotPair || entry.GetModificationDate() != 0;
}

} // namespace

bool CFATDirSectorInfo::Analyse(std::span<const uint8_t> sector, const FATEntryChecks& checks)
{
    *this = CFATDirSectorInfo();
    const size_t entries = sector.size() / fat::kDirEntrySize;
    bool spoiled = false;
    bool haveDot = false;
    bool haveDotDot = false;
    uint32_t dot = 0, dotDot = 0, highest = 0, count = 0, files = 0;
    uint32_t previous = 0xFFFFFFFF;
    CFATDirEntry entry;
    for (size_t i = 0; i < entries; ++i) {
        const std::span<const uint8_t> raw = sector.subspan(i * fat::kDirEntrySize, fat::kDirEntrySize);
        entry.Attach(raw);
        const bool dotPair = (i == 0 && entry.IsDotEntry()) || (i == 1 && entry.IsDotDotEntry());
        if (!entry.IsValidEntry(true, checks) || !IsWrittenEntry(entry, dotPair)) {
            const bool zero = std::all_of(raw.begin(), raw.end(), [](uint8_t b) { return b == 0; });
            if ((count == 0 && !(haveDot && haveDotDot)) || !zero) spoiled = true;
            break;
        }
        if (entry.IsLongNameEntry()) continue;
        const uint32_t cluster = entry.GetFirstCluster();
        highest = std::max(highest, cluster);
        if (dotPair && i == 0) {
            haveDot = true;
            dot = cluster;
            continue;
        }
        if (dotPair) {
            haveDotDot = true;
            dotDot = cluster;
            continue;
        }
        if (!entry.IsDeleted()) {
            if (cluster == previous) {
                spoiled = true;
                break;
            }
            previous = cluster;
        }
        ++count;
        // A deleted empty file has nothing to bring back: the tree leaves it out.
        if (!entry.IsDirectory() && !entry.IsVolumeLabel() && !(entry.IsDeleted() && entry.GetFileSize() == 0)) ++files;
    }
    if (haveDot && haveDotDot) {
        kind = kFirst;
        dotCluster = dot;
        dotDotCluster = dotDot;
    } else if (count != 0 && !spoiled) {
        kind = kPart;
    } else {
        return false;
    }
    entryCount = count;
    fileCount = files;
    highestCluster = highest;
    bytes = uint32_t(sector.size());
    return true;
}
