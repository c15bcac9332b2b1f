// Deleted NTFS files whose clusters were given to other files since they were deleted: the clusters in use on
// the volume (its $Bitmap, the runs of its files in use) and the test of a deleted file's runs against them.
// What lies in such clusters is another file's data now: it is read as zeros and the file is told overwritten,
// never counted whole.
#pragma once

#include "filesystems/ntfs/CNTFSRunList.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class CFileNode;
class CNTFSDBR;
class CNTFSFileProperties;
class CNTFSFileRecord;
class IFileProperties;
class IStorageDevice;

// Marks the clusters of every file below root that is in use (not deleted, not a folder), up to its size.
void MarkLiveFileClusters(CFileNode* root, std::vector<bool>& bits, uint64_t clusterBytes);
// The same for one file's properties.
void MarkFileClusters(const IFileProperties& properties, std::vector<bool>& bits, uint64_t clusterBytes);
// Bytes of one file's data (up to its size) that lie in clusters marked in bits.
uint64_t BytesInMarkedClusters(const IFileProperties& properties, const std::vector<bool>& bits, uint64_t clusterBytes);
// For one file: the test and marking of TellOverwrittenDeletedFiles, whatever its state. Whether it was taken.
// byDeletedFiles: the clusters marked are those of deleted files written after it, none in use.
bool TellOverwrittenFile(CNTFSFileProperties& properties, const std::vector<bool>& inUse, uint64_t clusterBytes,
                         bool byDeletedFiles = false);
// Marks the clusters a volume bitmap gives as in use (8 clusters a byte, the lowest bit first), up to bits' size.
void MarkBitmapClusters(std::span<const uint8_t> bitmap, std::vector<bool>& bits);

// For every deleted file below root whose data (up to its valid data) lies in clusters marked in inUse: those
// clusters become holes of its runs (they read as zeros), its overwritten bytes are set and its state gains
// kFileStateCrossLinked. Folders, files in use and resident data are left as they are. The files found so.
uint64_t TellOverwrittenDeletedFiles(CFileNode* root, const std::vector<bool>& inUse, uint64_t clusterBytes);
// The same for the files below root that are not deleted: those of a volume formatted since, whose clusters
// the files in use of the volume there now (marked in inUse) hold.
uint64_t TellOverwrittenFormattedFiles(CFileNode* root, const std::vector<bool>& inUse, uint64_t clusterBytes);

// Deleted files below root whose clusters a deleted file of a later time also held (its creation or last
// write, whichever is later, after both of this one's): a cluster is held by one file at a time, so the later
// one took them after this one was deleted. Those clusters become holes and the earlier file is told
// overwritten, as TellOverwrittenDeletedFiles does; clusters at or past clusters are not judged. Files of
// equal times are left alone. holders take clusters as deleted files do (the other attributes of deleted records,
// as RecordAttributesHolder gives them) and are never told themselves. The files found so.
uint64_t TellDeletedFilesTakenByLater(CFileNode* root, uint64_t clusterBytes, uint64_t clusters,
                                      const std::vector<const CNTFSFileProperties*>& holders = {});
// The same over the files given (those below a tree and lost ones alike); files not deleted are skipped.
uint64_t TellDeletedFilesTakenByLater(const std::vector<CNTFSFileProperties*>& files, uint64_t clusterBytes,
                                      uint64_t clusters, const std::vector<const CNTFSFileProperties*>& holders = {});
// A volume hands out the clusters of its data onward from where they begin. Where its records show files it
// held before the ones they hold now (freed, their records given to later files), those files lay in clusters
// it holds no more, most likely in the holes it left among what it holds: each stretch of clusters free now
// (neither in inUse nor in known, the clusters its known files hold or held) that a cluster of a known file
// bounds on one side and a cluster in use or of a known file on the other, and that is no longer than
// maxStretch clusters. A longer one is a leap of its allocator: it is in doubt only before a known file whose
// first cluster there is in madeAfterFreed (files made after a freed file may have been, which may have been
// handed the clusters before them), the maxStretch clusters before it; a stretch past the last file written
// before a leap, or that runs to either end of the volume, is left alone. Right past its own structures (in
// structures: its metafiles, never its $MFT, past which lies the zone kept for that) its allocator begins:
// the first maxStretch clusters of a free stretch there are in doubt, whatever its length. Marked in bits.
void MarkFreedAmongWritten(const std::vector<bool>& inUse, const std::vector<bool>& known, uint64_t maxStretch,
                           std::vector<bool>& bits, const std::vector<bool>& madeAfterFreed = {},
                           const std::vector<bool>& structures = {});
// Files below root (folders and resident data left alone) with data in clusters marked in inDoubt, which may
// hold other bytes now: their runs are kept and their state gains kFileStateCrossLinked, so that each is saved
// as found and told as one that may be overwritten. The files found so.
uint64_t TellFilesInDoubt(CFileNode* root, const std::vector<bool>& inDoubt, uint64_t clusterBytes);
// The same for one file. Whether it has such data.
bool TellFileInDoubt(CNTFSFileProperties& properties, const std::vector<bool>& inDoubt, uint64_t clusterBytes);
// Whether a user record is missing among the numbers of one volume's records read whole: one at or past the first
// user record and below the highest read. A $MFT holds every record up to the highest it used as a FILE record,
// free ones too, so one missing there was written over or cannot be read. Records that give no number tell
// nothing.
bool UserRecordMissing(std::vector<uint32_t> numbers);
// Deleted files among those given (folders and files in use left alone) of a volume whose cluster bitmap was not
// read, while one of its user records is gone (UserRecordMissing): that record may have been a file that took
// their clusters after they were deleted, and nothing left can tell whether it did. Each with data in clusters
// held (what the volume's files in use hold, sized as its clusters) leaves unmarked is saved as found and told
// possibly overwritten (TellFileInDoubt); what a file in use holds is judged by TellOverwrittenDeletedFiles. The
// files found so.
uint64_t TellDeletedFilesUnderGoneRecords(const std::vector<CNTFSFileProperties*>& files, const std::vector<bool>& held,
                                          uint64_t clusterBytes);
// Files in use among those given over the same clusters. Two files in use never are in one volume: one of them
// is of a volume formatted over the other's (or its record is a copy left from before). The one written later
// (its creation or last write, whichever is later) wrote there last, and the other is told overwritten there, as
// TellOverwrittenDeletedFiles does. Copies of one file's record (of the same making time), files of one time
// and files without times are not judged against each other. holders hold clusters as files in use do and are
// never told themselves. The files found so.
uint64_t TellFilesInUseOverEachOther(const std::vector<CNTFSFileProperties*>& files, uint64_t clusterBytes,
                                     uint64_t clusters, const std::vector<const CNTFSFileProperties*>& holders = {});
// Files no $MFT holds (lost records, of this volume or of one formatted over) judged against each other, where
// two hold the same clusters: files in use as TellFilesInUseOverEachOther judges them, and where one in use and
// one deleted hold the same clusters, the file in use took
// them after the deleted one was gone, and wrote them last, when it was written to at or after the deleted one
// was made (its creation or last write, whichever is later): the deleted one is told overwritten there. A file
// in use whose last write is older than the making of a deleted one sharing its clusters cannot be of that one's
// volume: a volume formatted over its own wrote the deleted one there since, and the file in use is told
// overwritten instead. A file in use without times holds its clusters as in one volume; a deleted one without
// times is made before any file in use. As TellOverwrittenDeletedFiles, clusters at or past clusters are not
// judged. holders hold clusters as files in use do (the index blocks of
// lost folders in use, as RecordAttributesHolder gives them) and are never told themselves. The files found so.
uint64_t TellLostFilesOverEachOther(const std::vector<CNTFSFileProperties*>& files, uint64_t clusterBytes,
                                    uint64_t clusters, const std::vector<const CNTFSFileProperties*>& holders = {});
// The clusters a file's FILE record (at the file's record sector, read again) holds besides its unnamed data:
// those of its other non-resident attributes (an attribute list, a security descriptor, named streams, a folder's
// index and its bitmap, extended attributes, logged utility streams), as OtherAttributeRuns gives them, as a file
// of the file's times and state whose data are those clusters. Null when it has none or its record cannot be read
// again.
std::unique_ptr<CNTFSFileProperties> RecordAttributesHolder(IStorageDevice* device, const CNTFSFileProperties& file,
                                                            uint64_t clusterBytes, uint64_t volumeClusters);
// The same of runs taken from the file's record when it was read (OtherAttributeRuns): null when they are empty.
std::unique_ptr<CNTFSFileProperties> RecordAttributesHolder(const CNTFSFileProperties& file, const CNTFSRunList& runs,
                                                            uint64_t clusterBytes);
// RecordAttributesHolder of every deleted file and folder among those given (each record once), appended to out.
void AddDeletedRecordHolders(IStorageDevice* device, const std::vector<CNTFSFileProperties*>& files,
                             uint64_t clusterBytes, uint64_t volumeClusters,
                             std::vector<std::unique_ptr<CNTFSFileProperties>>& out);
// The same of the runs taken when the records were read, by record sector (a deleted record without an entry has
// none).
void AddDeletedRecordHolders(const std::vector<CNTFSFileProperties*>& files,
                             const std::unordered_map<uint64_t, CNTFSRunList>& runsByRecordSector,
                             uint64_t clusterBytes, std::vector<std::unique_ptr<CNTFSFileProperties>>& out);
// The same for the deleted files and folders below root.
void AddDeletedRecordHolders(IStorageDevice* device, CFileNode* root, uint64_t clusterBytes, uint64_t volumeClusters,
                             std::vector<std::unique_ptr<CNTFSFileProperties>>& out);
// Marks in bits (sized as the volume's clusters) what RecordAttributesHolder gives for every file and folder below
// root that is in use: a record holds those clusters as a file in use holds its data.
void MarkLiveRecordAttributeClusters(IStorageDevice* device, CFileNode* root, std::vector<bool>& bits,
                                     uint64_t clusterBytes);
// Clusters a record in use holds besides its file's data: the runs of its other non-resident attributes (a
// security descriptor, a folder's index, named streams, an attribute list), and when it last wrote (its creation
// or last write, whichever is later; UINT64_MAX without times).
struct NtfsHeldRuns {
    uint64_t written = UINT64_MAX;
    CNTFSRunList runs;
};
// The runs of every non-resident attribute of the (fixed-up) record other than its unnamed $DATA, one after
// another (each attribute's VCNs past those before it), each cut where it leaves volumeClusters or crosses itself.
CNTFSRunList OtherAttributeRuns(const CNTFSFileRecord& record, uint64_t volumeClusters = UINT64_MAX);
// Deleted files among those given whose data lies in clusters held runs of records in use took, written at or
// after the deleted file was made (a deleted file without times is made before any): told overwritten there, as
// TellLostFilesOverEachOther does for the data of files in use. Clusters at or past clusters are not judged.
// The files found so.
uint64_t TellLostFilesUnderHeldRuns(const std::vector<CNTFSFileProperties*>& files,
                                    const std::vector<NtfsHeldRuns>& held, uint64_t clusterBytes, uint64_t clusters);
// Appends the NTFS files below root.
void AddDeletedFilesWithRuns(CFileNode* root, std::vector<CNTFSFileProperties*>& files);

// Reads the volume bitmap whose $DATA has the runs and holds dataSize bytes (at most maxBytes of it), the
// clusters counted from partitionStart. Sectors that cannot be read leave their bytes 0 (nothing marked).
// unreadSectors, when given, is raised by their number; unreadBytes, when given, gains true for each byte of the
// bitmap they held (sized as the bitmap).
std::vector<uint8_t> ReadNtfsVolumeBitmap(const CNTFSRunList& runs, uint64_t dataSize, uint64_t maxBytes,
                                          IStorageDevice* device, uint64_t partitionStart, uint32_t sectorsPerCluster,
                                          uint64_t* unreadSectors = nullptr, std::vector<bool>* unreadBytes = nullptr);

// Files a FILE record held before the file it holds now (or, free, before its own last file): a record in use was
// freed once per file before, a free one once more, for its own last file, and its sequence number counts them.
uint32_t EarlierFilesOfRecord(const CNTFSFileRecord& record);

// What the FILE records of another NTFS volume show beyond the clusters it holds now, in the clusters of
// MarkOtherVolumeClusters' bits (each sized as those).
struct NtfsRecordTraces {
    // Where files its records held before the ones they hold now lay (MarkFreedAmongWritten over its records' files
    // past its metafiles, the largest of them times how many such earlier files there were): clusters it holds no
    // more, whatever lies there now.
    std::vector<bool> freed;
    // The clusters named, in use or deleted, by FILE records lying past its $MFT's data where that $MFT goes on,
    // each carrying the number of its place there: those of an earlier $MFT begun at the same place (a volume
    // formatted at the same start before this one), read in their own cluster size.
    std::vector<bool> earlier;
    // The clusters of its own structures (its metafiles' attributes, its $MFT's left out), past which its
    // allocator begins handing out clusters.
    std::vector<bool> structures;
};

// The clusters another NTFS volume at partitionStart wrote (its boot sector given): those its $Bitmap marks in
// use (and its boot sector's copy past its last cluster) and those the data of every file its $MFT holds or held
// reaches, read in its own cluster size and marked
// in bits in clusters of clusterBytes counted from the same start: the volume formatted there since, whose
// metadata and files, deleted ones too, lie over an older volume's clusters.
// False when its $Bitmap cannot be found or read whole (then nothing it could not read is marked).
// With bitmapOnly, only what its $Bitmap marks (the clusters in use of the volume being read itself).
// With unread (sized as bits), a $Bitmap with sectors that cannot be read is taken as far as it was read: the
// clusters those sectors speak for are marked in unread instead (it may hold them or not), and true returned.
// With mftClusters (sized as bits), the clusters of its $MFT's own data are marked there too.
// A record of the first four that cannot be read through the $MFT is read through $MFTMirr. With unread, a
// volume whose $Bitmap record cannot be read either is taken by its records: the clusters those in use hold
// (every one's, without bitmapOnly) with all their attributes are marked, and every other cluster in unread (a
// record that cannot be read may hold it), and true returned.
// With traces (and without bitmapOnly), what its records show beyond that (see NtfsRecordTraces); its freed
// clusters only where its $Bitmap was read. Its structures are marked in traces with bitmapOnly too.
bool MarkOtherVolumeClusters(IStorageDevice* device, uint64_t partitionStart, const CNTFSDBR& boot,
                             uint64_t clusterBytes, std::vector<bool>& bits, bool bitmapOnly = false,
                             std::vector<bool>* unread = nullptr, std::vector<bool>* mftClusters = nullptr,
                             NtfsRecordTraces* traces = nullptr);
