// Run lists: cursor, merging, stream forms, and the mapping-pair packing with its golden bytes, widths,
// malformed input and random round trips.
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/MappingPairs.h"
#include "filesystems/tree/PackedDataRun.h"

#include "filesystems/tree/tests/TreeTestUtil.h"
#include "tests/support/MemoryRSData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using testsupport::MemoryRSData;

namespace {

// Reads runs through the list's First/Next cursor, so the order compared is the cursor's order.
// Calling it restarts that cursor.
std::vector<DataRun> RunsOf(IDataRunList& list)
{
    std::vector<DataRun> out;
    for (const DataRun* r = list.First(); r; r = list.Next()) out.push_back(*r);
    return out;
}

// Packs the runs through a FAT list and returns the raw mapping-pair bytes. The result is empty
// when PackDataRunList gives null, as it does for no runs.
std::vector<uint8_t> Pack(std::initializer_list<DataRun> runs)
{
    CFATDataRunList list;
    for (const DataRun& r : runs) list.AppendRunCopy(r);
    auto packed = PackDataRunList(&list);
    return packed ? std::vector<uint8_t>(packed->GetBytes().begin(), packed->GetBytes().end()) : std::vector<uint8_t>{};
}

// Returns the code of a CRSException that f throws, or 0 when f returns normally. Any other
// exception passes through.
template <class F>
int CodeOf(F&& f)
{
    try {
        f();
    } catch (const CRSException& e) {
        return e.GetCode();
    }
    return 0;
}

} // namespace

TEST(DataRuns, GoldenMappingPairsAndTheirStreamForm)
{
    // Traced: header 0x11 means one length byte and one offset byte, so length 8 at cluster 0x64 =
    // 100. Header 0x01 is a hole of length 4 with no offset. Header 0x11 with 0x10 and 0xF6 gives
    // length 16 at 100 + (-10) = 90. The final 0 ends the list.
    const std::vector<uint8_t> golden{0x11, 0x08, 0x64, 0x01, 0x04, 0x11, 0x10, 0xF6, 0x00};
    CExt2DataRunList list;
    list.AppendRun(100, 8);
    list.AppendRun(kSparseCluster, 4);
    list.AppendRun(90, 16);
    auto packed = PackDataRunList(&list);
    ASSERT_TRUE(packed);
    EXPECT_EQ(std::vector<uint8_t>(packed->GetBytes().begin(), packed->GetBytes().end()), golden);
    // The length counts the terminating 0.
    EXPECT_EQ(packed->Length(), 9);

    MemoryRSData out = MemoryRSData::Writer();
    packed->Write(&out);
    // The 4-byte little-endian count 9 comes first, then the pairs, then the 2-byte offset 0.
    std::vector<uint8_t> expected{9, 0, 0, 0};
    expected.insert(expected.end(), golden.begin(), golden.end());
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(out.SectionBytes(), expected);

    MemoryRSData in = MemoryRSData::Reader(expected);
    auto back = PackedDataRun::Read(&in);
    ASSERT_TRUE(back);
    std::unique_ptr<IDataRunList> unpacked = back->Unpack();
    ASSERT_TRUE(unpacked);
    // An ext2 list comes back as a non-resident NTFS list because its offset is 0. Its hole reads
    // back with first cluster -1.
    EXPECT_EQ(unpacked->GetRunListType(), kRunListNonResidentNTFS);
    EXPECT_EQ(RunsOf(*unpacked), (std::vector<DataRun>{{100, 8}, {-1, 4}, {90, 16}}));
}

TEST(DataRuns, FieldWidths)
{
    // These are width boundaries: 127 fits one signed byte, but 128 needs two because 0x80 alone
    // reads as -128. Likewise -128 fits one byte and -129 does not. 2^55 needs 8 bytes because 7
    // bytes hold only values below it.
    const std::pair<int64_t, int> signedCases[] = {
        {0, 1},
        {127, 1},
        {128, 2},
        {-1, 1},
        {-128, 1},
        {-129, 2},
        {32767, 2},
        {32768, 3},
        {-32769, 3},
        {INT64_C(1) << 55, 8},
        {(INT64_C(1) << 55) - 1, 7},
        {INT64_MAX, 8},
        {INT64_MIN, 8},
    };
    for (auto [v, w] : signedCases) EXPECT_EQ(MappingPairSignedWidth(v), w) << v;
    // A length with the top bit set needs all 8 bytes; the signed width is not used for it.
    EXPECT_EQ(MappingPairLengthWidth(UINT64_MAX), 8);
    EXPECT_EQ(MappingPairLengthWidth(uint64_t(1) << 63), 8);

    // A zero length still takes one length byte: 0x11, 0x00, offset 5, then the terminator.
    EXPECT_EQ(Pack({{5, 0}}), (std::vector<uint8_t>{0x11, 0x00, 0x05, 0x00}));
    EXPECT_EQ(Pack({{0, 1}}), (std::vector<uint8_t>{0x11, 0x01, 0x00, 0x00}));
    // The second offset is 9 - 10 = -1, a single 0xFF. Length 128 needs two bytes (0x80 0x00)
    // because its signed width is 2, which gives header 0x12.
    EXPECT_EQ(Pack({{10, 1}, {9, 128}}), (std::vector<uint8_t>{0x11, 0x01, 0x0A, 0x12, 0x80, 0x00, 0xFF, 0x00}));
    EXPECT_TRUE(Pack({}).empty());
    EXPECT_EQ(PackDataRunList(nullptr), nullptr);
}

TEST(DataRuns, MalformedPairsStopTheDecode)
{
    // runsKept is how many runs the decoder had appended when it gave up. "header only" fails
    // because 0x11 promises two bytes and none follow.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t runsKept;
    } cases[] = {
        {"length field of 9 bytes", {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 0},
        {"offset field of 9 bytes", {0x91, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 0},
        {"pair past the byte count", {0x11, 0x08, 0x64, 0x21, 0x08, 0x64}, 1},
        {"no terminator", {0x11, 0x08, 0x64}, 1},
        {"header only", {0x11}, 0},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy, so that reading one byte too far is caught by the sanitizer.
        std::vector<uint8_t> bytes(c.bytes);
        std::vector<DataRun> runs;
        EXPECT_FALSE(DecodeMappingPairs(bytes.data(), bytes.size(), runs)) << c.name;
        EXPECT_EQ(runs.size(), c.runsKept) << c.name;
    }
    std::vector<DataRun> runs;
    // The bytes after the terminating 0 are never read.
    const std::vector<uint8_t> good{0x11, 0x08, 0x64, 0x00, 0xFF, 0xFF};
    EXPECT_TRUE(DecodeMappingPairs(good.data(), good.size(), runs));
    EXPECT_EQ(runs, (std::vector<DataRun>{{100, 8}}));

    // The fixed seed makes the junk repeatable. Every decoded run takes at least its own header
    // byte, so the run count cannot exceed the byte count.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> junk(rng() % 40);
        for (uint8_t& b : junk) b = uint8_t(rng());
        std::vector<DataRun> out;
        DecodeMappingPairs(junk.data(), junk.size(), out);
        EXPECT_LE(out.size(), junk.size());
    }
}

TEST(DataRuns, RandomListsSurvivePackAndUnpack)
{
    std::mt19937_64 rng(12345);
    // Each call builds its list afresh, drawing new random values for the rng entries, and then
    // picks one entry by index.
    auto pick = [&](std::initializer_list<uint64_t> choices) { return *(choices.begin() + rng() % choices.size()); };
    for (int i = 0; i < 3000; ++i) {
        CNoneResidentNTFSDataRunList list;
        const int count = 1 + int(rng() % 12);
        for (int r = 0; r < count; ++r) {
            // Shape 0 is a hole, shape 1 a small cluster, and shapes 2 and 3 a random value
            // shifted right by a random amount so that every width occurs. With no shift, the
            // value can be negative as an int64_t.
            const int shape = int(rng() % 4);
            int64_t first;
            if (shape == 0)
                first = kSparseCluster;
            else if (shape == 1)
                first = int64_t(rng() % 1000);
            else
                first = int64_t(rng() >> (rng() % 64));
            // The choices cover the width boundaries 127 and 128, zero, and UINT64_MAX, which
            // needs all 8 length bytes.
            const uint64_t length = pick({0, 1, 127, 128, rng() % 100000, rng(), UINT64_MAX});
            list.AppendRun(first, length);
        }
        auto packed = PackDataRunList(&list);
        ASSERT_TRUE(packed);
        auto unpacked = packed->Unpack();
        ASSERT_TRUE(unpacked);
        // Unpacking must give back every run exactly, holes and 8-byte lengths included.
        ASSERT_EQ(RunsOf(*unpacked), RunsOf(list)) << "list " << i;
        // The form packed in place (bytes kept in the object up to a few runs, beyond on the heap), copied and
        // moved, is the same.
        const std::vector<DataRun> runs = RunsOf(list);
        // Encode builds the bytes without an intermediate list and must match PackDataRunList byte
        // for byte.
        const PackedDataRun encoded = PackedDataRun::Encode(runs);
        PackedDataRun copy = encoded;
        PackedDataRun moved = std::move(copy);
        // Assigning into the moved-from copy checks copy assignment on an emptied record.
        copy = moved;
        for (const PackedDataRun* p : std::initializer_list<const PackedDataRun*>{&encoded, &moved, &copy})
            ASSERT_TRUE(std::ranges::equal(p->GetBytes(), packed->GetBytes())) << "list " << i;
    }
}

TEST(DataRuns, ResidentListsKeepTheirOffsetAndFirstRun)
{
    CResidentNTFSDataRunList list;
    // Going by the expected runs below, SetResident supplies the first run {123456, 1}. The
    // appended {7, 7} is dropped because a resident record unpacks to its first run only.
    list.SetResident(123456, 0x98);
    list.AppendRun(7, 7);
    auto packed = PackDataRunList(&list);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->GetResidentOffset(), 0x98u);
    auto unpacked = packed->Unpack();
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(unpacked->IsResident());
    EXPECT_EQ(unpacked->GetRunListType(), kRunListResidentNTFS);
    EXPECT_EQ(unpacked->GetResidentOffset(), 0x98);
    EXPECT_EQ(RunsOf(*unpacked), (std::vector<DataRun>{{123456, 1}}));

    // A resident record whose bytes decode to nothing has no list.
    EXPECT_EQ(PackedDataRun::FromBytes({0x00}, 0x98)->Unpack(), nullptr);
    // With no run bytes and offset 0, the record has nothing to unpack.
    EXPECT_EQ(PackedDataRun::FromBytes({}, 0)->Unpack(), nullptr);
}

TEST(DataRuns, CursorWalk)
{
    CFATDataRunList list;
    // An empty list has no first run and is already at its end.
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_TRUE(list.IsEnd());
    list.AppendRun(1, 1);
    list.AppendRun(5, 2);
    EXPECT_EQ(*list.First(), (DataRun{1, 1}));
    EXPECT_FALSE(list.IsEnd());
    EXPECT_EQ(*list.Next(), (DataRun{5, 2}));
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_TRUE(list.IsEnd());
    // Next past the end keeps returning null until First rewinds the cursor.
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(*list.First(), (DataRun{1, 1}));
}

TEST(DataRuns, AddRunMergesOnlyContiguousDataOrTwoHoles)
{
    // AddRun merges only when b starts where a ends, or when both are holes. Cluster 0 after a
    // hole is data, so it is not merged. The last case is not merged because UINT64_MAX + 1 would
    // wrap the length.
    struct Case {
        const char* name;
        DataRun a, b;
        std::vector<DataRun> expected;
    } cases[] = {
        {"contiguous", {10, 5}, {15, 3}, {{10, 8}}},
        {"gap", {10, 5}, {16, 3}, {{10, 5}, {16, 3}}},
        {"two holes", {-1, 4}, {-1, 6}, {{-1, 10}}},
        {"hole then data at cluster 0", {-1, 1}, {0, 4}, {{-1, 1}, {0, 4}}},
        {"data at 0 twice", {0, 5}, {0, 3}, {{0, 5}, {0, 3}}},
        {"data then hole", {10, 5}, {-1, 2}, {{10, 5}, {-1, 2}}},
        {"length would wrap", {-1, UINT64_MAX}, {-1, 1}, {{-1, UINT64_MAX}, {-1, 1}}},
    };
    for (const Case& c : cases) {
        CExt2DataRunList list;
        list.AddRun(c.a);
        list.AddRun(c.b);
        EXPECT_EQ(RunsOf(list), c.expected) << c.name;
    }
}

TEST(DataRuns, ListStreamFormsAppendAndBoundTheirCounts)
{
    CFATDataRunList list;
    list.AppendRun(3, 4);
    list.AppendRun(kSparseCluster, 2);
    MemoryRSData out = MemoryRSData::Writer();
    list.Write(&out);
    // That is the 4-byte count plus 16 bytes for each of the two runs.
    EXPECT_EQ(out.SectionBytes().size(), 4u + 2 * 16);
    out.StartReading();
    out.BeginSection(testsupport::kTestSectionGuid);
    CFATDataRunList back;
    // The run already present shows that Read appends after what the list held instead of
    // replacing it.
    back.AppendRun(99, 1);
    back.Read(&out);
    EXPECT_EQ(RunsOf(back), (std::vector<DataRun>{{99, 1}, {3, 4}, {-1, 2}}));

    CResidentNTFSDataRunList resident;
    resident.SetResident(77, 0x40);
    MemoryRSData rout = MemoryRSData::Writer();
    resident.Write(&rout);
    MemoryRSData rin = MemoryRSData::Reader(rout.SectionBytes());
    CResidentNTFSDataRunList rback;
    rback.Read(&rin);
    EXPECT_EQ(rback.GetResidentOffset(), 0x40);
    EXPECT_EQ(rback.GetRecordSector(), 77u);

    // A count of 0xFFFFFFFF is refused with the bad-length code before any run is read.
    MemoryRSData huge = MemoryRSData::Reader({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(CodeOf([&] {
                  CFATDataRunList l;
                  l.Read(&huge);
              }),
              RS_ERROR_BAD_LENGTH);
    // The count says 2 runs but only 3 bytes follow. Unlike PackedDataRun::Read, a list's Read
    // throws on a short stream.
    MemoryRSData shortRuns = MemoryRSData::Reader({2, 0, 0, 0, 1, 2, 3});
    EXPECT_EQ(CodeOf([&] {
                  CFATDataRunList l;
                  l.Read(&shortRuns);
              }),
              RS_ERROR_SHORT_READ);
}

TEST(DataRuns, PackedReadSwallowsShortStreamsButRefusesHugeCounts)
{
    EXPECT_EQ(PackedDataRun::Read(nullptr), nullptr);
    MemoryRSData truncated = MemoryRSData::Reader({9, 0, 0, 0, 0x11, 0x08});
    // Count 9 with only two bytes after it yields null, and CodeOf returning 0 shows nothing was
    // thrown.
    EXPECT_EQ(CodeOf([&] { EXPECT_EQ(PackedDataRun::Read(&truncated), nullptr); }), 0);
    MemoryRSData noOffset = MemoryRSData::Reader({1, 0, 0, 0, 0x00});
    // The run byte is there but the 2-byte offset is missing, which also gives null.
    EXPECT_EQ(PackedDataRun::Read(&noOffset), nullptr);
    // 0x7FFFFFFF is above kMaxStoredLength, so Read throws instead of returning null.
    MemoryRSData huge = MemoryRSData::Reader({0xFF, 0xFF, 0xFF, 0x7F, 0, 0});
    EXPECT_EQ(CodeOf([&] { PackedDataRun::Read(&huge); }), RS_ERROR_BAD_LENGTH);

    // An absent record is written as an empty one and comes back as null.
    MemoryRSData out = MemoryRSData::Writer();
    PackedDataRun::WriteOptional(nullptr, &out);
    EXPECT_EQ(out.SectionBytes(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    MemoryRSData in = MemoryRSData::Reader(out.SectionBytes());
    EXPECT_EQ(PackedDataRun::ReadOptional(&in), nullptr);
    // The whole empty record was consumed, so a following field would be read in step.
    EXPECT_EQ(in.Remaining(), 0u);
}

// The builds' checks decode the packed runs straight into a vector: it must give what the list of
// GetDataRunList gives, and no runs where that list is missing or resident.
TEST(DataRuns, DecodedRunsMatchTheUnpackedList)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes; // empty: no packed runs at all
        uint32_t residentOffset;
    } cases[] = {
        {"no runs", {}, 0},
        {"one run", {0x11, 0x08, 0x64, 0x00}, 0},
        {"a run, a hole, a run back", {0x11, 0x04, 0x64, 0x01, 0x02, 0x11, 0x03, 0xF6, 0x00}, 0},
        {"the terminator only", {0x00}, 0},
        {"a pair cut short", {0x11, 0x08, 0x64, 0x21, 0x08}, 0},
        {"resident data", {0x11, 0x01, 0x20, 0x00}, 0x98},
    };
    for (const Case& c : cases) {
        CRAWFileProperties file;
        // An empty case leaves the properties with no packed runs at all.
        if (!c.bytes.empty()) file.SetPackedRuns(PackedDataRun(c.bytes, c.residentOffset));
        const std::unique_ptr<IDataRunList> list{file.GetDataRunList()};
        // Decoding should succeed only when a list exists and it is not resident; the resident
        // case has offset 0x98.
        const bool nonResident = list && list->GetResidentOffset() == 0;
        // The decode must replace this run, not append after it.
        std::vector<DataRun> decoded{{7, 7}}; // dropped by the decode
        EXPECT_EQ(file.DecodeNonResidentRuns(decoded), nonResident) << c.name;
        // For the truncated pair, the expected runs are whatever the unpacked list holds, not a
        // fixed count.
        const std::vector<DataRun> expected =
            nonResident ? std::vector<DataRun>(list->GetRuns().begin(), list->GetRuns().end()) : std::vector<DataRun>{};
        EXPECT_EQ(decoded, expected) << c.name;
        std::vector<DataRun> viaBase;
        // The free function, reached through the base interface, must agree with the member
        // function of the RAW properties.
        EXPECT_EQ(DecodeNonResidentRuns(static_cast<const IFileProperties&>(file), viaBase), nonResident) << c.name;
        EXPECT_EQ(viaBase, expected) << c.name;
    }
    // Properties of another kind go through their list.
    treetest::TestProperties other("other", 40960, 0x20);
    other.m_runs = {{100, 8}, {kSparseCluster, 2}};
    std::vector<DataRun> runs;
    EXPECT_TRUE(DecodeNonResidentRuns(other, runs));
    EXPECT_EQ(runs, other.m_runs);
    other.m_resident = true;
    other.m_residentOffset = 0x98;
    // A resident list makes the decode fail and empties runs, which still held the two runs from
    // the call above.
    EXPECT_FALSE(DecodeNonResidentRuns(other, runs));
    EXPECT_TRUE(runs.empty());
}
