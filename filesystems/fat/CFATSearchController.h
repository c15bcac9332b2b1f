// The FAT scanner of format and partition recovery: from boot sectors, the first sectors of FAT copies and
// sectors full of directory entries it builds candidate FAT partitions, scores them, and keeps the directory
// sectors it saw for the complete tree build.
#pragma once

#include "core/filetypes/FileTypeRecord.h"
#include "filesystems/common/IFileSystemSearchController.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/tree/FileSystemKind.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

class IFATTable;

// One sector that holds directory entries; a sector that does not start a directory has both clusters
// kFATNoCluster. Stream form: sector (8), "." cluster (4), ".." cluster (4).
struct FATDirSectorRecord {
    uint64_t sector = 0;
    uint32_t dotCluster = 0xFFFFFFFF;
    uint32_t dotDotCluster = 0xFFFFFFFF;
    bool IsDirectoryStart() const { return dotCluster != 0xFFFFFFFF; }
    bool operator==(const FATDirSectorRecord&) const = default;
};
// Ordered by sector, one record per sector.
using FATDirSectorSet = std::vector<FATDirSectorRecord>;

// Where a volume the scan found keeps its clusters: a build of one volume leaves the directory clusters that
// another one's layout reads to that one.
struct FATFoundLayout {
    uint64_t start = 0;
    uint64_t sectorCount = 0;
    uint64_t dataStart = 0;
    uint32_t sectorsPerCluster = 0;
    // Where its table lies (its FAT type, its reserved sectors and sectors per FAT, the flags of the found
    // volume): a volume found by its boot sector with a table copy tells which clusters it holds now.
    int type = -1;
    uint16_t reservedSectors = 0;
    uint32_t sectorsPerFAT = 0;
    uint32_t flags = 0;
    bool operator==(const FATFoundLayout&) const = default;
    bool SameGeometry(const FATFoundLayout& other) const
    {
        return start == other.start && sectorCount == other.sectorCount && dataStart == other.dataStart &&
               sectorsPerCluster == other.sectorsPerCluster;
    }
    // Whether the sector begins one of this layout's clusters inside its volume.
    bool HoldsClusterStart(uint64_t sector) const
    {
        return sectorsPerCluster != 0 && sector >= dataStart && sector < start + sectorCount &&
               (sector - dataStart) % sectorsPerCluster == 0;
    }
};
using FATFoundLayouts = std::vector<FATFoundLayout>;

// Used by one scan on one thread; afterwards BuildDirectoryTree may run for the partitions it found.
class CFATSearchController : public IFileSystemSearchController {
public:
    // Bounds on what a scan collects from a damaged or hostile disk (each bound reached is logged once).
    static constexpr size_t kMaxCandidates = 200000;
    static constexpr size_t kMaxFoundEntries = 8u << 20;
    static constexpr size_t kMaxTableStarts = 65536;
    // Directories whose layout no other evidence gives, read once more at the end of a scan.
    static constexpr size_t kMaxLoneDirectoriesRead = 4096;

    CFATSearchController() = default;
    ~CFATSearchController() override;
    CFATSearchController(const CFATSearchController&) = delete;
    CFATSearchController& operator=(const CFATSearchController&) = delete;

    void SetDevice(IStorageDevice* device) override;
    void SetBlockSectors(int sectors) override { m_blockSectors = sectors; }
    // Takes the options the scan follows (boot records, FAT copies, entry date and time tests).
    void BeginSearch() override;
    void EndSearch() override {}
    int AnalyzeBlock(uint64_t firstSector, uint64_t sectorCount, CIntelligentSearchStatistics* statistics) override;
    int AnalyzeBlockBytes(uint64_t firstSector, uint64_t sectorCount, std::span<const uint8_t> bytes,
                          CIntelligentSearchStatistics* statistics) override;
    bool TakesBlockInPieces() const override { return true; }
    // Scores the candidates, drops those without evidence and hands the rest over in data-start order.
    void GetSearchedPartitions(CSearchedPartitionList& partitions) override;
    void SetRawFileList(CRawFileList* hits) override { m_hits = hits; }
    // The directory-sector set: count (4), then every record (16 each) in sector order.
    void SaveState(IRSData* stream) override;
    void LoadState(IRSData* stream) override;
    int GetKind() const override { return kSearchControllerFAT; }
    CFileSystemNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDevice* device, int index,
                                        IDIRBuildCallback* callback, bytes::ParseResult* result) override;
    bool IsFileSystemSupported(int fileSystemKind) const override
    {
        return fileSystemKind >= kFsKindFat12 && fileSystemKind <= kFsKindFat32;
    }

    // One sector as the scan sees it (s its sector number); for tests and AnalyzeBlock.
    void AnalyzeSector(std::span<const uint8_t> sector, uint64_t s, CIntelligentSearchStatistics* statistics);

    const FATDirSectorSet& GetDirSectors() const { return m_dirSectors; }
    size_t GetCandidateCount() const { return m_candidates.size(); }

    // The evidence score of a candidate by its flags and FAT type.
    static uint64_t EvidenceScore(const CFATSearchedPartitionInfo& candidate);

private:
    using Candidate = std::unique_ptr<CFATSearchedPartitionInfo>;

    bool AnalyzeBootSector(std::span<const uint8_t> sector, uint64_t s);
    Candidate BuildFromBootSector(std::span<const uint8_t> sector, uint64_t b, bool backup) const;
    void MatchFATCopy(std::span<const uint8_t> sector, uint64_t s);
    void MatchFirstDirectorySector(uint64_t s, uint32_t dotCluster);
    Candidate BuildFromDirectory(uint64_t s, uint32_t c, uint32_t k) const;
    bool GuessFATType(uint64_t d, uint32_t k, int& type, uint64_t& clusters, uint64_t& fatSectors) const;
    CFATSearchedPartitionInfo* FindSameCandidate(uint64_t dataStart, uint32_t sectorsPerCluster) const;
    // media: the boot sector's descriptor, which the candidate's FAT copies must carry; -1 for a candidate
    // made from directories, whose FAT places are not registered.
    CFATSearchedPartitionInfo* InsertCandidate(Candidate candidate, int media);
    void InsertDirSector(const FATDirSectorRecord& record);
    // A candidate made from directories alone knows where its data starts, not where its FAT copies lie: two
    // table starts seen below the data start, one copy's length apart and ending where the data (or the
    // FAT16 root) begins, are its copies, and its build reads them.
    void PlaceTablesOfFolderCandidates();
    // A candidate its folders alone made a FAT32 (its data guessed to reach the disk's end; one folder that a lone
    // directory tied down counts as folders alone: no boot sector or table copy speaks for it) whose data start has a
    // fixed root right before it: a run of entries, no longer than a root, listing a folder where the layout puts
    // it, with only free entries between it and the data. It is a FAT16 with that root (its copies, when found,
    // may make it FAT12, and their entries then decide its size), as large as its folders and files reach, not as
    // the disk.
    void TakeFixedRootsOfFolderCandidates();
    // The highest cluster that the directories reached from the root listed at rootStart name (a file's last
    // cluster as if it lay in one piece), on the grid of data start d and clusters of k sectors; 0 when none.
    uint32_t HighestClusterNamed(uint64_t rootStart, uint64_t d, uint32_t k) const;
    // The copies of a FAT16-sized folder candidate among the FAT12 starts met below its data (see
    // m_fat12Starts): two alike, one table length apart, that give its folders chains read as FAT12. The
    // candidate takes them and becomes a FAT12 volume. reads: how many more copies may be read whole to ask.
    bool PlaceFAT12Copies(CFATSearchedPartitionInfo& candidate, int& reads);
    // The candidate takes the copies at first and second as its own, read as the given FAT type; its root lies
    // between the second copy's end and its data.
    void TakeCopies(CFATSearchedPartitionInfo& candidate, uint64_t first, uint64_t second, int kind);
    // The candidate, whose copies of sectorsPerFAT sectors it has taken (its start and reserved sectors set),
    // numbers no more clusters than a copy has entries for (nor more than the type allows), and ends with its
    // last cluster; one its folders sized takes that count up to the disk's end. end: where it ended before.
    void TakeTableSize(CFATSearchedPartitionInfo& candidate, uint64_t sectorsPerFAT, int kind, uint64_t end);
    // Whether TakeFixedRootsOfFolderCandidates sized the candidate by its folders.
    bool IsSizedByFolders(const CFATSearchedPartitionInfo& candidate) const;
    // The clusters from the candidate's data start to the disk's end.
    uint64_t ClustersToDiskEnd(const CFATSearchedPartitionInfo& candidate) const;
    // Whether the FAT16 or FAT32 copy of `sectors` sectors at first holds as a table (its mark, its chains) and
    // every link in it names a cluster it has an entry for: then its length tells how many clusters the volume has.
    bool CopyNumbersItsClusters(uint64_t first, uint64_t sectors, int kind) const;
    // Whether count sectors from first are read and all zeros.
    bool SectorsAreZero(uint64_t first, uint64_t count) const;
    // The most sectors a FAT12 copy takes.
    uint64_t MostFAT12Sectors() const;
    // The same for a volume of one copy, from the table starts before below. Where that copy holds as a table, its
    // entries size the volume as two copies' do. A run up to the root longer than any FAT16 copy, its second half
    // zeros, is the copy and its zeroed twin; a shorter run is taken as one copy (a volume of one copy whose upper
    // entries are free looks the same as two copies whose second was zeroed). A FAT32 whose one copy start is left
    // (its twin's written over) takes the copy that runs up to its data, where it holds as a table.
    void PlaceSingleTable(CFATSearchedPartitionInfo& candidate,
                          std::vector<std::pair<uint64_t, int>>::const_iterator below);
    // Whether the copy of `sectors` sectors at first, read with entries of the given FAT type, gives a chain to
    // one of the folders the scan found at the candidate's layout (true where it found none to ask).
    bool GivesAFolderAChain(const CFATSearchedPartitionInfo& candidate, uint64_t first, uint64_t sectors,
                            int type) const;
    // Whether the copies found below a folder candidate's data are another volume's: the root they leave before
    // that data holds file bytes past the root's first sector (a root is zeroed when made and only ever holds
    // entries). A volume formatted over an older one leaves its copies and root there, its own data beginning
    // before the old one's: with its boot sector lost, its files read with the old data start would be saved
    // with other bytes. Such copies are kept as a found layout without a cluster size (see
    // m_copiesOfNewerVolumes).
    // copies: how many copies lie from first to rootStart.
    // type: the FAT type of those copies, where it is not the candidate's own.
    bool CopiesOfAnotherVolume(const CFATSearchedPartitionInfo& candidate, uint64_t first, uint64_t rootStart,
                               uint32_t copies, int type = -1);
    // Whether the copies of `sectors` sectors at first (copies of them, read as the given FAT type) and the root
    // after them are another volume's although that root runs past the candidate's data start (a volume formatted
    // over it with a larger root): a live file that root lists, read with the copies' chain and the candidate's
    // cluster size, covers the first sector of one of the candidate's folders (the file's bytes fill those clusters
    // from their first sector, so no folder of the volume could begin there), or its first cluster reads as zeros
    // whole and lies before the first sector past the root that holds neither entries nor zeros (the longer root's
    // zeros, where the candidate's volume had the file's bytes begin; not where the root lists one of the
    // candidate's folders). Such copies are kept as a found layout without a cluster size (see
    // m_copiesOfNewerVolumes), its data beginning at that sector.
    bool RootOfCopiesRunsPastDataStart(const CFATSearchedPartitionInfo& candidate, uint64_t first, uint64_t sectors,
                                       uint32_t copies, int type);
    // A FAT12 or FAT16 volume made over a folder candidate whose boot sector is gone: no boot sector says where
    // its copies lie, so the table starts met below the candidate's data are paired (two alike, one table length
    // apart, a directory sector right after the second) and kept as another volume's copies where the root they
    // leave holds file data (see CopiesOfAnotherVolume). FAT12 starts are asked for every folder candidate, FAT16
    // ones for a candidate of another type (a FAT16 candidate meets them when placing its own copies).
    void FindCopiesOfAnotherVolume();
    // Copies of another volume whose table and root give it one layout (see GeometriesOfCopiesAlone), a folder
    // the table holds lying where that layout puts its "." cluster, are that volume, its boot sector lost: it is
    // handed out with that layout and its copies, so that its files are read
    // through its own table and root instead of being lost (or read with the older volume's layout). The copies
    // stay among the found layouts too, so that the older volume's build still tells its files under them.
    void TakeLayoutsOfCopiesAlone();
    // A volume whose boot sector is lost and whose one folder is its root gives no folder candidate: where no
    // volume found otherwise holds them, two table copies with a root after them whose files vouch for one data
    // start and cluster size become a volume of their own (see VolumesOfCopiesAlone).
    void AddVolumesOfCopiesAlone();
    // A volume formatted over that left one folder, or only its root, has no second folder to place it. Its
    // layout is taken where two points of it agree: a folder's "." cluster (or a FAT32 root, which lies in
    // cluster 2) with the cluster size under which the files it lists follow one another, or a FAT32 root with
    // the "." entry of a folder it lists. A folder's cleared first cluster bounds the size (the first sector past
    // its last entry that holds other bytes lies past that cluster); where that sector is where the folder's file
    // of the next cluster begins, it gives the size too. Nothing else is guessed from one directory alone.
    void ConfirmLoneDirectories();
    // The files a directory lists from sector s on (live ones, with their first cluster and size) and the
    // lowest first cluster of the files and folders it lists; folders: the first clusters of its folders.
    struct ListedFiles {
        std::vector<std::pair<uint64_t, uint64_t>> files; // first cluster, size; by first cluster
        std::vector<uint32_t> folders;
        uint32_t lowest = 0xFFFFFFFF;
    };
    ListedFiles ReadListedFiles(FATDirSectorSet::const_iterator at) const;
    // The first directory sector recorded at or past sector s.
    FATDirSectorSet::const_iterator DirSectorFrom(uint64_t s) const;
    // The cluster size (in sectors) under which the files follow one another end to start, as a volume that
    // wrote them one after another leaves them; 0 where no one size shows so.
    uint32_t ClusterSizeOfFiles(const std::vector<std::pair<uint64_t, uint64_t>>& files) const;
    // The cluster size (in sectors) under which a folder of the root, whose first sector s names cluster c in
    // ".", puts the data start right after a run of directory sectors that lists that folder and ends there:
    // the fixed root of a FAT12/16 volume ends where its data begins. 0 where no one size does.
    uint32_t ClusterSizeOfRootBefore(uint64_t s, uint32_t c) const;
    // A size smaller than k under which two or more of the files (sorted by first cluster) that span more than
    // one cluster end where the next begins, none reaching into the next, and more of them abut than under k:
    // the smallest such, or 0.
    uint32_t SmallerSizeOfFiles(const std::vector<std::pair<uint64_t, uint64_t>>& files, uint32_t k) const;
    // Where the run [runStart, d) that lists the folder under size k could also be a FAT32 root in cluster 2 under
    // a larger size (a volume whose sectors are larger than the device's leaves a root of one cluster with its
    // later sectors empty): that larger size where the files the run and the folder list reach into one another
    // less under it than under k, else k.
    uint32_t LargerSizeOfRootInClusterTwo(uint64_t s, uint32_t c, uint64_t runStart, uint64_t d, uint32_t k,
                                          const std::vector<std::pair<uint64_t, uint64_t>>& rootFiles) const;
    // The cluster size (in sectors) many files show together (a root's and one of its folders', or a folder's
    // own), a few of them fragmented: the size under which most of them end where the next begins and few reach into the next (a
    // size too small makes every file of more than one cluster reach on), two or more of the abutting files
    // spanning more than one cluster under it. 0 where no one size shows so.
    // abuttingPerMeeting: how many files must end where the next begins for each one borne that reaches into it.
    uint32_t ClusterSizeOfManyFiles(std::vector<std::pair<uint64_t, uint64_t>> files,
                                    size_t abuttingPerMeeting = 4) const;
    // Where a folder's cleared cluster bounds the size at `bound` sectors and its files, all of one cluster under
    // the sizes that large, cannot tell it from a larger one: `bound` where the files rule out every smaller size
    // (under each, more of them reach into the next, and fewer abut less those that reach on); else 0.
    uint32_t ClusterSizeUnderBound(std::vector<std::pair<uint64_t, uint64_t>> files, uint32_t bound) const;
    // A volume tied down by its files alone whose one folder lies in cluster 2 (at its data start under every
    // cluster size) takes the size its table's chains give instead, where they give one: a file of two clusters
    // or more fills its chain under one size only, while files of one cluster abut under any size larger than
    // theirs (read with such a size, every file but the first would be read from another place). A FAT12/16
    // volume placed by one folder past cluster 2 does so too, its data start moving so that the folder keeps its
    // cluster (its root ending where a wrong size puts the data start made the layout).
    void TakeClusterSizesOfChains();
    // The cluster size (device sectors) under which more of the files fill the chains the table gives them than
    // under any other, at least two of them over more than one cluster, and more than under `current`; 0 where
    // none does so.
    uint32_t ClusterSizeOfChains(const IFATTable& table, const std::vector<std::pair<uint64_t, uint64_t>>& files,
                                 uint32_t current) const;
    // A volume found by its boot sector whose table copy begins in a sector the device cannot give still has
    // the rest of that copy: its build reads it (the entries of the lost sector are not known).
    void UseCopiesOfUnreadableStart();
    // Whether the copy of `sectors` sectors at first, its first sector lost, is still read as a table.
    bool ReadsPastLostStart(uint64_t first, uint32_t sectors, int type) const;
    void AddFoundEntries(std::span<const uint8_t> sector, uint64_t s);

    IStorageDevice* m_device = nullptr;
    int32_t m_sectorSize = 512;
    uint64_t m_deviceSectors = 0;
    int m_blockSectors = 0;
    CRawFileList* m_hits = nullptr;
    std::multimap<uint64_t, Candidate> m_candidates; // by data start
    // Where a candidate made from a boot sector expects the first sector of a FAT copy.
    struct FATPlace {
        CFATSearchedPartitionInfo* candidate;
        int media;
    };
    std::multimap<uint64_t, FATPlace> m_fatPlaces;
    // Sectors that begin a FAT16 or FAT32 copy (sector, FAT type), as the scan met them.
    std::vector<std::pair<uint64_t, int>> m_tableStarts;
    // Sectors that begin like a FAT12 copy where no boot sector expects one.
    std::vector<uint64_t> m_fat12Starts;
    // The candidates TakeFixedRootsOfFolderCandidates sized by their folders, until their copies are placed: the
    // copies found for them decide their size (see TakeCopies).
    std::vector<const CFATSearchedPartitionInfo*> m_sizedByFolders;
    FATDirSectorSet m_dirSectors;
    // The volumes handed out by GetSearchedPartitions (not kept in a recovery state: a restored scan builds
    // each volume on its own).
    FATFoundLayouts m_foundLayouts;
    // Copies of a volume whose boot sector is gone, judged not to be a folder candidate's: from its assumed
    // start (one reserved sector) to the first sector past its root that holds data, no cluster size, the
    // length of one copy, the found-copy flag of each copy and no boot flag.
    FATFoundLayouts m_copiesOfNewerVolumes;
    std::vector<FileTypeRecord> m_foundEntries;
    std::vector<uint8_t> m_block;
    FATEntryChecks m_checks;
    bool m_useBootRecords = true;
    bool m_useFirstFAT = true;
    bool m_useSecondFAT = true;
    bool m_candidateCapLogged = false;
    bool m_entryCapLogged = false;
};
