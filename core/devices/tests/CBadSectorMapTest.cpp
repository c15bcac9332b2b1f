// Bad-sector-aware reading: only the sectors that fail are lost, each one reported to the reading thread's
// account; failing stretches are crossed in a bounded number of reads; recorded sectors are never read again;
// and never a stale byte in the caller's buffer.
#include "core/devices/CBadSectorMap.h"

#include "core/devices/CPassOverScope.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/tests/FakeBlockDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace {

constexpr uint64_t kUnit = 512;

// The first 300 sectors hold their number plus 1 in every byte; the rest, up to the length, read as zeros.
std::shared_ptr<FakeDiskScript> Disk(uint64_t sectors)
{
    auto s = std::make_shared<FakeDiskScript>();
    s->length = sectors * kUnit;
    s->bytes.resize(std::min<uint64_t>(sectors, 300) * kUnit);
    for (size_t i = 0; i < s->bytes.size(); ++i) s->bytes[i] = static_cast<uint8_t>(i / kUnit + 1);
    return s;
}

// Every sector holds its number (low byte, never 0) in each byte.
std::shared_ptr<FakeDiskScript> NumberedDisk(uint64_t sectors)
{
    auto s = std::make_shared<FakeDiskScript>();
    s->bytes.resize(sectors * kUnit);
    for (size_t i = 0; i < s->bytes.size(); ++i) s->bytes[i] = static_cast<uint8_t>(i / kUnit % 255 + 1);
    return s;
}

uint8_t Mark(uint64_t sector)
{
    return static_cast<uint8_t>(sector % 255 + 1);
}

void FailSectors(FakeDiskScript& s, uint64_t first, uint64_t count, uint32_t error = 23)
{
    s.failures.push_back({first * kUnit, (first + count) * kUnit, error});
}

bool AllZero(const std::vector<uint8_t>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, v.size());
    for (size_t i = from; i < to; ++i)
        if (v[i] != 0) return false;
    return true;
}

// Whether the sector at index i of a buffer read from first holds its own mark, or zeros.
bool Holds(const std::vector<uint8_t>& buf, uint64_t first, uint64_t i)
{
    return buf[i * kUnit] == Mark(first + i) && buf[i * kUnit + kUnit - 1] == Mark(first + i);
}
bool Zero(const std::vector<uint8_t>& buf, uint64_t i)
{
    return AllZero(buf, i * kUnit, (i + 1) * kUnit);
}

} // namespace

TEST(CBadSectorMap, OnlyTheFailingSectorsAreLostCountedAndRecorded)
{
    // Scattered single sectors, a run of eight (one 4096-byte physical sector) and a pair, in one 4 MiB read.
    const std::vector<uint64_t> bad{3, 1000, 4096, 4097, 8191};
    auto script = NumberedDisk(20000);
    for (uint64_t b : bad) FailSectors(*script, b, 1);
    FailSectors(*script, 6000, 8);
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    std::vector<uint8_t> buf(8192 * kUnit, 0xEE);
    uint32_t error = 0;
    CReadLossScope loss;
    EXPECT_TRUE(map.ReadSector(&dev, buf.data(), 0, 8192, true, &error));
    EXPECT_EQ(error, 23u);
    std::vector<uint64_t> lost = bad;
    for (uint64_t s = 6000; s < 6008; ++s) lost.push_back(s);
    for (uint64_t i = 0; i < 8192; ++i) {
        const bool isBad = std::find(lost.begin(), lost.end(), i) != lost.end();
        ASSERT_TRUE(isBad ? Zero(buf, i) : Holds(buf, 0, i)) << "sector " << i;
    }
    EXPECT_EQ(loss.GetLostSectors(), lost.size());
    EXPECT_EQ(loss.GetSkippedSectors(), 0u);
    EXPECT_EQ(loss.LostBytesIn(buf.data(), buf.size(), buf.size()), lost.size() * kUnit);
    // Of a file whose bytes end inside sector 8191, only the part of that sector it holds is lost.
    EXPECT_EQ(loss.LostBytesIn(buf.data(), buf.size(), 8191 * kUnit + 100), (lost.size() - 1) * kUnit + 100);
    EXPECT_EQ(map.GetRecordedSectors(), lost.size());
    EXPECT_LT(script->TakeReadOffsets().size(), 200u);

    // The good sector beside a recorded one is read; the recorded ones are not read again but still reported.
    std::vector<uint8_t> two(3 * kUnit, 0xEE);
    CReadLossScope again;
    EXPECT_TRUE(map.ReadSector(&dev, two.data(), 999, 3, true, &error));
    EXPECT_TRUE(Holds(two, 999, 0) && Zero(two, 1) && Holds(two, 999, 2));
    EXPECT_EQ(again.GetLostSectors(), 1u);
    for (uint64_t offset : script->TakeReadOffsets()) EXPECT_NE(offset, 1000 * kUnit);
    EXPECT_EQ(loss.GetLostSectors(), lost.size()); // heard twice, counted once

    // A good sector far from the bad ones reads from the disk.
    std::vector<uint8_t> one(kUnit);
    EXPECT_TRUE(map.ReadSector(&dev, one.data(), 20000 - 1, 1, true, &error));
    EXPECT_TRUE(Holds(one, 19999, 0));
}

TEST(CBadSectorMap, AFailingStretchIsCrossedInBoundedReadsAndCountedAsUnread)
{
    // 10,000 failing sectors met by a scan in 4 MiB requests.
    const uint64_t from = 5000, length = 10000, sectors = 40000;
    auto script = NumberedDisk(sectors);
    FailSectors(*script, from, length);
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    CReadLossScope loss;
    std::vector<uint8_t> buf(8192 * kUnit);
    uint64_t zeroSectors = 0;
    CPassOverScope scan;
    for (uint64_t first = 0; first < sectors; first += 8192) {
        const uint64_t n = std::min<uint64_t>(8192, sectors - first);
        uint32_t error = 0;
        ASSERT_TRUE(map.ReadSector(&dev, buf.data(), first, n, true, &error));
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t s = first + i;
            if (s < from) {
                ASSERT_TRUE(Holds(buf, first, i)) << s;
            }
            if (s >= from && s < from + length) {
                ASSERT_TRUE(Zero(buf, i)) << s;
            }
            if (Zero(buf, i)) ++zeroSectors;
        }
    }
    const size_t reads = script->TakeReadOffsets().size();
    EXPECT_LT(reads, 150u);
    // Every zero sector is accounted for; the good sectors passed over after the stretch are fewer than it.
    EXPECT_EQ(loss.GetLostSectors(), zeroSectors);
    EXPECT_GE(zeroSectors, length);
    EXPECT_LT(zeroSectors, 2 * length);
    EXPECT_GT(loss.GetSkippedSectors(), length / 2);
    EXPECT_EQ(map.GetRecordedSectors(), zeroSectors);

    // The second pass never reads the disk inside what was recorded.
    for (uint64_t first = 0; first < sectors; first += 8192) {
        uint32_t error = 0;
        EXPECT_TRUE(map.ReadSector(&dev, buf.data(), first, std::min<uint64_t>(8192, sectors - first), true, &error));
    }
    for (uint64_t offset : script->TakeReadOffsets())
        EXPECT_FALSE(offset / kUnit >= from && offset / kUnit < from + length);
}

TEST(CBadSectorMap, SectorsPassedOverAreReadAgainWhenNeededFromTheEdgesInward)
{
    // A scan crosses a stretch across a 4 MiB block boundary and passes over good sectors after it; a read
    // that needs them (a file right after the stretch, one across it) gets every good sector and loses only
    // the failing ones, at a few failed reads, and the map keeps what was learnt.
    const uint64_t from = 8120, to = 10119, sectors = 40000;
    auto script = NumberedDisk(sectors);
    FailSectors(*script, from, to - from + 1);
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    std::vector<uint8_t> buf(8192 * kUnit);
    CReadLossScope run; // hears the scan pass over good sectors, then the reads that got them after all
    {
        CPassOverScope scan;
        for (uint64_t first = 0; first < sectors; first += 8192)
            ASSERT_TRUE(
                map.ReadSector(&dev, buf.data(), first, std::min<uint64_t>(8192, sectors - first), true, nullptr));
    }
    ASSERT_GT(map.GetRecordedSectors(), to - from + 1); // good sectors were passed over
    struct Case {
        uint64_t first, count;
    };
    const Case files[] = {{to + 1, 2048}, {8399, 2048}, {6147, 2048}, {from - 1, 3}, {to, 2}, {0, sectors}};
    for (const Case& c : files) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
        std::vector<uint8_t> file(c.count * kUnit, 0xEE);
        CReadLossScope loss;
        script->failedReads = 0;
        EXPECT_TRUE(map.ReadSector(&dev, file.data(), c.first, c.count, true, nullptr));
        uint64_t bad = 0;
        for (uint64_t i = 0; i < c.count; ++i) {
            const uint64_t s = c.first + i;
            const bool failing = s >= from && s <= to;
            bad += failing;
            ASSERT_TRUE(failing ? Zero(file, i) : Holds(file, c.first, i)) << s;
        }
        EXPECT_EQ(loss.GetLostSectors(), bad);
        EXPECT_LE(script->failedReads, 40u);
    }
    // What is left recorded lies inside the stretch; reading it all again costs no failed read.
    EXPECT_FALSE(map.IsInBadRange(0, from - 1));
    EXPECT_FALSE(map.IsInBadRange(to + 1, sectors));
    script->failedReads = 0;
    std::vector<uint8_t> all(sectors * kUnit);
    EXPECT_TRUE(map.ReadSector(&dev, all.data(), 0, sectors, true, nullptr));
    EXPECT_EQ(script->failedReads, 0u);
    EXPECT_EQ(run.GetLostSectors(), to - from + 1);
}

TEST(CBadSectorMap, ADeadRegionCostsFailedReadsByRegionNotByLength)
{
    // Everything past sector 100,000 of 2,000,000 fails. A scan in 4 MiB blocks, then 300 files of 64 KiB
    // spread over the dead region and read as a saver does: the failed reads stay a few hundred.
    const uint64_t deadFrom = 100000, sectors = 2000000;
    auto script = std::make_shared<FakeDiskScript>();
    script->length = sectors * kUnit;
    FailSectors(*script, deadFrom, sectors - deadFrom);
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    std::vector<uint8_t> buf(8192 * kUnit);
    CReadLossScope loss;
    {
        CPassOverScope scan;
        for (uint64_t first = 0; first < sectors; first += 8192)
            ASSERT_TRUE(
                map.ReadSector(&dev, buf.data(), first, std::min<uint64_t>(8192, sectors - first), true, nullptr));
    }
    EXPECT_LE(script->failedReads, 150u);
    EXPECT_EQ(loss.GetLostSectors(), sectors - deadFrom);
    script->failedReads = 0;
    for (uint64_t k = 0; k < 300; ++k) {
        const uint64_t first = deadFrom + 1000 + k * 6000;
        ASSERT_TRUE(map.ReadSector(&dev, buf.data(), first, 128, true, nullptr));
        ASSERT_TRUE(AllZero(buf, 0, 128 * kUnit));
    }
    EXPECT_LE(script->failedReads, 700u);
    // A fresh map (another run) reading the files alone, without a scan first, is bounded too.
    CBadSectorMap fresh;
    script->failedReads = 0;
    for (uint64_t k = 0; k < 300; ++k)
        ASSERT_TRUE(fresh.ReadSector(&dev, buf.data(), deadFrom + 1000 + k * 6000, 128, true, nullptr));
    EXPECT_LE(script->failedReads, 1000u);
    // A whole copy of the disk in 1 MiB reads that need every sector (a disk image being made), with no scan
    // before it: only the dead sectors are lost, at a bounded cost.
    CBadSectorMap copy;
    script->failedReads = 0;
    CReadLossScope copied;
    for (uint64_t first = 0; first < sectors; first += 2048)
        ASSERT_TRUE(copy.ReadSector(&dev, buf.data(), first, std::min<uint64_t>(2048, sectors - first), true, nullptr));
    EXPECT_LE(script->failedReads, 1000u);
    EXPECT_EQ(copied.GetLostSectors(), sectors - deadFrom);
    // A scan that reads back every block it passed over (the read-ahead's way): bounded too, and nothing good
    // is lost.
    CBadSectorMap scanned;
    script->failedReads = 0;
    CReadLossScope readBack;
    {
        CPassOverScope scan;
        for (uint64_t first = 0; first < sectors; first += 8192) {
            const uint64_t n = std::min<uint64_t>(8192, sectors - first);
            CReadLossScope block;
            ASSERT_TRUE(scanned.ReadSector(&dev, buf.data(), first, n, true, nullptr));
            if (block.GetSkippedSectors() == 0) continue;
            CPassOverScope back(false);
            ASSERT_TRUE(scanned.ReadSector(&dev, buf.data(), first, n, true, nullptr));
        }
    }
    EXPECT_LE(script->failedReads, 1000u);
    EXPECT_EQ(readBack.GetLostSectors(), sectors - deadFrom);
}

TEST(CBadSectorMap, ReadingBackADeadStretchCostsOnlyItsEdges)
{
    // Past its opening, a dead region is crossed by a scan that reads back every block it passed over: each
    // read back finds the stretch the crossing passed over failing at both edges, and what lies between two
    // failures of the dead run is given up without another read, as any probe the crossing made there would.
    const uint64_t deadFrom = 100000, sectors = 125 * 8192, block = 8192;
    auto script = std::make_shared<FakeDiskScript>();
    script->length = sectors * kUnit;
    FailSectors(*script, deadFrom, sectors - deadFrom);
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    std::vector<uint8_t> buf(block * kUnit);
    CReadLossScope all;
    int readBacks = 0;
    {
        CPassOverScope scan;
        for (uint64_t first = 0; first < sectors; first += block) {
            CReadLossScope loss;
            ASSERT_TRUE(map.ReadSector(&dev, buf.data(), first, block, true, nullptr));
            if (loss.GetSkippedSectors() == 0) continue;
            script->failedReads = 0;
            CPassOverScope back(false);
            ASSERT_TRUE(map.ReadSector(&dev, buf.data(), first, block, true, nullptr));
            if (first < deadFrom + block) continue; // the opening: the run's first sectors one by one
            ++readBacks;
            EXPECT_LE(script->failedReads, 2u) << first;
        }
    }
    EXPECT_GT(readBacks, 5);
    EXPECT_EQ(all.GetLostSectors(), sectors - deadFrom);
}

TEST(CBadSectorMap, ScatteredFailuresCostOnlyThemselvesWhateverTheRoad)
{
    // Failing sectors spread over the disk (one in 37, one in 100, and one in 100 in pairs and 4096-byte runs
    // of eight; short runs of 16 and 24, as long as or longer than the run that sets off a crossing) read three
    // ways: a file's read of 12,000 sectors at once; a scan that passes over and then reads its block back (the
    // read-ahead's way, inside the scan's own scope); a scan alone, then files read across what it passed over.
    // Each way gets every good sector and loses exactly the failing ones. Runs that stop short of the block's
    // end leave many good reads after them, which must not make the runs before look like one dead region.
    struct Pattern {
        const char* name;
        uint64_t every, run;
        uint64_t end = UINT64_MAX; // no failure from here on
    };
    const Pattern patterns[] = {{"1 in 37", 37, 1},
                                {"1 in 100", 100, 1},
                                {"pairs", 100, 2},
                                {"runs of 8", 400, 8},
                                {"runs of 8 every 100", 100, 8},
                                {"runs of 8 every 100 over 3,000 sectors", 100, 8, 3150},
                                {"runs of 16 every 60", 60, 16},
                                {"runs of 16 every 60 over 3,000 sectors", 60, 16, 3150},
                                {"runs of 24 every 90", 90, 24}};
    const uint64_t sectors = 24576;
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        auto script = NumberedDisk(sectors);
        std::vector<bool> failing(sectors, false);
        for (uint64_t s = 150; s < std::min(sectors, p.end); s += p.every) {
            FailSectors(*script, s, p.run);
            for (uint64_t i = 0; i < p.run && s + i < sectors; ++i) failing[s + i] = true;
        }
        FakeBlockDevice dev(script);
        const auto check = [&](const std::vector<uint8_t>& buf, uint64_t first, uint64_t count,
                               const CReadLossScope& loss) {
            uint64_t bad = 0;
            for (uint64_t i = 0; i < count; ++i) {
                bad += failing[first + i];
                ASSERT_TRUE(failing[first + i] ? Zero(buf, i) : Holds(buf, first, i)) << "sector " << first + i;
            }
            EXPECT_EQ(loss.GetLostSectors(), bad);
            EXPECT_EQ(loss.GetSkippedSectors(), 0u);
        };
        {
            SCOPED_TRACE("a file read at once");
            CBadSectorMap map;
            std::vector<uint8_t> buf(12000 * kUnit, 0xEE);
            CReadLossScope loss;
            EXPECT_TRUE(map.ReadSector(&dev, buf.data(), 100, 12000, true, nullptr));
            check(buf, 100, 12000, loss);
        }
        {
            SCOPED_TRACE("a scan reading its blocks back");
            CBadSectorMap map;
            std::vector<uint8_t> buf(8192 * kUnit, 0xEE);
            CReadLossScope run;
            CPassOverScope scan;
            for (uint64_t first = 0; first < sectors; first += 8192) {
                CReadLossScope loss;
                ASSERT_TRUE(map.ReadSector(&dev, buf.data(), first, 8192, true, nullptr));
                // The scan's cap was met where the block holds failures: the first read passed over.
                if (first < p.end) {
                    EXPECT_GT(loss.GetSkippedSectors(), 0u);
                }
                CPassOverScope readBack(false);
                CReadLossScope back;
                ASSERT_TRUE(map.ReadSector(&dev, buf.data(), first, 8192, true, nullptr));
                check(buf, first, 8192, back);
            }
            uint64_t bad = 0;
            for (bool f : failing) bad += f;
            EXPECT_EQ(run.GetLostSectors(), bad); // what was passed over and read back is not lost
            EXPECT_EQ(map.GetRecordedSectors(), bad);
        }
        {
            SCOPED_TRACE("files across what a scan passed over");
            CBadSectorMap map;
            std::vector<uint8_t> buf(8192 * kUnit, 0xEE);
            {
                CPassOverScope scan;
                for (uint64_t first = 0; first < sectors; first += 8192)
                    ASSERT_TRUE(map.ReadSector(&dev, buf.data(), first, 8192, true, nullptr));
            }
            for (uint64_t first : {uint64_t(5000), uint64_t(8000), uint64_t(20000)}) {
                std::vector<uint8_t> file(3000 * kUnit, 0xEE);
                CReadLossScope loss;
                EXPECT_TRUE(map.ReadSector(&dev, file.data(), first, 3000, true, nullptr));
                check(file, first, 3000, loss);
            }
        }
    }
}

TEST(CBadSectorMap, BlocksReadOutOfOrderLoseOnlyTheirFailingRunsWhateverCameBefore)
{
    // Short runs of failing sectors (8 every 100, and 16 every 60: as long as the run that sets off a crossing),
    // one of them opening the second block; each block is read the read-ahead's way (passed over, then read
    // back), in the orders two read-ahead threads may take: a block's scan giving up on its tail after
    // scattered failures before the next block is read, or a block read before the one in front of it. Only
    // the failing sectors are lost, every good one read.
    struct Runs {
        uint64_t every, length;
    };
    const uint64_t sectors = 4 * 8192;
    for (const Runs runs : {Runs{60, 16}}) {
        auto script = NumberedDisk(sectors);
        std::vector<bool> failing(sectors, false);
        for (uint64_t s = 92; s < sectors; s += runs.every) {
            FailSectors(*script, s, runs.length);
            for (uint64_t i = 0; i < runs.length && s + i < sectors; ++i) failing[s + i] = true;
        }
        uint64_t bad = 0;
        for (bool f : failing) bad += f;
        FakeBlockDevice dev(script);
        // The scan's reads in the order they are made (first sector, count), then read back in that order; the
        // last order has a read meet the sectors ahead of another one still under way (half a block read).
        using Reads = std::vector<std::pair<uint64_t, uint64_t>>;
        const std::vector<Reads> orders = {{{0, 8192}, {8192, 8192}, {16384, 8192}, {24576, 8192}},
                                           {{8192, 8192}, {0, 8192}, {24576, 8192}, {16384, 8192}},
                                           {{24576, 8192}, {16384, 8192}, {8192, 8192}, {0, 8192}},
                                           {{0, 4096}, {8192, 8192}, {4096, 4096}, {16384, 8192}, {24576, 8192}}};
        for (const Reads& order : orders) {
            SCOPED_TRACE(testing::PrintToString(order) + " runs of " + std::to_string(runs.length));
            CBadSectorMap map;
            CReadLossScope run;
            std::vector<std::vector<uint8_t>> blocks(4, std::vector<uint8_t>(8192 * kUnit, 0xEE));
            const auto at = [&](uint64_t first) { return blocks[first / 8192].data() + first % 8192 * kUnit; };
            {
                CPassOverScope scan;
                for (const auto& [first, count] : order)
                    ASSERT_TRUE(map.ReadSector(&dev, at(first), first, count, true, nullptr));
                for (const auto& [first, count] : order) {
                    CPassOverScope readBack(false);
                    ASSERT_TRUE(map.ReadSector(&dev, at(first), first, count, true, nullptr));
                }
            }
            for (uint64_t s = 0; s < sectors; ++s)
                ASSERT_TRUE(failing[s] ? Zero(blocks[s / 8192], s % 8192)
                                       : Holds(blocks[s / 8192], s / 8192 * 8192, s % 8192))
                    << "sector " << s;
            EXPECT_EQ(run.GetLostSectors(), bad);
            EXPECT_EQ(run.GetSkippedSectors(), 0u);
            EXPECT_EQ(map.GetRecordedSectors(), bad);
        }
    }
}

TEST(CBadSectorMap, AShortRunPassedOverOnceTellsNothingOfTheSectorsFarBeyondIt)
{
    // Runs of 16 failing sectors every 60 (as long as the run that sets off a crossing). A scan's read ends
    // right after passing over the 16 sectors that follow one run (another thread's block still under way
    // stops there the same way); reads far ahead of it, with nothing read in between, lose exactly their own
    // failing sectors and pass nothing over: the run before is no dead region reaching up to them.
    const uint64_t sectors = 4 * 8192;
    auto script = NumberedDisk(sectors);
    std::vector<bool> failing(sectors, false);
    for (uint64_t s = 92; s + 16 <= sectors; s += 60) {
        FailSectors(*script, s, 16);
        for (uint64_t i = 0; i < 16; ++i) failing[s + i] = true;
    }
    FakeBlockDevice dev(script);
    struct Read {
        uint64_t first, count;
    };
    // 27872 opens a run; 27886 holds its last two sectors; 28177 straddles the run of 28172.
    for (const Read read : {Read{27886, 12}, Read{27872, 64}, Read{28177, 16}}) {
        SCOPED_TRACE(read.first);
        CBadSectorMap map;
        std::vector<uint8_t> buf(256 * kUnit, 0xEE);
        {
            CPassOverScope scan;
            ASSERT_TRUE(map.ReadSector(&dev, buf.data(), 8192, 32, true, nullptr));
        }
        CReadLossScope loss;
        ASSERT_TRUE(map.ReadSector(&dev, buf.data(), read.first, read.count, true, nullptr));
        uint64_t bad = 0, wrong = UINT64_MAX;
        for (uint64_t i = 0; i < read.count; ++i) {
            bad += failing[read.first + i];
            if (wrong == UINT64_MAX && !(failing[read.first + i] ? Zero(buf, i) : Holds(buf, read.first, i)))
                wrong = read.first + i;
        }
        EXPECT_EQ(wrong, UINT64_MAX) << "the first sector zeroed or read wrong";
        EXPECT_EQ(loss.GetLostSectors(), bad);
        EXPECT_EQ(loss.GetSkippedSectors(), 0u);
    }
}

TEST(CBadSectorMap, ARecordedRangeZeroesOnlyItsOwnSectors)
{
    // A request covers [first, first + count - 1]: the sectors of it outside the range are read normally.
    auto script = Disk(300);
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    ASSERT_EQ(map.AddRange({100, 120}), 0u);
    struct Case {
        uint64_t first, count;
    };
    const Case cases[] = {{90, 10}, {90, 11}, {120, 1}, {121, 5}, {110, 2}, {95, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
        std::vector<uint8_t> buf(c.count * kUnit, 0xEE);
        uint32_t error = 0;
        CReadLossScope loss;
        EXPECT_TRUE(map.ReadSector(&dev, buf.data(), c.first, c.count, true, &error));
        uint64_t inRange = 0;
        for (uint64_t i = 0; i < c.count; ++i) {
            const uint64_t s = c.first + i;
            const bool recorded = s >= 100 && s <= 120;
            inRange += recorded;
            EXPECT_EQ(buf[i * kUnit], recorded ? 0 : static_cast<uint8_t>(s + 1)) << s;
        }
        EXPECT_EQ(loss.GetLostSectors(), inRange);
        for (uint64_t offset : script->TakeReadOffsets()) EXPECT_FALSE(offset >= 100 * kUnit && offset <= 120 * kUnit);
    }
    EXPECT_FALSE(map.IsInBadRange(0, 99));
    EXPECT_TRUE(map.IsInBadRange(0, 100));
    EXPECT_FALSE(map.IsInBadRange(121, 500));
}

TEST(CBadSectorMap, WithoutSkippingAFailureIsReportedAndOnlyReadBytesRemain)
{
    auto script = Disk(100);
    script->shortReadBytes = 2 * kUnit + 100; // the device delivers 2 sectors and a piece, then stops
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    std::vector<uint8_t> buf(4 * kUnit, 0xEE);
    uint32_t error = 0;
    EXPECT_FALSE(map.ReadSector(&dev, buf.data(), 10, 4, false, &error));
    EXPECT_EQ(buf[0], 11);
    EXPECT_EQ(buf[2 * kUnit + 99], 13);
    EXPECT_TRUE(AllZero(buf, 2 * kUnit + 100));
    EXPECT_EQ(map.GetRangeCount(), 0u);

    // A failing sector fails the request, but the good sectors beside it are read and nothing is recorded.
    script->shortReadBytes = 0;
    FailSectors(*script, 50, 1);
    std::fill(buf.begin(), buf.end(), 0xEE);
    CReadLossScope loss;
    EXPECT_FALSE(map.ReadSector(&dev, buf.data(), 48, 4, false, &error));
    EXPECT_EQ(error, 23u);
    EXPECT_EQ(buf[0], 49);
    EXPECT_TRUE(AllZero(buf, 2 * kUnit, 3 * kUnit));
    EXPECT_EQ(buf[3 * kUnit], 52);
    EXPECT_EQ(loss.GetLostSectors(), 1u);
    EXPECT_EQ(map.GetRangeCount(), 0u);
}

TEST(CBadSectorMap, PartialLastSectorCountsAsReadWithItsMissingBytesZero)
{
    auto script = Disk(4);
    script->shortReadBytes = 511;
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    std::vector<uint8_t> buf(kUnit, 0xEE);
    uint32_t error = 0;
    EXPECT_TRUE(map.ReadSector(&dev, buf.data(), 1, 1, false, &error));
    EXPECT_EQ(buf[510], 2);
    EXPECT_EQ(buf[511], 0);
}

TEST(CBadSectorMap, RefusesOversizedCountsAndZeroesWithoutADevice)
{
    CBadSectorMap map;
    auto script = Disk(4);
    FakeBlockDevice dev(script);
    std::vector<uint8_t> buf(kUnit, 0xEE);
    uint32_t error = 0;
    EXPECT_FALSE(map.ReadSector(&dev, buf.data(), 0, 8388608, true, &error));
    map.SetUnit(4096);
    EXPECT_FALSE(map.ReadSector(&dev, buf.data(), 0, 1048576, true, &error));
    EXPECT_EQ(buf, std::vector<uint8_t>(kUnit, 0xEE));
    EXPECT_TRUE(script->readOffsets.empty());

    map.SetUnit(512);
    EXPECT_FALSE(map.ReadSector(nullptr, buf.data(), 0, 1, true, &error));
    EXPECT_TRUE(AllZero(buf));
}

TEST(CBadSectorMap, UnitScalesOffsets)
{
    auto script = std::make_shared<FakeDiskScript>();
    script->bytes.resize(64 * 4096);
    script->bytes[3 * 4096] = 0x33;
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    map.SetUnit(4096);
    std::vector<uint8_t> buf(4096);
    uint32_t error = 0;
    EXPECT_TRUE(map.ReadSector(&dev, buf.data(), 3, 1, true, &error));
    EXPECT_EQ(buf[0], 0x33);
    EXPECT_EQ(script->readOffsets.back(), 3u * 4096);
}

TEST(CBadSectorMap, NotReadyIsNotABadSectorAndFailsTheRead)
{
    // A device that went away gives no data: zeros handed out as a success would be taken for the disk's.
    auto script = Disk(100);
    script->failNextReads = 1;
    script->failNextError = 21;
    FakeBlockDevice dev(script);
    CBadSectorMap map;
    std::vector<uint8_t> buf(kUnit, 0xEE);
    uint32_t error = 0;
    CReadLossScope loss;
    EXPECT_FALSE(map.ReadSector(&dev, buf.data(), 5, 1, true, &error));
    EXPECT_EQ(error, 21u);
    EXPECT_TRUE(AllZero(buf));
    EXPECT_EQ(map.GetRangeCount(), 0u);
    EXPECT_TRUE(loss.Empty());
    // The next read reaches the device again.
    EXPECT_TRUE(map.ReadSector(&dev, buf.data(), 5, 1, true, &error));
    EXPECT_EQ(buf[0], 6);
}

TEST(CBadSectorMap, RangeBookkeeping)
{
    CBadSectorMap map;
    EXPECT_EQ(map.AddRange({500, 600}), 0u);
    EXPECT_EQ(map.AddRange({100, 200}), 0u);
    EXPECT_EQ(map.AddRange({500, 900}), 0u); // same first sector: the first range stays
    EXPECT_EQ(map.GetRangeCount(), 2u);
    BadSectorRange r;
    ASSERT_TRUE(map.GetRange(500, &r));
    EXPECT_EQ(r.end, 600u);
    r.end = 5; // a copy: the map is unchanged
    ASSERT_TRUE(map.GetRange(500, &r));
    EXPECT_EQ(r.end, 600u);
    EXPECT_FALSE(map.GetRange(501, &r));

    std::vector<uint64_t> firsts;
    EXPECT_EQ(map.GetRanges(&firsts), 0u);
    EXPECT_EQ(firsts, (std::vector<uint64_t>{100, 500}));
    EXPECT_EQ(map.GetRanges(nullptr), 87u);

    map.RemoveRange(100);
    EXPECT_FALSE(map.FindRange(100).has_value());
    map.Clear();
    EXPECT_EQ(map.GetRangeCount(), 0u);
    EXPECT_FALSE(map.IsInBadRange(0, UINT64_MAX));
}

namespace {

// Lets one thread at a time run between two reads of the device, the next one chosen by a seeded generator:
// one interleaving of the readers at the grain of their reads, the same for the same seed, however busy the
// machine is. Each thread calls Enter with its number before its first read and Leave after its last.
class LockstepDevice : public plat::IBlockDevice {
public:
    LockstepDevice(plat::IBlockDevice* inner, int threads, uint32_t seed)
        : m_inner(inner), m_live(size_t(threads), true), m_rng(seed)
    {
    }
    void Enter(int me)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        s_me = me;
        m_turn.wait(lock, [&] { return m_current == me; });
    }
    void Leave()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_live[size_t(s_me)] = false;
        PassLocked();
    }
    bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* bytesRead, uint32_t* error) override
    {
        const bool ok = m_inner->ReadAt(offset, buffer, size, bytesRead, error);
        std::unique_lock<std::mutex> lock(m_lock);
        PassLocked();
        m_turn.wait(lock, [&] { return m_current == s_me; });
        return ok;
    }
    bool GetGeometry(plat::DiskGeometry* geometry) override { return m_inner->GetGeometry(geometry); }
    bool GetLength(uint64_t* bytes) override { return m_inner->GetLength(bytes); }
    uint64_t ReadCapacity10(int target) override { return m_inner->ReadCapacity10(target); }

private:
    void PassLocked()
    {
        std::vector<int> live;
        for (size_t i = 0; i < m_live.size(); ++i)
            if (m_live[i]) live.push_back(int(i));
        if (!live.empty()) m_current = live[m_rng() % live.size()];
        m_turn.notify_all();
    }
    static thread_local int s_me;
    plat::IBlockDevice* m_inner;
    std::mutex m_lock;
    std::condition_variable m_turn;
    std::vector<bool> m_live;
    int m_current = 0;
    std::mt19937 m_rng;
};
thread_local int LockstepDevice::s_me = 0;

} // namespace

TEST(CBadSectorMap, ReadersInterleavedWithTheReadAheadLoseOnlyTheFailingSectors)
{
    // Runs of 16 failing sectors every 60, one of them opening the second block. Two read-ahead threads read
    // the blocks the scan's way (passed over, read back when they had to) while a third thread reads small
    // pieces anywhere as a scanner or a saver does; the threads take turns at every read in orders fixed by
    // the seeds. Every block and every piece loses exactly its failing sectors and passes nothing over,
    // whichever thread met a run first.
    const uint64_t blockSectors = 8192, sectors = 4 * blockSectors;
    auto script = NumberedDisk(sectors);
    std::vector<bool> failing(sectors, false);
    uint64_t bad = 0;
    for (uint64_t s = 92; s + 16 <= sectors; s += 60) {
        FailSectors(*script, s, 16);
        bad += 16;
        for (uint64_t i = 0; i < 16; ++i) failing[s + i] = true;
    }
    FakeBlockDevice dev(script);
    for (const uint32_t seed : {13u, 70u, 117u}) {
        SCOPED_TRACE(seed);
        CBadSectorMap map;
        LockstepDevice step(&dev, 3, seed);
        std::atomic<uint64_t> lost{0}, skipped{0}, piecesWrong{0};
        std::atomic<uint64_t> next{0};
        const auto readAhead = [&](int me) {
            step.Enter(me);
            std::vector<uint8_t> buf(blockSectors * kUnit);
            for (uint64_t first; (first = next.fetch_add(blockSectors)) < sectors;) {
                std::optional<CReadLossScope> loss;
                loss.emplace();
                {
                    CPassOverScope scan;
                    map.ReadSector(&step, buf.data(), first, blockSectors, true, nullptr);
                }
                if (loss->GetSkippedSectors() != 0) {
                    loss.emplace();
                    map.ReadSector(&step, buf.data(), first, blockSectors, true, nullptr);
                }
                lost += loss->GetLostSectors();
                skipped += loss->GetSkippedSectors();
            }
            step.Leave();
        };
        const auto pieces = [&](int me) {
            step.Enter(me);
            std::mt19937 rng(seed * 7 + 1);
            std::vector<uint8_t> buf(64 * kUnit);
            for (int i = 0; i < 60; ++i) {
                const uint64_t n = 1 + rng() % 64;
                const uint64_t first = rng() % (sectors - n);
                CReadLossScope loss;
                map.ReadSector(&step, buf.data(), first, n, true, nullptr);
                uint64_t want = 0;
                for (uint64_t k = 0; k < n; ++k) want += failing[first + k];
                if (loss.GetLostSectors() != want || loss.GetSkippedSectors() != 0) ++piecesWrong;
            }
            step.Leave();
        };
        std::thread a(readAhead, 0), b(readAhead, 1), c(pieces, 2);
        a.join();
        b.join();
        c.join();
        EXPECT_EQ(lost, bad);
        EXPECT_EQ(skipped, 0u);
        EXPECT_EQ(piecesWrong, 0u);
    }
}
