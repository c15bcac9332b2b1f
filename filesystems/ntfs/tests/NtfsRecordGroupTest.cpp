// Attribute lists, extension records and record groups, record-to-sector mapping, and the volume label.
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileRecordAttribute.h"
#include "filesystems/ntfs/CNTFSFileRecordGroup.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"

#include "tests/support/MemoryDevice.h"
#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Joins the byte vectors end to end in the order given; an empty list yields an empty vector.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// $MFT runs of the tests: clusters 4-5 hold records 0-7, clusters 100-109 records 8-47 (8 sectors per
// cluster, 2 sectors per record).
CNTFSRunList MftRuns()
{
    CNTFSRunList runs;
    // Two clusters of 8 sectors hold 16 sectors, and at 2 sectors per record that is records 0-7;
    // the next run's 10 clusters give 40 more, records 8-47.
    runs.Append({4, 0, 2});
    runs.Append({100, 2, 10});
    // A run with cluster -1 is a hole: VCN 12-15 map to no sectors, so records 48-63 resolve to
    // nothing.
    runs.Append({-1, 12, 4});
    return runs;
}

} // namespace

TEST(NtfsAttributeList, ResidentListGivesDistinctReferencesInOrder)
{
    // Record 41 appears twice, once plain and once with sequence 2 in the reference's top 16 bits.
    // The walk must report it only once, in first-seen order.
    const Bytes list = Concat({NtfsAttributeListEntry(0x10, 40), NtfsAttributeListEntry(0x30, 41),
                               NtfsAttributeListEntry(0x30, 0x0002000000000029ull), // 41 again, other sequence
                               NtfsAttributeListEntry(0x80, 42)});
    const Bytes r = NtfsRecordBuilder().RecordNumber(40).AddResident(0x20, list).AddFileName(5, u"f").Build();
    // Resident lists are read from the record itself, so no device is passed; the sector of each
    // entry stays -1 because nothing is mapped here.
    const auto entries = ReadAttributeList(r, 0, 8, nullptr);
    EXPECT_EQ(entries, (std::vector<CNTFSExtensionEntry>{{-1, 40}, {-1, 41}, {-1, 42}}));
    // Each record with the sequence number the list gives it.
    const Bytes sequenced =
        NtfsRecordBuilder().AddResident(0x20, NtfsAttributeListEntry(0x80, 0x000300000000002Aull)).Build();
    // The reference's top 16 bits carry sequence 3, which comes out as the entry's third field
    // beside record 42.
    EXPECT_EQ(ReadAttributeList(sequenced, 0, 8, nullptr), (std::vector<CNTFSExtensionEntry>{{-1, 42, 3}}));

    // An entry of length 0 or type 0 ends the walk.
    Bytes truncated = list;
    // Entries are 32 bytes long. Zeroing the 2-byte length at offset 4 of the second entry stops
    // the walk after the first entry.
    PutLe(truncated, 32 + 4, 0, 2);
    const Bytes r2 = NtfsRecordBuilder().AddResident(0x20, truncated).Build();
    EXPECT_EQ(ReadAttributeList(r2, 0, 8, nullptr).size(), 1u);
    // A record with no attribute list (type 0x20) gives an empty result.
    EXPECT_TRUE(ReadAttributeList(NtfsRecordBuilder().AddFileName(5, u"f").Build(), 0, 8, nullptr).empty());
}

TEST(NtfsAttributeList, NonResidentListIsReadFromItsClustersWithinACap)
{
    // The arguments 8 and 2 passed below are the partition's first sector and the sectors per
    // cluster. Cluster 30 therefore starts at sector 8 + 30 * 2 = 68.
    MemoryDevice device(2048, 512);
    const Bytes list = Concat({NtfsAttributeListEntry(0x10, 40), NtfsAttributeListEntry(0x80, 77)});
    device.Write(uint64_t(8 + 30 * 2) * 512, list.data(), list.size()); // cluster 30, partition at sector 8
    auto record = [&](uint64_t allocated, uint64_t initialized) {
        return NtfsRecordBuilder()
            .AddNonResident(0x20, NtfsPackRuns({{30, 1}}), 0, 0, allocated, initialized, initialized)
            .Build();
    };
    // Allocation 1024 covers the 64 initialized bytes, so both entries are read from the device.
    EXPECT_EQ(ReadAttributeList(record(1024, list.size()), 8, 2, &device),
              (std::vector<CNTFSExtensionEntry>{{-1, 40}, {-1, 77}}));
    // Zero initialized bytes means there is nothing to read, even though clusters are allocated.
    EXPECT_TRUE(ReadAttributeList(record(1024, 0), 8, 2, &device).empty());
    EXPECT_TRUE(ReadAttributeList(record(16, 32), 8, 2, &device).empty()); // allocated below initialized
    // A damaged size never decides the allocation: far beyond any attribute list, refused.
    EXPECT_TRUE(ReadAttributeList(record(1ull << 40, 1ull << 40), 8, 2, &device).empty());
    // The initialized 64 bytes are small, but an allocation past kMaxAttributeListBytes alone is
    // enough to refuse the list.
    EXPECT_TRUE(ReadAttributeList(record(kMaxAttributeListBytes + 4096, 64), 8, 2, &device).empty());
}

TEST(NtfsAttributeList, BytesThatBeginAsAListAVolumeWrote)
{
    // As a volume wrote one for a record whose long name went to an extension record: its standard information,
    // that name elsewhere, its security descriptor and data at home.
    const Bytes written = Concat({NtfsAttributeListEntry(0x10, 0x0001000000000065ull),
                                  NtfsAttributeListEntry(0x30, 0x00020000000000CBull),
                                  NtfsAttributeListEntry(0x50, 0x0001000000000065ull, 0, 1),
                                  NtfsAttributeListEntry(0x80, 0x0001000000000065ull, 0, 2)});
    // Returns a copy of the written list with one little-endian field of the given width
    // overwritten, so each case below differs from a valid list in exactly one place.
    const auto with = [&](size_t offset, uint64_t value, unsigned width) {
        Bytes b = written;
        PutLe(b, offset, value, width);
        return b;
    };
    // A named stream third: its name of 4 characters right after the fixed part, the entry 0x28 bytes long.
    Bytes named = Concat({Bytes(written.begin(), written.begin() + 64), NtfsAttributeListEntry(0x80, 0x65)});
    PutLe(named, 64 + 4, 0x28, 2);
    named[64 + 6] = 4;
    named.resize(64 + 0x28, 'x');
    Bytes stale = written;
    // Filling past the last entry with 0xA5 checks that trailing bytes do not change the verdict.
    stale.resize(4096, 0xA5); // the rest of the cluster as the file before left it
    struct Case {
        const char* name;
        Bytes bytes;
        bool list;
    } const cases[] = {
        {"the list as written", written, true},
        {"followed by stale bytes", stale, true},
        {"a named stream third", named, true},
        {"two names",
         Concat({NtfsAttributeListEntry(0x10, 9), NtfsAttributeListEntry(0x30, 9), NtfsAttributeListEntry(0x30, 10)}),
         true},
        {"zeros", Bytes(4096, 0), false},
        {"cut after two entries", Bytes(written.begin(), written.begin() + 64), false},
        {"no standard information first", with(0, 0x30, 4), false},
        {"no name second", with(32, 0x80, 4), false},
        {"types out of order", with(64, 0x20, 4), false},
        {"a type of no attribute", with(64, 0x58, 4), false},
        {"a type past the last attribute", with(64, 0x110, 4), false},
        {"a name elsewhere than after the fixed part", with(7, 0x18, 1), false},
        {"a length not the name's", with(4, 0x28, 2), false},
        {"the standard information named", with(6, 1, 1), false},
        {"the name from a later cluster", with(32 + 8, 3, 8), false},
    };
    for (const Case& c : cases) {
        // Labels each failed expectation with the case name, so a failure shows which variant
        // broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksLikeAttributeList(c.bytes), c.list);
    }
}

TEST(NtfsAttributeList, RecordNumbersMapThroughTheMftRuns)
{
    const CNTFSRunList runs = MftRuns();
    // Record 0 lies at cluster 4 of 8 sectors: 1000 + 4 * 8 = 1032.
    EXPECT_EQ(MftRecordToSector(0, 8, 1000, runs, 2), 1000 + 32);
    // Record 3 adds 3 records of 2 sectors each: 1032 + 6.
    EXPECT_EQ(MftRecordToSector(3, 8, 1000, runs, 2), 1000 + 32 + 6);
    // Record 8 is the first in the second run, which starts at cluster 100: 1000 + 800.
    EXPECT_EQ(MftRecordToSector(8, 8, 1000, runs, 2), 1000 + 800);
    // Record 47 is 39 records, or 78 sectors, into the second run: 9 clusters of 8 plus 6 sectors.
    EXPECT_EQ(MftRecordToSector(47, 8, 1000, runs, 2), 1000 + 800 + 9 * 8 + 6);
    EXPECT_EQ(MftRecordToSector(48, 8, 1000, runs, 2), -1); // inside the hole
    EXPECT_EQ(MftRecordToSector(500, 8, 1000, runs, 2), -1);
    // Zero sectors per cluster, or a record number as large as 2^50, gives -1 rather than a
    // wrapped sector.
    EXPECT_EQ(MftRecordToSector(1, 0, 1000, runs, 2), -1);
    EXPECT_EQ(MftRecordToSector(1ull << 50, 8, 1000, runs, 2), -1);
}

TEST(NtfsAttributeList, ExtensionSectorsLeaveOutTheBaseAndUnmappedRecords)
{
    const Bytes list = Concat({NtfsAttributeListEntry(0x10, 9), NtfsAttributeListEntry(0x30, 10),
                               NtfsAttributeListEntry(0x80, 48), NtfsAttributeListEntry(0x80, 11)});
    const Bytes r = NtfsRecordBuilder().RecordNumber(9).AddResident(0x20, list).Build();
    // Base record 9 is the second record of the first run: 4 * 8 + 2 = 34.
    const int64_t base = MftRecordToSector(9, 8, 0, MftRuns(), 2);
    const auto ext = GetExtensionRecordSectors(r, uint64_t(base), 8, 0, nullptr, MftRuns(), 2);
    // Record 9 is the base and is left out, and record 48 falls in the hole. Records 10 and 11
    // land at 32 + 20 = 52 and 54, following the list order.
    EXPECT_EQ(ext, (std::vector<CNTFSExtensionEntry>{{804, 10}, {806, 11}}));

    const Bytes self =
        NtfsRecordBuilder()
            .AddResident(0x20, Concat({NtfsAttributeListEntry(0x10, 9), NtfsAttributeListEntry(0x80, 9)}))
            .Build();
    // A list naming only the base record itself yields no extension sectors.
    EXPECT_TRUE(GetExtensionRecordSectors(self, uint64_t(base), 8, 0, nullptr, MftRuns(), 2).empty());
}

TEST(NtfsRecordGroup, AttributesAreCountedAcrossExtensionRecords)
{
    MemoryDevice device(64, 512);
    const Bytes ext1 = NtfsRecordBuilder().BaseReference(40).AddFileName(5, u"LongName.txt", 1).Build();
    const Bytes ext2 = NtfsRecordBuilder()
                           .BaseReference(40)
                           .AddNonResident(0x80, NtfsPackRuns({{7, 2}}), 0, 1, 8192, 5000, 5000)
                           .Build();
    Bytes broken = ext1;
    // Changing the first byte of the record's signature makes the copy at sector 20 unusable as a
    // file record.
    broken[0] = 'X';
    device.Write(10 * 512, ext1.data(), ext1.size());
    device.Write(20 * 512, broken.data(), broken.size());
    device.Write(30 * 512, ext2.data(), ext2.size());
    device.FailSector(40);
    const Bytes base =
        NtfsRecordBuilder().RecordNumber(40).AddStandardInformation(0x20).AddFileName(5, u"LONGNA~1.TXT", 2).Build();
    // One entry of each kind, in this order: a good record at sector 10, an unmapped one, a
    // damaged one, an unreadable one, and a good one at sector 30. The group must skip the middle
    // three.
    const std::vector<CNTFSExtensionEntry> extensions = {{10, 41}, {-1, 42}, {20, 43}, {40, 44}, {30, 45}};
    // The base record sits at sector 4; attribute indexes count across the base first, then
    // extensions in list order.
    CNTFSFileRecordGroup group(base, 4, &device, &extensions);
    ASSERT_TRUE(group.HasRecord());
    EXPECT_TRUE(group.IsInUse());

    const auto first = group.FindAttribute(0x30, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.recordSector, 4u);
    EXPECT_EQ(first.attribute.GetFNName(), u"LONGNA~1.TXT");
    const auto second = group.FindAttribute(0x30, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.recordSector, 10u);
    EXPECT_EQ(second.attribute.GetFNName(), u"LongName.txt");
    EXPECT_EQ(second.offset, second.attribute.GetOffset());
    EXPECT_FALSE(group.FindAttribute(0x30, 2)); // the damaged and unreadable records add nothing
    const auto data = group.FindAttribute(0x80, 0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data.recordSector, 30u);
    EXPECT_EQ(data.attribute.GetDataSize(), 5000u);
    // Each extension record is read once, on first use.
    const uint64_t reads = device.ReadCount();
    group.FindAttribute(0x80, 0);
    EXPECT_EQ(device.ReadCount(), reads);

    Bytes notARecord(1024, 0);
    // An all-zero buffer holds no record, so the group reports none and finds nothing.
    CNTFSFileRecordGroup none(notARecord, 4, &device, &extensions);
    EXPECT_FALSE(none.HasRecord());
    EXPECT_FALSE(none.FindAttribute(0x30, 0));
}

// An extension record adds its attributes only while it is still the base record's: a slot a later file took
// (in use while the base record is not, a base record, naming another base record, of a later generation than
// the list names or naming an older generation of the base record) adds none and is counted as unusable.
TEST(NtfsRecordGroup, AnExtensionRecordALaterFileTookAddsNothing)
{
    // Sequence 1 placed in the top 16 bits of a file reference.
    constexpr uint64_t kGeneration1 = uint64_t(1) << 48;
    struct Case {
        const char* name;
        uint16_t baseFlags;
        uint16_t baseSequence;
        uint64_t slotBase; // the base reference of the record in the slot
        uint16_t slotFlags;
        uint16_t slotSequence; // the list names sequence 1
        bool used;
    };
    const Case cases[] = {
        {"freed with its deleted file", 0, 2, 40 | kGeneration1, 0, 2, true},
        {"left as it was", 0, 2, 40 | kGeneration1, 0, 1, true},
        {"in use while its base record is not", 0, 2, 40 | kGeneration1, 1, 2, false},
        {"a later file's base record", 0, 2, 0, 1, 2, false},
        {"extending another file", 0, 2, 50 | kGeneration1, 0, 2, false},
        {"freed twice since", 0, 2, 40 | kGeneration1, 0, 3, false},
        {"naming an older generation of the base record", 0, 3, 40 | kGeneration1, 0, 2, false},
        {"of a live file", 1, 1, 40 | kGeneration1, 1, 1, true},
        {"of a live file, a generation on", 1, 1, 40 | kGeneration1, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(64, 512);
        Bytes slot =
            NtfsRecordBuilder().Flags(c.slotFlags).BaseReference(c.slotBase).AddFileName(5, u"Long name.txt").Build();
        // Offset 0x10 of a file record header is its 2-byte sequence number, set here apart from
        // what the builder wrote.
        PutLe(slot, 0x10, c.slotSequence, 2);
        device.Write(10 * 512, slot.data(), slot.size());
        Bytes base = NtfsRecordBuilder()
                         .Flags(c.baseFlags)
                         .RecordNumber(40)
                         .AddStandardInformation(0x20)
                         .AddFileName(5, u"LONGNA~1.TXT", 2)
                         .Build();
        PutLe(base, 0x10, c.baseSequence, 2);
        // The list names record 41 at sector 10 with sequence 1.
        const std::vector<CNTFSExtensionEntry> extensions = {{10, 41, 1}};
        CNTFSFileRecordGroup group(base, 4, &device, &extensions);
        ASSERT_TRUE(group.HasRecord());
        // Index 1 of the name attribute exists only if the extension's name was counted.
        EXPECT_EQ(bool(group.FindAttribute(0x30, 1)), c.used);
        // Each rejected slot adds one to the unusable count; accepted slots add none.
        EXPECT_EQ(group.UnusableExtensions(), c.used ? 0u : 1u);
    }
}

TEST(NtfsRecordGroup, LargeExtensionRecordOnSmallSectorsIsReadWhole)
{
    MemoryDevice device(64, 512);
    // A 4096-byte record spans 8 sectors of 512 bytes. The 1500-byte data attribute pushes the
    // file name past byte 1024, so finding it proves the whole record was read.
    Bytes ext = NtfsRecordBuilder(4096)
                    .BaseReference(40)
                    .AddResident(0x80, Bytes(1500, 1), u"pad")
                    .AddFileName(5, u"far.txt")
                    .Build();
    device.Write(8 * 512, ext.data(), ext.size());
    const Bytes base = NtfsRecordBuilder(4096).AddStandardInformation(0).Build();
    const std::vector<CNTFSExtensionEntry> extensions = {{8, 41}};
    CNTFSFileRecordGroup group(base, 0, &device, &extensions);
    const auto fn = group.FindAttribute(0x30, 0);
    ASSERT_TRUE(fn);
    EXPECT_GT(fn.offset, 1024u);
    EXPECT_EQ(fn.attribute.GetFNName(), u"far.txt");
}

TEST(NtfsVolumeLabel, LabelOfTheVolumeRecord)
{
    // Builds record 3 with the given standard-information flags, file name and a resident 0x60
    // attribute holding the label.
    auto volume = [](const std::u16string& label, uint32_t si = 0x06, const std::u16string& name = u"$Volume",
                     uint32_t size = 1024) {
        Bytes value;
        // Stores each UTF-16 unit low byte first.
        for (char16_t c : label) value.push_back(uint8_t(c)), value.push_back(uint8_t(c >> 8));
        return NtfsRecordBuilder(size)
            .RecordNumber(3)
            .AddStandardInformation(si)
            .AddFileName(5, name)
            .AddResident(0x60, value)
            .Build();
    };
    std::string label;
    ASSERT_TRUE(GetVolumeLabel(volume(u"Daten \u00FC"), label));
    // ü comes back as its two UTF-8 bytes.
    EXPECT_EQ(label, "Daten \xC3\xBC");
    // Flags 0x20 instead of 0x06 make the record not count as the volume record. The name $Volume2
    // is refused likewise.
    EXPECT_FALSE(GetVolumeLabel(volume(u"x", 0x20), label));
    EXPECT_FALSE(GetVolumeLabel(volume(u"x", 0x06, u"$Volume2"), label));
    ASSERT_TRUE(GetVolumeLabel(volume(std::u16string(100, u'\u00E9')), label));
    // Each é takes two UTF-8 bytes, so 40 of the 100 fit in 80 bytes; no character is split.
    EXPECT_EQ(label.size(), 80u); // 40 two-byte characters, cut on a character boundary
    ASSERT_TRUE(GetVolumeLabel(volume(u"", 0x06), label));
    EXPECT_EQ(label, "");

    // Next to the $MFT record on a device with 4096-byte sectors and records.
    MemoryDevice big(64, 4096);
    const Bytes rec = volume(u"BIG", 0x06, u"$Volume", 4096);
    // With one 4096-byte sector per record, record 3 sits 3 sectors after the $MFT at sector 10.
    big.Write((10 + 3) * 4096, rec.data(), rec.size());
    label.clear();
    EXPECT_TRUE(ReadVolumeLabelNearMft(10, &big, label, 4096));
    EXPECT_EQ(label, "BIG");
    EXPECT_FALSE(ReadVolumeLabelNearMft(-1, &big, label, 4096));
    // A record size of 8192 is refused for this device.
    EXPECT_FALSE(ReadVolumeLabelNearMft(10, &big, label, 8192));
    big.FailSector(13);
    EXPECT_FALSE(ReadVolumeLabelNearMft(10, &big, label, 4096));

    // Through the boot sector: $MFT at cluster 4 of 8 sectors, partition at sector 63.
    MemoryDevice small(4096, 512);
    const Bytes rec2 = volume(u"SMALL");
    // The partition starts at 63 and $MFT at cluster 4 * 8 = 32. Record 3 of two sectors adds 6,
    // giving sector 101.
    small.Write((63 + 32 + 6) * 512, rec2.data(), rec2.size());
    CNTFSDBR dbr;
    ASSERT_TRUE(dbr.Attach(MakeNtfsBootSector(512, 8, -10, 4000, 4)));
    CNtfsVolumeLabelReader reader(&small);
    label.clear();
    // The reader locates $MFT from the boot sector and adds the partition start, arriving at the
    // same sector the record was written to.
    EXPECT_TRUE(reader.ReadLabel(63, dbr, label));
    EXPECT_EQ(label, "SMALL");
}

TEST(NtfsAttributeWrappers, OutliveTheirRecord)
{
    std::unique_ptr<CNTFSFileRecordFileNameAttribute> name;
    std::unique_ptr<CNTFSFileRecordDataRunsAttribute> runs;
    {
        const Bytes r = NtfsRecordBuilder()
                            .AddFileName(5, u"kept.txt")
                            .AddNonResident(0x80, NtfsPackRuns({{40, 2}, {-1, 1}}), 10, 12, 0, 0, 0)
                            .BuildPlain();
        // The attributes are wrapped from a record that is destroyed at the end of this block.
        name = std::make_unique<CNTFSFileRecordFileNameAttribute>(FindAttribute(r, 0x30));
        runs = std::make_unique<CNTFSFileRecordDataRunsAttribute>(FindAttribute(r, 0x80));
    }
    // The wrappers remain readable after the record's bytes are gone.
    EXPECT_EQ(name->Get().GetFNName(), u"kept.txt");
    // With starting VCN 10, the 2-cluster run covers VCN 10-11, so the hole follows at VCN 12.
    EXPECT_EQ(runs->GetRunList().Runs(), (std::vector<CNTFSRun>{{40, 10, 2}, {-1, 12, 1}}));
    const Bytes resident = NtfsRecordBuilder().AddResident(0x80, Bytes(3, 0)).BuildPlain();
    // A resident data attribute has no runs, so its run list is empty.
    EXPECT_TRUE(CNTFSFileRecordDataRunsAttribute(FindAttribute(resident, 0x80)).GetRunList().empty());
}
