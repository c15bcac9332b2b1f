// Ranking, ordering and recommendation of found partitions: ranks by evidence, ties, overlaps, ranges past
// the device, the moves to second place, and the whole-disk test in bytes (4096-byte sectors too).
#include "filesystems/partitions/SearchedPartitionScoring.h"

#include "filesystems/ext2/CExt2SearchedPartitionInfo.h"
#include "filesystems/fat/CFATSearchController.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Part {
    std::string name;
    uint64_t start, sectors, evidence, folders = 0, files = 0;
    uint32_t sectorSize = 512;
    int32_t kind = 7;
};

// Owns the partitions of a list; names them by their nId.
struct Scored {
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    std::vector<std::string> names;
    CSearchedPartitionList list;

    explicit Scored(const std::vector<Part>& parts)
    {
        for (const Part& p : parts) {
            auto info = std::make_unique<CSearchedPartitionInfo>(p.sectorSize);
            info->u64StartSector = p.start;
            info->u64SectorsCount = p.sectors;
            info->u64EvidenceScore = p.evidence;
            info->u64FoldersMatch = p.folders;
            info->u64FilesMatch = p.files;
            info->nFileSystemKind = p.kind;
            info->nId = int(names.size());
            names.push_back(p.name);
            list.push_back(info.get());
            owned.push_back(std::move(info));
        }
    }
    void RankSortSelect(uint64_t deviceSectors, uint32_t sectorSize = 512)
    {
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, deviceSectors, sectorSize);
    }
    // "name" for each partition in list order, "*" after a recommended one, "!" after a whole-disk one.
    std::string Order() const
    {
        std::string out;
        for (const CSearchedPartitionInfo* p : list) {
            if (!out.empty()) out += ' ';
            out += names[size_t(p->nId)];
            if (p->bRecommended) out += '*';
            if (p->bWholeDisk) out += '!';
        }
        return out;
    }
    const CSearchedPartitionInfo* Named(const std::string& name) const
    {
        return owned[size_t(std::find(names.begin(), names.end(), name) - names.begin())].get();
    }
};

// A FAT volume found by the search: its data area 1072 sectors in, as a FAT32's of this size.
std::unique_ptr<CFATSearchedPartitionInfo> Fat32Found(uint64_t start, uint64_t sectors, uint64_t evidence,
                                                      uint32_t flags)
{
    std::unique_ptr<CFATSearchedPartitionInfo> p(NewFATSearchedPartitionInfo(512));
    p->u64StartSector = start;
    p->u64SectorsCount = sectors;
    p->u64DataAreaStartSector = start + 1072;
    p->u64EvidenceScore = evidence;
    p->AddFlags(flags);
    return p;
}

} // namespace

TEST(PartitionScoring, Ranks)
{
    Scored one({{"a", 0, 10, 1}});
    RankSearchedPartitions(one.list);
    EXPECT_DOUBLE_EQ(one.Named("a")->dRank, 1.0);

    Scored two({{"low", 0, 10, 1}, {"high", 0, 10, 100}, {"two", 0, 10, 2}});
    RankSearchedPartitions(two.list);
    EXPECT_NEAR(two.Named("low")->dRank, 0.217, 0.001);
    EXPECT_DOUBLE_EQ(two.Named("high")->dRank, 1.0);
    EXPECT_NEAR(two.Named("two")->dRank, 0.151, 0.001);

    Scored matched({{"folders", 0, 10, 10, 2, 5}, {"plain", 0, 10, 115}});
    RankSearchedPartitions(matched.list);
    EXPECT_DOUBLE_EQ(matched.Named("folders")->dRank, matched.Named("plain")->dRank); // 10 + 100 + 5
}

TEST(PartitionScoring, Selection)
{
    struct Case {
        const char* name;
        std::vector<Part> parts;
        uint64_t deviceSectors;
        uint32_t sectorSize;
        const char* order;
    } cases[] = {
        {"all values 0", {{"a", 0, 10, 0}, {"b", 20, 10, 0}}, 1000000, 512, "a b"},
        {"equal ranks overlapping", {{"a", 0, 100, 50}, {"b", 50, 100, 50}}, 1000000, 512, "a* b"},
        {"past the device end", {{"big", 0, 2000000, 100}, {"small", 10, 10, 2}}, 1000000, 512, "big small*"},
        {"four picks moved up in turn",
         {{"p1", 0, 10, 1000}, {"p2", 100, 10, 500}, {"p3", 200, 10, 200}, {"p4", 300, 10, 100}},
         1000000,
         512,
         "p1* p4* p3* p2*"},
        {"whole disk within 16 MiB",
         {{"a", 0, 10, 1000}, {"b", 100, 10, 500}, {"w", 0, 1000000 - 32768, 100}},
         1000000,
         512,
         "a* w*! b*"},
        {"whole disk 16 MiB and a sector off",
         {{"a", 0, 10, 1000}, {"b", 100, 10, 500}, {"w", 0, 1000000 - 32769, 100}},
         1000000,
         512,
         "a* b* w"},
        {"whole disk that nothing speaks for",
         {{"a", 0, 10, 1000}, {"b", 100, 10, 500}, {"w", 30000, 1000000 - 30000, 0}},
         1000000,
         512,
         "a* b* w"},
        {"whole disk already first", {{"w", 0, 1000000, 1000}, {"b", 100, 10, 500}}, 1000000, 512, "w* b"},
        // 4096-byte device sectors: the partition (in 4096-byte sectors) is compared in bytes.
        {"whole disk on 4096-byte sectors",
         {{"a", 0, 10, 1000, 0, 0, 4096}, {"b", 100, 10, 500, 0, 0, 4096}, {"w", 0, 125000 - 4096, 100, 0, 0, 4096}},
         125000,
         4096,
         "a* w*! b*"},
        {"512-byte partition on a 4096-byte device",
         {{"a", 0, 10, 1000, 0, 0, 4096}, {"b", 100, 10, 500, 0, 0, 4096}, {"w", 0, 1000000, 100, 0, 0, 512}},
         125000,
         4096,
         "a* w*! b*"},
        // A volume formatted over: the old one (other file system) with folders of its own is built too; one
        // of the same file system only when the recommended one shows far fewer folders.
        {"formatted over with another file system",
         {{"fat", 0, 100, 100, 3, 0, 512, 1}, {"ntfs", 10, 100, 100, 2, 0, 512, 0}},
         1000000,
         512,
         "fat* ntfs*"},
        {"another file system of its own structures",
         {{"fat", 0, 100, 100, 3, 0, 512, 1}, {"ntfs", 10, 100, 100, 0, 0, 512, 0}},
         1000000,
         512,
         "fat* ntfs*"},
        {"another file system, neither folders nor a high rank",
         {{"fat", 0, 100, 100, 3, 0, 512, 1}, {"ntfs", 10, 100, 2, 0, 0, 512, 0}},
         1000000,
         512,
         "fat* ntfs"},
        {"same file system, as many folders",
         {{"old", 0, 100, 100, 3, 0, 512, 1}, {"new", 10, 100, 100, 2, 0, 512, 1}},
         1000000,
         512,
         "old* new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scored s(c.parts);
        s.RankSortSelect(c.deviceSectors, c.sectorSize);
        EXPECT_EQ(s.Order(), c.order);
    }
}

TEST(PartitionScoring, MovedPartitionsTakeTheRankTheyDisplace)
{
    Scored s({{"p1", 0, 10, 1000}, {"p2", 100, 10, 500}, {"p3", 200, 10, 200}, {"p4", 300, 10, 100}});
    s.RankSortSelect(1000000);
    const double p2 = s.Named("p2")->dRank;
    EXPECT_DOUBLE_EQ(s.Named("p3")->dRank, p2);
    EXPECT_DOUBLE_EQ(s.Named("p4")->dRank, p2);
}

TEST(PartitionScoring, FreeRangeList)
{
    CFreeRangeList free({0, 100});
    free.Take({10, 20});
    EXPECT_TRUE(free.IsFree({0, 10}));
    EXPECT_TRUE(free.IsFree({30, 70}));
    EXPECT_FALSE(free.IsFree({25, 10}));
    free.Take({200, 5}); // not inside: nothing changes
    EXPECT_EQ(free.GetRanges().size(), 2u);
    free.Take({0, 10});
    ASSERT_EQ(free.GetRanges().size(), 1u);
    EXPECT_EQ(free.GetRanges()[0].start, 30u);
}

// A volume formatted over with another layout: the old volume, guessed from its folders, and the present one,
// which its boot sector and table show. Both are built whichever shows more folders: neither the present one's
// live files nor the old one's are dropped unseen. One that overlaps another volume found by its boot sector
// stays a choice of the user, and so does an old layout no folder of its own shows.
TEST(PartitionScoring, ThePresentFatVolumeIsBuiltBesideAnOldOneGuessedFromFolders)
{
    auto fat = [](uint64_t start, uint64_t sectors, uint32_t flags, uint64_t folders) {
        std::unique_ptr<CFATSearchedPartitionInfo> p(NewFATSearchedPartitionInfo(512));
        p->u64StartSector = start;
        p->u64SectorsCount = sectors;
        p->u64DataAreaStartSector = start + 208; // past its reserved sector, two tables and root
        p->u64FoldersMatch = folders;
        p->AddFlags(flags);
        p->u64EvidenceScore = CFATSearchController::EvidenceScore(*p);
        return p;
    };
    const uint32_t bootAndTable = kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2;
    struct Case {
        const char* name;
        uint32_t oldFlags;
        uint64_t oldFolders, presentFolders;
        bool oldRecommended, presentRecommended;
    } cases[] = {
        {"old volume guessed from folders", kFATFlagFromFolders, 12, 1, true, true},
        {"old volume with a boot sector of its own", kFATFlagFAT32Boot | kFATFlagFoundFAT1 | kFATFlagFromFolders, 12, 1,
         true, false},
        {"old volume, as many folders as the present one", kFATFlagFromFolders, 12, 12, true, true},
        {"old volume, fewer folders than the present one", kFATFlagFromFolders, 2, 12, true, true},
        {"old volume, one folder beside many", kFATFlagFromFolders, 1, 40, true, true},
        {"old layout no folder shows", kFATFlagFromFolders, 0, 12, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto present = fat(2111, 81920, bootAndTable, c.presentFolders);
        auto old = fat(2046, 88129, c.oldFlags, c.oldFolders);
        CSearchedPartitionList list{present.get(), old.get()};
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, 200000, 512);
        EXPECT_EQ(bool(old->bRecommended), c.oldRecommended);
        EXPECT_EQ(bool(present->bRecommended), c.presentRecommended);
    }
}

TEST(PartitionScoring, AnNtfsFormattedAgainWithAnotherClusterSizeIsBuiltWithEachSizeItsBootSectorsShow)
{
    struct Ntfs {
        const char* name;
        uint64_t start, evidence;
        uint8_t sectorsPerCluster;
        uint64_t serial; // 0: no boot sector of its own
    };
    const auto order = [](const std::vector<Ntfs>& parts) {
        std::vector<std::unique_ptr<CSearchedNTFSPartitionInfo>> owned;
        CSearchedPartitionList list;
        for (const Ntfs& n : parts) {
            auto p = std::make_unique<CSearchedNTFSPartitionInfo>();
            p->u64StartSector = p->u64DataAreaStartSector = n.start;
            p->u64SectorsCount = 100000;
            p->u64EvidenceScore = n.evidence;
            p->bySectorsPerCluster = n.sectorsPerCluster;
            p->SetSerialNumber(n.serial);
            list.push_back(p.get());
            owned.push_back(std::move(p));
        }
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, 10000000, 512);
        std::string out;
        for (const CSearchedPartitionInfo* p : list)
            for (size_t i = 0; i < owned.size(); ++i)
                if (owned[i].get() == p)
                    out += std::string(out.empty() ? "" : " ") + parts[i].name + (p->bRecommended ? "*" : "");
        return out;
    };
    // The newer volume of 1024-byte clusters, the older one's boot sector copy of 4096-byte clusters: both.
    // Of each size the best only; none of the recommended one's size, none without a boot sector, none that
    // starts elsewhere.
    EXPECT_EQ(order({{"newer", 0, 100, 2, 1},
                     {"older", 0, 10, 8, 2},
                     {"olderAgain", 0, 5, 8, 2},
                     {"same", 0, 8, 2, 3},
                     {"noBoot", 0, 9, 16, 0},
                     {"elsewhere", 50000, 7, 8, 2}}),
              "newer* older* noBoot same elsewhere olderAgain");
    // The other way round: the older volume ranks first by its records, the present one is built beside it.
    EXPECT_EQ(order({{"older", 0, 100, 8, 0}, {"present", 0, 50, 2, 1}}), "older* present*");
}

// A volume made over part of another, both standing with their own tables (boot sector and table, boot sector
// and $MFT, superblock and descriptors): where the later one begins in the other's data both are built, of any
// file system; where it begins among the other's tables, or shows no table of its own, it stays unrecommended.
TEST(PartitionScoring, AVolumeMadeInsideAnotherIsBuiltBesideItWhereBothStandWithTheirTables)
{
    auto ntfs = [](uint64_t start, uint64_t evidence, uint32_t flags) {
        auto p = std::make_unique<CSearchedNTFSPartitionInfo>();
        p->u64StartSector = p->u64DataAreaStartSector = start;
        p->u64SectorsCount = 131064;
        p->u64EvidenceScore = evidence;
        p->bySectorsPerCluster = 8;
        p->SetSerialNumber(start);
        p->AddFlags(flags);
        return p;
    };
    auto fat = [](uint64_t start, uint64_t evidence, uint32_t flags) {
        std::unique_ptr<CFATSearchedPartitionInfo> p(NewFATSearchedPartitionInfo(512));
        p->u64StartSector = start;
        p->u64DataAreaStartSector = start + 208;
        p->u64SectorsCount = 131064;
        p->u64EvidenceScore = evidence;
        p->AddFlags(flags);
        return p;
    };
    const uint32_t bootAndMft = kNtfsEvidenceFirstBootRecord | kNtfsEvidenceMftPair;
    const uint32_t bootAndTable = kFATFlagFAT32Boot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2;
    struct Case {
        const char* name;
        std::unique_ptr<CSearchedPartitionInfo> older, newer;
        bool newerRecommended;
    };
    Case cases[] = {
        {"NTFS in an older NTFS's data", ntfs(2048, 200, bootAndMft), ntfs(67584, 90, bootAndMft), true},
        {"NTFS whose boot sector alone is seen", ntfs(2048, 200, bootAndMft),
         ntfs(67584, 90, kNtfsEvidenceFirstBootRecord), false},
        {"NTFS of records alone", ntfs(2048, 200, bootAndMft), ntfs(67584, 90, kNtfsEvidenceMftPair), false},
        {"older NTFS beginning inside a newer one", ntfs(67584, 200, bootAndMft), ntfs(2048, 90, bootAndMft), true},
        {"FAT32 in an older FAT32's data", fat(2048, 200, bootAndTable), fat(67584, 90, bootAndTable), true},
        {"FAT32 among an older FAT32's tables", fat(2048, 200, bootAndTable), fat(2111, 90, bootAndTable), false},
        {"NTFS in an older FAT32's data", fat(2048, 200, bootAndTable), ntfs(67584, 1, bootAndMft), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSearchedPartitionList list{c.older.get(), c.newer.get()};
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, 400000, 512);
        EXPECT_TRUE(c.older->bRecommended);
        EXPECT_EQ(bool(c.newer->bRecommended), c.newerRecommended);
    }
}

// An ext2 volume made further in over an older one whose copies and folders outrank it: the newer is built
// too where its superblock was checked (made) after every recommended volume it overlaps was last written; of
// two made over the same older one at one start, the newest only. An older one, one of unknown times, and one
// overlapping a volume of another kind stay a choice of the user, unless that one is an NTFS found further in by
// its records alone, its boot sectors gone.
TEST(PartitionScoring, AnExt2MadeOverPartOfAnOlderOneIsBuiltBesideIt)
{
    struct Ext2 {
        const char* name;
        uint64_t start, evidence;
        uint32_t checked, written; // s_lastcheck (mke2fs sets it), s_wtime
        bool fat = false;          // a FAT volume in its place
        uint32_t ntfs = 0;         // an NTFS volume in its place, found by this evidence
    };
    const auto order = [](const std::vector<Ext2>& parts) {
        std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
        CSearchedPartitionList list;
        for (const Ext2& e : parts) {
            std::unique_ptr<CSearchedPartitionInfo> p;
            if (e.fat) {
                p.reset(NewFATSearchedPartitionInfo(512));
            } else if (e.ntfs) {
                auto ntfs = std::make_unique<CSearchedNTFSPartitionInfo>(512);
                ntfs->SetFlags(e.ntfs);
                p = std::move(ntfs);
            } else {
                auto ext = std::make_unique<CExt2SearchedPartitionInfo>();
                ext->Record().s_lastcheck = e.checked;
                ext->Record().s_wtime = e.written;
                p = std::move(ext);
            }
            p->u64StartSector = e.start;
            p->u64SectorsCount = 131072;
            p->u64EvidenceScore = e.evidence;
            list.push_back(p.get());
            owned.push_back(std::move(p));
        }
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, 400000, 512);
        std::string out;
        for (const CSearchedPartitionInfo* p : list)
            for (size_t i = 0; i < owned.size(); ++i)
                if (owned[i].get() == p)
                    out += std::string(out.empty() ? "" : " ") + parts[i].name + (p->bRecommended ? "*" : "");
        return out;
    };
    struct Case {
        const char* what;
        std::vector<Ext2> parts;
        const char* order;
    } cases[] = {
        {"newer made further in",
         {{"older", 2048, 100, 1000, 2000}, {"newer", 73728, 40, 3000, 3500}},
         "older* newer*"},
        {"two made at one start: the newest",
         {{"older", 2048, 100, 1000, 2000}, {"mid", 73728, 40, 2500, 2600}, {"newer", 73728, 30, 3000, 3500}},
         "older* mid newer*"},
        {"made before the other was last written",
         {{"older", 2048, 100, 1000, 4000}, {"newer", 73728, 40, 3000, 3500}},
         "older* newer"},
        {"no time", {{"older", 2048, 100, 1000, 2000}, {"newer", 73728, 40, 0, 0}}, "older* newer"},
        {"over a volume of another kind",
         {{"fat", 2048, 100, 0, 0, true}, {"newer", 73728, 40, 3000, 3500}},
         "fat* newer"},
        {"over the older one and an NTFS found further in by its records alone",
         {{"older", 2048, 100, 1000, 2000},
          {"ntfs", 140000, 90, 0, 0, false, kNtfsEvidenceMftMirr},
          {"newer", 73728, 40, 3000, 3500}},
         "older* ntfs* newer*"},
        {"over the older one and an NTFS found further in by its boot sector",
         {{"older", 2048, 100, 1000, 2000},
          {"ntfs", 140000, 90, 0, 0, false, kNtfsEvidenceLastBootRecord | kNtfsEvidenceMftMirr},
          {"newer", 73728, 40, 3000, 3500}},
         "older* ntfs* newer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(order(c.parts), c.order);
    }
}

// An NTFS of 4096-byte clusters formatted again in place with 512-byte clusters, in a partition made over the end
// of a FAT16 and reaching past it. The newer $MFTMirr lies over the older one's, leaving a lone copy of the older
// $MFT's first record, which, read as a $MFT, places a volume of its own further in. That volume, nothing but the
// record speaking for it, is chosen first only because the newer one overlaps the FAT16 chosen before: the
// newer one is built all the same, and so is the older one its boot sector copy shows at the same start, whatever
// volume stands in the way of both. One that reaches past the newer one over a volume the newer one leaves alone
// is not.
TEST(PartitionScoring, AVolumeOnlyALoneRecordPlacesDoesNotHideTheOnesItOverlaps)
{
    struct Volume {
        const char* name;
        uint64_t start, sectors, evidence;
        uint8_t sectorsPerCluster; // 0: a FAT16
        uint32_t flags;
    };
    const uint32_t fatBootAndTables = kFATFlagFAT16Boot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2;
    const uint32_t newerBoots = kNtfsEvidenceFirstBootRecord | kNtfsEvidenceLastBootRecord | kNtfsEvidenceMftPair;
    const auto order = [](const std::vector<Volume>& volumes) {
        std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
        CSearchedPartitionList list;
        for (const Volume& v : volumes) {
            std::unique_ptr<CSearchedPartitionInfo> p;
            if (v.sectorsPerCluster == 0) {
                std::unique_ptr<CFATSearchedPartitionInfo> fat(NewFATSearchedPartitionInfo(512));
                fat->AddFlags(v.flags);
                fat->u64DataAreaStartSector = v.start + 267;
                p = std::move(fat);
            } else {
                auto ntfs = std::make_unique<CSearchedNTFSPartitionInfo>(512);
                ntfs->SetFlags(v.flags);
                // A serial number is a boot sector's.
                ntfs->SetSerialNumber(
                    v.flags & (kNtfsEvidenceFirstBootRecord | kNtfsEvidenceLastBootRecord) ? v.sectorsPerCluster : 0);
                ntfs->bySectorsPerCluster = v.sectorsPerCluster;
                ntfs->u64DataAreaStartSector = v.start;
                p = std::move(ntfs);
            }
            p->u64StartSector = v.start;
            p->u64SectorsCount = v.sectors;
            p->u64EvidenceScore = v.evidence;
            list.push_back(p.get());
            owned.push_back(std::move(p));
        }
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, 260000, 512);
        std::string out;
        for (const CSearchedPartitionInfo* p : list)
            for (size_t i = 0; i < owned.size(); ++i)
                if (owned[i].get() == p)
                    out += std::string(out.empty() ? "" : " ") + volumes[i].name + (p->bRecommended ? "*" : "");
        return out;
    };
    const Volume fat{"fat", 2048, 131072, 100, 0, fatBootAndTables};
    const Volume lone{"lone", 143320, 43048, 10, 8, kNtfsEvidenceSingleMft};
    const Volume newer{"newer", 102400, 81919, 70, 1, newerBoots};
    const Volume older{"older", 102400, 81912, 10, 8, kNtfsEvidenceLastBootRecord};
    const Volume olderCopy{"olderCopy", 184312, 2056, 10, 8, kNtfsEvidenceFirstBootRecord};
    const Volume further{"further", 143320, 43048, 30, 8, kNtfsEvidenceLastBootRecord | kNtfsEvidenceSingleMft};
    Volume olderPast = older;
    olderPast.name = "olderPast";
    olderPast.sectors = 120000;
    const Volume after{"after", 190000, 60000, 60, 1, newerBoots};
    struct Case {
        const char* what;
        std::vector<Volume> volumes;
        const char* order;
    } cases[] = {
        {"the lone record's volume beside the newer one",
         {fat, lone, newer, older, olderCopy},
         "fat* lone* newer* older* olderCopy"},
        {"a volume further in that stands with its boot sector in the way of both",
         {fat, further, newer, older},
         "fat* further* newer* older*"},
        {"the older one reaching past the newer over another volume",
         {fat, newer, olderPast, after},
         "fat* after* newer* olderPast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(order(c.volumes), c.order);
    }
}

// A FAT32 formatted over an NTFS that began where it begins, both over the head of an older FAT32 further in
// that outranks them: the NTFS, found by the boot sector copy at its end and its records, is built beside the
// older one as a volume of another kind; the present FAT32, whose own boot sector holds the NTFS's first sector
// now, is built too. Where that sector is not known to be the FAT32's (found by its copy alone), or the NTFS
// begins elsewhere among its tables, the FAT32 stays the user's choice.
TEST(PartitionScoring, APresentVolumeWhoseBootSectorTookAFormerOnesFirstSectorIsBuilt)
{
    const auto ntfs = [](uint64_t start, uint32_t flags) {
        auto p = std::make_unique<CSearchedNTFSPartitionInfo>(512);
        p->u64StartSector = p->u64DataAreaStartSector = start;
        p->u64SectorsCount = 131056;
        p->u64EvidenceScore = 60;
        p->bySectorsPerCluster = 16;
        p->SetSerialNumber(7);
        p->SetFlags(flags);
        return p;
    };
    const auto fat = [](uint64_t start, uint64_t sectors, uint64_t evidence, uint64_t folders, uint32_t flags) {
        auto p = Fat32Found(start, sectors, evidence, flags);
        p->u64FoldersMatch = folders;
        return p;
    };
    const uint32_t endCopyAndMft = kNtfsEvidenceLastBootRecord | kNtfsEvidenceMftPair;
    const uint32_t bootAndTables = kFATFlagFAT32Boot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2;
    const uint32_t copyAndTables = kFATFlagFAT32BackupBoot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2;
    struct Case {
        const char* what;
        uint64_t ntfsStart;
        uint32_t presentFlags;
        bool presentRecommended;
    } cases[] = {
        {"NTFS by its end copy where the FAT32's boot sector is", 2048, bootAndTables, true},
        {"NTFS by its end copy, the FAT32 by its copy alone", 2048, copyAndTables, false},
        {"NTFS by its end copy beginning among the FAT32's tables", 2050, bootAndTables, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto older = fat(96256, 81920, 1000, 10, bootAndTables);
        auto present = fat(2048, 131072, 400, 1, c.presentFlags);
        auto former = ntfs(c.ntfsStart, endCopyAndMft);
        CSearchedPartitionList list{older.get(), present.get(), former.get()};
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, 400000, 512);
        EXPECT_TRUE(older->bRecommended);
        EXPECT_TRUE(former->bRecommended);
        EXPECT_EQ(bool(present->bRecommended), c.presentRecommended);
    }
}

// Volumes left out: one that stands on its own (its own boot sector at its first sector with its table) and that
// no recommended volume stands for is told; the same volume seen again (one file system at one start, or a copy
// of a chosen one's boot sector giving its size and cluster size), one found by a boot sector copy or without
// its table, are not.
TEST(PartitionScoring, VolumesLeftOutAreThoseStandingOnTheirOwn)
{
    const auto fat = [](uint64_t start, uint64_t sectors, uint64_t evidence, uint32_t flags, uint8_t cluster = 8) {
        auto p = Fat32Found(start, sectors, evidence, flags);
        p->bySectorsPerCluster = cluster;
        return p;
    };
    const uint32_t bootAndTables = kFATFlagFAT32Boot | kFATFlagFoundFAT1 | kFATFlagFoundFAT2;
    struct Case {
        const char* what;
        uint64_t start, sectors;
        uint32_t flags;
        uint8_t cluster;
        bool leftOut;
    } cases[] = {
        {"a FAT32 among the chosen one's tables", 2111, 131072, bootAndTables, 8, true},
        {"one that overlaps it further in, among its tables", 2600, 200000, bootAndTables, 16, true},
        {"the same start", 2048, 100000, bootAndTables, 16, false},
        {"a copy giving its size and cluster size", 2111, 131072, bootAndTables, 4, false},
        {"found by the backup boot sector", 2111, 131072, kFATFlagFAT32BackupBoot | kFATFlagFoundFAT1, 8, false},
        {"a boot sector without its table", 2111, 131072, kFATFlagFAT32Boot, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto chosen = fat(2048, 131072, 1000, bootAndTables, 4);
        auto other = fat(c.start, c.sectors, 50, c.flags, c.cluster);
        CSearchedPartitionList list{chosen.get(), other.get()};
        RankSearchedPartitions(list);
        SortPartitionsByScore(list);
        SelectRecommendedPartitions(list, 400000, 512);
        ASSERT_TRUE(chosen->bRecommended);
        ASSERT_FALSE(other->bRecommended);
        const std::vector<const CSearchedPartitionInfo*> expected =
            c.leftOut ? std::vector<const CSearchedPartitionInfo*>{other.get()}
                      : std::vector<const CSearchedPartitionInfo*>{};
        EXPECT_EQ(VolumesLeftOut(list), expected);
    }
}
