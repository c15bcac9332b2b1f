// The complete FAT build over the scan's directory sectors: walk, layout, lost folders and clusters,
// placeholder repair, the "Raw Files" folder and the pruning.
#include "filesystems/fat/FATCompleteBuild.h"
#include "filesystems/fat/FATGuessedChains.h"

#include "core/CRecoverySettings.h"
#include "core/devices/CReadLossRelay.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/fat/CFATBuildContext.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/CFATTreeBuilder.h"
#include "filesystems/fat/FATClustersHandedOut.h"
#include "filesystems/fat/FATCopiesAloneGeometry.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTableWidth.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/tree/CClusterUseBitMap.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/CRawResultTreeBuilder.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IDataRunList.h"
#include "filesystems/tree/IFileProperties.h"
#include "filesystems/tree/TreeReshaping.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

CFATFileProperties* FATProps(CFileNode* node)
{
    return node ? static_cast<CFATFileProperties*>(node->GetProperties()) : nullptr;
}

bool IsDirectoryNode(CFileNode* node)
{
    const IFileProperties* p = node->GetProperties();
    return p && (p->GetAttributes() & fat::kAttrDirectory);
}

// The records whose sector lies in [low, high).
std::pair<FATDirSectorSet::const_iterator, FATDirSectorSet::const_iterator> RecordRange(const FATDirSectorSet& set,
                                                                                        uint64_t low, uint64_t high)
{
    auto below = [](const FATDirSectorRecord& r, uint64_t s) { return r.sector < s; };
    auto from = std::lower_bound(set.begin(), set.end(), low, below);
    auto to = std::lower_bound(from, set.end(), std::max(low, high), below);
    return {from, to};
}

// Marks every file below folder as not vouched for (saved as found, told, never counted whole); returns how
// many files were marked.
uint64_t TellFilesUnvouched(CFileNode* folder)
{
    uint64_t told = 0;
    WalkFileTreeBreadthFirst(folder, [&](CFileNode* node) {
        IFileProperties* p = node->GetProperties();
        if (!p || (p->GetAttributes() & fat::kAttrDirectory) || (p->GetState() & kFileStateCrossLinked)) return;
        auto* fatProperties = dynamic_cast<CFATFileProperties*>(p);
        if (!fatProperties) return;
        fatProperties->SetState(uint8_t(fatProperties->GetState() | kFileStateCrossLinked));
        ++told;
    });
    return told;
}

// True when candidate lies in the subtree of node (hanging node there would make a loop).
bool IsInSubtree(CFileNode* candidate, CFileNode* node)
{
    for (CFileNode* n = candidate; n; n = n->GetParent())
        if (n == node) return true;
    return false;
}

} // namespace

void FixPlaceholderDirectories(CFileNode* node)
{
    std::vector<CFileNode*> placeholders, deleted;
    for (CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!IsDirectoryNode(child)) continue;
        const uint16_t state = child->GetProperties()->GetState();
        if (state & kFileStateTemporary)
            placeholders.push_back(child);
        else if ((state & kFileStateDeleted) && !child->GetFirstChild())
            deleted.push_back(child);
    }
    for (CFileNode* d : deleted) {
        CFATFileProperties* dp = FATProps(d);
        for (auto it = placeholders.begin(); it != placeholders.end(); ++it) {
            CFileNode* t = *it;
            CFATFileProperties* tp = FATProps(t);
            if ((tp->GetFirstCluster() & 0xFFFF) != dp->GetFirstCluster()) continue;
            ReleaseTrace("Replace a temp directory %s first clusternum %x with directory %s firstclusternum %x!",
                         tp->GetName(), tp->GetFirstCluster(), dp->GetName(), dp->GetFirstCluster());
            dp->SetFirstCluster(tp->GetFirstCluster());
            t->SetProperties(dp);
            d->SetProperties(tp);
            placeholders.erase(it);
            break;
        }
    }
}

// Whether the directory part at `part` follows, nearest before it, the first sector of a folder whose "." cluster
// this volume's layout does not put there: a folder of a volume of another layout (one that was formatted over,
// whose folders grew into clusters between their files' data). Reading such a part with this layout would give
// its files other files' bytes; the volume of that layout, found beside this one, reads it.
bool ContinuesFolderOfAnotherLayout(const CFATBuildContext& context, FATDirSectorSet::const_iterator first,
                                    FATDirSectorSet::const_iterator part)
{
    for (auto it = part; it != first;) {
        --it;
        if (it->IsDirectoryStart())
            return context.SectorToCluster(it->sector) != it->dotCluster || !context.IsClusterStart(it->sector);
    }
    return false;
}

// How a file's entry stands to the table: it agrees through a chain of exactly the clusters its size needs, none
// of them held by a live file found before (a live file of this volume does, even in a folder whose own entry was
// lost); its first cluster is free (a file of a volume formatted over, with this layout or another); or its
// clusters are taken (chains of other sizes, or other files': never a file of this layout as it stands).
enum class TableStanding { Agrees, Free, Taken };

TableStanding FileStandingInTable(const CFATBuildContext& context, const IFATTable& table, uint32_t first,
                                  uint64_t size)
{
    const uint64_t clusterBytes = uint64_t(context.GetGeometry().sectorsPerCluster) * uint64_t(context.GetSectorSize());
    if (clusterBytes == 0 || !context.IsDataCluster(first)) return TableStanding::Taken;
    const uint64_t needed = (size + clusterBytes - 1) / clusterBytes;
    const std::vector<bool>& used = context.GetClusterBitmap();
    auto usedByLiveFile = [&](uint32_t c) { return c - 2 < used.size() && used[c - 2]; };
    if (table.GetNextCluster(first) == fat::kNoInformation)
        return usedByLiveFile(first) ? TableStanding::Taken : TableStanding::Free;
    uint32_t cluster = first;
    for (uint64_t i = 0; i < needed; ++i) {
        if (!context.IsDataCluster(cluster) || usedByLiveFile(cluster)) return TableStanding::Taken;
        // A free cluster (nothing known) is in no chain, not even as its last.
        const uint32_t next = table.GetNextCluster(cluster);
        if (next == fat::kNoInformation) return TableStanding::Taken;
        if (i + 1 == needed) return fat::IsChainEnd(next) ? TableStanding::Agrees : TableStanding::Taken;
        if (fat::IsChainEnd(next)) return TableStanding::Taken;
        cluster = next;
    }
    return TableStanding::Taken;
}

// How the live entries of a directory block stand to this volume's table (a copy found and loaded).
struct BlockStanding {
    uint64_t agree = 0, free = 0, taken = 0;
    // Entries whose clusters are taken outnumber those that agree: a folder of another layout, read with this
    // one, would give its files other files' bytes.
    // A block of one entry says nothing either way: the tail of a file's data that happens to begin like an
    // entry (random bytes, then zeros) passes every test of a directory sector.
    bool Contradicts() const { return Weighs() && taken > agree; }
    // Where the disk shows another layout, free clusters disagree as well: a volume formatted again with the
    // same layout reads its old files right, one of another layout would read other bytes.
    bool Foreign(bool anotherLayout) const { return Weighs() && taken + (anotherLayout ? free : 0) > agree; }
    bool Weighs() const { return agree + free + taken >= 2; }
};

BlockStanding StandingInTable(const CFATBuildContext& context, const IFATTable& table, std::span<const uint8_t> block)
{
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    const std::vector<bool>& used = context.GetClusterBitmap();
    auto usedByLiveFile = [&](uint32_t c) { return c - 2 < used.size() && used[c - 2]; };
    BlockStanding standing;
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        if (entry.IsDeleted() || entry.IsLongNameEntry() || entry.IsVolumeLabel() || entry.IsDotEntry() ||
            entry.IsDotDotEntry())
            continue;
        if (!entry.IsDirectory() && entry.GetFileSize() == 0) continue;
        const uint32_t first = entry.GetFirstCluster();
        TableStanding one;
        // A folder's first cluster that holds a live file's data now is not that folder's in this layout.
        if (entry.IsDirectory())
            one = !context.IsDataCluster(first) || usedByLiveFile(first) ? TableStanding::Taken
                  : table.GetNextCluster(first) == fat::kNoInformation   ? TableStanding::Free
                                                                         : TableStanding::Agrees;
        else
            one = FileStandingInTable(context, table, first, entry.GetFileSize());
        ++(one == TableStanding::Agrees ? standing.agree : one == TableStanding::Free ? standing.free : standing.taken);
    }
    return standing;
}

// Whether a directory block's live files were written with larger clusters than this layout's, where no table
// gives their chains: read as one run each from its first cluster, some file's run reaches another live file's
// first cluster (or shares it), while with clusters two, four or more times larger every file fits in the room
// before the next and more of them end right where the next begins. A volume of larger clusters (formatted over
// with this one, or this one guessed from the old one's folders) shows so at its first file of more than one
// cluster; the block of a fragmented file of this layout fits no larger size as well, and is read as before.
// The other way round: files written one after another with smaller clusters than this layout's leave gaps
// between their runs read with this one, and abut end to start only under their own size (under a size smaller
// still, their runs would reach into each other). Two files that abut so, where none does under this layout,
// show a volume of smaller clusters formatted over with this one.
template <typename Fit>
bool LiveFilesOfSmallerClusters(uint64_t clusterBytes, size_t here, Fit& fit)
{
    for (uint64_t bytes = clusterBytes / 2; bytes >= 512; bytes /= 2) {
        size_t there = 0;
        if (fit(bytes, there)) return false;
        if (there >= 2 && there > here) return true;
    }
    return false;
}

bool LiveFilesOfLargerClusters(const CFATBuildContext& context, std::span<const uint8_t> block, bool smallerToo)
{
    const uint64_t clusterBytes = uint64_t(context.GetGeometry().sectorsPerCluster) * uint64_t(context.GetSectorSize());
    if (clusterBytes == 0) return false;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    std::vector<std::pair<uint64_t, uint64_t>> files; // first cluster, size
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        if (entry.IsDeleted() || entry.IsLongNameEntry() || entry.IsVolumeLabel() || entry.IsDirectory() ||
            entry.GetFileSize() == 0 || !context.IsDataCluster(entry.GetFirstCluster()))
            continue;
        files.emplace_back(entry.GetFirstCluster(), entry.GetFileSize());
    }
    std::sort(files.begin(), files.end());
    // With clusters of the given bytes: whether some file's run meets the next file, and how many files end
    // right where the next begins (as a volume that wrote them one after another leaves them).
    auto fit = [&](uint64_t bytes, size_t& abutting) {
        bool meet = false;
        abutting = 0;
        for (size_t i = 1; i < files.size(); ++i) {
            const uint64_t end = files[i - 1].first + (files[i - 1].second + bytes - 1) / bytes;
            meet |= end > files[i].first;
            abutting += end == files[i].first;
        }
        return meet;
    };
    size_t here = 0;
    if (!fit(clusterBytes, here)) return smallerToo && LiveFilesOfSmallerClusters(clusterBytes, here, fit);
    // FAT clusters are at most 512 KiB. Large enough clusters hold every file in one; only a size under which
    // more files abut than under this one shows the layout the files were written with.
    for (uint64_t bytes = clusterBytes * 2; bytes <= fat::kMaxClusterBytes; bytes *= 2) {
        size_t there = 0;
        if (!fit(bytes, there) && there > here) return true;
    }
    return false;
}

// Whether a directory block read with this layout shows that it is of this layout: a folder it lists begins,
// where this layout puts that folder's first cluster, with a "." entry naming the cluster; or most of its live
// files hold exactly the chains of clusters this volume's table gives them. A folder of a volume formatted over
// with another layout shows neither, and nor does anything in it tell the two layouts apart.
bool BlockAnchoredInLayout(const CFATBuildContext& context, const IFATTable* table, std::span<const uint8_t> block,
                           uint32_t blockCluster, FATDirSectorSet::const_iterator from,
                           FATDirSectorSet::const_iterator to)
{
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    const uint64_t clusterBytes = uint64_t(context.GetGeometry().sectorsPerCluster) * uint64_t(context.GetSectorSize());
    // Whether entry is a file whose data, read with this layout, ends in the cluster right before this block.
    const auto endsRightBefore = [&](const CFATDirEntry& entry) {
        const uint64_t first = entry.GetFirstCluster();
        const uint64_t clusters = clusterBytes ? (entry.GetFileSize() + clusterBytes - 1) / clusterBytes : 0;
        return !entry.IsDirectory() && context.IsDataCluster(uint32_t(first)) && clusters != 0 &&
               first + clusters == blockCluster;
    };
    bool firstEntry = true;
    std::optional<CFATDirEntry> lastFile;
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        const bool named =
            !entry.IsLongNameEntry() && !entry.IsVolumeLabel() && !entry.IsDotEntry() && !entry.IsDotDotEntry();
        if (named && !entry.IsDirectory() && !entry.IsDeleted()) lastFile = entry;
        if (firstEntry && named) {
            firstEntry = false;
            // A volume that writes each file's data before its entry takes a folder's next cluster right after
            // the data of the file whose entry begins it: that file's data ends in the cluster before this one.
            // Read with another layout's cluster numbers, it does not. (Writers that take the folder's cluster
            // first put the file in the cluster after; that is not taken as a sign: under a layout that many
            // clusters off, the same files would show it, and their folders are told instead.)
            if (endsRightBefore(entry)) return true;
        }
        if (!entry.IsDirectory() || entry.IsLongNameEntry() || entry.IsVolumeLabel() || entry.IsDotEntry() ||
            entry.IsDotDotEntry() || !context.IsDataCluster(entry.GetFirstCluster()))
            continue;
        const uint32_t first = entry.GetFirstCluster();
        // A deleted entry's folder cluster was freed: where this volume's table has it in use, the folder there
        // is a later one (of this volume, or of one formatted over an older volume whose root this block may
        // be), and says nothing of where this block's clusters lie.
        if (entry.IsDeleted() && table && table->GetNextCluster(first) != fat::kNoInformation) continue;
        const uint64_t sector = context.ClusterToSector(first);
        const auto found =
            std::lower_bound(from, to, sector, [](const FATDirSectorRecord& r, uint64_t s) { return r.sector < s; });
        if (found != to && found->sector == sector && found->IsDirectoryStart() && found->dotCluster == first)
            return true;
    }
    // A writer that copies a batch of files and grows the folder once their entries no longer fit takes the
    // folder's next cluster after the data of the last of them: the file whose entry ends the block.
    if (lastFile && endsRightBefore(*lastFile)) return true;
    if (!table) return false;
    const BlockStanding standing = StandingInTable(context, *table, block);
    return standing.agree > standing.free + standing.taken;
}

// Whether a directory block lists a folder in use whose first sector lies, with a "." entry naming its cluster,
// where another volume the scan found over the same sectors puts that cluster, while none it lists does so where
// this layout puts it: the block is that volume's (a root of one formatted over this one, read with this layout's
// clusters), and its files read with this layout would be saved with bytes they never held.
bool AnchoredInAnotherLayout(const CFATBuildContext& context, std::span<const uint8_t> block,
                             const FATDirSectorSet& dirSectors, const FATFoundLayouts* otherLayouts)
{
    if (!otherLayouts) return false;
    const FATVolumeGeometry& g = context.GetGeometry();
    auto folderStartsAt = [&](uint64_t at, uint32_t dot) {
        const auto found = std::lower_bound(dirSectors.begin(), dirSectors.end(), at,
                                            [](const FATDirSectorRecord& r, uint64_t v) { return r.sector < v; });
        return found != dirSectors.end() && found->sector == at && found->IsDirectoryStart() &&
               found->dotCluster == dot;
    };
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    bool elsewhere = false;
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        if (!entry.IsDirectory() || entry.IsDeleted() || entry.IsLongNameEntry() || entry.IsVolumeLabel() ||
            entry.IsDotEntry() || entry.IsDotDotEntry())
            continue;
        const uint32_t first = entry.GetFirstCluster();
        if (first < 2) continue;
        if (context.IsDataCluster(first) && folderStartsAt(context.ClusterToSector(first), first)) return false;
        elsewhere = elsewhere || std::any_of(otherLayouts->begin(), otherLayouts->end(), [&](const FATFoundLayout& l) {
                        if ((l.dataStart == g.dataStart && l.sectorsPerCluster == g.sectorsPerCluster) ||
                            l.start >= g.start + g.sectorCount || g.start >= l.start + l.sectorCount)
                            return false;
                        const uint64_t sector = l.dataStart + uint64_t(first - 2) * l.sectorsPerCluster;
                        return l.HoldsClusterStart(sector) && folderStartsAt(sector, first);
                    });
    }
    return elsewhere;
}

// The entries of a directory block that stand for files or folders (not long-name pieces, labels or dot entries),
// deleted ones too, up to the first that is no entry.
size_t NamedEntries(std::span<const uint8_t> block)
{
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    size_t count = 0;
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        if (!entry.IsLongNameEntry() && !entry.IsVolumeLabel() && !entry.IsDotEntry() && !entry.IsDotDotEntry())
            ++count;
    }
    return count;
}

// Whether a deleted short entry ends a deleted long name: deleting marks each piece's sequence number and the
// short name's first character, but the pieces keep the short name's checksum, and the name's first character
// (in the piece right before the short entry) gives the short name's as most writers make it (upper case, '_'
// for a character a short name cannot hold).
bool EndsDeletedLongName(const CFATDirEntry& shortEntry, uint8_t checksum, uint16_t firstCharacter)
{
    if (firstCharacter == 0 || firstCharacter == '.' || firstCharacter == ' ') return false;
    uint8_t first = '_';
    if (firstCharacter < 0x80 && std::isalnum(firstCharacter))
        first = uint8_t(std::toupper(firstCharacter));
    else if (firstCharacter < 0x80 && std::strchr("!#$%&'()-@^_`{}~", int(firstCharacter)))
        first = uint8_t(firstCharacter);
    std::array<uint8_t, 11> name;
    std::copy_n(shortEntry.Bytes().begin(), name.size(), name.begin());
    name[0] = first;
    uint8_t sum = 0;
    for (const uint8_t b : name) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + b);
    return sum == checksum;
}

// Whether a directory block holds a long name whole: its pieces from the one marked last down to the first, each
// with the checksum of the short entry they end at (a deleted name: pieces of one checksum that its deleted short
// entry bears out). The tail of a file's data that begins like an entry does not.
bool HoldsWholeLongName(std::span<const uint8_t> block)
{
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    int next = -1; // the sequence number the next piece of the name must carry, 0 once it is whole
    uint8_t checksum = 0;
    // The deleted pieces read last, of one checksum, and the first character of the one nearest the short entry.
    int deletedPieces = 0;
    uint8_t deletedChecksum = 0;
    uint16_t firstCharacter = 0;
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        if (entry.IsDeleted()) {
            next = -1;
            if (entry.IsLongNameEntry()) {
                if (deletedPieces == 0 || entry.GetLongNameChecksum() != deletedChecksum) deletedPieces = 0;
                deletedChecksum = entry.GetLongNameChecksum();
                firstCharacter = uint16_t(entry.Bytes()[1] | entry.Bytes()[2] << 8);
                ++deletedPieces;
            } else {
                if (deletedPieces > 0 && EndsDeletedLongName(entry, deletedChecksum, firstCharacter)) return true;
                deletedPieces = 0;
            }
            continue;
        }
        deletedPieces = 0;
        if (entry.IsLongNameEntry()) {
            const uint8_t sequence = entry.Bytes()[0];
            if (sequence & 0x40) {
                next = (sequence & 0x1F) - 1;
                checksum = entry.GetLongNameChecksum();
            } else if (next > 0 && (sequence & 0x1F) == next && entry.GetLongNameChecksum() == checksum) {
                --next;
            } else {
                next = -1;
            }
            continue;
        }
        if (next == 0 && entry.GetShortNameChecksum() == checksum) return true;
        next = -1;
    }
    return false;
}

// Where a directory block's first file ends, read with this layout, against the block's own sector: the sectors
// from the end of that file's run to the block (0 where the file ends right before it, see BlockAnchoredInLayout).
// A volume that writes each file's data before its entry takes a folder's next cluster right after that data; the
// folders of a volume whose data began elsewhere (formatted over with this layout) show it all at one distance,
// that of the two data starts. None where the block begins with no file of some size.
std::optional<int64_t> FirstFileEndToBlock(const CFATBuildContext& context, std::span<const uint8_t> block,
                                           uint64_t blockSector)
{
    const FATVolumeGeometry& g = context.GetGeometry();
    const uint64_t clusterBytes = uint64_t(g.sectorsPerCluster) * uint64_t(context.GetSectorSize());
    if (clusterBytes == 0) return std::nullopt;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        if (entry.IsLongNameEntry() || entry.IsVolumeLabel()) continue;
        if (entry.IsDotEntry() || entry.IsDotDotEntry() || entry.IsDirectory() || entry.GetFileSize() == 0 ||
            entry.GetFirstCluster() < 2)
            return std::nullopt;
        // A writer that takes the folder's cluster first puts the file in the cluster right after it: files
        // of one size show that at one distance too, and it is no sign of another data start.
        const uint64_t start = g.dataStart + (uint64_t(entry.GetFirstCluster()) - 2) * g.sectorsPerCluster;
        if (start == blockSector + g.sectorsPerCluster) return std::nullopt;
        const uint64_t clusters = (uint64_t(entry.GetFileSize()) + clusterBytes - 1) / clusterBytes;
        const int64_t distance = int64_t(blockSector) - int64_t(start + clusters * g.sectorsPerCluster);
        // The other volume's data would begin there: past a boot sector of its own, at the start of this one
        // or later.
        if (int64_t(g.dataStart) + distance <= int64_t(g.start)) return std::nullopt;
        return distance;
    }
    return std::nullopt;
}

// Whether a directory block found by the scan (a lost cluster, a sector of a root area the build does not know)
// is told rather than read with this layout: its files would be saved with bytes they never held.
bool BlockOfAnotherLayout(const CFATBuildContext& context, const IFATTable* table, std::span<const uint8_t> block,
                          bool anotherLayout)
{
    return table ? StandingInTable(context, *table, block).Foreign(anotherLayout) ||
                       LiveFilesOfLargerClusters(context, block, true)
                 : LiveFilesOfLargerClusters(context, block, false);
}

// Whether the disk shows a layout other than this volume's inside it: the first sector of a folder whose "."
// entry this layout does not put there, or another volume the scan found over the same sectors.
bool AnotherLayoutSeen(const CFATBuildContext& context, FATDirSectorSet::const_iterator from,
                       FATDirSectorSet::const_iterator to, const FATFoundLayouts* otherLayouts)
{
    const FATVolumeGeometry& g = context.GetGeometry();
    for (auto it = from; it != to; ++it)
        if (it->IsDirectoryStart() && it->sector >= g.dataStart &&
            (context.SectorToCluster(it->sector) != it->dotCluster || !context.IsClusterStart(it->sector)))
            return true;
    if (otherLayouts)
        for (const FATFoundLayout& l : *otherLayouts)
            if (l.start < g.start + g.sectorCount && g.start < l.start + l.sectorCount &&
                (l.dataStart != g.dataStart || l.sectorsPerCluster != g.sectorsPerCluster))
                return true;
    return false;
}

// Whether a folder's block lists a file or folder whose entry is not deleted (dot entries, labels and long-name
// pieces aside), up to the first that is no entry.
bool ListsLiveEntry(std::span<const uint8_t> block)
{
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
        const CFATDirEntry entry(block.subspan(at, fat::kDirEntrySize));
        if (!entry.IsValidEntry(false, checks)) break;
        if (!entry.IsDeleted() && !entry.IsLongNameEntry() && !entry.IsVolumeLabel() && !entry.IsDotEntry() &&
            !entry.IsDotDotEntry())
            return true;
    }
    return false;
}

namespace {

// Directory sectors read at most to learn which folders the lost directory blocks name.
constexpr size_t kMaxNamingSectorsRead = 4096;

// The first clusters of the folders in use that the directory sectors of [from, to) which begin no folder name
// (up to kMaxNamingSectorsRead of them): the blocks of folders the build has not placed yet, such as the later
// clusters of a root whose chain no table gives.
std::set<uint32_t> FoldersNamedInDirectoryParts(const CFATBuildContext& context, IStorageDevice* device,
                                                FATDirSectorSet::const_iterator from,
                                                FATDirSectorSet::const_iterator to)
{
    std::set<uint32_t> named;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    std::vector<uint8_t> sector(size_t(context.GetSectorSize()));
    size_t read = 0;
    for (auto it = from; device && it != to && read < kMaxNamingSectorsRead; ++it) {
        if (it->IsDirectoryStart()) continue;
        ++read;
        if (!device->ReadSectors(sector.data(), it->sector, 1)) continue;
        for (size_t at = 0; at + fat::kDirEntrySize <= sector.size(); at += fat::kDirEntrySize) {
            const CFATDirEntry entry(std::span<const uint8_t>(sector).subspan(at, fat::kDirEntrySize));
            if (!entry.IsValidEntry(false, checks)) break;
            if (!entry.IsDirectory() || entry.IsDeleted() || entry.IsLongNameEntry() || entry.IsVolumeLabel() ||
                entry.IsDotEntry() || entry.IsDotDotEntry())
                continue;
            named.insert(context.GetGeometry().type == kFsKindFat32 ? entry.GetFirstCluster()
                                                                    : entry.GetFirstCluster() & 0xFFFF);
        }
    }
    return named;
}

} // namespace

// Whether the disk shows that a volume before this one had this layout too: the first sector of a folder that no
// entry of this volume names (an orphan, left as a placeholder) lies where this layout puts the cluster its "."
// entry names, in a cluster this volume's table leaves free, and lists a file not deleted. A volume formatted
// again as it was shows so; one formatted over another layout shows it only where the data starts of the two
// happen to agree. A folder in use that a lost directory block names is no such orphan: its entry is there, in a
// block the build has not placed (the later clusters of this volume's own root, say, with no table to chain them).
bool OlderFolderOfThisLayout(const CFATBuildContext& context, IStorageDevice* device, const IFATTable* table,
                             FATDirSectorSet::const_iterator from, FATDirSectorSet::const_iterator to)
{
    const FATVolumeGeometry& g = context.GetGeometry();
    std::vector<uint8_t> cluster(size_t(g.sectorsPerCluster) * size_t(context.GetSectorSize()));
    const auto& map = context.GetDirectoryMap();
    std::optional<std::set<uint32_t>> namedInParts; // read once an orphan needs it
    for (auto it = from; it != to; ++it) {
        if (!it->IsDirectoryStart() || it->sector < g.dataStart || !context.IsClusterStart(it->sector) ||
            context.SectorToCluster(it->sector) != it->dotCluster)
            continue;
        if (table && table->GetNextCluster(it->dotCluster) != fat::kNoInformation) continue;
        const auto node = map.find(it->dotCluster);
        if (node == map.end() || !node->second->GetProperties() ||
            !(node->second->GetProperties()->GetState() & kFileStateTemporary))
            continue;
        // A folder this volume deleted (its entry's slot taken since) is an orphan too, and lies where this
        // layout puts it: it says nothing of an older volume. Deleting a folder deletes its files first; a
        // folder of a volume formatted over keeps the entries of the files live then.
        if (!device || !device->ReadSectors(cluster.data(), it->sector, g.sectorsPerCluster) ||
            !ListsLiveEntry(cluster))
            continue;
        if (!namedInParts) namedInParts = FoldersNamedInDirectoryParts(context, device, from, to);
        if (namedInParts->count(it->dotCluster) == 0) return true;
    }
    return false;
}

namespace {

// A volume found by its boot sector and a table copy beside one found from its folders alone: the table the
// newer volume wrote, and which of its clusters it holds.
struct NewerVolume {
    FATFoundLayout layout;
    std::vector<bool> held; // bit i: cluster i + 2 is in a chain or marked bad
    // Clusters below the furthest its allocator went (bit index + 1, see FATClustersHandedOut) were taken by it
    // at some time. A file written there began at the cluster's start and filled at least its
    // first sector of the volume's own size (firstSectors device sectors), even if it was deleted since.
    uint64_t highest = 0;
    uint64_t firstSectors = 1;
    // The clusters its folders' walk read as its folders (bit indexes as in held, sorted).
    std::vector<uint64_t> folders;
    bool HoldsFolderSector(uint64_t sector) const
    {
        if (sector < layout.dataStart || layout.sectorsPerCluster == 0) return false;
        return std::binary_search(folders.begin(), folders.end(),
                                  (sector - layout.dataStart) / layout.sectorsPerCluster);
    }
};

// Bounds on the walk of a newer volume's folders for the files it deleted.
constexpr size_t kMaxNewerFoldersRead = 4096;
constexpr uint64_t kMaxNewerClustersRead = 65536;
constexpr uint32_t kMaxDeletedFolderClusters = 64;
constexpr size_t kMaxNewerDeletedRuns = 1u << 20;

// Where its root lies: the first cluster of a FAT32 one, the sectors of a fixed one (up to the data).
struct NewerRoot {
    uint32_t cluster = 0;
    uint64_t start = 0;
    uint64_t sectors = 0;
};
// Adds to v.held the clusters the newer volume wrote for files it deleted since: the table no longer holds them,
// but an old file's bytes there are gone all the same. Each deleted entry of its root and folders (the entries of
// its deleted folders too) is taken as a contiguous run from its first cluster for its size, as its files are
// mostly written; a deleted folder is read where its first cluster still starts it ("." names that cluster).
// The folders the scan saw begin where this layout puts a cluster its table holds, their "." naming it, are read
// too: a folder in use whose entry the walk from the root does not reach (a root sector that fails, an entry
// lost) is the newer volume's all the same.
void AddDeletedFilesOfNewerVolume(IStorageDevice* device, const IFATTable& table, const NewerRoot& newerRoot,
                                  NewerVolume& v, const FATDirSectorSet* dirSectors)
{
    const FATFoundLayout& l = v.layout;
    const int32_t deviceSector = device->GetSectorSize();
    if (deviceSector <= 0 || l.sectorsPerCluster > fat::kMaxDeviceSectorsPerCluster) return;
    const uint64_t clusterBytes = uint64_t(l.sectorsPerCluster) * uint64_t(deviceSector);
    const uint64_t clusters = v.held.size();
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    // Runs of clusters written, [first, end) as bit indexes, marked once the walk is done (an entry's size may
    // span the whole volume: marking each as read would cost its clusters for every such entry).
    std::vector<std::pair<uint64_t, uint64_t>> written;
    auto wrote = [&](uint64_t first, uint64_t count) {
        if (written.size() < kMaxNewerDeletedRuns && first < clusters)
            written.emplace_back(first, first + std::min(count, clusters - first));
    };
    std::set<uint32_t> seen; // folders queued, by first cluster
    struct Folder {
        uint32_t cluster;
        bool deleted;
    };
    std::deque<Folder> queue;
    uint64_t clustersRead = 0;
    auto inVolume = [&](uint32_t c) { return c >= 2 && uint64_t(c) - 2 < clusters; };
    auto queueFolder = [&](uint32_t c, bool deleted) {
        if (inVolume(c) && seen.size() < kMaxNewerFoldersRead && seen.insert(c).second) queue.push_back({c, deleted});
    };
    // Reads the entries of one block; false at its end marker or at bytes that are no entries.
    auto readEntries = [&](std::span<const uint8_t> block, uint32_t self) {
        for (size_t at = 0; at + fat::kDirEntrySize <= block.size(); at += fat::kDirEntrySize) {
            const CFATDirEntry e(block.subspan(at, fat::kDirEntrySize));
            if (e.IsEndMarker() || !e.IsValidEntry(false, checks)) return false;
            if (e.IsLongNameEntry() || e.IsVolumeLabel() || e.IsDotEntry() || e.IsDotDotEntry()) continue;
            uint32_t first = e.GetFirstCluster();
            if (l.type != kFsKindFat32) first &= 0xFFFF;
            if (!inVolume(first) || first == self) continue;
            if (e.IsDirectory()) {
                if (e.IsDeleted()) wrote(first - 2, 1);
                queueFolder(first, e.IsDeleted());
            } else if (e.IsDeleted() && e.GetFileSize() > 0) {
                wrote(first - 2, (uint64_t(e.GetFileSize()) + clusterBytes - 1) / clusterBytes);
            }
        }
        return true;
    };
    std::vector<uint8_t> block(static_cast<size_t>(clusterBytes));
    auto readCluster = [&](uint32_t c) {
        ++clustersRead;
        return device->ReadSectors(block.data(), l.dataStart + uint64_t(c - 2) * l.sectorsPerCluster,
                                   l.sectorsPerCluster);
    };
    if (l.type == kFsKindFat32) {
        queueFolder(newerRoot.cluster, false);
    } else {
        const uint64_t rootStart = newerRoot.start;
        const uint64_t rootSectors = rootStart < l.dataStart ? std::min(newerRoot.sectors, l.dataStart - rootStart) : 0;
        if (rootSectors > 0) {
            std::vector<uint8_t> root(size_t(rootSectors) * size_t(deviceSector));
            if (device->ReadSectors(root.data(), rootStart, uint32_t(rootSectors))) readEntries(root, 0);
        }
    }
    if (dirSectors) {
        const auto [first, last] = RecordRange(*dirSectors, l.dataStart, l.start + l.sectorCount);
        for (auto it = first; it != last; ++it)
            if (it->IsDirectoryStart() && l.HoldsClusterStart(it->sector) && inVolume(it->dotCluster) &&
                l.dataStart + uint64_t(it->dotCluster - 2) * l.sectorsPerCluster == it->sector &&
                table.GetNextCluster(it->dotCluster) != fat::kNoInformation)
                queueFolder(it->dotCluster, false);
    }
    while (!queue.empty() && clustersRead < kMaxNewerClustersRead) {
        const Folder f = queue.front();
        queue.pop_front();
        if (!readCluster(f.cluster)) continue;
        // A folder starts with "." naming its own cluster (the root of a FAT32 volume has none).
        const CFATDirEntry dot(std::span<const uint8_t>(block).first(fat::kDirEntrySize));
        const bool root = l.type == kFsKindFat32 && f.cluster == newerRoot.cluster;
        if (!root && (!dot.IsDotEntry() ||
                      (dot.GetFirstCluster() & (l.type == kFsKindFat32 ? 0x0FFFFFFF : 0xFFFF)) != f.cluster))
            continue;
        uint32_t c = f.cluster;
        std::set<uint32_t> chain{c};
        v.folders.push_back(c - 2);
        for (uint32_t n = 1; readEntries(block, f.cluster) && clustersRead < kMaxNewerClustersRead; ++n) {
            // A live folder goes on by its chain; a deleted one, freed from the table, on the clusters after.
            uint32_t next = 0;
            if (!f.deleted) {
                next = table.GetNextCluster(c);
                if (fat::IsChainEnd(next)) break;
            } else {
                if (n >= kMaxDeletedFolderClusters) break;
                next = c + 1;
            }
            if (!inVolume(next) || !chain.insert(next).second || !readCluster(next)) break;
            if (f.deleted) {
                // The clusters after a deleted folder's first are its own only while they go on with entries.
                const CFATDirEntry e(std::span<const uint8_t>(block).first(fat::kDirEntrySize));
                if (e.IsEndMarker() || !e.IsValidEntry(false, checks)) break;
                wrote(next - 2, 1);
            }
            v.folders.push_back(next - 2);
            c = next;
        }
    }
    std::sort(v.folders.begin(), v.folders.end());
    std::sort(written.begin(), written.end());
    uint64_t done = 0; // bits below are marked
    for (const auto& [first, end] : written) {
        for (uint64_t i = std::max(first, done); i < end; ++i) v.held[i] = true;
        done = std::max(done, end);
    }
}

// The volumes that were made over the one being built: found by their boot sector with a table copy (or by their
// copies with the root after them, see kFATFlagFixedRootPlaced), over some of its sectors. (A volume guessed from
// folders alone lost its boot sector and tables to a newer format.)
std::vector<NewerVolume> NewerVolumesOver(IStorageDevice* device, const FATVolumeGeometry& g,
                                          const FATFoundLayouts& others, const FATDirSectorSet* dirSectors)
{
    std::vector<NewerVolume> newer;
    for (const FATFoundLayout& l : others) {
        if (!(l.flags & (kFATFlagsAnyBoot | kFATFlagFixedRootPlaced)) ||
            !(l.flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2)))
            continue;
        if (l.sectorsPerCluster == 0 || l.dataStart < l.start || l.start >= g.start + g.sectorCount ||
            g.start >= l.start + l.sectorCount)
            continue;
        const std::unique_ptr<CDoubleFATTable> table = CreateDoubleFATTable(
            device, l.start + l.reservedSectors, l.type, l.sectorsPerFAT, l.flags & kFATFlagUseFAT1,
            l.flags & kFATFlagUseFAT2, FATTableMarkedTwelveBit(l.type, l.flags));
        if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) continue;
        const uint64_t end = l.start + l.sectorCount;
        // Never more clusters than a FAT can number.
        const uint64_t clusters =
            std::min<uint64_t>(end > l.dataStart ? (end - l.dataStart) / l.sectorsPerCluster : 0, 0x0FFFFFF6);
        NewerVolume v;
        v.layout = l;
        v.held.assign(clusters, false);
        for (uint64_t i = 0; i < clusters; ++i)
            v.held[i] = table->GetNextCluster(uint32_t(i + 2)) != fat::kNoInformation;
        v.highest = std::min<uint64_t>(FATClustersHandedOut(device, l.start, v.held), clusters);
        const int32_t deviceSector = device->GetSectorSize();
        std::vector<uint8_t> boot(size_t(std::max(deviceSector, 512)));
        if (deviceSector > 0 && device->ReadSectors(boot.data(), l.start, 1)) {
            const CFATDBR dbr(boot, deviceSector);
            const uint64_t own = dbr.IsValid() ? dbr.GetBytesPerSector() : 0;
            if (own > uint64_t(deviceSector))
                v.firstSectors = std::min<uint64_t>(own / uint64_t(deviceSector), l.sectorsPerCluster);
            if (dbr.IsValid()) {
                // The root begins right after the tables, wherever the data area was put after it: its end may
                // be rounded up to whole sectors of the volume's own size (larger than the device's), or down
                // where the clusters were written from the last whole sector of it on. Only its entries up to
                // the data are read.
                const NewerRoot root{
                    dbr.GetRootCluster(),
                    l.start + dbr.GetReservedSectors() + uint64_t(dbr.GetNumberOfFATs()) * dbr.GetSectorsPerFAT(),
                    (uint64_t(dbr.GetRootEntryCount()) * fat::kDirEntrySize + uint64_t(deviceSector) - 1) /
                        uint64_t(deviceSector)};
                AddDeletedFilesOfNewerVolume(device, *table, root, v, dirSectors);
            }
        }
        if (!(l.flags & kFATFlagsAnyBoot) && (l.flags & kFATFlagFixedRootPlaced) && l.type != kFsKindFat32) {
            // Found by its copies with its root after them, up to its data.
            const uint64_t copies = (l.flags & kFATFlagFoundFAT2) ? 2 : 1;
            const uint64_t rootStart = l.start + l.reservedSectors + copies * l.sectorsPerFAT;
            if (rootStart < l.dataStart)
                AddDeletedFilesOfNewerVolume(device, *table, {0, rootStart, l.dataStart - rootStart}, v, dirSectors);
        }
        newer.push_back(std::move(v));
    }
    return newer;
}

// The volumes made over the one being built whose boot sector is gone, found by their table copies alone: each
// data start and cluster size their folders and table allow is taken (see GeometriesOfCopiesAlone), so that an
// old file is told where any of them puts a cluster that table holds.
void AddNewerVolumesWithoutBoot(IStorageDevice* device, const FATVolumeGeometry& g, const FATFoundLayouts& others,
                                std::vector<NewerVolume>& newer)
{
    for (const FATFoundLayout& l : others) {
        if ((l.flags & kFATFlagsAnyBoot) || !(l.flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2)) ||
            l.sectorsPerCluster != 0 || l.start >= g.start + g.sectorCount || g.start >= l.start + l.sectorCount)
            continue;
        const std::unique_ptr<CDoubleFATTable> table = CreateDoubleFATTable(
            device, l.start + l.reservedSectors, l.type, l.sectorsPerFAT, true, l.flags & kFATFlagFoundFAT2);
        if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) continue;
        for (const FATClusterGeometry& geometry : GeometriesOfCopiesAlone(device, l, *table)) {
            FATFoundLayout found = l;
            found.dataStart = geometry.dataStart;
            found.sectorsPerCluster = geometry.sectorsPerCluster;
            const uint64_t end = l.start + l.sectorCount;
            // A FAT12/16 numbers no more clusters than this.
            const uint64_t clusters = std::min<uint64_t>((end - found.dataStart) / found.sectorsPerCluster, 0xFFF6);
            NewerVolume v;
            v.layout = found;
            v.held.assign(clusters, false);
            for (uint64_t i = 0; i < clusters; ++i)
                v.held[i] = table->GetNextCluster(uint32_t(i + 2)) != fat::kNoInformation;
            v.highest = std::min<uint64_t>(FATClustersHandedOut(device, l.start, v.held), clusters);
            ReleaseTrace("FAT copies at sector %" PRIu64 " of a volume whose boot sector is gone: read with data at "
                         "sector %" PRIu64 " and %u sectors per cluster, their table holds %" PRIu64
                         " clusters up to cluster %" PRIu64,
                         l.start + l.reservedSectors, found.dataStart, unsigned(found.sectorsPerCluster),
                         uint64_t(std::count(v.held.begin(), v.held.end(), true)), v.highest + 1);
            newer.push_back(std::move(v));
        }
    }
}

// Whether sectors [first, end) lie in the system area of a newer volume (its boot sector, tables and root), in a
// cluster its table holds, or in the first sector of a cluster it took and gave up since (see NewerVolume).
bool HeldByNewerVolume(const std::vector<NewerVolume>& newer, uint64_t first, uint64_t end)
{
    for (const NewerVolume& v : newer) {
        const FATFoundLayout& l = v.layout;
        if (first < l.dataStart && end > l.start) return true;
        const uint64_t from = std::max(first, l.dataStart);
        const uint64_t to = std::min(end, l.start + l.sectorCount);
        if (from >= to) continue;
        for (uint64_t c = (from - l.dataStart) / l.sectorsPerCluster;
             c <= (to - 1 - l.dataStart) / l.sectorsPerCluster && c < v.held.size(); ++c) {
            if (v.held[c]) return true;
            if (c < v.highest && from < l.dataStart + c * l.sectorsPerCluster + v.firstSectors) return true;
        }
    }
    return false;
}

// A file with data that is not told yet (folders and empty files have nothing to tell), or null.
CFATFileProperties* UntoldFileWithData(CFileNode* node)
{
    auto* p = dynamic_cast<CFATFileProperties*>(node->GetProperties());
    if (!p || (p->GetAttributes() & fat::kAttrDirectory) || p->GetSize() == 0 ||
        (p->GetState() & kFileStateCrossLinked))
        return nullptr;
    return p;
}

// Files of a volume read without its table whose clusters a newer volume holds now: saved as found and told.
uint64_t TellFilesUnderNewerVolumes(CFileSystemNode* tree, const FATVolumeGeometry& g,
                                    const std::vector<NewerVolume>& newer)
{
    uint64_t told = 0;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        CFATFileProperties* p = UntoldFileWithData(node);
        if (!p) return;
        const std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
        if (!runs) return;
        for (const DataRun& run : runs->GetRuns()) {
            if (run.IsSparse() || run.firstCluster < 0) continue;
            const uint64_t first = g.dataStart + uint64_t(run.firstCluster) * g.sectorsPerCluster;
            if (!HeldByNewerVolume(newer, first, first + run.length * g.sectorsPerCluster)) continue;
            p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
            ++told;
            return;
        }
    });
    return told;
}

} // namespace

// Whether the sector lies in the boot sector, tables or root of a volume found by its boot sector and a table copy,
// or by its copies with the root after them (a volume made over one known only from its folders: its format wrote
// them whole).
bool InSystemAreaOfNewerVolume(const FATFoundLayouts* otherLayouts, uint64_t sector)
{
    return otherLayouts && std::any_of(otherLayouts->begin(), otherLayouts->end(), [&](const FATFoundLayout& l) {
               return (l.flags & (kFATFlagsAnyBoot | kFATFlagFixedRootPlaced)) &&
                      (l.flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2)) && sector >= l.start && sector < l.dataStart;
           });
}

// Whether the sector lies in the boot sector, tables or root of a volume found by its table copies alone (its
// boot sector gone, its cluster size unknown) that lie under this one's folders: a volume of no table of its own
// was formatted over by that one, and a root there is the newer volume's. Where a volume of a known layout found
// beside this one has the sector below its data too, that one reads it.
enum class NewerRootArea { None, ReadByOther, ReadByNone };
NewerRootArea InRootAreaOfVolumeWithoutBoot(const FATFoundLayouts* otherLayouts, uint64_t sector)
{
    if (!otherLayouts) return NewerRootArea::None;
    auto below = [&](const FATFoundLayout& l) { return sector >= l.start && sector < l.dataStart; };
    const bool copiesAlone = std::any_of(otherLayouts->begin(), otherLayouts->end(), [&](const FATFoundLayout& l) {
        return !(l.flags & kFATFlagsAnyBoot) && (l.flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2)) &&
               l.sectorsPerCluster == 0 && below(l);
    });
    if (!copiesAlone) return NewerRootArea::None;
    const bool readByOther = std::any_of(otherLayouts->begin(), otherLayouts->end(),
                                         [&](const FATFoundLayout& l) { return l.sectorsPerCluster != 0 && below(l); });
    return readByOther ? NewerRootArea::ReadByOther : NewerRootArea::ReadByNone;
}

// Whether a volume found beside this one (by the same scan) begins a cluster at the sector and so reads it.
bool ReadByAnotherLayout(const FATFoundLayouts* otherLayouts, uint64_t sector)
{
    return otherLayouts && std::any_of(otherLayouts->begin(), otherLayouts->end(),
                                       [&](const FATFoundLayout& l) { return l.HoldsClusterStart(sector); });
}

// Whether a directory sector the scan found begins a run of them inside one of this layout's clusters (not where
// a cluster begins), in a cluster no walk read and no live file holds, where no other volume found begins a
// cluster, and lists files: a directory of a volume of another layout that was formatted over and that no
// volume found reads (a root whose layout its entries could not tie down). Its names would vanish unseen.
bool LostDirectoryOfAnotherLayout(const CFATBuildContext& context, const FATDirSectorSet& dirSectors,
                                  FATDirSectorSet::const_iterator it, std::span<const uint8_t> sector,
                                  const FATFoundLayouts* otherLayouts)
{
    if (it != dirSectors.begin() && std::prev(it)->sector + 1 == it->sector) return false;
    const uint32_t number = context.SectorToCluster(it->sector);
    if (context.GetVisitedClusters().count(number)) return false;
    if (const std::vector<bool>& used = context.GetClusterBitmap(); number - 2 < used.size() && used[number - 2])
        return false;
    if (ReadByAnotherLayout(otherLayouts, it->sector) || InSystemAreaOfNewerVolume(otherLayouts, it->sector))
        return false;
    // The fixed root of a FAT12/16 volume found beside this one lies just below its data start (up to 128 KiB of
    // it), where its build reads it.
    const uint64_t rootArea = 131072 / uint64_t(context.GetSectorSize());
    if (otherLayouts && std::any_of(otherLayouts->begin(), otherLayouts->end(), [&](const FATFoundLayout& l) {
            return l.type != kFsKindFat32 && it->sector >= l.start && it->sector < l.dataStart &&
                   it->sector + rootArea >= l.dataStart;
        }))
        return false;
    // One entry says little: the tail of a file's data can look like one.
    return NamedEntries(sector) >= 2;
}

void BuildLostClusters(CFATBuildContext& context, IStorageDevice* device, CFileNode* lostFolders,
                       const FATDirSectorSet& dirSectors, const IFATTable* table, bytes::ParseCounters* counters,
                       const FATFoundLayouts* otherLayouts)
{
    const FATVolumeGeometry& g = context.GetGeometry();
    const auto [from, to] = RecordRange(dirSectors, g.dataStart, g.start + g.sectorCount);
    if (from == to) return;
    IDIRBuildCallback& progress = CallbackOrQuiet(context.GetCallback());
    progress.Begin(kFATTextBuildingLostFiles, int(std::min<ptrdiff_t>(to - from, INT32_MAX)));
    const size_t clusterBytes = size_t(g.sectorsPerCluster) * size_t(context.GetSectorSize());
    std::vector<uint8_t> cluster(clusterBytes);
    // Another layout shows in the folders' first sectors, in a volume found beside this one, or in a lost
    // cluster whose entries name clusters the table gives to others or whose files were written with larger
    // clusters than this layout's (read once more below when it shows none).
    bool anotherLayout = AnotherLayoutSeen(context, from, to, otherLayouts);
    // A volume known only from its folders was formatted over: the boot sector, tables and root of a volume
    // found by its boot sector and a table copy are that volume's now (its format wrote them whole), read by its
    // build. (Its clusters may keep older folders in their slack past its files' ends: those are read.)
    auto inNewerSystemArea = [&](uint64_t sector) {
        return !table && (!g.rootPresent || g.rootSeenByScan) && InSystemAreaOfNewerVolume(otherLayouts, sector);
    };
    // Without its own table, this volume does not know what a volume made over it wrote since: that one's table
    // does. A lost block where it keeps its root, a folder or a file (or wrote one it deleted since) holds that
    // volume's bytes, whatever this layout reads in it. Read once, when a lost block is first found.
    std::optional<std::vector<NewerVolume>> newer;
    auto heldByNewerVolume = [&](uint64_t sector) {
        if (table || (g.rootPresent && !g.rootSeenByScan) || !otherLayouts) return false;
        if (!newer) newer = NewerVolumesOver(device, g, *otherLayouts, &dirSectors);
        return HeldByNewerVolume(*newer, sector, sector + g.sectorsPerCluster);
    };
    for (auto it = from; table && !anotherLayout && it != to; ++it) {
        if (it->IsDirectoryStart() || !context.IsClusterStart(it->sector)) continue;
        if (context.GetVisitedClusters().count(context.SectorToCluster(it->sector))) continue;
        if (device->ReadSectors(cluster.data(), it->sector, g.sectorsPerCluster) &&
            BlockOfAnotherLayout(context, table, cluster, false))
            anotherLayout = true;
    }
    // Lost folders that nothing ties to this layout are read with it, but their files are vouched for only
    // where the disk shows no other layout and shows this one in an older volume's folders.
    const bool layoutInDoubt = anotherLayout || !OlderFolderOfThisLayout(context, device, table, from, to);
    // Blocks of one entry left untold for now (see below), and how many blocks read show their first file ending
    // at each distance before them.
    std::vector<std::pair<CFileNode*, uint64_t>> lone;
    std::map<int64_t, size_t> endsBefore;
    std::vector<uint8_t> sector(size_t(context.GetSectorSize()));
    for (auto it = from; it != to; ++it) {
        progress.Step(1);
        if (!it->IsDirectoryStart() && !context.IsClusterStart(it->sector)) {
            if (counters && device->ReadSectors(sector.data(), it->sector, 1) &&
                LostDirectoryOfAnotherLayout(context, dirSectors, it, sector, otherLayouts)) {
                LogInfo("FAT: directory sectors from sector %" PRIu64 " on begin inside a cluster of this layout and "
                        "list files no volume found reads: their names are missing",
                        it->sector);
                ++counters->directoryBlocksLost;
            }
            continue;
        }
        if (it->IsDirectoryStart()) continue;
        const uint32_t number = context.SectorToCluster(it->sector);
        if (context.GetVisitedClusters().count(number)) continue;
        // A cluster a live file of this volume holds is that file's data, whatever it looks like. Without the
        // table a live file's clusters are a guess (one run from its first cluster): a run over a folder's entries
        // went on elsewhere and is told for it, and the folder is read.
        if (const std::vector<bool>& used = context.GetClusterBitmap();
            table && number - 2 < used.size() && used[number - 2]) {
            ReleaseTrace("Lost cluster %u at sector %" PRIu64 " holds a live file's data: passed over", number,
                         it->sector);
            continue;
        }
        if (inNewerSystemArea(it->sector)) {
            ReleaseTrace("Lost cluster %u at sector %" PRIu64 " lies in the tables or root of a volume made over "
                         "this one: passed over",
                         number, it->sector);
            continue;
        }
        const bool readElsewhere = ReadByAnotherLayout(otherLayouts, it->sector);
        if (ContinuesFolderOfAnotherLayout(context, from, it)) {
            ReleaseTrace("Lost cluster %u at sector %" PRIu64 " continues a folder of another layout: passed over",
                         number, it->sector);
            // Left to that layout's volume when the scan found it; else its names are told missing here.
            if (counters && !readElsewhere) ++counters->directoryBlocksLost;
            continue;
        }
        // The answer does not stop this pass; the caller sees the cancel afterwards.
        progress.CheckCancel();
        if (!device->ReadSectors(cluster.data(), it->sector, g.sectorsPerCluster)) continue;
        if (BlockOfAnotherLayout(context, table, cluster, anotherLayout)) {
            // Not read with this layout. Another volume the scan found reads it with its own; else its names are
            // missing and told as such.
            LogInfo("FAT: lost folder cluster %u at sector %" PRIu64 " lists files this volume's %s: a folder of "
                    "another layout (a volume formatted over), not read with this one's%s",
                    number, it->sector, table ? "table does not hold" : "clusters are too small for",
                    readElsewhere ? "; another volume found on the disk reads it" : "");
            if (counters && !readElsewhere) ++counters->directoryBlocksLost;
            continue;
        }
        ReleaseTrace("Build Lost Cluster %u Sector %" PRIu64, number, it->sector);
        CFileNode* folder =
            lostFolders->AddChild(CFATBuildContext::MakePlaceholderDirNode(kFATNoCluster, kFATNoCluster).release());
        FATDirectoryQueue scratch;
        context.ProcessDirectoryEntries(cluster, folder, scratch, true, true);
        if (heldByNewerVolume(it->sector)) {
            // Its entries name the newer volume's clusters, read here with this layout's: saved as found, told.
            if (const uint64_t told = TellFilesUnvouched(folder))
                LogInfo("FAT: lost folder cluster %u at sector %" PRIu64 " lies where a volume made over this one "
                        "keeps its folders or files: its %" PRIu64 " files read with this layout are saved as "
                        "found and told",
                        number, it->sector, told);
            continue;
        }
        // A lost folder that nothing ties to this layout may be of another (a volume formatted over, whose
        // data began elsewhere): its files are saved as this layout reads them, and told, never called whole.
        // Where the disk shows no other layout, a block of one entry is no sign of one: the tail of a file's data
        // that begins like an entry passes every test of a directory sector. One whose long name is whole there
        // is a folder's block all the same.
        const std::optional<int64_t> distance = FirstFileEndToBlock(context, cluster, it->sector);
        if (distance && *distance != 0) ++endsBefore[*distance];
        if (layoutInDoubt && !BlockAnchoredInLayout(context, table, cluster, number, from, to)) {
            if (anotherLayout || NamedEntries(cluster) >= 2 || HoldsWholeLongName(cluster)) {
                const uint64_t told = TellFilesUnvouched(folder);
                if (told != 0)
                    LogInfo("FAT: lost folder cluster %u at sector %" PRIu64 " shows nothing of this volume's "
                            "layout while another cannot be ruled out: its %" PRIu64 " files are saved as this "
                            "layout reads them and told as not whole",
                            number, it->sector, told);
            } else {
                lone.emplace_back(folder, it->sector);
            }
        }
    }
    // Two lost blocks or more whose first files end at one same distance before them, not right before as this
    // layout reads them, were written by a volume whose data began that far off: a block of one entry among them
    // is as likely a folder of that volume as the tail of a file's data, and its file is told too.
    const auto shown = std::find_if(endsBefore.begin(), endsBefore.end(), [](const auto& d) { return d.second >= 2; });
    if (shown != endsBefore.end()) {
        for (const auto& [folder, at] : lone) {
            const uint64_t told = TellFilesUnvouched(folder);
            if (told != 0)
                LogInfo("FAT: lost folder block at sector %" PRIu64 " lists one file, while %zu lost folder blocks "
                        "show a volume whose data began at sector %" PRId64 ": it is saved as this layout reads it "
                        "and told as not whole",
                        at, shown->second, int64_t(g.dataStart) + shown->first);
        }
    }
    progress.Finish();
}

namespace {

// Files of lost folders (read with this volume's table) whose run meets the run of a deleted file listed in a
// folder the walk reached from the root: a lost folder's entry is gone, and those files are older than the
// deleted entries this volume still lists (a volume formatted over this layout, or a folder deleted before),
// so their clusters were written since. They are saved as found and told. A file listed in both, of the same
// run, is one file seen twice and stays whole.
uint64_t TellLostFilesUnderDeletedOnes(CFileNode* partition, CFileNode* lost)
{
    struct Run {
        uint64_t first, end;
    };
    auto runsOf = [](CFileNode* node, std::vector<Run>& out) {
        auto* p = dynamic_cast<CFATFileProperties*>(node->GetProperties());
        if (!p || (p->GetAttributes() & fat::kAttrDirectory) || p->GetSize() == 0) return p;
        const std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
        if (!runs) return p;
        for (const DataRun& run : runs->GetRuns())
            if (!run.IsSparse() && run.firstCluster >= 0 && run.length != 0)
                out.push_back({uint64_t(run.firstCluster), uint64_t(run.firstCluster) + run.length});
        return p;
    };
    std::vector<Run> deleted;
    WalkFileTreeBreadthFirst(partition, [&](CFileNode* node) {
        if (IsInSubtree(node, lost)) return;
        const auto* p = dynamic_cast<const CFATFileProperties*>(node->GetProperties());
        if (!p || !(p->GetState() & kFileStateDeleted)) return;
        runsOf(node, deleted);
    });
    if (deleted.empty()) return 0;
    // The runs that meet [a, b) are those beginning before b less those ending by a (each of which begins before
    // b too): counted from the beginnings and the ends sorted apart, however long any run is.
    std::vector<uint64_t> firsts, ends;
    std::vector<std::pair<uint64_t, uint64_t>> whole;
    for (const Run& r : deleted) {
        firsts.push_back(r.first);
        ends.push_back(r.end);
        whole.emplace_back(r.first, r.end);
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(ends.begin(), ends.end());
    std::sort(whole.begin(), whole.end());
    auto meeting = [&](const Run& r) {
        return size_t(std::lower_bound(firsts.begin(), firsts.end(), r.end) - firsts.begin()) -
               size_t(std::upper_bound(ends.begin(), ends.end(), r.first) - ends.begin());
    };
    uint64_t told = 0;
    WalkFileTreeBreadthFirst(lost, [&](CFileNode* node) {
        std::vector<Run> runs;
        CFATFileProperties* p = runsOf(node, runs);
        if (!p || runs.empty() || (p->GetState() & kFileStateCrossLinked)) return;
        bool met = false;
        if (runs.size() == 1) {
            const auto same = std::equal_range(whole.begin(), whole.end(), std::make_pair(runs[0].first, runs[0].end));
            met = meeting(runs[0]) > size_t(same.second - same.first);
        } else {
            met = std::any_of(runs.begin(), runs.end(), [&](const Run& r) { return meeting(r) != 0; });
        }
        if (!met) return;
        p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
        ++told;
    });
    return told;
}

} // namespace

namespace {
uint64_t TellLostFilesOverEachOther(const CFATBuildContext& context, const std::vector<CFileNode*>& lost,
                                    const IFATTable& table, const FATDirSectorSet& dirSectors);
uint64_t TellCutOffFilesInLiveClusters(const CFATBuildContext& context, CFileNode* partition, const IFATTable& table);
uint64_t TellDeletedFilesOfFoldersReadInPart(const CFATBuildContext& context, CFileNode* lost, const IFATTable& table);
} // namespace

// Whether an orphan folder (no folder of this volume names it, nor begins at the cluster its ".." names) whose
// "." entry this layout puts where it lies is a folder of another volume the scan found: that layout puts its
// "." cluster there too, and its parent's first sector, "." naming it, where ".." says. Two layouts of other
// cluster sizes can put one cluster in the same sector; only the parent tells whose folder it is. A folder this
// volume's table holds a chain for is its own.
bool OrphanFolderOfAnotherLayout(const CFATBuildContext& context, const IFATTable* table, uint32_t cluster,
                                 uint32_t parentCluster, const FATDirSectorSet& dirSectors,
                                 const FATFoundLayouts* otherLayouts)
{
    const FATVolumeGeometry& g = context.GetGeometry();
    if (!otherLayouts || parentCluster < 2 || parentCluster == kFATNoCluster || !context.IsDataCluster(cluster))
        return false;
    if (table && table->GetNextCluster(cluster) != fat::kNoInformation) return false;
    const uint64_t sector = context.ClusterToSector(cluster);
    auto folderStartsAt = [&](uint64_t at, uint32_t dot) {
        const auto found = std::lower_bound(dirSectors.begin(), dirSectors.end(), at,
                                            [](const FATDirSectorRecord& r, uint64_t v) { return r.sector < v; });
        return found != dirSectors.end() && found->sector == at && found->IsDirectoryStart() &&
               found->dotCluster == dot;
    };
    if (folderStartsAt(context.ClusterToSector(parentCluster), parentCluster)) return false;
    return std::any_of(otherLayouts->begin(), otherLayouts->end(), [&](const FATFoundLayout& l) {
        if (l.sectorsPerCluster == 0 || (l.dataStart == g.dataStart && l.sectorsPerCluster == g.sectorsPerCluster))
            return false;
        const auto sectorOf = [&](uint32_t c) { return l.dataStart + uint64_t(c - 2) * l.sectorsPerCluster; };
        return sectorOf(cluster) == sector && l.HoldsClusterStart(sector) &&
               l.HoldsClusterStart(sectorOf(parentCluster)) && folderStartsAt(sectorOf(parentCluster), parentCluster);
    });
}

// Whether the folder node mapped to a cluster is a deleted folder other than the one whose first sector lies
// there now: the ".." entry there names another parent than the deleted entry's folder. (Root is 0 there, or
// the root's cluster on FAT32.)
static bool FolderClusterTakenSince(const FATVolumeGeometry& g, CFileNode* mapped, uint32_t dotDotCluster)
{
    const IFileProperties* p = mapped ? mapped->GetProperties() : nullptr;
    const auto* fp = dynamic_cast<const CFATFileProperties*>(p);
    if (!fp || !(fp->GetState() & kFileStateDeleted) || (fp->GetState() & kFileStateTemporary)) return false;
    auto root = [&](uint32_t c) { return c == 0 || (g.type == kFsKindFat32 && c == g.rootCluster); };
    const uint32_t parent = fp->GetParentCluster();
    // A folder listed in a directory block whose own folder is not known has no parent to compare.
    if (parent == kFATNoCluster) return false;
    return parent != dotDotCluster && !(root(parent) && root(dotDotCluster));
}

CFileSystemNode* CompleteBuildTree(CFATBuildContext& context, IStorageDevice* device, const FATDirSectorSet& dirSectors,
                                   int index, bytes::ParseResult* result, const IFATTable* table,
                                   const FATFoundLayouts* otherLayouts)
{
    bytes::ParseCounters foreign;
    bytes::ParseStatus root = bytes::ParseStatus::Ok;
    // The verdict of the walk as it stands when the build returns.
    auto report = [&] {
        if (context.GetOverwrittenFiles() != 0)
            LogInfo("FAT: %" PRIu64 " deleted files lie in part or whole in clusters live files use now",
                    context.GetOverwrittenFiles());
        if (context.GetMendedNames() != 0)
            LogInfo("FAT: %" PRIu64 " directory entries with a damaged name (a first '.', a '/') were listed under a "
                    "mended name",
                    context.GetMendedNames());
        if (context.GetChainLostFiles() != 0)
            LogInfo("FAT: the clusters of %" PRIu64 " files lie where the table could not be read: saved as found, "
                    "told",
                    context.GetChainLostFiles());
        if (context.GetChainCutFiles() != 0)
            LogInfo("FAT: %" PRIu64 " files whose chain ends before their size, or runs into a free cluster, were "
                    "read on past its end: saved as found, told",
                    context.GetChainCutFiles());
        if (context.GetChainLongFiles() != 0)
            LogInfo("FAT: %" PRIu64 " files whose chain goes on past their size on a volume whose layout was "
                    "guessed were read up to their size: saved as found, told",
                    context.GetChainLongFiles());
        if (!result) return;
        *result = {};
        result->counters = context.GetCounters();
        result->counters.Add(foreign);
        result->Merge(root);
        if (result->counters.readFailures != 0) result->Merge(bytes::ParseStatus::IoFailure);
        if (context.IsCancelled()) result->Merge(bytes::ParseStatus::Cancelled);
    };
    IDIRBuildCallback& progress = CallbackOrQuiet(context.GetCallback());
    const FATVolumeGeometry& g = context.GetGeometry();
    CFileSystemNode* partition = context.MakePartitionNode(index);
    FATDirectoryQueue scratch;
    if (g.rootPresent) root = context.WalkRootDirectory(partition, scratch, true);
    auto& map = context.GetDirectoryMap();
    map[0] = partition;

    uint64_t low = g.dataStart;
    if (!g.rootPresent && g.type != kFsKindFat32) {
        // The fixed root of FAT12/16 lies just below the data start: up to 128 KiB of it is read as entries.
        const uint64_t rootArea = 131072 / uint64_t(context.GetSectorSize());
        low = g.dataStart > rootArea ? g.dataStart - rootArea : 0;
    }
    const auto [from, to] = RecordRange(dirSectors, low, g.start + g.sectorCount);
    if (from == to) {
        report();
        return partition;
    }
    // Where the FAT no longer links a folder's clusters, the scan's directory sectors tell where it goes on.
    context.SetDirectoryPartTest([&context, first = from, last = to](uint32_t cluster) {
        const uint64_t sector = context.ClusterToSector(cluster);
        auto found =
            std::lower_bound(first, last, sector, [](const FATDirSectorRecord& r, uint64_t s) { return r.sector < s; });
        return found != last && found->sector == sector && !found->IsDirectoryStart();
    });

    // The clusters that begin with the middle of a long name, and those that end with a name cut there, found
    // the first time a walk asks: the first sector of every directory part that starts a cluster, and the last
    // of every directory cluster, are read once.
    std::multimap<uint16_t, uint32_t> continuations; // checksum << 8 | sequence -> cluster
    std::map<uint16_t, size_t> cutNames;             // checksum << 8 | sequence -> clusters ending with it
    bool continuationsRead = false;
    context.SetLongNameContinuationLookup([&, first = from, last = to](uint8_t checksum, uint8_t sequence) {
        if (!continuationsRead) {
            continuationsRead = true;
            std::vector<uint8_t> sector(size_t(context.GetSectorSize()));
            for (auto it = first; it != last; ++it) {
                if (it->sector < g.dataStart) continue;
                const bool begins = !it->IsDirectoryStart() && context.IsClusterStart(it->sector);
                const bool ends = context.IsClusterStart(it->sector + 1);
                if ((!begins && !ends) || !device->ReadSectors(sector.data(), it->sector, 1)) continue;
                const std::span<const uint8_t> bytes(sector);
                const CFATDirEntry piece(bytes.first(fat::kDirEntrySize));
                // A piece without the mark of a name's last piece continues a name begun elsewhere.
                if (begins && piece.IsLongNameEntry() && !piece.IsDeleted() && (piece.Bytes()[0] & 0x40) == 0)
                    continuations.emplace(uint16_t(piece.GetLongNameChecksum() << 8 | (piece.Bytes()[0] & 0x1F)),
                                          context.SectorToCluster(it->sector));
                // A piece in the last slot whose name goes on past it (any piece but its first) is cut there.
                const CFATDirEntry end(bytes.last(fat::kDirEntrySize));
                if (ends && end.IsLongNameEntry() && !end.IsDeleted() && (end.Bytes()[0] & 0x1F) > 1)
                    ++cutNames[uint16_t(end.GetLongNameChecksum() << 8 | (end.Bytes()[0] & 0x1F))];
            }
        }
        FATLongNameContinuations found;
        const auto [a, b] = continuations.equal_range(uint16_t(checksum << 8 | sequence));
        for (auto it = a; it != b; ++it) found.clusters.push_back(it->second);
        if (const auto cut = cutNames.find(uint16_t(checksum << 8 | (sequence + 1))); cut != cutNames.end())
            found.cutNames = cut->second;
        return found;
    });

    // A root the build does not know is read from the directory sectors below the data start, each run of
    // consecutive ones as one folder: a run any sector of which lists files this layout cannot hold is of
    // another volume (the one formatted over this one, or the present one when this is the old) and is told,
    // not read as this volume's root.
    std::set<uint64_t> foreignRootSectors;
    // Sectors below the data start from a folder's first sector on, or from a sector of a folder of a volume made
    // over this one (whose data begins lower): never this volume's root.
    std::set<uint64_t> folderBelowDataStart;
    // The folders of a volume made over this one, read by its own walk, whose clusters lie below this one's data
    // start: their later clusters hold no "." entry, and are not this volume's root either.
    std::vector<NewerVolume> newerVolumes;
    if (!table && otherLayouts && from != to && from->sector < g.dataStart)
        newerVolumes = NewerVolumesOver(device, g, *otherLayouts, &dirSectors);
    auto inNewerFolder = [&](uint64_t sector) {
        return std::any_of(newerVolumes.begin(), newerVolumes.end(),
                           [&](const NewerVolume& v) { return v.HoldsFolderSector(sector); });
    };
    // Below the data start of a volume known only from its folders, the boot sector, tables and root of a volume
    // found by its boot sector and a table copy are that volume's: it wrote them over whatever lay there before.
    // Its root is read by its own build, never as this one's with this layout.
    auto newerSystemArea = [&](uint64_t sector) {
        return (!g.rootPresent || g.rootSeenByScan) && InSystemAreaOfNewerVolume(otherLayouts, sector);
    };
    {
        std::vector<uint8_t> sector(size_t(context.GetSectorSize()));
        for (auto run = from; run != to && run->sector < g.dataStart;) {
            auto end = std::next(run);
            while (end != to && end->sector < g.dataStart && end->sector == std::prev(end)->sector + 1) ++end;
            // A fixed root holds no "." entry: from a sector that begins a folder, or lies in one a newer volume's
            // walk read, on, the run is that folder's.
            const auto rootEnd = std::find_if(
                run, end, [&](const FATDirSectorRecord& r) { return r.IsDirectoryStart() || inNewerFolder(r.sector); });
            if (rootEnd != end) {
                LogInfo("FAT: directory sectors %" PRIu64 " to %" PRIu64 " below the data start are a folder's (its "
                        "first sector, or a volume made over this one reads them as its folder): not read as this "
                        "volume's root",
                        rootEnd->sector, std::prev(end)->sector);
                for (auto it = rootEnd; it != end; ++it) folderBelowDataStart.insert(it->sector);
            }
            if (rootEnd != run) {
                // The run is judged whole: the files of one sector are too few to show a layout.
                std::vector<uint8_t> entries;
                for (auto it = run; it != rootEnd; ++it)
                    if (device->ReadSectors(sector.data(), it->sector, 1))
                        entries.insert(entries.end(), sector.begin(), sector.end());
                // A root that lists a folder whose first sector lies where this layout puts it, its "." entry
                // naming that cluster, is this layout's whatever its files seem to show (a fragmented live file
                // read as one run can look like one written with larger clusters).
                const bool foreignRun = !BlockAnchoredInLayout(context, table, entries, 0, from, to) &&
                                        (BlockOfAnotherLayout(context, table, entries,
                                                              AnotherLayoutSeen(context, from, to, otherLayouts)) ||
                                         AnchoredInAnotherLayout(context, entries, dirSectors, otherLayouts));
                if (foreignRun) {
                    LogInfo("FAT: directory sectors %" PRIu64 " to %" PRIu64 " below the data start list files this "
                            "layout cannot hold: not read as this volume's root",
                            run->sector, std::prev(rootEnd)->sector);
                    for (auto it = run; it != rootEnd; ++it) foreignRootSectors.insert(it->sector);
                }
            }
            run = end;
        }
    }

    progress.Begin(kFATTextBuildingNormalFiles, int(std::min<ptrdiff_t>(to - from, INT32_MAX)));
    for (auto it = from; it != to && !context.IsCancelled(); ++it) {
        progress.Step(1);
        if (it->sector < g.dataStart) {
            if (newerSystemArea(it->sector)) continue;
            // Read with this layout, the files of a newer volume's root would be saved with this one's bytes.
            if (const NewerRootArea newer =
                    table ? NewerRootArea::None : InRootAreaOfVolumeWithoutBoot(otherLayouts, it->sector);
                newer != NewerRootArea::None) {
                LogInfo("FAT: directory sector %" PRIu64 " lies in the root of a volume made over this one, "
                        "found by its table copies alone: not read as this volume's root%s",
                        it->sector, newer == NewerRootArea::ReadByOther ? "; another volume found reads it" : "");
                if (newer == NewerRootArea::ReadByNone) ++foreign.directoryBlocksLost;
                continue;
            }
            if (foreignRootSectors.count(it->sector)) {
                ++foreign.directoryBlocksLost;
                continue;
            }
            if (folderBelowDataStart.count(it->sector)) {
                // A volume found beside this one reads the folder (its walk did, or its layout begins a cluster
                // there); else its names are missing here, and told.
                if (!inNewerFolder(it->sector) &&
                    !(it->IsDirectoryStart() && ReadByAnotherLayout(otherLayouts, it->sector)))
                    ++foreign.directoryBlocksLost;
                continue;
            }
            context.ProcessRootAreaSector(it->sector);
            continue;
        }
        if (!it->IsDirectoryStart()) continue;
        const uint32_t cluster = it->dotCluster;
        if (context.SectorToCluster(it->sector) != cluster || !context.IsClusterStart(it->sector)) {
            // The first cluster of a folder of another layout (a volume formatted over): not read with this one.
            // Unless a volume found beside this one reads it, its names are missing here and told.
            if (!ReadByAnotherLayout(otherLayouts, it->sector)) {
                LogInfo("FAT: folder at sector %" PRIu64 " (its first cluster %u) belongs to another layout that no "
                        "volume found reads: not read with this one's",
                        it->sector, cluster);
                ++foreign.directoryBlocksLost;
            }
            continue;
        }
        ReleaseTrace("Build Cluster %u Sector %" PRIu64, cluster, it->sector);
        CFileNode* node;
        auto found = map.find(cluster);
        if (found != map.end() && FolderClusterTakenSince(g, found->second, it->dotDotCluster)) {
            // A deleted folder's entry names this cluster, but the folder here names another parent: the cluster
            // went to a folder made since, whose live files hold their chains in the table. Read it as that
            // folder (its own entry, when found, takes the place), not as the deleted one's.
            ReleaseTrace("Folder cluster %u at sector %" PRIu64 " was a deleted folder's and is another's now", cluster,
                         it->sector);
            found = map.end();
        }
        if (found != map.end()) {
            node = found->second;
        } else {
            // Until the layout hangs it in the tree, the map holds it (and FreeBuildTree frees it).
            node = CFATBuildContext::MakePlaceholderDirNode(cluster, it->dotDotCluster).release();
            map[cluster] = node;
        }
        FATDirectoryQueue walked;
        if (context.WalkClusterChain(node, cluster, walked, false, true) == bytes::ParseStatus::Cancelled) break;
    }
    // A folder in use that an entry names but whose first sector the scan did not see begin a folder (wiped,
    // unreadable) is read through its chain: the rest of its entries are its own, not lost clusters'. So is a
    // deleted one whose start a later file's bytes cover. Each round reads the folders the one before found; a few
    // rounds are as deep as such damage goes.
    constexpr int kUnreadFolderRounds = 64;
    int rounds = 0;
    for (bool more = true; more && !context.IsCancelled() && rounds < kUnreadFolderRounds; ++rounds) {
        more = false;
        std::vector<std::pair<uint32_t, CFileNode*>> unread;
        for (const auto& [cluster, node] : map) {
            const CFATFileProperties* p = FATProps(node);
            if (node == partition || !p || (p->GetState() & kFileStateTemporary) || !context.IsDataCluster(cluster) ||
                context.GetVisitedClusters().count(cluster))
                continue;
            // A deleted folder the scan did not see begin is read only where a later file wrote a few bytes over
            // its "." and "..", and the rest of its first cluster still reads as its deleted entries.
            if ((p->GetState() & kFileStateDeleted) && !context.DeletedFolderPastLaterFile(cluster)) continue;
            unread.emplace_back(cluster, node);
        }
        for (const auto& [cluster, node] : unread) {
            if (context.GetVisitedClusters().count(cluster)) continue;
            FATDirectoryQueue walked;
            if (context.WalkClusterChain(node, cluster, walked, false, true) == bytes::ParseStatus::Cancelled) break;
            more = more || !walked.empty();
        }
    }
    progress.Finish();

    if (!context.IsCancelled()) {
        progress.Begin(kFATTextBuildingLayout, int(std::min<size_t>(map.size(), INT32_MAX)));
        CFileNode* lost = nullptr;
        auto lostFolders = [&] {
            if (!lost) lost = partition->AddChild(CFATBuildContext::MakeLostFoldersNode().release());
            return lost;
        };
        // Orphan folders that another volume the scan found reads (see OrphanFolderOfAnotherLayout).
        std::vector<std::pair<uint32_t, CFileNode*>> othersFolders;
        for (auto& [cluster, node] : map) {
            progress.Step(1);
            if (node == partition || node->GetParent()) continue;
            const CFATFileProperties* p = FATProps(node);
            const uint32_t parentCluster = p ? p->GetParentCluster() : kFATNoCluster;
            if (parentCluster == kFATNoCluster) continue;
            auto parent = map.find(parentCluster);
            // A parent inside this folder's own subtree would hang the folder below itself.
            if (parent != map.end() && !IsInSubtree(parent->second, node)) {
                parent->second->AddChild(node);
                continue;
            }
            lostFolders()->AddChild(node);
            if ((p->GetState() & kFileStateTemporary) &&
                OrphanFolderOfAnotherLayout(context, table, cluster, parentCluster, dirSectors, otherLayouts))
                othersFolders.emplace_back(cluster, node);
        }
        // Told once every folder hangs where it goes: the folders below them are theirs too.
        for (const auto& [cluster, node] : othersFolders) {
            const uint64_t told = TellFilesUnvouched(node);
            LogInfo("FAT: folder at sector %" PRIu64 " (cluster %u) lies where another volume found puts it, below "
                    "a folder of that volume's, which reads it: its %" PRIu64 " files read with this layout are saved "
                    "as found and told",
                    context.ClusterToSector(cluster), cluster, told);
        }
        progress.Finish();
        // Every folder is read and hangs where it goes: the files and folders read as live ones in a folder read
        // before the entry naming it are listed as live, as a walk from the root lists them, before the checks
        // below ask which files are live.
        if (const uint64_t listed = context.ListReadAsLive(partition))
            DebugTrace("FAT: %" PRIu64 " files and folders read before the entry naming their folder are live", listed);
        context.SetLostFoldersNode(lostFolders());
        BuildLostClusters(context, device, lostFolders(), dirSectors, table, &foreign, otherLayouts);
        context.SetLostFoldersNode(nullptr);
        if (table && lost) {
            if (const uint64_t told = TellLostFilesUnderDeletedOnes(partition, lost))
                LogInfo("FAT: %" PRIu64 " files of lost folders lie in part or whole where a deleted file this "
                        "volume lists was written since: saved as found and told",
                        told);
        }
        if (table && lost) {
            // Folders found by their "." entry alone whose ".." names the root hang there, not under the lost
            // folders: with no entry in the root this table reads, they are lost folders all the same.
            std::vector<CFileNode*> orphans{lost};
            for (CFileNode* child = partition->GetFirstChild(); child; child = child->GetNextSibling())
                if (child != lost && IsDirectoryNode(child) &&
                    (child->GetProperties()->GetState() & kFileStateTemporary))
                    orphans.push_back(child);
            if (const uint64_t told = TellLostFilesOverEachOther(context, orphans, *table, dirSectors))
                LogInfo("FAT: %" PRIu64 " files of lost folders whose clusters are a guess reach over another's "
                        "first cluster or a folder's entries, or lie where another's run went (fragmented, or "
                        "written over since): saved as found and told",
                        told);
            if (const uint64_t told = TellCutOffFilesInLiveClusters(context, partition, *table))
                LogInfo("FAT: %" PRIu64 " files of lost folders hold a chain of this volume's table that a folder's "
                        "entries or a live file this volume lists lie in (a volume formatted over with this "
                        "layout, whose clusters went to them since): saved as found and told",
                        told);
            if (const uint64_t told = TellDeletedFilesOfFoldersReadInPart(context, lost, *table))
                LogInfo("FAT: %" PRIu64 " deleted files of lost folder clusters whose folder's first cluster went "
                        "unread may have given their clusters to a live file listed there: saved as found and told",
                        told);
        }

        progress.Begin(kFATTextFixingDirectories, 100);
        std::deque<CFileNode*> queue{partition};
        uint64_t done = 0, lastPercent = 0;
        while (!queue.empty()) {
            CFileNode* folder = queue.front();
            queue.pop_front();
            if (++done > 5) {
                const uint64_t percent = done * 100 / (done + queue.size());
                if (percent > lastPercent) {
                    lastPercent = percent;
                    if (progress.SetPos(int(percent)) == -1) context.Cancel();
                }
            }
            FixPlaceholderDirectories(folder);
            for (CFileNode* child = folder->GetFirstChild(); child; child = child->GetNextSibling())
                if (IsDirectoryNode(child)) queue.push_back(child);
        }
        progress.Finish();
    }
    report();
    if (context.IsCancelled()) {
        context.FreeBuildTree(partition);
        return nullptr;
    }
    return partition;
}

namespace {

// See TellFilesOverOtherFiles. Claims are sorted by where they begin; every file of a claim appears once.
// folderIn(from, to) gives the first cluster of [from, to) that holds a folder's entries (to when none does).
template <typename Claim, typename FolderIn>
void TellDeletedFilesUnderLiveOnes(const CFATBuildContext& context, const std::vector<Claim>& claims,
                                   const FolderIn& folderIn, std::set<CFATFileProperties*>& doubtful)
{
    const auto folderAt = [&](const Claim& c) { return folderIn(c.first, c.end); };
    std::vector<const Claim*> live;
    uint64_t longest = 0;
    for (const Claim& c : claims) {
        longest = std::max(longest, c.end - c.first);
        if (!context.IsEntryDeleted(c.file)) live.push_back(&c);
    }
    if (live.empty()) return;
    // What each live file holds for sure: its run up to where the next live file, or a folder, begins.
    std::vector<std::pair<uint64_t, uint64_t>> held;
    std::vector<bool> overFolder;
    for (size_t i = 0; i < live.size(); ++i) {
        const uint64_t end = i + 1 < live.size() ? std::min(live[i]->end, live[i + 1]->first) : live[i]->end;
        const uint64_t folder = folderAt(*live[i]);
        overFolder.push_back(folder < end);
        held.emplace_back(live[i]->first, std::max(live[i]->first + 1, std::min(end, folder)));
    }
    // The live files that went on elsewhere: their run meets the next live file's or a folder's entries (two live
    // entries of one first cluster are one file listed twice, or a cross-link: nothing says which), or they were
    // written where a smaller deleted file began, filled the room it left and went on.
    std::vector<size_t> wentOn;
    for (size_t i = 0; i < live.size(); ++i) {
        const Claim& f = *live[i];
        const bool meetsNext =
            (i + 1 < live.size() && f.end > live[i + 1]->first && f.first != live[i + 1]->first) || overFolder[i];
        bool fillsSmallerHole = false;
        for (auto c = std::lower_bound(claims.begin(), claims.end(), f.first,
                                       [](const Claim&x, uint64_t v) { return x.first < v; });
             c != claims.end() && c->first == f.first; ++c)
            fillsSmallerHole |= c->end < f.end && c->file != f.file && context.IsEntryDeleted(c->file);
        if (meetsNext || fillsSmallerHole) wentOn.push_back(i);
    }
    // The clusters live[i] got as the writer gave them: from its first one on, passing over those the later live
    // files hold (each of those is told already, being met), those holding a folder's entries (a file written
    // over them would have left none there) and those of others (disjoint runs, by where they begin).
    using Runs = std::set<std::pair<uint64_t, uint64_t>>;
    const auto clustersOf = [&](size_t i, const Runs& others) {
        std::vector<std::pair<uint64_t, uint64_t>> taken;
        uint64_t left = live[i]->end - live[i]->first, at = live[i]->first;
        const auto takeBefore = [&](uint64_t stop) {
            while (left != 0 && at < stop) {
                const uint64_t folder = folderIn(at, std::min(stop, at + left));
                if (folder != at) taken.emplace_back(at, folder);
                left -= folder - at;
                at = folder == at ? at + 1 : folder;
            }
        };
        auto other = others.lower_bound({at, 0});
        if (other != others.begin() && std::prev(other)->second > at) --other;
        size_t j = i + 1;
        // takeBefore counts `left` down; the loop ends when it is spent or nothing lies ahead.
        for (;;) {
            if (left == 0) break;
            const bool heldFirst = j < held.size() && (other == others.end() || held[j].first <= other->first);
            if (!heldFirst && other == others.end()) {
                takeBefore(std::numeric_limits<uint64_t>::max());
                break;
            }
            const std::pair<uint64_t, uint64_t> next = heldFirst ? held[j++] : *other++;
            takeBefore(next.first);
            at = std::max(at, next.second);
        }
        return taken;
    };
    const auto tellDeletedIn = [&](const Claim& f, const std::vector<std::pair<uint64_t, uint64_t>>& taken) {
        for (const auto& [from, to] : taken) {
            const auto begin = std::lower_bound(claims.begin(), claims.end(), from > longest ? from - longest : 0,
                                                [](const Claim& c, uint64_t v) { return c.first < v; });
            for (auto c = begin; c != claims.end() && c->first < to; ++c)
                if (c->end > from && c->file != f.file && context.IsEntryDeleted(c->file)) doubtful.insert(c->file);
        }
    };
    for (const size_t i : wentOn) {
        const Claim& f = *live[i];
        tellDeletedIn(f, clustersOf(i, {}));
        // Where no live file held the clusters between, the writer may have passed over files deleted later:
        // a deleted file of the same folder lying past what the live one surely holds may have given it
        // clusters as well (files of one folder are mostly written together).
        for (auto c = std::upper_bound(claims.begin(), claims.end(), held[i].second - 1,
                                       [](uint64_t v, const Claim&x) { return v < x.first; });
             c != claims.end(); ++c)
            if (c->folder == f.folder && c->file != f.file && context.IsEntryDeleted(c->file)) doubtful.insert(c->file);
    }
    // Several of them went on in the clusters no live file holds, each past those the ones written before it
    // took. Which was written first is not known (the times of entries written together are alike): taken by
    // where they begin, each passes over what the earlier ones got, so that together they reach as far as the
    // clusters they needed do.
    if (wentOn.size() < 2) return;
    Runs earlier;
    for (const size_t i : wentOn) {
        const std::vector<std::pair<uint64_t, uint64_t>> taken = clustersOf(i, earlier);
        tellDeletedIn(*live[i], taken);
        earlier.insert(taken.begin(), taken.end());
    }
}

// One run of a file whose clusters are a guess (one run from its first cluster), and the folder listing it.
struct GuessedClaim {
    uint64_t first, end;
    CFATFileProperties* file;
    const CFileNode* folder;
};

// The runs of the files below trees (with data, not folders) that take accepts, sorted by where they begin.
template <typename Take>
std::vector<GuessedClaim> GuessedClaimsBelow(const std::vector<CFileNode*>& trees, const Take& take)
{
    std::vector<GuessedClaim> claims;
    for (CFileNode* tree : trees)
        WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
            auto* p = dynamic_cast<CFATFileProperties*>(node->GetProperties());
            if (!p || (p->GetAttributes() & fat::kAttrDirectory) || p->GetSize() == 0 || !take(*p)) return;
            const std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
            if (!runs) return;
            for (const DataRun& run : runs->GetRuns())
                if (!run.IsSparse() && run.firstCluster >= 0 && run.length != 0)
                    claims.push_back(
                        {uint64_t(run.firstCluster), uint64_t(run.firstCluster) + run.length, p, node->GetParent()});
        });
    std::sort(claims.begin(), claims.end(),
              [](const GuessedClaim& a, const GuessedClaim& b) { return a.first < b.first; });
    return claims;
}

// The files of claims (sorted by where they begin) that cannot be vouched for: their runs meet others' as
// told below, reach over a folder's entries, or lie where a live file's writer went on (see
// TellDeletedFilesUnderLiveOnes).
//
// Where runs meet, the first cluster a live entry names is that file's own: a file is told when its run reaches
// over another file's first cluster (it went on elsewhere, round that file, or was written over it after that
// one was deleted), when its entry is deleted and another's run meets its own (it may have given its clusters
// up), or when another live file begins at its first cluster (two live entries naming one cluster cross). A
// live file whose first cluster lies in another's run keeps its state; without the table, only where its own run
// ends right where a folder, or another file not written before it, begins.
std::set<CFATFileProperties*> DoubtfulGuessedClaims(const CFATBuildContext& context,
                                                    const std::vector<GuessedClaim>& claims, const FATVolumeGeometry& g,
                                                    const FATDirSectorSet& dirSectors, bool withoutTable)
{
    std::set<CFATFileProperties*> doubtful;
    const auto deleted = [&](const GuessedClaim& c) { return context.IsEntryDeleted(c.file); };
    // One file listed twice (in two folders, or one folder read twice) begins alike with the same size, its
    // entries live or deleted alike: a deleted entry of the size and first cluster of a live one may have given
    // that cluster up to it.
    const auto sameFile = [&](const GuessedClaim& a, const GuessedClaim& b) {
        return a.file == b.file || (a.file->GetFirstCluster() == b.file->GetFirstCluster() &&
                                    a.file->GetSize() == b.file->GetSize() && deleted(a) == deleted(b));
    };
    // A file met by a run of another file that began before it: the two furthest ends of distinct files so far
    // are kept, so that one of them is another file's. A deleted one is told; a live one is judged below.
    std::vector<const GuessedClaim*> liveInside;
    const GuessedClaim* furthest = nullptr;
    const GuessedClaim* second = nullptr;
    for (size_t i = 0; i < claims.size(); ++i) {
        const GuessedClaim& x = claims[i];
        const GuessedClaim* other = furthest && !sameFile(*furthest, x) ? furthest : second;
        if (other && x.first < other->end && other->first < x.first) {
            if (deleted(x))
                doubtful.insert(x.file);
            else
                liveInside.push_back(&x);
        }
        if (!furthest || x.end > furthest->end) {
            if (furthest && !sameFile(*furthest, x)) second = furthest;
            furthest = &x;
        } else if (!sameFile(*furthest, x) && (!second || x.end > second->end)) {
            second = &x;
        }
    }
    for (size_t i = 0; i < claims.size();) {
        // The runs that begin alike: where they are of more than one file, a deleted one gave up the cluster
        // to another (or all were deleted), and live ones of more than one file cross.
        size_t j = i + 1;
        while (j < claims.size() && claims[j].first == claims[i].first) ++j;
        const GuessedClaim* firstLive = nullptr;
        bool severalFiles = false, severalLive = false;
        for (size_t k = i; k < j; ++k) {
            severalFiles |= !sameFile(claims[i], claims[k]);
            if (deleted(claims[k])) continue;
            if (!firstLive)
                firstLive = &claims[k];
            else
                severalLive |= !sameFile(*firstLive, claims[k]);
        }
        for (size_t k = i; k < j && severalFiles; ++k)
            if (deleted(claims[k]) || severalLive) doubtful.insert(claims[k].file);
        // A live file that took the first cluster of a smaller deleted one filled the room it left and went on,
        // perhaps elsewhere: judged as one beginning inside another's run.
        for (size_t k = i; k < j && severalFiles && !severalLive; ++k)
            if (!deleted(claims[k]) &&
                std::any_of(claims.begin() + ptrdiff_t(i), claims.begin() + ptrdiff_t(j),
                            [&](const GuessedClaim& d) { return deleted(d) && d.end < claims[k].end; }))
                liveInside.push_back(&claims[k]);
        // The first run of another file beginning inside one's run: that one reaches over its first cluster,
        // and it, deleted, was written over or gave its clusters up.
        for (size_t k = i; k < j; ++k) {
            for (size_t next = j; next < claims.size() && claims[next].first < claims[k].end; ++next) {
                if (sameFile(claims[k], claims[next])) continue;
                doubtful.insert(claims[k].file);
                if (deleted(claims[next])) doubtful.insert(claims[next].file);
                break;
            }
        }
        i = j;
    }
    // The sectors the scan took for directory entries that hold no more than the last bytes of a file read as
    // one run (see HoldsOnlyFileTail): a photo's last few bytes and the zeros after them read as one entry.
    std::set<uint64_t> tails;
    {
        std::map<const CFATFileProperties*, int> runsOf;
        for (const GuessedClaim& c : claims) ++runsOf[c.file];
        const uint64_t sectorSize = uint64_t(context.GetSectorSize());
        for (const GuessedClaim& c : claims) {
            const uint64_t size = c.file->GetSize();
            if (runsOf[c.file] != 1 || size == 0 || sectorSize == 0) continue;
            const uint64_t last = g.dataStart + c.first * g.sectorsPerCluster + (size - 1) / sectorSize;
            const auto [low, high] = RecordRange(dirSectors, last, last + 1);
            if (low != high && context.HoldsOnlyFileTail(last, (size - 1) % sectorSize + 1)) tails.insert(last);
        }
    }
    // The first cluster of [from, to) that holds a folder's entries (to when none does).
    const auto folderIn = [&](uint64_t from, uint64_t to) {
        const uint64_t first = g.dataStart + from * g.sectorsPerCluster;
        auto [low, high] = RecordRange(dirSectors, first, g.dataStart + to * g.sectorsPerCluster);
        while (low != high && tails.count(low->sector)) ++low;
        return low == high ? to : from + (low->sector - first) / g.sectorsPerCluster;
    };
    // Without the table, a live file beginning inside another's run (or where a smaller deleted one began) lies
    // where files were cut in pieces: its own run is vouched for only where the next file's first cluster, or a
    // folder's entries, begin right where it ends (it was written whole before them); otherwise it may go on
    // elsewhere too, round a file whose entry went unread. A file beginning there whose entry is older than its
    // own says nothing of that: it lay there already, and the clusters between may have been held then by a
    // file whose entry went unread since.
    const auto nextWrittenSince = [&](const GuessedClaim& c) {
        const auto from = std::lower_bound(claims.begin(), claims.end(), c.end,
                                           [](const GuessedClaim& x, uint64_t v) { return x.first < v; });
        for (auto next = from; next != claims.end() && next->first == c.end; ++next)
            if (CompareAge(*next->file, *c.file) >= 0) return true;
        return false;
    };
    for (const GuessedClaim* c : liveInside)
        if (withoutTable && !nextWrittenSince(*c) && folderIn(c->end, c->end + 1) != c->end) doubtful.insert(c->file);
    TellDeletedFilesUnderLiveOnes(context, claims, folderIn, doubtful);
    for (const GuessedClaim& c : claims)
        if (folderIn(c.first, c.end) != c.end) doubtful.insert(c.file);
    return doubtful;
}

uint64_t TellDoubtful(const std::set<CFATFileProperties*>& doubtful)
{
    uint64_t told = 0;
    for (CFATFileProperties* p : doubtful) {
        if (p->GetState() & kFileStateCrossLinked) continue;
        p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
        ++told;
    }
    return told;
}

// Files of a volume read without its table: each is read from its first cluster on, as one run. Where one's run
// reaches over the first cluster of another, it is not whole: it was fragmented around that file, or written
// over it after that one was deleted. The first cluster a live entry names is its file's own: the file beginning
// there keeps its state where its own run ends right where a folder or a file not older begins, unless its entry is
// deleted (it may have given the cluster up) or another live entry names the same cluster (both are told). A run
// over a sector the scan found holding directory entries is not whole either (the file went on elsewhere, or a
// folder was written over it).
//
// A file whose entry is live and whose run meets another live file's went on past it: the writer gave it the
// clusters no live file held, from its first cluster on. A deleted file in those clusters, or past it in the
// same folder, may have given them up to it (a file live when the volume was last used beats one deleted
// before): that one is told too.
//
// A deleted file whose run holds the first cluster of a deleted folder shared that cluster with it: one of the
// two was written after the other was deleted, and whatever took the cluster after the later one is not known
// without the table (a file fragmented around others goes on in clusters no live file holds). It is told too.
uint64_t TellFilesOverOtherFiles(const CFATBuildContext& context, CFileSystemNode* tree, const FATVolumeGeometry& g,
                                 const FATDirSectorSet& dirSectors)
{
    const std::vector<GuessedClaim> claims = GuessedClaimsBelow({tree}, [](const CFATFileProperties&) { return true; });
    std::set<CFATFileProperties*> doubtful = DoubtfulGuessedClaims(context, claims, g, dirSectors, true);
    const std::set<uint32_t>& folders = context.GetDeletedFolderClusters();
    for (const GuessedClaim& c : claims) {
        if (!context.IsEntryDeleted(c.file)) continue;
        // Runs count clusters from the data start; folder entries name them from 2.
        const auto folder = folders.lower_bound(uint32_t(std::min<uint64_t>(c.first + 2, 0xFFFFFFFFull)));
        if (folder != folders.end() && uint64_t(*folder) < c.end + 2) doubtful.insert(c.file);
    }
    return TellDoubtful(doubtful);
}

// Files of lost folders read with this volume's table whose first cluster the table leaves free: files of a
// volume formatted over, or deleted with their folder, whose clusters are a guess as they are without the table
// (one run from the first cluster, passing over the chains the table holds). Where those runs meet, they are
// judged as without the table (see DoubtfulGuessedClaims).
uint64_t TellLostFilesOverEachOther(const CFATBuildContext& context, const std::vector<CFileNode*>& lost,
                                    const IFATTable& table, const FATDirSectorSet& dirSectors)
{
    // A file told already (written over by a file this volume lists) holds no clusters against the others.
    const std::vector<GuessedClaim> claims = GuessedClaimsBelow(lost, [&](const CFATFileProperties& p) {
        return !(p.GetState() & kFileStateCrossLinked) &&
               table.GetNextCluster(p.GetFirstCluster()) == fat::kNoInformation;
    });
    return TellDoubtful(DoubtfulGuessedClaims(context, claims, context.GetGeometry(), dirSectors, false));
}

// Live entries of folders cut off from the root (found by their clusters alone, or below such a one) whose first
// cluster begins a chain of this volume's table that ends with their size are read through it as their own. A
// volume formatted again with this layout hands out the same clusters: a folder or file it made since holds such
// a chain too, and a chain of one cluster fits any small file. Where a cluster of the chain holds a folder's
// entries a walk read, or lies in a chain of a live file reached from the root, the bytes are that folder's or
// that file's: the cut-off file is saved as found and told.
uint64_t TellCutOffFilesInLiveClusters(const CFATBuildContext& context, CFileNode* partition, const IFATTable& table)
{
    // Counted from the data start, as runs are.
    std::vector<bool> held(context.GetClusterBitmap().size(), false);
    auto mark = [&](const IDataRunList& runs) {
        for (const DataRun& run : runs.GetRuns())
            for (uint64_t j = 0; !run.IsSparse() && run.firstCluster >= 0 && j < run.length; ++j)
                if (uint64_t(run.firstCluster) + j < held.size()) held[size_t(uint64_t(run.firstCluster) + j)] = true;
    };
    auto holds = [&](const IDataRunList& runs) {
        for (const DataRun& run : runs.GetRuns())
            for (uint64_t j = 0; !run.IsSparse() && run.firstCluster >= 0 && j < run.length; ++j)
                if (uint64_t(run.firstCluster) + j < held.size() && held[size_t(uint64_t(run.firstCluster) + j)])
                    return true;
        return false;
    };
    for (const uint32_t cluster : context.GetVisitedClusters())
        if (cluster >= 2 && cluster - 2 < held.size()) held[cluster - 2] = true;
    std::vector<CFATFileProperties*> cutOff;
    std::vector<std::pair<CFileNode*, bool>> stack;
    for (CFileNode* child = partition->GetFirstChild(); child; child = child->GetNextSibling())
        stack.emplace_back(child, false);
    while (!stack.empty()) {
        const auto [node, below] = stack.back();
        stack.pop_back();
        auto* p = dynamic_cast<CFATFileProperties*>(node->GetProperties());
        if (p && (p->GetAttributes() & fat::kAttrDirectory)) {
            const bool placeholder = below || (p->GetState() & kFileStateTemporary);
            for (CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
                stack.emplace_back(child, placeholder);
            continue;
        }
        if (!p || p->GetSize() == 0) continue;
        if (below) {
            if (!(p->GetState() & kFileStateCrossLinked) && !context.IsEntryDeleted(p) &&
                table.GetNextCluster(p->GetFirstCluster()) != fat::kNoInformation)
                cutOff.push_back(p);
            continue;
        }
        if (p->GetState() & (kFileStateDeleted | kFileStateTemporary)) continue;
        if (const std::unique_ptr<IDataRunList> runs(p->GetDataRunList()); runs) mark(*runs);
    }
    uint64_t told = 0;
    for (CFATFileProperties* p : cutOff) {
        const std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
        if (!runs || !holds(*runs)) continue;
        p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
        ++told;
    }
    return told;
}

// A lost folder cluster found by its entries alone (no "." there) is a later cluster of a folder whose first one,
// and maybe others, went unread. Where it lists a live file whose first cluster the table leaves free, the folder
// is of a volume formatted over (or removed whole): the live files listed in its unread clusters held clusters
// that no table shows and nothing read tells. A deleted file of that folder whose first cluster the table leaves
// free may have given its clusters to one of them (files of one folder are mostly written together, and a file
// written after another was deleted takes the clusters that one left): it is saved as found and told.
uint64_t TellDeletedFilesOfFoldersReadInPart(const CFATBuildContext& context, CFileNode* lost, const IFATTable& table)
{
    const auto isFile = [](const CFATFileProperties* p) {
        return p && !(p->GetAttributes() & fat::kAttrDirectory) && p->GetSize() != 0;
    };
    const auto freeInTable = [&](const CFATFileProperties* p) {
        return table.GetNextCluster(p->GetFirstCluster()) == fat::kNoInformation;
    };
    uint64_t told = 0;
    for (CFileNode* block = lost->GetFirstChild(); block; block = block->GetNextSibling()) {
        const CFATFileProperties* b = FATProps(block);
        if (!b || !(b->GetAttributes() & fat::kAttrDirectory) || b->GetFirstCluster() != kFATNoCluster) continue;
        bool olderLive = false;
        for (CFileNode* child = block->GetFirstChild(); child && !olderLive; child = child->GetNextSibling()) {
            const CFATFileProperties* p = FATProps(child);
            olderLive = isFile(p) && !context.IsEntryDeleted(p) && freeInTable(p);
        }
        if (!olderLive) continue;
        for (CFileNode* child = block->GetFirstChild(); child; child = child->GetNextSibling()) {
            CFATFileProperties* p = FATProps(child);
            if (!isFile(p) || !context.IsEntryDeleted(p) || !freeInTable(p) || (p->GetState() & kFileStateCrossLinked))
                continue;
            p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
            ++told;
        }
    }
    return told;
}

// Whether the root went on past its last sector read: that sector holds no end marker, and the next one, still
// below the data start, was not read as root and is not all zeros (an end marker too). Whatever wrote that
// sector (a volume of any kind made over this one, its metadata or its files) took the entries that lay there.
// A sector that cannot be read does not show the root ended either.
bool RootGoesOnOverWrittenSector(IStorageDevice* device, int32_t sectorSize, uint64_t last)
{
    if (!device) return false;
    std::vector<uint8_t> sector(static_cast<size_t>(sectorSize));
    if (!device->ReadSectors(sector.data(), last, 1)) return true;
    for (size_t at = 0; at + fat::kDirEntrySize <= sector.size(); at += fat::kDirEntrySize)
        if (CFATDirEntry(std::span<const uint8_t>(sector).subspan(at, fat::kDirEntrySize)).IsEndMarker()) return false;
    if (!device->ReadSectors(sector.data(), last + 1, 1)) return true;
    return std::any_of(sector.begin(), sector.end(), [](uint8_t b) { return b != 0; });
}

// Whether the root began before its first sector read: the sector right before it was not read as a directory but
// ends in entries (a file or folder named among them), other bytes before them. A root fills from its first sector
// on, so it held entries in that sector from its start; whatever wrote the sector's front (a file of a volume made
// over this one, cut short inside it) took them. A sector that cannot be read does not show it either way.
bool RootBeganInPartWrittenSector(IStorageDevice* device, int32_t sectorSize, const FATDirSectorSet& dirSectors,
                                  uint64_t before)
{
    if (!device) return false;
    const auto [from, to] = RecordRange(dirSectors, before, before + 1);
    if (from != to) return false;
    std::vector<uint8_t> sector(static_cast<size_t>(sectorSize));
    if (!device->ReadSectors(sector.data(), before, 1)) return false;
    const FATEntryChecks checks = FATEntryChecks::FromOptions();
    // The entries from the last slot that is no entry to the sector's end (an end marker is none: entries
    // before it would be followed by it, not by the next sector's).
    size_t tail = sector.size();
    while (tail >= fat::kDirEntrySize) {
        const CFATDirEntry entry(
            std::span<const uint8_t>(sector).subspan(tail - fat::kDirEntrySize, fat::kDirEntrySize));
        if (entry.IsEndMarker() || !entry.IsValidEntry(false, checks) || !entry.IsWellFormed()) break;
        tail -= fat::kDirEntrySize;
    }
    if (tail == 0) return false; // entries throughout: no front written over
    return NamedEntries(std::span<const uint8_t>(sector).subspan(tail)) > 0;
}

// Whether the fixed root of a FAT12/16 volume known without its boot sector went unread, in whole or in part: no
// directory sector lies in the root area below its data start, but for the boot sector, tables and root of a
// volume made over it and folders, its own or a newer volume's (a newer volume's data may begin there, its files
// over the old root). A root fills from its first sector on, so where the sectors read as root leave others
// between them, those held entries too; and where a newer volume wrote the sector right before or after them,
// the root may have begun or gone on there: its entries there are gone all the same. So too where the root goes
// on, without an end marker, into a sector below the data start that holds no entries, and where the sector right
// before it ends in entries after other bytes.
bool FixedRootUnread(const FATVolumeGeometry& g, int32_t sectorSize, const FATDirSectorSet& dirSectors,
                     const FATFoundLayouts* otherLayouts, const std::vector<NewerVolume>& newer, IStorageDevice* device)
{
    if (g.type == kFsKindFat32 || g.rootPresent || sectorSize <= 0) return false;
    const uint64_t rootArea = 131072 / uint64_t(sectorSize);
    const auto [from, to] = RecordRange(dirSectors, g.dataStart > rootArea ? g.dataStart - rootArea : 0, g.dataStart);
    // A fixed root holds no "." entry: in a run of consecutive directory sectors, those from a folder's first
    // sector on are that folder's (a volume made over this one keeps its folders there), never this root.
    bool inFolder = false;
    std::optional<uint64_t> lowest, highest;
    for (auto it = from; it != to; ++it) {
        if (it == from || it->sector != std::prev(it)->sector + 1) inFolder = false;
        inFolder = inFolder || it->IsDirectoryStart();
        if (inFolder || InSystemAreaOfNewerVolume(otherLayouts, it->sector) ||
            std::any_of(newer.begin(), newer.end(),
                        [&](const NewerVolume& v) { return v.HoldsFolderSector(it->sector); }))
            continue;
        if (highest && it->sector != *highest + 1) return true;
        if (!lowest) lowest = it->sector;
        highest = it->sector;
    }
    if (!lowest) return true;
    return (*lowest > 0 && (HeldByNewerVolume(newer, *lowest - 1, *lowest) ||
                            RootBeganInPartWrittenSector(device, sectorSize, dirSectors, *lowest - 1))) ||
           (*highest + 1 < g.dataStart && (HeldByNewerVolume(newer, *highest + 1, *highest + 2) ||
                                           RootGoesOnOverWrittenSector(device, sectorSize, *highest)));
}

// The files with data of a volume whose guessed layout its table's chains speak against: more live files whose
// chain goes on past their size than live files whose chain of two clusters or more ends with it (a cluster
// size too large makes every chain of more than one real cluster look long, and none of them end with the
// size). Read with that layout, none is vouched for, files of one cluster included: saved as found and told.
uint64_t TellFilesOfALayoutTheChainsDeny(const CFATBuildContext& context, CFileSystemNode* tree)
{
    if (!context.GetGeometry().layoutGuessed || context.GetChainLongFiles() <= context.GetChainFitFiles()) return 0;
    uint64_t told = 0;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        CFATFileProperties* p = UntoldFileWithData(node);
        if (!p) return;
        p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
        ++told;
    });
    return told;
}

// Deleted files of a volume read without its table whose root went unread: the live files listed there (and
// below folders only it named) held clusters that nothing read tells, and a deleted file whose clusters look
// free may have given them to one of those (fragmented around others, or written after it was deleted). They
// are saved as found and told.
uint64_t TellDeletedFilesBesideUnreadRoot(const CFATBuildContext& context, CFileSystemNode* tree)
{
    uint64_t told = 0;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        CFATFileProperties* p = UntoldFileWithData(node);
        if (!p || !context.IsEntryDeleted(p)) return;
        p->SetState(uint8_t(p->GetState() | kFileStateCrossLinked));
        ++told;
    });
    return told;
}

} // namespace

CFileSystemNode* FATCompleteBuild(IDIRBuildCallback* callback, const FATDirSectorSet& dirSectors,
                                  CFATSearchedPartitionInfo* partition, CRawFileList* hits, IStorageDevice* device,
                                  int index, bytes::ParseResult* result, const FATFoundLayouts* otherLayouts)
{
    bytes::ParseResult unused;
    bytes::ParseResult& outcome = result ? *result : unused;
    outcome = {};
    const uint64_t started = plat::GetTickCount64();
    IDIRBuildCallback& progress = CallbackOrQuiet(callback);
    progress.Begin(kFATTextReadingParameters, 100);
    if (!partition || !device || partition->GetSectorsPerCluster() == 0 ||
        partition->GetSectorsPerCluster() > fat::kMaxDeviceSectorsPerCluster) {
        progress.Finish();
        outcome.Merge(device ? bytes::ParseStatus::Corrupt : bytes::ParseStatus::IoFailure);
        return nullptr;
    }
    const uint64_t start = partition->GetStartSector();
    const uint32_t flags = partition->GetFlags();
    const int type = partition->nFileSystemKind;
    std::unique_ptr<CDoubleFATTable> table =
        CreateDoubleFATTable(device, start + partition->GetReservedSectors(), type, partition->GetSectorsPerFAT(),
                             flags & kFATFlagUseFAT1, flags & kFATFlagUseFAT2, FATTableMarkedTwelveBit(type, flags));
    progress.Step(50);

    FATVolumeGeometry geometry;
    geometry.type = type;
    geometry.start = start;
    geometry.sectorsPerCluster = partition->GetSectorsPerCluster();
    geometry.dataStart = partition->u64DataAreaStartSector;
    // The partition's own size, even when the device is shorter (an image cut short): what lies past its end
    // is unreadable, and saving counts it so instead of cutting files short.
    geometry.sectorCount = partition->GetTotalSectors();
    geometry.layoutGuessed = (flags & kFATFlagsAnyBoot) == 0;
    if (flags & kFATFlagsAnyBoot) {
        geometry.rootPresent = true;
        if (type == kFsKindFat32) {
            geometry.rootCluster = partition->GetRoot();
        } else {
            // The fixed root ends where the data begins, however many FAT copies lie before it.
            geometry.rootSectors = partition->GetRoot();
            geometry.rootSector = geometry.dataStart >= geometry.rootSectors ? geometry.dataStart - geometry.rootSectors
                                                                             : geometry.dataStart;
        }
    } else if (type != kFsKindFat32 && (flags & kFATFlagFixedRootPlaced)) {
        // Its root was read where its copies end when its layout was taken; it holds the names whole, a long name
        // over two sectors too.
        geometry.rootPresent = true;
        geometry.rootSeenByScan = true;
        geometry.rootSectors = partition->GetRoot();
        geometry.rootSector =
            geometry.dataStart >= geometry.rootSectors ? geometry.dataStart - geometry.rootSectors : geometry.dataStart;
    } else if (type == kFsKindFat32 && (flags & kFATFlagRootSeen)) {
        // A volume known from its directories whose root the scan saw where its layout puts the root's cluster.
        geometry.rootPresent = true;
        geometry.rootSeenByScan = true;
        geometry.rootCluster = partition->GetRoot();
    }
    progress.Finish();

    CFileSystemNode* tree = nullptr;
    bool cancelled = false;
    {
        CFATBuildContext context(callback, device, geometry, table.get());
        // Only a copy that was found and loaded tells which clusters this volume holds.
        const bool tableLoaded = table && (table->GetFirstCopy() || table->GetSecondCopy());
        tree = CompleteBuildTree(context, device, dirSectors, index, &outcome, tableLoaded ? table.get() : nullptr,
                                 otherLayouts);
        if (tree && tableLoaded) {
            TellLiveChainsOverOtherFiles(context, tree);
            TellDeletedFilesOverEachOther(context, tree);
        }
        if (const uint64_t told = tree ? TellFilesOfALayoutTheChainsDeny(context, tree) : 0)
            LogInfo("FAT: %" PRIu64 " live files' chains go on past their size and %" PRIu64 " end with it: the "
                    "layout guessed for this volume may be wrong, and %" PRIu64 " more files read with it are "
                    "saved as found and told",
                    context.GetChainLongFiles(), context.GetChainFitFiles(), told);
        if (tree && hits) {
            // The files the signature scanner found in clusters no live file uses.
            const uint64_t end = geometry.start + geometry.sectorCount;
            // Live files mark their clusters; the files under placeholder folders count as deleted and do not,
            // so the first cluster of every file the tree already lists is marked too: a signature hit there
            // is the same file a second time.
            std::vector<bool> used = context.GetClusterBitmap();
            WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
                const auto* p = dynamic_cast<const CFATFileProperties*>(node->GetProperties());
                if (!p || (p->GetAttributes() & fat::kAttrDirectory) || p->GetSize() == 0) return;
                const uint32_t first = p->GetFirstCluster();
                if (context.IsDataCluster(first) && first - 2 < used.size()) used[first - 2] = true;
            });
            const uint64_t clusters =
                end > geometry.dataStart ? (end - geometry.dataStart) / geometry.sectorsPerCluster : 0;
            const CClusterUseBitMap bitmap(
                {&used, geometry.dataStart, geometry.sectorsPerCluster, clusters, uint32_t(context.GetSectorSize())});
            CRawResultTreeBuilder builder;
            if (CFileSystemNode* raw =
                    builder.Build(device, hits->GetIterator(), &bitmap, callback, hits->GetMeasurer()))
                tree->AddChild(raw);
        }
        std::vector<NewerVolume> newer;
        if (tree && !tableLoaded && !(flags & kFATFlagsAnyBoot) && otherLayouts) {
            // Without its own table, this volume does not know what a volume made over it wrote since: the table
            // of that one does.
            newer = NewerVolumesOver(device, geometry, *otherLayouts, &dirSectors);
            AddNewerVolumesWithoutBoot(device, geometry, *otherLayouts, newer);
            if (const uint64_t told = newer.empty() ? 0 : TellFilesUnderNewerVolumes(tree, geometry, newer))
                LogInfo("FAT: %" PRIu64 " files of this volume lie in part or whole where a volume made over it "
                        "keeps its tables or files, or wrote files it deleted since: saved as found and told",
                        told);
        }
        if (tree && !tableLoaded &&
            FixedRootUnread(geometry, context.GetSectorSize(), dirSectors, otherLayouts, newer, device)) {
            if (const uint64_t told = TellDeletedFilesBesideUnreadRoot(context, tree))
                LogInfo("FAT: %" PRIu64
                        " deleted files of a volume read without its table or all of its root: their clusters "
                        "may be a live file's whose entry was not read; saved as found and told",
                        told);
        }
        if (tree && !tableLoaded) {
            if (const uint64_t told = TellFilesOverOtherFiles(context, tree, geometry, dirSectors))
                LogInfo("FAT: %" PRIu64 " files read without the table reach over another file's first cluster or "
                        "a folder's entries (fragmented, or written over since): saved as found and told",
                        told);
        }
        if (tree && progress.CheckCancel() == -1) {
            cancelled = true;
            context.FreeBuildTree(tree);
            tree = nullptr;
            outcome.Merge(bytes::ParseStatus::Cancelled);
        }
    }
    if (tree && !cancelled) {
        if (GetRecoverySettings()->m_photoMode)
            PruneEmptyFolders(tree);
        else
            RemoveEmptyDeletedFolders(tree);
    }
    table.reset();
    ReleaseTrace("FAT Complete Build directory tree used %d millseconds!", int(plat::GetTickCount64() - started));
    return tree;
}

CFileSystemNode* FATCompleteBuildThread(IDIRBuildCallback* callback, const FATDirSectorSet& dirSectors,
                                        CFATSearchedPartitionInfo* partition, CRawFileList* hits,
                                        IStorageDevice* device, int index, bytes::ParseResult* result,
                                        const FATFoundLayouts* otherLayouts)
{
    CFileSystemNode* tree = nullptr;
    CReadLossRelay losses;
    std::thread worker;
    try {
        worker = std::thread([&] {
            CReadLossRelay::Collector collect(losses);
            tree = FATCompleteBuild(callback, dirSectors, partition, hits, device, index, result, otherLayouts);
        });
    } catch (const std::system_error&) {
        if (result) {
            *result = {};
            result->Merge(bytes::ParseStatus::IoFailure); // nothing could be read
        }
        return nullptr;
    }
    worker.join();
    losses.Deliver();
    return tree;
}
