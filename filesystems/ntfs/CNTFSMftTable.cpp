// Record entries and the $MFT table of a directory-tree build.
#include "filesystems/ntfs/CNTFSMftTable.h"

#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/NtfsOverwrittenFiles.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/tree/FileTree.h"

#include <algorithm>

bool CNTFSRecordEntry::Fill(const CNTFSFileRecord& record, uint64_t sector)
{
    if (!record.IsValid()) return false;
    folder = (record.GetFlags() & ntfs::kRecordDirectory) != 0;
    recordNumber = record.HasRecordNumber() ? int64_t(record.GetRecordNumber()) : -1;
    const CNTFSAttributeHeader first = record.FindAttribute(ntfs::kAttrFileName, 0);
    const CNTFSAttributeHeader second = record.FindAttribute(ntfs::kAttrFileName, 1);
    const uint64_t p1 = second ? second.GetFNParentReference() : 0;
    const uint64_t p0 = first ? first.GetFNParentReference() : 0;
    // The second $FILE_NAME's parent wins when it is at or above the root folder's record, else
    // the first's, else -1; a missing attribute counts as 0 and so never wins.
    parent = p1 >= ntfs::kRootFolderRecord ? int64_t(p1) : p0 >= ntfs::kRootFolderRecord ? int64_t(p0) : -1;
    recordSector = sector;
    earlierFiles = EarlierFilesOfRecord(record);
    return true;
}

CNTFSMftTable::CNTFSMftTable() : m_root(NewFileNode()) {}

CNTFSMftTable::~CNTFSMftTable()
{
    DeleteTreeNodesAndProperties(m_root);
}

void TakeNamedParent(CNTFSRecordEntry& entry, int64_t parent)
{
    // A parent of 5 or above always replaces the entry's; any other value only fills an empty one.
    // Example: entry.parent 40 with parent 2 stays 40, while entry.parent -1 with parent 2 becomes
    // 2.
    if (parent >= 5 || (entry.parent == -1 && parent != -1)) entry.parent = parent;
}

void AppendLinkEntries(std::vector<std::unique_ptr<CNTFSRecordEntry>>& entries, const CNTFSRecordEntry& entry,
                       const std::vector<NtfsLinkName>& names, NtfsBuildArena* entryArena,
                       NtfsBuildArena* propertyArena)
{
    // With no properties there is nothing to copy, so no link entries are added.
    if (!entry.properties) return;
    for (const NtfsLinkName& name : names) {
        std::unique_ptr<CNTFSRecordEntry> link(entryArena ? new (*entryArena) CNTFSRecordEntry()
                                                          : new CNTFSRecordEntry());
        link->folder = false;
        link->recordSector = entry.recordSector;
        // Parents below 5 are dropped to -1, the same cutoff TakeNamedParent uses.
        link->parent = name.parent >= 5 ? name.parent : -1;
        link->recordNumber = entry.recordNumber;
        // Each link shares the record's sector and number but owns its own copy of the properties
        // under its own name.
        link->properties = entry.properties->CopyForName(name.name, propertyArena);
        entries.push_back(std::move(link));
    }
}
