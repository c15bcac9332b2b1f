// Deleted NTFS files over clusters in use.
#include "filesystems/ntfs/NtfsOverwrittenFiles.h"

#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsDeviceRead.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/CFoundFileProperties.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IDataRunList.h"

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>

namespace {

uint64_t ClustersOf(uint64_t bytes, uint64_t clusterBytes)
{
    return bytes / clusterBytes + (bytes % clusterBytes ? 1 : 0);
}

// The file's runs with the clusters marked in inUse (below validClusters) made holes; taken receives the
// file's bytes (up to valid) in them. False when no cluster is taken.
bool HoleTakenClusters(std::span<const DataRun> runs, const std::vector<bool>& inUse, uint64_t clusterBytes,
                       uint64_t valid, CNTFSRunList& out, uint64_t& taken)
{
    const uint64_t validClusters = ClustersOf(valid, clusterBytes);
    taken = 0;
    uint64_t vcn = 0;
    for (const DataRun& run : runs) {
        if (run.IsSparse() || run.firstCluster < 0) {
            out.Append({-1, vcn, run.length});
            vcn += run.length;
            continue;
        }
        const uint64_t first = uint64_t(run.firstCluster);
        // Whether cluster k of the run is another file's now; past the valid data nothing is read anyway.
        auto isTaken = [&](uint64_t k) {
            const uint64_t c = first + k;
            return vcn + k < validClusters && c < inUse.size() && inUse[size_t(c)];
        };
        // From k on nothing more can be taken: past the valid data or past the clusters known.
        auto restFree = [&](uint64_t k) { return vcn + k >= validClusters || first + k >= inUse.size(); };
        uint64_t k = 0;
        while (k < run.length) {
            const bool t = isTaken(k);
            uint64_t j = k + 1;
            if (!t && restFree(k)) {
                j = run.length;
            } else {
                while (j < run.length && isTaken(j) == t) {
                    if (!t && restFree(j)) {
                        j = run.length;
                        break;
                    }
                    ++j;
                }
            }
            if (t) {
                out.Append({-1, vcn + k, j - k});
                taken += std::min((vcn + j) * clusterBytes, valid) - (vcn + k) * clusterBytes;
            } else {
                out.Append({int64_t(first + k), vcn + k, j - k});
            }
            k = j;
        }
        vcn += run.length;
    }
    return taken != 0;
}

} // namespace

void MarkLiveFileClusters(CFileNode* root, std::vector<bool>& bits, uint64_t clusterBytes)
{
    if (!root || clusterBytes == 0) return;
    WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
        IFileProperties* properties = node->GetProperties();
        if (!properties || (properties->GetAttributes() & ntfs::kFileAttrDirectory) ||
            (properties->GetState() & kFileStateDeleted))
            return;
        MarkFileClusters(*properties, bits, clusterBytes);
    });
}

namespace {

// Calls visit(cluster) for each cluster of the file's non-resident data, up to its size (holes left out).
template <typename Visit>
void ForEachDataCluster(const IFileProperties& properties, uint64_t clusterBytes, Visit visit)
{
    if (clusterBytes == 0) return;
    std::vector<DataRun> runs;
    if (!DecodeNonResidentRuns(properties, runs)) return;
    uint64_t left = ClustersOf(properties.GetSize(), clusterBytes);
    for (const DataRun& run : runs) {
        if (left == 0) break;
        const uint64_t n = std::min<uint64_t>(run.length, left);
        left -= n;
        if (run.IsSparse() || run.firstCluster < 0) continue;
        for (uint64_t k = 0; k < n; ++k) visit(uint64_t(run.firstCluster) + k);
    }
}

} // namespace

void MarkFileClusters(const IFileProperties& properties, std::vector<bool>& bits, uint64_t clusterBytes)
{
    ForEachDataCluster(properties, clusterBytes, [&](uint64_t c) {
        if (c < bits.size()) bits[size_t(c)] = true;
    });
}

uint64_t BytesInMarkedClusters(const IFileProperties& properties, const std::vector<bool>& bits, uint64_t clusterBytes)
{
    uint64_t marked = 0;
    ForEachDataCluster(properties, clusterBytes, [&](uint64_t c) {
        if (c < bits.size() && bits[size_t(c)]) ++marked;
    });
    return std::min(properties.GetSize(), marked * clusterBytes);
}

bool TellOverwrittenFile(CNTFSFileProperties& properties, const std::vector<bool>& inUse, uint64_t clusterBytes,
                         bool byDeletedFiles)
{
    if (clusterBytes == 0 || inUse.empty() || (properties.GetAttributes() & ntfs::kFileAttrDirectory)) return false;
    std::vector<DataRun> runs;
    if (!properties.DecodeNonResidentRuns(runs)) return false;
    const uint64_t valid = std::min(properties.GetSize(), properties.GetValidDataLength());
    CNTFSRunList holed;
    uint64_t taken = 0;
    if (!HoleTakenClusters(runs, inUse, clusterBytes, valid, holed, taken)) return false;
    properties.SetPackedRuns(PackNonResidentRuns(holed));
    // Only later deleted files took its clusters while no file in use took any.
    properties.SetOverwrittenByDeletedFilesOnly(
        byDeletedFiles && (properties.GetOverwrittenBytes() == 0 || properties.OverwrittenByDeletedFilesOnly()));
    properties.SetOverwrittenBytes(properties.GetOverwrittenBytes() + taken);
    properties.SetState(uint8_t(properties.GetState() | kFileStateCrossLinked));
    return true;
}

void MarkBitmapClusters(std::span<const uint8_t> bitmap, std::vector<bool>& bits)
{
    const size_t bytes = std::min(bitmap.size(), bits.size() / 8 + 1);
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t b = bitmap[i];
        if (b == 0) continue;
        for (unsigned k = 0; k < 8; ++k)
            if ((b >> k) & 1u) {
                const uint64_t c = uint64_t(i) * 8 + k;
                if (c < bits.size()) bits[size_t(c)] = true;
            }
    }
}

namespace {

uint64_t TellOverwrittenFiles(CFileNode* root, const std::vector<bool>& inUse, uint64_t clusterBytes, bool deleted)
{
    if (!root || clusterBytes == 0 || inUse.empty()) return 0;
    uint64_t found = 0;
    WalkUnchangedFileTreeBreadthFirst(root, [&](CFileNode* node) {
        IFileProperties* base = node->GetProperties();
        if (!base || base->GetPropertiesType() != kPropertiesNTFS ||
            (base->GetAttributes() & ntfs::kFileAttrDirectory) || bool(base->GetState() & kFileStateDeleted) != deleted)
            return;
        if (TellOverwrittenFile(*static_cast<CNTFSFileProperties*>(base), inUse, clusterBytes)) ++found;
    });
    return found;
}

} // namespace

uint64_t TellOverwrittenDeletedFiles(CFileNode* root, const std::vector<bool>& inUse, uint64_t clusterBytes)
{
    return TellOverwrittenFiles(root, inUse, clusterBytes, true);
}

uint64_t TellOverwrittenFormattedFiles(CFileNode* root, const std::vector<bool>& inUse, uint64_t clusterBytes)
{
    return TellOverwrittenFiles(root, inUse, clusterBytes, false);
}

void AddDeletedFilesWithRuns(CFileNode* root, std::vector<CNTFSFileProperties*>& files)
{
    if (!root) return;
    WalkUnchangedFileTreeBreadthFirst(root, [&](CFileNode* node) {
        IFileProperties* base = node->GetProperties();
        if (base && base->GetPropertiesType() == kPropertiesNTFS)
            files.push_back(static_cast<CNTFSFileProperties*>(base));
    });
}

uint64_t TellDeletedFilesTakenByLater(CFileNode* root, uint64_t clusterBytes, uint64_t clusters,
                                      const std::vector<const CNTFSFileProperties*>& holders)
{
    std::vector<CNTFSFileProperties*> files;
    AddDeletedFilesWithRuns(root, files);
    return TellDeletedFilesTakenByLater(files, clusterBytes, clusters, holders);
}

uint64_t TellDeletedFilesTakenByLater(const std::vector<CNTFSFileProperties*>& candidates, uint64_t clusterBytes,
                                      uint64_t clusters, const std::vector<const CNTFSFileProperties*>& holders)
{
    if (clusterBytes == 0 || clusters == 0) return 0;
    // The deleted files with data in clusters, and the holders, the latest first; a holder has no file to tell.
    struct Taker {
        uint64_t written;
        const CNTFSFileProperties* holds;
        CNTFSFileProperties* file;
    };
    std::vector<Taker> files;
    std::vector<DataRun> runs;
    const auto hasRuns = [&runs](const CNTFSFileProperties& p) {
        return p.DecodeNonResidentRuns(runs) && !runs.empty();
    };
    for (CNTFSFileProperties* p : candidates) {
        if (!p || (p->GetAttributes() & ntfs::kFileAttrDirectory) || !(p->GetState() & kFileStateDeleted)) continue;
        if (hasRuns(*p)) files.push_back({std::max(p->GetCreationTime(), p->GetModificationTime()), p, p});
    }
    for (const CNTFSFileProperties* h : holders)
        if (h && hasRuns(*h)) files.push_back({std::max(h->GetCreationTime(), h->GetModificationTime()), h, nullptr});
    if (files.size() < 2) return 0;
    std::stable_sort(files.begin(), files.end(), [](const Taker& a, const Taker& b) { return a.written > b.written; });
    std::vector<bool> later(size_t(clusters), false);
    uint64_t found = 0;
    for (size_t i = 0; i < files.size();) {
        // Files of one time are tested against the later ones only, then marked together.
        size_t j = i;
        while (j < files.size() && files[j].written == files[i].written) ++j;
        for (size_t k = i; k < j; ++k)
            if (files[k].file && TellOverwrittenFile(*files[k].file, later, clusterBytes, true)) ++found;
        for (size_t k = i; k < j; ++k) MarkFileClusters(*files[k].holds, later, clusterBytes);
        i = j;
    }
    return found;
}

void AddDeletedRecordHolders(IStorageDevice* device, const std::vector<CNTFSFileProperties*>& files,
                             uint64_t clusterBytes, uint64_t volumeClusters,
                             std::vector<std::unique_ptr<CNTFSFileProperties>>& out)
{
    // A file's named streams stand beside it with the same record: it is read once.
    std::unordered_set<uint64_t> read;
    for (const CNTFSFileProperties* p : files)
        if (p && (p->GetState() & kFileStateDeleted) && read.insert(p->GetRecordSector()).second)
            if (auto holder = RecordAttributesHolder(device, *p, clusterBytes, volumeClusters))
                out.push_back(std::move(holder));
}

void AddDeletedRecordHolders(const std::vector<CNTFSFileProperties*>& files,
                             const std::unordered_map<uint64_t, CNTFSRunList>& runsByRecordSector,
                             uint64_t clusterBytes, std::vector<std::unique_ptr<CNTFSFileProperties>>& out)
{
    std::unordered_set<uint64_t> read;
    for (const CNTFSFileProperties* p : files) {
        if (!p || !(p->GetState() & kFileStateDeleted)) continue;
        const auto runs = runsByRecordSector.find(p->GetRecordSector());
        if (runs != runsByRecordSector.end() && read.insert(p->GetRecordSector()).second)
            if (auto holder = RecordAttributesHolder(*p, runs->second, clusterBytes)) out.push_back(std::move(holder));
    }
}

void AddDeletedRecordHolders(IStorageDevice* device, CFileNode* root, uint64_t clusterBytes, uint64_t volumeClusters,
                             std::vector<std::unique_ptr<CNTFSFileProperties>>& out)
{
    if (!device || !root) return;
    std::vector<CNTFSFileProperties*> files;
    AddDeletedFilesWithRuns(root, files);
    AddDeletedRecordHolders(device, files, clusterBytes, volumeClusters, out);
}

void MarkFreedAmongWritten(const std::vector<bool>& inUse, const std::vector<bool>& known, uint64_t maxStretch,
                           std::vector<bool>& bits, const std::vector<bool>& madeAfterFreed,
                           const std::vector<bool>& structures)
{
    const size_t n = std::min({inUse.size(), known.size(), bits.size()});
    const auto free = [&](size_t c) { return !inUse[c] && !known[c]; };
    const auto has = [](const std::vector<bool>& v, size_t c) { return c < v.size() && v[c]; };
    const size_t bound = size_t(std::min<uint64_t>(maxStretch, n));
    size_t c = 0;
    while (c < n) {
        if (!free(c)) {
            ++c;
            continue;
        }
        size_t end = c;
        while (end < n && free(end)) ++end;
        const size_t length = end - c;
        // [c, end) is free; the clusters either side, where there are any, are in use or known.
        if (c > 0 && has(structures, c - 1)) {
            // Its allocator begins right past its own structures: what it handed out first lay here.
            for (size_t k = c; k < c + std::min(length, bound); ++k) bits[k] = true;
        }
        if (c > 0 && end < n) {
            if (length <= maxStretch) {
                if (known[c - 1] || known[end])
                    for (size_t k = c; k < end; ++k) bits[k] = true;
            } else if (known[end] && has(madeAfterFreed, end)) {
                // A longer stretch is a leap of the allocator. Where it leapt onto a file made after a file freed
                // since may have been, that freed file may have been handed the stretch's end first, the known
                // one the clusters past it. A file made before any freed one was itself where it leapt to; past
                // the last file written before a leap, a long stretch is what every volume has: both left alone.
                for (size_t k = end - bound; k < end; ++k) bits[k] = true;
            }
        }
        c = end;
    }
}

bool TellFileInDoubt(CNTFSFileProperties& properties, const std::vector<bool>& inDoubt, uint64_t clusterBytes)
{
    if (inDoubt.empty() || (properties.GetAttributes() & ntfs::kFileAttrDirectory)) return false;
    if (BytesInMarkedClusters(properties, inDoubt, clusterBytes) == 0) return false;
    properties.SetState(uint8_t(properties.GetState() | kFileStateCrossLinked));
    return true;
}

uint64_t TellFilesInDoubt(CFileNode* root, const std::vector<bool>& inDoubt, uint64_t clusterBytes)
{
    if (!root || inDoubt.empty()) return 0;
    uint64_t found = 0;
    WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
        IFileProperties* base = node->GetProperties();
        if (base && base->GetPropertiesType() == kPropertiesNTFS &&
            TellFileInDoubt(*static_cast<CNTFSFileProperties*>(base), inDoubt, clusterBytes))
            ++found;
    });
    return found;
}

bool UserRecordMissing(std::vector<uint32_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) return false;
    return numbers.front() != ntfs::kFirstUserFileRecord || numbers.back() - numbers.front() + 1 != numbers.size();
}

uint64_t TellDeletedFilesUnderGoneRecords(const std::vector<CNTFSFileProperties*>& files, const std::vector<bool>& held,
                                          uint64_t clusterBytes)
{
    std::vector<bool> inDoubt(held.size());
    for (size_t c = 0; c < held.size(); ++c) inDoubt[c] = !held[c];
    uint64_t found = 0;
    for (CNTFSFileProperties* file : files)
        if (file && (file->GetState() & kFileStateDeleted) && TellFileInDoubt(*file, inDoubt, clusterBytes)) ++found;
    return found;
}

uint64_t TellFilesInUseOverEachOther(const std::vector<CNTFSFileProperties*>& files, uint64_t clusterBytes,
                                     uint64_t clusters, const std::vector<const CNTFSFileProperties*>& holders)
{
    if (clusterBytes == 0 || clusters == 0) return 0;
    // The files in use with times by their last write, the latest first; holders stand with them, without a file
    // to tell. Files without times are not judged: nothing says when they wrote.
    struct InUse {
        uint64_t written;
        const CNTFSFileProperties* holds;
        CNTFSFileProperties* file; // null for a holder
        size_t position;           // in the order gathered, which files of one time keep
    };
    std::vector<InUse> inUse;
    std::vector<DataRun> runs; // each file's in turn
    const auto lastWrite = [](const CNTFSFileProperties& p) {
        return std::max(p.GetCreationTime(), p.GetModificationTime());
    };
    for (CNTFSFileProperties* p : files) {
        if (!p || (p->GetAttributes() & ntfs::kFileAttrDirectory) || (p->GetState() & kFileStateDeleted) ||
            lastWrite(*p) == 0)
            continue;
        if (!p->DecodeNonResidentRuns(runs) || runs.empty()) continue;
        inUse.push_back({lastWrite(*p), p, p, inUse.size()});
    }
    for (const CNTFSFileProperties* h : holders)
        if (h && !(h->GetState() & kFileStateDeleted) && lastWrite(*h) != 0)
            inUse.push_back({lastWrite(*h), h, nullptr, inUse.size()});
    if (inUse.size() < 2) return 0;
    // Sorted in place, no buffer as large as the files beside it.
    std::sort(inUse.begin(), inUse.end(), [](const InUse& a, const InUse& b) {
        return a.written != b.written ? a.written > b.written : a.position < b.position;
    });
    // Only a file made at the same time as another can be a copy of its record: the others are kept out of the
    // map below (most files are made at a time of their own).
    std::vector<uint64_t> sharedMaking;
    sharedMaking.reserve(inUse.size());
    for (const InUse& u : inUse) sharedMaking.push_back(u.holds->GetCreationTime());
    std::sort(sharedMaking.begin(), sharedMaking.end());
    {
        auto kept = sharedMaking.begin();
        for (auto it = sharedMaking.begin(); it != sharedMaking.end();) {
            const auto next = std::upper_bound(it, sharedMaking.end(), *it);
            if (next - it > 1) *kept++ = *it;
            it = next;
        }
        sharedMaking.erase(kept, sharedMaking.end());
    }
    uint64_t found = 0;
    std::vector<bool> later(size_t(clusters), false);
    std::map<uint64_t, std::vector<const CNTFSFileProperties*>> laterByMaking;
    for (size_t i = 0; i < inUse.size();) {
        // Files of one time are tested against the later ones only, then marked together.
        size_t j = i;
        while (j < inUse.size() && inUse[j].written == inUse[i].written) ++j;
        for (size_t k = i; k < j; ++k) {
            CNTFSFileProperties* file = inUse[k].file;
            if (!file) continue;
            // The clusters later copies of this file's record hold are its own: left out of the test.
            const auto copies = laterByMaking.find(file->GetCreationTime());
            if (copies == laterByMaking.end()) {
                if (TellOverwrittenFile(*file, later, clusterBytes)) ++found;
                continue;
            }
            const auto markCopies = [&](bool held) {
                for (const CNTFSFileProperties* copy : copies->second)
                    ForEachDataCluster(*copy, clusterBytes, [&](uint64_t c) {
                        if (c < later.size()) later[size_t(c)] = held;
                    });
            };
            markCopies(false);
            if (TellOverwrittenFile(*file, later, clusterBytes)) ++found;
            markCopies(true);
        }
        for (size_t k = i; k < j; ++k) {
            MarkFileClusters(*inUse[k].holds, later, clusterBytes);
            const uint64_t making = inUse[k].holds->GetCreationTime();
            if (std::binary_search(sharedMaking.begin(), sharedMaking.end(), making))
                laterByMaking[making].push_back(inUse[k].holds);
        }
        i = j;
    }
    return found;
}

uint64_t TellLostFilesOverEachOther(const std::vector<CNTFSFileProperties*>& files, uint64_t clusterBytes,
                                    uint64_t clusters, const std::vector<const CNTFSFileProperties*>& holders)
{
    if (clusterBytes == 0 || clusters == 0) return 0;
    // The files in use by their last write, and the deleted ones by their making, the latest first. Holders
    // stand with the files in use, without a file to tell.
    struct InUse {
        uint64_t written;
        const CNTFSFileProperties* holds;
        CNTFSFileProperties* file; // null for a holder
    };
    std::vector<InUse> inUse;
    std::vector<DataRun> runs; // each file's in turn
    std::vector<std::pair<uint64_t, CNTFSFileProperties*>> deleted;
    const auto lastWrite = [](const CNTFSFileProperties& p) {
        const uint64_t written = std::max(p.GetCreationTime(), p.GetModificationTime());
        return written != 0 ? written : UINT64_MAX; // no times: it holds its clusters, as it would in one volume
    };
    for (CNTFSFileProperties* p : files) {
        if (!p || (p->GetAttributes() & ntfs::kFileAttrDirectory)) continue;
        if (!p->DecodeNonResidentRuns(runs) || runs.empty()) continue;
        if (p->GetState() & kFileStateDeleted)
            deleted.emplace_back(p->GetCreationTime(), p);
        else
            inUse.push_back({lastWrite(*p), p, p});
    }
    for (const CNTFSFileProperties* h : holders)
        if (h && !(h->GetState() & kFileStateDeleted)) inUse.push_back({lastWrite(*h), h, nullptr});
    if (inUse.empty()) return 0;
    std::stable_sort(inUse.begin(), inUse.end(), [](const InUse& a, const InUse& b) { return a.written > b.written; });
    std::stable_sort(deleted.begin(), deleted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    uint64_t found = 0;
    // Files in use over each other first, while their runs are whole.
    found += TellFilesInUseOverEachOther(files, clusterBytes, clusters, holders);
    // Files in use under deleted ones made after their last write (both with times): those come first, while
    // the deleted files' runs are whole.
    {
        std::vector<bool> later(size_t(clusters), false);
        size_t d = 0;
        for (const InUse& u : inUse) {
            if (u.written == UINT64_MAX || !u.file) continue;
            for (; d < deleted.size() && deleted[d].first > u.written; ++d)
                MarkFileClusters(*deleted[d].second, later, clusterBytes);
            if (d != 0 && TellOverwrittenFile(*u.file, later, clusterBytes)) ++found;
        }
    }
    // Deleted files under files in use written at or after their making.
    {
        std::vector<bool> taken(size_t(clusters), false);
        size_t u = 0;
        for (auto& [made, file] : deleted) {
            for (; u < inUse.size() && inUse[u].written >= made; ++u)
                MarkFileClusters(*inUse[u].holds, taken, clusterBytes);
            if (u != 0 && TellOverwrittenFile(*file, taken, clusterBytes)) ++found;
        }
    }
    return found;
}

std::unique_ptr<CNTFSFileProperties> RecordAttributesHolder(IStorageDevice* device, const CNTFSFileProperties& file,
                                                            uint64_t clusterBytes, uint64_t volumeClusters)
{
    if (!device || clusterBytes == 0) return nullptr;
    std::vector<uint8_t> record;
    if (!ReadFileRecordAt(device, file.GetRecordSector(), record)) return nullptr;
    const CNTFSFileRecord view{std::span<const uint8_t>(record)};
    if (!view.IsValid()) return nullptr;
    return RecordAttributesHolder(file, OtherAttributeRuns(view, volumeClusters), clusterBytes);
}

std::unique_ptr<CNTFSFileProperties> RecordAttributesHolder(const CNTFSFileProperties& file, const CNTFSRunList& runs,
                                                            uint64_t clusterBytes)
{
    const uint64_t length = runs.GetRunListLength();
    if (clusterBytes == 0 || length == 0 || length > UINT64_MAX / clusterBytes) return nullptr;
    auto holder = std::make_unique<CNTFSFileProperties>();
    holder->SetSize(length * clusterBytes);
    holder->SetTimes(file.GetCreationTime(), file.GetModificationTime(), file.GetAccessTime());
    holder->SetState(uint8_t(file.GetState() & kFileStateDeleted));
    holder->SetRecordSector(file.GetRecordSector());
    holder->SetPackedRuns(PackNonResidentRuns(runs));
    return holder;
}

void MarkLiveRecordAttributeClusters(IStorageDevice* device, CFileNode* root, std::vector<bool>& bits,
                                     uint64_t clusterBytes)
{
    if (!device || !root || clusterBytes == 0) return;
    // A file's named streams stand beside it with the same record: it is read once.
    std::unordered_set<uint64_t> read;
    WalkFileTreeBreadthFirst(root, [&](CFileNode* node) {
        const IFileProperties* base = node->GetProperties();
        if (!base || base->GetPropertiesType() != kPropertiesNTFS || (base->GetState() & kFileStateDeleted)) return;
        const auto* p = static_cast<const CNTFSFileProperties*>(base);
        if (!read.insert(p->GetRecordSector()).second) return;
        if (const auto holder = RecordAttributesHolder(device, *p, clusterBytes, bits.size()))
            MarkFileClusters(*holder, bits, clusterBytes);
    });
}

CNTFSRunList OtherAttributeRuns(const CNTFSFileRecord& record, uint64_t volumeClusters)
{
    CNTFSRunList runs;
    if (!record.IsValid()) return runs;
    // A record holds far fewer than this many attributes of one type; the cap only guards the loop.
    constexpr int kMaxOfOneType = 256;
    // Each attribute's runs follow those before it (its VCNs moved past theirs), cut where they leave the
    // volume or cross themselves: one damaged attribute takes none of the others' clusters with it.
    uint64_t nextVcn = 0;
    // A record's attribute list, when it outgrew the record, lies in clusters of its own too.
    for (const uint32_t type :
         {ntfs::kAttrAttributeList, ntfs::kAttrSecurityDescriptor, ntfs::kAttrData, ntfs::kAttrIndexAllocation,
          ntfs::kAttrBitmap, ntfs::kAttrEA, ntfs::kAttrLoggedUtilityStream})
        for (int n = 0; n < kMaxOfOneType; ++n) {
            const CNTFSAttributeHeader a = record.FindAttribute(type, n);
            if (!a) break;
            if (!a.IsNonResident() || (type == ntfs::kAttrData && !a.IsNamed()) || !IsValidAttributeHeader(a.Bytes()))
                continue;
            const std::span<const uint8_t> pairs = a.GetMappingPairs();
            if (pairs.empty() || !IsValidRunList(pairs)) continue;
            CNTFSRunList own;
            DecodeRunList(pairs, own, a.GetStartVcn());
            own.SortByVcn();
            CutDamagedRuns(own, volumeClusters);
            uint64_t end = nextVcn;
            for (CNTFSRun run : own.Runs()) {
                if (run.length > UINT64_MAX - nextVcn || run.vcn > UINT64_MAX - nextVcn - run.length) break;
                run.vcn += nextVcn;
                end = std::max(end, run.vcn + run.length);
                runs.Append(run);
            }
            nextVcn = end;
        }
    return runs;
}

uint64_t TellLostFilesUnderHeldRuns(const std::vector<CNTFSFileProperties*>& files,
                                    const std::vector<NtfsHeldRuns>& held, uint64_t clusterBytes, uint64_t clusters)
{
    if (clusterBytes == 0 || clusters == 0 || held.empty()) return 0;
    std::vector<std::pair<uint64_t, CNTFSFileProperties*>> deleted;
    for (CNTFSFileProperties* p : files)
        if (p && !(p->GetAttributes() & ntfs::kFileAttrDirectory) && (p->GetState() & kFileStateDeleted))
            deleted.emplace_back(p->GetCreationTime(), p);
    if (deleted.empty()) return 0;
    std::vector<const NtfsHeldRuns*> order;
    order.reserve(held.size());
    for (const NtfsHeldRuns& h : held) order.push_back(&h);
    std::stable_sort(order.begin(), order.end(),
                     [](const NtfsHeldRuns* a, const NtfsHeldRuns* b) { return a->written > b->written; });
    std::stable_sort(deleted.begin(), deleted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<bool> taken(size_t(clusters), false);
    uint64_t found = 0;
    size_t h = 0;
    for (auto& [made, file] : deleted) {
        for (; h < order.size() && order[h]->written >= made; ++h)
            for (const CNTFSRun& run : order[h]->runs.Runs()) {
                if (run.IsSparse() || run.lcn < 0) continue;
                for (uint64_t k = 0; k < run.length && uint64_t(run.lcn) + k < clusters; ++k)
                    taken[size_t(uint64_t(run.lcn) + k)] = true;
            }
        if (h != 0 && TellOverwrittenFile(*file, taken, clusterBytes)) ++found;
    }
    return found;
}

std::vector<uint8_t> ReadNtfsVolumeBitmap(const CNTFSRunList& runs, uint64_t dataSize, uint64_t maxBytes,
                                          IStorageDevice* device, uint64_t partitionStart, uint32_t sectorsPerCluster,
                                          uint64_t* unreadSectors, std::vector<bool>* unreadBytes)
{
    std::vector<uint8_t> bitmap;
    if (!device || sectorsPerCluster == 0) return bitmap;
    const int32_t sectorSize = device->GetSectorSize();
    if (sectorSize <= 0) return bitmap;
    bitmap.assign(size_t(std::min(dataSize, maxBytes)), 0);
    if (unreadBytes) unreadBytes->assign(bitmap.size(), false);
    const uint64_t deviceSectors = device->GetSectorCount();
    const uint64_t clusterBytes = uint64_t(sectorsPerCluster) * uint64_t(sectorSize);
    // Read a piece of sectors at a time; a piece that fails is read sector by sector. A read that succeeds
    // with sectors handed out as zeros (a failing stretch passed over) failed too: zeros there would call
    // clusters in use free.
    constexpr uint64_t kPieceSectors = 256;
    std::vector<uint8_t> piece(size_t(kPieceSectors) * size_t(sectorSize), 0);
    const auto readWhole = [&](uint64_t lba, uint64_t count) {
        const CReadLossScope loss;
        return device->ReadSectors(piece.data(), lba, uint32_t(count)) && loss.Empty();
    };
    for (const CNTFSRun& run : runs.Runs()) {
        if (run.IsSparse() || run.vcn >= (bitmap.size() + clusterBytes - 1) / clusterBytes) continue;
        const uint64_t runBytes = run.vcn * clusterBytes;
        const uint64_t clusters = std::min(run.length, ClustersOf(bitmap.size() - runBytes, clusterBytes));
        // A run that starts past the device (a damaged record) reads as unreadable, never as wrapped sectors.
        const bool inside =
            partitionStart < deviceSectors && uint64_t(run.lcn) <= (deviceSectors - partitionStart) / sectorsPerCluster;
        const uint64_t firstSector = inside ? partitionStart + uint64_t(run.lcn) * sectorsPerCluster : deviceSectors;
        const uint64_t sectors = clusters * sectorsPerCluster;
        for (uint64_t s = 0; s < sectors; s += kPieceSectors) {
            const uint64_t at = runBytes + s * uint64_t(sectorSize);
            if (at >= bitmap.size()) break;
            const uint64_t count = std::min(kPieceSectors, sectors - s);
            const size_t n = size_t(std::min<uint64_t>(count * uint64_t(sectorSize), bitmap.size() - at));
            const uint64_t lba = firstSector + s;
            if (lba < deviceSectors && count <= deviceSectors - lba && readWhole(lba, count)) {
                std::copy_n(piece.begin(), n, bitmap.begin() + std::ptrdiff_t(at));
                continue;
            }
            for (uint64_t k = 0; k < count; ++k) {
                const uint64_t from = at + k * uint64_t(sectorSize);
                if (from >= bitmap.size()) break;
                const size_t m = size_t(std::min<uint64_t>(uint64_t(sectorSize), bitmap.size() - from));
                if (lba + k < deviceSectors && readWhole(lba + k, 1)) {
                    std::copy_n(piece.begin(), m, bitmap.begin() + std::ptrdiff_t(from));
                } else {
                    std::fill_n(bitmap.begin() + std::ptrdiff_t(from), m, uint8_t(0));
                    if (unreadSectors) ++*unreadSectors;
                    if (unreadBytes) std::fill_n(unreadBytes->begin() + std::ptrdiff_t(from), m, true);
                }
            }
        }
    }
    return bitmap;
}

namespace {

// The record of the given number through the $MFT runs (clusters of clusterBytes from partitionStart), fixed
// up and checked; false when it is not mapped, cannot be read or is no valid record.
bool ReadRecordOf(IStorageDevice* device, uint64_t partitionStart, uint64_t clusterBytes, uint32_t recordBytes,
                  const CNTFSRunList& mftRuns, uint64_t number, std::vector<uint8_t>& record)
{
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    const uint64_t offset = number * recordBytes;
    const int64_t lcn = mftRuns.VcnToLcn(offset / clusterBytes);
    if (lcn < 0 || uint64_t(lcn) > (UINT64_MAX / 2) / clusterBytes) return false;
    const uint64_t at = partitionStart * sectorSize + uint64_t(lcn) * clusterBytes + offset % clusterBytes;
    std::vector<uint8_t> bytes;
    if (!NtfsReadBytesAt(device, at / sectorSize, size_t(at % sectorSize + recordBytes), bytes)) return false;
    record.assign(bytes.begin() + std::ptrdiff_t(at % sectorSize),
                  bytes.begin() + std::ptrdiff_t(at % sectorSize + recordBytes));
    return true;
}

// The cluster size the non-resident attribute's runs were written with, as its header states it: the allocated
// size of an attribute held whole in one record (its runs from VCN 0 to its last) over its clusters, a power of
// two from 512 bytes to 2 MiB. 0 when it tells none.
uint64_t ClusterBytesOfAttribute(const CNTFSAttributeHeader& a)
{
    if (!a || !a.IsNonResident() || a.GetStartVcn() != 0 || a.GetLastVcn() >= UINT64_MAX / 512) return 0;
    const uint64_t clusters = a.GetLastVcn() + 1;
    const uint64_t allocated = a.GetAllocatedSize();
    if (allocated % clusters != 0) return 0;
    const uint64_t size = allocated / clusters;
    return size >= 512 && size <= (2u << 20) && (size & (size - 1)) == 0 ? size : 0;
}

// The cluster size a record's runs were written with: the first one an attribute of it states (see
// ClusterBytesOfAttribute), 0 when none does.
uint64_t ClusterBytesOfRecord(const CNTFSFileRecord& record)
{
    constexpr int kMaxOfOneType = 16;
    for (const uint32_t type : {ntfs::kAttrData, ntfs::kAttrIndexAllocation, ntfs::kAttrBitmap,
                                ntfs::kAttrAttributeList, ntfs::kAttrSecurityDescriptor})
        for (int n = 0; n < kMaxOfOneType; ++n) {
            const CNTFSAttributeHeader a = record.FindAttribute(type, n);
            if (!a) break;
            if (!IsValidAttributeHeader(a.Bytes())) continue;
            if (const uint64_t size = ClusterBytesOfAttribute(a)) return size;
        }
    return 0;
}

// Places of an earlier $MFT read on past the last record that carries its place's number, before its records are
// taken as ended.
constexpr uint64_t kEarlierRecordGap = 64;
// Records without a cluster size of their own kept for the one the others state.
constexpr size_t kMaxUnsizedRecords = 4096;

// Marks in bits (clusters of clusterBytes from the volume's start) the clusters [lcn, lcn + count) of ownBytes.
void MarkClustersOfSize(std::vector<bool>& bits, uint64_t clusterBytes, uint64_t ownBytes, uint64_t lcn, uint64_t count)
{
    if (count == 0 || clusterBytes == 0 || ownBytes == 0 || lcn > UINT64_MAX / ownBytes ||
        count > (UINT64_MAX - lcn * ownBytes) / ownBytes)
        return;
    const uint64_t first = lcn * ownBytes / clusterBytes;
    const uint64_t last = ((lcn + count) * ownBytes - 1) / clusterBytes;
    for (uint64_t c = first; c <= last && c < bits.size(); ++c) bits[size_t(c)] = true;
}

// The FILE records past the first mftRecords of the $MFT with runs mftRuns (in the volume's own clusters) where
// that $MFT goes on, within its runs and on past its last one, that carry their place's number: those of an
// earlier $MFT begun at the same place. The clusters each names (its data and other attributes, in use or
// deleted), in the cluster size its attributes state (or, where none does, the one most of the others state),
// marked in earlier (sized as volumeClusters clusters of clusterBytes). Read until kEarlierRecordGap places in a
// row hold none, and never more than kMaxOtherRecords.
void MarkEarlierRecordClusters(IStorageDevice* device, uint64_t partitionStart, const CNTFSDBR& boot,
                               const CNTFSRunList& mftRuns, uint64_t mftRecords, uint64_t clusterBytes,
                               size_t volumeClusters, std::vector<bool>& earlier)
{
    constexpr uint64_t kMaxOtherRecords = 1u << 20;
    earlier.assign(volumeClusters, false);
    const uint64_t ownBytes = uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster();
    const uint32_t recordBytes = boot.GetBytesPerFileRecord();
    if (ownBytes == 0 || recordBytes == 0 || clusterBytes == 0) return;
    // The $MFT's runs, and past the end of its last one the clusters that follow, to the volume's end.
    CNTFSRunList onward = mftRuns;
    uint64_t endVcn = 0;
    int64_t endLcn = -1;
    for (const CNTFSRun& run : mftRuns.Runs()) {
        if (run.length > UINT64_MAX - run.vcn || run.vcn + run.length <= endVcn) continue;
        endVcn = run.vcn + run.length;
        endLcn =
            run.IsSparse() || uint64_t(run.lcn) > uint64_t(INT64_MAX) - run.length ? -1 : run.lcn + int64_t(run.length);
    }
    const uint64_t ownClusters = boot.GetTotalSectors() / std::max<uint64_t>(boot.GetSectorsPerCluster(), 1) + 1;
    if (endLcn >= 0 && uint64_t(endLcn) < ownClusters) onward.Append({endLcn, endVcn, ownClusters - uint64_t(endLcn)});
    std::map<uint64_t, uint64_t> stated; // cluster size -> records stating it
    std::vector<CNTFSRunList> unsized;
    std::vector<uint8_t> record;
    uint64_t misses = 0;
    for (uint64_t n = mftRecords; n - mftRecords < kMaxOtherRecords && misses < kEarlierRecordGap; ++n) {
        if (!ReadRecordOf(device, partitionStart, ownBytes, recordBytes, onward, n, record)) {
            ++misses;
            continue;
        }
        const CNTFSFileRecord view(std::span<uint8_t>(record), true);
        if (!view.IsValid() || !view.HasRecordNumber() || view.GetRecordNumber() != n) {
            ++misses;
            continue;
        }
        misses = 0;
        CNTFSRunList runs;
        uint64_t size = 0;
        CollectDataRuns(view.Record(), runs, false, &size);
        OtherAttributeRuns(view).CopyRunList(runs);
        if (runs.empty()) continue;
        const uint64_t bytes = ClusterBytesOfRecord(view);
        if (bytes == 0) {
            if (unsized.size() < kMaxUnsizedRecords) unsized.push_back(std::move(runs));
            continue;
        }
        ++stated[bytes];
        for (const CNTFSRun& run : runs.Runs())
            if (!run.IsSparse()) MarkClustersOfSize(earlier, clusterBytes, bytes, uint64_t(run.lcn), run.length);
    }
    if (unsized.empty() || stated.empty()) return;
    const uint64_t most = std::max_element(stated.begin(), stated.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first;
    for (const CNTFSRunList& runs : unsized)
        for (const CNTFSRun& run : runs.Runs())
            if (!run.IsSparse()) MarkClustersOfSize(earlier, clusterBytes, most, uint64_t(run.lcn), run.length);
}

} // namespace

uint32_t EarlierFilesOfRecord(const CNTFSFileRecord& record)
{
    if (!record.IsValid()) return 0;
    const uint32_t freed = record.GetSequenceNumber() == 0 ? 0 : record.GetSequenceNumber() - 1u;
    return record.IsInUse() ? freed : freed - std::min<uint32_t>(freed, 1);
}

bool MarkOtherVolumeClusters(IStorageDevice* device, uint64_t partitionStart, const CNTFSDBR& boot,
                             uint64_t clusterBytes, std::vector<bool>& bits, bool bitmapOnly,
                             std::vector<bool>* unreadClusters, std::vector<bool>* mftClusters,
                             NtfsRecordTraces* traces)
{
    constexpr uint64_t kMftRecord = 0;
    constexpr uint64_t kBitmapRecord = 6;
    constexpr uint64_t kMirroredRecords = 4; // $MFTMirr holds a copy of the first four records
    constexpr uint64_t kMaxOtherRecords = 1u << 20;
    if (!device || clusterBytes == 0 || bits.empty() || device->GetSectorSize() <= 0) return false;
    const uint64_t sectorSize = uint64_t(device->GetSectorSize());
    const uint64_t otherBytes = uint64_t(boot.GetBytesPerSector()) * boot.GetSectorsPerCluster();
    const uint32_t recordBytes = boot.GetBytesPerFileRecord();
    // Its clusters are read in whole sectors of this device.
    if (otherBytes == 0 || otherBytes % sectorSize != 0 || recordBytes == 0) return false;
    const uint32_t otherSectorsPerCluster = uint32_t(otherBytes / sectorSize);

    // Record 0 names the $MFT's runs; its own first run starts at the cluster the boot sector gives. The first
    // records have a copy in $MFTMirr, read where the $MFT's own cannot be.
    CNTFSRunList mftRuns;
    mftRuns.Append({int64_t(std::min<uint64_t>(boot.GetMftCluster(), INT64_MAX)), 0, 1 + recordBytes / otherBytes});
    CNTFSRunList mirrorRuns;
    mirrorRuns.Append({int64_t(std::min<uint64_t>(boot.GetMftMirrCluster(), INT64_MAX)), 0,
                       1 + kMirroredRecords * recordBytes / otherBytes});
    std::vector<uint8_t> record;
    // Reads record n into record, fixed up; false when neither copy gives a valid record.
    const auto readValid = [&](uint64_t n) {
        for (const CNTFSRunList* runs : {&mftRuns, &mirrorRuns}) {
            if (runs == &mirrorRuns && n >= kMirroredRecords) break;
            if (ReadRecordOf(device, partitionStart, otherBytes, recordBytes, *runs, n, record) &&
                CNTFSFileRecord(std::span<uint8_t>(record), false).IsValid())
                return true;
        }
        return false;
    };
    uint64_t mftSize = 0;
    if (!readValid(kMftRecord)) return false;
    {
        const CNTFSFileRecord view(std::span<uint8_t>(record), true);
        if (!IsMftRecord(view)) return false;
        CNTFSRunList runs;
        if (!CollectDataRuns(view.Record(), runs, false, &mftSize) || runs.empty()) return false;
        mftRuns = std::move(runs);
    }
    // Every file its $MFT holds or held (deleted since as well) wrote its clusters after the format.
    const auto markRangeIn = [&](std::vector<bool>& into, uint64_t cluster, uint64_t count) {
        if (count == 0 || cluster > UINT64_MAX / otherBytes || count > (UINT64_MAX - cluster * otherBytes) / otherBytes)
            return;
        const uint64_t first = cluster * otherBytes / clusterBytes;
        const uint64_t last = ((cluster + count) * otherBytes - 1) / clusterBytes;
        for (uint64_t d = first; d <= last && d < into.size(); ++d) into[size_t(d)] = true;
    };
    const auto markRange = [&](uint64_t cluster, uint64_t count) { markRangeIn(bits, cluster, count); };
    // Its boot sector, and the copy of it in the sector past its last cluster's, which no bitmap covers.
    const auto markBootSectors = [&]() {
        markRange(0, 1);
        const uint64_t total = boot.GetTotalSectors();
        if (total <= UINT64_MAX / boot.GetBytesPerSector()) markRange(total * boot.GetBytesPerSector() / otherBytes, 1);
    };
    if (mftClusters) {
        uint64_t left = (mftSize + otherBytes - 1) / otherBytes;
        for (const CNTFSRun& run : mftRuns.Runs()) {
            const uint64_t count = std::min(run.length, left);
            left -= count;
            if (!run.IsSparse()) markRangeIn(*mftClusters, uint64_t(run.lcn), count);
        }
    }
    const uint64_t mftRecords = std::min<uint64_t>(mftSize / recordBytes, kMaxOtherRecords);
    // For traces: the clusters of the files its records past the metafiles name, in use or deleted; how many
    // files those records held before; the clusters of the largest file they name.
    std::vector<bool> known;
    uint64_t earlierFiles = 0;
    uint64_t largest = 0;
    // The lowest user record that held earlier files, and the clusters of each user record's data.
    uint64_t firstFreeing = UINT64_MAX;
    std::vector<std::pair<uint64_t, CNTFSRunList>> knownRuns;
    if (traces && !bitmapOnly) known.assign(bits.size(), false);
    // Marks what the records hold: the data of each (in use only, or every one), up to its size for a base
    // record (an extension's extents whole), and with others the clusters of their other attributes.
    const auto markRecords = [&](bool inUseOnly, bool others) {
        const bool collect = !known.empty() && !inUseOnly && !others;
        for (uint64_t n = 0; n < mftRecords; ++n) {
            if (!readValid(n)) continue;
            const CNTFSFileRecord view(std::span<uint8_t>(record), true);
            if (inUseOnly && !view.IsInUse()) continue;
            CNTFSRunList runs;
            uint64_t size = 0;
            CollectDataRuns(view.Record(), runs, false, &size);
            const bool userFile = collect && n >= ntfs::kFirstUserFileRecord;
            if (userFile) {
                if (const uint32_t earlier = EarlierFilesOfRecord(view)) {
                    earlierFiles += earlier;
                    firstFreeing = std::min(firstFreeing, n);
                }
                if (!view.IsExtension() && !view.IsDirectory())
                    largest = std::max(largest, ClustersOf(size, clusterBytes));
                knownRuns.emplace_back(n, CNTFSRunList());
            }
            uint64_t left = !view.IsExtension() && size != 0 ? (size + otherBytes - 1) / otherBytes : UINT64_MAX;
            for (const CNTFSRun& run : runs.Runs()) {
                if (left == 0) break;
                const uint64_t count = std::min(run.length, left);
                if (left != UINT64_MAX) left -= count;
                if (run.IsSparse()) continue;
                markRange(uint64_t(run.lcn), count);
                if (userFile) {
                    markRangeIn(known, uint64_t(run.lcn), count);
                    knownRuns.back().second.Append({run.lcn, 0, count});
                }
            }
            if (!others) continue;
            const CNTFSRunList held = OtherAttributeRuns(view);
            for (const CNTFSRun& run : held.Runs())
                if (!run.IsSparse() && run.lcn >= 0) markRange(uint64_t(run.lcn), run.length);
        }
    };
    // Its metafiles but its $MFT, every attribute of each: its allocator hands out clusters from past them.
    if (traces) {
        traces->structures.assign(bits.size(), false);
        for (uint64_t n = kMftRecord + 1; n < std::min(ntfs::kFirstUserFileRecord, mftRecords); ++n) {
            if (!readValid(n)) continue;
            const CNTFSFileRecord view(std::span<uint8_t>(record), true);
            if (!view.IsInUse()) continue;
            CNTFSRunList runs;
            CollectDataRuns(view.Record(), runs, false, nullptr);
            OtherAttributeRuns(view).CopyRunList(runs);
            for (const CNTFSRun& run : runs.Runs())
                if (!run.IsSparse() && run.lcn >= 0) markRangeIn(traces->structures, uint64_t(run.lcn), run.length);
        }
    }
    if (!bitmapOnly) markRecords(false, false);
    if (traces && !bitmapOnly)
        MarkEarlierRecordClusters(device, partitionStart, boot, mftRuns, mftRecords, clusterBytes, bits.size(),
                                  traces->earlier);
    // Without its $Bitmap, what it holds is what its records show: those in use (every one, where what it
    // wrote is asked) with all their attributes, its boot sector among them. What a record that cannot be read
    // held, and what the bitmap would show beyond them, is unknown: every other cluster is held in doubt.
    const auto withoutBitmap = [&]() {
        if (!unreadClusters) return false;
        markRecords(bitmapOnly, true);
        markBootSectors();
        unreadClusters->resize(bits.size(), false);
        for (size_t c = 0; c < bits.size(); ++c)
            if (!bits[c]) (*unreadClusters)[c] = true;
        return true;
    };
    if (!readValid(kBitmapRecord)) return withoutBitmap();
    CNTFSRunList bitmapRuns;
    uint64_t bitmapBytes = 0;
    {
        const CNTFSFileRecord view(std::span<uint8_t>(record), true);
        if (!view.IsInUse() || !IsBitmapRecord(view)) return withoutBitmap();
        if (!CollectDataRuns(view.Record(), bitmapRuns, false, &bitmapBytes) || bitmapBytes == 0)
            return withoutBitmap();
    }
    // Only the clusters that reach into bits matter: those up to the end of the last one marked there.
    const uint64_t reach = (uint64_t(bits.size()) * clusterBytes + otherBytes - 1) / otherBytes;
    uint64_t unread = 0;
    std::vector<bool> unreadBytes;
    const std::vector<uint8_t> bitmap =
        ReadNtfsVolumeBitmap(bitmapRuns, bitmapBytes, (reach + 7) / 8, device, partitionStart, otherSectorsPerCluster,
                             &unread, &unreadBytes);
    if (bitmap.empty() || (unread != 0 && !unreadClusters)) return false;
    if (unread != 0) {
        unreadClusters->resize(bits.size(), false);
        for (size_t i = 0; i < unreadBytes.size(); ++i)
            if (unreadBytes[i]) markRangeIn(*unreadClusters, uint64_t(i) * 8, 8);
    }
    for (size_t i = 0; i < bitmap.size(); ++i) {
        if (bitmap[i] == 0) continue;
        for (unsigned k = 0; k < 8; ++k)
            if ((bitmap[i] >> k) & 1u) markRange(uint64_t(i) * 8 + k, 1);
    }
    markBootSectors();
    // Files its records held before the ones they hold now lay in clusters it freed since: most likely the holes
    // its allocator left among its files, each no larger than those files all together could be.
    if (traces && earlierFiles != 0 && !known.empty()) {
        // The files of records past the first that held earlier ones may have been made after one of those: a
        // record below theirs held a file when they were made (records are handed out from the lowest free).
        std::vector<bool> madeAfterFreed(bits.size(), false);
        for (const auto& [n, runs] : knownRuns)
            if (n >= firstFreeing)
                for (const CNTFSRun& run : runs.Runs()) markRangeIn(madeAfterFreed, uint64_t(run.lcn), run.length);
        traces->freed.assign(bits.size(), false);
        MarkFreedAmongWritten(bits, known, largest > UINT64_MAX / earlierFiles ? UINT64_MAX : largest * earlierFiles,
                              traces->freed, madeAfterFreed, traces->structures);
    }
    return true;
}
