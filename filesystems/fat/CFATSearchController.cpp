// The FAT scanner: boot sectors (and FAT32 backups), FAT-copy starts and directory sectors become candidate
// partitions; the candidates are scored at the end and the directory sectors kept for the complete build.
#include "filesystems/fat/CFATSearchController.h"

#include "core/CRecoverySettings.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/common/ScanBlockRead.h"
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/FATRootLayout.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATDirSectorInfo.h"
#include "filesystems/fat/FATCompleteBuild.h"
#include "filesystems/fat/FATCopiesAloneGeometry.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTableWidth.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/fat/FATVolumesOfCopiesAlone.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <map>
#include <optional>

namespace {

// Cluster-count limits [low, high) and FAT entry width in half-bytes of each FAT type.
struct FATTypeLimits {
    uint64_t low, high;
    uint64_t width;
};
constexpr FATTypeLimits kLimits[3] = {{1, 4085, 3}, {4085, 65524, 4}, {65524, 268435444, 8}};

// The width whose mark a candidate's table starts with: its own, but for a FAT16 reading of a volume whose boot
// sector counts it FAT12 (FATTableTypeOnDisk).
int TableMarkType(const CFATSearchedPartitionInfo& candidate)
{
    return FATTableMarkedTwelveBit(candidate.nFileSystemKind, candidate.GetFlags()) ? int(kFsKindFat12)
                                                                                    : candidate.nFileSystemKind;
}

uint64_t FATSectorsNeeded(uint64_t clusters, uint64_t width, uint64_t sectorSize)
{
    return (width * clusters + 2 * sectorSize - 1) / (2 * sectorSize);
}

} // namespace

CFATSearchController::~CFATSearchController() = default;

void CFATSearchController::SetDevice(IStorageDevice* device)
{
    m_device = device;
    const int32_t size = device ? device->GetSectorSize() : 512;
    m_sectorSize = size >= 512 ? size : 512;
    m_deviceSectors = device ? device->GetSectorCount() : 0;
}

void CFATSearchController::BeginSearch()
{
    const CRecoverySettings* options = GetRecoverySettings();
    m_useBootRecords = options->m_useBootRecords != 0;
    m_useFirstFAT = options->m_fatUseFirstCopy != 0;
    m_useSecondFAT = options->m_fatUseSecondCopy != 0;
    m_checks = FATEntryChecks::FromOptions();
    if (m_device) m_deviceSectors = m_device->GetSectorCount();
}

int CFATSearchController::AnalyzeBlock(uint64_t firstSector, uint64_t sectorCount,
                                       CIntelligentSearchStatistics* statistics)
{
    if (!m_device || sectorCount == 0) return 1;
    const size_t unit = size_t(m_sectorSize);
    // The block is taken in one read (a memory copy from the search's cache), in pieces of at most 4 MiB.
    const uint64_t piece = std::max<uint64_t>(1, 4194304 / unit);
    for (uint64_t done = 0; done < sectorCount;) {
        const uint64_t n = std::min(piece, sectorCount - done);
        const uint64_t first = firstSector + done;
        m_block.resize(size_t(n) * unit);
        // Sectors that cannot be read come back as zeros, which the analysis passes over.
        ReadScanBlock(*m_device, m_block.data(), first, n, unit, [](uint64_t, uint64_t) {});
        AnalyzeBlockBytes(first, n, m_block, statistics);
        done += n;
    }
    return 1;
}

int CFATSearchController::AnalyzeBlockBytes(uint64_t firstSector, uint64_t sectorCount, std::span<const uint8_t> bytes,
                                            CIntelligentSearchStatistics* statistics)
{
    if (!m_device || sectorCount == 0) return 1;
    const size_t unit = size_t(m_sectorSize);
    const uint64_t n = std::min<uint64_t>(sectorCount, bytes.size() / unit);
    // Sectors are asked for some way ahead: one a time, from memory, would wait for each.
    constexpr uint64_t kAhead = 16;
    for (uint64_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(bytes.data() + (i + kAhead) * unit);
        AnalyzeSector(bytes.subspan(size_t(i) * unit, unit), firstSector + i, statistics);
    }
    return 1;
}

void CFATSearchController::AnalyzeSector(std::span<const uint8_t> sector, uint64_t s,
                                         CIntelligentSearchStatistics* statistics)
{
    if (sector.size() < 512 || sector[0] == 0) return;
    if (sector[510] == 0x55 && sector[511] == 0xAA && AnalyzeBootSector(sector, s)) {
        ReleaseTrace("Found a valid DBR at sector:%" PRIu64, s);
        if (statistics) ++statistics->FATBootRecords;
        return;
    }
    if (IsFAT16or32TableStart(sector)) {
        MatchFATCopy(sector, s);
        // A FAT16 copy that begins with end marks (FA FF FF FF FF FF) carries the FAT32 mark too: it is a
        // start of either width until a folder's volume asks for one.
        if (IsFAT32TableStart(sector) && m_tableStarts.size() < kMaxTableStarts)
            m_tableStarts.emplace_back(s, int(kFsKindFat32));
        if (IsFAT16TableStart(sector) && m_tableStarts.size() < kMaxTableStarts)
            m_tableStarts.emplace_back(s, int(kFsKindFat16));
        return;
    }
    // The three-byte mark of a FAT12 copy is short enough to begin other sectors too: it counts only where a
    // FAT12 boot sector expects its copy.
    if (IsFAT12TableStart(sector)) {
        if (m_fatPlaces.count(s) != 0) {
            MatchFATCopy(sector, s);
            return;
        }
        // Elsewhere it is kept aside: two of them one table length apart with a root after them are the
        // copies of a volume whose boot sector is gone (see FindCopiesOfAnotherVolume). A sector of 0xFF
        // bytes alone (erased flash) begins like one too, and is no table.
        const bool erased = std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0xFF; });
        if (!erased && m_fat12Starts.size() < kMaxTableStarts) m_fat12Starts.push_back(s);
    }
    CFATDirSectorInfo info;
    if (!info.Analyse(sector, m_checks)) return;
    FATDirSectorRecord record;
    record.sector = s;
    if (info.kind == CFATDirSectorInfo::kFirst) {
        ReleaseTrace("Found a valid first dir entry at sector:%" PRIu64, s);
        MatchFirstDirectorySector(s, info.dotCluster);
        if (statistics) ++statistics->FATFolders;
        record.dotCluster = info.dotCluster;
        record.dotDotCluster = info.dotDotCluster;
    } else {
        if (statistics) ++statistics->FATFolderParts;
        // Every sector of every directory: traced only at the debug level, as it would flood the log.
        DebugTrace("Found a valid part dir entry at sector:%" PRIu64, s);
    }
    InsertDirSector(record);
    if (statistics) statistics->TotalFilesFound += info.fileCount;
    AddFoundEntries(sector, s);
}

void CFATSearchController::AddFoundEntries(std::span<const uint8_t> sector, uint64_t s)
{
    CFATDirEntry entry;
    for (size_t at = 0; at + fat::kDirEntrySize <= sector.size(); at += fat::kDirEntrySize) {
        if (!entry.AttachAndCheck(sector.subspan(at, fat::kDirEntrySize), m_checks)) break;
        if (entry.IsLongNameEntry() || entry.IsDirectory() || entry.IsVolumeLabel()) continue;
        if (m_foundEntries.size() >= kMaxFoundEntries) {
            if (!m_entryCapLogged)
                LogInfo("FAT scan: more than %zu named files; the rest are not matched against signature hits",
                        kMaxFoundEntries);
            m_entryCapLogged = true;
            return;
        }
        const std::string name = entry.GetShortName();
        FileTypeRecord record;
        if (record.SetFromNameA(name.c_str(), name.size(), int64_t(entry.GetFirstCluster()) - 2, int64_t(s)))
            m_foundEntries.push_back(record);
    }
}

void CFATSearchController::InsertDirSector(const FATDirSectorRecord& record)
{
    if (m_dirSectors.empty() || m_dirSectors.back().sector < record.sector) {
        m_dirSectors.push_back(record);
        return;
    }
    auto it = std::lower_bound(m_dirSectors.begin(), m_dirSectors.end(), record.sector,
                               [](const FATDirSectorRecord& r, uint64_t s) { return r.sector < s; });
    if (it == m_dirSectors.end() || it->sector != record.sector) m_dirSectors.insert(it, record);
}

CFATSearchedPartitionInfo* CFATSearchController::InsertCandidate(Candidate candidate, int media)
{
    if (m_candidates.size() >= kMaxCandidates) {
        if (!m_candidateCapLogged)
            LogInfo("FAT scan: more than %zu candidate partitions; further evidence of new ones is passed over",
                    kMaxCandidates);
        m_candidateCapLogged = true;
        return nullptr;
    }
    CFATSearchedPartitionInfo* info = candidate.get();
    m_candidates.emplace(info->u64DataAreaStartSector, std::move(candidate));
    if (media >= 0) {
        const uint64_t fat1 = info->u64StartSector + info->GetReservedSectors();
        m_fatPlaces.emplace(fat1, FATPlace{info, media});
        m_fatPlaces.emplace(fat1 + info->GetSectorsPerFAT(), FATPlace{info, media});
    }
    return info;
}

CFATSearchedPartitionInfo* CFATSearchController::FindSameCandidate(uint64_t dataStart, uint32_t sectorsPerCluster) const
{
    auto [from, to] = m_candidates.equal_range(dataStart);
    for (auto it = from; it != to; ++it)
        if (it->second->GetSectorsPerCluster() == sectorsPerCluster) return it->second.get();
    return nullptr;
}

bool CFATSearchController::AnalyzeBootSector(std::span<const uint8_t> sector, uint64_t s)
{
    if (!m_useBootRecords) return false;
    const CFATDBR dbr(sector, m_sectorSize);
    if (!dbr.IsValid()) return false;
    bool taken = false;
    if (Candidate made = BuildFromBootSector(sector, s, false)) {
        InsertCandidate(std::move(made), dbr.GetMediaDescriptor());
        taken = true;
    }
    // A FAT32 backup boot sector lies six of the volume's own sectors past the boot sector: more device sectors
    // where the volume's are larger.
    const uint64_t backupOffset = 6 * std::max<uint64_t>(1, dbr.GetBytesPerSector() / uint64_t(m_sectorSize));
    if (dbr.GetFATType() == kFsKindFat32 && s >= backupOffset) {
        if (Candidate backup = BuildFromBootSector(sector, s - backupOffset, true)) {
            if (CFATSearchedPartitionInfo* same =
                    FindSameCandidate(backup->u64DataAreaStartSector, backup->GetSectorsPerCluster()))
                same->AddFlags(kFATFlagFAT32BackupBoot);
            else
                InsertCandidate(std::move(backup), dbr.GetMediaDescriptor());
            taken = true;
        }
    }
    return taken;
}

CFATSearchController::Candidate CFATSearchController::BuildFromBootSector(std::span<const uint8_t> sector, uint64_t b,
                                                                          bool backup) const
{
    const CFATDBR dbr(sector, m_sectorSize);
    int type = dbr.GetFATType();
    if (type < kFsKindFat12 || type > kFsKindFat32 || b >= m_deviceSectors) return nullptr;
    // A size past the device end is held to the device.
    const uint64_t t = std::min<uint64_t>(dbr.GetTotalSectors(), m_deviceSectors - b);
    const uint64_t reserved = dbr.GetReservedSectors();
    const uint64_t spf = dbr.GetSectorsPerFAT();
    const uint64_t spc = dbr.GetSectorsPerCluster();
    uint64_t d = b + reserved + uint64_t(dbr.GetNumberOfFATs()) * spf;
    uint32_t flags = 0;
    uint32_t root = 0;
    switch (type) {
    case kFsKindFat12:
    case kFsKindFat16:
        root = FATRootDirSectorsOnDisk(m_device, dbr, b);
        d += root;
        flags = backup ? 0u : uint32_t(type == kFsKindFat12 ? kFATFlagFAT12Boot : kFATFlagFAT16Boot);
        // The clusters' layout may count the volume FAT16 where its boot sector's counts it FAT12; the flag
        // of the FAT12 boot sector stays, and with it the 12-bit mark its table starts with.
        type = FATTableTypeOnDisk(m_device, dbr, b, root);
        break;
    default:
        flags = backup ? kFATFlagFAT32BackupBoot : kFATFlagFAT32Boot;
        root = dbr.GetRootCluster();
        break;
    }
    const FATTypeLimits& limits = kLimits[type];
    if (spc == 0 || b + t <= d) return nullptr;
    const uint64_t clusters = (b + t - d) / spc;
    // The boot sector's layout decided the width (a small FAT32 volume stays FAT32); only the top bound of
    // the width holds here.
    if (clusters == 0 || clusters >= limits.high) return nullptr;
    if (spf < FATSectorsNeeded(clusters, limits.width, uint64_t(m_sectorSize))) return nullptr;
    if (type == kFsKindFat32 && root > clusters) return nullptr;

    Candidate info(NewFATSearchedPartitionInfo(unsigned(m_sectorSize)));
    info->nFileSystemKind = type;
    info->SetSectorsPerCluster(uint32_t(spc));
    info->u64DataAreaStartSector = d;
    info->u64StartSector = b;
    info->u64SectorsCount = t;
    info->SetReservedSectors(uint16_t(reserved));
    info->SetSectorsPerFAT(uint32_t(spf));
    info->SetClusterCount(uint32_t(clusters));
    info->SetRoot(root);
    info->AddFlags(flags);
    return info;
}

void CFATSearchController::MatchFATCopy(std::span<const uint8_t> sector, uint64_t s)
{
    auto [from, to] = m_fatPlaces.equal_range(s);
    if (from == to) return;
    for (auto it = from; it != to; ++it) {
        CFATSearchedPartitionInfo* info = it->second.candidate;
        // A copy of the candidate's own width with its boot sector's media descriptor (a FAT16 reading of a
        // FAT12 boot sector's volume starts with the 12-bit mark).
        if (!IsFATTableStart(sector, TableMarkType(*info), it->second.media)) continue;
        const uint64_t fat1 = info->u64StartSector + info->GetReservedSectors();
        if (s == fat1)
            info->AddFlags(kFATFlagFoundFAT1 | (m_useFirstFAT ? uint32_t(kFATFlagUseFAT1) : 0u));
        else if (s == fat1 + info->GetSectorsPerFAT())
            info->AddFlags(kFATFlagFoundFAT2 | (m_useSecondFAT ? uint32_t(kFATFlagUseFAT2) : 0u));
    }
    m_fatPlaces.erase(from, to);
}

void CFATSearchController::MatchFirstDirectorySector(uint64_t s, uint32_t c)
{
    // A "." cluster below 2 would put the data start after the directory itself.
    if (c < 2) return;
    uint32_t remembered[8];
    int count = 0;
    // A boot sector's volume may have clusters of more device sectors than a folder alone is ever guessed with.
    for (uint32_t k = 1; k <= fat::kMaxDeviceSectorsPerCluster; k <<= 1) {
        const uint64_t offset = uint64_t(k) * (uint64_t(c) - 2);
        if (offset > s) continue;
        if (CFATSearchedPartitionInfo* same = FindSameCandidate(s - offset, k)) {
            same->AddFlags(kFATFlagFromFolders);
            ++same->u64FoldersMatch;
            return;
        }
        if (k <= 128) remembered[count++] = k;
    }
    for (int i = 0; i < count; ++i)
        if (Candidate made = BuildFromDirectory(s, c, remembered[i])) InsertCandidate(std::move(made), -1);
}

bool CFATSearchController::GuessFATType(uint64_t d, uint32_t k, int& type, uint64_t& clusters,
                                        uint64_t& fatSectors) const
{
    if (k == 0 || d >= m_deviceSectors) return false;
    // A FAT12 volume of large clusters has fewer clusters than a FAT16 one allows even when its data runs to the
    // device's end: without it such a folder would find only the layouts of smaller clusters.
    for (int t : {int(kFsKindFat32), int(kFsKindFat16), int(kFsKindFat12)}) {
        const FATTypeLimits& limits = kLimits[t];
        uint64_t c = (m_deviceSectors - d) / k;
        if (c < limits.low || c >= limits.high) continue;
        const uint64_t f = FATSectorsNeeded(c, limits.width, uint64_t(m_sectorSize));
        type = t;
        clusters = c;
        fatSectors = f;
        if (d / 2 >= f) return true;
        // The two copies do not fit below the data start: the cluster count they could describe.
        c = 2 * uint64_t(m_sectorSize) * (d / 2) / limits.width;
        if (c >= limits.low && c < limits.high) {
            clusters = c;
            return true;
        }
    }
    return false;
}

CFATSearchController::Candidate CFATSearchController::BuildFromDirectory(uint64_t s, uint32_t c, uint32_t k) const
{
    const uint64_t offset = uint64_t(k) * (uint64_t(c) - 2);
    if (c < 2 || offset > s) return nullptr;
    const uint64_t d = s - offset;
    int type = 0;
    uint64_t clusters = 0, f = 0;
    if (!GuessFATType(d, k, type, clusters, f)) return nullptr;
    // Assumed layout: one reserved sector, two FAT copies, and for FAT12/16 a root of 512 entries.
    if (d < 2 * f + 1) return nullptr;
    uint64_t start = d - 2 * f - 1;
    uint64_t r = 0;
    uint32_t root = 2;
    if (type != kFsKindFat32) {
        r = std::min<uint64_t>(16384 / uint64_t(m_sectorSize), start);
        start -= r;
        root = uint32_t(r);
    }
    Candidate info(NewFATSearchedPartitionInfo(unsigned(m_sectorSize)));
    info->nFileSystemKind = type;
    info->SetSectorsPerCluster(k);
    info->u64DataAreaStartSector = d;
    info->u64StartSector = start;
    // 64-bit: a volume past 2 TiB must not wrap to a small size.
    info->u64SectorsCount = clusters * k + r + 1 + 2 * f;
    info->SetReservedSectors(1);
    info->SetSectorsPerFAT(uint32_t(f));
    info->SetClusterCount(uint32_t(clusters));
    info->SetRoot(root);
    info->AddFlags(kFATFlagFromFolders);
    return info;
}

uint64_t CFATSearchController::EvidenceScore(const CFATSearchedPartitionInfo& candidate)
{
    const uint32_t flags = candidate.GetFlags();
    const bool fat1 = flags & kFATFlagFoundFAT1, fat2 = flags & kFATFlagFoundFAT2;
    const uint64_t a = fat1 && fat2 ? 50 : (fat1 || fat2) ? 45 : 10;
    uint64_t b = 10;
    if (candidate.nFileSystemKind == kFsKindFat32) {
        const bool primary = flags & kFATFlagFAT32Boot, backup = flags & kFATFlagFAT32BackupBoot;
        b = primary && backup ? 50 : (primary || backup) ? 45 : 10;
    } else if (flags & (kFATFlagFAT12Boot | kFATFlagFAT16Boot)) {
        b = 50;
    }
    return a + b;
}

void CFATSearchController::PlaceTablesOfFolderCandidates()
{
    // The copies of a volume found by its boot sector are that volume's: a volume formatted over keeps its
    // folders beside the present one's table, which read as its own would give its files the present files'
    // chains (or none).
    std::vector<uint64_t> owned;
    for (const auto& [dataStart, candidate] : m_candidates) {
        const uint32_t flags = candidate->GetFlags();
        if (!(flags & kFATFlagsAnyBoot)) continue;
        const uint64_t fat1 = candidate->u64StartSector + candidate->GetReservedSectors();
        if (flags & kFATFlagFoundFAT1) owned.push_back(fat1);
        if (flags & kFATFlagFoundFAT2) owned.push_back(fat1 + candidate->GetSectorsPerFAT());
    }
    std::sort(owned.begin(), owned.end());
    std::erase_if(m_tableStarts, [&](const std::pair<uint64_t, int>& t) {
        return std::binary_search(owned.begin(), owned.end(), t.first);
    });
    std::sort(m_tableStarts.begin(), m_tableStarts.end());
    std::sort(m_fat12Starts.begin(), m_fat12Starts.end());
    m_fat12Starts.erase(std::unique(m_fat12Starts.begin(), m_fat12Starts.end()), m_fat12Starts.end());
    // Only the nearest starts below a data start are tried: a volume's copies lie right before its data.
    constexpr int kTried = 8;
    // FAT12 copies read whole to ask for the folders' chains, at most, over all candidates.
    int fat12Reads = 64;
    auto isStart = [this](uint64_t s, int type) {
        return std::binary_search(m_tableStarts.begin(), m_tableStarts.end(), std::pair<uint64_t, int>(s, type));
    };
    // The two copies of a table begin alike. A sector inside a copy can carry the mark of a start too (entries
    // of end marks); the copies' own starts are the lowest of a pair of such sectors one table length apart.
    std::vector<uint8_t> a(static_cast<size_t>(m_sectorSize)), b(a.size());
    auto copiesStartAt = [&](uint64_t first, uint64_t second, int type) {
        if (first > 0 && isStart(first - 1, type) && isStart(second - 1, type)) return false;
        if (!m_device) return true;
        return m_device->ReadSectors(a.data(), first, 1) && m_device->ReadSectors(b.data(), second, 1) && a == b;
    };
    for (auto& [dataStart, candidate] : m_candidates) {
        const uint32_t flags = candidate->GetFlags();
        if ((flags & (kFATFlagsAnyBoot | kFATFlagUseFAT1 | kFATFlagUseFAT2)) != 0 || candidate->u64FoldersMatch == 0)
            continue;
        const int type = candidate->nFileSystemKind;
        const uint64_t d = dataStart;
        auto below = std::lower_bound(m_tableStarts.begin(), m_tableStarts.end(), std::pair<uint64_t, int>(d, -1));
        bool placed = false;
        int triedSecond = 0;
        for (auto second = below; !placed && second != m_tableStarts.begin() && triedSecond < kTried; ++triedSecond) {
            --second;
            if (second->second != type) continue;
            int triedFirst = 0;
            for (auto first = second; !placed && first != m_tableStarts.begin() && triedFirst < kTried; ++triedFirst) {
                --first;
                if (first->second != type || first->first == 0) continue;
                const uint64_t f = second->first - first->first;
                if (second->first + f > d) continue;
                const uint64_t root = d - second->first - f;
                // FAT32 data follows the copies; a FAT16 root holds at most 65535 entries.
                if (type == kFsKindFat32 ? root != 0 : root * uint64_t(m_sectorSize) > 65535ull * 32) continue;
                const uint64_t end = candidate->u64StartSector + candidate->u64SectorsCount;
                const uint64_t start = first->first - 1;
                if (start >= end || f > 0xFFFFFFFFull || !copiesStartAt(first->first, second->first, type)) continue;
                if (type == kFsKindFat16 && CopiesOfAnotherVolume(*candidate, first->first, second->first + f, 2))
                    continue;
                // A FAT16 volume has at least 4085 clusters, whose entries fill more than a shorter copy: such
                // copies are a FAT12 volume's (one whose cluster 2 ends a chain begins like a FAT16 table). Read
                // with 16-bit entries they would give no file its chain.
                int kind = type;
                if (type == kFsKindFat16 && f * uint64_t(m_sectorSize) < 2 * (kLimits[kFsKindFat16].low + 2)) {
                    if (!GivesAFolderAChain(*candidate, first->first, f, kFsKindFat12)) continue;
                    kind = kFsKindFat12;
                }
                if (RootOfCopiesRunsPastDataStart(*candidate, first->first, f, 2, kind)) continue;
                TakeCopies(*candidate, first->first, second->first, kind);
                placed = true;
            }
        }
        // A FAT12 copy whose cluster 2 goes on to another cluster does not begin like a FAT16 one.
        if (!placed && type == kFsKindFat16) placed = PlaceFAT12Copies(*candidate, fat12Reads);
        // One start alone: a FAT16 of one copy, or a FAT32 copy whose twin was written over.
        if (!placed && m_useFirstFAT && (type == kFsKindFat16 || type == kFsKindFat32))
            PlaceSingleTable(*candidate, below);
    }
}

uint32_t CFATSearchController::HighestClusterNamed(uint64_t rootStart, uint64_t d, uint32_t k) const
{
    const uint64_t clusterBytes = uint64_t(k) * uint64_t(m_sectorSize);
    // Folders read at most: a tree of more folders is sized by those read.
    constexpr size_t kMostFolders = 4096;
    uint64_t highest = 0;
    std::vector<uint32_t> pending, seen;
    auto take = [&](const ListedFiles& listed) {
        for (const auto& [first, size] : listed.files)
            highest = std::max(highest, first + (size + clusterBytes - 1) / clusterBytes - 1);
        for (const uint32_t f : listed.folders) {
            highest = std::max<uint64_t>(highest, f);
            if (std::find(seen.begin(), seen.end(), f) == seen.end()) {
                seen.push_back(f);
                pending.push_back(f);
            }
        }
    };
    if (const auto root = DirSectorFrom(rootStart); root != m_dirSectors.end() && root->sector == rootStart)
        take(ReadListedFiles(root));
    for (size_t read = 0; !pending.empty() && read < kMostFolders; ++read) {
        const uint32_t f = pending.back();
        pending.pop_back();
        const uint64_t s = d + uint64_t(k) * (uint64_t(f) - 2);
        const auto at = DirSectorFrom(s);
        if (at != m_dirSectors.end() && at->sector == s && at->IsDirectoryStart() && at->dotCluster == f)
            take(ReadListedFiles(at));
    }
    return uint32_t(std::min<uint64_t>(highest, 0xFFFFFFFFull));
}

void CFATSearchController::TakeFixedRootsOfFolderCandidates()
{
    m_sizedByFolders.clear();
    if (!m_device) return;
    const uint64_t unit = uint64_t(m_sectorSize);
    const uint64_t mostRootSectors = (65535ull * fat::kDirEntrySize + unit - 1) / unit;
    std::vector<uint8_t> sector(static_cast<size_t>(unit));
    for (auto& [d, candidate] : m_candidates) {
        CFATSearchedPartitionInfo& c = *candidate;
        const uint32_t k = c.GetSectorsPerCluster();
        const uint32_t flags = c.GetFlags();
        // Tied down by a lone directory (the one folder of a volume, say) is found by folders all the same; a boot
        // sector or a table copy speaks for the type itself.
        if (c.nFileSystemKind != kFsKindFat32 || c.GetRoot() != 2 || k == 0 || c.u64FoldersMatch == 0 ||
            (flags & ~uint32_t(kFATFlagFromFolders | kFATFlagFromFiles | kFATFlagRootSeen)) != 0)
            continue;
        // The last run of entries before the data start, back to its first sector, which begins no folder.
        auto last = DirSectorFrom(d);
        if (last == m_dirSectors.begin()) continue;
        --last;
        if (last->IsDirectoryStart() || d - last->sector > mostRootSectors) continue;
        auto first = last;
        while (first != m_dirSectors.begin() && std::prev(first)->sector + 1 == first->sector &&
               !std::prev(first)->IsDirectoryStart() && d - std::prev(first)->sector <= mostRootSectors)
            --first;
        const uint64_t rootStart = first->sector;
        if (first != m_dirSectors.begin() && std::prev(first)->sector + 1 == rootStart) continue;
        // Past the run the root holds only free entries (a root's unused sectors are zeroed when it is made).
        bool free = true;
        for (uint64_t s = last->sector + 1; s < d && free; ++s)
            free = m_device->ReadSectors(sector.data(), s, 1) && sector[0] == 0;
        if (!free) continue;
        const ListedFiles listed = ReadListedFiles(first);
        const uint64_t dataStart = d; // clang before 16 refuses a structured binding named in a lambda
        const bool listsAFolder = std::any_of(listed.folders.begin(), listed.folders.end(), [&](uint32_t f) {
            const uint64_t s = dataStart + uint64_t(k) * (uint64_t(f) - 2);
            const auto at = DirSectorFrom(s);
            return f >= 2 && at != m_dirSectors.end() && at->sector == s && at->IsDirectoryStart() &&
                   at->dotCluster == f;
        });
        if (!listsAFolder) continue;
        const uint64_t r = d - rootStart;
        const FATTypeLimits& limits = kLimits[kFsKindFat16];
        // Clusters 2 up to the highest named; no fewer than a FAT16 counts, no more than the disk holds.
        const uint64_t named = HighestClusterNamed(rootStart, d, k);
        const uint64_t clusters =
            std::min<uint64_t>(std::max<uint64_t>(named >= 2 ? named - 1 : 0, limits.low), (m_deviceSectors - d) / k);
        if (clusters < limits.low || clusters >= limits.high) continue;
        const uint64_t f = FATSectorsNeeded(clusters, limits.width, unit);
        if (rootStart < 2 * f + 1) continue;
        ReleaseTrace("FAT candidate with data at sector %" PRIu64 ": a fixed root of %" PRIu64 " sectors ends there; "
                     "a FAT16 of %" PRIu64 " clusters (its folders name cluster %" PRIu64 "), not a FAT32 to the "
                     "disk's end",
                     d, r, clusters, named);
        c.nFileSystemKind = kFsKindFat16;
        c.u64StartSector = rootStart - 2 * f - 1;
        c.u64SectorsCount = clusters * k + r + 1 + 2 * f;
        c.SetReservedSectors(1);
        c.SetSectorsPerFAT(uint32_t(f));
        c.SetClusterCount(uint32_t(clusters));
        c.SetRoot(uint32_t(r));
        c.ClearFlags(kFATFlagRootSeen);
        m_sizedByFolders.push_back(&c);
    }
}

void CFATSearchController::TakeCopies(CFATSearchedPartitionInfo& candidate, uint64_t first, uint64_t second, int kind)
{
    const uint64_t d = candidate.u64DataAreaStartSector;
    const uint64_t f = second - first;
    const uint64_t end = candidate.u64StartSector + candidate.u64SectorsCount;
    ReleaseTrace("FAT candidate with data at sector %" PRIu64 ": its copies at sectors %" PRIu64 " and %" PRIu64, d,
                 first, second);
    candidate.u64StartSector = first - 1;
    candidate.u64SectorsCount = end - (first - 1);
    candidate.SetReservedSectors(1);
    candidate.SetSectorsPerFAT(uint32_t(f));
    if (kind != kFsKindFat32) candidate.SetRoot(uint32_t(d - second - f));
    candidate.nFileSystemKind = kind;
    TakeTableSize(candidate, f, kind, end);
    candidate.AddFlags((m_useFirstFAT ? uint32_t(kFATFlagUseFAT1) : 0u) |
                       (m_useSecondFAT ? uint32_t(kFATFlagUseFAT2) : 0u));
}

bool CFATSearchController::IsSizedByFolders(const CFATSearchedPartitionInfo& candidate) const
{
    return std::find(m_sizedByFolders.begin(), m_sizedByFolders.end(), &candidate) != m_sizedByFolders.end();
}

uint64_t CFATSearchController::ClustersToDiskEnd(const CFATSearchedPartitionInfo& candidate) const
{
    const uint64_t d = candidate.u64DataAreaStartSector, k = candidate.GetSectorsPerCluster();
    return k != 0 && d < m_deviceSectors ? (m_deviceSectors - d) / k : 0;
}

void CFATSearchController::TakeTableSize(CFATSearchedPartitionInfo& candidate, uint64_t sectorsPerFAT, int kind,
                                         uint64_t end)
{
    // No more clusters than the copy has entries for: the size guessed from the disk's end gives way to the one
    // the table numbers, and the volume ends with its last cluster. A size its folders gave (the highest cluster
    // they name) is only the least it can be: the table's count decides it, up to the disk's end.
    const uint64_t d = candidate.u64DataAreaStartSector;
    const uint64_t first = candidate.u64StartSector + candidate.GetReservedSectors();
    const uint64_t entries = sectorsPerFAT * uint64_t(m_sectorSize) * 2 / kLimits[kind].width;
    const uint64_t k = candidate.GetSectorsPerCluster();
    const bool sizedByFolders = IsSizedByFolders(candidate);
    const uint64_t toDiskEnd = ClustersToDiskEnd(candidate);
    const uint64_t most = sizedByFolders && toDiskEnd != 0 ? toDiskEnd : uint64_t(candidate.GetClusterCount());
    uint64_t clusters = std::min<uint64_t>({most, entries - 2, kLimits[kind].high - 1});
    // A formatter rounds the table up to whole sectors: the volume may end up to a table sector's entries before
    // the last cluster its copy numbers. A volume found by its own boot sector, a table copy where that says, that
    // begins there ends it.
    const uint64_t perSector = uint64_t(m_sectorSize) * 2 / kLimits[kind].width;
    if (k != 0 && clusters == entries - 2) {
        const uint64_t least = d + (clusters > perSector ? clusters - perSector : 0) * k;
        uint64_t ends = d + clusters * k;
        for (const auto& [dataStart, other] : m_candidates) {
            const uint32_t flags = other->GetFlags();
            if (other.get() != &candidate && (flags & kFATFlagsAnyBoot) &&
                (flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2)) && other->u64StartSector >= least &&
                other->u64StartSector < ends)
                ends = other->u64StartSector;
        }
        if (ends < d + clusters * k) {
            ReleaseTrace("FAT candidate with data at sector %" PRIu64 ": its table numbers clusters up to sector "
                         "%" PRIu64 ", the volume at sector %" PRIu64 " ends it",
                         d, d + clusters * k, ends);
            clusters = (ends - d) / k;
        }
    }
    candidate.SetClusterCount(uint32_t(clusters));
    if (k != 0 && (sizedByFolders || d + clusters * k < end))
        candidate.u64SectorsCount = d + clusters * k - (first - 1);
}

bool CFATSearchController::SectorsAreZero(uint64_t first, uint64_t count) const
{
    if (!m_device) return false;
    std::vector<uint8_t> sector(static_cast<size_t>(m_sectorSize));
    for (uint64_t s = first; s < first + count; ++s) {
        if (!m_device->ReadSectors(sector.data(), s, 1) ||
            std::any_of(sector.begin(), sector.end(), [](uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

bool CFATSearchController::CopyNumbersItsClusters(uint64_t first, uint64_t sectors, int kind) const
{
    if (!m_device || (kind != kFsKindFat16 && kind != kFsKindFat32) || sectors == 0 || sectors > 0xFFFFFFFFull)
        return false;
    std::unique_ptr<IRealFATTable> table;
    if (kind == kFsKindFat16)
        table = std::make_unique<CFAT16Table>(m_device, first, uint32_t(sectors));
    else
        table = std::make_unique<CFAT32Table>(m_device, first, uint32_t(sectors));
    const IRealFATTable& copy = *table;
    if (!copy.IsValid()) return false;
    // Every link names a cluster the copy has an entry for: one past it would be a table longer than this run.
    const uint32_t n = copy.GetEntryCount();
    for (uint32_t c = 2; c < n; ++c) {
        const uint32_t next = copy.GetNextCluster(c);
        if (!fat::IsChainEnd(next) && next != fat::kBadCluster && next >= n) return false;
    }
    return true;
}

uint64_t CFATSearchController::MostFAT12Sectors() const
{
    // A FAT12 table of its most clusters, lengthened by up to a cluster of 128 KiB where its writer has the data
    // area begin on a cluster boundary.
    return FATSectorsNeeded(kLimits[kFsKindFat12].high + 2, kLimits[kFsKindFat12].width, uint64_t(m_sectorSize)) +
           131072 / uint64_t(m_sectorSize);
}

bool CFATSearchController::PlaceFAT12Copies(CFATSearchedPartitionInfo& candidate, int& reads)
{
    if (!m_device || m_fat12Starts.size() < 2) return false;
    const uint64_t d = candidate.u64DataAreaStartSector;
    const uint64_t most = MostFAT12Sectors();
    const uint64_t end = candidate.u64StartSector + candidate.u64SectorsCount;
    std::vector<uint8_t> a(static_cast<size_t>(m_sectorSize)), b(a.size());
    constexpr int kTried = 8;
    auto below = std::lower_bound(m_fat12Starts.begin(), m_fat12Starts.end(), d);
    int triedSecond = 0;
    for (auto second = below; second != m_fat12Starts.begin() && triedSecond < kTried; ++triedSecond) {
        --second;
        int triedFirst = 0;
        for (auto first = second; first != m_fat12Starts.begin() && triedFirst < kTried; ++triedFirst) {
            --first;
            const uint64_t f = *second - *first;
            // The copies and the root (of at most 65535 entries) end where the data begins.
            if (*first == 0 || *first - 1 >= end || f > most || *second + f > d ||
                (d - *second - f) * uint64_t(m_sectorSize) > 65535ull * 32)
                continue;
            // The copies begin alike, and read as FAT12 they give the candidate's folders their chains.
            if (!m_device->ReadSectors(a.data(), *first, 1) || !m_device->ReadSectors(b.data(), *second, 1) || a != b)
                continue;
            if (reads <= 0) return false;
            --reads;
            if (!GivesAFolderAChain(candidate, *first, f, kFsKindFat12) ||
                CopiesOfAnotherVolume(candidate, *first, *second + f, 2, kFsKindFat12) ||
                RootOfCopiesRunsPastDataStart(candidate, *first, f, 2, kFsKindFat12))
                continue;
            TakeCopies(candidate, *first, *second, kFsKindFat12);
            return true;
        }
    }
    return false;
}

void CFATSearchController::FindCopiesOfAnotherVolume()
{
    if (!m_device) return;
    // (Sorted, once each, by PlaceTablesOfFolderCandidates.) The FAT16 starts are asked by folder candidates of
    // another type only: a FAT16 candidate asks them for its own copies first (see CopiesOfAnotherVolume there).
    std::vector<uint64_t> fat16Starts;
    for (const auto& [s, type] : m_tableStarts)
        if (type == kFsKindFat16) fat16Starts.push_back(s);
    if (m_fat12Starts.size() < 2 && fat16Starts.size() < 2) return;
    const uint64_t most12 = MostFAT12Sectors();
    const uint64_t most16 =
        FATSectorsNeeded(kLimits[kFsKindFat16].high + 2, kLimits[kFsKindFat16].width, uint64_t(m_sectorSize)) +
        131072 / uint64_t(m_sectorSize);
    // A root begins with an entry (its label or a file's).
    std::vector<uint8_t> rootSector(static_cast<size_t>(m_sectorSize));
    auto beginsWithEntry = [&](uint64_t s) {
        if (!m_device->ReadSectors(rootSector.data(), s, 1)) return false;
        const CFATDirEntry entry(std::span<const uint8_t>(rootSector).first(fat::kDirEntrySize));
        return !entry.IsEndMarker() && entry.IsValidEntry(false, m_checks);
    };
    std::vector<uint8_t> a(static_cast<size_t>(m_sectorSize)), b(a.size());
    // Whether two starts are copies with a root after them, asked once a pair: candidates near one another try the
    // same pairs.
    std::map<std::pair<uint64_t, uint64_t>, bool> copies;
    auto areCopies = [&](uint64_t first, uint64_t second, uint64_t rootStart) {
        const auto [it, added] = copies.emplace(std::pair(first, second), false);
        if (added)
            it->second = beginsWithEntry(rootStart) && m_device->ReadSectors(a.data(), first, 1) &&
                         m_device->ReadSectors(b.data(), second, 1) && a == b;
        return it->second;
    };
    constexpr int kTried = 8;
    // Roots read past their first sector, at most (each up to the longest root).
    constexpr int kMostChecked = 64;
    int checked = 0;
    // The nearest pairs of starts below the candidate's data, one table length apart (most sectors at most).
    auto findIn = [&](const CFATSearchedPartitionInfo& candidate, const std::vector<uint64_t>& starts, uint64_t most,
                      int type) {
        const uint64_t d = candidate.u64DataAreaStartSector;
        auto below = std::lower_bound(starts.begin(), starts.end(), d);
        int triedSecond = 0;
        for (auto second = below; second != starts.begin() && triedSecond < kTried; ++triedSecond) {
            --second;
            int triedFirst = 0;
            for (auto first = second; first != starts.begin() && triedFirst < kTried; ++triedFirst) {
                --first;
                const uint64_t f = *second - *first;
                const uint64_t rootStart = *second + f;
                if (*first == 0 || f > most || rootStart >= d) continue;
                // A sector inside a FAT16 copy can carry the mark of a start too (entries of end marks): the
                // copies' own starts are the lowest of such a pair.
                if (type == kFsKindFat16 && std::binary_search(starts.begin(), starts.end(), *first - 1) &&
                    std::binary_search(starts.begin(), starts.end(), *second - 1))
                    continue;
                // The copies begin alike, and a root follows them. Copies that give none of the candidate's
                // folders a chain were not taken as its own; a live file their root lists whose first cluster,
                // placed by the candidate's layout, lies in the zeros that root runs on with is no file of the
                // candidate's volume either: those copies and their root are a newer volume's.
                if (checked < kMostChecked && areCopies(*first, *second, rootStart)) {
                    ++checked;
                    if (CopiesOfAnotherVolume(candidate, *first, rootStart, 2, type) ||
                        RootOfCopiesRunsPastDataStart(candidate, *first, f, 2, type))
                        return true;
                }
            }
        }
        return false;
    };
    for (auto& [dataStart, candidate] : m_candidates) {
        if ((candidate->GetFlags() & kFATFlagsAnyBoot) || candidate->u64FoldersMatch == 0) continue;
        if (m_fat12Starts.size() >= 2 && findIn(*candidate, m_fat12Starts, most12, kFsKindFat12)) continue;
        if (candidate->nFileSystemKind != kFsKindFat16 && fat16Starts.size() >= 2)
            findIn(*candidate, fat16Starts, most16, kFsKindFat16);
    }
}

void CFATSearchController::TakeLayoutsOfCopiesAlone()
{
    if (!m_device) return;
    const uint64_t unit = uint64_t(m_sectorSize);
    for (const FATFoundLayout& l : m_copiesOfNewerVolumes) {
        if (l.type != kFsKindFat12 && l.type != kFsKindFat16) continue;
        const bool two = l.flags & kFATFlagFoundFAT2;
        const std::unique_ptr<CDoubleFATTable> table =
            CreateDoubleFATTable(m_device, l.start + l.reservedSectors, l.type, l.sectorsPerFAT, true, two);
        if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) continue;
        const std::vector<FATClusterGeometry> geometries = GeometriesOfCopiesAlone(m_device, l, *table);
        if (geometries.size() != 1) continue;
        const uint64_t d = geometries.front().dataStart;
        const uint32_t k = geometries.front().sectorsPerCluster;
        const uint64_t rootStart = l.start + l.reservedSectors + (two ? 2u : 1u) * uint64_t(l.sectorsPerFAT);
        const uint64_t end = l.start + l.sectorCount;
        if (k == 0 || d <= rootStart || d >= end) continue;
        // Where the data begins is known only to a sector or so from the root's end (the first file's bytes can
        // begin like an entry): a folder of the volume, in use in its table, whose "." entry names the cluster
        // this layout puts it in bears the data start out. Without one the copies only tell the older volume's
        // files under them.
        const bool folderBearsItOut = std::any_of(m_dirSectors.begin(), m_dirSectors.end(), [&](const auto& r) {
            return r.IsDirectoryStart() && r.sector >= d && r.sector < end && (r.sector - d) % k == 0 &&
                   (r.sector - d) / k + 2 == r.dotCluster && table->GetNextCluster(r.dotCluster) != fat::kNoInformation;
        });
        if (!folderBearsItOut) continue;
        // No more clusters than the table numbers, nor than its type allows.
        const FATTypeLimits& limits = kLimits[l.type];
        const uint64_t entries = uint64_t(l.sectorsPerFAT) * unit * 2 / limits.width;
        const uint64_t clusters = std::min<uint64_t>({(end - d) / k, entries > 2 ? entries - 2 : 0, limits.high - 1});
        if (clusters == 0) continue;
        // A layout some other evidence tied down already keeps what that evidence gave it.
        CFATSearchedPartitionInfo* candidate = FindSameCandidate(d, k);
        if (candidate && ((candidate->GetFlags() & kFATFlagsAnyBoot) || candidate->u64FoldersMatch != 0)) continue;
        if (!candidate) {
            Candidate made(NewFATSearchedPartitionInfo(unsigned(m_sectorSize)));
            made->SetSectorsPerCluster(k);
            made->u64DataAreaStartSector = d;
            candidate = InsertCandidate(std::move(made), -1);
            if (!candidate) return;
        }
        ReleaseTrace("FAT copies at sector %" PRIu64 " of a volume whose boot sector is gone: its table and root "
                     "give one layout, data at sector %" PRIu64 " and %u sectors per cluster; read as a volume",
                     l.start + l.reservedSectors, d, unsigned(k));
        candidate->nFileSystemKind = l.type;
        candidate->u64StartSector = l.start;
        candidate->u64SectorsCount = std::min<uint64_t>(l.sectorCount, d + clusters * k - l.start);
        candidate->SetReservedSectors(l.reservedSectors);
        candidate->SetSectorsPerFAT(l.sectorsPerFAT);
        candidate->SetClusterCount(uint32_t(clusters));
        candidate->SetRoot(uint32_t(d - rootStart));
        candidate->AddFlags(kFATFlagFromFiles | kFATFlagFoundFAT1 | (two ? uint32_t(kFATFlagFoundFAT2) : 0u) |
                            (m_useFirstFAT ? uint32_t(kFATFlagUseFAT1) : 0u) |
                            (two && m_useSecondFAT ? uint32_t(kFATFlagUseFAT2) : 0u));
        ++candidate->u64FoldersMatch;
    }
}

bool CFATSearchController::CopiesOfAnotherVolume(const CFATSearchedPartitionInfo& candidate, uint64_t first,
                                                 uint64_t rootStart, uint32_t copies, int type)
{
    const uint64_t d = candidate.u64DataAreaStartSector;
    if (!m_device || rootStart + 1 >= d) return false;
    const size_t unit = size_t(m_sectorSize);
    // The root's sectors past its first: one that begins with neither an entry nor zeros holds a file's bytes.
    // (Only a sector's first entry is looked at: a root ending inside a sector leaves the rest to the data.) No
    // root is longer than 65535 entries: the data begins within that many past its first sector.
    const uint64_t sectors = std::min<uint64_t>(d - rootStart - 1, 65535ull * fat::kDirEntrySize / unit + 1);
    std::vector<uint8_t> root(size_t(sectors) * unit);
    // A sector that cannot be read shows nothing either way (it is left zero).
    if (!m_device->ReadSectors(root.data(), rootStart + 1, uint32_t(sectors)))
        for (uint64_t i = 0; i < sectors; ++i)
            if (!m_device->ReadSectors(root.data() + size_t(i) * unit, rootStart + 1 + i, 1))
                std::fill_n(root.data() + size_t(i) * unit, unit, uint8_t(0));
    CFATDirEntry entry;
    size_t at = 0;
    for (; at < root.size(); at += unit) {
        const std::span<const uint8_t> head(root.data() + at, fat::kDirEntrySize);
        entry.Attach(head);
        // IsValidEntry asks little of an entry (a label's name bytes not at all), so file bytes would often pass
        // as one: they must be well formed too.
        if (!std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0; }) &&
            (!entry.IsValidEntry(false, m_checks) || !entry.IsWellFormed()))
            break;
    }
    if (at >= root.size()) return false;
    const uint64_t data = rootStart + 1 + at / unit;
    ReleaseTrace("FAT copies at sector %" PRIu64 " are not those of the folders with data at sector %" PRIu64
                 ": the root they leave before it holds file data at sector %" PRIu64,
                 first, d, data);
    // Its boot sector, copies and root end before that sector at the latest; its cluster size is not known.
    const uint64_t sectorsPerFAT = (rootStart - first) / std::max<uint32_t>(copies, 1);
    const FATFoundLayout newer{first - 1,
                               candidate.u64StartSector + candidate.u64SectorsCount - (first - 1),
                               data,
                               0,
                               type >= 0 ? type : candidate.nFileSystemKind,
                               1,
                               uint32_t(std::min<uint64_t>(sectorsPerFAT, 0xFFFFFFFFull)),
                               kFATFlagFoundFAT1 | (copies >= 2 ? uint32_t(kFATFlagFoundFAT2) : 0u)};
    if (std::find(m_copiesOfNewerVolumes.begin(), m_copiesOfNewerVolumes.end(), newer) == m_copiesOfNewerVolumes.end())
        m_copiesOfNewerVolumes.push_back(newer);
    return true;
}

bool CFATSearchController::RootOfCopiesRunsPastDataStart(const CFATSearchedPartitionInfo& candidate, uint64_t first,
                                                         uint64_t sectors, uint32_t copies, int type)
{
    const uint64_t d = candidate.u64DataAreaStartSector;
    const uint64_t k = candidate.GetSectorsPerCluster();
    const uint64_t unit = uint64_t(m_sectorSize);
    const uint64_t rootStart = first + uint64_t(copies) * sectors;
    if (!m_device || k == 0 || sectors == 0 || sectors > 0xFFFFFFFFull || rootStart >= d) return false;
    // The clusters in which the scan found a folder's first sector at the candidate's layout.
    std::vector<uint32_t> folders;
    for (const FATDirSectorRecord& r : m_dirSectors) {
        if (!r.IsDirectoryStart() || r.sector < d || (r.sector - d) % k != 0) continue;
        if ((r.sector - d) / k + 2 == r.dotCluster) folders.push_back(r.dotCluster);
    }
    if (folders.empty()) return false;
    std::sort(folders.begin(), folders.end());
    const std::unique_ptr<CDoubleFATTable> table =
        CreateDoubleFATTable(m_device, first, type, uint32_t(sectors), true, copies >= 2);
    if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) return false;
    // Where that volume's data begins: the first sector past its root's first that holds neither an entry nor
    // zeros (a root is zeroed when made and only ever holds entries). No root is longer than 65535 entries.
    const uint64_t end = candidate.u64StartSector + candidate.u64SectorsCount;
    const uint64_t most = rootStart + 1 + 65535ull * fat::kDirEntrySize / unit + 1;
    std::vector<uint8_t> sector(size_t(unit), 0);
    std::optional<uint64_t> dataPastRoot;
    auto dataStart = [&]() {
        if (dataPastRoot) return *dataPastRoot;
        dataPastRoot = 0;
        std::vector<uint8_t> read(size_t(unit), 0);
        for (uint64_t s = rootStart + 1; s < end && s < most && *dataPastRoot == 0; ++s) {
            if (!m_device->ReadSectors(read.data(), s, 1)) continue;
            const std::span<const uint8_t> head(read.data(), fat::kDirEntrySize);
            const CFATDirEntry entry(head);
            if (!std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0; }) &&
                (!entry.IsValidEntry(false, m_checks) || !entry.IsWellFormed()))
                dataPastRoot = s;
        }
        return *dataPastRoot;
    };
    // Whether the candidate's cluster c lies before that sector and reads as zeros whole: a root made longer than
    // the candidate's leaves its zeros there, where a file of the candidate's volume would have put its bytes.
    std::vector<uint8_t> cluster;
    auto zeroedByLongerRoot = [&](uint32_t c) {
        const uint64_t at = d + (uint64_t(c) - 2) * k;
        if (at + k > dataStart()) return false;
        cluster.resize(size_t(k * unit));
        return m_device->ReadSectors(cluster.data(), at, uint32_t(k)) &&
               std::all_of(cluster.begin(), cluster.end(), [](uint8_t b) { return b == 0; });
    };
    // Links followed along the root's chains, at most: a root of many entries naming one long chain would
    // otherwise walk it once for each.
    constexpr uint64_t kMostLinks = 1u << 16;
    uint64_t links = 0;
    const uint64_t clusterBytes = k * unit;
    std::optional<uint32_t> covered, zeroed;
    // A folder of the candidate's that the root lists (in use or deleted) ties them together whatever the zeros.
    bool listsAFolder = false;
    bool ended = false;
    for (uint64_t s = rootStart; s < d && !covered && !ended; ++s) {
        if (!m_device->ReadSectors(sector.data(), s, 1)) continue;
        const std::span<const uint8_t> bytes(sector);
        for (size_t at = 0; at + fat::kDirEntrySize <= bytes.size() && !covered && !ended; at += fat::kDirEntrySize) {
            const CFATDirEntry e(bytes.subspan(at, fat::kDirEntrySize));
            ended = e.IsEndMarker();
            if (ended || !e.IsValidEntry(false, m_checks) || e.IsLongNameEntry() || e.IsVolumeLabel()) continue;
            if (e.IsDirectory()) {
                listsAFolder =
                    listsAFolder || std::binary_search(folders.begin(), folders.end(), e.GetFirstCluster() & 0xFFFF);
                continue;
            }
            if (e.IsDeleted() || e.GetFileSize() == 0) continue;
            // Only the clusters the file's size fills: each of them begins with its bytes.
            uint32_t c = e.GetFirstCluster() & 0xFFFF;
            for (uint64_t i = 0; c >= 2 && i * clusterBytes < e.GetFileSize(); ++i) {
                if (++links > kMostLinks) return false;
                const uint32_t next = table->GetNextCluster(c);
                if (next == fat::kNoInformation || next == fat::kBadCluster) break;
                if (std::binary_search(folders.begin(), folders.end(), c)) {
                    covered = c;
                    break;
                }
                // A live file's first cluster, the table's own, all zeros (a file's first cluster of zeros is
                // rare; a whole run of them from the data start on is the longer root's).
                if (i == 0 && !zeroed && zeroedByLongerRoot(c)) zeroed = c;
                if (fat::IsChainEnd(next)) break;
                c = next;
            }
        }
    }
    if (!covered && listsAFolder) zeroed.reset();
    if (!covered && !zeroed) return false;
    if (covered)
        ReleaseTrace("FAT copies at sector %" PRIu64 " are not those of the folders with data at sector %" PRIu64
                     ": a file their root lists covers the folder in cluster %u",
                     first, d, unsigned(*covered));
    else
        ReleaseTrace("FAT copies at sector %" PRIu64 " are not those of the folders with data at sector %" PRIu64
                     ": the first cluster %u of a live file their root lists lies in the zeros their root runs on "
                     "with up to sector %" PRIu64,
                     first, d, unsigned(*zeroed), dataStart());
    const uint64_t data = dataStart();
    if (data == 0) return true;
    const FATFoundLayout newer{first - 1,
                               end - (first - 1),
                               data,
                               0,
                               type,
                               1,
                               uint32_t(sectors),
                               kFATFlagFoundFAT1 | (copies >= 2 ? uint32_t(kFATFlagFoundFAT2) : 0u)};
    if (std::find(m_copiesOfNewerVolumes.begin(), m_copiesOfNewerVolumes.end(), newer) == m_copiesOfNewerVolumes.end())
        m_copiesOfNewerVolumes.push_back(newer);
    return true;
}

bool CFATSearchController::GivesAFolderAChain(const CFATSearchedPartitionInfo& candidate, uint64_t first,
                                              uint64_t sectors, int type) const
{
    const uint64_t d = candidate.u64DataAreaStartSector;
    const uint64_t spc = candidate.GetSectorsPerCluster();
    if (!m_device || spc == 0) return true;
    const std::unique_ptr<CDoubleFATTable> copy =
        CreateDoubleFATTable(m_device, first, type, uint32_t(sectors), true, false);
    if (!copy || !copy->GetFirstCopy()) return false;
    bool folders = false;
    for (const FATDirSectorRecord& r : m_dirSectors) {
        if (!r.IsDirectoryStart() || r.sector < d || (r.sector - d) % spc != 0) continue;
        const uint64_t cluster = (r.sector - d) / spc + 2;
        if (cluster != r.dotCluster) continue;
        folders = true;
        if (copy->GetNextCluster(uint32_t(cluster)) != fat::kNoInformation) return true;
    }
    return !folders;
}

void CFATSearchController::PlaceSingleTable(CFATSearchedPartitionInfo& candidate,
                                            std::vector<std::pair<uint64_t, int>>::const_iterator below)
{
    // A FAT16 volume of one copy: the nearest table start below the data, ending where the root begins (the
    // lowest directory sector above it). Its length must fit the clusters the folders' layout allows, and the
    // build loads it only when its chains hold. A FAT32 has no fixed root: its data follows its last copy.
    const int type = candidate.nFileSystemKind;
    const bool fat32 = type == kFsKindFat32;
    const uint64_t d = candidate.u64DataAreaStartSector;
    const FATTypeLimits& limits = kLimits[type];
    const uint64_t unit = uint64_t(m_sectorSize);
    const uint64_t most =
        FATSectorsNeeded(std::max<uint64_t>(candidate.GetClusterCount(), 1) + 2, limits.width, unit) + 8;
    // A volume its folders sized (the highest cluster they name) may be larger: a copy that holds as a table may
    // number clusters up to the disk's end.
    const bool sizedByFolders = IsSizedByFolders(candidate);
    const uint64_t mostOfTable =
        sizedByFolders
            ? FATSectorsNeeded(std::min(ClustersToDiskEnd(candidate), limits.high - 1) + 2, limits.width, unit) + 8
            : most;
    // No FAT16 copy is longer than its most clusters take, with a formatter's rounding (up to a cluster, where it
    // lengthens the tables until the data begins on a cluster boundary): a longer run up to the root holds two
    // copies, the second of them zeroed.
    const uint64_t longestCopy =
        FATSectorsNeeded(limits.high + 1, limits.width, unit) + candidate.GetSectorsPerCluster() + 8;
    constexpr int kTried = 8;
    // A copy that gives none of the folders the scan found at this layout a chain is no table of theirs: it is
    // other bytes that begin like one (a volume formatted over this one wrote them, an NTFS record's end mark
    // say), and read as this volume's table it would call every file free and whole.
    int tried = 0;
    for (auto it = below; it != m_tableStarts.begin() && tried < kTried; ++tried) {
        --it;
        if (it->second != type || it->first == 0) continue;
        const uint64_t t = it->first;
        // Inside a FAT32 copy a sector of end marks can begin like one (0x0FFFFFFF, a media byte of 0xFF): of two
        // such sectors one after the other, the copy begins at the lower, tried next.
        if (fat32 &&
            std::binary_search(m_tableStarts.begin(), m_tableStarts.end(), std::pair<uint64_t, int>(t - 1, type)))
            continue;
        uint64_t end = d;
        if (!fat32) {
            auto root = std::upper_bound(m_dirSectors.begin(), m_dirSectors.end(), t,
                                         [](uint64_t s, const FATDirSectorRecord& r) { return s < r.sector; });
            if (root == m_dirSectors.end() || root->sector >= d) return;
            end = root->sector;
        }
        if ((d - end) * uint64_t(m_sectorSize) > 65535ull * 32) return;
        uint64_t f = end - t;
        uint32_t copies = 1;
        if (!fat32 && f > longestCopy && f % 2 == 0 && f / 2 <= longestCopy && SectorsAreZero(t + f / 2, f / 2)) {
            f /= 2;
            copies = 2;
        }
        if (f == 0 || f > mostOfTable || f > 0xFFFFFFFFull) continue;
        // The copy sizes the volume only where it holds as a table whose links stay within it. A FAT32 copy is
        // taken only so: read up to the data, it is the volume's last copy, or its first with what is left of a
        // twin whose start was written over, and in either case numbers no fewer clusters than the volume holds;
        // a newer volume's copy below its own data there would read that data as links past its end.
        const bool sizes = CopyNumbersItsClusters(t, f, type) && f * unit * 2 / limits.width >= limits.low + 2;
        if ((f > most || fat32) && !sizes) continue;
        if (!GivesAFolderAChain(candidate, t, f, type)) {
            ReleaseTrace("FAT candidate with data at sector %" PRIu64 ": the table start at sector %" PRIu64
                         " gives none of its folders a chain: not its table",
                         d, t);
            continue;
        }
        const uint64_t last = candidate.u64StartSector + candidate.u64SectorsCount;
        const uint64_t start = t - 1;
        if (start >= last || CopiesOfAnotherVolume(candidate, t, end, copies) ||
            RootOfCopiesRunsPastDataStart(candidate, t, f, copies, type))
            continue;
        ReleaseTrace("FAT candidate with data at sector %" PRIu64 ": its one copy at sector %" PRIu64 " (%" PRIu64
                     " sectors%s)",
                     d, t, f, copies == 2 ? ", its twin after it zeroed" : "");
        candidate.u64StartSector = start;
        candidate.u64SectorsCount = last - start;
        candidate.SetReservedSectors(1);
        candidate.SetSectorsPerFAT(uint32_t(f));
        if (!fat32) candidate.SetRoot(uint32_t(d - end));
        if (sizes) TakeTableSize(candidate, f, type, last);
        candidate.AddFlags(kFATFlagUseFAT1);
        return;
    }
}

FATDirSectorSet::const_iterator CFATSearchController::DirSectorFrom(uint64_t s) const
{
    return std::lower_bound(m_dirSectors.begin(), m_dirSectors.end(), s,
                            [](const FATDirSectorRecord& r, uint64_t v) { return r.sector < v; });
}

CFATSearchController::ListedFiles CFATSearchController::ReadListedFiles(FATDirSectorSet::const_iterator at) const
{
    ListedFiles listed;
    std::vector<uint8_t> sector(static_cast<size_t>(m_sectorSize));
    CFATDirEntry entry;
    // The directory's sectors that follow one another, up to the next folder's first sector.
    constexpr ptrdiff_t kMostSectors = 32;
    for (auto it = at; it != m_dirSectors.end() && it - at < kMostSectors; ++it) {
        if (it != at && (it->IsDirectoryStart() || it->sector != std::prev(it)->sector + 1)) break;
        if (!m_device->ReadSectors(sector.data(), it->sector, 1)) break;
        const std::span<const uint8_t> bytes(sector);
        bool ended = false;
        for (size_t offset = 0; offset + fat::kDirEntrySize <= bytes.size(); offset += fat::kDirEntrySize) {
            if (!entry.AttachAndCheck(bytes.subspan(offset, fat::kDirEntrySize), m_checks)) {
                ended = true;
                break;
            }
            if (entry.IsDeleted() || entry.IsLongNameEntry() || entry.IsVolumeLabel() || entry.IsDotEntry() ||
                entry.IsDotDotEntry())
                continue;
            const uint32_t first = entry.GetFirstCluster();
            if (first < 2) continue;
            listed.lowest = std::min(listed.lowest, first);
            if (entry.IsDirectory())
                listed.folders.push_back(first);
            else if (entry.GetFileSize() != 0)
                listed.files.emplace_back(first, entry.GetFileSize());
        }
        if (ended) break;
    }
    std::sort(listed.files.begin(), listed.files.end());
    return listed;
}

uint32_t CFATSearchController::ClusterSizeOfFiles(const std::vector<std::pair<uint64_t, uint64_t>>& files) const
{
    // Under a size too small some file's run reaches into the next one; under one too large the files of more
    // than one cluster leave gaps. The size under which the most files end where the next begins, with none
    // reaching into another, is taken when no other size does as well and at least two files show it.
    uint32_t best = 0;
    size_t bestAbutting = 0, nextAbutting = 0;
    for (uint32_t k = 1; k <= 128; k <<= 1) {
        const uint64_t bytes = uint64_t(k) * uint64_t(m_sectorSize);
        bool meet = false;
        size_t abutting = 0;
        for (size_t i = 1; i < files.size() && !meet; ++i) {
            const uint64_t end = files[i - 1].first + (files[i - 1].second + bytes - 1) / bytes;
            meet = end > files[i].first;
            abutting += end == files[i].first;
        }
        if (meet) continue;
        if (abutting > bestAbutting) {
            nextAbutting = bestAbutting;
            bestAbutting = abutting;
            best = k;
        } else {
            nextAbutting = std::max(nextAbutting, abutting);
        }
    }
    return bestAbutting >= 2 && bestAbutting > nextAbutting ? best : 0;
}

uint32_t CFATSearchController::ClusterSizeOfManyFiles(std::vector<std::pair<uint64_t, uint64_t>> files,
                                                      size_t abuttingPerMeeting) const
{
    std::sort(files.begin(), files.end());
    // A file written while another grew lies in pieces and reaches into the next file under its own size too:
    // up to one such in four abutting is borne (a size too small makes every file of more clusters than it
    // reach on). Many files must show the size, and more than under any other size, borne or not: a larger size
    // leaves gaps, and a smaller one under which more files abut leaves the question open.
    constexpr size_t kLeast = 8;
    std::array<size_t, 8> abutting{}, meeting{}, spanning{};
    for (size_t i = 0; i < abutting.size(); ++i) {
        const uint64_t bytes = (uint64_t(1) << i) * uint64_t(m_sectorSize);
        for (size_t j = 1; j < files.size(); ++j) {
            if (files[j - 1].first == files[j].first) continue;
            const uint64_t clusters = (files[j - 1].second + bytes - 1) / bytes;
            const uint64_t end = files[j - 1].first + clusters;
            meeting[i] += end > files[j].first;
            abutting[i] += end == files[j].first;
            spanning[i] += end == files[j].first && clusters >= 2;
        }
    }
    uint32_t best = 0;
    size_t bestAbutting = 0, otherAbutting = 0;
    for (size_t i = 0; i < abutting.size(); ++i) {
        // Files of one cluster abut under every size at least as large as they are: only those that span more
        // than one cluster tell this size from a larger one, and one of them may abut by chance (a file in pieces
        // whose first run happens to end where the next file begins).
        if (spanning[i] < 2) {
            otherAbutting = std::max(otherAbutting, abutting[i]);
            continue;
        }
        // A file that reaches into the next one under this size but not under a larger one speaks for the larger
        // as much as one that abuts speaks for this: the files that abut, less those that reach on, must be more
        // than under every larger size (in a folder whose larger files lie interleaved a few of them abut by
        // chance under half the real size, while as many others reach on there).
        bool outweighed = false;
        for (size_t j = i + 1; j < abutting.size() && !outweighed; ++j)
            outweighed = abutting[j] + meeting[i] >= abutting[i] + meeting[j];
        if (!outweighed && meeting[i] * abuttingPerMeeting <= abutting[i] && abutting[i] > bestAbutting) {
            otherAbutting = std::max(otherAbutting, bestAbutting);
            bestAbutting = abutting[i];
            best = uint32_t(1) << i;
        } else {
            otherAbutting = std::max(otherAbutting, abutting[i]);
        }
    }
    return bestAbutting >= kLeast && bestAbutting > otherAbutting ? best : 0;
}

uint32_t CFATSearchController::ClusterSizeUnderBound(std::vector<std::pair<uint64_t, uint64_t>> files,
                                                     uint32_t bound) const
{
    if (bound == 0 || bound > 128 || !std::has_single_bit(bound)) return 0;
    std::sort(files.begin(), files.end());
    auto count = [&](uint32_t size) {
        const uint64_t bytes = uint64_t(size) * uint64_t(m_sectorSize);
        size_t abutting = 0, meeting = 0;
        for (size_t j = 1; j < files.size(); ++j) {
            if (files[j - 1].first == files[j].first) continue;
            const uint64_t end = files[j - 1].first + (files[j - 1].second + bytes - 1) / bytes;
            meeting += end > files[j].first;
            abutting += end == files[j].first;
        }
        return std::pair(abutting, meeting);
    };
    // Under the bound, as under ClusterSizeOfManyFiles: many files abut, and few reach on (files in pieces).
    constexpr size_t kLeast = 8;
    const auto [abutting, meeting] = count(bound);
    if (abutting < kLeast || meeting * 8 > abutting) return 0;
    // A smaller size is ruled out where at least two more files reach into the next under it (one file in pieces
    // may reach on under the real size and not under a larger one by chance) and the files that abut, less those
    // that reach on, are fewer there. A folder of one-cluster files rules out nothing: it abuts alike under both.
    for (uint32_t smaller = 1; smaller < bound; smaller <<= 1) {
        const auto [abuttingThere, meetingThere] = count(smaller);
        if (meetingThere < meeting + 2 || abuttingThere + meeting >= abutting + meetingThere) return 0;
    }
    return bound;
}

uint32_t CFATSearchController::ClusterSizeOfRootBefore(uint64_t s, uint32_t c) const
{
    // A fixed root holds at most 65535 entries.
    const uint64_t mostRootSectors =
        (65535ull * fat::kDirEntrySize + uint64_t(m_sectorSize) - 1) / uint64_t(m_sectorSize);
    uint32_t found = 0;
    // The files the root and the folder list, read when first asked.
    std::optional<std::vector<std::pair<uint64_t, uint64_t>>> own;
    for (uint32_t k = 1; k <= 128; k <<= 1) {
        const uint64_t offset = uint64_t(k) * (uint64_t(c) - 2);
        if (offset >= s) continue;
        const uint64_t d = s - offset;
        // Only a layout the folder made a candidate of can be tied down.
        if (!FindSameCandidate(d, k)) continue;
        auto last = DirSectorFrom(d - 1);
        if (last == m_dirSectors.end() || last->sector != d - 1 || last->IsDirectoryStart()) continue;
        // The root ends there only where the run does: a run going on into d (a root's later sector) puts the
        // data start further on.
        if (const auto next = std::next(last);
            next != m_dirSectors.end() && next->sector == d && !next->IsDirectoryStart())
            continue;
        // Back to the first sector of the run, which begins no folder.
        auto first = last;
        while (first != m_dirSectors.begin() && d - first->sector < mostRootSectors &&
               std::prev(first)->sector + 1 == first->sector && !std::prev(first)->IsDirectoryStart())
            --first;
        const ListedFiles listed = ReadListedFiles(first);
        if (std::find(listed.folders.begin(), listed.folders.end(), c) == listed.folders.end()) continue;
        // A root that is not full ends at its last entry while its zeroed sectors go on to the data start: a
        // smaller size under which the root's and the folder's files follow one another puts the data start
        // further on, and this size would read them all from other sectors.
        if (!own) {
            own = listed.files;
            if (auto folder = DirSectorFrom(s); folder != m_dirSectors.end() && folder->sector == s) {
                const ListedFiles ofFolder = ReadListedFiles(folder);
                own->insert(own->end(), ofFolder.files.begin(), ofFolder.files.end());
            }
            std::sort(own->begin(), own->end());
        }
        if (SmallerSizeOfFiles(*own, k) != 0) continue;
        if (found != 0) return 0;
        found = LargerSizeOfRootInClusterTwo(s, c, first->sector, d, k, listed.files);
    }
    return found;
}

uint32_t CFATSearchController::SmallerSizeOfFiles(const std::vector<std::pair<uint64_t, uint64_t>>& files,
                                                  uint32_t k) const
{
    // Files of one cluster abut under every size at least as large as they are, and one file in pieces may end
    // where the next begins by chance: two of more than one cluster that abut, with none reaching into the next
    // (a volume writes a file into free clusters, never over another's), and more abutting than under k.
    auto count = [&](uint32_t size, size_t& spanning) {
        const uint64_t bytes = uint64_t(size) * uint64_t(m_sectorSize);
        size_t abutting = 0;
        spanning = 0;
        for (size_t i = 1; i < files.size(); ++i) {
            if (files[i - 1].first == files[i].first) continue;
            const uint64_t clusters = (files[i - 1].second + bytes - 1) / bytes;
            const uint64_t end = files[i - 1].first + clusters;
            if (end > files[i].first) return std::optional<size_t>();
            abutting += end == files[i].first;
            spanning += end == files[i].first && clusters >= 2;
        }
        return std::optional<size_t>(abutting);
    };
    size_t spanning = 0;
    const size_t underK = count(k, spanning).value_or(0);
    for (uint32_t smaller = 1; smaller < k; smaller <<= 1) {
        const std::optional<size_t> abutting = count(smaller, spanning);
        if (abutting && spanning >= 2 && *abutting > underK) return smaller;
    }
    return 0;
}

uint32_t
CFATSearchController::LargerSizeOfRootInClusterTwo(uint64_t s, uint32_t c, uint64_t runStart, uint64_t d, uint32_t k,
                                                   const std::vector<std::pair<uint64_t, uint64_t>>& rootFiles) const
{
    // A FAT32 root lies in cluster 2, at the data start: the same run, no longer than a cluster, is that root under
    // the larger size that puts the folder's "." cluster where the folder lies. Its files and the folder's own
    // tell the two apart: under a size too small the files of more than one cluster reach into the next.
    for (uint32_t larger = k << 1; larger <= 128; larger <<= 1) {
        if (uint64_t(larger) * (uint64_t(c) - 2) != s - runStart || d - runStart > larger) continue;
        const CFATSearchedPartitionInfo* other = FindSameCandidate(runStart, larger);
        if (!other || other->nFileSystemKind != kFsKindFat32) continue;
        auto folder = DirSectorFrom(s);
        std::vector<std::pair<uint64_t, uint64_t>> files = rootFiles;
        if (folder != m_dirSectors.end() && folder->sector == s) {
            const ListedFiles own = ReadListedFiles(folder);
            files.insert(files.end(), own.files.begin(), own.files.end());
        }
        std::sort(files.begin(), files.end());
        auto reachingOn = [&](uint32_t size) {
            const uint64_t bytes = uint64_t(size) * uint64_t(m_sectorSize);
            size_t reaching = 0;
            for (size_t i = 1; i < files.size(); ++i)
                reaching += files[i - 1].first != files[i].first &&
                            files[i - 1].first + (files[i - 1].second + bytes - 1) / bytes > files[i].first;
            return reaching;
        };
        return reachingOn(larger) < reachingOn(k) ? larger : k;
    }
    return k;
}

void CFATSearchController::ConfirmLoneDirectories()
{
    if (!m_device) return;
    auto tiedDown = [](const CFATSearchedPartitionInfo& c) {
        return c.u64FoldersMatch != 0 || (c.GetFlags() & kFATFlagsAnyBoot) != 0;
    };
    // The layouts tied down so far: a directory one of them reads (or one in the tables and root a boot sector
    // places) is that volume's.
    std::vector<const CFATSearchedPartitionInfo*> known;
    for (const auto& [dataStart, candidate] : m_candidates)
        if (tiedDown(*candidate)) known.push_back(candidate.get());
    // Volumes made one over another on a medium take the same sector size (the medium's, or the one its maker
    // chose for it), and a cluster is never smaller than a sector: inside a volume found by a boot sector whose
    // sectors are larger than the device's, a lone directory whose files would give smaller clusters places none.
    std::vector<std::pair<const CFATSearchedPartitionInfo*, uint32_t>> sectorsOfBoots;
    {
        std::vector<uint8_t> boot(static_cast<size_t>(m_sectorSize));
        for (const auto& [dataStart, candidate] : m_candidates) {
            if (!(candidate->GetFlags() & kFATFlagsPrimaryBoot) ||
                !m_device->ReadSectors(boot.data(), candidate->u64StartSector, 1))
                continue;
            const CFATDBR dbr(boot, m_sectorSize);
            const uint32_t ratio = dbr.IsValid() ? uint32_t(dbr.GetBytesPerSector()) / uint32_t(m_sectorSize) : 0;
            if (ratio > 1) sectorsOfBoots.emplace_back(candidate.get(), ratio);
        }
    }
    auto leastClusterAt = [&](uint64_t s) {
        uint32_t least = 1;
        for (const auto& [c, ratio] : sectorsOfBoots)
            if (s >= c->u64StartSector && s < c->u64StartSector + c->u64SectorsCount) least = std::max(least, ratio);
        return least;
    };
    // The tables of the FAT12/16 volumes placed by a boot sector, read when first asked: a sector on such a
    // volume's cluster grid in a cluster its table has free is no part of it that is in use, and may be an
    // older volume's root that lies on the grid by chance. A table that cannot be read frees nothing.
    std::map<const CFATSearchedPartitionInfo*, std::unique_ptr<CDoubleFATTable>> tables;
    auto freeIn = [&](const CFATSearchedPartitionInfo* c, uint64_t cluster) {
        const int type = c->nFileSystemKind;
        if (!(c->GetFlags() & kFATFlagsAnyBoot) || (type != kFsKindFat12 && type != kFsKindFat16) || cluster > 0xFFF6)
            return false;
        auto [at, added] = tables.try_emplace(c);
        if (added)
            at->second = CreateDoubleFATTable(m_device, c->u64StartSector + c->GetReservedSectors(), type,
                                              c->GetSectorsPerFAT(), true, true, TableMarkType(*c) != type);
        const CDoubleFATTable* table = at->second.get();
        if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) return false;
        return table->GetNextCluster(uint32_t(cluster)) == fat::kNoInformation;
    };
    auto readByKnown = [&](uint64_t s) {
        return std::any_of(known.begin(), known.end(), [&](const CFATSearchedPartitionInfo* c) {
            const uint64_t d = c->u64DataAreaStartSector, k = c->GetSectorsPerCluster();
            if ((c->GetFlags() & kFATFlagsAnyBoot) && s >= c->u64StartSector && s < d) return true;
            return k != 0 && s >= d && s < c->u64StartSector + c->u64SectorsCount && (s - d) % k == 0 &&
                   !freeIn(c, (s - d) / k + 2);
        });
    };
    // A folder's cluster is cleared when the folder is made or grows: past the entry that ends the folder, the
    // rest of its cluster holds zeros. The first sector within `most` sectors of the folder's first that holds
    // other bytes past that end lies past the folder's first cluster: a size that takes it in is too large (one
    // under which the folder's files abut by chance, say). 0 where no sector tells so: one that cannot be read,
    // one that a volume placed by its boot sector has in use (a newer volume may have written there), other bytes
    // in the sector of the end itself (a cluster never cleared), or no end at all.
    auto heldByBootVolume = [&](uint64_t s) {
        return std::any_of(known.begin(), known.end(), [&](const CFATSearchedPartitionInfo* c) {
            const uint64_t d = c->u64DataAreaStartSector, k = c->GetSectorsPerCluster();
            if (!(c->GetFlags() & kFATFlagsAnyBoot) || s < c->u64StartSector ||
                s >= c->u64StartSector + c->u64SectorsCount)
                return false;
            return s < d || k == 0 || !freeIn(c, (s - d) / k + 2);
        });
    };
    auto firstSectorPastEnd = [&](uint64_t s, uint32_t most) -> uint64_t {
        std::vector<uint8_t> sector(static_cast<size_t>(m_sectorSize));
        bool ended = false;
        auto run = DirSectorFrom(s);
        for (uint64_t at = s; at < s + most; ++at) {
            // The end is looked for only in the folder's own directory sectors: past them, file bytes with a zero
            // in the right place would pass for it.
            const bool inRun = run != m_dirSectors.end() && run->sector == at && (at == s || !run->IsDirectoryStart());
            if (!m_device->ReadSectors(sector.data(), at, 1)) return 0;
            if (!ended && !inRun) {
                // The folder's sectors end with no end entry: a cleared cluster goes on with zeros or entries, so
                // a sector of other bytes is past it (a zeroed one tells nothing: the folder may go on elsewhere).
                if (at == s || std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; })) return 0;
                return heldByBootVolume(at) ? 0 : at;
            }
            if (!ended) ++run;
            size_t from = 0;
            const bool endsHere = !ended;
            if (!ended) {
                for (; from + fat::kDirEntrySize <= sector.size() && !ended; from += fat::kDirEntrySize)
                    ended = sector[from] == 0x00;
                if (!ended) continue;
            }
            if (std::any_of(sector.begin() + ptrdiff_t(from), sector.end(), [](uint8_t b) { return b != 0; }))
                return endsHere || heldByBootVolume(at) ? 0 : at;
        }
        return 0;
    };
    auto confirm = [&](CFATSearchedPartitionInfo* c, uint64_t s) {
        ++c->u64FoldersMatch;
        c->AddFlags(kFATFlagFromFiles);
        known.push_back(c);
        ReleaseTrace("FAT candidate with data at sector %" PRIu64 " and clusters of %u sectors: tied down by the "
                     "directory at sector %" PRIu64,
                     c->u64DataAreaStartSector, unsigned(c->GetSectorsPerCluster()), s);
    };
    auto folderStartAt = [this](uint64_t s, uint32_t dot) {
        auto found = DirSectorFrom(s);
        // A folder of the root names it in ".." as cluster 0 (some writers: as the root's cluster, 2).
        return found != m_dirSectors.end() && found->sector == s && found->dotCluster == dot &&
               (found->dotDotCluster == 0 || found->dotDotCluster == 2);
    };
    // The runs of directory sectors that begin no folder and list folders (a FAT12/16 root, say), read when first
    // asked, at most kMostRuns of them.
    constexpr size_t kMostRuns = 256;
    std::optional<std::vector<std::pair<uint64_t, ListedFiles>>> runs;
    auto rootListing = [&](uint64_t s, uint32_t c) -> const ListedFiles* {
        if (!runs) {
            runs.emplace();
            for (auto it = m_dirSectors.begin(); it != m_dirSectors.end() && runs->size() < kMostRuns; ++it) {
                if (it->IsDirectoryStart() || (it != m_dirSectors.begin() && std::prev(it)->sector + 1 == it->sector))
                    continue;
                ListedFiles listed = ReadListedFiles(it);
                if (!listed.folders.empty()) runs->emplace_back(it->sector, std::move(listed));
            }
        }
        // The nearest such run before the folder that lists it.
        for (auto it = runs->rbegin(); it != runs->rend(); ++it)
            if (it->first < s &&
                std::find(it->second.folders.begin(), it->second.folders.end(), c) != it->second.folders.end())
                return &it->second;
        return nullptr;
    };
    size_t read = 0;
    // Folders first: a folder's "." entry names its own cluster, so the layout it ties down is better founded
    // than one a run of entries without "." gives, and that run may be a later cluster of one of its folders
    // (or of its root) lying before the folder in the disk's order.
    std::vector<const CFATSearchedPartitionInfo*> tiedByFolders;
    for (auto it = m_dirSectors.begin(); it != m_dirSectors.end() && read < kMaxLoneDirectoriesRead; ++it) {
        const uint64_t s = it->sector;
        if (it->IsDirectoryStart()) {
            // A folder no other folder or boot sector placed: its "." cluster and its files' cluster size.
            const uint32_t c = it->dotCluster;
            if (c < 2) continue;
            bool tied = false;
            for (uint32_t k = 1; k <= 128 && !tied; k <<= 1) {
                const uint64_t offset = uint64_t(k) * (c - 2);
                const CFATSearchedPartitionInfo* same = offset <= s ? FindSameCandidate(s - offset, k) : nullptr;
                tied = same && tiedDown(*same);
            }
            if (tied) continue;
            ++read;
            // A folder of the root listed in the root that ends right before the data start that size gives:
            // that tells the layout whatever the files show (files of other folders written between a folder's
            // files can make them abut under a smaller size).
            uint32_t k = it->dotDotCluster == 0 ? ClusterSizeOfRootBefore(s, c) : 0;
            const ListedFiles own = k == 0 ? ReadListedFiles(it) : ListedFiles{};
            // A root that lists the folder but is not full ends no nearer the data than its last entry: its files
            // with the folder's, many more than the folder's alone, tell the size where a few of them lie in
            // pieces (the folder's few files may abut under a larger size only because one of them is in pieces).
            if (k == 0 && it->dotDotCluster == 0)
                if (const ListedFiles* root = rootListing(s, c)) {
                    std::vector<std::pair<uint64_t, uint64_t>> both = root->files;
                    both.insert(both.end(), own.files.begin(), own.files.end());
                    k = ClusterSizeOfManyFiles(std::move(both));
                }
            // A folder of many files tells the size itself where a few lie in pieces: under the size that takes
            // no file into another, the files of more than one cluster may leave gaps that the real size closes.
            // With nothing else to bear it out, one file in pieces is borne for each eight that abut: where
            // more lie in pieces, a wrong size (half the real one, say) may abut as many by chance.
            if (k == 0) k = ClusterSizeOfManyFiles(own.files, 8);
            if (k == 0) k = ClusterSizeOfFiles(own.files);
            // The folder's cleared cluster bounds the size; where the first sector past it is where the folder's
            // file of the next cluster begins, that tells the size itself (two points agree), over a smaller size
            // the files suggest: under that one the next file's first cluster would hold zeros only.
            const uint64_t past = firstSectorPastEnd(s, 129);
            if (past != 0 && k > past - s) {
                ReleaseTrace("FAT folder at sector %" PRIu64 ": its files abut under clusters of %u sectors, but "
                             "sector %" PRIu64 " past its last entry holds other bytes: not that size",
                             s, unsigned(k), past);
                k = 0;
            }
            if (past != 0 && k < past - s && std::has_single_bit(past - s)) {
                const ListedFiles listedHere = own.files.empty() ? ReadListedFiles(it) : ListedFiles{};
                const auto& files = own.files.empty() ? listedHere.files : own.files;
                if (std::any_of(files.begin(), files.end(), [c](const auto& f) { return f.first == c + 1; }))
                    k = uint32_t(past - s);
            }
            // Files of one cluster abut alike under every size at least as large as they are: where they rule out
            // every smaller size and the cleared cluster every larger one, the one size left is taken. The first
            // sector of other bytes must begin the next cluster under it (as a file written there would).
            if (k == 0 && past != 0 && past - s <= 128 && std::has_single_bit(past - s))
                k = ClusterSizeUnderBound(own.files.empty() ? ReadListedFiles(it).files : own.files,
                                          uint32_t(past - s));
            const uint64_t offset = uint64_t(k) * (c - 2);
            if (k == 0 || offset > s || k < leastClusterAt(s)) continue;
            if (CFATSearchedPartitionInfo* same = FindSameCandidate(s - offset, k); same && !tiedDown(*same)) {
                confirm(same, s);
                tiedByFolders.push_back(same);
            }
        }
    }
    for (auto it = m_dirSectors.begin(); it != m_dirSectors.end() && read < kMaxLoneDirectoriesRead; ++it) {
        const uint64_t s = it->sector;
        // The first sector of a run that begins no folder, read by no volume tied down: a FAT32 root, which lies
        // in cluster 2 (so lists nothing there), where the files it lists follow one another from cluster 3 on,
        // or where a folder it lists begins with its "." entry one cluster size per cluster further on. A layout
        // a folder tied down above whose cluster 2 this is still learns that its root was seen there.
        if (it->IsDirectoryStart() || (it != m_dirSectors.begin() && std::prev(it)->sector + 1 == s)) continue;
        const bool rootOfFolders =
            std::any_of(tiedByFolders.begin(), tiedByFolders.end(), [s](const CFATSearchedPartitionInfo* c) {
                return c->u64DataAreaStartSector == s && c->nFileSystemKind == kFsKindFat32 && c->GetRoot() == 2;
            });
        if (!rootOfFolders && readByKnown(s)) continue;
        ++read;
        const ListedFiles listed = ReadListedFiles(it);
        if (listed.lowest < 3 || listed.lowest == 0xFFFFFFFF) continue;
        // A run before a tied-down layout's data that lists a folder where that layout places its "." entry is
        // that layout's root (a FAT12/16 root ends where the data begins, at most 65535 entries on): a folder in
        // the cluster two clusters of another size on would place a FAT32 root there by chance.
        const uint64_t longestRoot = 65535ull * fat::kDirEntrySize / uint64_t(m_sectorSize) + 1;
        const bool rootOfKnown = std::any_of(known.begin(), known.end(), [&](const CFATSearchedPartitionInfo* c) {
            const uint64_t d = c->u64DataAreaStartSector, k = c->GetSectorsPerCluster();
            return k != 0 && s < d && d - s <= longestRoot &&
                   std::any_of(listed.folders.begin(), listed.folders.end(),
                               [&](uint32_t f) { return f >= 2 && folderStartAt(d + k * (f - 2), f); });
        });
        if (rootOfKnown && !rootOfFolders) continue;
        const uint32_t byFiles = listed.lowest == 3 ? ClusterSizeOfFiles(listed.files) : 0;
        uint32_t byFolders = 0;
        bool conflict = false;
        for (const uint32_t f : listed.folders)
            for (uint32_t k = 1; k <= 128; k <<= 1)
                if (folderStartAt(s + uint64_t(k) * (f - 2), f)) {
                    conflict |= byFolders != 0 && byFolders != k;
                    byFolders = k;
                }
        if (conflict || (byFiles != 0 && byFolders != 0 && byFiles != byFolders)) continue;
        const uint32_t k = byFiles != 0 ? byFiles : byFolders;
        if (k == 0 || k < leastClusterAt(s)) continue;
        CFATSearchedPartitionInfo* same = FindSameCandidate(s, k);
        if (rootOfFolders) {
            if (std::find(tiedByFolders.begin(), tiedByFolders.end(), same) != tiedByFolders.end())
                same->AddFlags(kFATFlagRootSeen);
            continue;
        }
        if (same) {
            if (tiedDown(*same)) continue;
            confirm(same, s);
            if (same->nFileSystemKind == kFsKindFat32 && same->GetRoot() == 2) same->AddFlags(kFATFlagRootSeen);
            continue;
        }
        Candidate made = BuildFromDirectory(s, 2, k);
        if (!made || made->nFileSystemKind != kFsKindFat32) continue;
        made->AddFlags(kFATFlagRootSeen);
        if (CFATSearchedPartitionInfo* info = InsertCandidate(std::move(made), -1)) confirm(info, s);
    }
}

uint32_t CFATSearchController::ClusterSizeOfChains(const IFATTable& table,
                                                   const std::vector<std::pair<uint64_t, uint64_t>>& files,
                                                   uint32_t current) const
{
    // Links followed along all the files' chains, at most: many entries naming one long chain would otherwise
    // walk it once for each.
    constexpr uint64_t kMostLinks = 1u << 20;
    const uint64_t unit = uint64_t(m_sectorSize);
    // Sizes of 1 to 128 sectors: how many files fill their chains under each, and how many of those chains
    // hold more than one cluster.
    std::array<size_t, 8> fill{}, spanning{};
    uint64_t links = 0;
    for (const auto& [first, size] : files) {
        if (first < 2 || first >= fat::kBadCluster || size == 0) continue;
        // No size allows a chain longer than the file's sectors.
        const uint64_t longest = (size + unit - 1) / unit;
        uint64_t length = 0;
        bool whole = false;
        for (uint32_t c = uint32_t(first); length <= longest && links < kMostLinks; ++links) {
            const uint32_t next = table.GetNextCluster(c);
            // A free or bad cluster in the chain: the file tells nothing of the size.
            if (next == fat::kNoInformation || next == fat::kBadCluster) break;
            ++length;
            if (fat::IsChainEnd(next)) {
                whole = true;
                break;
            }
            c = next;
        }
        if (!whole || length > longest) continue;
        for (size_t i = 0; i < fill.size(); ++i) {
            const uint64_t bytes = (uint64_t(1) << i) * unit;
            if ((length - 1) * bytes < size && size <= length * bytes) {
                ++fill[i];
                spanning[i] += length >= 2;
            }
        }
    }
    size_t best = 0, here = 0;
    size_t bestAt = fill.size();
    bool tied = false;
    for (size_t i = 0; i < fill.size(); ++i) {
        if ((uint32_t(1) << i) == current) here = fill[i];
        if (fill[i] > best) {
            best = fill[i];
            bestAt = i;
            tied = false;
        } else if (fill[i] == best) {
            tied = true;
        }
    }
    if (bestAt == fill.size() || tied || best <= here || spanning[bestAt] < 2) return 0;
    return uint32_t(1) << bestAt;
}

void CFATSearchController::TakeClusterSizesOfChains()
{
    if (!m_device) return;
    // Directory sectors looked through for a folder that ties a volume's size down, at most over all volumes
    // (a volume whose look is cut short keeps its size).
    size_t lookLeft = size_t(1) << 22;
    const auto recordAt = [&](uint64_t s) {
        auto it = DirSectorFrom(s);
        return it != m_dirSectors.end() && it->sector == s ? it : m_dirSectors.end();
    };
    const uint64_t unit = uint64_t(m_sectorSize);
    bool retaken = false;
    // Volumes whose data start moved with their cluster size, to be filed again under it.
    std::vector<decltype(m_candidates)::iterator> moved;
    for (auto at = m_candidates.begin(); at != m_candidates.end(); ++at) {
        const uint64_t d = at->first;
        CFATSearchedPartitionInfo& c = *at->second;
        const uint32_t flags = c.GetFlags();
        const uint32_t k = c.GetSectorsPerCluster();
        const int type = c.nFileSystemKind;
        if ((flags & kFATFlagsAnyBoot) || !(flags & kFATFlagFromFiles) ||
            !(flags & (kFATFlagUseFAT1 | kFATFlagUseFAT2)) || k == 0 || type < kFsKindFat12 || type > kFsKindFat32)
            continue;
        const uint64_t end = c.u64StartSector + c.u64SectorsCount;
        const bool fixedRoot = type != kFsKindFat32 && c.GetRoot() != 0 && c.GetRoot() <= d;
        // Folders past cluster 2 whose "." cluster lies where this size puts it. Two of them at different clusters
        // tie the size down: under any other size they would lie that many clusters apart at another distance.
        // One alone ties down only where its own cluster lies: under another size the data start moves with it
        // (a fixed root that happens to end on the data start of a wrong size makes such a folder's layout).
        FATDirSectorSet::const_iterator placing = m_dirSectors.cend();
        bool tied = false, cut = false;
        for (auto it = DirSectorFrom(d + 1); it != m_dirSectors.end() && it->sector < end && !tied; ++it) {
            if (lookLeft == 0) {
                cut = true;
                break;
            }
            --lookLeft;
            if (!it->IsDirectoryStart() || it->dotCluster <= 2 || (it->sector - d) % k != 0 ||
                (it->sector - d) / k + 2 != it->dotCluster)
                continue;
            if (placing == m_dirSectors.end())
                placing = it;
            else
                tied = placing->dotCluster != it->dotCluster;
        }
        const bool byFolder = placing != m_dirSectors.end();
        // A FAT32 data start follows its copies: its one folder moves nothing.
        if (tied || cut || (byFolder && !fixedRoot)) continue;
        // The files listed at the data start (the folder in cluster 2, or a FAT32 root), or in the one folder
        // that placed the volume, and in a fixed root.
        std::vector<std::pair<uint64_t, uint64_t>> files;
        if (byFolder)
            files = ReadListedFiles(placing).files;
        else if (const auto it = recordAt(d); it != m_dirSectors.end())
            files = ReadListedFiles(it).files;
        if (fixedRoot)
            if (const auto it = recordAt(d - c.GetRoot()); it != m_dirSectors.end()) {
                const ListedFiles root = ReadListedFiles(it);
                files.insert(files.end(), root.files.begin(), root.files.end());
            }
        const std::unique_ptr<CDoubleFATTable> table = CreateDoubleFATTable(
            m_device, c.u64StartSector + c.GetReservedSectors(), type, c.GetSectorsPerFAT(),
            (flags & kFATFlagUseFAT1) != 0, (flags & kFATFlagUseFAT2) != 0, TableMarkType(c) != type);
        if (!table || (!table->GetFirstCopy() && !table->GetSecondCopy())) continue;
        const uint32_t size = ClusterSizeOfChains(*table, files, k);
        if (size == 0 || size == k || end <= d) continue;
        // The folder stays in its cluster: the data start lies that many clusters of the new size before it,
        // past the whole of the root's run of entries (the root keeps its start where the copies end).
        uint64_t to = d;
        if (byFolder) {
            const uint64_t offset = uint64_t(size) * (uint64_t(placing->dotCluster) - 2);
            if (offset > placing->sector) continue;
            to = placing->sector - offset;
            const uint64_t rootStart = d - c.GetRoot();
            if (to <= rootStart || to >= end || (to - rootStart) * unit > 65535ull * fat::kDirEntrySize) continue;
            uint64_t runEnd = rootStart;
            for (auto it = recordAt(rootStart);
                 it != m_dirSectors.end() && it->sector == runEnd && (runEnd == rootStart || !it->IsDirectoryStart());
                 ++it)
                ++runEnd;
            if (runEnd > to) continue;
        }
        // Another volume tied down with that layout already is left to stand for it.
        if (const CFATSearchedPartitionInfo* same = FindSameCandidate(to, size);
            same && (same->u64FoldersMatch != 0 || (same->GetFlags() & kFATFlagsAnyBoot)))
            continue;
        // No more clusters than the table has entries for, nor than the type counts.
        const FATTypeLimits& limits = kLimits[type];
        const uint64_t entries = uint64_t(c.GetSectorsPerFAT()) * unit * 2 / limits.width;
        const uint64_t clusters =
            std::min<uint64_t>({(end - to) / size, entries >= 2 ? entries - 2 : 0, limits.high - 1});
        if (clusters == 0) continue;
        if (to != d) {
            ReleaseTrace("FAT candidate with data at sector %" PRIu64 ": its table's chains give clusters of %u "
                         "sectors, not %u; its folder at sector %" PRIu64 " puts its data at sector %" PRIu64,
                         d, unsigned(size), unsigned(k), placing->sector, to);
            c.SetRoot(uint32_t(to - (d - c.GetRoot())));
            c.u64DataAreaStartSector = to;
            moved.push_back(at);
        } else {
            ReleaseTrace("FAT candidate with data at sector %" PRIu64 ": its table's chains give clusters of %u "
                         "sectors, not %u",
                         d, unsigned(size), unsigned(k));
        }
        c.SetSectorsPerCluster(size);
        c.SetClusterCount(uint32_t(clusters));
        retaken = true;
    }
    for (const auto at : moved) {
        auto node = m_candidates.extract(at);
        node.key() = node.mapped()->u64DataAreaStartSector;
        m_candidates.insert(std::move(node));
    }
    if (!retaken) return;
    // A candidate of the same layout made from the folder alone and never tied down is dropped with the rest;
    // left here it would be found for that layout before the volume that took it.
    std::erase_if(m_candidates, [](const auto& entry) {
        const CFATSearchedPartitionInfo& c = *entry.second;
        return c.u64FoldersMatch == 0 && !(c.GetFlags() & kFATFlagsAnyBoot);
    });
}

bool CFATSearchController::ReadsPastLostStart(uint64_t first, uint32_t sectors, int type) const
{
    // Loaded as the build would load it: what could be read of it must hold chains, not other bytes.
    const std::unique_ptr<CDoubleFATTable> copy = CreateDoubleFATTable(m_device, first, type, sectors, true, false);
    return copy && copy->GetFirstCopy() != nullptr;
}

void CFATSearchController::UseCopiesOfUnreadableStart()
{
    if (!m_device) return;
    std::vector<uint8_t> sector(static_cast<size_t>(m_sectorSize));
    // Places never matched: the copy's first sector held no table start, or could not be read at all.
    for (const auto& [place, where] : m_fatPlaces) {
        CFATSearchedPartitionInfo* info = where.candidate;
        const uint64_t fat1 = info->u64StartSector + info->GetReservedSectors();
        const bool second = place != fat1;
        const uint64_t spf = info->GetSectorsPerFAT();
        // The second place exists only on a volume of two copies: there the root or the data begins otherwise.
        const uint64_t rootSectors = info->nFileSystemKind == kFsKindFat32 ? 0 : info->GetRoot();
        const uint64_t copiesEnd = info->u64DataAreaStartSector - std::min(info->u64DataAreaStartSector, rootSectors);
        if (second && (spf == 0 || place + spf > copiesEnd)) continue;
        bool lost = false;
        {
            const CReadLossScope losses;
            lost = !m_device->ReadSectors(sector.data(), place, 1) || !losses.Empty();
        }
        if (!lost || !ReadsPastLostStart(place, uint32_t(spf), info->nFileSystemKind)) continue;
        ReleaseTrace("FAT candidate at sector %" PRIu64 ": the first sector of its %s table copy (sector %" PRIu64
                     ") cannot be read; the copy is read without it",
                     info->u64StartSector, second ? "second" : "first", place);
        if (second && m_useSecondFAT) info->AddFlags(kFATFlagUseFAT2);
        if (!second && m_useFirstFAT) info->AddFlags(kFATFlagUseFAT1);
    }
}

void CFATSearchController::AddVolumesOfCopiesAlone()
{
    if (!m_device || !m_useFirstFAT || !m_useSecondFAT) return;
    // The volumes the scan hands out already (see GetSearchedPartitions).
    FATFoundLayouts known;
    for (const auto& [dataStart, candidate] : m_candidates) {
        const uint32_t flags = candidate->GetFlags();
        const bool fatFound = flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT1 | kFATFlagUseFAT2);
        if (candidate->u64FoldersMatch == 0 && (!(flags & kFATFlagsAnyBoot) || !fatFound)) continue;
        known.push_back({candidate->u64StartSector, candidate->u64SectorsCount, dataStart,
                         candidate->GetSectorsPerCluster(), candidate->nFileSystemKind, candidate->GetReservedSectors(),
                         candidate->GetSectorsPerFAT(), flags});
    }
    known.insert(known.end(), m_copiesOfNewerVolumes.begin(), m_copiesOfNewerVolumes.end());
    // (Both sorted by PlaceTablesOfFolderCandidates.)
    std::vector<std::pair<uint64_t, int>> starts;
    for (const auto& [s, type] : m_tableStarts)
        if (type == kFsKindFat16) starts.emplace_back(s, type);
    for (const uint64_t s : m_fat12Starts) starts.emplace_back(s, int(kFsKindFat12));
    std::sort(starts.begin(), starts.end());
    for (const FATFoundLayout& l : VolumesOfCopiesAlone(m_device, starts, m_dirSectors, known, m_checks)) {
        // A layout of the same data and clusters that its folders alone gave (its type, start and tables guessed
        // from the disk's end) is this volume: it goes, the copies telling what it guessed.
        const uint32_t placed =
            kFATFlagsAnyBoot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT1 | kFATFlagUseFAT2;
        auto [from, to] = m_candidates.equal_range(l.dataStart);
        for (auto it = from; it != to;)
            it = it->second->GetSectorsPerCluster() == l.sectorsPerCluster && !(it->second->GetFlags() & placed)
                     ? m_candidates.erase(it)
                     : std::next(it);
        Candidate info(NewFATSearchedPartitionInfo(unsigned(m_sectorSize)));
        const uint64_t bits = l.type == kFsKindFat12 ? 12 : 16;
        const uint64_t entries = uint64_t(l.sectorsPerFAT) * uint64_t(m_sectorSize) * 8 / bits;
        const uint64_t clusters = std::min<uint64_t>(
            {(l.start + l.sectorCount - l.dataStart) / l.sectorsPerCluster, entries - 2, kLimits[l.type].high - 1});
        info->nFileSystemKind = l.type;
        info->SetSectorsPerCluster(l.sectorsPerCluster);
        info->u64DataAreaStartSector = l.dataStart;
        info->u64StartSector = l.start;
        info->u64SectorsCount = l.sectorCount;
        info->SetReservedSectors(l.reservedSectors);
        info->SetSectorsPerFAT(l.sectorsPerFAT);
        info->SetClusterCount(uint32_t(clusters));
        const bool two = l.flags & kFATFlagFoundFAT2;
        info->SetRoot(
            uint32_t(l.dataStart - (l.start + l.reservedSectors + (two ? 2 : 1) * uint64_t(l.sectorsPerFAT))));
        info->AddFlags(l.flags | kFATFlagUseFAT1 | (two ? uint32_t(kFATFlagUseFAT2) : 0u) | kFATFlagFixedRootPlaced);
        // Its root is the one folder it was found by.
        info->u64FoldersMatch = 1;
        InsertCandidate(std::move(info), -1);
    }
}

void CFATSearchController::GetSearchedPartitions(CSearchedPartitionList& partitions)
{
    UseCopiesOfUnreadableStart();
    ConfirmLoneDirectories();
    TakeFixedRootsOfFolderCandidates();
    PlaceTablesOfFolderCandidates();
    m_sizedByFolders.clear();
    TakeClusterSizesOfChains();
    FindCopiesOfAnotherVolume();
    TakeLayoutsOfCopiesAlone();
    AddVolumesOfCopiesAlone();
    m_foundLayouts.clear();
    for (auto& [dataStart, candidate] : m_candidates) {
        const uint32_t flags = candidate->GetFlags();
        const bool fromBoot = flags & kFATFlagsAnyBoot;
        // A copy whose first sector could not be read is marked for use alone (see UseCopiesOfUnreadableStart).
        const bool fatFound = flags & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2 | kFATFlagUseFAT1 | kFATFlagUseFAT2);
        if (candidate->u64FoldersMatch == 0 && (!fromBoot || !fatFound)) continue; // deleted with the set
        candidate->u64EvidenceScore = EvidenceScore(*candidate);

        const uint64_t end = dataStart + candidate->u64SectorsCount;
        auto it =
            std::lower_bound(m_foundEntries.begin(), m_foundEntries.end(), dataStart,
                             [](const FileTypeRecord& r, uint64_t s) { return uint64_t(r.GetRecordSector()) < s; });
        for (; m_hits && it != m_foundEntries.end() && uint64_t(it->GetRecordSector()) < end; ++it) {
            const uint64_t l = dataStart + uint64_t(it->GetFirstCluster()) * candidate->GetSectorsPerCluster();
            if (l < dataStart || l >= end) continue;
            const CRawFileInfo* hit = m_hits->FindByStartSector(l);
            if (hit && hit->GetFileType() == it->GetType()) ++candidate->u64FilesMatch;
        }
        m_foundLayouts.push_back({candidate->u64StartSector, candidate->u64SectorsCount,
                                  candidate->u64DataAreaStartSector, candidate->bySectorsPerCluster,
                                  candidate->nFileSystemKind, candidate->GetReservedSectors(),
                                  candidate->GetSectorsPerFAT(), candidate->GetFlags()});
        partitions.push_back(candidate.release());
    }
    // Table copies of a volume whose boot sector is gone, found under another's folders: no build reads them,
    // but the builds beside them learn where that volume's system area lies.
    m_foundLayouts.insert(m_foundLayouts.end(), m_copiesOfNewerVolumes.begin(), m_copiesOfNewerVolumes.end());
    m_copiesOfNewerVolumes.clear();
    m_candidates.clear();
    m_fatPlaces.clear();
    m_tableStarts.clear();
    m_tableStarts.shrink_to_fit();
    m_fat12Starts.clear();
    m_fat12Starts.shrink_to_fit();
    m_foundEntries.clear();
    m_foundEntries.shrink_to_fit();
}

void CFATSearchController::SaveState(IRSData* stream)
{
    RSWriteValue<uint32_t>(stream, uint32_t(m_dirSectors.size()));
    for (const FATDirSectorRecord& r : m_dirSectors) {
        RSWriteValue<uint64_t>(stream, r.sector);
        RSWriteValue<uint32_t>(stream, r.dotCluster);
        RSWriteValue<uint32_t>(stream, r.dotDotCluster);
    }
}

void CFATSearchController::LoadState(IRSData* stream)
{
    m_dirSectors.clear();
    // Records are read one by one (never reserved by the stored count): a damaged count ends at the
    // stream's end with the stream's own error.
    const uint32_t count = RSReadValue<uint32_t>(stream);
    for (uint32_t i = 0; i < count; ++i) {
        FATDirSectorRecord r;
        r.sector = RSReadValue<uint64_t>(stream);
        r.dotCluster = RSReadValue<uint32_t>(stream);
        r.dotDotCluster = RSReadValue<uint32_t>(stream);
        InsertDirSector(r);
    }
}

CFileSystemNode* CFATSearchController::BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDevice* device,
                                                          int index, IDIRBuildCallback* callback,
                                                          bytes::ParseResult* result)
{
    if (!partition || partition->GetKind() != kSearchedPartitionFAT ||
        !IsFileSystemSupported(partition->nFileSystemKind)) {
        if (result) {
            *result = {};
            result->Merge(bytes::ParseStatus::Corrupt);
        }
        return nullptr;
    }
    auto* fat = static_cast<CFATSearchedPartitionInfo*>(partition);
    FATFoundLayouts others;
    for (const FATFoundLayout& layout : m_foundLayouts) {
        if (layout.SameGeometry(FATFoundLayout{fat->u64StartSector, fat->u64SectorsCount, fat->u64DataAreaStartSector,
                                               fat->bySectorsPerCluster}))
            continue;
        // The copies of a volume whose boot sector is gone, read as this one (see TakeLayoutsOfCopiesAlone), are
        // its own, not a volume made over it.
        if (layout.sectorsPerCluster == 0 && !(layout.flags & kFATFlagsAnyBoot) &&
            layout.start == fat->u64StartSector && layout.reservedSectors == fat->GetReservedSectors() &&
            layout.sectorsPerFAT == fat->GetSectorsPerFAT())
            continue;
        others.push_back(layout);
    }
    return FATCompleteBuildThread(callback, m_dirSectors, fat, m_hits, device ? device : m_device, index, result,
                                  &others);
}
