// Record slots of a master file table that could not be read (which held a file), and the map of a table cut
// short completed from the records the device holds.
#include "filesystems/ntfs/NtfsMftMapRepair.h"
#include "filesystems/ntfs/NtfsScanFindings.h"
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

namespace {

// A volume at sector 0 of 1024-byte clusters whose $MFT of 40 records lies at cluster 4 and whose $MFTMirr lies at
// cluster 100, the copy of record 0 there naming the $MFT and its bitmap.
struct OverwrittenMft {
    static constexpr uint64_t kMftCluster = 4;
    static constexpr uint64_t kMirrorCluster = 100;
    static constexpr uint64_t kRecords = 40;
    MemoryDevice device{256};

    // bitmap: the $MFT's bitmap as the copy holds it; mirrorCluster: where the $MFTMirr's record maps its data;
    // records: how many records the copy says its $MFT holds.
    OverwrittenMft(const Bytes& bitmap, uint64_t mirrorCluster = kMirrorCluster, uint64_t records = kRecords)
    {
        const Bytes mft = NtfsRecordBuilder()
                              .RecordNumber(0)
                              .AddStandardInformation(0x06)
                              .AddFileName(5, u"$MFT", 3)
                              .AddNonResident(0x80, NtfsPackRuns({{int64_t(kMftCluster), records}}), 0, records - 1,
                                              records * 1024, records * 1024, records * 1024)
                              .AddResident(0xB0, bitmap)
                              .Build();
        const Bytes mirror =
            NtfsRecordBuilder()
                .RecordNumber(1)
                .AddStandardInformation(0x06)
                .AddFileName(5, u"$MFTMirr", 3)
                .AddNonResident(0x80, NtfsPackRuns({{int64_t(mirrorCluster), 2}}), 0, 1, 2048, 2048, 2048)
                .Build();
        std::copy(mft.begin(), mft.end(), device.Sector(kMirrorCluster * 2));
        std::copy(mirror.begin(), mirror.end(), device.Sector(kMirrorCluster * 2 + 2));
        // Another volume's table over the $MFT's clusters.
        std::fill(device.Sector(kMftCluster * 2), device.Sector((kMftCluster + kRecords) * 2), uint8_t(0xF8));
    }

    void PutRecord(uint64_t number)
    {
        const Bytes record = FileRecord(uint32_t(number), 40);
        std::copy(record.begin(), record.end(), device.Sector((kMftCluster + number) * 2));
    }

    uint64_t Gone()
    {
        std::vector<uint8_t> copy(1024);
        std::copy(device.Sector(kMirrorCluster * 2), device.Sector(kMirrorCluster * 2 + 2), copy.begin());
        CNTFSMftCandidate candidate;
        if (!candidate.Fill(std::span<const uint8_t>(copy), kMirrorCluster * 2, 512)) return UINT64_MAX;
        return NtfsRecordsGoneUnderOtherVolume(&device, 0, 2, candidate);
    }
};

// Records 0-15 in use, and of the users' 24, 26 and 30.
Bytes UsersBitmap()
{
    return Bytes{0xFF, 0xFF, 0x00, 0x45, 0x00};
}

} // namespace

TEST(NtfsUnreadRecords, AMftWrittenOverByAnotherVolumeHasTheRecordsItsBitmapMarksCounted)
{
    struct Case {
        const char* name;
        Bytes bitmap;
        uint64_t mirrorCluster;
        bool firstRecordLeft; // the $MFT's own first record still lies at its place
        uint64_t gone;
        uint64_t records = OverwrittenMft::kRecords;
    };
    const Case cases[] = {
        // Record 26's slot still holds its record: only 24 and 30 are gone.
        {"the bitmap tells the records in use", UsersBitmap(), OverwrittenMft::kMirrorCluster, false, 2},
        // A bitmap that does not mark the metafiles was written over too: every users' slot left without its record.
        {"the bitmap written over as well", Bytes(5, 0), OverwrittenMft::kMirrorCluster, false, 15},
        {"the $MFT is where its copy puts it", UsersBitmap(), OverwrittenMft::kMirrorCluster, true, 0},
        {"the copy is none its $MFTMirr keeps", UsersBitmap(), 120, false, 0},
        // A copy claiming 2^30 records is held to the slots the device has (128): no endless walk.
        {"the copy's size past the device's end", Bytes(5, 0), OverwrittenMft::kMirrorCluster, false, 103,
         uint64_t(1) << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverwrittenMft volume(c.bitmap, c.mirrorCluster, c.records);
        volume.PutRecord(26);
        if (c.firstRecordLeft) volume.PutRecord(0);
        EXPECT_EQ(volume.Gone(), c.gone);
    }
}
