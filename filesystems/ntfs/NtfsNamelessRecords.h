// Deleted file records that lost every $FILE_NAME (a file with a named stream beside its data, as some drivers
// remove it, keeps its data attributes but none of its names): the file is still whole in its record. Its name
// is taken back from an entry of a folder's index that still names the record, in use or left in the index's
// slack, when the entry agrees with the record; otherwise it keeps the name "Record_<n>" and no folder.
#pragma once

#include "filesystems/ntfs/NtfsBuildArena.h"
#include "filesystems/ntfs/NtfsIndexEntries.h"

#include <cstdint>
#include <vector>

class CNTFSFileRecord;
class CNTFSRecordEntry;
class IStorageDevice;

// A record not in use with unnamed data and no $FILE_NAME (nor an attribute list, whose extension records
// may hold the names).
bool IsNamelessDeletedRecord(const CNTFSFileRecord& record);

// A file made of such a record under the name "Record_<n>", waiting for its name.
struct NtfsNamelessFile {
    CNTFSRecordEntry* entry = nullptr; // its properties carry the stand-in name
    uint64_t record = 0;
    uint16_t sequence = 0; // the record's, bumped when the file was deleted
    uint64_t size = 0;     // of its data
};

// A folder whose index may name them.
struct NtfsIndexFolder {
    uint64_t record = 0;
    uint64_t recordSector = 0;
};

// Whether an index entry names the file: its record number, the sequence number the record had before the
// deletion bumped it, and the size of its data, all as the record gives them.
bool IndexEntryNamesFile(const NtfsIndexedName& entry, const NtfsNamelessFile& file);

struct NtfsNamingOutcome {
    uint64_t named = 0;    // taken back from an index
    uint64_t nameless = 0; // left as "Record_<n>"
    uint64_t blocksRead = 0;
};

// Reads the indexes of the folders (live entries and slack, at most maxBlocks index blocks and folder records in
// all) and gives each
// file the name of an entry of folder f that names it and whose own $FILE_NAME gives f as parent, with f as its
// parent; an entry in the long namespace is taken over a DOS one. A name the extension filter leaves out drops
// the file's properties. place gives the volume's layout; its record sector is not used. Every file is logged.
NtfsNamingOutcome NameNamelessFiles(IStorageDevice* device, const NtfsFolderIndexPlace& place,
                                    const std::vector<NtfsIndexFolder>& folders, std::vector<NtfsNamelessFile>& files,
                                    NtfsBuildArena* arena, uint64_t maxBlocks = 1u << 16);
