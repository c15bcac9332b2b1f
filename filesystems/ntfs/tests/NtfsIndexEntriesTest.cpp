// The entries of a folder's $I30 index: each child's record number, name and size, from an $INDEX_ROOT value and
// an INDX record; a damaged entry ends the walk and keeps the entries before it.
#include "filesystems/ntfs/NtfsIndexEntries.h"

#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr uint64_t kFolder = 0x0003000000000040ull; // record 0x40, sequence 3

std::vector<Bytes> TwoEntries()
{
    return {NtfsIndexEntry(0x0002000000000064ull, kFolder, u"a.txt", 0, 8192, 5000),
            NtfsIndexEntry(101, kFolder, u"b\u00e9.txt"), NtfsIndexEnd()};
}

std::vector<std::pair<uint64_t, std::string>> Named(const std::vector<NtfsIndexedName>& entries)
{
    std::vector<std::pair<uint64_t, std::string>> out;
    for (const NtfsIndexedName& e : entries) out.emplace_back(e.record, e.name);
    return out;
}

} // namespace

TEST(NtfsIndexEntries, RootAndIndxRecordNameTheirChildren)
{
    const std::vector<std::pair<uint64_t, std::string>> expected{{100, "a.txt"}, {101, "b\xc3\xa9.txt"}};
    std::vector<NtfsIndexedName> root;
    EXPECT_TRUE(NtfsIndexRootEntries(NtfsIndexRootValue(TwoEntries()), root));
    EXPECT_EQ(Named(root), expected);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].size, 5000u);

    std::vector<NtfsIndexedName> block;
    const Bytes indx = NtfsIndxRecord(TwoEntries());
    EXPECT_TRUE(NtfsIndxRecordEntries(indx, block));
    EXPECT_EQ(Named(block), expected);
    // A torn unit: the record does not check and names nothing.
    Bytes torn = indx;
    torn[1022] ^= 0xFF;
    block.clear();
    EXPECT_FALSE(NtfsIndxRecordEntries(torn, block));
    EXPECT_TRUE(block.empty());
}

TEST(NtfsIndexEntries, ADamagedEntryEndsTheWalkKeepingThoseBefore)
{
    const Bytes whole = NtfsIndexRootValue(TwoEntries());
    const size_t first = 32;                                          // node at 16, its entries 16 further
    const size_t second = first + size_t(GetLe(whole, first + 8, 2)); // after the first entry's length
    const size_t nameLength = second + 16 + 64;                       // in the second entry's key
    const struct {
        const char* name;
        size_t at;
        uint64_t value;
        int bytes;
    } cases[] = {
        {"entry length past the node", second + 8, 0xFFF0, 2},
        {"entry length below its header", second + 8, 8, 2},
        {"name past the key", nameLength, 200, 1},
        {"empty name", nameLength, 0, 1},
        {"node end past the bytes", 16 + 4, 0xFFFF, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = whole;
        PutLe(damaged, c.at, c.value, unsigned(c.bytes));
        std::vector<NtfsIndexedName> entries;
        EXPECT_FALSE(NtfsIndexRootEntries(damaged, entries));
        EXPECT_LE(entries.size(), 1u);
        if (!entries.empty()) {
            EXPECT_EQ(entries[0].name, "a.txt");
        }
    }
}

// The slack of a node, after its end entry: entries left there are kept only when they check out, and the walk
// goes on past one that does not (8 bytes at a time) to find those after it.
TEST(NtfsIndexEntries, SlackKeepsOnlyEntriesThatCheckOut)
{
    const Bytes live = NtfsIndexEntry(0x0001000000000050ull, kFolder, u"live.txt");
    const Bytes end = NtfsIndexEnd();
    const Bytes gone = NtfsIndexEntry(0x0002000000000043ull, kFolder, u"gone.txt", 0, 4096, 609);
    const Bytes after = NtfsIndexEntry(0x0001000000000051ull, kFolder, u"after.bin");
    const Bytes whole = NtfsIndxRecord({live, end, gone, after});
    const size_t node = 0x18;
    const size_t entries = size_t(GetLe(whole, node, 4));
    const size_t goneAt = node + entries + live.size() + end.size();
    const size_t key = goneAt + 16;
    const size_t name = key + 66;
    const struct {
        const char* name;
        size_t at; // 0: nothing changed
        uint64_t value;
        int bytes;
        bool goneKept;
    } cases[] = {
        {"intact", 0, 0, 0, true},
        {"a '?' in the name", name + 2, u'?', 2, false},
        {"a control character in the name", name, 0x07, 2, false},
        {"an unpaired surrogate in the name", name + 4, 0xDC00, 2, false},
        {"record past the $MFT", goneAt, 0x0002000000001000ull, 8, false},
        {"entry length past the node", goneAt + 8, 0x2000, 2, false},
        {"entry length not of 8 bytes", goneAt + 8, gone.size() - 4, 2, false},
        {"name past the key", key + 64, 120, 1, false},
        {"a last entry's flag", goneAt + 12, 2, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The node ends after the end entry; the bytes after it are slack. (Neither change touches a unit's end.)
        Bytes indx = whole;
        PutLe(indx, node + 4, entries + live.size() + end.size(), 4);
        if (c.at) PutLe(indx, c.at, c.value, unsigned(c.bytes));
        std::vector<NtfsIndexedName> inUse;
        std::vector<NtfsIndexedName> slack;
        EXPECT_TRUE(NtfsIndxRecordEntries(indx, inUse, &slack, 0x1000));
        EXPECT_EQ(Named(inUse), (std::vector<std::pair<uint64_t, std::string>>{{0x50, "live.txt"}}));
        std::vector<std::pair<uint64_t, std::string>> expected;
        if (c.goneKept) expected.emplace_back(0x43, "gone.txt");
        expected.emplace_back(0x51, "after.bin");
        EXPECT_EQ(Named(slack), expected);
        if (c.goneKept) {
            ASSERT_FALSE(slack.empty());
            EXPECT_EQ(slack[0].sequence, 2);
            EXPECT_EQ(slack[0].parent, 0x40u);
            EXPECT_EQ(slack[0].size, 609u);
        }
    }
}
