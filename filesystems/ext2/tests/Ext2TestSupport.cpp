// The ext2 test helpers: byte-built images, fixture loading, SHA-256, the scoped extension filter.
#include "filesystems/ext2/tests/Ext2TestSupport.h"

#include "filesystems/tree/CFoundFileReader.h"
#include "tests/support/FixtureManifests.h"

#include <algorithm>
#include <cstring>

namespace ext2test {

namespace {

// Stores v little-endian, low byte first, as every on-disk ext2 field is laid out.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

} // namespace

Ext2TestImage::Ext2TestImage(const Options& options) : m_blockSize(options.blockSize)
{
    // The whole volume starts zeroed, so every field and block not written below reads as 0.
    m_bytes.assign(uint64_t(options.blocks) * m_blockSize, 0);
    // log is the superblock's block-size exponent: 1024 << log equals the block size, so 1024
    // gives 0 and 4096 gives 2.
    uint32_t log = 0;
    while ((1024u << log) < m_blockSize) ++log;
    // With 1 KiB blocks the superblock at byte 1024 fills block 1, so data numbering starts there;
    // with larger blocks it lies inside block 0.
    const uint32_t first = m_blockSize == 1024 ? 1 : 0;
    // A single group holds every inode, so the volume's inode count equals the per-group count.
    m_sb.s_inodes_count = options.inodesPerGroup;
    m_sb.s_blocks_count = options.blocks;
    m_sb.s_first_data_block = first;
    m_sb.s_log_block_size = log;
    // One bitmap block has 8 bits per byte, so it covers 8 * blockSize blocks: the whole image
    // must fit in this one group.
    m_sb.s_blocks_per_group = 8 * m_blockSize;
    m_sb.s_inodes_per_group = options.inodesPerGroup;
    m_sb.s_mtime = 1600000000;
    m_sb.s_wtime = 1600000001;
    m_sb.s_magic = ext2::kMagic;
    m_sb.s_rev_level = 1;
    m_sb.s_first_ino = 11;
    m_sb.s_inode_size = options.inodeSize;
    m_sb.s_journal_inum = options.journalInode;
    for (size_t i = 0; i < m_sb.s_uuid.size(); ++i) m_sb.s_uuid[i] = uint8_t(0xA0 + i);
    // The name field needs no terminator when all 16 bytes are used.
    std::memcpy(m_sb.s_volume_name.data(), options.label,
                std::min(std::strlen(options.label), m_sb.s_volume_name.size()));

    // Block first+1: descriptors, then the two bitmaps, then the inode table.
    m_descriptor.blockBitmap = first + 2;
    m_descriptor.inodeBitmap = first + 3;
    m_inodeTable = first + 4;
    m_descriptor.inodeTable = m_inodeTable;
    // Rounded up: with the defaults, 128 inodes of 128 bytes are 16 KiB, 16 blocks of 1 KiB, so
    // the table is blocks 5 to 20 and the first free block is 21.
    const uint32_t tableBlocks = (options.inodesPerGroup * options.inodeSize + m_blockSize - 1) / m_blockSize;
    m_nextFree = m_inodeTable + tableBlocks;
    // The block bitmap marks the volume's own blocks, as mke2fs leaves it; the data blocks stay free.
    for (uint32_t block = first; block < m_nextFree; ++block) MarkBlockUsed(block);
    // The bitmap bytes are already in m_bytes; this writes the superblock and descriptor that
    // point at them.
    WriteHeaders();
}

void Ext2TestImage::WriteHeaders()
{
    // The superblock always sits at byte 1024, whatever the block size.
    m_sb.Encode(std::span<uint8_t, ext2::kSuperBlockSize>(m_bytes.data() + 1024, ext2::kSuperBlockSize));
    m_descriptor.Encode(std::span<uint8_t>(Block(m_sb.s_first_data_block + 1), m_blockSize));
}

void Ext2TestImage::MarkBlockUsed(uint32_t block)
{
    // Bits count from the first data block: with 1 KiB blocks, block 1 is bit 0.
    const uint32_t bit = block - m_sb.s_first_data_block;
    Block(m_descriptor.blockBitmap)[bit / 8] |= uint8_t(1u << (bit % 8));
}

uint32_t Ext2TestImage::AllocBlock()
{
    // Blocks are handed out strictly in order and are not marked in the block bitmap.
    const uint32_t block = m_nextFree++;
    std::memset(Block(block), 0, m_blockSize);
    return block;
}

void Ext2TestImage::SetInode(uint32_t number, const Inode& inode)
{
    // Inode numbers start at 1 and only group 0's table is addressed: inode 12 with 128-byte
    // inodes lies 11 * 128 = 1408 bytes into the table.
    const uint64_t at = uint64_t(m_inodeTable) * m_blockSize + uint64_t(number - 1) * m_sb.s_inode_size;
    uint8_t* p = m_bytes.data() + at;
    // Only the fields set below are written; every other byte of the record stays 0.
    std::memset(p, 0, ext2::kInodeRecordSize);
    Put16(p + ext2::kInodeMode, inode.mode);
    Put32(p + ext2::kInodeSizeLow, uint32_t(inode.size));
    // The 64-bit size is split into its low and high 32-bit halves.
    Put32(p + ext2::kInodeSizeHigh, uint32_t(inode.size >> 32));
    Put32(p + ext2::kInodeAccessTime, inode.atime);
    Put32(p + ext2::kInodeChangeTime, inode.ctime);
    Put32(p + ext2::kInodeModificationTime, inode.mtime);
    Put32(p + ext2::kInodeDeletionTime, inode.dtime);
    Put32(p + ext2::kInodeUnits, inode.units);
    for (size_t i = 0; i < inode.block.size(); ++i) Put32(p + ext2::kInodeBlocks + 4 * i, inode.block[i]);
}

Ext2TestImage::Inode Ext2TestImage::AddFile(uint32_t number, uint64_t size, uint32_t mtime, uint32_t dtime)
{
    Inode inode;
    inode.size = size;
    inode.mtime = mtime;
    inode.atime = mtime + 1;
    inode.ctime = mtime + 2;
    inode.dtime = dtime;
    // Rounded up, so a size of 0 allocates no block and leaves every block pointer 0.
    const uint64_t blocks = (size + m_blockSize - 1) / m_blockSize;
    uint32_t indirect = 0;
    uint32_t allocated = 0;
    for (uint64_t i = 0; i < blocks; ++i) {
        const uint32_t block = AllocBlock();
        ++allocated;
        // Bytes past size in the last block keep the zeros AllocBlock wrote.
        for (uint32_t j = 0; j < m_blockSize && i * m_blockSize + j < size; ++j)
            Block(block)[j] = FileByte(number, i * m_blockSize + j);
        if (i < ext2::kDirectBlocks) {
            inode.block[i] = block;
            continue;
        }
        // The single-indirect block is allocated on the first block past the direct ones and takes
        // the next data block's slot in the order.
        if (!indirect) {
            indirect = AllocBlock();
            ++allocated;
            inode.block[ext2::kSingleIndirect] = indirect;
        }
        Put32(Block(indirect) + 4 * (i - ext2::kDirectBlocks), block);
    }
    // Units are 512-byte sectors and include the indirect block: 13 blocks of 1 KiB need 14
    // blocks, 28 units.
    inode.units = allocated * (m_blockSize / 512);
    SetInode(number, inode);
    return inode;
}

// Record layout: inode at 0, record length at 4, name length at 6, file type 0 at 7, name from 8.
void PutDirRecord(uint8_t* p, uint32_t inode, uint16_t recordLength, const std::string& name)
{
    Put32(p, inode);
    Put16(p + 4, recordLength);
    p[6] = uint8_t(name.size());
    p[7] = 0;
    std::memcpy(p + 8, name.data(), name.size());
}

Ext2TestImage::Inode Ext2TestImage::AddDirectory(uint32_t number, uint32_t parent,
                                                 const std::vector<std::pair<uint32_t, std::string>>& entries,
                                                 uint32_t dtime)
{
    std::vector<std::pair<uint32_t, std::string>> all{{number, "."}, {parent, ".."}};
    all.insert(all.end(), entries.begin(), entries.end());
    Inode inode;
    inode.mode = 0x41ED;
    inode.dtime = dtime;
    inode.mtime = 1600000100;
    std::vector<uint32_t> blocks{AllocBlock()};
    uint32_t used = 0;
    uint8_t* last = nullptr;
    for (const auto& [child, name] : all) {
        // 8 header bytes plus the name, rounded up to 4: "." takes 12, a 9-byte name 20.
        const uint32_t length = (8 + uint32_t(name.size()) + 3) & ~3u;
        if (used + length > m_blockSize) {
            // A record that will not fit starts a new block; the previous block's last record is
            // stretched to that block's end.
            Put16(last + 4, uint16_t(m_blockSize - (last - Block(blocks.back()))));
            blocks.push_back(AllocBlock());
            used = 0;
        }
        last = Block(blocks.back()) + used;
        PutDirRecord(last, child, uint16_t(length), name);
        used += length;
    }
    Put16(last + 4, uint16_t(m_blockSize - (last - Block(blocks.back()))));
    // Only direct pointers are set, so the block list is cut off past kDirectBlocks directory
    // blocks.
    for (size_t i = 0; i < blocks.size() && i < ext2::kDirectBlocks; ++i) inode.block[i] = blocks[i];
    // A directory's size is always whole blocks.
    inode.size = uint64_t(blocks.size()) * m_blockSize;
    inode.units = uint32_t(blocks.size()) * (m_blockSize / 512);
    SetInode(number, inode);
    return inode;
}

Fixture LoadFixture(const std::string& name)
{
    Fixture f;
    for (const std::vector<std::string>& row : testsupport::ReadManifestRows(name)) {
        std::vector<std::string> fields = row;
        // Short rows are padded with empty fields; "-" in size or mtime reads as 0.
        fields.resize(7); // state, path, tree path, size, sha256, mtime, inode
        ManifestLine m;
        m.deleted = fields[0] == "deleted";
        m.path = fields[1];
        m.treePath = fields[2];
        m.size = fields[3] == "-" ? 0 : std::stoull(fields[3]);
        m.sha256 = fields[4];
        m.mtime = fields[5] == "-" ? 0 : std::stoll(fields[5]);
        m.inode = uint32_t(std::stoul(fields[6]));
        f.lines.push_back(m);
    }
    f.image = testsupport::LoadFixtureImage(name);
    return f;
}

std::vector<uint8_t> ReadWholeFile(IStorageDevice* device, CFileNode* node, uint64_t size)
{
    std::vector<uint8_t> bytes(size);
    CFoundFileReader reader;
    // An open failure returns empty, which the callers' size check then catches.
    if (!reader.Open(device, node)) return {};
    uint64_t at = 0;
    while (at < size) {
        uint32_t got = 0;
        // At most 1 MiB is asked for per read.
        const uint32_t ask = uint32_t(std::min<uint64_t>(size - at, 1u << 20));
        // A failed or zero-length read returns empty rather than a partly filled buffer, so the
        // loop cannot spin on a read that gives nothing.
        if (!reader.ReadAt(at, bytes.data() + at, ask, got) || got == 0) return {};
        at += got;
    }
    return bytes;
}

} // namespace ext2test
