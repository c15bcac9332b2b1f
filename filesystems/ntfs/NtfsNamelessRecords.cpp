// Names taken back for deleted records that lost theirs, from the indexes of their folders.
#include "filesystems/ntfs/NtfsNamelessRecords.h"

#include "core/filetypes/CFileTypeFilter.h"
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/CNTFSMftTable.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

// All of the following are required: the record is valid and not in use, it is a base record, it
// has no $FILE_NAME and no attribute list, and it has an unnamed $DATA.
bool IsNamelessDeletedRecord(const CNTFSFileRecord& record)
{
    if (!record.IsValid() || record.IsInUse() || record.IsExtension() || record.FindAttribute(ntfs::kAttrFileName) ||
        record.FindAttribute(ntfs::kAttrAttributeList))
        return false;
    // The loop ends once FindAttribute runs out of $DATA attributes. The first unnamed one gives
    // true, so a record with only named streams gives false.
    for (int n = 0;; ++n) {
        const CNTFSAttributeHeader data = record.FindAttribute(ntfs::kAttrData, n);
        if (!data) return false;
        if (!data.IsNamed()) return true;
    }
}

bool IndexEntryNamesFile(const NtfsIndexedName& entry, const NtfsNamelessFile& file)
{
    // The sequence number goes 1, 2, ... 0xFFFF and on at 1: 0 is never given.
    const uint16_t before = file.sequence == 1 ? 0xFFFF : uint16_t(file.sequence - 1);
    // For a file whose sequence is 5, the entry must carry 4. For sequence 1, the entry must carry
    // 0xFFFF. Entries for folders never match.
    return file.sequence != 0 && entry.record == file.record && entry.sequence == before && entry.size == file.size &&
           !entry.folder;
}

NtfsNamingOutcome NameNamelessFiles(IStorageDevice* device, const NtfsFolderIndexPlace& place,
                                    const std::vector<NtfsIndexFolder>& folders, std::vector<NtfsNamelessFile>& files,
                                    NtfsBuildArena* arena, uint64_t maxBlocks)
{
    NtfsNamingOutcome outcome;
    if (files.empty()) return outcome;
    // Sorting by record lets lower_bound find a record's files. Several files of one record lie
    // side by side and are each tried.
    std::sort(files.begin(), files.end(),
              [](const NtfsNamelessFile& a, const NtfsNamelessFile& b) { return a.record < b.record; });
    // Per file: the entry taken, its folder, and whether its name is a long one.
    struct Found {
        NtfsIndexedName entry;
        uint64_t folder = 0;
        bool longName = false;
    };
    std::vector<std::optional<Found>> found(files.size());
    std::vector<NtfsIndexedName> live;
    std::vector<NtfsIndexedName> slack;
    for (const NtfsIndexFolder& folder : folders) {
        // One block is kept back for the folder's own record, so a folder is read only while at
        // least two blocks remain.
        if (outcome.blocksRead + 1 >= maxBlocks) break;
        live.clear();
        slack.clear();
        NtfsFolderIndexPlace at = place;
        at.recordSector = folder.recordSector;
        // The folder's own record counts as one block read.
        uint64_t read = 1;
        // The budget passed on excludes what is already spent and the block held for the folder's
        // record.
        ReadNtfsFolderIndex(device, at, live, maxBlocks - outcome.blocksRead - 1, &slack, &read);
        outcome.blocksRead += read;
        for (const std::vector<NtfsIndexedName>* list : {&live, &slack})
            for (const NtfsIndexedName& e : *list) {
                // Only entries whose own parent is this folder are used.
                if (e.parent != folder.record) continue;
                const auto it =
                    std::lower_bound(files.begin(), files.end(), e.record,
                                     [](const NtfsNamelessFile& f, uint64_t record) { return f.record < record; });
                for (auto f = it; f != files.end() && f->record == e.record; ++f) {
                    if (!IndexEntryNamesFile(e, *f)) continue;
                    auto& slot = found[size_t(f - files.begin())];
                    const bool longName = e.nameSpace != ntfs::kNamespaceDos;
                    // A long name is never replaced. A DOS name gives way to a later long one, but
                    // not to another DOS name.
                    if (slot && (slot->longName || !longName)) continue;
                    slot.emplace(Found{e, folder.record, longName});
                }
            }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        CNTFSRecordEntry& entry = *files[i].entry;
        // Files whose properties were already dropped are left out of the counts and the log.
        if (!entry.properties) continue;
        if (!found[i]) {
            ++outcome.nameless;
            LogInfo("NTFS: the deleted file of record %" PRIu64 " lost its name: no folder names it, it is saved as "
                    "%s\n",
                    files[i].record, entry.properties->GetName());
            continue;
        }
        const std::string& name = found[i]->entry.name;
        ++outcome.named;
        LogInfo("NTFS: the deleted file of record %" PRIu64 " lost its name: its folder's index names it %s\n",
                files[i].record, name.c_str());
        // The file is dropped here, after it was counted as named.
        if (!GetFileTypeFilter().IsFileNameWanted(name.c_str())) {
            entry.properties.reset();
            continue;
        }
        entry.properties->SetBuiltName(name, arena);
        entry.parent = int64_t(found[i]->folder);
    }
    // Reaching the budget is logged, because folders past it went unread.
    if (outcome.blocksRead + 1 >= maxBlocks)
        LogInfo("NTFS: the indexes were read for the names of deleted files up to %" PRIu64 " blocks and records\n",
                maxBlocks);
    return outcome;
}
