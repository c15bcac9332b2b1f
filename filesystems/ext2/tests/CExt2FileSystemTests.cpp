// The superblock's derived values, validity and normalisation; opening a file system (errors, backup
// copies, the descriptor search); bounded block reads; the volume analyser; the error log.
#include "filesystems/ext2/CExt2FileSystem.h"
#include "filesystems/ext2/CExt2DirEntry.h"
#include "filesystems/ext2/CExt2SuperBlock.h"
#include "filesystems/ext2/CExt2Volume.h"
#include "filesystems/ext2/Ext2Exceptions.h"
#include "filesystems/ext2/LogExt2Error.h"
#include "filesystems/ext2/tests/Ext2TestSupport.h"

#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

using ext2test::Ext2TestImage;
using testsupport::MemoryDevice;

namespace {

// 4 KiB blocks, 100000 blocks in groups of 32768: four groups.
ext2_super_block ValidRecord()
{
    // Block size is 1024 << 2 = 4096. 100000 blocks in groups of 32768 make ceil(100000 / 32768) =
    // 4 groups, and 4 x 8192 = 32768 inodes fill them exactly. The first data block is left at 0,
    // as 4 KiB blocks need.
    ext2_super_block sb;
    sb.s_magic = ext2::kMagic;
    sb.s_log_block_size = 2;
    sb.s_blocks_count = 100000;
    sb.s_blocks_per_group = 32768;
    sb.s_inodes_per_group = 8192;
    sb.s_inodes_count = 32768;
    sb.s_rev_level = 1;
    sb.s_first_ino = 11;
    sb.s_inode_size = 256;
    return sb;
}

} // namespace

TEST(Ext2SuperBlock, ValidityTest)
{
    struct Case {
        const char* name;
        std::function<void(ext2_super_block&)> change;
        bool valid;
    };
    // Worked numbers behind the cases. A 4 KiB bitmap maps 32768 bits, so 32776 blocks or 32769
    // inodes per group are too many. 16384 blocks per group gives ceil(100000 / 16384) = 7 groups.
    // For 0xFFFFFFFF blocks in groups of 256, there are 16777216 groups; their 32-byte descriptors
    // take 131072 blocks, more than group 0's 256. 32769 inodes exceed 4 x 8192.
    const Case cases[] = {
        {"as made", [](ext2_super_block&) {}, true},
        {"wrong magic", [](ext2_super_block& s) { s.s_magic = 0xEF52; }, false},
        {"no inodes", [](ext2_super_block& s) { s.s_inodes_count = 0; }, false},
        {"no blocks", [](ext2_super_block& s) { s.s_blocks_count = 0; }, false},
        {"no blocks per group", [](ext2_super_block& s) { s.s_blocks_per_group = 0; }, false},
        {"no inodes per group", [](ext2_super_block& s) { s.s_inodes_per_group = 0; }, false},
        {"copy of the last group", [](ext2_super_block& s) { s.s_block_group_nr = 4; }, true},
        {"copy past the groups", [](ext2_super_block& s) { s.s_block_group_nr = 5; }, false},
        {"revision 0 with inode size 0", [](ext2_super_block& s) { s.s_rev_level = 0, s.s_inode_size = 0; }, false},
        {"inode size below 128", [](ext2_super_block& s) { s.s_inode_size = 64; }, false},
        {"inode size not a power of two", [](ext2_super_block& s) { s.s_inode_size = 200; }, false},
        {"inode size of a whole block", [](ext2_super_block& s) { s.s_inode_size = 4096; }, true},
        {"inode size past the block", [](ext2_super_block& s) { s.s_inode_size = 8192; }, false},
        {"16 KiB blocks", [](ext2_super_block& s) { s.s_log_block_size = 4; }, false},
        {"huge block-size exponent", [](ext2_super_block& s) { s.s_log_block_size = 40; }, false},
        {"groups of half a bitmap (7 groups, mke2fs -g)", [](ext2_super_block& s) { s.s_blocks_per_group = 16384; },
         true},
        {"groups of the fewest blocks mke2fs makes", [](ext2_super_block& s) { s.s_blocks_per_group = 256; }, true},
        {"groups of fewer blocks", [](ext2_super_block& s) { s.s_blocks_per_group = 248; }, false},
        {"groups not a multiple of 8 blocks", [](ext2_super_block& s) { s.s_blocks_per_group = 16380; }, false},
        {"groups past what a bitmap maps", [](ext2_super_block& s) { s.s_blocks_per_group = 32776; }, false},
        {"descriptors past the first group",
         [](ext2_super_block& s) { s.s_blocks_count = 0xFFFFFFFF, s.s_blocks_per_group = 256; }, false},
        {"more inodes per group than a bitmap maps", [](ext2_super_block& s) { s.s_inodes_per_group = 32769; }, false},
        {"inodes count at the first inode", [](ext2_super_block& s) { s.s_inodes_count = 11; }, false},
        {"more inodes than the groups hold", [](ext2_super_block& s) { s.s_inodes_count = 32769; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh record, so one case's change never carries into the next.
        ext2_super_block sb = ValidRecord();
        c.change(sb);
        // The record is judged as constructed, without Normalise, so IsValid sees the raw fields.
        EXPECT_EQ(CExt2SuperBlock(sb).IsValid(), c.valid);
    }
}

TEST(Ext2SuperBlock, NormalisationRepairsWhatItCan)
{
    ext2_super_block sb = ValidRecord();
    sb.s_rev_level = 0;
    sb.s_inode_size = 0;
    sb.s_first_data_block = 1;    // wrong for 4 KiB blocks
    sb.s_inodes_count = 3 * 8192; // no more than the first three groups
    CExt2SuperBlock copy(sb);
    // Revision 0 with inode size 0 is refused, as in ValidityTest, until Normalise fills in the
    // revision-0 values.
    EXPECT_FALSE(copy.IsValid());
    copy.Normalise();
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.Record().s_inode_size, 128);
    EXPECT_EQ(copy.GetFirstInode(), 11u);
    // With 4 KiB blocks the first data block must be 0, so the 1 is replaced.
    EXPECT_EQ(copy.Record().s_first_data_block, 0u);
    // 3 x 8192 inodes stop short of the fourth group; the count comes out as all four groups' 4 x
    // 8192 = 32768.
    EXPECT_EQ(copy.Record().s_inodes_count, 4u * 8192);

    ext2_super_block small = ValidRecord();
    small.s_log_block_size = 0;
    small.s_blocks_per_group = 8192;
    small.s_blocks_count = 20000;
    small.s_inodes_per_group = 1000;
    // 1 KiB blocks: 20000 blocks make 3 groups of 1000 inodes. 2500 is more than the first two
    // groups' 2000, so it is left alone.
    small.s_inodes_count = 2500; // within the third group: kept
    CExt2SuperBlock kept(small);
    kept.Normalise();
    // With 1 KiB blocks the first data block stays 1.
    EXPECT_EQ(kept.Record().s_first_data_block, 1u);
    EXPECT_EQ(kept.Record().s_inodes_count, 2500u);
}

TEST(Ext2SuperBlock, DerivedValuesIn64Bits)
{
    ext2_super_block sb = ValidRecord();
    // ceil(100000 / 32768) = 4.
    EXPECT_EQ(CExt2SuperBlock(sb).GetGroupCount(), 4u);
    sb.s_blocks_count = 0xFFFFFFFF; // the sum wraps in 32 bits
    // 0xFFFFFFFF + 32767 taken in 64 bits, divided by 32768, gives 131072. In 32 bits the sum
    // would wrap to 32766 and give 0 groups.
    EXPECT_EQ(CExt2SuperBlock(sb).GetGroupCount(), 131072u);

    struct Case {
        uint32_t log, first, group, perGroup;
        int64_t offset;
    };
    // The offset is in 512-byte sectors from the file system's start to the copy. First case: 3 x
    // 8192 blocks x 2 = 49152. Second case: block 32768 x 8 = 262144, less 2 because the primary
    // sits 1024 bytes into block 0 while a backup starts its block. Third case: 60000 x 32768 x 8
    // = 15728640000, past 32 bits.
    const Case cases[] = {
        {0, 1, 3, 8192, 49152},                  // 1 KiB blocks: the copy is exactly its group's distance away
        {2, 0, 1, 32768, 262144 - 2},            // 4 KiB blocks: the primary lies 2 sectors into block 0
        {2, 0, 60000, 32768, 15728640000ll - 2}, // past 2 TiB
    };
    for (const Case& c : cases) {
        sb = ValidRecord();
        sb.s_log_block_size = c.log;
        sb.s_first_data_block = c.first;
        sb.s_block_group_nr = uint16_t(c.group);
        sb.s_blocks_per_group = c.perGroup;
        EXPECT_EQ(CExt2SuperBlock(sb).GetCopyOffset(), c.offset) << c.group;
    }

    sb = ValidRecord();
    // Kind 4 without a journal inode; setting one turns the same record into kind 5.
    EXPECT_EQ(CExt2SuperBlock(sb).GetKind(), 4);
    sb.s_journal_inum = 8;
    EXPECT_EQ(CExt2SuperBlock(sb).GetKind(), 5);
}

TEST(Ext2SuperBlock, CopiesAreTheSameUnlessAKeyFieldDiffers)
{
    const CExt2SuperBlock a(ValidRecord());
    ext2_super_block other = ValidRecord();
    other.s_wtime = 123;
    other.s_block_group_nr = 3;
    // Write time and group number differ between copies of one file system, and the copies are
    // still the same.
    EXPECT_TRUE(a.IsSame(CExt2SuperBlock(other)));
    other.s_uuid[15] = 1;
    EXPECT_FALSE(a.IsSame(CExt2SuperBlock(other)));
    other = ValidRecord();
    other.s_inode_size = 128;
    // The uuid and the inode size are part of what must match.
    EXPECT_FALSE(a.IsSame(CExt2SuperBlock(other)));
}

TEST(Ext2FileSystem, OpensAndLocatesInodes)
{
    Ext2TestImage image;
    MemoryDevice device(image.Bytes());
    // The second argument is the sector of the superblock read; the primary lies 2 sectors into
    // the file system.
    CExt2FileSystem fs(&device, 2);
    EXPECT_EQ(fs.GetKind(), 4);
    EXPECT_EQ(fs.GetBlockSize(), 1024u);
    EXPECT_EQ(fs.GetGroupCount(), 1u);
    EXPECT_EQ(fs.GetVolumeName(), "TESTVOL");
    EXPECT_EQ(fs.GetSizeInBytes(), 2048u * 1024);
    // 1 KiB blocks are 2 sectors each, counted from sector 0, so block 5 is sector 10.
    EXPECT_EQ(fs.BlockToSector(5), 10);

    uint64_t block = 0;
    // offset starts at 99 so the check proves LocateInode writes it.
    uint32_t offset = 99;
    ASSERT_TRUE(fs.LocateInode(1, block, offset));
    EXPECT_EQ(block, image.InodeTable());
    EXPECT_EQ(offset, 0u);
    ASSERT_TRUE(fs.LocateInode(12, block, offset));
    EXPECT_EQ(block, image.InodeTable() + 1);
    // Inode 12 is index 11. With 8 inodes of 128 bytes per 1 KiB block, 11 / 8 = 1 block into the
    // table, and 11 % 8 = 3 slots, or 384 bytes.
    EXPECT_EQ(offset, 3u * 128);
    // Inode numbers start at 1, so 0 is refused.
    EXPECT_FALSE(fs.LocateInode(0, block, offset));
    EXPECT_FALSE(fs.LocateInode(129, block, offset)); // past the only group
}

TEST(Ext2FileSystem, RefusesWhatCannotBeOpened)
{
    {
        // An image cut short is still read (what is missing is unreadable); one that ends before the file
        // system's start is not.
        Ext2TestImage image;
        std::vector<uint8_t> bytes = image.Bytes();
        bytes.resize(bytes.size() - 1024); // one block short of the file system
        MemoryDevice shortDevice(bytes);
        EXPECT_NO_THROW(CExt2FileSystem(&shortDevice, 2));
        MemoryDevice device(image.Bytes());
        // The start sector lies past the device's end.
        EXPECT_THROW(CExt2FileSystem(&device, device.GetSectorCount() + 2), CExt2ReadSectorError);
    }
    {
        Ext2TestImage image;
        image.SuperBlock().s_magic = 0;
        image.WriteHeaders();
        MemoryDevice device(image.Bytes());
        EXPECT_THROW(CExt2FileSystem(&device, 2), CExt2BadSuperBlock);
    }
    {
        Ext2TestImage image;
        MemoryDevice device(image.Bytes());
        // Sector 3 is the second half of the superblock at sectors 2 and 3.
        device.FailSector(3);
        EXPECT_THROW(CExt2FileSystem(&device, 2), CExt2ReadSectorError);
    }
    {
        Ext2TestImage image;
        Ext2GroupDescriptor outside;
        outside.blockBitmap = 3;
        outside.inodeBitmap = 4;
        outside.inodeTable = 9000; // beyond the group
        // Block 2 holds the descriptor table, the block after the superblock's block 1.
        outside.Encode(std::span<uint8_t>(image.Block(2), ext2::kGroupDescriptorSize));
        MemoryDevice device(image.Bytes());
        EXPECT_THROW(CExt2FileSystem(&device, 2), CExt2BadGroupDescriptor);
    }
    {
        // A backup copy that claims a group further away than its own sector: the start would be negative.
        Ext2TestImage image;
        ext2_super_block far = image.SuperBlock();
        far.s_blocks_count = 16384 + 100;
        far.s_block_group_nr = 1;
        MemoryDevice device(40000, 512); // room for the whole file system
        far.Encode(std::span<uint8_t, 1024>(device.Sector(4), 1024));
        EXPECT_THROW(CExt2FileSystem(&device, 4), CExt2BadSuperBlock);
    }
}

TEST(Ext2FileSystem, ReadBlocksStaysOnTheDevice)
{
    Ext2TestImage image;
    MemoryDevice device(image.Bytes());
    CExt2FileSystem fs(&device, 2);
    std::vector<uint8_t> buffer(2048, 0xCC);
    try {
        // The image has 2048 blocks, so block 2048 is the first past its end; the error names the
        // method.
        fs.ReadBlocks(buffer.data(), 2048, 1);
        ADD_FAILURE() << "no range error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "CExt2FileSystem::ReadBlocks");
    }
    // A count of 2^40 blocks spans far more sectors than the device holds.
    EXPECT_THROW(fs.ReadBlocks(buffer.data(), 0, 1ull << 40), std::out_of_range);

    // Sector 21 is the second sector of block 10 (sectors 20 and 21).
    device.FailSector(21);
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    EXPECT_THROW(fs.ReadBlocks(buffer.data(), 10, 1), CExt2ReadSectorError);
    // The buffer was filled with 0xCC; after the failed read the whole first block is zero,
    // including the readable sector 20.
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 1024, 0), 1024);
}

TEST(Ext2FileSystem, OpensFromABackupCopy)
{
    ext2test::Fixture fixture = ext2test::LoadFixture("ext2-1k");
    ASSERT_FALSE(fixture.image.empty());
    MemoryDevice device(fixture.image);
    CExt2FileSystem primary(&device, 2);
    // Group 1's copy lies at block 8193 (sector 16386).
    CExt2FileSystem backup(&device, 16386);
    // Opening from the backup still derives the file system's start: the primary's sector is 2,
    // and block 0 is sector 0.
    EXPECT_EQ(backup.GetPrimarySuperBlockSector(), 2);
    EXPECT_EQ(backup.BlockToSector(0), 0);
    EXPECT_EQ(backup.GetVolumeName(), "EXT2SMALL");
    ASSERT_EQ(backup.GetGroupCount(), primary.GetGroupCount());
    ASSERT_EQ(backup.GetGroupCount(), 3u);
    for (uint64_t g = 0; g < backup.GetGroupCount(); ++g)
        EXPECT_TRUE(backup.GetGroupDescriptor(g).SameBlocks(primary.GetGroupDescriptor(g)));
}

TEST(Ext2FileSystem, DescriptorSearchPrefersATableSeenTwice)
{
    // 1 KiB blocks, five groups of 8192 blocks; the backups of groups 1 and 3 matter here.
    Ext2TestImage::Options options;
    options.blocks = 4 * 8192 + 100;
    options.inodesPerGroup = 16;
    Ext2TestImage image(options);
    const ext2_super_block sb = image.SuperBlock();
    const uint32_t groups = 5;
    // Each copy's table has identical block fields, but a per-copy mark in rest[0]. SameBlocks
    // ignores rest, so the tables agree, and the mark shows which copy's table was taken.
    auto table = [&](uint8_t mark) {
        std::vector<uint8_t> bytes(1024, 0);
        for (uint32_t g = 0; g < groups; ++g) {
            Ext2GroupDescriptor d;
            d.blockBitmap = 1 + g * 8192 + 2;
            d.inodeBitmap = 1 + g * 8192 + 3;
            d.inodeTable = 1 + g * 8192 + 4;
            d.rest[0] = mark;
            d.Encode(std::span<uint8_t>(bytes).subspan(32 * g));
        }
        return bytes;
    };
    auto writeGroup = [&](uint32_t group, uint8_t mark) {
        const uint32_t block = 1 + group * 8192;
        ext2_super_block copy = sb;
        copy.s_block_group_nr = uint16_t(group);
        // Group 0 keeps the image's own primary superblock; only the backups are encoded here, at
        // block 1 + group x 8192.
        if (group != 0) copy.Encode(std::span<uint8_t, 1024>(image.Block(block), 1024));
        const std::vector<uint8_t> bytes = table(mark);
        std::memcpy(image.Block(block + 1), bytes.data(), bytes.size());
    };

    struct Case {
        const char* name;
        bool primaryValid;
        std::vector<uint64_t> failing; // sectors
        uint8_t expected;              // mark of the table used
    };
    // Group 1's superblock copy in sectors 16386-16387.
    for (const Case& c :
         {Case{"primary invalid: group 3 repeats group 1", false, {}, 3},
          Case{"primary valid: group 1 repeats it", true, {}, 1},
          Case{"primary invalid, group 1's superblock copy unreadable: group 3's copy", false, {16387}, 3}}) {
        SCOPED_TRACE(c.name);
        // The image persists across cases, so rewriting group 0's table here undoes the previous
        // case's zeroing of block 2.
        writeGroup(0, 0);
        writeGroup(1, 1);
        writeGroup(3, 3);
        // Block 2 is the primary's descriptor table; zeroing it makes the primary table unusable.
        if (!c.primaryValid) std::memset(image.Block(2), 0, 1024);
        MemoryDevice device(image.Bytes());
        for (const uint64_t sector : c.failing) device.FailSector(sector);
        CExt2FileSystem fs(&device, 2);
        ASSERT_EQ(fs.GetGroupCount(), groups);
        EXPECT_EQ(fs.GetGroupDescriptor(0).rest[0], c.expected);
        // Group 4 has no copy written, yet its descriptor comes out right because every written
        // table agrees on it.
        EXPECT_EQ(fs.GetGroupDescriptor(4).inodeTable, 1u + 4 * 8192 + 4);
    }
}

TEST(Ext2Volume, KindSizeAndLabel)
{
    ext2test::Fixture fixture = ext2test::LoadFixture("ext3-1k");
    ASSERT_FALSE(fixture.image.empty());
    {
        MemoryDevice device(fixture.image);
        CExt2Volume volume(&device, 0);
        EXPECT_EQ(volume.GetFileSystemKind(), 5);
        // The fixture is 20 MiB: 20 x 2048 sectors of 512 bytes.
        EXPECT_EQ(volume.GetTotalSectors(), 20u * 2048);
        char label[100];
        volume.GetLabel(label, sizeof label);
        EXPECT_STREQ(label, "EXT3SMALL");
        // A buffer of 4 holds 3 characters and the terminator.
        volume.GetLabel(label, 4);
        EXPECT_STREQ(label, "EXT");
        label[0] = 'x';
        // A zero size writes nothing, and the 'x' survives.
        volume.GetLabel(label, 0);
        EXPECT_EQ(label[0], 'x');
    }
    {
        // On 4 KiB sectors, 1 MiB into the device.
        std::vector<uint8_t> bytes(1 << 20, 0);
        bytes.insert(bytes.end(), fixture.image.begin(), fixture.image.end());
        MemoryDevice device(bytes, 4096);
        // 1 MiB is 256 sectors of 4 KiB, and the total is counted in those sectors: 20 MiB is 20 x
        // 256.
        CExt2Volume volume(&device, 256);
        EXPECT_EQ(volume.GetFileSystemKind(), 5);
        EXPECT_EQ(volume.GetTotalSectors(), 20u * 256);
    }
    {
        MemoryDevice blank(8192);
        CExt2Volume volume(&blank, 0);
        // A blank device gives kind 7, no sectors and an empty label, whatever the buffer held
        // before.
        EXPECT_EQ(volume.GetFileSystemKind(), 7);
        EXPECT_EQ(volume.GetTotalSectors(), 0u);
        char label[8] = "junk";
        volume.GetLabel(label, sizeof label);
        EXPECT_STREQ(label, "");
    }
    {
        Ext2TestImage::Options options;
        options.label = "ABCDEFGHIJKLMNOP"; // all 16 bytes, no terminator
        Ext2TestImage image(options);
        MemoryDevice device(image.Bytes());
        CExt2Volume volume(&device, 0);
        char label[100];
        volume.GetLabel(label, sizeof label);
        // The label fills all 16 bytes and still comes out whole.
        EXPECT_STREQ(label, "ABCDEFGHIJKLMNOP");
    }
}

TEST(Ext2ErrorLog, AppendsLinesInTheCurrentFolder)
{
    testsupport::TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The log goes to Ext2Error.log in the current folder, so the test works in a temporary folder
    // and returns to the previous one before any check can stop it.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    LogExt2Error("first line");
    LogExt2Error(nullptr);
    LogExt2Exception(CExt2BadSuperBlock());
    LogExt2Exception(CExt2DirEntry::CBadDir());
    LogExt2Exception(std::out_of_range("CExt2FileSystem::ReadBlocks"));
    std::ifstream in("Ext2Error.log");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(chdir(previous), 0);
    // A null message writes no line. Each exception writes its type name and then its what() text;
    // the two ext2 exceptions give "std::exception" as that text.
    EXPECT_EQ(text.str(), "first line\nCExt2BadSuperBlock\nstd::exception\nCExt2DirEntry::CBadDir\nstd::exception\n"
                          "std::out_of_range\nCExt2FileSystem::ReadBlocks\n");
}

TEST(Ext2Exceptions, StructuredExceptionNamesItsCode)
{
    EXPECT_STREQ(CStructuredException(0xC0000005).what(), "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_STREQ(CStructuredException(0xC00000FD).what(), "EXCEPTION_STACK_OVERFLOW");
    EXPECT_STREQ(CStructuredException(0x80000001).what(), "EXCEPTION_GUARD_PAGE");
    // A code that is not in the table gets the generic name.
    EXPECT_STREQ(CStructuredException(0xE0000001).what(), "EXCEPTION_UNKNOWN");
}
