// The FAT scanner: the directory-sector test, boot sectors and their FAT32 backups, FAT copies, directory
// candidates (past 2 TiB too), evidence scores, the block read, and the saved directory-sector set.
#include "filesystems/fat/CFATSearchController.h"

#include "core/CRecoverySettings.h"
#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/fat/CFATDirSectorInfo.h"
#include "filesystems/fat/tests/FATImageBuilder.h"
#include "filesystems/fat/tests/FATTestBytes.h"
#include "filesystems/tree/FileSystemKind.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/MemoryRSData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fattest;
using testsupport::MemoryDevice;
using testsupport::MemoryRSData;

namespace {

std::vector<uint8_t> Sector(std::initializer_list<std::vector<uint8_t>> entries)
{
    std::vector<uint8_t> s;
    for (const auto& e : entries) s.insert(s.end(), e.begin(), e.end());
    s.resize(512, 0);
    return s;
}

std::vector<uint8_t> Dot(uint32_t cluster)
{
    return MakeEntry(File(".", "", cluster, 0, 0x10));
}
std::vector<uint8_t> DotDot(uint32_t cluster)
{
    return MakeEntry(File("..", "", cluster, 0, 0x10));
}

// A device of any size whose sectors are never read (the scanner is fed sectors directly).
class SizedDevice : public IStorageDevice {
public:
    explicit SizedDevice(uint64_t sectors) : m_sectors(sectors) {}
    bool ReadSectors(void*, uint64_t, uint64_t) override { return false; }
    uint64_t GetSectorCount() override { return m_sectors; }
    int32_t GetSectorSize() override { return 512; }
    bool Open() override { return true; }
    bool Close() override { return true; }

private:
    uint64_t m_sectors;
};

struct Owned {
    CSearchedPartitionList list;
    ~Owned()
    {
        for (auto* p : list) delete p;
    }
    CFATSearchedPartitionInfo* At(size_t i)
    {
        auto it = list.begin();
        std::advance(it, i);
        return static_cast<CFATSearchedPartitionInfo*>(*it);
    }
};

// Scans the whole device and hands what it found to `found`.
void ScanAll(MemoryDevice& device, Owned& found)
{
    CFATSearchController scan;
    scan.SetDevice(&device);
    scan.BeginSearch();
    scan.AnalyzeBlock(0, device.GetSectorCount(), nullptr);
    scan.GetSearchedPartitions(found.list);
}

std::vector<uint8_t> Fat32Table()
{
    std::vector<uint8_t> s(512, 0);
    Put32(&s[0], 0x0FFFFFF8);
    Put32(&s[4], 0x0FFFFFFF);
    Put32(&s[8], 0x0FFFFFFF);
    return s;
}

// A fixed root of a FAT16 at sector root listing files and the folders DOCS (cluster 4) and PICS (cluster 20) of
// 1-sector clusters from data on, each folder with three files. (The helpers are named whole: a file compiled
// beside this one may have a Folder of its own.)
void WriteRootDocsAndPics(MemoryDevice& device, uint64_t root, uint64_t data)
{
    auto at = [data](uint32_t cluster) { return (data + cluster - 2) * 512; };
    const auto rootBytes =
        Sector({MakeEntry(fattest::File("DIFF", "", 0, 0, 0x08)), MakeEntry(fattest::Folder("DOCS", 4)),
                MakeEntry(fattest::Folder("PICS", 20)), MakeEntry(fattest::File("R1", "BIN", 3, 400)),
                MakeEntry(fattest::File("R2", "BIN", 36, 1500))});
    device.Write(root * 512, rootBytes.data(), rootBytes.size());
    const auto docs =
        Sector({Dot(4), DotDot(0), MakeEntry(fattest::File("A", "BIN", 5, 2000)),
                MakeEntry(fattest::File("B", "BIN", 9, 1000)), MakeEntry(fattest::File("C", "BIN", 11, 3000))});
    device.Write(at(4), docs.data(), docs.size());
    const auto pics =
        Sector({Dot(20), DotDot(0), MakeEntry(fattest::File("D", "BIN", 21, 2500)),
                MakeEntry(fattest::File("E", "BIN", 26, 900)), MakeEntry(fattest::File("F", "BIN", 28, 4000))});
    device.Write(at(20), pics.data(), pics.size());
}

} // namespace

TEST(FATDirSectorInfo, Kinds)
{
    const FATEntryChecks checks;
    const auto a = MakeEntry(File("A", "TXT", 5, 100));
    const auto b = MakeEntry(File("B", "TXT", 6, 100));
    const auto empty0 = MakeEntry(File("E0", "TXT", 0, 0));
    const auto empty1 = MakeEntry(File("E1", "TXT", 0, 0));
    auto garbage = a;
    garbage[11] = 0x40; // reserved attribute bit: not an entry
    struct Case {
        const char* name;
        std::vector<uint8_t> sector;
        int kind;
        uint32_t count;
    } cases[] = {
        {"dot pair then files", Sector({Dot(7), DotDot(0), a, b}), CFATDirSectorInfo::kFirst, 2},
        {"files only", Sector({a, b}), CFATDirSectorInfo::kPart, 2},
        {"first entry invalid", Sector({garbage, a, b}), CFATDirSectorInfo::kNone, 0},
        {"garbage after files", Sector({a, b, garbage}), CFATDirSectorInfo::kNone, 0},
        {"two empty files in a row", Sector({empty0, empty1}), CFATDirSectorInfo::kNone, 0},
        {"two empty files after the pair", Sector({Dot(7), DotDot(0), empty0, empty1}), CFATDirSectorInfo::kFirst, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFATDirSectorInfo info;
        EXPECT_EQ(info.Analyse(c.sector, checks), c.kind != CFATDirSectorInfo::kNone);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.entryCount, c.count);
        if (c.kind == CFATDirSectorInfo::kFirst) {
            EXPECT_EQ(info.dotCluster, 7u);
        }
    }
}

// The last sector of a file ends in zero slack: its last bytes read as one or a few entries whose dates, times,
// cluster and size are zero, and so pass the entry test. These tails (of files deleted from a FAT32 of one-sector
// clusters) are no folder's; a folder's later block of long names, one of deleted entries and a dot pair written
// without dates are.
TEST(FATDirSectorInfo, FileTailsAreNoFolderBlocks)
{
    const FATEntryChecks checks;
    const std::vector<std::vector<uint8_t>> tails = {
        {0x4c, 0xca, 0xf3, 0x70, 0xa5, 0x35, 0xb4, 0x9a, 0x5a, 0xdf, 0xb7, 0x05},
        {0xf2, 0x63, 0x97, 0xbe, 0x27, 0xe2, 0xff, 0xda, 0x17, 0xc7, 0x20, 0x36, 0x0c, 0x05, 0x82, 0x99, 0x07, 0x25},
        {0x4b, 0x20, 0xe8, 0x57, 0x9d, 0x43, 0x57, 0x93, 0xba, 0xdc, 0x32, 0xa3, 0xbf, 0x90, 0x0f, 0x5b, 0x7d, 0x34,
         0xf0},
        {0xa6, 0xcc, 0xf7, 0xfa, 0xbf, 0x35, 0xc9, 0xb9, 0x8c, 0x8b, 0x99, 0x21, 0xda, 0x12, 0x7b, 0x59,
         0x9f, 0x55, 0x27, 0xff, 0x37, 0xf8, 0x38, 0x56, 0xa2, 0x2c, 0x0f, 0x7b, 0x00, 0xad, 0xb2, 0x6a,
         0x39, 0xea, 0xc8, 0xc9, 0x4e, 0x92, 0xf4, 0xbe, 0xd2, 0xd8, 0x23, 0x2c, 0xf0, 0x2a, 0x99, 0x25,
         0x88, 0x4a, 0xcd, 0xf0, 0x8c, 0x80, 0x4e, 0x62, 0x38, 0xec, 0xf7, 0x04, 0x6e, 0x5d, 0x93, 0x21,
         0xe1, 0xf6, 0xb7, 0xfb, 0x45, 0xea, 0x39, 0xf0, 0x33, 0x39, 0x45, 0x0f, 0x79, 0xe6, 0xa2, 0xc9,
         0x75, 0x7c, 0x05, 0x94, 0x3e, 0xd7, 0x62, 0x75, 0xe8, 0xa4, 0x02, 0xbc},
    };
    for (const auto& tail : tails) {
        SCOPED_TRACE(std::to_string(tail.size()) + "-byte tail");
        CFATDirSectorInfo info;
        EXPECT_FALSE(info.Analyse(Sector({tail}), checks));
        EXPECT_EQ(info.kind, CFATDirSectorInfo::kNone);
    }

    auto deleted = [](std::vector<uint8_t> entries) {
        for (size_t at = 0; at < entries.size(); at += 32) entries[at] = 0xE5;
        return entries;
    };
    const auto named = MakeLongNameEntries(u"a name too long for 8.3.txt", MakeEntry(File("ANAMET~1", "TXT", 30, 100)));
    const auto other = MakeLongNameEntries(u"another long name.txt", MakeEntry(File("ANOTHE~1", "TXT", 33, 100)));
    EntryParams undatedDot = File(".", "", 7, 0, 0x10), undatedDotDot = File("..", "", 0, 0, 0x10);
    undatedDot.wrtDate = undatedDotDot.wrtDate = 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> sector;
        int kind;
        uint32_t count;
    } kept[] = {
        {"long names and entries", Sector({named, MakeEntry(File("B", "TXT", 31, 100)), other}),
         CFATDirSectorInfo::kPart, 3},
        {"deleted entries", Sector({deleted(named), deleted(MakeEntry(File("C", "TXT", 32, 100)))}),
         CFATDirSectorInfo::kPart, 2},
        {"a dot pair without dates", Sector({MakeEntry(undatedDot), MakeEntry(undatedDotDot), named}),
         CFATDirSectorInfo::kFirst, 1},
    };
    for (const Case& c : kept) {
        SCOPED_TRACE(c.name);
        CFATDirSectorInfo info;
        EXPECT_TRUE(info.Analyse(c.sector, checks));
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.entryCount, c.count);
    }
}

TEST(FATSearchController, Fat32BootSectorAndBackupMakeOneCandidateConfirmedByItsFATs)
{
    BootParams p;
    p.type = 2;
    p.reserved = 32;
    p.totalSectors = 140000;
    p.sectorsPerFAT = 1100;
    const uint64_t s = 100;
    MemoryDevice device(s + 150000);
    const auto boot = MakeBootSector(p);
    device.Write(s * 512, boot.data(), 512);
    device.Write((s + 6) * 512, boot.data(), 512);
    device.Write((s + 32) * 512, Fat32Table().data(), 512);
    device.Write((s + 32 + 1100) * 512, Fat32Table().data(), 512);

    CFATSearchController scan;
    scan.SetDevice(&device);
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    device.ResetCounters();
    scan.AnalyzeBlock(0, device.GetSectorCount(), &statistics);
    EXPECT_EQ(device.ReadCount(), (device.GetSectorCount() + 8191) / 8192); // the block, not sector by sector
    EXPECT_EQ(statistics.FATBootRecords, 2);

    Owned found;
    scan.GetSearchedPartitions(found.list);
    ASSERT_EQ(found.list.size(), 1u); // the extra candidates at s - 6 and s + 6 saw no FAT and are dropped
    CFATSearchedPartitionInfo* info = found.At(0);
    EXPECT_EQ(info->u64StartSector, s);
    EXPECT_EQ(info->u64DataAreaStartSector, s + 32 + 2 * 1100);
    EXPECT_EQ(info->GetFlags() & 0x1FF, 0x04u | 0x08u | 0x40u | 0x80u | 0x100u);
    EXPECT_EQ(info->u64EvidenceScore, 100u);
    EXPECT_EQ(info->nFileSystemKind, kFsKindFat32);
}

// A FAT32 volume of 1024-byte sectors read through 512-byte ones whose boot sector is lost: its backup, six of the
// volume's sectors on, lies twelve device sectors on and places it where its copies are.
TEST(FATSearchController, Fat32BackupOfLargerVolumeSectorsPlacesTheVolume)
{
    BootParams p;
    p.type = 2;
    p.bytesPerSector = 1024;
    p.reserved = 32;
    p.totalSectors = 70000;
    p.sectorsPerFAT = 550;
    const uint64_t s = 100;
    MemoryDevice device(s + 150000);
    const auto boot = MakeBootSector(p, 1024);
    device.Write((s + 12) * 512, boot.data(), 512);
    device.Write((s + 64) * 512, Fat32Table().data(), 512);
    device.Write((s + 64 + 1100) * 512, Fat32Table().data(), 512);

    CFATSearchController scan;
    scan.SetDevice(&device);
    scan.BeginSearch();
    scan.AnalyzeBlock(0, device.GetSectorCount(), nullptr);
    Owned found;
    scan.GetSearchedPartitions(found.list);
    ASSERT_EQ(found.list.size(), 1u);
    CFATSearchedPartitionInfo* info = found.At(0);
    EXPECT_EQ(info->u64StartSector, s);
    EXPECT_EQ(info->u64DataAreaStartSector, s + 64 + 2 * 1100);
    EXPECT_EQ(info->GetFlags() & 0x1FF, 0x08u | 0x40u | 0x80u | 0x100u);
}

// A FAT12 floppy (media 0xF0) whose files all lie in the root has no folder to confirm it: its FAT copies do,
// when they carry the boot sector's media descriptor.
TEST(FATSearchController, Fat12CopiesWithTheBootSectorsMediaByteConfirmIt)
{
    BootParams p; // a 1.44 MB floppy: one reserved sector, two copies of 9 sectors
    auto boot = MakeBootSector(p);
    boot[0x15] = 0xF0;
    struct Case {
        uint8_t tableMedia;
        size_t found;
    } cases[] = {{0xF0, 1}, {0xF8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.tableMedia));
        MemoryDevice device(2880);
        device.Write(0, boot.data(), 512);
        const uint8_t table[4] = {c.tableMedia, 0xFF, 0xFF, 0x00};
        device.Write(1 * 512, table, sizeof table);
        device.Write(10 * 512, table, sizeof table);
        Owned found;
        ScanAll(device, found);
        ASSERT_EQ(found.list.size(), c.found);
        if (c.found == 0) continue;
        EXPECT_EQ(found.At(0)->nFileSystemKind, kFsKindFat12);
        EXPECT_EQ(found.At(0)->GetFlags() & 0x141, 0x01u | 0x40u | 0x100u);
        EXPECT_EQ(found.At(0)->u64EvidenceScore, 100u);
    }
}

TEST(FATSearchController, BootSectorsAreIgnoredWhenTheOptionIsOffAndUnconfirmedOnesAreDropped)
{
    BootParams p;
    p.type = 2;
    p.reserved = 32;
    p.totalSectors = 140000;
    p.sectorsPerFAT = 1100;
    const auto boot = MakeBootSector(p);
    for (bool useBoot : {false, true}) {
        SCOPED_TRACE(useBoot);
        MemoryDevice device(150000);
        device.Write(3 * 512, boot.data(), 512); // at sector 3: no backup candidate can come from it
        CRecoverySettings& options = *GetRecoverySettings();
        const int saved = options.m_useBootRecords;
        options.m_useBootRecords = useBoot;
        CFATSearchController scan;
        scan.SetDevice(&device);
        scan.BeginSearch();
        options.m_useBootRecords = saved;
        CIntelligentSearchStatistics statistics;
        scan.AnalyzeBlock(0, device.GetSectorCount(), &statistics);
        EXPECT_EQ(statistics.FATBootRecords, useBoot ? 1 : 0);
        EXPECT_EQ(scan.GetCandidateCount(), useBoot ? 1u : 0u);
        Owned found;
        scan.GetSearchedPartitions(found.list);
        EXPECT_TRUE(found.list.empty()); // no FAT copy, no folder
    }
}

TEST(FATSearchController, EvidenceScores)
{
    struct Case {
        int type;
        uint32_t flags;
        uint64_t score;
    } cases[] = {
        {kFsKindFat32, 0x04 | 0x08 | 0x40 | 0x100, 100},
        {kFsKindFat32, 0x04 | 0x40, 90},
        {kFsKindFat16, 0x02 | 0x40, 95},
        {kFsKindFat12, 0x01, 60},
        {kFsKindFat32, 0x10, 20},
    };
    for (const Case& c : cases) {
        CFATSearchedPartitionInfo info;
        info.nFileSystemKind = c.type;
        info.AddFlags(c.flags);
        EXPECT_EQ(CFATSearchController::EvidenceScore(info), c.score) << std::hex << c.flags;
    }
}

TEST(FATSearchController, DirectoryCandidatesPast2TiBKeep64BitSizes)
{
    SizedDevice device(10737418240ull); // 5 TiB of 512-byte sectors
    CFATSearchController scan;
    scan.SetDevice(&device);
    scan.BeginSearch();
    const uint64_t d = 100000000;
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeSector(Sector({Dot(2), DotDot(0), MakeEntry(File("A", "TXT", 9, 10))}), d, &statistics);
    EXPECT_EQ(statistics.FATFolders, 1);
    EXPECT_GE(scan.GetCandidateCount(), 2u); // one per cluster size that gives a FAT32 layout
    // A second folder 128 sectors on, "." cluster 3: only the 128-sector-cluster candidate explains both.
    scan.AnalyzeSector(Sector({Dot(3), DotDot(0), MakeEntry(File("B", "TXT", 10, 10))}), d + 128, &statistics);

    Owned found;
    scan.GetSearchedPartitions(found.list);
    ASSERT_EQ(found.list.size(), 1u);
    CFATSearchedPartitionInfo* info = found.At(0);
    EXPECT_EQ(info->bySectorsPerCluster, 128);
    EXPECT_EQ(info->u64DataAreaStartSector, d);
    EXPECT_EQ(info->u64FoldersMatch, 1u);
    EXPECT_EQ(info->u64EvidenceScore, 20u);
    EXPECT_GT(info->u64SectorsCount, 0xFFFFFFFFull);
    EXPECT_LE(info->u64StartSector + info->u64SectorsCount, device.GetSectorCount());
    EXPECT_EQ(info->u64StartSector + info->u64SectorsCount + 127 >= device.GetSectorCount(), true);
}

TEST(FATSearchController, AnUnreadableSectorHidesOnlyItself)
{
    Fat16Image image;
    image.Dots(5, 0);
    image.PutCluster(5, 64, MakeEntry(File("NOTE", "TXT", 9, 10)));
    image.Dots(6, 5);
    MemoryDevice& device = image.Device();
    const uint64_t dir5 = image.DataStart() + 3 * image.SectorsPerCluster();
    device.FailSector(dir5 + image.SectorsPerCluster() - 1); // the last sector of cluster 5's run
    CFATSearchController scan;
    scan.SetDevice(&device);
    scan.BeginSearch();
    CIntelligentSearchStatistics statistics;
    scan.AnalyzeBlock(0, device.GetSectorCount(), &statistics);
    EXPECT_EQ(statistics.FATFolders, 2);
    ASSERT_EQ(scan.GetDirSectors().size(), 2u);
    EXPECT_EQ(scan.GetDirSectors()[0], (FATDirSectorRecord{dir5, 5, 0}));

    // The set survives a save and a load into a new scanner; candidates are not part of it.
    MemoryRSData out = MemoryRSData::Writer();
    scan.SaveState(&out);
    EXPECT_EQ(out.SectionBytes().size(), 4u + 2 * 16u);
    MemoryRSData in = MemoryRSData::Reader(out.SectionBytes());
    CFATSearchController restored;
    restored.LoadState(&in);
    EXPECT_EQ(restored.GetDirSectors(), scan.GetDirSectors());
    EXPECT_EQ(restored.GetCandidateCount(), 0u);
}

// The stored record keeps a cluster size wider than its byte (256 and 512 sectors of the device) in bits of the
// flags word that older readers pass over; a record written before them reads as it did; a size in those bits
// that no FAT volume has leaves the record without a cluster size instead of building with it.
TEST(CFATSearchedPartitionInfo, StoredRecordKeepsClustersWiderThanItsByte)
{
    const size_t flagsAt = CSearchedPartitionInfo::kStreamSize + 2 + 4 * 3;
    auto save = [](const CFATSearchedPartitionInfo& info) {
        MemoryRSData out = MemoryRSData::Writer();
        info.Save(&out);
        return out.SectionBytes();
    };
    auto load = [](std::vector<uint8_t> bytes) {
        MemoryRSData in = MemoryRSData::Reader(std::move(bytes));
        CFATSearchedPartitionInfo info;
        info.Load(&in);
        return info;
    };
    for (uint32_t spc : {1u, 128u, 256u, 512u}) {
        SCOPED_TRACE(spc);
        CFATSearchedPartitionInfo info;
        info.nFileSystemKind = kFsKindFat16;
        info.SetSectorsPerCluster(spc);
        info.AddFlags(kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1);
        const std::vector<uint8_t> bytes = save(info);
        ASSERT_EQ(bytes.size(), flagsAt + 4);
        // The base byte holds what fits and 0 otherwise, so that an older reader builds nothing from it.
        EXPECT_EQ(bytes[4], spc <= 255 ? spc : 0u);
        const CFATSearchedPartitionInfo back = load(bytes);
        EXPECT_EQ(back.GetSectorsPerCluster(), spc);
        EXPECT_EQ(back.GetFlags(), uint32_t(kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagUseFAT1));
        // Saved again, it is the same record.
        EXPECT_EQ(save(back), bytes);
    }

    CFATSearchedPartitionInfo old;
    old.bySectorsPerCluster = 64; // as records were made before the wider count
    const std::vector<uint8_t> oldBytes = save(old);
    EXPECT_EQ(load(oldBytes).GetSectorsPerCluster(), 64u);

    for (uint32_t shift : {3u, 11u, 31u}) {
        SCOPED_TRACE(shift);
        std::vector<uint8_t> damaged = oldBytes;
        damaged[flagsAt + 3] = uint8_t(shift); // bits 24-28 of the little-endian flags
        EXPECT_EQ(load(damaged).GetSectorsPerCluster(), 0u);
    }
}

// A FAT16 formatted again with a larger reserved area: the old volume, found from its folders, has its data 8
// sectors after the present one's. The present volume's two table copies lie where the old one's would (a copy's
// length apart, right before its root), but they belong to the volume whose boot sector put them there: the old
// volume is not given them (their chains would give its files the present files' clusters).
TEST(FATSearchController, AFolderCandidateNeverTakesTheCopiesOfAVolumeFoundByItsBootSector)
{
    BootParams p;
    p.type = 1;
    p.reserved = 1;
    p.rootEntries = 512;
    p.totalSectors = 32768;
    p.sectorsPerFAT = 128;
    MemoryDevice device(32768);
    const auto boot = MakeBootSector(p);
    device.Write(0, boot.data(), 512);
    std::vector<uint8_t> table(512, 0);
    Put16(&table[0], 0xFFF8);
    Put16(&table[2], 0xFFFF);
    device.Write(1 * 512, table.data(), 512);
    device.Write(129 * 512, table.data(), 512);
    // Present data start 1 + 2 x 128 + 32 = 289; the old one's 297. Two old folders, clusters 10 and 20.
    const uint64_t oldData = 297;
    for (uint32_t c : {10u, 20u}) {
        const auto folder = Sector({Dot(c), DotDot(0), MakeEntry(File("A", "BIN", c + 1, 700))});
        device.Write((oldData + c - 2) * 512, folder.data(), 512);
    }

    Owned found;
    ScanAll(device, found);
    CFATSearchedPartitionInfo* present = nullptr;
    CFATSearchedPartitionInfo* old = nullptr;
    for (size_t i = 0; i < found.list.size(); ++i) {
        CFATSearchedPartitionInfo* info = found.At(i);
        if (info->u64DataAreaStartSector == 289) present = info;
        if (info->u64DataAreaStartSector == oldData && info->bySectorsPerCluster == 1) old = info;
    }
    ASSERT_NE(present, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(present->GetFlags() & (kFATFlagFoundFAT1 | kFATFlagFoundFAT2), kFATFlagFoundFAT1 | kFATFlagFoundFAT2);
    EXPECT_EQ(old->GetFlags() & (kFATFlagUseFAT1 | kFATFlagUseFAT2), 0u);
    EXPECT_NE(old->u64StartSector, 0u);
}

// A FAT16 of one copy whose boot sector is gone: the folders' volume takes the table start below its root. Bytes
// there that begin like a table but give none of its folders a chain (an NTFS record's end mark, written by a
// volume formatted over it) are no table of its: read as one, they would call its files free and whole.
TEST(FATSearchController, AFolderCandidateOfOneTableCopyTakesItWhereItChainsTheFolders)
{
    for (const bool chainsFolders : {true, false}) {
        SCOPED_TRACE(chainsFolders ? "the table chains the folders" : "no chain of a folder");
        // Table at 201 (128 sectors), root at 329 (32 sectors, its first sector holding the label and a file),
        // data at 361, two folders at clusters 10 and 20.
        MemoryDevice device(32768);
        std::vector<uint8_t> table(512, 0);
        Put16(&table[0], 0xFFF8);
        Put16(&table[2], 0xFFFF);
        if (chainsFolders) {
            Put16(&table[2 * 10], 0xFFFF);
            Put16(&table[2 * 20], 0xFFFF);
        }
        device.Write(201 * 512, table.data(), 512);
        const auto root = Sector({MakeEntry(File("LABEL", "", 0, 0, 0x08)), MakeEntry(File("R", "TXT", 30, 10))});
        device.Write(329 * 512, root.data(), 512);
        const uint64_t data = 361;
        for (uint32_t c : {10u, 20u}) {
            const auto folder = Sector({Dot(c), DotDot(0), MakeEntry(File("A", "BIN", c + 1, 700))});
            device.Write((data + c - 2) * 512, folder.data(), 512);
        }

        Owned found;
        ScanAll(device, found);
        CFATSearchedPartitionInfo* volume = nullptr;
        for (size_t i = 0; i < found.list.size(); ++i)
            if (found.At(i)->u64DataAreaStartSector == data && found.At(i)->bySectorsPerCluster == 1)
                volume = found.At(i);
        ASSERT_NE(volume, nullptr);
        if (!chainsFolders) {
            EXPECT_EQ(volume->GetFlags() & (kFATFlagUseFAT1 | kFATFlagUseFAT2), 0u);
            continue;
        }
        EXPECT_EQ(volume->GetFlags() & (kFATFlagUseFAT1 | kFATFlagUseFAT2), uint32_t(kFATFlagUseFAT1));
        EXPECT_EQ(volume->u64StartSector, 200u);
        EXPECT_EQ(volume->GetSectorsPerFAT(), 128u);
        EXPECT_EQ(volume->GetRoot(), 32u);
    }
}

// A FAT12 whose boot sector is gone: its two copies begin like FAT16 ones where cluster 2 ends a chain (F8 FF FF
// FF), but they are too short for the entries of the fewest clusters a FAT16 volume has; where cluster 2 goes on,
// they begin like FAT12 copies alone. Either way they are read as FAT12 copies, never with 16-bit entries that
// would give no file its chain (nor left unread); copies that give no folder a chain read as FAT12 are not taken.
TEST(FATSearchController, AFolderCandidateReadsFAT12CopiesAsFAT12)
{
    struct Case {
        const char* name;
        bool cluster2Chained;
        bool chainsFolders;
    };
    for (const Case& c :
         {Case{"cluster 2 ends a chain", false, true}, Case{"cluster 2 goes on", true, true},
          Case{"no chain of a folder", false, false}, Case{"no chain, cluster 2 goes on", true, false}}) {
        SCOPED_TRACE(c.name);
        const bool chainsFolders = c.chainsFolders;
        // From sector 2048 on (the boot sector gone): copies at 2049 and 2061 (12 sectors each, 4096 entries),
        // root at 2073 (7 sectors), data at 2080; folders at clusters 10 and 20, one sector a cluster. The device
        // is large enough for a FAT16 layout of that data.
        MemoryDevice device(32768);
        std::vector<uint8_t> table(512, 0);
        auto put12 = [&](uint32_t n, uint16_t v) { PutFat12Entry(table, n, v); };
        put12(0, 0xFF8);
        put12(1, 0xFFF);
        put12(2, c.cluster2Chained ? 3 : 0xFFF);
        put12(3, 0xFFF);
        if (chainsFolders) {
            put12(10, 0xFFF);
            put12(20, 0xFFF);
        }
        device.Write(2049 * 512, table.data(), 512);
        device.Write(2061 * 512, table.data(), 512);
        const auto root = Sector({MakeEntry(File("LABEL", "", 0, 0, 0x08)), MakeEntry(Folder("DOCS", 10))});
        device.Write(2073 * 512, root.data(), 512);
        const uint64_t data = 2080;
        for (uint32_t cluster : {10u, 20u}) {
            const auto folder = Sector({Dot(cluster), DotDot(0), MakeEntry(File("A", "BIN", cluster + 1, 300))});
            device.Write((data + cluster - 2) * 512, folder.data(), 512);
        }

        Owned found;
        ScanAll(device, found);
        CFATSearchedPartitionInfo* volume = nullptr;
        for (size_t i = 0; i < found.list.size(); ++i)
            if (found.At(i)->u64DataAreaStartSector == data && found.At(i)->bySectorsPerCluster == 1)
                volume = found.At(i);
        ASSERT_NE(volume, nullptr);
        if (!chainsFolders) {
            EXPECT_EQ(volume->GetFlags() & (kFATFlagUseFAT1 | kFATFlagUseFAT2), 0u);
            continue;
        }
        EXPECT_EQ(volume->nFileSystemKind, int(kFsKindFat12));
        EXPECT_EQ(volume->GetFlags() & (kFATFlagUseFAT1 | kFATFlagUseFAT2),
                  uint32_t(kFATFlagUseFAT1 | kFATFlagUseFAT2));
        EXPECT_EQ(volume->u64StartSector, 2048u);
        EXPECT_EQ(volume->GetSectorsPerFAT(), 12u);
        EXPECT_EQ(volume->GetRoot(), 7u);
        EXPECT_LE(volume->GetClusterCount(), 4084u);
    }
}

// A volume formatted over that left one directory: no second folder places it. Its layout is taken only where
// two points agree (a folder's "." cluster, or a FAT32 root in cluster 2, with the cluster size its files show
// by following one another, or a root with the "." of a folder it lists); one directory alone gives nothing.
struct LoneDirectoryCase {
    const char* name;
    uint64_t deviceSectors;
    bool root;      // the directory is a root (no "." entry), else a folder whose "." names dot
    uint32_t dot;   // the folder's own cluster
    uint32_t first; // the first file's first cluster
    std::vector<uint32_t> sizes;
    uint32_t gap;           // clusters left free after each file
    uint32_t folderCluster; // a root's folder, its "." written clusterSectors * (folderCluster - 2) on; 0: none
    uint32_t clusterSectors;
    bool found;
};

TEST(FATSearchController, ALoneDirectoryGivesALayoutOnlyWhereTwoPointsAgree)
{
    const std::vector<uint32_t> several = {3000, 5000, 700, 9000, 2100, 4000};
    const LoneDirectoryCase cases[] = {
        {"folder_whose_files_follow_one_another", 40000, false, 2, 3, several, 0, 0, 2, true},
        {"folder_of_a_later_cluster", 40000, false, 9, 10, several, 0, 0, 4, true},
        {"folder_whose_files_leave_gaps", 40000, false, 2, 3, several, 1, 0, 2, false},
        {"folder_of_files_of_one_cluster_each", 40000, false, 2, 3, {100, 200, 300, 400}, 0, 0, 2, false},
        {"folder_of_two_files", 40000, false, 2, 3, {3000, 5000}, 0, 0, 2, false},
        {"fat32_root_whose_files_follow_one_another", 80000, true, 2, 3, several, 0, 0, 1, true},
        {"fat32_root_listing_a_folder_that_begins_there", 80000, true, 2, 0, {}, 0, 5, 1, true},
        {"run_of_entries_whose_files_begin_past_cluster_3", 80000, true, 2, 40, several, 0, 0, 1, false},
    };
    for (const LoneDirectoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(c.deviceSectors);
        const uint64_t data = 3000;
        const uint64_t at = data + uint64_t(c.clusterSectors) * (c.dot - 2);
        std::vector<uint8_t> entries;
        auto add = [&](const std::vector<uint8_t>& e) { entries.insert(entries.end(), e.begin(), e.end()); };
        if (!c.root) {
            add(Dot(c.dot));
            add(DotDot(0));
        }
        uint32_t cluster = c.first;
        const uint32_t clusterBytes = c.clusterSectors * 512;
        std::string name = "A";
        for (const uint32_t size : c.sizes) {
            add(MakeEntry(File(name.c_str(), "BIN", cluster, size)));
            cluster += (size + clusterBytes - 1) / clusterBytes + c.gap;
            ++name[0];
        }
        if (c.folderCluster != 0) {
            add(MakeEntry(Folder("DOCS", c.folderCluster)));
            const auto folder = Sector({Dot(c.folderCluster), DotDot(0)});
            device.Write((data + uint64_t(c.clusterSectors) * (c.folderCluster - 2)) * 512, folder.data(), 512);
        }
        entries.resize(512, 0);
        device.Write(at * 512, entries.data(), entries.size());

        Owned found;
        ScanAll(device, found);
        if (!c.found) {
            EXPECT_TRUE(found.list.empty());
            continue;
        }
        ASSERT_EQ(found.list.size(), 1u);
        CFATSearchedPartitionInfo* volume = found.At(0);
        EXPECT_EQ(volume->u64DataAreaStartSector, data);
        EXPECT_EQ(volume->GetSectorsPerCluster(), c.clusterSectors);
        // A root seen in cluster 2 is walked as the volume's root.
        EXPECT_EQ((volume->GetFlags() & kFATFlagRootSeen) != 0, c.root);
        if (c.root) {
            EXPECT_EQ(volume->nFileSystemKind, int(kFsKindFat32));
        }
    }
}

// A FAT32 root that grew past its first cluster, formatted over: its later cluster lists files around its own
// cluster and, with a file written into cluster 3 after a deletion, looks like a root in cluster 2 whose files
// follow one another. A folder of the volume further on ties the real layout down by its "." entry; the later
// root cluster lies before it on the disk, yet is read by that layout and makes no second volume (whose build
// would save the root's files again with other bytes). The root's own first cluster, where it shows the layout
// too, still marks the root as seen.
TEST(FATSearchController, AFolderTiesDownTheLayoutBeforeALaterRootClusterLooksLikeAnotherRoot)
{
    for (const bool rootShowsLayout : {false, true}) {
        SCOPED_TRACE(rootShowsLayout ? "root's first cluster lists files from cluster 3" : "root lists from 4");
        MemoryDevice device(80000);
        const uint64_t data = 3000;
        auto at = [data](uint32_t cluster) { return (data + cluster - 2) * 512; };
        const auto root = rootShowsLayout
                              ? Sector({MakeEntry(File("DIFF", "", 0, 0, 0x08)), MakeEntry(File("A", "BIN", 3, 505)),
                                        MakeEntry(File("B", "BIN", 4, 700)), MakeEntry(File("C", "BIN", 6, 1000)),
                                        MakeEntry(File("D", "BIN", 8, 300))})
                              : Sector({MakeEntry(File("DIFF", "", 0, 0, 0x08)), MakeEntry(File("B", "BIN", 4, 700)),
                                        MakeEntry(File("C", "BIN", 6, 1000))});
        device.Write(at(2), root.data(), 512);
        const auto later = Sector({MakeEntry(File("E", "DOC", 238, 1138)), MakeEntry(File("F", "BIN", 242, 782)),
                                   MakeEntry(File("G", "BIN", 244, 1667)), MakeEntry(File("H", "TXT", 248, 706)),
                                   MakeEntry(File("I", "BIN", 250, 1565)), MakeEntry(File("J", "TXT", 3, 505))});
        device.Write(at(241), later.data(), 512);
        const auto folder =
            Sector({Dot(401), DotDot(0), MakeEntry(File("K", "", 402, 2087)), MakeEntry(File("L", "BIN", 407, 55)),
                    MakeEntry(File("M", "BIN", 408, 600)), MakeEntry(File("N", "DAT", 410, 1000))});
        device.Write(at(401), folder.data(), 512);

        Owned found;
        ScanAll(device, found);
        ASSERT_EQ(found.list.size(), 1u);
        CFATSearchedPartitionInfo* volume = found.At(0);
        EXPECT_EQ(volume->u64DataAreaStartSector, data);
        EXPECT_EQ(volume->GetSectorsPerCluster(), 1u);
        EXPECT_EQ((volume->GetFlags() & kFATFlagRootSeen) != 0, rootShowsLayout);
    }
}

// A FAT16 root of 14 sectors lists a folder in cluster 4 of 1-sector clusters: two clusters of 8 sectors past
// the root's first sector too, as a FAT32 root in cluster 2 would list it. The folders tie the real layout down,
// and the root, which lies before that layout's data and lists its folder where it places it, is its root: no
// second volume of 8-sector clusters with its data at the root (whose build saved the folder's files again with
// other bytes).
TEST(FATSearchController, AFixedRootListingAFolderOfATiedDownLayoutIsNoFAT32RootOfAnother)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000, root = data - 14;
    WriteRootDocsAndPics(device, root, data);

    Owned found;
    ScanAll(device, found);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.At(0)->u64DataAreaStartSector, data);
    EXPECT_EQ(found.At(0)->GetSectorsPerCluster(), 1u);
}

// A folder of the root found alone, whose files (written between another folder's) end where the next begins
// under half its volume's cluster size: the fixed root that lists it ends right before the data start its real
// size gives, and that size is taken.
TEST(FATSearchController, ARootFolderTakesTheLayoutWhoseDataBeginsRightAfterTheRootListingIt)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000;
    const uint32_t sectors = 8, dot = 52;
    const uint64_t at = data + uint64_t(sectors) * (dot - 2);
    const auto folder =
        Sector({Dot(dot), DotDot(0), MakeEntry(File("A", "BIN", 53, 46829)), MakeEntry(File("B", "BIN", 76, 1634)),
                MakeEntry(File("C", "BIN", 77, 43389)), MakeEntry(File("D", "BIN", 107, 43387))});
    device.Write(at * 512, folder.data(), folder.size());
    const auto root = Sector({MakeEntry(File("FIRST", "BIN", 2, 9000)), MakeEntry(Folder("DOCS", dot))});
    device.Write((data - 1) * 512, root.data(), root.size());

    Owned found;
    ScanAll(device, found);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.At(0)->u64DataAreaStartSector, data);
    EXPECT_EQ(found.At(0)->GetSectorsPerCluster(), sectors);
}

// A FAT16 root of 32 sectors, only its first in use, and a folder whose three files abut under 2-sector clusters
// only because the second lies in pieces round the third. The root's files, which follow one another in 1-sector
// clusters, with the folder's tell the size: the folder's few files alone would read every file a sector off.
TEST(FATSearchController, ARootsFilesTellTheSizeWhereTheFoldersFewFilesLieInPieces)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000;
    const uint32_t dot = 20;
    const auto folder = Sector({Dot(dot), DotDot(0), MakeEntry(File("A", "BIN", 21, 453)),
                                MakeEntry(File("B", "BIN", 22, 2560)), MakeEntry(File("C", "BIN", 25, 512))});
    device.Write((data + dot - 2) * 512, folder.data(), folder.size());
    const auto root = Sector({MakeEntry(File("DIFF", "", 0, 0, 0x08)), MakeEntry(Folder("DOCS", dot)),
                              MakeEntry(File("R1", "BIN", 2, 1000)), MakeEntry(File("R2", "BIN", 4, 512)),
                              MakeEntry(File("R3", "BIN", 5, 1500)), MakeEntry(File("R4", "BIN", 8, 700)),
                              MakeEntry(File("R5", "BIN", 10, 300)), MakeEntry(File("R6", "BIN", 11, 2048)),
                              MakeEntry(File("R7", "BIN", 15, 512)), MakeEntry(File("R8", "BIN", 16, 900)),
                              MakeEntry(File("R9", "BIN", 18, 1024))});
    device.Write((data - 32) * 512, root.data(), root.size());

    Owned found;
    ScanAll(device, found);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.At(0)->u64DataAreaStartSector, data);
    EXPECT_EQ(found.At(0)->GetSectorsPerCluster(), 1u);
}

// The same shape with many of the root's files in pieces: under 1-sector clusters most of them abut but too many
// reach into the next, and under 4 KiB clusters fewer abut with none reaching on. That larger size is no layout of
// theirs (it would read every file from another place), and the folder's own files tell none either.
TEST(FATSearchController, ARootsFilesGiveNoSizeWhereASmallerOneMakesMoreAbut)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000;
    const uint32_t dot = 8;
    const auto folder = Sector({Dot(dot), DotDot(0), MakeEntry(File("A", "BIN", 9, 7664)),
                                MakeEntry(File("B", "BIN", 28, 28264)), MakeEntry(File("C", "BIN", 48, 409)),
                                MakeEntry(File("D", "BIN", 168, 12081)), MakeEntry(File("E", "BIN", 238, 26870))});
    device.Write((data + dot - 2) * 512, folder.data(), folder.size());
    const std::pair<uint32_t, uint32_t> files[] = {
        {2, 2642},   {12, 4608},  {14, 2366},  {18, 1024},  {97, 631},   {98, 165},  {99, 1514},  {101, 1512},
        {104, 854},  {105, 1337}, {108, 1610}, {112, 1390}, {115, 1296}, {118, 846}, {120, 688},  {122, 1431},
        {125, 1535}, {128, 1014}, {129, 286},  {130, 1429}, {133, 862},  {134, 783}, {136, 536},  {138, 1377},
        {141, 803},  {143, 732},  {145, 1790}, {149, 1862}, {153, 658},  {155, 703}, {157, 601},  {158, 741},
        {160, 1649}, {164, 1308}, {167, 889},  {193, 1581}, {197, 4426}, {227, 467}, {228, 2560}, {229, 1024},
        {234, 1024}, {237, 822},  {291, 1927}, {295, 5787}, {307, 29086}};
    std::vector<uint8_t> root = MakeEntry(File("DIFF", "", 0, 0, 0x08));
    const auto folderEntry = MakeEntry(Folder("DOCS", dot));
    root.insert(root.end(), folderEntry.begin(), folderEntry.end());
    std::vector<std::string> names;
    for (const auto& [cluster, size] : files) {
        names.push_back("F" + std::to_string(cluster));
        const auto e = MakeEntry(File(names.back().c_str(), "BIN", cluster, size));
        root.insert(root.end(), e.begin(), e.end());
    }
    root.resize((root.size() + 511) / 512 * 512, 0);
    device.Write((data - 32) * 512, root.data(), root.size());

    Owned found;
    ScanAll(device, found);
    for (size_t i = 0; i < found.list.size(); ++i)
        EXPECT_NE(found.At(i)->GetSectorsPerCluster(), 8u) << "data at " << found.At(i)->u64DataAreaStartSector;
}

// An older FAT16 of 4 KiB clusters whose folder in cluster 2 lies right after its 64-sector root, the root's
// first sectors listing it. Their files of one cluster abut under every size from 4 KiB up; only one of more
// clusters, in pieces, happens to end where the next file begins under 8 KiB clusters, while two reach on under
// the real size. One such file tells no size: that larger one would read the folder's files from other sectors.
TEST(FATSearchController, OneFileOfSeveralClustersAbuttingByChanceTellsNoSize)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000;
    std::vector<uint8_t> folder = Sector(
        {Dot(2), DotDot(0), MakeEntry(File("A", "DAT", 3, 1003)), MakeEntry(File("B", "GZ", 4, 595)),
         MakeEntry(File("C", "TXT", 5, 1232)), MakeEntry(File("D", "BIN", 6, 490)),
         MakeEntry(File("E", "DOC", 7, 1981)), MakeEntry(File("F", "GZ", 8, 994)), MakeEntry(File("G", "", 131, 1657)),
         MakeEntry(File("H", "BIN", 132, 1592)), MakeEntry(File("I", "DAT", 134, 1063))});
    device.Write(data * 512, folder.data(), folder.size());
    const std::pair<uint32_t, uint32_t> files[] = {{9, 20480}, {12, 12288}, {17, 1862}, {33, 1576}, {18, 4096},
                                                   {19, 390},  {20, 657},   {21, 906},  {22, 1257}, {24, 1385},
                                                   {25, 1740}, {26, 703},   {27, 1942}, {28, 307}};
    std::vector<uint8_t> root = MakeEntry(File("DIFF", "", 0, 0, 0x08));
    const auto folderEntry = MakeEntry(Folder("BUDGET", 2));
    root.insert(root.end(), folderEntry.begin(), folderEntry.end());
    std::vector<std::string> names;
    for (const auto& [cluster, size] : files) {
        names.push_back("F" + std::to_string(cluster));
        const auto e = MakeEntry(File(names.back().c_str(), "BIN", cluster, size));
        root.insert(root.end(), e.begin(), e.end());
    }
    root.resize((root.size() + 511) / 512 * 512, 0);
    device.Write((data - 64) * 512, root.data(), root.size());

    Owned found;
    ScanAll(device, found);
    for (size_t i = 0; i < found.list.size(); ++i)
        EXPECT_NE(found.At(i)->GetSectorsPerCluster(), 16u) << "data at " << found.At(i)->u64DataAreaStartSector;
}

// A folder found alone (its root gone) whose many files follow one another in 4 KiB clusters, one of them in
// pieces round the next. Under 16 KiB clusters none reaches into another, yet fewer abut: the files of more than
// one cluster leave gaps there, and the data start that size gives would read every file from other sectors.
TEST(FATSearchController, ALoneFoldersManyFilesTellTheSizeWhereOneLiesInPieces)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000;
    const uint32_t sectors = 8, dot = 5;
    const auto folder = Sector({Dot(dot), DotDot(0), MakeEntry(File("A", "BIN", 10, 40000)),
                                MakeEntry(File("B", "BIN", 20, 1000)), MakeEntry(File("C", "BIN", 21, 3000)),
                                MakeEntry(File("D", "BIN", 22, 2500)), MakeEntry(File("E", "BIN", 23, 700)),
                                MakeEntry(File("F", "BIN", 24, 4000)), MakeEntry(File("G", "BIN", 25, 1500)),
                                MakeEntry(File("H", "BIN", 26, 3500)), MakeEntry(File("I", "BIN", 27, 900)),
                                MakeEntry(File("J", "BIN", 28, 9000)), MakeEntry(File("K", "BIN", 31, 20480)),
                                MakeEntry(File("L", "BIN", 33, 12288)), MakeEntry(File("M", "BIN", 36, 1000))});
    device.Write((data + uint64_t(sectors) * (dot - 2)) * 512, folder.data(), folder.size());

    Owned found;
    ScanAll(device, found);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.At(0)->u64DataAreaStartSector, data);
    EXPECT_EQ(found.At(0)->GetSectorsPerCluster(), sectors);
}

// A lone folder (a FAT12 of 16-sector clusters whose boot sector is gone, its tables not found) whose files abut
// best under 8-sector clusters, 12 of them, while 3 reach into the next there: too many in pieces for the folder
// alone to tell the size, so it places no volume of 8-sector clusters (its files would be read from wrong places).
TEST(FATSearchController, ALoneFolderWithSeveralFilesInPiecesDoesNotTellASizeAlone)
{
    MemoryDevice device(40000);
    const uint64_t data = 27;
    const uint32_t sectors = 16, dot = 137;
    const std::vector<std::pair<uint32_t, uint32_t>> files = {
        {145, 69782}, {157, 49152}, {166, 634},  {167, 1803},  {170, 1453}, {158, 16384},
        {168, 1793},  {169, 620},   {162, 8192}, {171, 973},   {172, 1912}, {173, 701},
        {174, 850},   {175, 1490},  {176, 728},  {115, 32558}, {26, 57392}, {123, 461186}};
    std::vector<uint8_t> folder = Sector({Dot(dot), DotDot(0)});
    folder.resize(64);
    std::string name = "F00";
    for (const auto& [first, size] : files) {
        const std::vector<uint8_t> entry = MakeEntry(File(name.c_str(), "BIN", first, size));
        folder.insert(folder.end(), entry.begin(), entry.end());
        if (++name[2] > '9') {
            name[2] = '0';
            ++name[1];
        }
    }
    folder.resize(1024, 0);
    device.Write((data + uint64_t(sectors) * (dot - 2)) * 512, folder.data(), folder.size());

    Owned found;
    ScanAll(device, found);
    for (size_t i = 0; i < found.list.size(); ++i)
        EXPECT_NE(found.At(i)->GetSectorsPerCluster(), 8u) << "data at " << found.At(i)->u64DataAreaStartSector;
}

// A lone folder of a FAT12 of 16-sector clusters whose larger files lie interleaved: under 8-sector clusters two
// of them abut the next by chance, one more than under 16, while two that follow the next under 16 reach into it
// there. The files speak for the larger size as much as for the smaller, so they tie down no 8-sector layout
// (its data start would read all of the folder's files from other sectors).
TEST(FATSearchController, FilesReachingOnUnderASizeOutweighThoseAbuttingByChance)
{
    MemoryDevice device(40000);
    const uint64_t data = 27;
    const uint32_t sectors = 16, dot = 60;
    std::vector<std::pair<uint32_t, uint32_t>> files = {{24, 666},    {66, 57344}, {83, 73728},
                                                        {84, 16384},  {88, 24576}, {109, 89730},
                                                        {121, 16384}, {125, 8192}, {161, 4767}};
    // Files of one cluster under either size, one after another.
    for (uint32_t c = 128; c <= 158; ++c) files.emplace_back(c, 300 + (c * 37) % 1700);
    for (uint32_t c = 162; c <= 200; ++c) files.emplace_back(c, 300 + (c * 53) % 1700);
    std::vector<uint8_t> folder = Sector({Dot(dot), DotDot(0)});
    folder.resize(64);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = std::to_string(i);
        const std::vector<uint8_t> entry = MakeEntry(File(name.c_str(), "BIN", files[i].first, files[i].second));
        folder.insert(folder.end(), entry.begin(), entry.end());
    }
    folder.resize((folder.size() + 511) / 512 * 512, 0);
    device.Write((data + uint64_t(sectors) * (dot - 2)) * 512, folder.data(), folder.size());

    Owned found;
    ScanAll(device, found);
    for (size_t i = 0; i < found.list.size(); ++i)
        EXPECT_NE(found.At(i)->GetSectorsPerCluster(), 8u) << "data at " << found.At(i)->u64DataAreaStartSector;
}

// A root of seven sectors that lists its folder in its first sector and goes on in its second: a larger cluster
// size that would put the data start right after that first sector is no layout of it (the root goes on there),
// and the folder's files, which follow one another in 1-sector clusters, tell the size.
TEST(FATSearchController, ARootThatGoesOnPastASectorDoesNotEndThere)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000;
    const uint32_t dot = 8;
    const auto folder =
        Sector({Dot(dot), DotDot(0), MakeEntry(File("A", "BIN", 9, 1000)), MakeEntry(File("B", "BIN", 11, 512)),
                MakeEntry(File("C", "BIN", 12, 1500)), MakeEntry(File("D", "BIN", 15, 700))});
    device.Write((data + dot - 2) * 512, folder.data(), folder.size());
    const auto root = Sector({MakeEntry(File("DIFF", "", 0, 0, 0x08)), MakeEntry(Folder("DOCS", dot))});
    device.Write((data - 7) * 512, root.data(), root.size());
    const auto more = Sector({MakeEntry(File("E", "BIN", 2, 3000)), MakeEntry(File("F", "BIN", 18, 900))});
    device.Write((data - 6) * 512, more.data(), more.size());

    Owned found;
    ScanAll(device, found);
    for (size_t i = 0; i < found.list.size(); ++i)
        EXPECT_FALSE(found.At(i)->u64DataAreaStartSector == data - 6 && found.At(i)->GetSectorsPerCluster() == 2);
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.At(0)->u64DataAreaStartSector, data);
    EXPECT_EQ(found.At(0)->GetSectorsPerCluster(), 1u);
}

// A FAT16 root of 32 sectors whose entries fill its first two, the rest zeroed, and a folder in cluster 4 of
// 1-sector clusters. Under 16-sector clusters that root would end right before the data start the folder's "."
// gives; but the root's and the folder's files of more than one cluster follow one another under 1-sector
// clusters, so the root is not full and that larger size would read every file from other sectors.
TEST(FATSearchController, ARootNotFullDoesNotEndAtADataStartItsFilesGainsay)
{
    MemoryDevice device(40000);
    const uint64_t data = 3000;
    const uint32_t dot = 4;
    const auto folder = Sector({Dot(dot), DotDot(0), MakeEntry(File("A", "DAT", 5, 80)),
                                MakeEntry(File("B", "BIN", 6, 1484)), MakeEntry(File("C", "DAT", 9, 549)),
                                MakeEntry(File("D", "GZ", 11, 988)), MakeEntry(File("E", "JPG", 13, 1386))});
    device.Write((data + dot - 2) * 512, folder.data(), folder.size());
    // The first sector filled up with the slots of deleted entries.
    std::vector<uint8_t> root = Sector({MakeEntry(File("DIFF", "", 0, 0, 0x08)), MakeEntry(File("FOTO", "", 2, 649)),
                                        MakeEntry(Folder("DOCS", dot)), MakeEntry(File("NOTES", "JPG", 98, 30631)),
                                        MakeEntry(File("X", "BIN", 158, 19799))});
    const auto deleted = MakeEntry(File("GONE", "TXT", 0, 0));
    for (size_t at = 5 * deleted.size(); at < 512; at += deleted.size()) {
        std::copy(deleted.begin(), deleted.end(), root.begin() + ptrdiff_t(at));
        root[at] = 0xE5;
    }
    const auto tail = Sector({MakeEntry(File("NOTES", "DOC", 287, 46))});
    root.insert(root.end(), tail.begin(), tail.end());
    device.Write((data - 32) * 512, root.data(), root.size());

    Owned found;
    ScanAll(device, found);
    for (size_t i = 0; i < found.list.size(); ++i)
        EXPECT_NE(found.At(i)->GetSectorsPerCluster(), 16u) << "data at " << found.At(i)->u64DataAreaStartSector;
    ASSERT_EQ(found.list.size(), 1u);
    EXPECT_EQ(found.At(0)->u64DataAreaStartSector, data);
    EXPECT_EQ(found.At(0)->GetSectorsPerCluster(), 1u);
}

// A FAT32 of 1 KiB sectors read through 512-byte ones, formatted over: its root fills the first half of cluster
// 2 and lists a folder in cluster 3. Under 1-sector clusters that root ends right before the data start the
// folder's "." gives, as a FAT16 root would; but it is the FAT32 root in cluster 2 of 2-sector clusters, under which
// its file and the folder's follow one another, where under 1-sector clusters each reaches into the next.
TEST(FATSearchController, ARootInClusterTwoOfLargerClustersIsNoRootBeforeTheDataOfSmallerOnes)
{
    MemoryDevice device(140000);
    const uint64_t data = 3000;
    const auto root = Sector(
        {MakeEntry(File("DIFF", "", 0, 0, 0x08)), MakeEntry(Folder("DOCS", 3)), MakeEntry(File("A", "BIN", 4, 3000))});
    device.Write(data * 512, root.data(), root.size());
    const auto folder = Sector({Dot(3), DotDot(0), MakeEntry(File("B", "BIN", 7, 2048)),
                                MakeEntry(File("C", "BIN", 9, 1024)), MakeEntry(File("D", "BIN", 10, 5000))});
    device.Write((data + 2) * 512, folder.data(), folder.size());

    Owned found;
    ScanAll(device, found);
    bool real = false;
    for (size_t i = 0; i < found.list.size(); ++i) {
        const CFATSearchedPartitionInfo* info = found.At(i);
        EXPECT_NE(info->GetSectorsPerCluster(), 1u) << "data at " << info->u64DataAreaStartSector;
        real |= info->u64DataAreaStartSector == data && info->GetSectorsPerCluster() == 2;
    }
    EXPECT_TRUE(real);
}

// A FAT16 of 2 KiB sectors (4 device sectors to a cluster) found by its boot sector, over an older one like it
// whose root is gone. The old folder's three files abut under 2-sector clusters by chance; no volume made here has
// clusters smaller than its sectors, so the folder places no volume of such clusters (its files would be read
// from other sectors), and the newer volume stays.
TEST(FATSearchController, ALoneFolderTakesNoClustersSmallerThanTheSectorsOfTheVolumeOverIt)
{
    BootParams p;
    p.type = 1;
    p.bytesPerSector = 2048;
    p.reserved = 32;
    p.fats = 1;
    p.rootEntries = 1024;
    p.totalSectors = 8192;
    p.sectorsPerFAT = 8;
    MemoryDevice device(32768);
    const auto boot = MakeBootSector(p);
    device.Write(0, boot.data(), boot.size());
    std::vector<uint8_t> table(512, 0);
    Put16(&table[0], 0xFFF8);
    Put16(&table[2], 0xFFFF);
    device.Write(128 * 512, table.data(), table.size());
    const uint64_t newerData = (32 + 8 + 16) * 4, olderData = (32 + 2 * 8 + 16) * 4;
    const uint32_t dot = 96;
    const auto folder = Sector({Dot(dot), DotDot(0), MakeEntry(File("A", "DAT", 155, 1856)),
                                MakeEntry(File("B", "BIN", 157, 374)), MakeEntry(File("C", "GZ", 158, 19646))});
    device.Write((olderData + 4 * (dot - 2)) * 512, folder.data(), folder.size());

    Owned found;
    ScanAll(device, found);
    bool newer = false;
    for (size_t i = 0; i < found.list.size(); ++i) {
        const CFATSearchedPartitionInfo* info = found.At(i);
        EXPECT_GE(info->GetSectorsPerCluster(), 4u) << "data at " << info->u64DataAreaStartSector;
        newer |= info->u64DataAreaStartSector == newerData && info->GetSectorsPerCluster() == 4;
    }
    EXPECT_TRUE(newer);
}

// A FAT16 of 8-sector clusters found by its boot sector, over an older FAT32 of 1-sector clusters whose root
// lies on the newer volume's cluster grid by chance. Where the newer table has that cluster free, the root is no
// part of the newer volume and places the older one; where the newer table holds it, it is the newer volume's.
TEST(FATSearchController, AnOlderRootOnANewerVolumesGridInAFreeClusterPlacesTheOlderVolume)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the newer table holds the cluster" : "the newer table has the cluster free");
        BootParams p;
        p.type = 1;
        p.reserved = 1;
        p.rootEntries = 512;
        p.sectorsPerCluster = 8;
        p.totalSectors = 32768;
        p.sectorsPerFAT = 16;
        MemoryDevice device(80000);
        const auto boot = MakeBootSector(p);
        device.Write(0, boot.data(), 512);
        // Newer data start 1 + 2 x 16 + 32 = 65; the older root at cluster 302 of its grid.
        const uint64_t newerData = 65, oldData = newerData + 8 * 300;
        std::vector<uint8_t> table(16 * 512, 0);
        Put16(&table[0], 0xFFF8);
        Put16(&table[2], 0xFFFF);
        if (held) Put16(&table[2 * 302], 0xFFFF);
        device.Write(1 * 512, table.data(), table.size());
        device.Write(17 * 512, table.data(), table.size());
        std::vector<uint8_t> root;
        uint32_t cluster = 3;
        std::string name = "A";
        for (const uint32_t size : {3000u, 5000u, 700u, 9000u, 2100u, 4000u}) {
            const auto e = MakeEntry(File(name.c_str(), "BIN", cluster, size));
            root.insert(root.end(), e.begin(), e.end());
            cluster += (size + 511) / 512;
            ++name[0];
        }
        root.resize(512, 0);
        device.Write(oldData * 512, root.data(), root.size());

        Owned found;
        ScanAll(device, found);
        bool newer = false, older = false;
        for (size_t i = 0; i < found.list.size(); ++i) {
            const CFATSearchedPartitionInfo* info = found.At(i);
            newer |= info->u64DataAreaStartSector == newerData && info->GetSectorsPerCluster() == 8;
            older |= info->u64DataAreaStartSector == oldData && info->GetSectorsPerCluster() == 1 &&
                     info->nFileSystemKind == int(kFsKindFat32);
        }
        EXPECT_TRUE(newer);
        EXPECT_EQ(older, !held);
    }
}

// An old FAT12 volume of 32 KiB clusters found by two sibling folders alone (its boot sector, tables and root
// written over): its data runs to the device's end in far fewer clusters than a FAT16 volume has, yet it is
// still a layout. One folder's files happen to follow one another under 4 KiB clusters too (a 259 KiB file
// read as 65 clusters ends where the next file begins); read so, every file but the first would be saved with
// other bytes. The two "." entries, one cluster of 64 sectors apart, tie the real layout down whichever folder
// the scan meets first.
TEST(FATSearchController, SiblingFoldersOfAFat12VolumeOfLargeClustersTieDownItsLayout)
{
    const uint64_t data = 3000;
    const uint32_t sectors = 64;
    auto at = [&](uint32_t cluster) { return (data + uint64_t(sectors) * (cluster - 2)) * 512; };
    for (const bool coincidentFirst : {false, true}) {
        SCOPED_TRACE(coincidentFirst ? "folder whose files abut under 4 KiB first" : "its sibling first");
        const uint32_t coincident = coincidentFirst ? 43 : 44, sibling = coincidentFirst ? 44 : 43;
        MemoryDevice device(40000);
        const auto files = Sector({Dot(coincident), DotDot(15), MakeEntry(File("A", "TXT", 16, 1692)),
                                   MakeEntry(File("B", "GZ", 17, 1798)), MakeEntry(File("C", "GZ", 18, 332)),
                                   MakeEntry(File("D", "JPG", 19, 265184)), MakeEntry(File("E", "BIN", 84, 190514))});
        device.Write(at(coincident), files.data(), files.size());
        const auto other = Sector({Dot(sibling), DotDot(15), MakeEntry(File("F", "DAT", 61, 298820))});
        device.Write(at(sibling), other.data(), other.size());

        Owned found;
        ScanAll(device, found);
        ASSERT_EQ(found.list.size(), 1u);
        EXPECT_EQ(found.At(0)->u64DataAreaStartSector, data);
        EXPECT_EQ(found.At(0)->GetSectorsPerCluster(), sectors);
        EXPECT_EQ(found.At(0)->nFileSystemKind, int(kFsKindFat12));
    }
}

// A FAT16 volume of 2 KiB clusters whose boot sector is gone: its one folder lies in cluster 2, right at the data
// start under every cluster size, and its files with the root's abut best under 8 KiB clusters (the root's files
// fit one cluster each, and the folder's larger files lie in pieces round their neighbours). The table copies
// found before the root give each file a chain: under 8 KiB clusters the files of several clusters would not fill
// theirs, under 2 KiB every file does, and that size is taken. Where the chains are those of 8 KiB clusters, the
// size stays.
TEST(FATSearchController, ALoneFolderInClusterTwoTakesTheClusterSizeItsTableChainsGive)
{
    // One reserved sector at 64 (the boot sector, zeroed), two copies of 68 sectors, a root of 32 sectors.
    const uint64_t fat1 = 65, fatSectors = 68, root = fat1 + 2 * fatSectors, data = root + 32;
    const std::pair<uint32_t, uint32_t> rootFiles[] = {{3, 300},  {4, 450},  {5, 600},   {6, 750},   {7, 900},
                                                       {8, 1050}, {9, 1200}, {10, 1350}, {11, 1500}, {12, 1650}};
    const std::pair<uint32_t, uint32_t> folderFiles[] = {{13, 6000}, {14, 1000},  {15, 3000}, {19, 5000},
                                                         {20, 500},  {23, 16000}, {25, 700}};
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> chains; // of the folder's files, in its order
        uint32_t expected;
    } cases[] = {
        {"chains of 2 KiB clusters",
         {{13, 16, 17}, {14}, {15, 18}, {19, 21, 22}, {20}, {23, 24, 26, 27, 28, 29, 30, 31}, {25}},
         4},
        {"chains of 8 KiB clusters", {{13}, {14}, {15}, {19}, {20}, {23, 24}, {25}}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(70000);
        std::vector<uint8_t> table(fatSectors * 512, 0);
        Put16(&table[0], 0xFFF8);
        Put16(&table[2], 0xFFFF);
        Put16(&table[2 * 2], 0xFFFF);
        for (const auto& [first, size] : rootFiles) Put16(&table[2 * first], 0xFFFF);
        for (const auto& chain : c.chains)
            for (size_t i = 0; i < chain.size(); ++i)
                Put16(&table[2 * chain[i]], i + 1 < chain.size() ? uint16_t(chain[i + 1]) : uint16_t(0xFFFF));
        device.Write(fat1 * 512, table.data(), table.size());
        device.Write((fat1 + fatSectors) * 512, table.data(), table.size());

        std::vector<uint8_t> rootBytes = MakeEntry(File("DIFF", "", 0, 0, 0x08));
        auto add = [](std::vector<uint8_t>& to, const std::vector<uint8_t>& e) {
            to.insert(to.end(), e.begin(), e.end());
        };
        add(rootBytes, MakeEntry(Folder("DOCS", 2)));
        std::string name = "R0";
        for (const auto& [first, size] : rootFiles) {
            add(rootBytes, MakeEntry(File(name.c_str(), "BIN", first, size)));
            ++name[1];
        }
        rootBytes.resize(1024, 0);
        device.Write(root * 512, rootBytes.data(), rootBytes.size());
        std::vector<uint8_t> folder = Sector({Dot(2), DotDot(0)});
        folder.resize(64);
        name = "F0";
        for (const auto& [first, size] : folderFiles) {
            add(folder, MakeEntry(File(name.c_str(), "BIN", first, size)));
            ++name[1];
        }
        folder.resize(512, 0);
        device.Write(data * 512, folder.data(), folder.size());

        Owned found;
        ScanAll(device, found);
        ASSERT_EQ(found.list.size(), 1u);
        const CFATSearchedPartitionInfo* volume = found.At(0);
        EXPECT_EQ(volume->u64DataAreaStartSector, data);
        EXPECT_EQ(volume->GetSectorsPerCluster(), c.expected);
        EXPECT_EQ(volume->nFileSystemKind, int(kFsKindFat16));
        EXPECT_EQ(volume->u64StartSector, fat1 - 1);
        EXPECT_EQ(volume->GetSectorsPerFAT(), fatSectors);
        EXPECT_EQ(volume->GetRoot(), 32u);
    }
}

// A FAT16 volume of 1-sector clusters and a root of 32 sectors whose boot sector is gone: its one folder lies in
// cluster 32, and the root's entries fill its first two sectors only. Under 2-sector clusters the folder's
// cluster puts the data start right where those entries end, so the root seems to end there and ties that size
// down. The table copies give the files their chains: where they are chains of 1-sector clusters, the volume
// takes that size and the data start that keeps the folder in its cluster (read with the other layout, every
// file would be saved whole with other bytes); where they are chains of 2-sector clusters, the layout stays.
TEST(FATSearchController, ALoneFolderPastClusterTwoTakesTheLayoutItsTableChainsGive)
{
    const uint64_t fat1 = 65, fatSectors = 68, root = fat1 + 2 * fatSectors, data = root + 32;
    const uint32_t folderCluster = 32;
    const uint64_t folderSector = data + (folderCluster - 2);
    const std::pair<uint32_t, uint32_t> rootFiles[] = {{3, 300},   {4, 1450},  {8, 600},   {10, 2750}, {16, 900},
                                                       {18, 1050}, {21, 1200}, {24, 3350}, {40, 1500}, {44, 1650}};
    const std::pair<uint32_t, uint32_t> folderFiles[] = {{33, 3000}, {39, 500}, {50, 4000}, {60, 700}};
    struct Case {
        const char* name;
        uint32_t chainSectors; // per cluster of the chains the table holds
        uint64_t expectedData;
        uint32_t expectedSectors, expectedRoot;
    } cases[] = {
        {"chains of 1-sector clusters", 1, data, 1, 32},
        {"chains of 2-sector clusters", 2, folderSector - 2 * (folderCluster - 2), 2, 2},
    };
    auto add = [](std::vector<uint8_t>& to, const std::vector<uint8_t>& e) { to.insert(to.end(), e.begin(), e.end()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(17700);
        std::vector<uint8_t> table(fatSectors * 512, 0);
        Put16(&table[0], 0xFFF8);
        Put16(&table[2], 0xFFFF);
        Put16(&table[2 * 2], 0xFFFF);
        Put16(&table[2 * folderCluster], 0xFFFF);
        auto chain = [&](uint32_t first, uint32_t size) {
            const uint32_t n = (size + 512 * c.chainSectors - 1) / (512 * c.chainSectors);
            for (uint32_t i = 0; i < n; ++i)
                Put16(&table[2 * (first + i)], i + 1 < n ? uint16_t(first + i + 1) : uint16_t(0xFFFF));
        };
        for (const auto& [first, size] : rootFiles) chain(first, size);
        for (const auto& [first, size] : folderFiles) chain(first, size);
        device.Write(fat1 * 512, table.data(), table.size());
        device.Write((fat1 + fatSectors) * 512, table.data(), table.size());

        // Two sectors of entries: the label, the folder, the files and removed entries after them.
        std::vector<uint8_t> rootBytes = MakeEntry(File("DIFF", "", 0, 0, 0x08));
        add(rootBytes, MakeEntry(Folder("DOCS", folderCluster)));
        std::string name = "R0";
        for (const auto& [first, size] : rootFiles) {
            add(rootBytes, MakeEntry(File(name.c_str(), "BIN", first, size)));
            ++name[1];
        }
        for (uint8_t i = 0; rootBytes.size() < 1024; ++i) {
            std::vector<uint8_t> removed = MakeEntry(File(("Z" + std::to_string(i)).c_str(), "TXT", 0, 0));
            removed[0] = 0xE5;
            add(rootBytes, removed);
        }
        device.Write(root * 512, rootBytes.data(), rootBytes.size());
        std::vector<uint8_t> folder = Sector({Dot(folderCluster), DotDot(0)});
        folder.resize(64);
        name = "F0";
        for (const auto& [first, size] : folderFiles) {
            add(folder, MakeEntry(File(name.c_str(), "BIN", first, size)));
            ++name[1];
        }
        folder.resize(512, 0);
        device.Write(folderSector * 512, folder.data(), folder.size());

        Owned found;
        ScanAll(device, found);
        ASSERT_EQ(found.list.size(), 1u);
        const CFATSearchedPartitionInfo* volume = found.At(0);
        EXPECT_EQ(volume->u64DataAreaStartSector, c.expectedData);
        EXPECT_EQ(volume->GetSectorsPerCluster(), c.expectedSectors);
        EXPECT_EQ(volume->nFileSystemKind, int(kFsKindFat16));
        EXPECT_EQ(volume->u64StartSector, fat1 - 1);
        EXPECT_EQ(volume->GetSectorsPerFAT(), fatSectors);
        EXPECT_EQ(volume->GetRoot(), c.expectedRoot);
    }
}

// A FAT12 volume of 8-sector clusters formatted as FAT16 whose new boot sector is gone: two old folders tie down
// the old layout, and below its data lie the FAT16 copies, its root, its files' bytes and its folder. Where the
// root's files fill the chains the copies give them under one cluster size only and the folder lies where that
// layout puts its "." cluster, that volume is handed out with its copies and root (read with the old layout, its
// root's files would be saved whole with the old volume's bytes), its data starting where its root ends even
// though its first file's bytes begin like a label. Where no folder bears the data start out, the root's files,
// the lowest where the root ends, place it all the same. Where no size fits the files, only the old volume is.
TEST(FATSearchController, CopiesOfANewerVolumeWhoseTableAndRootGiveOneLayoutAreReadAsThatVolume)
{
    const uint64_t fat1 = 65, fatSectors = 20, root = fat1 + 2 * fatSectors, data = root + 32, oldData = 400;
    const uint32_t folderCluster = 7;
    struct Case {
        const char* name;
        uint32_t secondSize; // of the root's second file, whose chain holds two clusters
        bool folder;
        size_t volumes;
    } cases[] = {
        {"the files fill their chains under 2 KiB clusters, the folder in its cluster", 3000, true, 2},
        {"no cluster size fits the files", 5000, true, 1},
        {"no folder of the newer volume", 3000, false, 2},
    };
    auto add = [](std::vector<uint8_t>& to, const std::vector<uint8_t>& e) { to.insert(to.end(), e.begin(), e.end()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(20000);
        std::vector<uint8_t> table(fatSectors * 512, 0);
        Put16(&table[0], 0xFFF8);
        Put16(&table[2], 0xFFFF);
        Put16(&table[2 * 2], 3);
        Put16(&table[2 * 3], 4);
        Put16(&table[2 * 4], 0xFFFF);
        Put16(&table[2 * 5], 6);
        Put16(&table[2 * 6], 0xFFFF);
        Put16(&table[2 * folderCluster], 0xFFFF);
        device.Write(fat1 * 512, table.data(), table.size());
        device.Write((fat1 + fatSectors) * 512, table.data(), table.size());
        std::vector<uint8_t> rootBytes = MakeEntry(File("DIFF", "", 0, 0, 0x08));
        add(rootBytes, MakeEntry(File("A", "BIN", 2, 5000)));
        add(rootBytes, MakeEntry(File("B", "BIN", 5, c.secondSize)));
        add(rootBytes, MakeEntry(Folder("DOCS", folderCluster)));
        rootBytes.resize(512, 0);
        device.Write(root * 512, rootBytes.data(), rootBytes.size());
        // The files' bytes, right after the root; the first file's begin with an attribute byte that marks a
        // label, its name bytes no label's.
        std::vector<uint8_t> bytes(5 * 2048, 0x01);
        bytes[11] = 0x08;
        device.Write(data * 512, bytes.data(), bytes.size());
        if (c.folder) {
            const std::vector<uint8_t> folder = Sector({Dot(folderCluster), DotDot(0)});
            device.Write((data + 4 * (folderCluster - 2)) * 512, folder.data(), folder.size());
        }
        // The old volume's two folders.
        for (const uint32_t cluster : {10u, 20u}) {
            const std::vector<uint8_t> folder = Sector({Dot(cluster), DotDot(0)});
            device.Write((oldData + 8 * (cluster - 2)) * 512, folder.data(), folder.size());
        }

        Owned found;
        ScanAll(device, found);
        ASSERT_EQ(found.list.size(), c.volumes);
        const CFATSearchedPartitionInfo* old = nullptr;
        const CFATSearchedPartitionInfo* newer = nullptr;
        for (size_t i = 0; i < found.list.size(); ++i)
            (found.At(i)->u64DataAreaStartSector == oldData ? old : newer) = found.At(i);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(old->GetSectorsPerCluster(), 8u);
        EXPECT_EQ(old->nFileSystemKind, int(kFsKindFat12));
        if (c.volumes == 1) continue;
        ASSERT_NE(newer, nullptr);
        EXPECT_EQ(newer->u64DataAreaStartSector, data);
        EXPECT_EQ(newer->GetSectorsPerCluster(), 4u);
        EXPECT_EQ(newer->nFileSystemKind, int(kFsKindFat16));
        EXPECT_EQ(newer->u64StartSector, fat1 - 1);
        EXPECT_EQ(newer->GetSectorsPerFAT(), fatSectors);
        EXPECT_EQ(newer->GetRoot(), 32u);
        EXPECT_TRUE(newer->GetFlags() & kFATFlagUseFAT1);
        EXPECT_FALSE(newer->GetFlags() & kFATFlagsAnyBoot);
    }
}

// A FAT16 formatted again with the same cluster size and a larger root, its new boot sector gone: the old folders
// tie down the old data start, which lies inside the new root, so that root holds no file bytes before it and the
// new copies below look like the old volume's own. A live file the new root lists, its chain in the new table,
// covers the cluster of an old folder, or begins (read with the old layout) in the zeros the new root runs on
// with past the old data start: the copies are not that volume's (read as its own, the new root's files would be
// saved whole with the bytes the old layout puts them at), but a volume of their own, placed by its root's files.
// Where the root lists that cluster as a folder instead, or the file's first cluster holds its bytes, the copies
// and root are the folders' own and are taken. So with FAT12 copies that give none of the old folders a chain (they
// were never taken as the folders' own, and still are a volume of their own).
TEST(FATSearchController, CopiesWhoseLongerRootListsAFileOverAFolderAreNotTheFoldersVolumes)
{
    const uint64_t fat1 = 65, fatSectors = 20, root = fat1 + 2 * fatSectors, oldData = root + 14, newData = root + 64;
    const uint32_t k = 8;
    struct Case {
        const char* what;
        bool fileOverFolder, listsFolder, bytesAtOldData, taken, fat12 = false;
    };
    const Case cases[] = {
        {"a root file covers the folder", true, false, false, false},
        {"the root lists the folder", false, true, false, true},
        {"a root file begins in the zeros past the old data start", false, false, false, false},
        {"a root file begins with its bytes at the old data start", false, false, true, true},
        {"FAT12 copies: a root file begins in the zeros past the old data start", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(50000);
        std::vector<uint8_t> table(fatSectors * 512, 0);
        auto put = [&](uint32_t n, uint16_t v) {
            if (c.fat12)
                PutFat12Entry(table, n, v);
            else
                Put16(&table[2 * n], v);
        };
        put(0, 0xFFF8);
        put(1, 0xFFFF);
        // A: clusters 2 and 3; B: clusters 4 to 11 (over the folder in cluster 10 where it covers it).
        put(2, 3);
        put(3, 0xFFFF);
        for (uint32_t n = 4; n < 11; ++n) put(n, uint16_t(n + 1));
        put(11, 0xFFFF);
        if (!c.fileOverFolder) {
            // B of five clusters, 4 to 8; the folder in cluster 10 where the root lists it.
            put(8, 0xFFFF);
            put(9, 0);
            put(10, c.listsFolder ? 0xFFFF : 0);
            put(11, 0);
        }
        device.Write(fat1 * 512, table.data(), table.size());
        device.Write((fat1 + fatSectors) * 512, table.data(), table.size());
        std::vector<uint8_t> rootBytes =
            Sector({MakeEntry(File("A", "BIN", 2, 5000)),
                    MakeEntry(c.fileOverFolder ? File("B", "BIN", 4, 30000) : File("B", "BIN", 4, 20000)),
                    c.listsFolder ? MakeEntry(Folder("D", 10)) : std::vector<uint8_t>{}});
        device.Write(root * 512, rootBytes.data(), rootBytes.size());
        const std::vector<uint8_t> bytes(512, 0x01);
        device.Write(newData * 512, bytes.data(), bytes.size());
        if (c.bytesAtOldData) device.Write(oldData * 512, bytes.data(), bytes.size());
        for (const uint32_t cluster : {10u, 20u}) {
            const std::vector<uint8_t> folder = Sector({Dot(cluster), DotDot(0)});
            device.Write((oldData + k * (cluster - 2)) * 512, folder.data(), folder.size());
        }

        Owned found;
        ScanAll(device, found);
        const CFATSearchedPartitionInfo* old = nullptr;
        for (size_t i = 0; i < found.list.size(); ++i)
            if (found.At(i)->u64DataAreaStartSector == oldData) old = found.At(i);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(old->GetSectorsPerCluster(), k);
        if (!c.taken) {
            EXPECT_EQ(old->GetFlags() & (kFATFlagUseFAT1 | kFATFlagUseFAT2), 0u);
            // The copies and root are all that is left of the new volume: its files, filling their chains under
            // the old cluster size with the first one where the root ends, place it.
            const CFATSearchedPartitionInfo* newer = nullptr;
            for (size_t i = 0; i < found.list.size(); ++i)
                if (found.At(i)->u64StartSector == fat1 - 1) newer = found.At(i);
            ASSERT_NE(newer, nullptr);
            EXPECT_EQ(found.list.size(), 2u);
            EXPECT_EQ(newer->u64DataAreaStartSector, newData);
            EXPECT_EQ(newer->GetSectorsPerCluster(), k);
            EXPECT_EQ(newer->nFileSystemKind, int(c.fat12 ? kFsKindFat12 : kFsKindFat16));
            EXPECT_EQ(newer->GetSectorsPerFAT(), fatSectors);
            EXPECT_EQ(newer->GetRoot(), uint32_t(newData - root));
        } else {
            EXPECT_NE(old->GetFlags() & (kFATFlagUseFAT1 | kFATFlagUseFAT2), 0u);
            EXPECT_EQ(old->u64StartSector, fat1 - 1);
            EXPECT_EQ(old->GetSectorsPerFAT(), fatSectors);
        }
    }
}

// A lone folder (its volume's boot sector, tables and root gone) whose files abut best under a cluster size too
// large: a few of them lie in pieces under the real one. The folder's cluster was cleared when it was made, so the
// first sector past its entries that holds other bytes lies past its first cluster: no larger size is taken, and
// where that sector is where the folder's file of the next cluster begins, the size is that distance (over a
// smaller size too, under which that file would begin in the zeros).
TEST(FATSearchController, ALoneFoldersClearedClusterBoundsItsClusterSize)
{
    struct Case {
        const char* what;
        uint32_t sectors, dot, wrong;
        std::vector<std::pair<int32_t, uint32_t>> files; // first cluster from "." on, and size
        bool fullFirstSector;
        uint32_t past = 0; // sectors from the folder to the first one of other bytes; 0: one cluster
        bool tied = true;  // the right layout is found
    };
    const Case cases[] = {
        // Ends in its first sector; zeros to the end of its 8-sector cluster, then its next cluster's file.
        {"end entry, then zeros",
         8,
         38,
         32,
         {{1, 482}, {2, 221}, {46, 17301}, {51, 36864}, {54, 4096}, {58, 4096}},
         false},
        // A first sector full of entries, the folder's next file right after it in 1-sector clusters.
        {"full sector, then a file", 1, 4, 4, {{1, 2000}, {2, 4000}, {4, 1000}, {5, 700}}, true},
        // One file of several clusters that abuts the next only under half the size: the next file would begin
        // in the zeros past the folder's end there.
        {"half the size", 8, 10, 4, {{-5, 5000}, {-2, 900}, {-1, 1500}, {1, 700}, {2, 1800}, {3, 400}}, false},
        // Files of one cluster under 16 sectors, which abut alike under every larger size; no file in the next
        // cluster. Under 8 two of 16 KiB abut, but three reach into the next file (one of them under 16 too).
        {"files rule out smaller sizes, the cleared cluster larger ones",
         16,
         60,
         8,
         {{6, 73728},
          {7, 16384},
          {11, 4767},
          {12, 16384},
          {16, 5000},
          {17, 1200},
          {18, 300},
          {19, 1900},
          {20, 800},
          {21, 1500},
          {22, 400},
          {23, 1000},
          {24, 600}},
         false},
        // 8-sector clusters, the folder's next cluster zeroed: one file in pieces, reaching into the next file
        // under 8 but not under 16, rules out no size by itself.
        {"one file in pieces under the real size",
         8,
         40,
         16,
         {{2, 6000}, {3, 1000}, {4, 2000}, {5, 3000}, {6, 500}, {7, 4000}, {8, 1500}, {9, 2500}, {10, 700}, {11, 3500}},
         false,
         16,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(40000);
        const uint64_t data = 3000;
        const uint64_t at = data + uint64_t(c.sectors) * (c.dot - 2);
        std::vector<uint8_t> folder = Sector({Dot(c.dot), DotDot(0)});
        folder.resize(64);
        std::string name = "FA";
        for (const auto& [past, size] : c.files) {
            const auto entry = MakeEntry(File(name.c_str(), "BIN", uint32_t(int32_t(c.dot) + past), size));
            folder.insert(folder.end(), entry.begin(), entry.end());
            ++name[1];
        }
        // Deleted entries fill the sector where the folder's end lies past it.
        while (c.fullFirstSector && folder.size() < 512) {
            auto entry = MakeEntry(File("GONE", "TXT", 0, 0));
            entry[0] = 0xE5;
            folder.insert(folder.end(), entry.begin(), entry.end());
        }
        folder.resize(512, 0);
        device.Write(at * 512, folder.data(), folder.size());
        const std::vector<uint8_t> fileBytes(512, 0x5A);
        device.Write((at + (c.past != 0 ? c.past : c.sectors)) * 512, fileBytes.data(), fileBytes.size());

        Owned found;
        ScanAll(device, found);
        bool right = false;
        for (size_t i = 0; i < found.list.size(); ++i) {
            EXPECT_NE(found.At(i)->GetSectorsPerCluster(), c.wrong)
                << "data at " << found.At(i)->u64DataAreaStartSector;
            right |= found.At(i)->u64DataAreaStartSector == data && found.At(i)->GetSectorsPerCluster() == c.sectors;
        }
        EXPECT_EQ(right, c.tied);
    }
}

// A FAT16 found by its folders alone inside a disk far larger than it: reaching to the disk's end its data would
// hold FAT32's count of clusters, and read so its root would be cluster 2. The fixed root of 32 sectors ending
// right at the data start and listing the folders makes it a FAT12/16 with that root. Where its table copies lie
// before the root, two or only one of them, it is as large as a copy numbers clusters (more than its folders
// reach: files may lie past the highest cluster a folder read names); where none is found, or the one copy left
// links past its own entries, as large as its folders and files reach (the highest cluster they name), never to
// the disk's end. On a disk small enough for a FAT16 to reach its end the guess is a FAT16 to the disk's end, and
// the one copy cuts it to what it numbers as well.
TEST(FATSearchController, AFixedRootBeforeTheDataOfFoldersAloneKeepsItsTypeAndSizeOnALargerDisk)
{
    const uint64_t data = 3000, root = data - 32, f = 200;
    struct Case {
        const char* name;
        uint64_t deviceSectors;
        std::vector<uint64_t> copies; // where a copy's first sector is written (the rest of it left zero)
        bool linkPastTheCopy;
        uint64_t clusters; // 0: no fewer than the folders name, and far before the disk's end
        uint64_t start;
    } cases[] = {
        {"no table copy", 150000, {}, false, 0, 0},
        // 200 sectors of 256 entries each, less the two that number no cluster.
        {"two copies before the root", 150000, {root - 2 * f, root - f}, false, f * 256 - 2, root - 2 * f - 1},
        {"the second copy alone", 150000, {root - f}, false, f * 256 - 2, root - f - 1},
        // 400 sectors up to the root are more than any FAT16 copy takes: the copy and its zeroed twin.
        {"the first copy alone, its twin zeroed", 150000, {root - 2 * f}, false, f * 256 - 2, root - 2 * f - 1},
        {"the one copy links past its entries", 150000, {root - f}, true, 0, 0},
        {"one copy on a disk a FAT16 reaches the end of", 60000, {root - f}, false, f * 256 - 2, root - f - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(c.deviceSectors);
        WriteRootDocsAndPics(device, root, data);
        std::vector<uint8_t> table(512, 0);
        Put16(&table[0], 0xFFF8);
        Put16(&table[2], 0xFFFF);
        for (uint32_t folder : {4u, 20u}) Put16(&table[2 * folder], 0xFFFF);
        // File R1 in cluster 3 going on to a cluster 200 sectors of entries have none for.
        if (c.linkPastTheCopy) Put16(&table[2 * 3], uint16_t(f * 256 + 10));
        for (uint64_t copy : c.copies) device.Write(copy * 512, table.data(), table.size());

        Owned found;
        ScanAll(device, found);
        ASSERT_EQ(found.list.size(), 1u);
        const CFATSearchedPartitionInfo& fat = *found.At(0);
        EXPECT_EQ(fat.nFileSystemKind, kFsKindFat16);
        EXPECT_EQ(fat.u64DataAreaStartSector, data);
        EXPECT_EQ(fat.GetSectorsPerCluster(), 1u);
        EXPECT_EQ(fat.GetRoot(), 32u);
        if (c.clusters != 0) {
            EXPECT_EQ(fat.GetClusterCount(), c.clusters);
            EXPECT_EQ(fat.GetSectorsPerFAT(), f);
            EXPECT_EQ(fat.u64StartSector, c.start);
            EXPECT_EQ(fat.u64StartSector + fat.u64SectorsCount, data + c.clusters);
            continue;
        }
        // Cluster 36 is the highest named: the volume ends no earlier and far before the disk's end.
        EXPECT_GE(fat.u64DataAreaStartSector + fat.GetClusterCount(), data + 36 - 1);
        EXPECT_LT(fat.u64StartSector + fat.u64SectorsCount, device.GetSectorCount() / 2);
    }
}

// The two FAT12 copies of a volume whose boot sector is gone and whose root's second sector is full, right
// before a sector of another file system's record (a newer volume's $MFT laid over the root's tail and the data).
// Where that root sector ends with a whole entry, the root ends there and the record's sector is where its first
// file begins. Where it ends with the first piece of a long name, the root went on into the record's sector: where
// the data begins is not known, and no data start taken there would put the files where they lie.
TEST(FATSearchController, CopiesAloneTakeNoDataStartWhereTheirRootRunsOnUnderAnotherVolumesSector)
{
    const uint64_t fat1 = 65, fatSectors = 4, root = fat1 + 2 * fatSectors, next = root + 2;
    const uint32_t k = 8;
    struct Case {
        const char* what;
        bool endsInLongName;
    } cases[] = {{"the root ends with a whole entry", false}, {"the root ends inside a long name", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(4000);
        std::vector<uint8_t> table(fatSectors * 512, 0);
        PutFat12Entry(table, 0, 0xFF8);
        PutFat12Entry(table, 1, 0xFFF);
        // A: clusters 2 and 3; B: cluster 4.
        PutFat12Entry(table, 2, 3);
        PutFat12Entry(table, 3, 0xFFF);
        PutFat12Entry(table, 4, 0xFFF);
        device.Write(fat1 * 512, table.data(), table.size());
        device.Write((fat1 + fatSectors) * 512, table.data(), table.size());
        const std::vector<uint8_t> first =
            Sector({MakeEntry(File("DIFF", "", 0, 0, 0x08)), MakeEntry(File("A", "BIN", 2, 5000)),
                    MakeEntry(File("B", "BIN", 4, 900))});
        device.Write(root * 512, first.data(), first.size());
        // The second root sector: deleted entries, then in its last slot a short entry or a long name's first
        // piece (its short entry due in the next sector).
        std::vector<uint8_t> second(512, 0);
        const std::vector<uint8_t> gone = MakeEntry(File("GONE", "TXT", 0, 0));
        for (size_t at = 0; at + 32 < 512; at += 32) {
            std::copy(gone.begin(), gone.end(), second.begin() + ptrdiff_t(at));
            second[at] = 0xE5;
        }
        const std::vector<uint8_t> lastFile = MakeEntry(File("C", "DAT", 0, 0));
        const std::vector<uint8_t> named = MakeLongNameEntries(u"a rather long name.dat", lastFile);
        const std::vector<uint8_t> last =
            c.endsInLongName ? std::vector<uint8_t>(named.begin(), named.begin() + 32) : lastFile;
        std::copy(last.begin(), last.end(), second.end() - 32);
        device.Write((root + 1) * 512, second.data(), second.size());
        // The other volume's record, and file bytes past it.
        std::vector<uint8_t> record(512, 0);
        std::copy_n("FILE0", 5, record.begin());
        device.Write(next * 512, record.data(), record.size());
        const std::vector<uint8_t> bytes(3 * k * 512, 0x01);
        device.Write((next + 4) * 512, bytes.data(), bytes.size());

        Owned found;
        ScanAll(device, found);
        const CFATSearchedPartitionInfo* atNext = nullptr;
        for (size_t i = 0; i < found.list.size(); ++i)
            if (found.At(i)->u64DataAreaStartSector == next) atNext = found.At(i);
        if (c.endsInLongName) {
            EXPECT_EQ(atNext, nullptr);
            continue;
        }
        ASSERT_NE(atNext, nullptr);
        EXPECT_EQ(atNext->GetSectorsPerCluster(), k);
        EXPECT_EQ(atNext->u64StartSector, fat1 - 1);
    }
}
