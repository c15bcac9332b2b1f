// Record slots of a master file table whose sectors could not be read: whether a file's record lay there, so
// that a file whose record is lost is counted and told rather than taken for an empty slot.
#pragma once

#include "filesystems/ntfs/NtfsIndexEntries.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CFileNode;
class CNTFSMftCandidate;
class IStorageDevice;

// Which of the sectors [first, first + sectors) cannot be read (one flag per sector), for a read of them that
// lost some: each is read again alone into its place in buffer (sectors × the device's sector size bytes), and
// one whose read fails or comes back as zeros the source could not give is lost (its bytes zeros).
std::vector<uint8_t> NtfsLostSectors(IStorageDevice* device, uint64_t first, uint8_t* buffer, uint64_t sectors);

// Whether the copy $MFTMirr keeps of record number of the $MFT mft (of a volume beginning at sector start, spc
// device sectors a cluster) stands for the record in a slot of the $MFT that lost sectors (lost: one flag per
// sector of the slot; nothing is read when none is set): the copy reads whole as a valid FILE record in use that
// names no other number. The $MFT's own copy being the one lost, nothing is left to compare it with. The mirror
// lies where the volume's boot sector puts it when that boot sector names the same $MFT and cluster size, else
// where the $MFT's record 1 (the $MFTMirr's own) maps it. False for a record the mirror keeps no copy of, and
// when neither tells where the mirror lies.
bool NtfsMirrorCopyStandsFor(IStorageDevice* device, uint64_t start, uint32_t spc, const CNTFSMftCandidate& mft,
                             uint64_t number, std::span<const uint8_t> lost);

// The records of users' files (from kFirstUserFileRecord on) that a $MFT of the volume beginning at sector start
// held when another volume wrote over it: copy is a record 0 found away from the $MFT's first cluster, the one
// the volume's $MFTMirr keeps (the $MFTMirr's own record follows it and maps its data to copy's sector), and the
// $MFT's own first record reads whole as no FILE record. The copy's $MFT bitmap tells which records were in use,
// up to its data size (every record there when that bitmap was written over too); a slot that still holds a FILE
// record of its own number is not counted. 0 when any of this does not hold, or the copy keeps its map in an
// attribute list.
uint64_t NtfsRecordsGoneUnderOtherVolume(IStorageDevice* device, uint64_t start, uint32_t spc,
                                         const CNTFSMftCandidate& copy);

// Counts the records of one table that could not be read. Not safe to share between threads.
class CNtfsUnreadRecords {
public:
    // A slot of the table: its record number, its bytes and which of its sectors were lost (one flag per
    // sector of sectorSize bytes). A slot whose first sector was lost held a record when the rest of it shows
    // that one was written there (a written record closes every 512-byte unit with its update sequence
    // number; a slot never written is zeros), and, when none of it could be read, when a record read later in
    // the table lies past it. A slot whose first sector was read but whose lost sectors lie within the bytes
    // the record uses lost part of its attributes. True when the slot is counted: the caller makes no file of
    // it (its bytes cannot be vouched for).
    bool NoteSlot(uint64_t number, std::span<const uint8_t> slot, std::span<const uint8_t> lost, uint32_t sectorSize);
    // A slot whose bytes hold a FILE record header.
    void NoteRecordRead(uint64_t number);
    // The records that could not be read: counted slots, and unread ones that lie before a record read.
    uint64_t Count() const;
    // Their numbers, in the order they were met.
    std::vector<uint64_t> Numbers() const;

private:
    std::vector<uint64_t> m_counted;
    std::vector<uint64_t> m_unseen; // slots none of whose sectors could be read
    uint64_t m_highestRead = 0;
    bool m_anyRead = false;
};

// A file whose record could not be read, named by an entry of its folder's index.
struct NtfsMissingFile {
    uint64_t record = 0;
    std::string path; // below the volume's root, "/" between the names
    uint64_t size = 0;
};

// The files the records could not be read of, named by the indexes of the folders in use below root (their
// records read again) and of the root folder's own record when its sector is given; a record no index names is
// left out. The entry in the long namespace is taken over the short one. place gives the volume's layout (its
// record sector is the root folder's).
std::vector<NtfsMissingFile> NameUnreadRecords(IStorageDevice* device, CFileNode* root,
                                               const std::vector<uint64_t>& unread, const NtfsFolderIndexPlace& place,
                                               bool rootRecordKnown);
// "d/f05.bin (5000 bytes)": how a missing file is told.
std::string MissingFileText(const NtfsMissingFile& file);
