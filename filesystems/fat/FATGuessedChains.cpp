// Crossing guessed chains of a FAT volume read without its table.
#include "filesystems/fat/FATGuessedChains.h"

#include "filesystems/fat/CFATBuildContext.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IDataRunList.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <memory>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Clusters [first, end) of one run of a file, the file known by its first cluster and size.
struct Extent {
    uint64_t first = 0;
    uint64_t end = 0;
    uint32_t fileCluster = 0;
    uint64_t size = 0;
    CFATFileProperties* file = nullptr;
    bool folder = false; // a folder's first cluster: never told itself
};

// When the entry of a was written: its creation time, else its last write (0 when neither is known).
FILETIME WrittenAt(const CFATFileProperties& a, bool creation)
{
    return creation ? a.GetCreationTime() : a.GetModificationTime();
}

} // namespace

int CompareAge(const CFATFileProperties& a, const CFATFileProperties& b)
{
    for (const bool creation : {true, false}) {
        const FILETIME x = WrittenAt(a, creation), y = WrittenAt(b, creation);
        if (x == 0 || y == 0) continue;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return 0;
}

namespace {

// The files of extents that cross as the rule judges, each once, in the order of their first extent.
std::vector<CFATFileProperties*> CrossingFiles(CFileNode* tree, uint32_t sectorSize, const FATGuessedChainRule& rule)
{
    std::vector<Extent> extents;
    WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
        IFileProperties* base = node->GetProperties();
        if (!base || base->GetPropertiesType() != kPropertiesFAT) return;
        const bool folder = (base->GetAttributes() & fat::kAttrDirectory) != 0;
        if ((folder && !rule.firstClusterOwn) || (!folder && base->GetSize() == 0)) return;
        uint64_t firstSector = 0;
        int32_t sectorsPerCluster = 0;
        if (!node->GetClusterGeometry(firstSector, sectorsPerCluster) || sectorsPerCluster <= 0) return;
        auto* file = static_cast<CFATFileProperties*>(base);
        if (rule.guessed && !rule.guessed(*file)) return;
        if (folder) {
            // A folder's first cluster, named by its entry, is its own: a file's run over it is not the file's.
            if (file->GetFirstCluster() >= 2 && file->GetFirstCluster() != kFATNoCluster)
                extents.push_back({uint64_t(file->GetFirstCluster()) - 2, uint64_t(file->GetFirstCluster()) - 1,
                                   file->GetFirstCluster(), 0, file, true});
            return;
        }
        std::unique_ptr<IDataRunList> runs{file->GetDataRunList()};
        if (!runs) return;
        // Only the runs' clusters up to the size are read: the rest is none of its data.
        const uint64_t clusterBytes = uint64_t(sectorsPerCluster) * sectorSize;
        uint64_t left = file->GetSize() / clusterBytes + (file->GetSize() % clusterBytes ? 1 : 0);
        for (const DataRun& run : runs->GetRuns()) {
            if (left == 0) break;
            const uint64_t n = std::min(run.length, left);
            left -= n;
            if (run.IsSparse() || run.firstCluster < 0 || n == 0) continue;
            const uint64_t first = uint64_t(run.firstCluster);
            extents.push_back({first, first + n, file->GetFirstCluster(), file->GetSize(), file, false});
        }
    });
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return std::tie(a.first, a.end) < std::tie(b.first, b.end); });
    const auto sameFile = [](const Extent& a, const Extent& b) {
        return a.file == b.file || (a.fileCluster == b.fileCluster && a.size == b.size);
    };
    std::vector<bool> crossing(extents.size(), false);
    if (rule.folderStarts) {
        for (size_t i = 0; i < extents.size(); ++i) {
            const Extent& x = extents[i];
            if (x.folder) continue;
            // Clusters are numbered from 2, extents from the data start. A live file's own first cluster, named
            // by its entry, is its own; a deleted file's that begins a folder now was taken by that folder.
            auto at = rule.folderStarts->lower_bound(uint32_t(std::min<uint64_t>(x.first + 2, UINT32_MAX)));
            if (rule.firstClusterOwn && at != rule.folderStarts->end() && *at == x.fileCluster) ++at;
            if (at != rule.folderStarts->end() && uint64_t(*at) < x.end + 2) crossing[i] = true;
        }
    }
    // Whether an extent begins where its file's entry says (its first cluster): the one cluster of a deleted file
    // its entry names; the rest of its run is a guess.
    const auto startsFile = [](const Extent& x) { return x.first + 2 == x.fileCluster; };
    if (rule.olderOnly) {
        // Sorted by where they begin, extents i and j > i meet when j begins before i ends. The older of the two
        // is told. The later one is told as well unless all the older one says of it is that its first cluster
        // was once the older's: then the older was gone when the later one was written there. Where the older
        // began there too, none of its run tells anything of the later one's. But an older run that only reaches
        // the later one's first cluster as a guess, and goes on past it, may be wrong there: the older may still
        // have been live, in pieces the table no longer shows, and the later one went round them.
        const auto laterTold = [&](const Extent& later, const Extent& older) {
            if (!startsFile(later)) return true; // they meet past the later one's first cluster
            if (startsFile(older) && older.first == later.first) return false;
            return older.first > later.first || std::min(older.end, later.end) > later.first + 1;
        };
        for (size_t i = 0; i < extents.size(); ++i)
            for (size_t j = i + 1; j < extents.size() && extents[j].first < extents[i].end; ++j) {
                if (sameFile(extents[i], extents[j])) continue;
                const int age = CompareAge(*extents[i].file, *extents[j].file);
                if (age <= 0 || laterTold(extents[i], extents[j])) crossing[i] = true;
                if (age >= 0 || laterTold(extents[j], extents[i])) crossing[j] = true;
            }
    }
    // With firstClusterOwn, an extent's first cluster named by its file's entry is the file's own unless another
    // entry names it as well.
    const auto ownStart = [&](size_t i) {
        const Extent& x = extents[i];
        if (!rule.firstClusterOwn || !startsFile(x)) return false;
        for (size_t j = i; j-- > 0 && extents[j].first == x.first;)
            if (startsFile(extents[j]) && !sameFile(extents[j], x)) return false;
        for (size_t j = i + 1; j < extents.size() && extents[j].first == x.first; ++j)
            if (startsFile(extents[j]) && !sameFile(extents[j], x)) return false;
        return true;
    };
    // An extent crosses one that began before it when it begins before the furthest end of those of other
    // files: the two furthest ends of distinct files are kept.
    const Extent* furthest = nullptr;
    const Extent* second = nullptr;
    for (size_t i = 0; i < extents.size() && !rule.olderOnly; ++i) {
        const Extent& x = extents[i];
        const Extent* other = furthest && !sameFile(*furthest, x) ? furthest : second;
        if (other && x.first < other->end && !ownStart(i)) crossing[i] = true;
        if (!furthest || x.end > furthest->end) {
            if (furthest && !sameFile(*furthest, x)) second = furthest;
            furthest = &x;
        } else if (!sameFile(*furthest, x) && (!second || x.end > second->end)) {
            second = &x;
        }
    }
    // It crosses one that begins after it when the first of another file after it begins before its end (one
    // that begins with it over its own first cluster is the one that crosses).
    for (size_t i = 0; i < extents.size() && !rule.olderOnly; ++i)
        for (size_t j = i + 1; j < extents.size() && extents[j].first < extents[i].end; ++j)
            if (!sameFile(extents[i], extents[j]) && !(extents[j].first == extents[i].first && ownStart(i))) {
                crossing[i] = true;
                break;
            }
    std::vector<CFATFileProperties*> files;
    std::unordered_set<const CFATFileProperties*> seen;
    for (size_t i = 0; i < extents.size(); ++i)
        if (crossing[i] && !extents[i].folder && seen.insert(extents[i].file).second) files.push_back(extents[i].file);
    return files;
}

uint64_t TellFiles(const std::vector<CFATFileProperties*>& files)
{
    uint64_t found = 0;
    for (CFATFileProperties* file : files) {
        if (file->GetState() & kFileStateCrossLinked) continue;
        file->SetState(uint8_t(file->GetState() | kFileStateCrossLinked));
        ++found;
    }
    return found;
}

} // namespace

uint64_t TellCrossingGuessedChains(CFileNode* tree, uint32_t sectorSize, const FATGuessedChainRule& rule)
{
    if (!tree || sectorSize == 0) return 0;
    const uint64_t found = TellFiles(CrossingFiles(tree, sectorSize, rule));
    if (found && rule.olderOnly)
        LogInfo("FAT: %" PRIu64 " deleted files read as one run from their first cluster meet the run of another "
                "deleted file (told, saved as found)",
                found);
    else if (found)
        LogInfo("FAT: %" PRIu64 " files read without the volume's table have clusters another file's would have "
                "too (told, saved as found)",
                found);
    return found;
}

namespace {

// The live files crossing as the rule judges, where of two live files sharing clusters the one whose chain ends in
// the table where its size does keeps them (a stray link leads the other one into its middle, and on to its end,
// so the other's chain fits its size only by chance): a file whose chain fits is told only where it crosses a
// folder's clusters or another file whose chain fits as well.
std::vector<CFATFileProperties*> LiveCrossingFiles(const CFATBuildContext& context, CFileNode* tree,
                                                   uint32_t sectorSize, const FATGuessedChainRule& rule)
{
    std::vector<CFATFileProperties*> crossing = CrossingFiles(tree, sectorSize, rule);
    const auto fits = [&context](const CFATFileProperties& file) {
        return context.ChainFitsSize(file.GetFirstCluster(), file.GetSize());
    };
    if (std::none_of(crossing.begin(), crossing.end(), [&](const CFATFileProperties* file) { return fits(*file); }))
        return crossing;
    FATGuessedChainRule fitting = rule;
    fitting.guessed = [&](const CFATFileProperties& file) {
        return rule.guessed(file) && ((file.GetAttributes() & fat::kAttrDirectory) != 0 || fits(file));
    };
    const std::vector<CFATFileProperties*> amongFitting = CrossingFiles(tree, sectorSize, fitting);
    const std::unordered_set<const CFATFileProperties*> told(amongFitting.begin(), amongFitting.end());
    std::erase_if(crossing, [&](const CFATFileProperties* file) { return fits(*file) && !told.count(file); });
    return crossing;
}

} // namespace

uint64_t TellLiveChainsOverOtherFiles(CFATBuildContext& context, CFileNode* tree)
{
    const uint32_t sectorSize = uint32_t(context.GetSectorSize());
    if (!tree || sectorSize == 0) return 0;
    FATGuessedChainRule rule;
    // The files read through the table as live ones, however the tree lists them: the files of a folder in use
    // whose clusters were read before the entry naming it are listed as deleted ones, their chains read all the same.
    rule.guessed = [&context](const CFATFileProperties& file) { return context.IsReadAsLive(&file); };
    rule.firstClusterOwn = true;
    // A cluster that begins with a folder's "." and ".." entries (a deleted folder's too, as the walk read it), or
    // that a folder in use holds (the root's included), holds that folder's entries, never a live file's bytes
    // past its first cluster: as a disk checker does, the folder keeps the cluster and the file is told.
    std::set<uint32_t> folderClusters = context.GetFolderStartClusters();
    const std::set<uint32_t> liveFolderClusters = context.GetLiveFolderClusters();
    folderClusters.insert(liveFolderClusters.begin(), liveFolderClusters.end());
    rule.folderStarts = &folderClusters;
    std::vector<CFATFileProperties*> crossing = LiveCrossingFiles(context, tree, sectorSize, rule);
    // A stray link in the copy answering that the other copy does not hold: the chain the other copy gives is
    // the file's where it ends with the size and crosses no other file's.
    std::vector<std::pair<CFATFileProperties*, std::unique_ptr<IDataRunList>>> reread;
    for (CFATFileProperties* file : crossing) {
        std::unique_ptr<CFATDataRunList> runs = context.RunsThroughOtherCopy(file->GetFirstCluster(), file->GetSize());
        if (!runs) continue;
        reread.emplace_back(file, std::unique_ptr<IDataRunList>(file->GetDataRunList()));
        file->SetRunList(runs.get());
    }
    if (!reread.empty()) {
        crossing = LiveCrossingFiles(context, tree, sectorSize, rule);
        const std::unordered_set<const CFATFileProperties*> still(crossing.begin(), crossing.end());
        bool restored = false;
        for (auto& [file, before] : reread) {
            if (!still.count(file)) continue;
            file->SetRunList(before.get());
            restored = true;
        }
        if (restored) crossing = LiveCrossingFiles(context, tree, sectorSize, rule);
    }
    const uint64_t found = TellFiles(crossing);
    if (found)
        LogInfo("FAT: the chains of %" PRIu64 " live files run into another file's or folder's clusters (a link "
                "led astray, cross-linked): told, saved as found",
                found);
    return found;
}

uint64_t TellDeletedFilesOverEachOther(const CFATBuildContext& context, CFileNode* tree)
{
    FATGuessedChainRule rule;
    rule.guessed = [&context](const CFATFileProperties& file) { return context.IsEntryDeleted(&file); };
    rule.olderOnly = true;
    rule.folderStarts = &context.GetFolderStartClusters();
    return TellCrossingGuessedChains(tree, uint32_t(context.GetSectorSize()), rule);
}
