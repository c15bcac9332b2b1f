// Found-partition records, scan statistics and the choice of the scanner that builds a partition's tree.
#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/common/CSearchedPartitionInfo.h"
#include "filesystems/common/IFileSystemSearchController.h"

#include "filesystems/tree/CFileNode.h"
#include "tests/support/MemoryRSData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testsupport;

// Given sizes of 0, 100 and 1000 become 512, while 1024 and 4096 are kept.
TEST(SearchedPartitionInfo, SectorSizeAndStartValues)
{
    for (unsigned given : {0u, 100u, 1000u}) EXPECT_EQ(CSearchedPartitionInfo(given).nSectorSize, 512u) << given;
    EXPECT_EQ(CSearchedPartitionInfo(4096).nSectorSize, 4096u);
    EXPECT_EQ(CSearchedPartitionInfo(1024).nSectorSize, 1024u);
    const CSearchedPartitionInfo fresh;
    EXPECT_EQ(fresh.GetKind(), kSearchedPartitionPlain);
    EXPECT_EQ(fresh.nFileSystemKind, kFsKindNone);
    EXPECT_EQ(fresh.u64EvidenceScore, 1u);
    EXPECT_EQ(fresh.dRank, 0.0);
    EXPECT_EQ(fresh.bWholeDisk, 0);
    EXPECT_EQ(fresh.bRecommended, 0);
}

// Save must write exactly kStreamSize bytes. Single offsets are checked as well: the sector size
// is read low byte first, so 4096 = 0x1000 gives bytes[69] = 0x00 and bytes[70] = 0x10.
TEST(SearchedPartitionInfo, StreamFormHoldsTwelveFieldsIn73Bytes)
{
    CSearchedPartitionInfo p(4096);
    p.nFileSystemKind = kFsKindFat32;
    p.bySectorsPerCluster = 64;
    p.u64DataAreaStartSector = 0x1122334455;
    p.u64StartSector = 2048;
    p.u64FilesMatch = 17;
    p.u64FoldersMatch = 4;
    p.nId = 9;
    p.u64SectorsCount = 1ull << 33;
    p.u64EvidenceScore = 250;
    p.dRank = 0.75;
    p.bRecommended = 2;
    p.bWholeDisk = 1;

    MemoryRSData out = MemoryRSData::Writer();
    p.Save(&out);
    const auto bytes = out.SectionBytes();
    ASSERT_EQ(bytes.size(), CSearchedPartitionInfo::kStreamSize);
    EXPECT_EQ(bytes[4], 64);                     // sectors per cluster as one byte, right after the kind
    EXPECT_EQ(bytes[37], 9);                     // the id follows the two match counters
    EXPECT_EQ(bytes[69] | bytes[70] << 8, 4096); // sector size last

    MemoryRSData in = MemoryRSData::Reader(bytes);
    CSearchedPartitionInfo q;
    // bWholeDisk is set to 1 before Load and expected back at 0, so Load clears this field, which
    // the stream does not hold.
    q.bWholeDisk = 1;
    q.Load(&in);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(q.nFileSystemKind, p.nFileSystemKind);
    EXPECT_EQ(q.bySectorsPerCluster, p.bySectorsPerCluster);
    EXPECT_EQ(q.u64DataAreaStartSector, p.u64DataAreaStartSector);
    EXPECT_EQ(q.GetStartSector(), 2048u);
    EXPECT_EQ(q.u64FilesMatch, 17u);
    EXPECT_EQ(q.u64FoldersMatch, 4u);
    EXPECT_EQ(q.nId, 9);
    EXPECT_EQ(q.GetTotalSectors(), 1ull << 33);
    EXPECT_EQ(q.u64EvidenceScore, 250u);
    EXPECT_EQ(q.dRank, 0.75);
    EXPECT_EQ(q.bRecommended, 2);
    EXPECT_EQ(q.nSectorSize, 4096u);
    EXPECT_EQ(q.bWholeDisk, 0); // not stored

    // Only 40 of the bytes are given: Load throws CRSException.
    MemoryRSData cut = MemoryRSData::Reader({bytes.begin(), bytes.begin() + 40});
    EXPECT_THROW(CSearchedPartitionInfo().Load(&cut), CRSException);
}

TEST(SearchContracts, FreshRecordsAndStatistics)
{
    const CLostPartitionRecord lost;
    EXPECT_EQ(lost.nFileSystemKind, kFsKindNone);
    EXPECT_EQ(lost.szLabel[0], 0);
    EXPECT_EQ(lost.u64StartSector, 0u);
    EXPECT_EQ(lost.u64SectorCount, 0u);
    EXPECT_EQ(lost.pDevice, nullptr);

    CIntelligentSearchStatistics s;
    s.NTFSFileRecords = 5;
    s.TotalFilesFound = 8;
    s.BlockCounters[3] = 2;
    // Get(5) reads NTFSFileRecords, Get(7) reads TotalFilesFound, and Get(11) reads
    // BlockCounters[3], so the block counters start at index 8.
    EXPECT_EQ(s.Get(5), 5);
    EXPECT_EQ(s.Get(7), 8);
    EXPECT_EQ(s.Get(11), 2);
    EXPECT_EQ(s.Get(16), 0);
    // Only the block counters are cleared; NTFSFileRecords keeps its 5.
    s.ClearBlockCounters();
    EXPECT_EQ(s.Get(11), 0);
    EXPECT_EQ(s.Get(5), 5);
    EXPECT_STREQ(kIntelligentSearchStatisticsLabels[4], "NTFS Boot Records");
}

namespace {

// Test scanner: it records the hit list it was given and the index it was last asked to build,
// hands back m_verdict as the result, and returns no tree when m_buildsNone is set.
class FakeController : public IFileSystemSearchController {
public:
    FakeController(int kind, std::vector<int> fsKinds) : m_kind(kind), m_fsKinds(std::move(fsKinds)) {}
    void SetDevice(IStorageDevice*) override {}
    void SetBlockSectors(int) override {}
    void BeginSearch() override {}
    int AnalyzeBlock(uint64_t, uint64_t, CIntelligentSearchStatistics*) override { return 1; }
    void GetSearchedPartitions(CSearchedPartitionList&) override {}
    void SetRawFileList(CRawFileList* hits) override { m_hits = hits; }
    void SaveState(IRSData*) override {}
    void LoadState(IRSData*) override {}
    int GetKind() const override { return m_kind; }
    // A tree (a stand-in, never used as one) with the verdict set, or none with it.
    CFileSystemNode* BuildDirectoryTree(CSearchedPartitionInfo*, IStorageDevice*, int index, IDIRBuildCallback*,
                                        bytes::ParseResult* result) override
    {
        m_builtIndex = index;
        if (result) *result = m_verdict;
        return m_buildsNone ? nullptr : reinterpret_cast<CFileSystemNode*>(&m_builtIndex);
    }
    bool IsFileSystemSupported(int kind) const override
    {
        return std::find(m_fsKinds.begin(), m_fsKinds.end(), kind) != m_fsKinds.end();
    }

    int m_kind;
    std::vector<int> m_fsKinds;
    CRawFileList* m_hits = nullptr;
    // -1 means BuildDirectoryTree was never called on this scanner.
    int m_builtIndex = -1;
    bytes::ParseResult m_verdict;
    bool m_buildsNone = false;
};

// Forwards to the interface's own defaults, so the tests exercise those: no kind supported, no
// tree, Corrupt.
class RawOnly : public FakeController {
public:
    RawOnly() : FakeController(kSearchControllerRAW, {}) {}
    // The base operations: builds no tree, supports no kind.
    CFileSystemNode* BuildDirectoryTree(CSearchedPartitionInfo* p, IStorageDevice* d, int i, IDIRBuildCallback* c,
                                        bytes::ParseResult* result) override
    {
        return IFileSystemSearchController::BuildDirectoryTree(p, d, i, c, result);
    }
    bool IsFileSystemSupported(int kind) const override
    {
        return IFileSystemSearchController::IsFileSystemSupported(kind);
    }
};

} // namespace

TEST(SearchContracts, DispatchReachesTheFirstScannerOfTheKind)
{
    FakeController fat(kSearchControllerFAT, {kFsKindFat12, kFsKindFat16, kFsKindFat32});
    FakeController ntfs(kSearchControllerNTFS, {kFsKindNtfs});
    FakeController ext2(kSearchControllerEXT2, {kFsKindExt2, kFsKindExt3});
    RawOnly raw;
    // The null entry between fat and ntfs must be skipped, and fat, which is asked first, must be
    // passed over for NTFS.
    const CSearchControllerList list = {&fat, nullptr, &ntfs, &ext2, &raw};

    CSearchedPartitionInfo p;
    p.nFileSystemKind = kFsKindNtfs;
    bytes::ParseResult result;
    // The verdict from the scanner comes back unchanged together with its tree.
    ntfs.m_verdict.Merge(bytes::ParseStatus::IoFailure); // a partial tree
    EXPECT_NE(DispatchBuildDirectory(list, &p, nullptr, 3, nullptr, &result), nullptr);
    EXPECT_EQ(result.status, bytes::ParseStatus::IoFailure);
    EXPECT_EQ(ntfs.m_builtIndex, 3);
    // fat was asked whether it supports NTFS but never built anything.
    EXPECT_EQ(fat.m_builtIndex, -1);
    p.nFileSystemKind = kFsKindExt3;
    EXPECT_NE(DispatchBuildDirectory(list, &p, nullptr, 1, nullptr, &result), nullptr);
    // Ok here also shows that the IoFailure from the previous call was cleared.
    EXPECT_EQ(result.status, bytes::ParseStatus::Ok);
    EXPECT_EQ(ext2.m_builtIndex, 1);
    // A scanner that builds nothing yet says Ok is not believed.
    ext2.m_buildsNone = true;
    // ext2's m_verdict is still the default Ok, so the Corrupt comes from the dispatch itself.
    EXPECT_EQ(DispatchBuildDirectory(list, &p, nullptr, 1, nullptr, &result), nullptr);
    EXPECT_EQ(result.status, bytes::ParseStatus::Corrupt);
    // No scanner for the kind, no partition, a scanner that builds none: no tree, Corrupt.
    p.nFileSystemKind = kFsKindNone;
    // Kind none is tried against the full list and against a list holding only the raw scanner;
    // neither builds, so both give Corrupt.
    for (const CSearchControllerList& scanners : {list, CSearchControllerList{&raw}}) {
        result = {};
        EXPECT_EQ(DispatchBuildDirectory(scanners, &p, nullptr, 0, nullptr, &result), nullptr);
        EXPECT_EQ(result.status, bytes::ParseStatus::Corrupt);
    }
    // A null partition with no result pointer: no scanner is asked, and null comes back.
    EXPECT_EQ(DispatchBuildDirectory(list, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
    p.nFileSystemKind = kFsKindFat12;
    EXPECT_EQ(raw.BuildDirectoryTree(&p, nullptr, 0, nullptr, &result), nullptr);
    EXPECT_EQ(result.status, bytes::ParseStatus::Corrupt);

    // The address of p serves only as a pointer value to compare; it is never followed.
    auto* hits = reinterpret_cast<CRawFileList*>(&p);
    SetControllersRawFileList(list, hits);
    // Both the first scanner and the last one get the same pointer; the null entry in between is
    // passed over.
    EXPECT_EQ(fat.m_hits, hits);
    EXPECT_EQ(raw.m_hits, hits);
}
