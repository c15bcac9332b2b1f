// INDX index records, $INDEX_ROOT parent references and $LogFile RCRD pages.
#include "filesystems/ntfs/NtfsIndexRecords.h"

#include "filesystems/ntfs/NtfsFileRecord.h"
#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr uint64_t kIndexedFolder = 0x0003000000000040ull; // record 0x40, sequence 3

// Appends the end entry and builds a record with VCN 7 and LSN 0x5000, the values the first test
// reads back.
Bytes Indx(std::vector<Bytes> entries, uint32_t size = 4096)
{
    entries.push_back(NtfsIndexEnd());
    return NtfsIndxRecord(entries, size, 7, 0x5000);
}

} // namespace

TEST(NtfsIndx, ConsistentRecordPassesAndIsLeftAsGiven)
{
    Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a.txt"), NtfsIndexEntry(101, kIndexedFolder, u"b.txt")});
    // The count 9 is one sequence value plus one per 512-byte sector of a 4096-byte record.
    ASSERT_EQ(GetLe(r, 6, 2), 9u);
    // The node header sits at 0x18, so an entries offset of 0x28 puts the first entry at absolute
    // 0x40.
    ASSERT_EQ(GetLe(r, 0x18, 4), 0x28u);
    // 0xFE8 is 4096 minus the 0x18 bytes that come before the node header.
    ASSERT_EQ(GetLe(r, 0x20, 4), 0xFE8u);
    const Bytes original = r;
    EXPECT_TRUE(NtfsIsIndxMagic(r));
    EXPECT_TRUE(NtfsCheckAndFixIndxRecord(r));
    EXPECT_EQ(r, original);
    EXPECT_EQ(NtfsIndxGetVcn(r), 7u);
    EXPECT_EQ(NtfsIndxGetLsn(r), 0x5000u);
    // Only the record number 0x40 is returned; the sequence 3 is dropped.
    EXPECT_EQ(NtfsIndxGetFirstParentRef(r), 0x40);
}

TEST(NtfsIndx, SixtyFourKiBRecordsUseEveryUnit)
{
    Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a.txt")}, 65536);
    // 129 = 1 + 65536 / 512.
    ASSERT_EQ(GetLe(r, 6, 2), 129u);
    EXPECT_TRUE(NtfsCheckAndFixIndxRecord(r));
    // Changes the end of sector 100, far past the first 4 KiB. The failure shows that units that
    // far in are checked too.
    PutLe(r, 100 * 512 - 2, 0x1234, 2);
    EXPECT_FALSE(NtfsCheckAndFixIndxRecord(r));
}

TEST(NtfsIndx, DamagedRecordsFail)
{
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"entries of two folders",
         [] {
             // Adding 1 makes the reference name record 0x41, a different folder.
             return Indx({NtfsIndexEntry(100, kIndexedFolder, u"a"), NtfsIndexEntry(101, kIndexedFolder + 1, u"b")});
         },
         false},
        {"same record, other sequence number",
         [] {
             // Flipping bit 48 turns sequence 3 into 2 and keeps record 0x40. Only the sequence
             // number differs.
             return Indx(
                 {NtfsIndexEntry(100, kIndexedFolder, u"a"), NtfsIndexEntry(101, kIndexedFolder ^ (1ull << 48), u"b")});
         },
         false},
        {"allocated size below the real size",
         [] { return Indx({NtfsIndexEntry(100, kIndexedFolder, u"a", 0, 100, 200)}); }, false},
        {"a sub-node entry is not checked",
         [] {
             return Indx({NtfsIndexEntry(100, kIndexedFolder, u"a"), NtfsIndexEntry(101, 9, u"b", 1)});
         },
         true},
        {"torn unit",
         [] {
             Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a")});
             // Changes the last two bytes of the third sector, where the update-sequence value is
             // checked.
             r[3 * 512 - 2] ^= 1;
             return r;
         },
         false},
        {"count that does not match the allocated size",
         [] {
             Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a")});
             // 0x7E8 is 2048 - 0x18, the allocated size of a 2 KiB record rather than this 4 KiB
             // one.
             PutLe(r, 0x20, 0x7E8, 4);
             return r;
         },
         false},
        {"used size above the allocated size",
         [] {
             Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a")});
             // A used size of 0xFF0 exceeds the allocated 0xFE8.
             PutLe(r, 0x1C, 0xFF0, 4);
             return r;
         },
         false},
        {"update-sequence offset 38",
         [] {
             Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a")});
             PutLe(r, 4, 38, 2);
             return r;
         },
         false},
        {"magic",
         [] {
             Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a")});
             r[0] = 'J';
             return r;
         },
         false},
        {"entries running past the buffer",
         [] {
             Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a")});
             PutLe(r, 0x40 + 8, 0, 2); // the first entry's length
             // Zeroes the two bytes at entry offset 12 as well.
             PutLe(r, 0x40 + 12, 0, 2);
             // Entries now start at absolute 0x18 + 0xFD0 = 0xFE8, and the node ends at 0x18 +
             // 0xFE0 = 0xFF8. The entry's 16-byte header fills 0xFE8 to 0xFF8 exactly, so its key
             // would lie past the end.
             PutLe(r, 0x18, 0xFD0, 4); // entries start near the end: their key lies outside
             PutLe(r, 0x1C, 0xFE0, 4);
             PutLe(r, 0x20, 0xFE8, 4);
             return r;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r = c.make();
        EXPECT_EQ(NtfsCheckAndFixIndxRecord(r), c.ok);
    }
    Bytes r = Indx({NtfsIndexEntry(100, kIndexedFolder, u"a")});
    EXPECT_FALSE(NtfsCheckAndFixIndxRecord(std::span<uint8_t>(r.data(), 2048))); // record larger than the buffer
    // Three bytes cannot even hold the four-byte magic.
    EXPECT_FALSE(NtfsCheckAndFixIndxRecord(std::span<uint8_t>(r.data(), 3)));
    // The first entry starts at 0x40, and its key, holding the parent reference, starts 16 bytes
    // further at 0x50. The span ends exactly there.
    EXPECT_EQ(NtfsIndxGetFirstParentRef(std::span<const uint8_t>(r.data(), 0x50)), -1);
}

TEST(NtfsIndexRoot, CommonParentOfItsEntries)
{
    // Wraps the entries plus an end entry in a resident $I30 root of a plain record with flags 3.
    auto rootOf = [](std::vector<Bytes> entries) {
        entries.push_back(NtfsIndexEnd());
        return NtfsRecordBuilder().Flags(3).AddResident(0x90, NtfsIndexRootValue(entries), u"$I30").BuildPlain();
    };
    const Bytes same = rootOf({NtfsIndexEntry(100, kIndexedFolder, u"a"), NtfsIndexEntry(101, kIndexedFolder, u"b")});
    EXPECT_EQ(NtfsIndexRootCommonParentRef(FindAttribute(same, 0x90)), 0x40);
    const Bytes mixed = rootOf({NtfsIndexEntry(100, kIndexedFolder, u"a"), NtfsIndexEntry(101, 77, u"b")});
    EXPECT_EQ(NtfsIndexRootCommonParentRef(FindAttribute(mixed, 0x90)), -1);
    // A root holding only the end entry has no parent to report.
    const Bytes empty = rootOf({});
    EXPECT_EQ(NtfsIndexRootCommonParentRef(FindAttribute(empty, 0x90)), -1);
    // An entry without a name ends the walk before it is compared.
    const Bytes nameless = rootOf({NtfsIndexEntry(100, kIndexedFolder, u"a"), NtfsIndexEntry(101, 77, u"")});
    // Only the first entry is compared, so 0x40 is returned even though the nameless entry names
    // parent 77.
    EXPECT_EQ(NtfsIndexRootCommonParentRef(FindAttribute(nameless, 0x90)), 0x40);
    // The used size claims more than the value holds.
    Bytes value = NtfsIndexRootValue({NtfsIndexEntry(100, kIndexedFolder, u"a"), NtfsIndexEnd()});
    // Offset 20 is the node's used size: the root value's 16-byte header comes first, then the
    // entries offset, then the used size.
    PutLe(value, 20, 4000, 4);
    const Bytes overclaimed = NtfsRecordBuilder().AddResident(0x90, value).BuildPlain();
    EXPECT_EQ(NtfsIndexRootCommonParentRef(FindAttribute(overclaimed, 0x90)), -1);
    const Bytes nonResident =
        NtfsRecordBuilder().AddNonResident(0x90, NtfsPackRuns({{5, 1}}), 0, 0, 4096, 4096, 4096).BuildPlain();
    EXPECT_EQ(NtfsIndexRootCommonParentRef(FindAttribute(nonResident, 0x90)), -1);
    // A default-constructed header stands for an attribute that was not found.
    EXPECT_EQ(NtfsIndexRootCommonParentRef(CNTFSAttributeHeader()), -1);
}

TEST(NtfsRcrd, PageTest)
{
    auto page = [] {
        Bytes p(4096, 0);
        p[0] = 'R', p[1] = 'C', p[2] = 'R', p[3] = 'D';
        PutLe(p, 4, 40, 2);
        PutLe(p, 6, 9, 2);
        NtfsProtect(p, 0x0777);
        return p;
    };
    EXPECT_TRUE(NtfsIsValidRcrdPage(page()));
    EXPECT_TRUE(NtfsIsRcrdMagic(page()));
    Bytes torn = page();
    // Breaks the check value at the end of the eighth and last sector.
    PutLe(torn, 8 * 512 - 2, 1, 2);
    EXPECT_FALSE(NtfsIsValidRcrdPage(torn));
    Bytes count = page();
    // A count of 8 does not cover the page's eight sectors plus the sequence value.
    PutLe(count, 6, 8, 2);
    EXPECT_FALSE(NtfsIsValidRcrdPage(count));
    Bytes offset = page();
    PutLe(offset, 4, 48, 2);
    EXPECT_FALSE(NtfsIsValidRcrdPage(offset));
    const Bytes p = page();
    // Half a page is shorter than the 4096 bytes its own header covers.
    EXPECT_FALSE(NtfsIsValidRcrdPage(std::span<const uint8_t>(p).first(2048)));
    EXPECT_FALSE(NtfsIsRcrdMagic(std::span<const uint8_t>(p).first(3)));
}
