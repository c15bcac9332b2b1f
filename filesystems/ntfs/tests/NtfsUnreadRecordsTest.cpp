// Record slots of a master file table that could not be read (which held a file), and the map of a table cut
// short completed from the records the device holds.
#include "filesystems/ntfs/NtfsMftMapRepair.h"
#include "filesystems/ntfs/NtfsUnreadRecords.h"

#include "tests/support/MemoryDevice.h"
#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

Bytes FileRecord(uint32_t number, size_t dataBytes, uint64_t lsn = 1)
{
    return NtfsRecordBuilder()
        .RecordNumber(number)
        .Lsn(lsn)
        .AddStandardInformation(0x20)
        .AddFileName(5, u"a.bin", 1, 0, dataBytes)
        .AddResident(0x80, Bytes(dataBytes, 0x5A))
        .Build();
}

// The slot's bytes as a read that lost the flagged sectors leaves them (zeros there).
Bytes AsRead(Bytes slot, const std::vector<uint8_t>& lost)
{
    for (size_t k = 0; k < lost.size(); ++k)
        if (lost[k]) std::fill(slot.begin() + long(k * 512), slot.begin() + long((k + 1) * 512), uint8_t(0));
    return slot;
}

} // namespace

TEST(NtfsUnreadRecords, ASlotIsCountedWhenWhatIsLeftShowsARecordOrARecordFollows)
{
    const Bytes small = FileRecord(30, 40);  // its attributes end in its first sector
    const Bytes large = FileRecord(31, 700); // they reach into its second
    const Bytes never(1024, 0);
    struct Case {
        const char* name;
        Bytes slot;
        std::vector<uint8_t> lost;
        bool laterRecord; // a record is read past the slot
        bool told;
        uint64_t count;
    };
    const Case cases[] = {
        {"first sector of a written record", small, {1, 0}, false, true, 1},
        {"second sector, attributes in the first", small, {0, 1}, false, false, 0},
        {"second sector, attributes reach it", large, {0, 1}, false, true, 1},
        {"both sectors, a record after it", small, {1, 1}, true, false, 1},
        {"both sectors, none after it", small, {1, 1}, false, false, 0},
        {"first sector of a slot never written", never, {1, 0}, true, false, 0},
        {"nothing lost", small, {0, 0}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNtfsUnreadRecords unread;
        const Bytes bytes = AsRead(c.slot, c.lost);
        EXPECT_EQ(unread.NoteSlot(40, bytes, c.lost, 512), c.told);
        if (c.laterRecord) unread.NoteRecordRead(41);
        EXPECT_EQ(unread.Count(), c.count);
    }
}

TEST(NtfsUnreadRecords, AMapCutShortIsCompletedByTheRecordsThatNameTheirPlace)
{
    // 1 KiB clusters (2 sectors), 1 KiB records: the table's 8 records at clusters 10-11 (mapped), 20-23 and
    // 30-31 (not mapped, found by their headers); a stale copy of record 4 at cluster 40, written earlier.
    MemoryDevice device(128);
    const auto put = [&](uint64_t cluster, uint32_t number, uint64_t lsn) {
        const Bytes r = FileRecord(number, 40, lsn);
        device.Write(cluster * 1024, r.data(), r.size());
    };
    put(10, 0, 5);
    put(11, 1, 5);
    for (uint32_t n = 2; n < 6; ++n) put(18 + n, n, 5);
    put(40, 4, 1);
    put(30, 6, 5);
    put(31, 7, 5);
    // A volume of 2 KiB records formatted here before or since: its record 6, written later, at cluster 50 at
    // the offset record 6 of this table would have. Its numbers are not this table's places.
    const Bytes other = NtfsRecordBuilder(2048)
                            .RecordNumber(6)
                            .Lsn(9)
                            .AddStandardInformation(0x20)
                            .AddFileName(5, u"b.bin", 1, 0, 40)
                            .AddResident(0x80, Bytes(40, 0x33))
                            .Build();
    device.Write(50 * 1024, other.data(), other.size());
    CNTFSRunList runs;
    runs.Append({10, 0, 2});
    EXPECT_EQ(MftRecordsMapped(runs, 1024, 1024, 8 * 1024), 2u);
    EXPECT_EQ(CompleteMftMapFromRecords(&device, 0, 2, 2, 8 * 1024, {{0, 128}}, runs), 6u);
    EXPECT_EQ(MftRecordsMapped(runs, 1024, 1024, 8 * 1024), 8u);
    for (uint64_t v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(runs.VcnToLcn(v), int64_t(v < 2 ? 10 + v : v < 6 ? 18 + v : 24 + v));
    }
    // A record of the table no longer found leaves a hole, so that the records after it keep their numbers.
    CNTFSRunList cut;
    cut.Append({10, 0, 2});
    device.FailSectors(2 * 21, 2);
    const Bytes zero(1024, 0);
    device.Write(21 * 1024, zero.data(), zero.size());
    EXPECT_EQ(CompleteMftMapFromRecords(&device, 0, 2, 2, 8 * 1024, {{0, 128}}, cut), 5u);
    EXPECT_EQ(cut.VcnToLcn(3), -1);
    EXPECT_EQ(cut.VcnToLcn(4), 22);
    EXPECT_EQ(MftRecordsMapped(cut, 1024, 1024, 8 * 1024), 3u);
}
