// The table of file-system kinds.
#include "filesystems/partitions/FileSystemRegistry.h"

#include "filesystems/common/CSearchedPartitionInfo.h"
#include "filesystems/ext2/BuildEXT2.h"
#include "filesystems/ext2/CEXT2SearchController.h"
#include "filesystems/ext2/CExt2FileProperties.h"
#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/fat/BuildFAT.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/fat/CFATSearchController.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/ntfs/BuildNTFS.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSSearchController.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"
#include "filesystems/partitions/CExt2VolumeAnalyze.h"
#include "filesystems/partitions/CFatVolumeAnalyze.h"
#include "filesystems/partitions/CNtfsVolumeAnalyze.h"
#include "filesystems/partitions/CPartitionEXT2SearchController.h"
#include "filesystems/partitions/CPartitionFATSearchController.h"
#include "filesystems/partitions/CPartitionNTFSSearchController.h"
#include "filesystems/partitions/VolumeDetection.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/IFileProperties.h"

#include <array>

namespace {

// Shared by the FAT12 and FAT16 rows; it differs from BuildFat32 only in passing false rather than
// true as BuildFAT's second argument, while listEveryFile, the callback and the result go through
// unchanged.
CFileSystemNode* BuildFat1216(IStorageDevice* volume, bool listEveryFile, IDIRBuildCallback* callback,
                              bytes::ParseResult* result)
{
    return BuildFAT(volume, false, listEveryFile, callback, result);
}

CFileSystemNode* BuildFat32(IStorageDevice* volume, bool listEveryFile, IDIRBuildCallback* callback,
                            bytes::ParseResult* result)
{
    return BuildFAT(volume, true, listEveryFile, callback, result);
}

// The NTFS and ext2 builders take no listEveryFile, so these wrappers drop it. That gives every
// row a function of the one buildVolumeTree signature.
CFileSystemNode* BuildNtfsVolume(IStorageDevice* volume, bool, IDIRBuildCallback* callback, bytes::ParseResult* result)
{
    return BuildNTFS(volume, callback, result);
}

CFileSystemNode* BuildExt2Volume(IStorageDevice* volume, bool, IDIRBuildCallback* callback, bytes::ParseResult* result)
{
    return BuildEXT2(volume, callback, result);
}

// Each instantiation is a plain function of no arguments returning unique_ptr<Interface>, so its
// address fits the table's makeScanner and makeLostPartitionScanner pointers; Made must be
// default-constructible and derive from Interface.
template <class Interface, class Made>
std::unique_ptr<Interface> Make()
{
    return std::make_unique<Made>();
}

// Fits makeVolumeAnalyser: the device and the first sector go straight to the analyser's
// constructor, which the header says reads the device while it is made.
template <class Analyser>
std::unique_ptr<IVolume> MakeAnalyser(IStorageDevice* device, uint64_t firstSector)
{
    return std::make_unique<Analyser>(device, firstSector);
}

// Fits makeSearchedPartitionInfo for the found-partition classes whose constructor takes the
// sector size.
template <class Info>
std::unique_ptr<CSearchedPartitionInfo> MakeSearchedPartition(unsigned sectorSize)
{
    return std::make_unique<Info>(sectorSize);
}

// Its superblock copy and descriptor table are read again when its tree is built: no sector size to keep.
std::unique_ptr<CSearchedPartitionInfo> MakeExt2SearchedPartition(unsigned)
{
    return std::make_unique<CExt2SearchedPartitionInfo>();
}

// The rows' partitionTypes spans view these static arrays, so the spans stay valid for the whole
// program.
constexpr uint8_t kFat12Types[] = {0x01, 0x11};
constexpr uint8_t kFat16Types[] = {0x04, 0x06, 0x0E, 0x14, 0x16, 0x1E};
constexpr uint8_t kFat32Types[] = {0x0B, 0x0C, 0x1B};
constexpr uint8_t kNtfsTypes[] = {0x07, 0x17};
// Linux swap and LVM are among them: a partition of one is tried as ext2 and found to be none.
constexpr uint8_t kExt2Types[] = {0x82, 0x83, 0x85, 0x8E, 0x92, 0x93};

// The rows of a family after its first: only what differs from kind to kind.
constexpr FileSystemKindInfo MemberOf(int kind, const char* name, unsigned nameStringId, int family,
                                      std::span<const uint8_t> types,
                                      decltype(FileSystemKindInfo::buildVolumeTree) build, bool runsIn512)
{
    // Every family piece comes back null or -1 and every reading flag false. FamiliesLeadTheirRows
    // relies on this, because it takes a null makeScanner to mean a row that does not lead its
    // family.
    return {.kind = kind,
            .name = name,
            .nameStringId = nameStringId,
            .family = family,
            .partitionTypes = types,
            .buildVolumeTree = build,
            .runsIn512ByteSectors = runsIn512,
            .makeScanner = nullptr,
            .scannerKind = -1,
            .scannerName = nullptr,
            .makeVolumeAnalyser = nullptr,
            .volumeProbeOrder = -1,
            .makeLostPartitionScanner = nullptr,
            .detectBootSector = nullptr,
            .readDeviceLabel = nullptr,
            .bootSectorVolumeSectors = nullptr,
            .searchedPartitionType = -1,
            .makeSearchedPartitionInfo = nullptr,
            .propertiesType = -1,
            .newProperties = nullptr,
            .localTimes = false,
            .accessDateOnly = false,
            .sparseClusterZeroIsHole = false};
}

// Six rows, three of them family leads (FAT12, NTFS, EXT2) filled out in full; the rest are built
// by MemberOf. The EXT3 row has an empty partitionTypes, so no MBR id names it. newProperties uses
// capture-less lambdas, which convert to the plain function pointer the field holds. The two
// static_asserts below check the order and family rules when the program is compiled.
constexpr std::array<FileSystemKindInfo, 6> kKinds = {{
    {.kind = kFsKindFat12,
     .name = "FAT12",
     .nameStringId = 419,
     .family = kFsKindFat12,
     .partitionTypes = kFat12Types,
     .buildVolumeTree = &BuildFat1216,
     .runsIn512ByteSectors = false,
     .makeScanner = &Make<IFileSystemSearchController, CFATSearchController>,
     .scannerKind = kSearchControllerFAT,
     .scannerName = "FAT",
     .makeVolumeAnalyser = &MakeAnalyser<CFatVolumeAnalyze>,
     .volumeProbeOrder = 1,
     .makeLostPartitionScanner = &Make<IPartitionFileSystemSearchController, CPartitionFATSearchController>,
     .detectBootSector = &DetectFatBootSector,
     .readDeviceLabel = &ReadFatDeviceLabel,
     .bootSectorVolumeSectors = &FatBootSectorVolumeSectors,
     .searchedPartitionType = kSearchedPartitionFAT,
     .makeSearchedPartitionInfo = &MakeSearchedPartition<CFATSearchedPartitionInfo>,
     .propertiesType = kPropertiesFAT,
     .newProperties = []() -> IFileProperties* { return NewFATFileProperties(); },
     .localTimes = true,
     .accessDateOnly = true,
     .sparseClusterZeroIsHole = false},
    MemberOf(kFsKindFat16, "FAT16", 418, kFsKindFat12, kFat16Types, &BuildFat1216, false),
    MemberOf(kFsKindFat32, "FAT32", 417, kFsKindFat12, kFat32Types, &BuildFat32, false),
    {.kind = kFsKindNtfs,
     .name = "NTFS",
     .nameStringId = 416,
     .family = kFsKindNtfs,
     .partitionTypes = kNtfsTypes,
     .buildVolumeTree = &BuildNtfsVolume,
     .runsIn512ByteSectors = false,
     .makeScanner = &Make<IFileSystemSearchController, CNTFSSearchController>,
     .scannerKind = kSearchControllerNTFS,
     .scannerName = "NTFS",
     .makeVolumeAnalyser = &MakeAnalyser<CNtfsVolumeAnalyze>,
     .volumeProbeOrder = 0,
     .makeLostPartitionScanner = &Make<IPartitionFileSystemSearchController, CPartitionNTFSSearchController>,
     .detectBootSector = &DetectNtfsBootSector,
     .readDeviceLabel = &ReadNtfsDeviceLabel,
     .bootSectorVolumeSectors = &NtfsBootSectorVolumeSectors,
     .searchedPartitionType = kSearchedPartitionNTFS,
     .makeSearchedPartitionInfo = &MakeSearchedPartition<CSearchedNTFSPartitionInfo>,
     .propertiesType = kPropertiesNTFS,
     .newProperties = []() -> IFileProperties* { return NewNTFSFileProperties(); },
     .localTimes = false,
     .accessDateOnly = false,
     .sparseClusterZeroIsHole = false},
    {.kind = kFsKindExt2,
     .name = "EXT2",
     .nameStringId = 415,
     .family = kFsKindExt2,
     .partitionTypes = kExt2Types,
     .buildVolumeTree = &BuildExt2Volume,
     .runsIn512ByteSectors = true,
     .makeScanner = &Make<IFileSystemSearchController, CEXT2SearchController>,
     .scannerKind = kSearchControllerEXT2,
     .scannerName = "EXT2",
     .makeVolumeAnalyser = &MakeAnalyser<CExt2VolumeAnalyze>,
     .volumeProbeOrder = 2,
     .makeLostPartitionScanner = &Make<IPartitionFileSystemSearchController, CPartitionEXT2SearchController>,
     // Dynamic volumes of ext2 are neither recognised nor named.
     .detectBootSector = nullptr,
     .readDeviceLabel = nullptr,
     .bootSectorVolumeSectors = nullptr,
     .searchedPartitionType = kSearchedPartitionExt2,
     .makeSearchedPartitionInfo = &MakeExt2SearchedPartition,
     .propertiesType = kPropertiesExt2,
     .newProperties = []() -> IFileProperties* { return NewExt2FileProperties(); },
     .localTimes = true,
     .accessDateOnly = false,
     .sparseClusterZeroIsHole = true},
    MemberOf(kFsKindExt3, "EXT3", 414, kFsKindExt2, {}, &BuildExt2Volume, true),
}};

// Kinds must rise strictly from row to row, which also rules out two rows of one kind.
// FindFileSystemKind's first match is therefore the only one.
constexpr bool RowsInKindOrder()
{
    for (size_t i = 1; i < kKinds.size(); ++i)
        if (kKinds[i - 1].kind >= kKinds[i].kind) return false;
    return true;
}
static_assert(RowsInKindOrder(), "kKinds must list the kinds in the order of their numbers");

// For each row, looks for the row whose kind equals its family. That lead must lead itself (family
// == kind) and come no later in kind order. The row must also have a makeScanner exactly when it
// leads. Example: FAT16 has family kFsKindFat12; the FAT12 row has family == kind and a smaller
// kind, and FAT16's makeScanner is null, so the row passes. Only makeScanner is checked as the
// marker of a lead row.
constexpr bool FamiliesLeadTheirRows()
{
    for (const FileSystemKindInfo& row : kKinds) {
        const bool first = row.family == row.kind;
        bool found = false;
        for (const FileSystemKindInfo& lead : kKinds)
            if (lead.kind == row.family) found = lead.family == lead.kind && lead.kind <= row.kind;
        // found stays false when no row has the family's kind, so a family number naming no row
        // fails the assertion.
        if (!found || first != (row.makeScanner != nullptr)) return false;
    }
    return true;
}
static_assert(FamiliesLeadTheirRows(), "each row's family must be an earlier row that leads its family");

} // namespace

// The span views the static constexpr array, so the span and pointers to its rows stay valid for
// the program's life.
std::span<const FileSystemKindInfo> FileSystemKinds()
{
    return kKinds;
}

// A linear scan of the six rows. The pointer returned points into kKinds, so callers must not free
// it.
const FileSystemKindInfo* FindFileSystemKind(int32_t kind)
{
    for (const FileSystemKindInfo& row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

// The second lookup always finds a row, because FamiliesLeadTheirRows guarantees each family names
// an existing lead row. Example: EXT3 gives family kFsKindExt2, and that gives the EXT2 row; EXT2
// gives itself.
const FileSystemKindInfo* FindFileSystemFamily(int32_t kind)
{
    const FileSystemKindInfo* row = FindFileSystemKind(kind);
    return row ? FindFileSystemKind(row->family) : nullptr;
}

// Unlike FindFileSystemFamily, this returns the number rather than the row, and -1 stands in for
// null.
int FileSystemFamilyOf(int32_t kind)
{
    const FileSystemKindInfo* row = FindFileSystemKind(kind);
    return row ? row->family : -1;
}

// Testing makeScanner limits the match to lead rows. Member rows carry scannerKind -1, so a search
// for -1 finds no member row.
const FileSystemKindInfo* FindFileSystemByScanner(int scannerKind)
{
    for (const FileSystemKindInfo& row : kKinds)
        if (row.makeScanner && row.scannerKind == scannerKind) return &row;
    return nullptr;
}

// Member rows have a null newProperties and propertiesType -1, so the null test keeps the search
// to family leads.
const FileSystemKindInfo* FindFileSystemByProperties(int propertiesType)
{
    for (const FileSystemKindInfo& row : kKinds)
        if (row.newProperties && row.propertiesType == propertiesType) return &row;
    return nullptr;
}
