// Which index entry names the file of a deleted record that lost its names: the entry was written while the file
// lived, so it gives the record's number, the sequence number before the deletion bumped it, and its size.
#include "filesystems/ntfs/NtfsNamelessRecords.h"

#include <gtest/gtest.h>

TEST(NtfsNamelessRecords, AnEntryNamesTheFileOnlyWhenRecordSequenceAndSizeAgree)
{
    const NtfsNamelessFile file{nullptr, 67, 3, 609};
    const struct {
        const char* name;
        NtfsIndexedName entry;
        uint16_t fileSequence;
        bool names;
    } cases[] = {
        {"agrees", {67, "data.txt", 609, 1, false, 2, 5}, 3, true},
        {"another record", {68, "data.txt", 609, 1, false, 2, 5}, 3, false},
        {"the record's own sequence (a later file's entry)", {67, "data.txt", 609, 1, false, 3, 5}, 3, false},
        {"an older file of the record", {67, "data.txt", 609, 1, false, 1, 5}, 3, false},
        {"another size", {67, "data.txt", 610, 1, false, 2, 5}, 3, false},
        {"a folder", {67, "data", 609, 1, true, 2, 5}, 3, false},
        {"sequence wrapped from 0xFFFF to 1", {67, "data.txt", 609, 1, false, 0xFFFF, 5}, 1, true},
        {"a record without a sequence", {67, "data.txt", 609, 1, false, 0xFFFF, 5}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NtfsNamelessFile f = file;
        f.sequence = c.fileSequence;
        EXPECT_EQ(IndexEntryNamesFile(c.entry, f), c.names);
    }
}
