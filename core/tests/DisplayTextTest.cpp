// Display texts of file-system kinds, file times and sizes.
#include "core/CRecoverySettings.h"
#include "core/DisplayText.h"

#include "core/VersionString.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayText, FileSystemNames)
{
    const char* expected[] = {"FAT12", "FAT16", "FAT32", "NTFS", "EXT2", "EXT3", "RAW", "Unknown"};
    // Kinds 0 to 7 map to the names in this order; any kind outside that range, such as 8 or -1,
    // gives empty text.
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(FormatFileSystemName(kind), expected[kind]);
    EXPECT_EQ(FormatFileSystemName(8), "");
    EXPECT_EQ(FormatFileSystemName(-1), "");
}

TEST(DisplayText, ByteSizes)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // Each unit starts at exactly 1024 of the one below, and one byte less stays in the lower
    // unit: 1048575 / 1024 = 1023.999, shown as 1024.00 KB. TB is the largest unit: UINT64_MAX /
    // 2^40 gives 16777216.00 TB.
    const Case cases[] = {
        {0, "0 B"},
        {4, "4 B"}, // a few bytes read as what they are, not an empty or a rounded-up file
        {500, "500 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {1099511627776ull, "1.00 TB"},
        {UINT64_MAX, "16777216.00 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatByteSize(c.bytes), c.text);
    }
    // German writes a decimal comma.
    GetRecoverySettings()->m_decimalSeparator = ',';
    EXPECT_EQ(FormatByteSize(651172), "635,91 KB");
    EXPECT_EQ(FormatSectorsAsSize(2048, 512), "1,00 MB");
    GetRecoverySettings()->m_decimalSeparator = '.';
    EXPECT_EQ(FormatByteSize(651172), "635.91 KB");
}

TEST(DisplayText, SectorSizesFallBackTo512)
{
    EXPECT_EQ(FormatSectorsAsSize(2048, 512), "1.00 MB");
    // Sizes of 520 and 0 bytes count as 512 here, while 4096 is used as given.
    EXPECT_EQ(FormatSectorsAsSize(2048, 520), "1.00 MB");
    EXPECT_EQ(FormatSectorsAsSize(2048, 0), "1.00 MB");
    // 256 sectors of 4096 bytes are 1 MiB. In the next check 2^62 sectors of 4096 bytes are 2^74
    // bytes, more than 64 bits hold; 2^74 / 2^40 = 2^34 = 17179869184 TB.
    EXPECT_EQ(FormatSectorsAsSize(256, 4096), "1.00 MB");
    // A damaged count must not wrap around to a small size.
    EXPECT_EQ(FormatSectorsAsSize(1ull << 62, 4096), "17179869184.00 TB");
}

TEST(DisplayText, FileTimesHaveOneZeroPaddedForm)
{
    // Time 0 is the first instant of the count, 1601-01-01; UINT64_MAX gives empty text for both
    // the time and the date form.
    EXPECT_EQ(FormatFileTime(0), "1601-01-01 00:00:00");
    // 2009-07-05 08:04:03 UTC
    EXPECT_EQ(FormatFileTime(128912546430000000ull), "2009-07-05 08:04:03");
    EXPECT_EQ(FormatFileTime(UINT64_MAX), "");
    EXPECT_EQ(FormatFileDate(128912546430000000ull), "2009-07-05");
    EXPECT_EQ(FormatFileDate(UINT64_MAX), "");
}

TEST(DisplayText, VersionText)
{
    EXPECT_STREQ(GetVersionString(), "5.1.1.8");
    // EXPECT_EQ on two const char* compares the pointers, so each call must return the same
    // buffer.
    EXPECT_EQ(GetVersionString(), GetVersionString());
}

} // namespace
