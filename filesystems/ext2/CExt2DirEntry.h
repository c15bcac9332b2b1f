// A cursor over the records of one ext2 directory. It reads the directory a block at a time into a window of
// two blocks (the previous and the current) and never reads outside what the window holds. Records never cross
// a block's end, so a block that cannot be read, or that holds an invalid, oversized or cut-off record, costs
// only its own names: the cursor counts it and goes on with the next block, as e2fsck does. A block the
// directory's map names a second time ends the directory (a looping map), and so does the first damaged block
// of a deleted directory, whose blocks may since hold other data.
#pragma once

#include "filesystems/ext2/CExt2BlockIterator.h"
#include "filesystems/ext2/CExt2Inode.h"
#include "filesystems/ext2/Ext2Structures.h"

#include <cstdint>
#include <exception>
#include <unordered_set>
#include <vector>

class CExt2DirEntry {
public:
    // No record to give: the directory has no data, or the cursor stands at its end.
    class CBadDir : public std::exception {};

    // The longest record that can start at a position: header, a 255-byte name and padding.
    static constexpr uint64_t kLongestRecord = 264;

    // At position 0 the first block is loaded, and damaged blocks at the start are passed over.
    CExt2DirEntry(const CExt2Inode& directory, uint64_t position);

    // The record at the position; raises CBadDir at the end. Its name points into the window.
    Ext2DirRecord Current() const;
    // The inode the current record names, with its name (loaded only when the record is valid).
    CExt2Inode MakeInode() const;
    // Records of removed entries left whole in the slack of the current record (the bytes past its own header
    // and name that its length covers), in order; their names point into the window. A candidate must name an
    // inode of the volume and hold a name without NUL or '/' and a length that covers it. None in the index
    // parts of a folder with a hash index, nor when the record does not fit its block.
    std::vector<Ext2DirRecord> RemovedRecords() const;
    // Steps to the next record, loading the next block when the record may reach into it.
    void Next();
    // At the data's end, or without a window. An empty slot (inode 0) is a record like any other: the
    // index blocks of a large directory and the checksum tail of a block are such slots.
    bool AtEnd() const;
    // Cursors at the end are equal; others when they walk the same directory at the same position.
    bool operator==(const CExt2DirEntry& other) const;
    uint64_t GetPosition() const { return m_position; }
    // Blocks of a live directory passed over so far because they could not be read or hold a damaged record.
    uint32_t GetDamagedBlocks() const { return m_damagedBlocks; }

private:
    enum class Load { Loaded, Unreadable, Repeated };
    // Reads the current block into the window; a block that gives no data leaves its half of the window empty.
    Load LoadWindow();
    // Whether the record at the position is valid and ends inside its block.
    bool Fits(const Ext2DirRecord& record) const;
    // Steps over damaged blocks until the position holds a record that fits, or the directory ends.
    void Settle();
    // Counts the block that holds the position and moves to the start of the next one.
    void SkipBlock();
    // Steps the block iterator to the block that must be in the window for the position.
    void Follow();
    void GoToEnd() { m_position = m_dataSize; }
    Ext2DirRecord RecordAt(uint64_t position) const;

    CExt2Inode m_directory;
    uint64_t m_dataSize;
    uint32_t m_blockSize;
    std::vector<uint8_t> m_window;
    // Bytes of the window that hold directory data.
    size_t m_windowValid = 0;
    uint64_t m_position;
    CExt2BlockIterator m_blocks;
    std::unordered_set<uint32_t> m_blocksSeen;
    uint32_t m_damagedBlocks = 0;
    // A directory holds no more blocks than it has allocated, nor than the volume has: past that many damaged
    // blocks its size is what is damaged, and the walk ends.
    uint64_t m_mostDamaged = 0;
};
