// FAT copies: loading bounds, signatures, chain checks and next-cluster values of the three widths.
#include "filesystems/fat/FATStructures.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/fat/tests/FATTestBytes.h"
#include "core/devices/CReadLossScope.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using fattest::Put16;
using fattest::Put32;

namespace {

// A FAT16 copy of `sectors` sectors with the given links (cluster -> next); everything else free.
std::vector<uint8_t> Fat16Bytes(const std::map<uint32_t, uint16_t>& links, uint32_t sectors = 12)
{
    std::vector<uint8_t> t(sectors * 512, 0);
    Put16(&t[0], 0xFFF8);
    Put16(&t[2], 0xFFFF);
    for (auto [c, v] : links) Put16(&t[c * 2], v);
    return t;
}

std::vector<uint8_t> Fat32Bytes(const std::map<uint32_t, uint32_t>& links, uint32_t sectors = 256)
{
    std::vector<uint8_t> t(sectors * 512, 0);
    Put32(&t[0], 0x0FFFFFF8);
    Put32(&t[4], 0x0FFFFFFF);
    for (auto [c, v] : links) Put32(&t[c * 4], v);
    return t;
}

} // namespace

TEST(FATTables, Fat16ChainChecks)
{
    struct Case {
        const char* what;
        std::map<uint32_t, uint16_t> links;
        uint64_t faults;
    };
    const Case cases[] = {
        {"a chain and a lone cluster", {{3, 4}, {4, 5}, {5, 0xFFFF}, {9, 0xFFF8}}, 0},
        {"a chain running backwards", {{10, 9}, {9, 8}, {8, 7}, {7, 0xFFFF}}, 0},
        {"bad cluster mark", {{3, 0xFFF7}}, 0},
        {"5 and 9 both lead to 7", {{5, 7}, {9, 7}, {7, 0xFFFF}}, 1},
        {"6 leads to itself", {{6, 6}}, 1},
        {"loop of three", {{20, 21}, {21, 22}, {22, 20}}, 3},
        {"a loop beside a good chain", {{3, 0xFFFF}, {30, 31}, {31, 30}}, 2},
        {"value 1", {{4, 1}}, 1},
        {"past the table", {{4, 0xFFF0}}, 1},
        // A free entry far off set to a cluster in the middle of a file's chain (one stray link).
        {"a stray link into a chain", {{12, 13}, {13, 14}, {14, 0xFFFF}, {3000, 13}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CFAT16Table table(Fat16Bytes(c.links), 512);
        EXPECT_EQ(table.GetFaultCount(), c.faults);
        // A few faults do not cost the table.
        EXPECT_TRUE(table.IsValid());
    }
    // The stray link leaves the chain it points into as it was.
    const CFAT16Table stray(Fat16Bytes({{12, 13}, {13, 14}, {14, 0xFFFF}, {3000, 13}}), 512);
    EXPECT_EQ(stray.GetNextCluster(12), 13u);
    EXPECT_EQ(stray.GetNextCluster(13), 14u);

    // Bytes that merely start like a table: most entries point nowhere sound.
    std::map<uint32_t, uint16_t> garbage;
    for (uint32_t c = 2; c < 200; ++c) garbage[c] = uint16_t(c * 37 % 5 == 0 ? c : 0xFFF0 - c);
    EXPECT_FALSE(CFAT16Table(Fat16Bytes(garbage), 512).IsValid());
    // Many faults beside many chains in use are still few.
    std::map<uint32_t, uint16_t> busy;
    for (uint32_t c = 2; c < 2000; ++c) busy[c] = uint16_t(c + 1 < 2000 ? c + 1 : 0xFFFF);
    for (uint32_t c = 2100; c < 2130; ++c) busy[c] = 500;
    EXPECT_EQ(CFAT16Table(Fat16Bytes(busy), 512).GetFaultCount(), 30u);
    EXPECT_TRUE(CFAT16Table(Fat16Bytes(busy), 512).IsValid());

    auto noSignature = Fat16Bytes({});
    noSignature[0] = 0xF5; // no media descriptor

    EXPECT_FALSE(CFAT16Table(noSignature, 512).IsValid());
}

TEST(FATTables, Fat16NextClusterValues)
{
    CFAT16Table t(Fat16Bytes({{3, 4}, {4, 0xFFF7}, {5, 0xFFF8}, {6, 0xFFFF}}), 512);
    ASSERT_TRUE(t.IsLoaded());
    EXPECT_EQ(t.GetEntryCount(), 12u * 256);
    EXPECT_EQ(t.GetNextCluster(3), 4u);
    EXPECT_EQ(t.GetNextCluster(4), fat::kBadCluster);
    EXPECT_EQ(t.GetNextCluster(5), fat::kEndOfChain);
    EXPECT_EQ(t.GetNextCluster(6), fat::kEndOfChain);
    EXPECT_EQ(t.GetNextCluster(12 * 256), 0u);
}

TEST(FATTables, Fat32MasksTheReservedUpperBits)
{
    CFAT32Table t(Fat32Bytes({{2, 0xF0000003}, {3, 0xFFFFFFFF}, {4, 0x10000005}, {5, 0x0FFFFFF8}}), 512);
    EXPECT_TRUE(t.IsValid());
    EXPECT_EQ(t.GetNextCluster(2), 3u);
    EXPECT_EQ(t.GetNextCluster(3), 0x0FFFFFFFu);
    EXPECT_EQ(t.GetNextCluster(4), 5u);
    EXPECT_TRUE(fat::IsChainEnd(t.GetNextCluster(5)));
    EXPECT_EQ(t.GetNextCluster(256 * 128), 0u);

    EXPECT_EQ(CFAT32Table(Fat32Bytes({{7, 7}}), 512).GetFaultCount(), 1u);
    EXPECT_EQ(CFAT32Table(Fat32Bytes({{7, 8}, {9, 8}}), 512).GetFaultCount(), 1u);
}

TEST(FATTables, Fat12NibblesAndMarks)
{
    std::vector<uint8_t> t(9 * 512, 0);
    t[0] = 0xF0;
    t[1] = 0xFF;
    t[2] = 0xFF;
    auto put12 = [&](uint32_t c, uint16_t v) {
        const size_t at = c * 3 / 2;
        uint16_t w = uint16_t(t[at] | t[at + 1] << 8);
        w = (c & 1) ? uint16_t((w & 0x000F) | v << 4) : uint16_t((w & 0xF000) | v);
        t[at] = uint8_t(w);
        t[at + 1] = uint8_t(w >> 8);
    };
    put12(2, 3);
    put12(3, 0xABC);
    put12(4, 0xFF7);
    put12(5, 0xFFF);
    put12(6, 0xFF8);
    CFAT12Table table(t, 512);
    EXPECT_TRUE(table.IsValid());
    EXPECT_EQ(table.GetNextCluster(2), 3u);
    EXPECT_EQ(table.GetNextCluster(3), 0xABCu); // odd: upper twelve bits of the word
    EXPECT_EQ(table.GetNextCluster(4), fat::kBadCluster);
    EXPECT_EQ(table.GetNextCluster(5), fat::kEndOfChain);
    EXPECT_EQ(table.GetNextCluster(6), fat::kEndOfChain);
    EXPECT_EQ(table.GetNextCluster(3071), 0u); // its word would end past the table
    EXPECT_EQ(table.GetNextCluster(0xFFFFFFFF), 0u);

    std::vector<uint8_t> noSig = t;
    noSig[1] = 0x00;
    EXPECT_FALSE(CFAT12Table(noSig, 512).IsValid());
    // mkfs.fat lengthens the tables until the data area begins on a cluster boundary: a FAT12 of 2048 clusters
    // of 32 KiB on 4096-byte sectors (`mkfs.fat -F 12 -S 4096 -s 8`) keeps copies of 8 such sectors.
    std::vector<uint8_t> padded(64 * 512, 0);
    std::copy(t.begin(), t.begin() + 512, padded.begin());
    const CFAT12Table aligned(padded, 512);
    EXPECT_TRUE(aligned.IsValid());
    EXPECT_EQ(aligned.GetNextCluster(3), 0xABCu);
    // Past what 4085 12-bit entries, a 4096-byte sector of rounding and a cluster of at most 512 KiB can fill.
    EXPECT_TRUE(CFAT12Table(std::vector<uint8_t>(1044 * 512, 0xFF), 512).IsLoaded());
    EXPECT_FALSE(CFAT12Table(std::vector<uint8_t>(1045 * 512, 0xFF), 512).IsLoaded());
}

TEST(FATTables, LoadBoundsAndFallbackToTheSecondCopy)
{
    // A FAT32 copy of 255 sectors (a small FAT32 volume, or one of large clusters) is read whole; one that
    // would run past the device is not read, and a build then answers 0.
    testsupport::MemoryDevice dev(2000);
    auto copy = Fat32Bytes({{2, 3}, {3, 0x0FFFFFFF}}, 255);
    dev.Write(32 * 512, copy.data(), copy.size());
    dev.Write((32 + 255) * 512, copy.data(), copy.size());

    CFAT32Table small(&dev, 32, 255);
    EXPECT_TRUE(small.IsLoaded());
    EXPECT_TRUE(small.IsValid());
    EXPECT_EQ(CreateDoubleFATTable(&dev, 32, 2, 255, true, true)->GetNextCluster(2), 3u);
    CFAT32Table pastEnd(&dev, 32, 1969);
    EXPECT_FALSE(pastEnd.IsLoaded());
    EXPECT_EQ(CreateDoubleFATTable(&dev, 32, 2, 1969, true, false)->GetNextCluster(2), 0u);

    // A FAT32 copy longer than 128,000 sectors (a volume past 16 GiB at 512-byte clusters) is read whole.
    testsupport::MemoryDevice big(130000);
    auto longCopy = Fat32Bytes({{2, 3}, {3, 0x0FFFFFFF}, {16000000, 16000001}, {16000001, 0x0FFFFFFF}}, 129000);
    big.Write(0, longCopy.data(), longCopy.size());
    auto longTable = CreateDoubleFATTable(&big, 0, 2, 129000, true, false);
    ASSERT_NE(longTable->GetFirstCopy(), nullptr);
    EXPECT_EQ(longTable->GetNextCluster(16000000), 16000001u);

    // A FAT16 copy of every cluster number, lengthened by mkfs.fat to put the data area on a 64 KiB cluster
    // boundary, is read whole; one longer still than a cluster of 512 KiB more is not.
    auto aligned = Fat16Bytes({{2, 3}, {3, 0xFFFF}, {65000, 0xFFFF}}, 384);
    const CFAT16Table longFat16(aligned, 512);
    EXPECT_TRUE(longFat16.IsValid());
    EXPECT_EQ(longFat16.GetNextCluster(65000), fat::kEndOfChain);
    EXPECT_FALSE(CFAT16Table(std::vector<uint8_t>(1289 * 512, 0), 512).IsLoaded());

    // FAT16: first copy with a fault (a loop), second sound; the second is read only when the first is not
    // sound, and the sound one is taken. Alone, the first is still read.
    testsupport::MemoryDevice dev16(200);
    auto bad = Fat16Bytes({{5, 6}, {6, 5}});
    auto good = Fat16Bytes({{5, 6}, {6, 0xFFFF}});
    dev16.Write(1 * 512, bad.data(), bad.size());
    dev16.Write(13 * 512, good.data(), good.size());
    auto fallback = CreateDoubleFATTable(&dev16, 1, 1, 12, true, true);
    EXPECT_EQ(fallback->GetFirstCopy(), nullptr);
    ASSERT_NE(fallback->GetSecondCopy(), nullptr);
    EXPECT_EQ(fallback->GetNextCluster(5), 6u);
    EXPECT_EQ(fallback->GetNextCluster(6), fat::kEndOfChain);
    EXPECT_EQ(CreateDoubleFATTable(&dev16, 1, 1, 12, true, false)->GetNextCluster(5), 6u);
    EXPECT_EQ(CreateDoubleFATTable(&dev16, 1, 1, 12, false, false)->GetNextCluster(5), 0u);
    EXPECT_EQ(CreateDoubleFATTable(&dev16, 1, 7, 12, true, true)->GetNextCluster(5), 0u);

    dev16.ResetCounters();
    auto firstOnly = CreateDoubleFATTable(&dev16, 13, 1, 12, true, true);
    EXPECT_NE(firstOnly->GetFirstCopy(), nullptr);
    EXPECT_EQ(dev16.ReadCount(), 1u);

    // A copy that would run past the device, or a failing read, stays unloaded.
    EXPECT_FALSE(CFAT16Table(&dev16, 195, 12).IsLoaded());
    dev16.FailSector(20);
    EXPECT_FALSE(CFAT16Table(&dev16, 13, 12).IsLoaded());
}

TEST(FATTables, TableStartSignatures)
{
    const uint8_t f32[8] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t f16[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const uint8_t f12[8] = {0xF0, 0xFF, 0xFF, 0x00, 0, 0, 0, 0};
    EXPECT_TRUE(IsFAT32TableStart(f32));
    EXPECT_TRUE(IsFAT16or32TableStart(f16));
    EXPECT_FALSE(IsFAT16or32TableStart(f12));
    EXPECT_TRUE(IsFAT12TableStart(f12));
    EXPECT_FALSE(IsFAT16or32TableStart(std::span<const uint8_t>(f32, 3)));
}

// Entry 0 carries the media descriptor (0xF0 or 0xF8 to 0xFF), the boot sector's when it names one; the
// dirty and error flags of entry 1 may be clear.
TEST(FATTables, TableStartsCarryAnyAllowedMediaByte)
{
    struct Case {
        int type;
        std::vector<uint8_t> bytes;
        int media;
        bool start;
    };
    const Case cases[] = {
        {2, {0xF0, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}, -1, true},
        {2, {0xFA, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFA, true},
        {2, {0xFA, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}, 0xF8, false}, // not the boot sector's
        {2, {0xFA, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}, 0x00, true},  // the boot sector names none
        {2, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x03}, 0xF8, true},  // dirty, with errors
        {2, {0xF5, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}, -1, false},   // no media byte
        {2, {0xF8, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x00}, -1, false},
        {1, {0xF0, 0xFF, 0xFF, 0xFF}, 0xF0, true},
        {1, {0xFF, 0xFF, 0xFF, 0x7F}, 0xFF, true},
        {1, {0xF9, 0xFF, 0xFF, 0xFF}, 0xF8, false},
        {1, {0xF8, 0xFF, 0xFF, 0x0F}, -1, false}, // a FAT32 copy
        {1, {0xE8, 0xFF, 0xFF, 0xFF}, -1, false},
        {0, {0xF0, 0xFF, 0xFF}, 0xF0, true},
        {0, {0xFD, 0xFF, 0xFF}, 0xFD, true},
        {0, {0xFD, 0xFF, 0xFF}, 0xF0, false},
        {0, {0xF3, 0xFF, 0xFF}, -1, false},
        {0, {0xF0, 0xFF}, -1, false},
        {7, {0xF8, 0xFF, 0xFF, 0xFF}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " media " << c.media << " first 0x" << std::hex
                                        << int(c.bytes[0]));
        EXPECT_EQ(IsFATTableStart(c.bytes, c.type, c.media), c.start);
    }
    for (unsigned m = 0; m < 256; ++m) EXPECT_EQ(IsFATMediaByte(m), m == 0xF0 || m >= 0xF8) << m;
}

// A FAT16 copy of a volume made with media 0xF0 is a trusted table, so its chains are followed.
TEST(FATTables, CopiesWithAnotherMediaByteAreValid)
{
    std::vector<uint8_t> t16(12 * 512, 0);
    t16[0] = 0xF0;
    t16[1] = t16[2] = t16[3] = 0xFF;
    t16[4] = 3;             // 2 -> 3
    t16[6] = t16[7] = 0xFF; // 3 ends
    CFAT16Table table(t16, 512);
    EXPECT_TRUE(table.IsValid());
    EXPECT_EQ(table.GetNextCluster(2), 3u);
}

namespace {

// A device that hands out its failing sectors as zeros and tells the read-loss scopes, as a disk image does.
class ZeroingDevice : public testsupport::MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    std::set<uint64_t> zeroed;
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count) override
    {
        if (!MemoryDevice::ReadSectors(buffer, first, count)) return false;
        for (uint64_t s : zeroed) {
            if (s < first || s >= first + count) continue;
            uint8_t* at = static_cast<uint8_t*>(buffer) + (s - first) * 512;
            std::fill_n(at, 512, uint8_t(0));
            CReadLossScope::Report({this, s, 1, 512, at});
        }
        return true;
    }
};

} // namespace

// A sector of the first copy that cannot be read is taken from the second copy; neither copy alone would do.
TEST(FATTables, UnreadableSectorsOfOneCopyAreReadFromTheOther)
{
    // A fragmented chain crossing three sectors of the table: 2..300 then 700..800.
    std::map<uint32_t, uint16_t> links;
    for (uint32_t c = 2; c < 300; ++c) links[c] = uint16_t(c + 1);
    links[300] = 700;
    for (uint32_t c = 700; c < 800; ++c) links[c] = uint16_t(c + 1);
    links[800] = 0xFFFF;
    const auto table = Fat16Bytes(links);
    ZeroingDevice dev(100);
    dev.Write(1 * 512, table.data(), table.size());
    dev.Write(13 * 512, table.data(), table.size());

    struct Case {
        const char* what;
        std::set<uint64_t> zeroed;
        bool firstKept;
        uint32_t from300; // what cluster 300 answers
        bool lost300;     // whether its entry is told as lost
        uint32_t from2;
    };
    const Case cases[] = {
        {"all readable", {}, true, 700, false, 3},
        {"the sector of 300 lost in the first copy", {1 + 1}, true, 700, false, 3},
        {"the first sector of the first copy lost", {1}, true, 700, false, 3},
        {"one sector lost in each copy, not the same", {1 + 1, 13 + 3}, true, 700, false, 3},
        {"the sector of 300 lost in the second copy only", {13 + 1}, true, 700, false, 3},
        {"the sector of 300 lost in both", {1 + 1, 13 + 1}, true, 0, true, 3},
        // The copies' marked start lost in both: the rest of the table still holds every other chain.
        {"the first sector lost in both", {1, 13}, true, 700, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.zeroed = c.zeroed;
        const auto both = CreateDoubleFATTable(&dev, 1, 1, 12, true, true);
        EXPECT_EQ(both->GetFirstCopy() != nullptr, c.firstKept);
        EXPECT_EQ(both->GetNextCluster(300), c.from300);
        EXPECT_EQ(both->IsEntryLost(300), c.lost300);
        EXPECT_EQ(both->IsEntryLost(2), c.from2 == 0);
        EXPECT_FALSE(both->IsEntryLost(700));
        EXPECT_EQ(both->GetNextCluster(700), 701u);
        EXPECT_EQ(both->GetNextCluster(2), c.from2);
    }
    // Without the second copy the lost sector stays unknown (0), never a link to trust.
    dev.zeroed = {1 + 1};
    const auto alone = CreateDoubleFATTable(&dev, 1, 1, 12, true, false);
    EXPECT_EQ(alone->GetNextCluster(300), 0u);
    EXPECT_TRUE(alone->IsEntryLost(300));
    ASSERT_NE(alone->GetFirstCopy(), nullptr);
    EXPECT_EQ(alone->GetFirstCopy()->GetLostSectors(), std::vector<uint32_t>{1});

    // A FAT12 entry that straddles two sectors (cluster 341: bytes 511 and 512) is lost with either.
    std::vector<uint8_t> fat12(3 * 512, 0);
    fat12[0] = 0xF8, fat12[1] = 0xFF, fat12[2] = 0xFF;
    ZeroingDevice small(10);
    small.Write(1 * 512, fat12.data(), fat12.size());
    for (uint64_t lost : {1 + 0, 1 + 1}) {
        small.zeroed = {lost};
        const auto t12 = CreateDoubleFATTable(&small, 1, 0, 3, true, false);
        EXPECT_TRUE(t12->IsEntryLost(341)) << lost;
        EXPECT_EQ(t12->IsEntryLost(340), lost == 1) << lost; // bytes 510 and 511
        EXPECT_EQ(t12->IsEntryLost(342), lost == 2) << lost; // bytes 513 and 514
    }
    // A copy wholly lost tells nothing: no copy is read.
    small.zeroed = {1, 2, 3};
    EXPECT_EQ(CreateDoubleFATTable(&small, 1, 0, 3, true, false)->GetFirstCopy(), nullptr);
}
