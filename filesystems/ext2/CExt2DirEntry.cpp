// Walking the records of an ext2 directory through a two-block window, block by block past damaged blocks.
#include "filesystems/ext2/CExt2DirEntry.h"

#include "core/bytes/ByteReader.h"
#include "filesystems/ext2/CExt2FileSystem.h"

#include <algorithm>
#include <cstring>

CExt2DirEntry::CExt2DirEntry(const CExt2Inode& directory, uint64_t position)
    : m_directory(directory),
      m_dataSize(directory.GetDataSize()),
      m_blockSize(directory.GetFileSystem() ? directory.GetFileSystem()->GetBlockSize() : 0),
      m_position(position),
      m_blocks(directory, 0)
{
    if (m_position >= m_dataSize) return;
    if (CExt2FileSystem* fs = directory.GetFileSystem(); fs && fs->GetSectorsPerBlock() != 0)
        m_mostDamaged = std::min<uint64_t>(directory.GetAllocatedUnits() / fs->GetSectorsPerBlock(),
                                           fs->GetSuperBlock().Record().s_blocks_count);
    if (m_blockSize == 0 || LoadWindow() == Load::Repeated)
        GoToEnd();
    else
        Settle();
}

CExt2DirEntry::Load CExt2DirEntry::LoadWindow()
{
    const CExt2BlockIterator::Block block = m_blocks.ReadBlock();
    // A sound directory names each of its blocks once; a damaged map that names one block over and over would
    // otherwise list the same records for every block of a 4 GiB size.
    if (block.data && !m_blocksSeen.insert(block.block).second) return Load::Repeated;
    if (m_window.empty()) m_window.assign(2 * size_t(m_blockSize), 0);
    uint8_t* first = m_window.data();
    uint8_t* second = first + m_blockSize;
    const uint32_t length = block.data ? block.validLength : 0;
    const uint32_t index = m_blocks.GetIndex();
    if (index == 0) {
        std::memset(first, 0, m_window.size());
        if (length) std::memcpy(first, block.data, length);
        m_windowValid = length;
    } else {
        if (index >= 2) std::memcpy(first, second, m_blockSize);
        std::memset(second, 0, m_blockSize);
        if (length) std::memcpy(second, block.data, length);
        m_windowValid = size_t(m_blockSize) + length;
    }
    return block.data ? Load::Loaded : Load::Unreadable;
}

Ext2DirRecord CExt2DirEntry::RecordAt(uint64_t position) const
{
    Ext2DirRecord record;
    if (m_window.empty()) return record;
    const uint32_t index = m_blocks.GetIndex();
    const uint64_t base = index >= 2 ? uint64_t(index - 1) * m_blockSize : 0;
    if (position < base) return record;
    const uint64_t offset = position - base;
    if (offset > m_windowValid || m_windowValid - offset < ext2::kDirRecordHeaderSize) return record;
    bytes::ByteReader r(m_window.data() + offset, m_windowValid - offset);
    record.inode = r.u32le(0);
    record.recordLength = r.u16le(4);
    record.nameLength = r.u8(6);
    record.fileType = r.u8(7);
    record.name = m_window.data() + offset + ext2::kDirRecordHeaderSize;
    record.complete = m_windowValid - offset - ext2::kDirRecordHeaderSize >= record.nameLength;
    return record;
}

Ext2DirRecord CExt2DirEntry::Current() const
{
    if (AtEnd()) throw CBadDir();
    return RecordAt(m_position);
}

CExt2Inode CExt2DirEntry::MakeInode() const
{
    return CExt2Inode(m_directory.GetFileSystem(), Current());
}

std::vector<Ext2DirRecord> CExt2DirEntry::RemovedRecords() const
{
    std::vector<Ext2DirRecord> removed;
    if (AtEnd() || m_blockSize == 0) return removed;
    const Ext2DirRecord record = RecordAt(m_position);
    if (!Fits(record)) return removed;
    const uint64_t inBlock = m_position % m_blockSize;
    if (m_directory.GetFlags() & ext2::kIndexedFolderFlag) {
        // The first block's ".." record covers the index root; an inner index block is one empty record.
        if (m_position < m_blockSize && record.nameLength == 2 && record.name[0] == '.' && record.name[1] == '.')
            return removed;
        if (inBlock == 0 && record.inode == 0 && record.recordLength == m_blockSize) return removed;
    }
    CExt2FileSystem* fs = m_directory.GetFileSystem();
    const uint32_t inodes = fs ? fs->GetSuperBlock().Record().s_inodes_count : 0;
    const auto spanOf = [](uint32_t nameLength) { return uint64_t(nameLength + 11u) & ~uint64_t(3); };
    const uint64_t end = m_position + record.recordLength;
    uint64_t at = m_position + spanOf(record.nameLength);
    while (at + ext2::kDirRecordHeaderSize <= end) {
        const Ext2DirRecord candidate = RecordAt(at);
        const uint64_t span = spanOf(candidate.nameLength);
        bool plausible = candidate.complete && candidate.inode != 0 && candidate.inode <= inodes &&
                         candidate.nameLength != 0 && candidate.recordLength % 4 == 0 &&
                         candidate.recordLength >= span && at + span <= end &&
                         candidate.recordLength <= m_blockSize - at % m_blockSize && candidate.fileType <= 7;
        for (uint32_t i = 0; plausible && i < candidate.nameLength; ++i)
            plausible = candidate.name[i] != 0 && candidate.name[i] != '/';
        if (!plausible) {
            at += 4;
            continue;
        }
        removed.push_back(candidate);
        at += span;
    }
    return removed;
}

bool CExt2DirEntry::Fits(const Ext2DirRecord& record) const
{
    return record.IsValid() && record.recordLength <= m_blockSize - m_position % m_blockSize;
}

void CExt2DirEntry::Follow()
{
    // The block that holds the longest record that can start here (or the last block of the data).
    const uint64_t needed = std::min(m_position + kLongestRecord, m_dataSize - 1) / m_blockSize;
    // Each step moves at most one block past what the window holds: a record ends inside its block.
    while (needed > m_blocks.GetIndex() && m_position < m_dataSize) {
        const uint32_t count = m_directory.GetBlockCount();
        if (m_blocks.GetIndex() >= count) return GoToEnd();
        m_blocks.Next();
        if (m_blocks.GetIndex() >= count) return GoToEnd();
        if (LoadWindow() == Load::Repeated) {
            // A looping map: the block is damaged and the rest of the map cannot be trusted.
            if (!m_directory.IsDeleted()) ++m_damagedBlocks;
            return GoToEnd();
        }
        // A block that gave no data is passed over by Settle as damaged when the position reaches it.
    }
}

void CExt2DirEntry::SkipBlock()
{
    // The blocks of a deleted directory may hold other data by now: its walk ends, uncounted, as before.
    if (m_directory.IsDeleted()) return GoToEnd();
    ++m_damagedBlocks;
    if (m_damagedBlocks > m_mostDamaged) return GoToEnd();
    m_position = (m_position / m_blockSize + 1) * m_blockSize;
    if (m_position >= m_dataSize) return GoToEnd();
    Follow();
}

void CExt2DirEntry::Settle()
{
    // Every pass moves the position to a later block, so the loop ends within the directory's size.
    while (m_position < m_dataSize && !m_window.empty() && !Fits(RecordAt(m_position))) SkipBlock();
    if (m_window.empty()) GoToEnd();
}

void CExt2DirEntry::Next()
{
    if (m_window.empty() || m_position >= m_dataSize) return GoToEnd();
    const Ext2DirRecord record = RecordAt(m_position);
    if (!Fits(record)) {
        SkipBlock();
    } else {
        m_position += record.recordLength;
        if (m_position >= m_dataSize) return GoToEnd();
        Follow();
    }
    Settle();
}

bool CExt2DirEntry::AtEnd() const
{
    return m_position >= m_dataSize || m_window.empty();
}

bool CExt2DirEntry::operator==(const CExt2DirEntry& other) const
{
    const bool atEnd = AtEnd();
    if (atEnd || other.AtEnd()) return atEnd == other.AtEnd();
    return m_directory.GetFileSystem() == other.m_directory.GetFileSystem() &&
           m_directory.GetInodeNumber() == other.m_directory.GetInodeNumber() && m_position == other.m_position;
}
