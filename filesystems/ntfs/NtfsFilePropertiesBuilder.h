// Filling NTFS file properties from a FILE record group: the one place where they are made from disk, with
// the packed runs of a found file's $DATA.
#pragma once

#include "filesystems/ntfs/CNTFSAttributeHeader.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSFileRecordGroup.h"
#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsBuildArena.h"
#include "filesystems/tree/PackedDataRun.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The properties of the group's record, or null when it yields no file (no record, no name, left out by the
// extension filter or by photo mode). The name is kept as it stands (any character but NUL, which becomes
// '#'; an empty name is "#"). parent receives the parent record number of the chosen name when it is 5 or
// more (else the second name's, else the first's when 5 or more, else the chosen name's); chosenName the
// index of the chosen $FILE_NAME. With volumeClusters (the volume's clusters; 0: not known) the non-resident
// runs are cut at the first run that reaches past the volume or maps clusters an earlier run maps, and the
// bytes the file claims beyond that are its damaged bytes (sparse runs stay holes). The properties are
// placed in arena when one is given. nameless, when given, names a file whose names lay only in extension
// records that hold them no more (its record has an attribute list and unnamed data, as a deleted file's whose
// extension records were freed and cleared), or those of a deleted record without an attribute list that kept
// its unnamed data but lost its names: it is kept under that name, with no parent, rather than lost.
std::unique_ptr<CNTFSFileProperties> BuildNTFSFileProperties(CNTFSFileRecordGroup& group, uint64_t recordSector,
                                                             uint32_t bytesPerCluster, int64_t* parent = nullptr,
                                                             NtfsBuildArena* arena = nullptr,
                                                             uint64_t volumeClusters = 0, int* chosenName = nullptr,
                                                             const std::string* nameless = nullptr);

// The name given to the file of a record whose names are gone: "Record_<its number>".
std::string NamelessNtfsFileName(uint64_t recordNumber);

// One more name of a file: its text and the parent record its $FILE_NAME gives.
struct NtfsLinkName {
    std::string name;
    int64_t parent = -1;
};
// The names of a file record other than the chosen one (its hard links): every $FILE_NAME but DOS short
// names, each with the parent of its own $FILE_NAME, without repeats and without names the extension filter
// leaves out. None for a folder.
std::vector<NtfsLinkName> OtherNtfsNames(CNTFSFileRecordGroup& group, int chosen, int64_t chosenParent);

// Cuts runs (in VCN order) at the first non-sparse run that reaches past volumeClusters or maps a cluster an
// earlier run maps; the clusters cut (at least 1 when any run was cut), or 0 when every run is real.
uint64_t CutDamagedRuns(CNTFSRunList& runs, uint64_t volumeClusters);

// The packed runs of non-resident data: one run {LCN, length} per run in list order (VCNs dropped, holes kept
// as holes); null for an empty list.
std::unique_ptr<PackedDataRun> PackNonResidentRuns(const CNTFSRunList& runs);
// The same by value, without bytes for an empty list.
PackedDataRun PackedNonResidentRuns(const CNTFSRunList& runs);
// The packed run of resident data: {record sector, 1} with the resident offset = attribute offset + value offset.
PackedDataRun PackResidentRun(const CNTFSAttributeHeader& data, uint64_t recordSector, size_t attributeOffset);
