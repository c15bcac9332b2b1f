// Volumes found by their table copies and root alone, their geometry vouched for by the root's files.
#include "filesystems/fat/FATVolumesOfCopiesAlone.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATCopiesAloneGeometry.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <memory>

namespace {

// Starts tried as the second copy after each first one: a copy's inner sectors can carry a start's mark too.
constexpr int kTried = 8;
// Pairs of starts whose first sectors are read to ask whether they are copies alike, at most.
constexpr int kMostPairsRead = 64;
// Volumes whose geometry is asked for, at most (each reads its root and follows its files' chains).
constexpr int kMostVolumesAsked = 16;
// The fewest clusters of a FAT16 volume: its copy holds at least that many 16-bit entries.
constexpr uint64_t kFewestFAT16Clusters = 4085;

// Whether the last slot of a root sector holds a piece of a long name, in use or deleted: the short entry it
// belongs to comes next, so the root goes on past that sector.
bool EndsInsideALongName(std::span<const uint8_t> sector)
{
    if (sector.size() < fat::kDirEntrySize) return false;
    const CFATDirEntry last(sector.last(fat::kDirEntrySize));
    return !last.IsEndMarker() && last.IsLongNameEntry() && last.IsWellFormed();
}

// The first sector past the root that begins at rootStart (read already into rootSector) which holds file data:
// the first whose head is neither zeros nor a valid, well-formed entry (a root is zeroed when made and only ever
// holds entries), or a folder's first. A sector that cannot be read shows nothing either way and is passed. 0
// where none does within the longest root, or where the root sector right before it ends inside a long name: the
// root went on there, and what lies there now was written over it since (a newer volume's records, say), so
// where the root ended and the data begins is not known.
uint64_t FirstFileSector(IStorageDevice* device, uint64_t rootStart, std::span<const uint8_t> rootSector, uint64_t end,
                         const FATEntryChecks& checks)
{
    const size_t unit = size_t(device->GetSectorSize());
    const uint64_t most = 65535ull * fat::kDirEntrySize / unit + 1;
    std::vector<uint8_t> sector(unit);
    bool runsOn = EndsInsideALongName(rootSector);
    for (uint64_t s = rootStart + 1; s < end && s <= rootStart + most; ++s) {
        if (!device->ReadSectors(sector.data(), s, 1)) {
            runsOn = false;
            continue;
        }
        const std::span<const uint8_t> head(sector.data(), fat::kDirEntrySize);
        // Zeros where a long name's short entry was due are no end of the root either.
        if (std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0; })) continue;
        // A root lists no "." entry: a folder's first sector lies in the data, which may begin with it (a
        // deleted folder's, that the table no longer holds, too).
        const CFATDirEntry entry(head);
        if (!entry.IsValidEntry(false, checks) || !entry.IsWellFormed() || entry.IsDotEntry()) return runsOn ? 0 : s;
        runsOn = EndsInsideALongName(sector);
    }
    return 0;
}

} // namespace

std::vector<FATFoundLayout> VolumesOfCopiesAlone(IStorageDevice* device,
                                                 std::span<const std::pair<uint64_t, int>> tableStarts,
                                                 const FATDirSectorSet& dirSectors, const FATFoundLayouts& known,
                                                 const FATEntryChecks& checks)
{
    std::vector<FATFoundLayout> found;
    if (!device || device->GetSectorSize() < 512 || tableStarts.empty()) return found;
    const uint64_t unit = uint64_t(device->GetSectorSize());
    const uint64_t end = device->GetSectorCount();
    // A FAT16 copy of its most clusters, lengthened by up to a cluster of 128 KiB where its writer has the data
    // area begin on a cluster boundary; a FAT12 one likewise.
    const uint64_t mostFAT16 = (65526ull * 2 + unit - 1) / unit + 131072 / unit;
    const uint64_t mostFAT12 = (4086ull * 3 / 2 + unit - 1) / unit + 131072 / unit;
    auto isStart = [&](uint64_t s) {
        const auto it = std::lower_bound(tableStarts.begin(), tableStarts.end(), s,
                                         [](const std::pair<uint64_t, int>& t, uint64_t v) { return t.first < v; });
        return it != tableStarts.end() && it->first == s;
    };
    // Copies the scan found at s not to be the table of the folders whose volume holds them (a file their root
    // lists covers one of those folders, or the root they leave holds file data where those folders' data begins):
    // a volume made over that one wrote them. Such copies come in `known` with no cluster size.
    auto ofANewerVolume = [&](uint64_t s) {
        return std::any_of(known.begin(), known.end(), [&](const FATFoundLayout& l) {
            return l.sectorsPerCluster == 0 && !(l.flags & kFATFlagsAnyBoot) && (l.flags & kFATFlagFoundFAT1) &&
                   l.start + l.reservedSectors == s;
        });
    };
    // A volume found here holds the copies of an older one in its data too: those were formatted over and their
    // root, read with the first file sector the newer files left there, would put every file elsewhere. Below its
    // data, where its own system area lies, it holds its own copies, but not copies found to be a newer volume's
    // (its table is guessed or placed elsewhere): those and their root are all that is left of that volume.
    auto inKnown = [&](uint64_t s) {
        const bool newer = ofANewerVolume(s);
        auto holds = [&](const FATFoundLayout& l) {
            if (s < l.start || s - l.start >= l.sectorCount) return false;
            if (s >= l.dataStart) return true;
            const uint32_t placed =
                kFATFlagsAnyBoot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT1 | kFATFlagUseFAT2;
            // A layout found by its folders alone has its system area guessed (its type and start from the disk's
            // end): the copies below its data are what tell it.
            if (!(l.flags & placed)) return false;
            if (!newer) return true;
            const uint64_t copies = l.start + l.reservedSectors;
            return l.sectorsPerCluster != 0 && (l.flags & placed) && l.sectorsPerFAT != 0 && s >= copies &&
                   s - copies < 2 * uint64_t(l.sectorsPerFAT);
        };
        return std::any_of(known.begin(), known.end(), holds) || std::any_of(found.begin(), found.end(), holds);
    };
    std::vector<uint8_t> a(size_t(unit), 0), b(a.size(), 0);
    int volumesAsked = 0;
    // Whether copies of f sectors from first on (copies of them) with a root right after them give a volume: its
    // layout is asked for under the FAT types the copies' length and mark allow. Whether it was asked.
    auto ask = [&](uint64_t first, uint64_t f, uint32_t copies, int mark) {
        const uint64_t rootStart = first + copies * f;
        if (rootStart >= end || !device->ReadSectors(a.data(), rootStart, 1)) return false;
        const CFATDirEntry head(std::span<const uint8_t>(a).first(fat::kDirEntrySize));
        if (head.IsEndMarker() || !head.IsValidEntry(false, checks)) return false;
        const uint64_t data = FirstFileSector(device, rootStart, a, end, checks);
        if (data == 0) return false;
        // A copy shorter than a FAT16 volume's fewest clusters need is a FAT12 one whatever its mark; a longer
        // one marked FAT16 may still be a FAT12 copy its writer lengthened.
        std::vector<int> types;
        if (f * unit >= 2 * (kFewestFAT16Clusters + 2) && mark == kFsKindFat16) types.push_back(kFsKindFat16);
        if (f <= mostFAT12) types.push_back(kFsKindFat12);
        bool asked = false;
        for (const int type : types) {
            const std::unique_ptr<CDoubleFATTable> table =
                CreateDoubleFATTable(device, first, type, uint32_t(f), true, copies == 2);
            if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) continue;
            FATFoundLayout l{
                first - 1,   end - (first - 1),
                data,        0,
                type,        1,
                uint32_t(f), uint32_t(kFATFlagFoundFAT1) | (copies == 2 ? uint32_t(kFATFlagFoundFAT2) : 0u)};
            asked = true;
            const std::vector<FATClusterGeometry> geometries = GeometriesOfCopiesAlone(device, l, *table);
            if (geometries.size() != 1) {
                ReleaseTrace("FAT copy at sector %" PRIu64 " (%u of %" PRIu64 " sectors) with a root at sector %" PRIu64
                             " and no boot sector: %zu layouts of its root's files as FAT%d, none taken",
                             first, unsigned(copies), f, rootStart, geometries.size(), type == kFsKindFat12 ? 12 : 16);
                if (geometries.empty()) continue;
                break;
            }
            l.dataStart = geometries.front().dataStart;
            l.sectorsPerCluster = geometries.front().sectorsPerCluster;
            // It reaches no further than its table numbers clusters.
            const uint64_t entries = f * unit * 8 / (type == kFsKindFat12 ? 12 : 16);
            if (entries > 2 && (end - l.dataStart) / l.sectorsPerCluster > entries - 2)
                l.sectorCount = l.dataStart + (entries - 2) * l.sectorsPerCluster - l.start;
            ReleaseTrace("FAT copy at sector %" PRIu64 " (%u of %" PRIu64 " sectors) with a root at sector %" PRIu64
                         " and no boot sector: a FAT%d volume with data at sector %" PRIu64
                         " and %u sectors per cluster",
                         first, unsigned(copies), f, rootStart, type == kFsKindFat12 ? 12 : 16, l.dataStart,
                         unsigned(l.sectorsPerCluster));
            found.push_back(l);
            break;
        }
        if (asked) ++volumesAsked;
        return asked;
    };
    int pairsRead = 0;
    for (size_t i = 0; i < tableStarts.size() && volumesAsked < kMostVolumesAsked; ++i) {
        const auto [first, mark] = tableStarts[i];
        if (first == 0 || inKnown(first)) continue;
        bool asked = false;
        for (size_t j = i + 1; !asked && j < tableStarts.size() && j <= i + kTried && pairsRead < kMostPairsRead; ++j) {
            const uint64_t second = tableStarts[j].first;
            const uint64_t f = second - first;
            if (f == 0 || f > mostFAT16 || second + f >= end) continue;
            // The copies' own starts are the lowest of two such sectors one table length apart.
            if (isStart(first - 1) && isStart(second - 1)) continue;
            ++pairsRead;
            if (!device->ReadSectors(a.data(), first, 1) || !device->ReadSectors(b.data(), second, 1) || a != b)
                continue;
            asked = ask(first, f, 2, mark);
        }
        if (asked) continue;
        // One copy: it ends where the root, the nearest directory sector the scan saw above it, begins.
        const auto root = std::upper_bound(dirSectors.begin(), dirSectors.end(), first,
                                           [](uint64_t s, const FATDirSectorRecord& r) { return s < r.sector; });
        if (root == dirSectors.end() || root->IsDirectoryStart() || root->sector - first > mostFAT16) continue;
        if (i + 1 < tableStarts.size() && tableStarts[i + 1].first < root->sector) continue;
        ask(first, root->sector - first, 1, mark);
    }
    return found;
}
