// The found-partition, search-controller and RAW-hit sections: stored bytes, round trips field by field, the
// kind factory, and damaged sections (every flipped byte and every cut of a stored scan).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/ntfs/CSearchedNTFSPartitionInfo.h"
#include "filesystems/tree/CRawFileList.h"
#include "raw/CRAWSearchController.h"
#include "storage/recoverystate/CRSDataEx.h"
#include "storage/recoverystate/RSScanFactory.h"
#include "storage/recoverystate/RSScanSections.h"
#include "storage/recoverystate/tests/RSStreamFixture.h"
#include "tests/support/TempDir.h"

using namespace rstest;

namespace {

// Appends the low `bytes` bytes of x, least significant first; Put(v, 0x0102, 2) pushes 0x02 then
// 0x01. The tests build their expected payloads with it, so every stored field is expected in
// little-endian order.
void Put(std::vector<uint8_t>& v, uint64_t x, int bytes)
{
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Runs f and gives the code of an IRSException it throws, or 0 when it returns normally.
// Exceptions of other types are not caught and pass on to the test.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const IRSException& e) {
        return e.GetCode();
    }
    return 0;
}

// A state file whose sections go through the plain stream, so that their payloads lie as written.
class PlainState {
    // Declared before path so that it is built first: members start in declaration order, and path
    // is formed from this folder.
    testsupport::TempDir m_dir;

public:
    std::string path = (m_dir / "scan.rdf").string();

    // Creates the file in write mode, sets its kind to 2, lets body write the sections, then
    // closes. A failed ASSERT_TRUE here leaves only this method, not the calling test.
    void Write(const std::function<void(IRSData*)>& body)
    {
        CRSData w(CRSData::kModeWrite);
        ASSERT_TRUE(w.Open(path.c_str(), true));
        w.SetKind(2);
        body(&w);
        w.Close();
    }
    // The payload of the only section.
    std::vector<uint8_t> Payload() const
    {
        // The payload starts after the 132 bytes that come before the first section head and after
        // that 36-byte head, so this holds only while the file has exactly one section.
        const auto all = ReadAll(path);
        return std::vector<uint8_t>(all.begin() + 132 + 36, all.end());
    }
    // A file holding one section of that GUID and payload, for crafted cases.
    void Craft(const RSGuid& guid, const std::vector<uint8_t>& payload)
    {
        Write([&](IRSData* s) {
            s->BeginSection(guid);
            // The write is skipped for an empty payload, so a crafted section can also hold
            // nothing at all.
            if (!payload.empty()) s->Write(payload.data(), unsigned(payload.size()));
            s->EndSection();
        });
    }
    // Gives -1 when the file does not open. Otherwise it gives the code of the exception that body
    // throws, or 0.
    int Read(const std::function<void(IRSData*)>& body) const
    {
        CRSData r(CRSData::kModeRead);
        if (!r.Open(path.c_str(), false)) return -1;
        return CodeOf([&] { body(&r); });
    }
};

// Every field gets a distinct value, so a field that is swapped, dropped or written at the wrong
// width shows up. The data-area start has eight different bytes, which exposes byte-order
// mistakes, and nId is negative, which checks the signed 32-bit field.
CSearchedPartitionInfo MakePlain()
{
    CSearchedPartitionInfo p(4096);
    p.nFileSystemKind = 2;
    p.bySectorsPerCluster = 8;
    p.u64DataAreaStartSector = 0x1122334455667788ull;
    p.u64StartSector = 63;
    p.u64FilesMatch = 7;
    p.u64FoldersMatch = 3;
    p.nId = -5;
    p.u64SectorsCount = 1000000;
    p.u64EvidenceScore = 99;
    p.dRank = 0.75;
    p.bWholeDisk = 1;
    p.bRecommended = 2;
    return p;
}

// bWholeDisk is left out because it is not among the stored bytes; the round-trip test expects it
// back as 0.
void ExpectSameBase(const CSearchedPartitionInfo& a, const CSearchedPartitionInfo& b)
{
    EXPECT_EQ(a.GetKind(), b.GetKind());
    EXPECT_EQ(a.nFileSystemKind, b.nFileSystemKind);
    EXPECT_EQ(a.bySectorsPerCluster, b.bySectorsPerCluster);
    EXPECT_EQ(a.u64DataAreaStartSector, b.u64DataAreaStartSector);
    EXPECT_EQ(a.u64StartSector, b.u64StartSector);
    EXPECT_EQ(a.u64FilesMatch, b.u64FilesMatch);
    EXPECT_EQ(a.u64FoldersMatch, b.u64FoldersMatch);
    EXPECT_EQ(a.nId, b.nId);
    EXPECT_EQ(a.u64SectorsCount, b.u64SectorsCount);
    EXPECT_EQ(a.u64EvidenceScore, b.u64EvidenceScore);
    EXPECT_EQ(a.dRank, b.dRank);
    EXPECT_EQ(a.bRecommended, b.bRecommended);
    EXPECT_EQ(a.nSectorSize, b.nSectorSize);
}

// Saves one record of each partition kind (plain, NTFS, FAT) in one list, checks the plain
// record's bytes and the total length, and then loads the list and compares each record field by
// field.
TEST(RSScanSections, FoundPartitionsStoredBytesAndRoundTripOfEveryKind)
{
    PlainState state;
    const CSearchedPartitionInfo plain = MakePlain();
    CSearchedNTFSPartitionInfo ntfs;
    static_cast<CSearchedPartitionInfo&>(ntfs) = MakePlain();
    ntfs.u64SerialNumber = 0xABCDEF;
    ntfs.nFlags = kNtfsEvidenceMftPair | kNtfsEvidenceFirstBootRecord;
    ntfs.u64MftSector = 4096;
    ntfs.bUseMft = 1;
    CFATSearchedPartitionInfo fat;
    fat.nFileSystemKind = 1;
    fat.u64StartSector = 2048;
    fat.SetReservedSectors(32);
    fat.SetSectorsPerFAT(1009);
    fat.SetClusterCount(129000);
    fat.SetRoot(2);
    fat.AddFlags(kFATFlagUseFAT2);
    // The list holds non-const pointers, so the const plain record is cast only to be put in it;
    // saving does not change it.
    const CSearchedPartitionList list{const_cast<CSearchedPartitionInfo*>(&plain), &ntfs, &fat};
    state.Write([&](IRSData* s) { ASSERT_TRUE(SaveSearchedPartitions(list, s)); });

    // Count, then the plain record byte for byte (kind 3 and its 73 bytes), then the NTFS kind.
    std::vector<uint8_t> golden;
    // The golden bytes are: the count as 8 bytes, the plain kind 3 as 4 bytes, then 73 record
    // bytes. These run from nFileSystemKind (4), sectors per cluster (1), seven 8-byte and one
    // 4-byte numeric field, up to bRecommended and nSectorSize (4 each). The last Put is the NTFS
    // record's kind word, stored as 0.
    Put(golden, 3, 8);
    Put(golden, 3, 4);
    Put(golden, 2, 4);
    Put(golden, 8, 1);
    Put(golden, 0x1122334455667788ull, 8);
    Put(golden, 63, 8);
    Put(golden, 7, 8);
    Put(golden, 3, 8);
    Put(golden, uint32_t(-5), 4);
    Put(golden, 1000000, 8);
    Put(golden, 99, 8);
    double rank = 0.75;
    uint64_t rankBits;
    std::memcpy(&rankBits, &rank, 8);
    // dRank is compared by its raw IEEE bits, taken through memcpy, so the double must be stored
    // bit for bit.
    Put(golden, rankBits, 8);
    Put(golden, 2, 4);
    Put(golden, 4096, 4);
    Put(golden, 0, 4);
    const auto payload = state.Payload();
    ASSERT_GE(payload.size(), golden.size());
    // Only the first 89 bytes are compared exactly, because the NTFS record's length comes from
    // its kStreamSize.
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + long(golden.size())), golden);
    // The total is 8 + (4 + 73) + (4 + kStreamSize) + (4 + 73 + 18), where 18 = 2 + 4×4. The FAT
    // record adds 18 bytes to the shared base.
    EXPECT_EQ(payload.size(), 8 + 4 + 73 + 4 + CSearchedNTFSPartitionInfo::kStreamSize + 4 + 73 +
                                  18); // the FAT record: base, reserved sectors (2), four u32 fields

    // Reading replaces what the list held.
    CSearchedPartitionList loaded{new CSearchedPartitionInfo, new CSearchedPartitionInfo};
    ASSERT_EQ(state.Read([&](IRSData* s) { EXPECT_TRUE(LoadSearchedPartitions(loaded, s)); }), 0);
    ASSERT_EQ(loaded.size(), 3u);
    auto it = loaded.begin();
    ExpectSameBase(**it, plain);
    // bWholeDisk was saved as 1 but is not in the stream, so it comes back 0.
    EXPECT_EQ((*it)->bWholeDisk, 0);
    const auto* ntfsBack = dynamic_cast<CSearchedNTFSPartitionInfo*>(*++it);
    ASSERT_NE(ntfsBack, nullptr);
    ExpectSameBase(*ntfsBack, ntfs);
    EXPECT_EQ(ntfsBack->u64SerialNumber, ntfs.u64SerialNumber);
    EXPECT_EQ(ntfsBack->nFlags, ntfs.nFlags);
    EXPECT_EQ(ntfsBack->u64MftSector, ntfs.u64MftSector);
    EXPECT_EQ(ntfsBack->bUseMft, 1u);
    // The upcase sector was never set on the saved NTFS record; loading gives it kUnknown.
    EXPECT_EQ(ntfsBack->u64UpcaseSector, CSearchedNTFSPartitionInfo::kUnknown);
    const auto* fatBack = dynamic_cast<CFATSearchedPartitionInfo*>(*++it);
    ASSERT_NE(fatBack, nullptr);
    ExpectSameBase(*fatBack, fat);
    EXPECT_EQ(fatBack->GetReservedSectors(), 32);
    EXPECT_EQ(fatBack->GetSectorsPerFAT(), 1009u);
    EXPECT_EQ(fatBack->GetClusterCount(), 129000u);
    EXPECT_EQ(fatBack->GetRoot(), 2u);
    EXPECT_EQ(fatBack->GetFlags(), uint32_t(kFATFlagUseFAT2));
    // The loaded records are allocated by the loader, so the test frees them here.
    DeleteSearchedPartitions(loaded);
}

// An empty partition, controller or hit list is stored as nothing but an 8-byte zero count.
TEST(RSScanSections, EmptyListsAreEightBytesAndReadBackEmpty)
{
    PlainState state;
    state.Write([](IRSData* s) { SaveSearchedPartitions({}, s); });
    EXPECT_EQ(state.Payload(), std::vector<uint8_t>(8, 0));
    // The list starts with one entry to show that loading an empty section clears it.
    CSearchedPartitionList partitions{new CSearchedPartitionInfo};
    EXPECT_EQ(state.Read([&](IRSData* s) { LoadSearchedPartitions(partitions, s); }), 0);
    EXPECT_TRUE(partitions.empty());

    state.Write([](IRSData* s) { SaveSearchControllers({}, s); });
    EXPECT_EQ(state.Payload(), std::vector<uint8_t>(8, 0));
    CRawFileList none;
    state.Write([&](IRSData* s) { SaveRawFileList(&none, s); });
    EXPECT_EQ(state.Payload(), std::vector<uint8_t>(8, 0));
}

// A controller is stored as its 4-byte kind alone. With one RAW controller the payload is exactly
// 12 bytes: the count and then the kind.
TEST(RSScanSections, ScannersRoundTripByKind)
{
    PlainState state;
    CRAWSearchController raw;
    const CSearchControllerList list{&raw};
    state.Write([&](IRSData* s) { ASSERT_TRUE(SaveSearchControllers(list, s)); });
    std::vector<uint8_t> golden;
    Put(golden, 1, 8);
    Put(golden, kSearchControllerRAW, 4);
    EXPECT_EQ(state.Payload(), golden);

    CSearchControllerList loaded;
    ASSERT_EQ(state.Read([&](IRSData* s) { LoadSearchControllers(loaded, s); }), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_NE(dynamic_cast<CRAWSearchController*>(loaded.front()), nullptr);
    DeleteSearchControllers(loaded);
}

// Each hit is stored as 22 bytes: start (8), size (8), file type (4) and analyser type (2). The
// name prefix, extra text and analyser pointer are not stored, so they come back empty or null.
// These hits set no walk flags, and the payload ends with the last hit.
TEST(RSScanSections, RawHitsStoredBytesAndRoundTrip)
{
    PlainState state;
    CRawFileList hits;
    const struct {
        uint64_t start, size;
        int type, analyser;
    } made[] = {{100, 5000, 7, 0x1234}, {0xFFFFFFFF00ull, 1, 1001, -1}, {5, 0, 0, 0xFFFF}};
    for (const auto& m : made) {
        auto* hit = new CRawFileInfo;
        hit->SetStartSector(m.start);
        hit->SetSize(m.size);
        hit->SetFileType(m.type);
        hit->SetAnalyserType(m.analyser);
        hit->SetNamePrefix("prefix");
        hit->SetExtraText("extra");
        hits.Add(hit);
    }
    state.Write([&](IRSData* s) { ASSERT_TRUE(SaveRawFileList(&hits, s)); });
    std::vector<uint8_t> golden;
    Put(golden, 3, 8);
    for (const auto& m : made) {
        Put(golden, m.start, 8);
        Put(golden, m.size, 8);
        Put(golden, uint32_t(m.type), 4);
        Put(golden, uint16_t(m.analyser), 2);
    }
    EXPECT_EQ(state.Payload(), golden);

    std::unique_ptr<CRawFileList> back;
    // LoadRawFileList returns a new list that the caller owns, which here is held by the
    // unique_ptr.
    ASSERT_EQ(state.Read([&](IRSData* s) { back.reset(LoadRawFileList(s)); }), 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetCount(), 3u);
    auto* walk = back->GetIterator();
    size_t i = 0;
    for (walk->First(); !walk->IsDone(); walk->Next(), ++i) {
        const CRawFileInfo* hit = walk->Current();
        EXPECT_EQ(hit->GetStartSector(), made[i].start);
        EXPECT_EQ(hit->GetSize(), made[i].size);
        EXPECT_EQ(hit->GetFileType(), made[i].type);
        // Only 16 bits of the analyser type survive, so -1 is expected back as 0xFFFF, that is
        // 65535.
        EXPECT_EQ(hit->GetAnalyserType(), made[i].analyser & 0xFFFF);
        EXPECT_EQ(hit->GetNamePrefix(), "");
        EXPECT_EQ(hit->GetExtraText(), "");
        EXPECT_EQ(hit->GetAnalyser(), nullptr);
    }
}

// How each hit's walk ended comes back with it: a restored scan tells a damaged or cut file as the scan did and
// takes no file for whole that the scan did not. A list written before the block reads back with none of them
// known; a block that does not fit the list is refused.
TEST(RSScanSections, RawHitsKeepHowTheirWalksEnded)
{
    // All six walk-end bits together. They are used as the last row so that every flag is set on
    // one hit.
    constexpr uint8_t kAll = CRawFileList::kHitEndFound | CRawFileList::kHitCutAtLimit | CRawFileList::kHitDamaged |
                             CRawFileList::kHitHoldsNoFiles | CRawFileList::kHitChecksPutOff |
                             CRawFileList::kHitFailedOwnCheck;
    // One hit per row of flags, from none set to all set, including two pairs that occur together.
    const uint8_t flags[] = {0,
                             CRawFileList::kHitEndFound,
                             CRawFileList::kHitCutAtLimit,
                             CRawFileList::kHitDamaged,
                             CRawFileList::kHitDamaged | CRawFileList::kHitFailedOwnCheck,
                             CRawFileList::kHitEndFound | CRawFileList::kHitHoldsNoFiles,
                             kAll};
    CRawFileList hits;
    for (size_t i = 0; i < std::size(flags); ++i) {
        auto* hit = new CRawFileInfo;
        hit->SetStartSector(10 * i);
        hit->SetSize(1000 + i);
        hit->SetEndFound(flags[i] & CRawFileList::kHitEndFound);
        hit->SetCutAtLimit(flags[i] & CRawFileList::kHitCutAtLimit);
        hit->SetDamaged(flags[i] & CRawFileList::kHitDamaged);
        hit->SetHoldsNoFiles(flags[i] & CRawFileList::kHitHoldsNoFiles);
        hit->SetChecksPutOff(flags[i] & CRawFileList::kHitChecksPutOff);
        hit->SetFailedOwnCheck(flags[i] & CRawFileList::kHitFailedOwnCheck);
        hits.Add(hit);
    }
    PlainState state;
    state.Write([&](IRSData* s) { ASSERT_TRUE(SaveRawFileList(&hits, s)); });
    const std::vector<uint8_t> payload = state.Payload();
    // The hit list takes 8 + 22 × 7 = 162 bytes. Then comes a block of a 4-byte magic, an 8-byte
    // count and one flag byte per hit: 162 + 12 + 7 = 181 bytes.
    const size_t listBytes = 8 + 22 * std::size(flags);
    ASSERT_EQ(payload.size(), listBytes + 4 + 8 + std::size(flags));
    EXPECT_EQ(std::string(payload.begin() + long(listBytes), payload.begin() + long(listBytes) + 4), "SXHF");

    // Rebuilds one flag byte per hit, in list order, from the getters, so the round trip can be
    // compared with the flags that were set.
    auto flagsOf = [](CRawFileList& list) {
        std::vector<uint8_t> out;
        auto* walk = list.GetIterator();
        for (walk->First(); !walk->IsDone(); walk->Next()) {
            const CRawFileInfo* hit = walk->Current();
            out.push_back(uint8_t((hit->GetEndFound() ? CRawFileList::kHitEndFound : 0) |
                                  (hit->GetCutAtLimit() ? CRawFileList::kHitCutAtLimit : 0) |
                                  (hit->GetDamaged() ? CRawFileList::kHitDamaged : 0) |
                                  (hit->GetHoldsNoFiles() ? CRawFileList::kHitHoldsNoFiles : 0) |
                                  (hit->GetChecksPutOff() ? CRawFileList::kHitChecksPutOff : 0) |
                                  (hit->GetFailedOwnCheck() ? CRawFileList::kHitFailedOwnCheck : 0)));
        }
        return out;
    };
    std::unique_ptr<CRawFileList> back;
    ASSERT_EQ(state.Read([&](IRSData* s) { back.reset(LoadRawFileList(s)); }), 0);
    EXPECT_EQ(flagsOf(*back), std::vector<uint8_t>(std::begin(flags), std::end(flags)));

    // Copies the good payload, puts value at offset at when that offset lies inside it (passing
    // payload.size() changes no byte), and then drops cut trailing bytes.
    auto changed = [&](size_t at, uint8_t value, size_t cut = 0) {
        std::vector<uint8_t> v = payload;
        if (at < v.size()) v[at] = value;
        v.resize(v.size() - cut);
        return v;
    };
    const struct Row {
        const char* name;
        std::vector<uint8_t> payload;
        int code;
    } rows[] = {
        {"written before the block", std::vector<uint8_t>(payload.begin(), payload.begin() + long(listBytes)), 0},
        {"another magic", changed(listBytes, 'X'), 2},
        {"a count other than the list's", changed(listBytes + 4, uint8_t(std::size(flags) + 1)), 2},
        {"a bit no walk sets", changed(listBytes + 12, 0x40), 2},
        {"cut inside the flags", changed(payload.size(), 0, 1), 5},
        {"cut inside the head", changed(payload.size(), 0, std::size(flags) + 3), 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlainState crafted;
        // Each row is written as the only raw-hits section of a new file, with the code it must
        // end in.
        crafted.Craft(kRSRawHitsGuid, row.payload);
        std::unique_ptr<CRawFileList> read;
        EXPECT_EQ(crafted.Read([&](IRSData* s) { read.reset(LoadRawFileList(s)); }), row.code);
        if (row.code == 0) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(flagsOf(*read), std::vector<uint8_t>(std::size(flags), 0));
        }
    }
}

TEST(RSScanSections, KindFactory)
{
    // Every known partition kind is created with its own kind and a sector size of 512. Kinds 4
    // and -1 give null.
    for (int kind : {kSearchedPartitionNTFS, kSearchedPartitionFAT, kSearchedPartitionExt2, kSearchedPartitionPlain}) {
        auto p = CreateSearchedPartitionInfo(kind);
        ASSERT_NE(p, nullptr) << kind;
        EXPECT_EQ(p->GetKind(), kind);
        EXPECT_EQ(p->nSectorSize, 512u);
    }
    EXPECT_EQ(CreateSearchedPartitionInfo(4), nullptr);
    EXPECT_EQ(CreateSearchedPartitionInfo(-1), nullptr);
    // The controller factory is checked the same way. Kind 4 and the largest int give null.
    for (int kind : {kSearchControllerNTFS, kSearchControllerFAT, kSearchControllerRAW, kSearchControllerEXT2}) {
        auto controller = CreateSearchController(kind);
        ASSERT_NE(controller, nullptr) << kind;
        EXPECT_EQ(controller->GetKind(), kind);
    }
    EXPECT_EQ(CreateSearchController(4), nullptr);
    EXPECT_EQ(CreateSearchController(0x7FFFFFFF), nullptr);
}

// Crafted sections: unknown kinds and counts out of bounds are code 2 (never read on out of step), short
// sections code 5, missing ones code 7; the list is left empty each time.
TEST(RSScanSections, DamagedSectionsLeaveEmptyLists)
{
    // The payload of one default plain record: the count and kind, then 73 bytes, 85 bytes in all.
    std::vector<uint8_t> plainRecord;
    {
        PlainState s;
        CSearchedPartitionInfo p;
        s.Write([&](IRSData* w) { SaveSearchedPartitions({&p}, w); });
        plainRecord = s.Payload();
    }
    // Builds a section as an 8-byte count followed by the given bytes.
    auto withCount = [](uint64_t count, std::vector<uint8_t> rest) {
        std::vector<uint8_t> v;
        Put(v, count, 8);
        v.insert(v.end(), rest.begin(), rest.end());
        return v;
    };
    // Builds a 4-byte kind followed by zeros, so that a record can be given a kind and a chosen
    // length.
    auto kindThen = [](uint32_t kind, size_t zeros) {
        std::vector<uint8_t> v;
        Put(v, kind, 4);
        v.resize(v.size() + zeros, 0);
        return v;
    };
    // Only the low byte of the count is raised to 2, and one record follows, so the second record
    // is a short read.
    auto twoRecords = plainRecord;
    twoRecords[0] = 2;
    // A count of 2, the good record without its count, then kind 9 with 100 zero bytes. The zeros
    // mean the refusal comes from the kind and not from running out of bytes.
    auto twoRecordsThenUnknown = withCount(2, {});
    twoRecordsThenUnknown.insert(twoRecordsThenUnknown.end(), plainRecord.begin() + 8, plainRecord.end());
    const auto unknown = kindThen(9, 100);
    twoRecordsThenUnknown.insert(twoRecordsThenUnknown.end(), unknown.begin(), unknown.end());

    const struct Row {
        const char* name;
        RSGuid guid;
        std::vector<uint8_t> payload;
        int partitionsCode, controllersCode, hitsCode;
    } rows[] = {
        {"partitions: unknown kind after a good record", kRSFoundPartitionsGuid, twoRecordsThenUnknown, 2, 7, 7},
        {"partitions: count above its bound", kRSFoundPartitionsGuid, withCount(kMaxStoredPartitions + 1, {}), 2, 7, 7},
        {"partitions: count beyond the records", kRSFoundPartitionsGuid, twoRecords, 5, 7, 7},
        {"partitions: record cut short", kRSFoundPartitionsGuid, withCount(1, kindThen(3, 72)), 5, 7, 7},
        {"partitions: count cut short", kRSFoundPartitionsGuid, {1, 0, 0}, 5, 7, 7},
        {"controllers: unknown kind", kRSSearchControllersGuid, withCount(1, kindThen(17, 0)), 7, 2, 7},
        {"controllers: count above its bound", kRSSearchControllersGuid, withCount(~0ull, kindThen(2, 0)), 7, 2, 7},
        {"controllers: count beyond the kinds", kRSSearchControllersGuid, withCount(3, kindThen(2, 0)), 7, 5, 7},
        {"hits: count above its bound", kRSRawHitsGuid, withCount(CRawFileList::kMaxStoredHits + 1, {}), 7, 7, 2},
        {"hits: hit cut short", kRSRawHitsGuid, withCount(1, std::vector<uint8_t>(21, 0)), 7, 7, 5},
        {"hits: count beyond the hits", kRSRawHitsGuid, withCount(1000000, std::vector<uint8_t>(22, 0)), 7, 7, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlainState state;
        state.Craft(row.guid, row.payload);
        // Each list starts filled so that a failed load must also leave it empty. hits stays null
        // because the throw comes before the assignment.
        CSearchedPartitionList partitions{new CSearchedPartitionInfo};
        EXPECT_EQ(state.Read([&](IRSData* s) { LoadSearchedPartitions(partitions, s); }), row.partitionsCode);
        EXPECT_TRUE(partitions.empty());
        CSearchControllerList controllers{new CRAWSearchController};
        EXPECT_EQ(state.Read([&](IRSData* s) { LoadSearchControllers(controllers, s); }), row.controllersCode);
        EXPECT_TRUE(controllers.empty());
        CRawFileList* hits = nullptr;
        EXPECT_EQ(state.Read([&](IRSData* s) { hits = LoadRawFileList(s); }), row.hitsCode);
        EXPECT_EQ(hits, nullptr);
    }
}

// A whole saved scan through the compressed stream, cut at every length and with every byte flipped: each
// load ends in code 2, 5 or 7 or gives data (the same data when the flip lies in compressed bytes: zlib's
// check value catches it first).
TEST(RSScanSections, EveryTruncationAndEveryFlippedByteOfAStoredScan)
{
    testsupport::TempDir dir;
    const std::string path = (dir / "scan.rdf").string();
    CSearchedNTFSPartitionInfo ntfs;
    ntfs.u64StartSector = 2048;
    ntfs.u64SectorsCount = 409600;
    CFATSearchedPartitionInfo fat;
    fat.u64StartSector = 63;
    CSearchedPartitionInfo plain = MakePlain();
    CRAWSearchController raw;
    CRawFileList hits;
    // 40 hits, 8 sectors apart, each 4096 bytes, with file types cycling 1, 2, 3.
    for (int i = 0; i < 40; ++i) {
        auto* hit = new CRawFileInfo;
        hit->SetStartSector(uint64_t(i) * 8);
        hit->SetSize(4096);
        hit->SetFileType(1 + i % 3);
        hits.Add(hit);
    }
    {
        // Written through CRSDataEx, the compressed stream, with the same three sections in the
        // order the loads expect.
        CRSDataEx w(CRSData::kModeWrite);
        ASSERT_TRUE(w.Open(path.c_str(), true));
        w.SetKind(2);
        SaveSearchedPartitions({&ntfs, &fat, &plain}, &w);
        SaveSearchControllers({&raw}, &w);
        SaveRawFileList(&hits, &w);
        w.Close();
    }
    // -1 the file did not open; otherwise a code per section (0 when it loaded).
    struct Outcome {
        // Stays -1 for every section when the file does not open; otherwise each field holds that
        // section's code.
        int partitions = -1, controllers = -1, hits = -1;
        size_t partitionCount = 0, controllerCount = 0, hitCount = 0;
    };
    // Loads all three sections in write order. Each load is wrapped in CodeOf, so a failure in one
    // does not stop the others. Counts are recorded before each list is freed.
    auto load = [](const std::string& file) {
        Outcome o;
        CRSDataEx r(CRSData::kModeRead);
        if (!r.Open(file.c_str(), false)) return o;
        CSearchedPartitionList partitions;
        o.partitions = CodeOf([&] { LoadSearchedPartitions(partitions, &r); });
        o.partitionCount = partitions.size();
        DeleteSearchedPartitions(partitions);
        CSearchControllerList controllers;
        o.controllers = CodeOf([&] { LoadSearchControllers(controllers, &r); });
        o.controllerCount = controllers.size();
        DeleteSearchControllers(controllers);
        std::unique_ptr<CRawFileList> list;
        o.hits = CodeOf([&] { list.reset(LoadRawFileList(&r)); });
        o.hitCount = list ? list->GetCount() : 0;
        return o;
    };
    const Outcome good = load(path);
    ASSERT_EQ(good.partitions, 0);
    ASSERT_EQ(good.controllers, 0);
    ASSERT_EQ(good.hits, 0);
    ASSERT_EQ(good.partitionCount, 3u);
    ASSERT_EQ(good.controllerCount, 1u);
    ASSERT_EQ(good.hitCount, 40u);

    const auto bytes = ReadAll(path);
    // Where each section's head starts, from the stored lengths.
    std::vector<size_t> sectionAt;
    // Walks the section heads starting at offset 132. Each head holds the payload length as 4
    // little-endian bytes at head offset 32, and the next head follows 36 + length bytes later; a
    // head at 132 with length 200 puts the next at 368.
    for (size_t at = 132; at + 36 <= bytes.size();) {
        sectionAt.push_back(at);
        // The top byte is widened to size_t before the shift by 24, because a byte promoted to int
        // and shifted that far can overflow int.
        at += 36 + (bytes[at + 32] | bytes[at + 33] << 8 | bytes[at + 34] << 16 | size_t(bytes[at + 35]) << 24);
    }
    ASSERT_EQ(sectionAt.size(), 3u);

    const std::string bad = (dir / "bad.rdf").string();
    WriteAll(bad, bytes);
    // One descriptor is used to damage and repair the copy in place with pwrite, so the file is
    // not rewritten for each byte.
    const int fd = ::open(bad.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto allowed = [](int code) { return code == 0 || code == 2 || code == 5 || code == 7; };
    for (size_t at = 0; at < bytes.size(); ++at) {
        // XOR with 0xFF flips every bit. The byte is restored right after the load, so each pass
        // has exactly one damaged byte.
        const uint8_t flipped = uint8_t(bytes[at] ^ 0xFF);
        ASSERT_EQ(::pwrite(fd, &flipped, 1, off_t(at)), 1);
        const Outcome o = load(bad);
        ASSERT_EQ(::pwrite(fd, &bytes[at], 1, off_t(at)), 1);
        // A flip in the first 132 bytes must make Open fail, so no section is read.
        if (at < 132) {
            ASSERT_EQ(o.partitions, -1) << at;
            continue;
        }
        // Any other flip may make a section fail only with 2, 5 or 7. A section that loads must
        // have its full count.
        ASSERT_TRUE(allowed(o.partitions) && allowed(o.controllers) && allowed(o.hits)) << at;
        if (o.partitions == 0) {
            EXPECT_EQ(o.partitionCount, 3u) << at;
        }
        if (o.controllers == 0) {
            EXPECT_EQ(o.controllerCount, 1u) << at;
        }
        if (o.hits == 0) {
            EXPECT_EQ(o.hitCount, 40u) << at;
        }
    }
    // Cuts from size − 1 down to 0; the post-decrement tests before it lowers cut. Because each
    // cut is shorter than the last, the file never has to be restored.
    for (size_t cut = bytes.size(); cut-- > 0;) {
        ASSERT_EQ(::ftruncate(fd, off_t(cut)), 0);
        const Outcome o = load(bad);
        if (cut < 132) {
            ASSERT_EQ(o.partitions, -1) << cut;
            continue;
        }
        // A section whose head is whole but whose payload is cut is a short read; one whose head is cut is gone.
        auto expected = [&](size_t section) {
            // With heads at H0, H1 and H2, a cut below Hn + 36 loses section n's head (7). A cut
            // before the next head, or before the file's end for the last section, cuts its
            // payload (5). Any longer cut leaves the section whole (0).
            return cut < sectionAt[section] + 36                                     ? 7
                   : cut < (section + 1 < 3 ? sectionAt[section + 1] : bytes.size()) ? 5
                                                                                     : 0;
        };
        ASSERT_EQ(o.partitions, expected(0)) << cut;
        ASSERT_EQ(o.controllers, expected(1)) << cut;
        ASSERT_EQ(o.hits, expected(2)) << cut;
    }
    ::close(fd);
}

} // namespace
