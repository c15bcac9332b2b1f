// FILE records: header test, update-sequence fix-ups, attribute walk and validation, record views.
#include "filesystems/ntfs/CNTFSFileRecord.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsStructures.h"

#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Byte i is seed + 13 * i cut to 8 bits, so seed 7 gives 7, 20, 33 and so on. Because 13 is odd,
// the sequence only repeats after 256 bytes, and a value that is shifted or cut short fails the
// comparisons.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

// Record 40 has a $FILE_NAME under parent 5 and a 300-byte resident $DATA. The next test reads
// namespace 1 and real size 300 back from the third and fifth AddFileName arguments. Build() gives
// the form that CheckFixups accepts.
Bytes SimpleRecord()
{
    return NtfsRecordBuilder()
        .RecordNumber(40)
        .AddStandardInformation(0x20)
        .AddFileName(5, u"report.txt", 1, 0, 300)
        .AddResident(0x80, Pattern(300, 7))
        .Build();
}

} // namespace

TEST(NtfsFileRecord, ValidRecordIsLeftAsGivenAndItsAttributesAreFound)
{
    Bytes r = SimpleRecord();
    // This copy is kept to show that the three checks below only read the record.
    const Bytes original = r;
    ASSERT_TRUE(IsFileRecordHeader(r));
    ASSERT_TRUE(CheckFixups(r));
    ASSERT_TRUE(ValidateFileRecord(r));
    EXPECT_EQ(r, original);

    // With false, the view applies the fix-ups to r itself while it lives. That is why r differs
    // from the original at the end of this test.
    CNTFSFileRecord view(r, false);
    ASSERT_TRUE(view.IsValid());
    EXPECT_TRUE(view.FixupsApplied());
    EXPECT_TRUE(view.IsInUse());
    EXPECT_FALSE(view.IsDirectory());
    EXPECT_FALSE(view.IsExtension());
    EXPECT_TRUE(view.HasRecordNumber());
    EXPECT_EQ(view.GetRecordNumber(), 40u);
    EXPECT_EQ(view.CountAttributes(ntfs::kAttrFileName), 1);
    const CNTFSAttributeHeader fn = view.FindAttribute(ntfs::kAttrFileName);
    ASSERT_TRUE(fn);
    EXPECT_EQ(fn.GetFNParentReference(), 5u);
    EXPECT_EQ(fn.GetFNName(), u"report.txt");
    EXPECT_EQ(fn.GetFNRealSize(), 300u);
    EXPECT_EQ(fn.GetFNNamespace(), 1);
    // The comparison is exact: a change of case or a missing last character fails.
    EXPECT_TRUE(CompareFileName(fn, u"report.txt"));
    EXPECT_FALSE(CompareFileName(fn, u"Report.txt"));
    EXPECT_FALSE(CompareFileName(fn, u"report.tx"));
    const CNTFSAttributeHeader data = view.FindAttribute(ntfs::kAttrData);
    ASSERT_TRUE(data);
    EXPECT_EQ(Bytes(data.GetValue().begin(), data.GetValue().end()), Pattern(300, 7));
    // Index 1 asks for the second $DATA; the record has only one, so nothing is found.
    EXPECT_FALSE(view.FindAttribute(ntfs::kAttrData, 1));
    EXPECT_FALSE(view.FindAttribute(ntfs::kAttrIndexRoot));
    // The view fixed the caller's buffer in place; leaving scope restores it.
    EXPECT_NE(r, original);
}

TEST(NtfsFileRecord, ViewRestoresTheBufferAtScopeEnd)
{
    Bytes r = SimpleRecord();
    const Bytes original = r;
    {
        CNTFSFileRecord view(r, false);
        ASSERT_TRUE(view.IsValid());
    }
    EXPECT_EQ(r, original);
    {
        // With true, the caller's buffer stays as built even while the view is alive.
        CNTFSFileRecord copy(r, true);
        ASSERT_TRUE(copy.IsValid());
        EXPECT_EQ(r, original);
    }
}

TEST(NtfsFileRecord, EveryUnitOfA4096ByteRecordIsFixedUp)
{
    // A resident value that crosses every 512-byte unit boundary of the record.
    const Bytes value = Pattern(3600, 1);
    // A 3600-byte value in a 4096-byte record spans all eight 512-byte units, so every unit ends
    // inside attribute data.
    Bytes r = NtfsRecordBuilder(4096).AddFileName(5, u"big").AddResident(0x80, value).Build();
    // The update-sequence count at offset 6 is one sequence number plus one entry per unit: 4096 /
    // 512 + 1 = 9.
    ASSERT_EQ(GetLe(r, 6, 2), 9u);
    // The view gets a read-only span, yet it still returns the value as it was before protection.
    const CNTFSFileRecord view{std::span<const uint8_t>(r)};
    ASSERT_TRUE(view.IsValid());
    const auto got = view.FindAttribute(ntfs::kAttrData).GetValue();
    EXPECT_EQ(Bytes(got.begin(), got.end()), value);

    // ApplyFixups then RestoreFixups must round-trip to the protected bytes exactly.
    Bytes fixed = r;
    ASSERT_TRUE(ApplyFixups(fixed));
    ASSERT_TRUE(RestoreFixups(fixed));
    EXPECT_EQ(fixed, r);
}

TEST(NtfsFileRecord, TornUnitFailsTheFixupCheck)
{
    Bytes r = NtfsRecordBuilder(4096).AddFileName(5, u"big").AddResident(0x80, Pattern(3600, 1)).Build();
    // Bytes 3070 to 3071 end the sixth 512-byte unit. 0x9999 no longer matches the update sequence
    // number, so that unit looks half-written.
    PutLe(r, 6 * 512 - 2, 0x9999, 2); // unit 6 was not written with the rest
    EXPECT_FALSE(CheckFixups(r));
    Bytes copy = r;
    // A failed apply must not leave the buffer partly fixed.
    EXPECT_FALSE(ApplyFixups(copy));
    EXPECT_EQ(copy, r);
    // The attributes themselves are intact, so the record is still usable without its fix-ups.
    CNTFSFileRecord view(r, false);
    EXPECT_TRUE(view.IsValid());
    EXPECT_FALSE(view.FixupsApplied());
}

TEST(NtfsFileRecord, FixupsRefuseShortBuffers)
{
    Bytes r = SimpleRecord();
    // A span holding only the first 1000 bytes of the 1024-byte record, short of its allocated
    // size.
    std::span<uint8_t> shortBuffer(r.data(), 1000);
    EXPECT_FALSE(CheckFixups(shortBuffer));
    EXPECT_FALSE(ApplyFixups(shortBuffer));
    EXPECT_FALSE(RestoreFixups(shortBuffer));
    EXPECT_FALSE(ValidateFileRecord(shortBuffer));
}

TEST(NtfsFileRecord, HeaderTest)
{
    struct Case {
        const char* name;
        size_t offset;
        uint64_t value;
        unsigned width;
        bool ok;
    };
    // Each case writes one little-endian field of the given width into a fresh record. "as built"
    // rewrites 'F' at offset 0, which changes nothing and shows that the unaltered record passes.
    // A count of 4 is over 1024 / 512 + 1 = 3.
    const Case cases[] = {
        {"as built", 0, 'F', 1, true},
        {"magic", 0, 'B', 1, false},
        {"update-sequence count 17", 6, 17, 2, false},
        {"update-sequence count 0", 6, 0, 2, false},
        {"count above allocated / 512 + 1", 6, 4, 2, false},
        {"allocated 5120", 0x1C, 5120, 4, false},
        {"allocated 1536", 0x1C, 1536, 4, false},
        {"allocated 0", 0x1C, 0, 4, false},
        {"update-sequence offset 40", 4, 40, 2, false},
        {"update-sequence offset 258", 4, 258, 2, false},
        {"update-sequence offset 42", 4, 42, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r = NtfsRecordBuilder().AddFileName(5, u"a").BuildPlain();
        PutLe(r, c.offset, c.value, c.width);
        EXPECT_EQ(IsFileRecordHeader(r), c.ok);
    }
}

TEST(NtfsFileRecord, AttributesBeyondTheFirstKiBOfA4096ByteRecordAreFound)
{
    // The first $DATA is named "padding" and holds 1200 bytes. It pushes the unnamed second $DATA
    // past the end of the first KiB.
    Bytes r = NtfsRecordBuilder(4096)
                  .AddFileName(5, u"many")
                  .AddResident(0x80, Pattern(1200, 3), u"padding")
                  .AddResident(0x80, Pattern(40, 9))
                  .Build();
    const CNTFSFileRecord view{std::span<const uint8_t>(r)};
    ASSERT_TRUE(view.IsValid());
    // Index 1 counts $DATA attributes in record order, whatever their names, so it yields the
    // unnamed one.
    const CNTFSAttributeHeader second = view.FindAttribute(ntfs::kAttrData, 1);
    ASSERT_TRUE(second);
    EXPECT_GT(second.GetOffset(), 1016u);
    EXPECT_EQ(second.GetValue().size(), 40u);
    EXPECT_EQ(view.CountAttributes(ntfs::kAttrData), 2);
}

TEST(NtfsFileRecord, WalkStaysInsideTheAllocatedRecord)
{
    // A 1024-byte record read into a 4096-byte buffer whose next record looks like more attributes.
    Bytes r = NtfsRecordBuilder().AddFileName(5, u"a").BuildPlain();
    // Remove the end marker so that the walk would run on without the allocated-size bound.
    for (size_t i = 0x98; i < 1024; ++i) r[i] = 0;
    // The 1024-byte record is copied to the start of a zeroed 4096-byte buffer, and a record with
    // a $DATA attribute goes at 1024.
    Bytes big(4096, 0);
    std::copy(r.begin(), r.end(), big.begin());
    Bytes next = NtfsRecordBuilder().AddResident(0x80, Pattern(20, 1)).BuildPlain();
    std::copy(next.begin(), next.end(), big.begin() + 1024);
    // The $DATA that lies at 1024 and beyond is not counted, so the walk stopped at the allocated
    // size.
    EXPECT_EQ(CountAttributes(big, ntfs::kAttrData), 0);
    // The attribute area ends at the allocated size 1024, not at the 4096-byte buffer end.
    EXPECT_EQ(AttributeAreaEnd(big), 1024u);
}

TEST(NtfsFileRecord, DamagedAttributesInvalidateTheRecord)
{
    struct Case {
        const char* name;
        std::function<void(NtfsRecordBuilder&)> add;
        bool ok;
    };
    // This builds a bare 32-byte resident header: type 0x80 at 0, total length at 4, value length
    // at 0x10, value offset at 0x14. A value of 20 bytes at 24 ends at 44, past the 32-byte
    // attribute.
    auto rawResident = [](uint32_t length, uint32_t valueLength, uint16_t valueOffset) {
        Bytes a(32, 0);
        PutLe(a, 0, 0x80, 4);
        PutLe(a, 4, length, 4);
        PutLe(a, 0x10, valueLength, 4);
        PutLe(a, 0x14, valueOffset, 2);
        return a;
    };
    const Case cases[] = {
        {"well formed", [](NtfsRecordBuilder& b) { b.AddFileName(5, u"ok.txt"); }, true},
        // Linux writes POSIX-namespace names: every character but '/' and NUL is theirs to use.
        {"POSIX name with ? : and |", [](NtfsRecordBuilder& b) { b.AddFileName(5, u"what? 10:30 a|b.txt"); }, true},
        {"name with \" * < > \\", [](NtfsRecordBuilder& b) { b.AddFileName(5, u"\"*<>\\"); }, true},
        {"name longer than its attribute",
         [](NtfsRecordBuilder& b) {
             // Byte 64 of a $FILE_NAME value is its name length in characters. Setting it to 200
             // claims far more than the three characters stored.
             Bytes v = NtfsFileNameValue(5, u"abc");
             v[64] = 200;
             b.AddResident(0x30, v);
         },
         false},
        {"resident value past the attribute", [&](NtfsRecordBuilder& b) { b.AddRaw(rawResident(32, 20, 24)); }, false},
        {"resident header shorter than 24 bytes", [&](NtfsRecordBuilder& b) { b.AddRaw(rawResident(16, 0, 0)); },
         false},
        {"attribute longer than the record", [&](NtfsRecordBuilder& b) { b.AddRaw(rawResident(4000, 0, 24)); }, false},
        {"length below the smallest header", [&](NtfsRecordBuilder& b) { b.AddRaw(rawResident(8, 0, 0)); }, false},
        {"$DATA mapping pairs with a 5-byte offset",
         [](NtfsRecordBuilder& b) {
             // Pair header 0x51 has a 1-byte length field and a 5-byte offset field. It is refused
             // for $DATA, while the same pairs on type 0xA0 below pass.
             b.AddNonResident(0x80, {0x51, 1, 1, 2, 3, 4, 5, 0}, 0, 0, 4096, 10, 10);
         },
         false},
        {"$DATA mapping pairs without the closing zero",
         [](NtfsRecordBuilder& b) {
             // Byte 8 set to 1 marks the attribute non-resident, with pairs at 0x40. Each pair
             // 0x01 0x05 is a one-byte length with no offset. They fill the attribute to its end
             // with no closing zero.
             Bytes a(72, 0);
             PutLe(a, 0, 0x80, 4);
             PutLe(a, 4, 72, 4);
             a[8] = 1;
             PutLe(a, 0x20, 0x40, 2);
             for (size_t i = 0x40; i < 72; i += 2) a[i] = 0x01, a[i + 1] = 0x05;
             b.AddRaw(a);
         },
         false},
        {"mapping-pairs offset past the attribute",
         [](NtfsRecordBuilder& b) {
             Bytes a(72, 0);
             PutLe(a, 0, 0xA0, 4);
             PutLe(a, 4, 72, 4);
             a[8] = 1;
             // A mapping-pairs offset of 80 is past the attribute's own length of 72.
             PutLe(a, 0x20, 80, 2);
             b.AddRaw(a);
         },
         false},
        {"non-resident header shorter than 64 bytes",
         [](NtfsRecordBuilder& b) {
             Bytes a(48, 0);
             PutLe(a, 0, 0xA0, 4);
             PutLe(a, 4, 48, 4);
             a[8] = 1;
             b.AddRaw(a);
         },
         false},
        {"unchecked mapping pairs of other types pass",
         [](NtfsRecordBuilder& b) {
             b.AddNonResident(0xA0, {0x51, 1, 1, 2, 3, 4, 5, 0}, 0, 0, 4096, 10, 10);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NtfsRecordBuilder b;
        b.AddStandardInformation(0);
        c.add(b);
        Bytes r = b.Build();
        EXPECT_EQ(ValidateFileRecord(r), c.ok);
        // The free function and the view must agree on every case.
        EXPECT_EQ(CNTFSFileRecord(std::span<const uint8_t>(r)).IsValid(), c.ok);
    }
}

TEST(NtfsFileRecord, ZeroLengthAttributeEndsTheWalk)
{
    Bytes r = NtfsRecordBuilder().AddFileName(5, u"a").AddResident(0x80, Pattern(10, 1)).BuildPlain();
    // A second builder with the same attributes is built only so that AttributeOffset(1) gives
    // where the second attribute starts in r.
    NtfsRecordBuilder layout;
    layout.AddFileName(5, u"a").AddResident(0x80, Pattern(10, 1)).BuildPlain();
    // The length field at offset 4 of the second attribute ($DATA) is set to zero.
    PutLe(r, layout.AttributeOffset(1) + 4, 0, 4);
    // Validation still passes, because the zero length is taken as the end of the attributes.
    EXPECT_TRUE(ValidateAttributes(r));
    // The $DATA past the zero length is not found, while the $FILE_NAME before it still is.
    EXPECT_FALSE(FindAttribute(r, 0x80));
    EXPECT_TRUE(FindAttribute(r, 0x30));
}

TEST(NtfsFileRecord, FieldsOutsideTheAttributeReadAsZero)
{
    // $STANDARD_INFORMATION cut to 32 bytes of value: its times and attributes do not count.
    Bytes shortSi(32, 0xEE);
    Bytes r = NtfsRecordBuilder().AddResident(0x10, shortSi).AddFileName(5, u"x", 7).BuildPlain();
    const CNTFSAttributeHeader si = FindAttribute(r, 0x10);
    ASSERT_TRUE(si);
    EXPECT_FALSE(si.HasSITimes());
    EXPECT_EQ(si.GetSIFileAttributes(), 0u); // would lie past the attribute
    const CNTFSAttributeHeader fn = FindAttribute(r, 0x30);
    EXPECT_EQ(fn.GetFNNamespace(), 4); // 7 reads as 4

    // A 24-byte $FILE_NAME header with length 24 and nothing after it. Every value getter must
    // give zero or empty instead of reading past it.
    const Bytes tiny = {0x30, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const CNTFSAttributeHeader t(tiny, 0);
    EXPECT_EQ(t.GetFNParentReference(), 0u);
    EXPECT_EQ(t.GetFNName(), u"");
    EXPECT_EQ(t.GetFNRealSize(), 0u);
    EXPECT_TRUE(t.GetValue().empty());
    EXPECT_FALSE(t.HasSITimes());
}

TEST(NtfsFileRecord, AttributeIndexFindsWhatTheWalkFinds)
{
    // Lookups through the index of a record must give exactly what the walk over the record gives: the same
    // attribute (offset and bytes) for every type and number, the same counts, on damaged layouts too.
    auto many = [](int count) {
        NtfsRecordBuilder b(4096);
        for (int i = 0; i < count; ++i) b.AddResident(i % 3 ? 0x80 : 0xC0, Pattern(8, uint8_t(i)), i % 2 ? u"s" : u"");
        return b.BuildPlain();
    };
    auto zeroLength = [] {
        NtfsRecordBuilder layout;
        Bytes r = layout.AddFileName(5, u"a").AddResident(0x80, Pattern(10, 1)).AddFileName(5, u"b").BuildPlain();
        // The second attribute's length becomes 0, so the walk ends before the second $FILE_NAME.
        PutLe(r, layout.AttributeOffset(1) + 4, 0, 4);
        return r;
    };
    auto shortOne = [] {
        NtfsRecordBuilder layout;
        Bytes r = layout.AddFileName(5, u"a").AddResident(0x80, Pattern(10, 1)).AddFileName(5, u"b").BuildPlain();
        // Here the second attribute's length becomes 12, below the smallest header.
        PutLe(r, layout.AttributeOffset(1) + 4, 12, 4);
        return r;
    };
    auto cutByTheBuffer = [] {
        Bytes r = NtfsRecordBuilder().AddFileName(5, u"a").AddResident(0x80, Pattern(600, 1)).BuildPlain();
        // Cut to 700 bytes, the 600-byte $DATA value runs past the buffer end.
        r.resize(700);
        return r;
    };
    const struct {
        const char* name;
        Bytes record;
    } cases[] = {
        {"ordinary", NtfsRecordBuilder()
                         .AddStandardInformation(0x20)
                         .AddFileName(5, u"REPORT~1.TXT", 2)
                         .AddFileName(5, u"report.txt", 1)
                         .AddResident(0x80, Pattern(30, 2), u"stream")
                         .AddResident(0x80, Pattern(30, 3))
                         .BuildPlain()},
        {"as many attributes as the index holds", many(int(AttributeIndex::kCapacity))},
        {"more attributes than the index holds", many(30)},
        {"zero length ends the walk", zeroLength()},
        {"a length below the smallest header ends the walk", shortOne()},
        {"the buffer ends inside an attribute", cutByTheBuffer()},
        {"no record", Bytes(1024, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttributeIndex index;
        IndexAttributes(c.record, index);
        // 0xFFFFFFFF is included as a type next to the real ones.
        for (uint32_t type : {0x10u, 0x20u, 0x30u, 0x80u, 0xC0u, 0xFFFFFFFFu}) {
            EXPECT_EQ(CountAttributes(c.record, index, type), CountAttributes(c.record, type)) << type;
            // n runs from -1, an index that is never valid, through 31, past the 30 attributes of
            // the largest case.
            for (int n = -1; n < 32; ++n) {
                const CNTFSAttributeHeader walked = FindAttribute(c.record, type, n);
                const CNTFSAttributeHeader indexed = FindAttribute(c.record, index, type, n);
                ASSERT_EQ(bool(indexed), bool(walked)) << type << " #" << n;
                if (!walked) continue;
                EXPECT_EQ(indexed.GetOffset(), walked.GetOffset()) << type << " #" << n;
                // Equal data pointers show that both lookups give views into the same record
                // bytes, not copies.
                EXPECT_EQ(indexed.Bytes().data(), walked.Bytes().data()) << type << " #" << n;
                EXPECT_EQ(indexed.Bytes().size(), walked.Bytes().size()) << type << " #" << n;
            }
        }
    }
}

TEST(NtfsMetafiles, NamesFlagsAndTheSystemFileTable)
{
    // 0x06 sets hidden and system, and every name lies under parent 5. A non-zero base makes the
    // record an extension of another.
    auto metafile = [](const std::u16string& name, uint32_t siAttributes, uint64_t base = 0) {
        return NtfsRecordBuilder()
            .BaseReference(base)
            .AddStandardInformation(siAttributes)
            .AddFileName(5, name)
            .Build();
    };
    const Bytes mft = metafile(u"$MFT", 0x06);
    EXPECT_TRUE(IsMftRecord(mft));
    EXPECT_FALSE(IsMftMirrRecord(mft));
    EXPECT_FALSE(IsMftRecord(metafile(u"$MFT", 0x04))); // without the hidden attribute
    EXPECT_FALSE(IsMftRecord(metafile(u"$mft", 0x06))); // case matters
    EXPECT_TRUE(IsVolumeRecord(metafile(u"$Volume", 0x06)));
    EXPECT_TRUE(IsUpCaseRecord(metafile(u"$UpCase", 0x06)));

    struct Case {
        std::u16string name;
        int number;
    };
    // "$Secure2" shows that a $-prefixed name not in the table gets -1 just like an ordinary file.
    const Case cases[] = {{u"$MFT", 0},    {u"$Bitmap", 6},   {u".", 5},          {u"$UpCase", 10}, {u"$Extend", 11},
                          {u"$Quota", 32}, {u"$Reparse", 34}, {u"notes.txt", -1}, {u"$Secure2", -1}};
    for (const Case& c : cases) {
        const Bytes r = metafile(c.name, 0x06);
        const CNTFSFileRecord view{std::span<const uint8_t>(r)};
        EXPECT_EQ(GetSystemFileNumber(view), c.number);
        EXPECT_EQ(IsSystemMetafile(view), c.number >= 0);
    }
    // The same name with attribute 0x20, without hidden and system, is not taken as a metafile.
    const Bytes quotaPlain = metafile(u"$Quota", 0x20);
    EXPECT_FALSE(IsSystemMetafile(CNTFSFileRecord(std::span<const uint8_t>(quotaPlain))));
    // A reference with sequence 1 in the high 16 bits and record 7 makes this an extension record,
    // so even the name $MFT gives no number.
    const Bytes extension = metafile(u"$MFT", 0x06, 0x0001000000000000ull | 7);
    EXPECT_EQ(GetSystemFileNumber(CNTFSFileRecord(std::span<const uint8_t>(extension))), -1);
}

TEST(NtfsMetafiles, FolderWithIndexAllocation)
{
    // Flags 3 means in use and directory. With a non-resident 0xA0 named $I30, this is a folder
    // whose index lies outside the record.
    const Bytes folder = NtfsRecordBuilder()
                             .Flags(3)
                             .AddFileName(5, u"dir")
                             .AddNonResident(0xA0, NtfsPackRuns({{100, 1}}), 0, 0, 4096, 4096, 4096, u"$I30")
                             .Build();
    EXPECT_TRUE(IsFolderWithIndexAllocation(folder));
    // Flags 1 is in use without the directory flag, so the same 0xA0 does not count.
    const Bytes file = NtfsRecordBuilder()
                           .Flags(1)
                           .AddNonResident(0xA0, NtfsPackRuns({{100, 1}}), 0, 0, 4096, 4096, 4096, u"$I30")
                           .Build();
    EXPECT_FALSE(IsFolderWithIndexAllocation(file));
    // This folder has no 0xA0 attribute at all.
    const Bytes small = NtfsRecordBuilder().Flags(3).AddFileName(5, u"dir").Build();
    EXPECT_FALSE(IsFolderWithIndexAllocation(small));
    // Ten bytes are not a whole record and must be refused.
    EXPECT_FALSE(IsFolderWithIndexAllocation(std::span<const uint8_t>(folder).first(10)));
}

TEST(NtfsMetafiles, MftRecordWhoseNameMovedToAnExtensionRecord)
{
    // Record 0 of a $MFT whose runs outgrew it: its $FILE_NAME and the later extents of its $DATA lie in
    // records 16 and 15, which its attribute list names; the first extent of $DATA stays.
    struct Shape {
        // The defaults describe record 0 as in the comment above: hidden and system, an attribute
        // list, no $FILE_NAME, $DATA from VCN 0.
        uint32_t number = 0;
        uint32_t siAttributes = 0x06;
        bool attributeList = true;
        bool name = false;
        uint64_t firstVcn = 0;
        bool residentData = false;
    };
    auto record = [](const Shape& s) {
        NtfsRecordBuilder b;
        b.RecordNumber(s.number).AddStandardInformation(s.siAttributes);
        if (s.attributeList) {
            // The list places $STANDARD_INFORMATION in record 0, $FILE_NAME in 16, the first $DATA
            // in 0, and $DATA from VCN 3819 in 15.
            Bytes list = NtfsAttributeListEntry(0x10, 0);
            for (const Bytes& e : {NtfsAttributeListEntry(0x30, 16), NtfsAttributeListEntry(0x80, 0),
                                   NtfsAttributeListEntry(0x80, 15, 3819)})
                list.insert(list.end(), e.begin(), e.end());
            b.AddResident(0x20, list);
        }
        if (s.name) b.AddFileName(5, u"$MFT");
        if (s.residentData)
            b.AddResident(0x80, Bytes(64, 0));
        else
            b.AddNonResident(0x80, {0x21, 0x10, 0x04, 0x00, 0x00}, s.firstVcn, s.firstVcn + 15, 4015 * 1024,
                             4015 * 1024, 4015 * 1024);
        return b.Build();
    };
    struct Case {
        const char* what;
        Shape shape;
        bool mft;
    };
    const Case cases[] = {
        {"name in an extension record", {}, true},
        {"name in the record itself", {.name = true}, true},
        {"another record number", {.number = 1}, false},
        {"without hidden and system", {.siAttributes = 0x20}, false},
        {"without an attribute list", {.attributeList = false}, false},
        {"a later extent of $DATA only", {.firstVcn = 3819}, false},
        {"resident $DATA", {.residentData = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes r = record(c.shape);
        const CNTFSFileRecord view{std::span<const uint8_t>(r)};
        EXPECT_EQ(IsMftRecord(r), c.mft);
        EXPECT_EQ(IsMftRecord(view), c.mft);
        // Known as a system file either way, so that no build shows it among the files.
        EXPECT_EQ(GetSystemFileNumber(view), c.mft ? 0 : -1);
    }
}
