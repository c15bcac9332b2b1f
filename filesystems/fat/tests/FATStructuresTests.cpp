// Boot-sector classification, directory-entry tests, 8.3 and long names, byte-built.
#include "filesystems/fat/CFATDBR.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATLongNameEntry.h"
#include "filesystems/fat/tests/FATTestBytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fattest;

namespace {

BootParams Floppy()
{
    return BootParams{};
}

BootParams Fat16()
{
    BootParams p;
    p.type = 1;
    p.sectorsPerCluster = 4;
    p.reserved = 4;
    p.rootEntries = 512;
    p.totalSectors = 40960;
    p.sectorsPerFAT = 40;
    return p;
}

BootParams Fat32()
{
    BootParams p;
    p.type = 2;
    p.reserved = 32;
    p.rootEntries = 0;
    p.totalSectors = 0x00500000; // past what 16 bits hold
    p.sectorsPerFAT = 5000;
    p.rootCluster = 2;
    return p;
}

} // namespace

TEST(CFATDBR, ClassifiesEachWidthAndRejectsEachBrokenRule)
{
    struct Case {
        const char* what;
        BootParams params;
        std::function<void(std::vector<uint8_t>&)> mutate;
        int32_t sectorSize;
        int expected;
    };
    auto none = [](std::vector<uint8_t>&) {};
    auto withP = [](BootParams p, std::function<void(BootParams&)> f) {
        f(p);
        return p;
    };
    // Classification goes by the layout and the cluster count, not the type text: a FAT32 layout
    // cut to 140000 sectors still yields 2. Each broken rule yields 7. The builder applies the
    // sector-size argument, so a 4096-byte device against a 512-byte BPB is refused, but the
    // reverse is read.
    const Case cases[] = {
        {"floppy", Floppy(), none, 512, 0},
        {"fat16", Fat16(), none, 512, 1},
        {"fat32", Fat32(), none, 512, 2},
        {"lower-case type text", Floppy(), [](auto& s) { std::memcpy(&s[0x36], "fat12   ", 8); }, 512, 0},
        // The type text is informational: the layout and the cluster count decide.
        {"blank type text", Fat16(), [](auto& s) { std::memset(&s[0x36], ' ', 8); }, 512, 1},
        {"\"FAT     \" on a FAT16 layout", Fat16(), [](auto& s) { std::memcpy(&s[0x36], "FAT     ", 8); }, 512, 1},
        {"\"FAT16\" text on 2463 clusters", Floppy(), [](auto& s) { std::memcpy(&s[0x36], "FAT16   ", 8); }, 512, 0},
        {"fat32 text at 0x36", Fat32(),
         [](auto& s) {
             // Blanking the text at 0x52 and writing it at 0x36 still gives 2, so the reader does
             // not depend on where the type text sits.
             std::memset(&s[0x52], ' ', 8);
             std::memcpy(&s[0x36], "FAT32   ", 8);
         },
         512, 2},
        {"fat32 layout below 65525 clusters", withP(Fat32(), [](auto& p) { p.totalSectors = 140000; }), none, 512, 2},
        {"fat32 sector count at 0x13", Fat32(),
         [](auto& s) {
             Put32(&s[0x20], 0);
             Put16(&s[0x13], 60000);
         },
         512, 2},
        {"112 root entries (a 720 KB floppy)", withP(Floppy(), [](auto& p) { p.rootEntries = 112; }), none, 512, 0},
        {"16 root entries", withP(Floppy(), [](auto& p) { p.rootEntries = 16; }), none, 512, 0},
        {"2049 root entries", withP(Floppy(), [](auto& p) { p.rootEntries = 2049; }), none, 512, 7},
        {"no root entries on a FAT12/16 layout", withP(Floppy(), [](auto& p) { p.rootEntries = 0; }), none, 512, 7},
        {"201 sectors per FAT", withP(Floppy(), [](auto& p) { p.sectorsPerFAT = 201; }), none, 512, 0},
        {"FATs filling the volume", withP(Floppy(), [](auto& p) { p.sectorsPerFAT = 1440; }), none, 512, 7},
        {"one FAT copy", withP(Floppy(), [](auto& p) { p.fats = 1; }), none, 512, 0},
        {"no FAT copy", withP(Floppy(), [](auto& p) { p.fats = 0; }), none, 512, 7},
        {"no reserved sector", withP(Floppy(), [](auto& p) { p.reserved = 0; }), none, 512, 7},
        {"3 sectors per cluster", withP(Fat16(), [](auto& p) { p.sectorsPerCluster = 3; }), none, 512, 7},
        {"root entries not filling sectors", withP(Fat16(), [](auto& p) { p.rootEntries = 500; }), none, 512, 7},
        // mkfs.fat -a makes them; fsck.fat, mtools and The Sleuth Kit read such volumes.
        {"root entries ending inside a 1024-byte sector",
         withP(Fat16(),
               [](auto& p) {
                   // 112 entries of 32 bytes are 3584 bytes, three and a half 1024-byte sectors,
                   // yet this is accepted. The "root entries not filling sectors" case is refused:
                   // 500 entries are 16000 bytes, 31.25 sectors of 512.
                   p.bytesPerSector = 1024;
                   p.rootEntries = 112;
               }),
         none, 512, 1},
        {"fat16 sectors per FAT 0 and no FAT32 fields", withP(Fat16(), [](auto& p) { p.sectorsPerFAT = 0; }), none, 512,
         7},
        {"fat16 layout past 65524 clusters",
         withP(Fat16(),
               [](auto& p) {
                   // One sector per cluster over 200000 sectors leaves far more than 65524 data
                   // clusters, more than a FAT16 layout allows, so the case expects 7.
                   p.sectorsPerCluster = 1;
                   p.totalSectors = 200000;
                   p.sectorsPerFAT = 256;
               }),
         none, 512, 7},
        {"fat32 sectors per FAT 0", withP(Fat32(), [](auto& p) { p.sectorsPerFAT = 0; }), none, 512, 7},
        {"fat32 root cluster 1", withP(Fat32(), [](auto& p) { p.rootCluster = 1; }), none, 512, 7},
        {"no media descriptor", Floppy(), [](auto& s) { s[0x15] = 0x12; }, 512, 7},
        {"bytes per sector 512 on a 4096 device", Fat16(), none, 4096, 7},
        {"bytes per sector 4096 on a 512 device", withP(Fat16(), [](auto& p) { p.bytesPerSector = 4096; }), none, 512,
         1},
        {"bytes per sector 1000", withP(Fat16(), [](auto& p) { p.bytesPerSector = 1000; }), none, 1000, 7},
        {"no 55 AA", Floppy(), [](auto& s) { s[511] = 0; }, 512, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sector is built at the device size from the parameters, then edited as raw bytes, so
        // a case can break one field without the builder correcting it; the reader gets the same
        // device size.
        auto sector = MakeBootSector(c.params, size_t(c.sectorSize));
        c.mutate(sector);
        EXPECT_EQ(CFATDBR(sector, c.sectorSize).GetFATType(), c.expected);
    }
}

TEST(CFATDBR, ReadsGeometryPerWidthAndZerosWhenInvalid)
{
    auto f16 = MakeBootSector(Fat16());
    CFATDBR d16(f16, 512);
    EXPECT_EQ(d16.GetSectorsPerCluster(), 4);
    EXPECT_EQ(d16.GetReservedSectors(), 4);
    EXPECT_EQ(d16.GetSectorsPerFAT(), 40u);
    EXPECT_EQ(d16.GetTotalSectors(), 40960u);
    EXPECT_EQ(d16.GetRootDirSectors(), 32u);
    EXPECT_EQ(d16.GetRootCluster(), 0u);

    BootParams big = Fat16();
    // 200000 does not fit in 16 bits, so the builder must use the 32-bit total field, and the
    // reader still returns the full count.
    big.totalSectors = 200000;
    auto f16big = MakeBootSector(big);
    EXPECT_EQ(CFATDBR(f16big, 512).GetTotalSectors(), 200000u);

    // The FAT32 layout has no fixed root area, so the root directory takes 0 sectors and its
    // location comes from the root cluster instead.
    auto f32 = MakeBootSector(Fat32());
    CFATDBR d32(f32, 512);
    EXPECT_EQ(d32.GetTotalSectors(), 0x00500000u);
    EXPECT_EQ(d32.GetSectorsPerFAT(), 5000u);
    EXPECT_EQ(d32.GetRootCluster(), 2u);
    EXPECT_EQ(d32.GetRootDirSectors(), 0u);

    // A volume of 4096-byte sectors read through 512-byte sectors answers in the device's sectors.
    BootParams large = Fat16();
    large.bytesPerSector = 4096;
    auto f16large = MakeBootSector(large, 4096);
    CFATDBR d4k(f16large, 512);
    EXPECT_EQ(d4k.GetBytesPerSector(), 4096);
    EXPECT_EQ(d4k.GetSectorsPerCluster(), 32);
    EXPECT_EQ(d4k.GetReservedSectors(), 32);
    EXPECT_EQ(d4k.GetSectorsPerFAT(), 320u);
    EXPECT_EQ(d4k.GetTotalSectors(), 40960u * 8);
    EXPECT_EQ(d4k.GetRootDirSectors(), 32u);
    EXPECT_EQ(d4k.GetRootDirSectorsRoundedDown(), 32u);
    // 112 entries of a volume of 1024-byte sectors end inside its fourth sector: rounded up to 4 volume sectors,
    // 8 of the device's; rounded down to 3, 6 of the device's.
    BootParams odd = Fat16();
    odd.bytesPerSector = 1024;
    odd.rootEntries = 112;
    auto f16odd = MakeBootSector(odd, 1024);
    ASSERT_TRUE(CFATDBR(f16odd, 512).IsValid());
    EXPECT_EQ(CFATDBR(f16odd, 512).GetRootDirSectors(), 8u);
    EXPECT_EQ(CFATDBR(f16odd, 512).GetRootDirSectorsRoundedDown(), 6u);
    // Read at the volume's own sector size there is no scaling, so the rounded-up count stays at
    // 4.
    EXPECT_EQ(CFATDBR(f16odd, 1024).GetRootDirSectors(), 4u);
    large.sectorsPerCluster = 32; // 128 KiB clusters are 256 device sectors, more than one byte holds
    auto f16clusters256 = MakeBootSector(large, 4096);
    ASSERT_TRUE(CFATDBR(f16clusters256, 512).IsValid());
    EXPECT_EQ(CFATDBR(f16clusters256, 512).GetSectorsPerCluster(), 256u);
    large.sectorsPerCluster = 128; // 512 KiB clusters (mkfs.fat -S 4096 -s 128), the largest a byte can give
    auto f16huge = MakeBootSector(large, 4096);
    ASSERT_TRUE(CFATDBR(f16huge, 512).IsValid());
    // 128 volume sectors times the ratio 8 give 1024 device sectors per cluster.
    EXPECT_EQ(CFATDBR(f16huge, 512).GetSectorsPerCluster(), 1024u);

    auto f32small = MakeBootSector(Fat32());
    Put32(&f32small[0x20], 0);
    Put16(&f32small[0x13], 60000);
    EXPECT_EQ(CFATDBR(f32small, 512).GetTotalSectors(), 60000u);

    auto bad = MakeBootSector(Fat16());
    // Byte 0x10 is the FAT-count field of the standard BPB. Once the volume is invalid, the
    // geometry getters return 0, but GetReservedSectorCount still returns the raw stored value.
    bad[0x10] = 0;
    CFATDBR d(bad, 512);
    EXPECT_FALSE(d.IsValid());
    EXPECT_EQ(d.GetSectorsPerCluster(), 0);
    EXPECT_EQ(d.GetReservedSectors(), 0);
    EXPECT_EQ(d.GetReservedSectorCount(), 4);
    EXPECT_EQ(d.GetSectorsPerFAT(), 0u);
    EXPECT_EQ(d.GetTotalSectors(), 0u);

    // Too few bytes to hold a boot sector: the reader reports invalid instead of classifying.
    std::vector<uint8_t> tooShort(100, 0);
    EXPECT_FALSE(CFATDBR(tooShort, 512).IsValid());
}

TEST(CFATDirEntry, ValidityRules)
{
    struct Case {
        const char* what;
        EntryParams entry;
        bool strict;
        FATEntryChecks checks;
        bool expected;
    };
    // Each case starts from an entry with cluster 5 and size 10, so a single edited field decides
    // the result.
    auto e = [](std::function<void(EntryParams&)> f) {
        EntryParams p;
        p.cluster = 5;
        p.size = 10;
        f(p);
        return p;
    };
    // Both flags on enables the date and time rules; both off skips them, which turns the month-13
    // and hour-24 cases valid.
    const FATEntryChecks all{true, true};
    const FATEntryChecks off{false, false};
    // Dates pack year << 9 | month << 5 | day; for example 10 << 9 | 13 << 5 | 1 is 5537, month
    // 13. Times pack hours at bit 11 with two-second units in the low five bits, so 30 units mean
    // 60 seconds. Strict mode adds the size and cluster pairing rules. A lead byte 0x81 carries
    // the star after it as part of one character, so that name passes.
    const Case cases[] = {
        {"plain file", e([](auto&) {}), true, all, true},
        {"modification date 0", e([](auto& p) { p.wrtDate = 0; }), false, all, true},
        {"month 13", e([](auto& p) { p.wrtDate = uint16_t(10 << 9 | 13 << 5 | 1); }), false, all, false},
        {"day 0 in access date", e([](auto& p) { p.accDate = uint16_t(10 << 9 | 3 << 5); }), false, all, false},
        {"month 13 unchecked", e([](auto& p) { p.wrtDate = uint16_t(10 << 9 | 13 << 5 | 1); }), false, off, true},
        {"hour 24", e([](auto& p) { p.crtTime = uint16_t(24 << 11); }), false, all, false},
        {"two-second unit 30", e([](auto& p) { p.wrtTime = 30; }), false, all, false},
        {"hour 24 unchecked", e([](auto& p) { p.crtTime = uint16_t(24 << 11); }), false, off, true},
        {"size 0 with a cluster, strict", e([](auto& p) { p.size = 0; }), true, all, false},
        {"size 0 with a cluster, loose", e([](auto& p) { p.size = 0; }), false, all, true},
        {"size without cluster, strict", e([](auto& p) { p.cluster = 0; }), true, all, false},
        {"directory with size and high cluster, strict", e([](auto& p) {
             p.attr = 0x10;
             p.cluster = 0x10005;
         }),
         true, all, false},
        {"directory with size and low cluster, strict", e([](auto& p) { p.attr = 0x10; }), true, all, true},
        {"reserved attribute bit", e([](auto& p) { p.attr = 0x60; }), false, all, false},
        {"blank first name byte", e([](auto& p) { p.name = " ABC"; }), false, all, false},
        {"star in the name", e([](auto& p) { p.name = "A*B"; }), false, all, false},
        {"question mark in the extension", e([](auto& p) { p.ext = "T?T"; }), false, all, false},
        {"byte 0x19", e([](auto& p) { p.name = "A\x19"; }), false, all, false},
        {"byte 0x1A", e([](auto& p) { p.name = "A\x1A"; }), false, all, true},
        {"end marker", e([](auto& p) { p.name = std::string(8, '\0'); }), false, all, false},
        {"double-byte character takes a star along", e([](auto& p) { p.name = "A\x81*B"; }), false, all, true},
        {"deleted first byte", e([](auto& p) { p.name = "\xE5OO"; }), false, all, true},
        {"volume label with a slash", e([](auto& p) {
             p.attr = 0x08;
             p.name = "A/B";
         }),
         false, all, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CFATDirEntry(MakeEntry(c.entry)).IsValidEntry(c.strict, c.checks), c.expected);
    }

    // Attribute 0x0F at offset 11 marks a long-name piece, and it passes even strict checks
    // despite the 0xFF bytes elsewhere, so the short-name, date and size rules skip such pieces.
    std::vector<uint8_t> piece(32, 0xFF);
    piece[11] = 0x0F;
    EXPECT_TRUE(CFATDirEntry(piece).IsValidEntry(true, all));
}

TEST(CFATDirEntry, KindsClustersAndShortNames)
{
    EntryParams p;
    p.cluster = 0x00012345;
    p.size = 77;
    // The default EntryParams produces the name README.TXT, and the high word of the cluster is
    // read back with the low one.
    CFATDirEntry e(MakeEntry(p));
    EXPECT_EQ(e.GetFirstCluster(), 0x00012345u);
    EXPECT_EQ(e.GetFileSize(), 77u);
    EXPECT_EQ(e.GetShortName(), "README.TXT");
    EXPECT_FALSE(e.IsDeleted());

    EntryParams label;
    label.name = "MYDISK";
    label.ext = "";
    label.attr = 0x08;
    // In label mode the name and extension are joined without a dot and the padding is trimmed.
    EXPECT_EQ(CFATDirEntry(MakeEntry(label)).GetShortName(true), "MYDISK");
    label.name = "LONGLABE";
    label.ext = "L1";
    EXPECT_EQ(CFATDirEntry(MakeEntry(label)).GetShortName(true), "LONGLABEL1");
    label.name = "A/B\x01";
    // The slash and the 0x01 byte each come out as '_'.
    EXPECT_EQ(CFATDirEntry(MakeEntry(label)).GetShortName(true), "A_B_L1");

    EntryParams deleted;
    deleted.name = "\xE5OO";
    deleted.ext = "";
    CFATDirEntry d(MakeEntry(deleted));
    EXPECT_TRUE(d.IsDeleted());
    // A first byte of 0xE5 marks deletion and is shown as '#'.
    EXPECT_EQ(d.GetShortName(), "#OO");

    EntryParams dot;
    dot.name = ".";
    dot.ext = "";
    dot.attr = 0x10;
    EXPECT_TRUE(CFATDirEntry(MakeEntry(dot)).IsDotEntry());
    dot.name = "..";
    EXPECT_TRUE(CFATDirEntry(MakeEntry(dot)).IsDotDotEntry());
    // ".." counts as a dot entry only when the directory attribute is set.
    dot.attr = 0x20;
    EXPECT_FALSE(CFATDirEntry(MakeEntry(dot)).IsDotDotEntry());

    // Ten bytes are shorter than an entry; attributes read as 0, so the entry is not treated as a
    // long-name piece.
    std::vector<uint8_t> shortBytes(10, 'A');
    EXPECT_TRUE(CFATDirEntry(shortBytes).IsLongNameEntry() == false);
    EXPECT_EQ(CFATDirEntry(shortBytes).GetAttributes(), 0);
}

TEST(CFATLongNameEntry, GathersUnitsUpToTheTerminator)
{
    // At 13 units per piece, 31 units need three pieces: 39 slots hold 31 units, a terminator and
    // 7 fill units. With the short entry that makes four 32-byte records.
    const std::u16string name = u"Quarterly report, final v2.docx"; // 31 units: three pieces
    auto bytes = MakeLongNameEntries(name, MakeEntry({}));
    ASSERT_EQ(bytes.size(), 4u * 32);
    std::u16string units;
    // Pieces are stored in reverse order, so reading from index 2 down to 0 rebuilds the name in
    // order.
    for (int k = 2; k >= 0; --k) { // the piece nearest the short entry starts the name
        std::u16string piece;
        CFATLongNameEntry::AppendUnits({bytes.data() + k * 32, 32}, piece);
        units += piece;
    }
    EXPECT_EQ(units, name);

    std::string text;
    EXPECT_TRUE(CFATLongNameEntry::ToMultiByte({bytes.data(), 32}, text));
    EXPECT_EQ(text, ".docx"); // the last piece: units 26..30, then the terminator and 0xFFFF fill

    // Output is UTF-8: u00fc and u00df take two bytes each, u65e5 takes three, and the surrogate
    // pair for U+1F600 becomes one four-byte sequence.
    EXPECT_EQ(CFATLongNameEntry::UnitsToText(u"Gr\u00fc\u00dfe \u65e5\U0001F600"), "Gr\xC3\xBC\xC3\x9F"
                                                                                   "e \xE6\x97\xA5\xF0\x9F\x98\x80");
    std::u16string lone = u"a";
    // An unpaired high surrogate cannot be encoded, so UnitsToText writes '_' in its place.
    lone.push_back(char16_t(0xD800));
    lone += u"b";
    EXPECT_EQ(CFATLongNameEntry::UnitsToText(lone), "a_b");
}

TEST(IsValidFATFileName, RefusesSeparatorsWildcardsAndDotNames)
{
    EXPECT_TRUE(IsValidFATFileName("Photo 2021.jpg"));
    // Leading dots are allowed; only names that are exactly "." or ".." are refused.
    EXPECT_TRUE(IsValidFATFileName("...hidden"));
    for (const char* bad : {"", ".", "..", "a*b", "a/b", "a\\b", "c:d", "a|b", "a\"b", "a<b", "a>b", "a?b",
                            "a\x01"
                            "b"})
        EXPECT_FALSE(IsValidFATFileName(bad)) << bad;
    // Data clusters run from 2 through 0x0FFFFFEF; 1 and anything from 0x0FFFFFF0 up are rejected.
    EXPECT_TRUE(IsValidFAT32Cluster(2));
    EXPECT_TRUE(IsValidFAT32Cluster(0x0FFFFFEF));
    EXPECT_FALSE(IsValidFAT32Cluster(1));
    EXPECT_FALSE(IsValidFAT32Cluster(0x0FFFFFF0));
}
