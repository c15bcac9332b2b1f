// Builds the found-file tree of an ext2 or ext3 file system: a folder node for the partition, a node for
// every inode that looks like a file or folder (deleted ones included) under the folder whose directory
// names it, a deleted inode no entry names under the name a removed entry left in its folder's slack (when
// the inode is deleted, unlinked and of the entry's type), and "Inode_<hex number>" nodes under the partition
// for the inodes no name is found for. A deleted folder's entries name only deleted inodes. The journal is
// not read. A builder serves one build at a time; its callback is called on the worker thread.
#pragma once

#include "core/bytes/ParseStatus.h"
#include "filesystems/ext2/CExt2BlockMapWalker.h"
#include "filesystems/ext2/Ext2Structures.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CExt2FileProperties;
class CExt2FileSystem;
class CExt2Inode;
class CFileNode;
class CFileSystemNode;
class IDIRBuildCallback;
class IDataRunList;
class IStorageDevice;

class CExt2TreeBuilder {
public:
    // Called on the starting thread every 10 ms while the worker builds (the user interface pumps its
    // messages there).
    using MessagePump = std::function<void()>;

    // The partition's number in its folder name is partitionIndex + 1.
    explicit CExt2TreeBuilder(int partitionIndex = 0) : m_partitionIndex(partitionIndex) {}
    // Deletes nodes still pending from an unfinished build.
    ~CExt2TreeBuilder();
    CExt2TreeBuilder(const CExt2TreeBuilder&) = delete;
    CExt2TreeBuilder& operator=(const CExt2TreeBuilder&) = delete;

    // Opens the file system whose superblock lies at superBlockSector of the 512-byte-sector device and
    // builds its tree on a worker thread while the calling thread sleeps 10 ms at a time and runs the pump.
    // Null when the file system cannot be opened, the worker cannot start, or the build was cancelled. The
    // tree is the caller's (DeleteFoundTree).
    CFileSystemNode* Build(IStorageDevice* device, IDIRBuildCallback* callback, uint64_t superBlockSector,
                           bool withBitmap, const MessagePump& pump = {});
    // The same for a file system already open (a partition found by scanning), always with the bitmap of
    // used blocks; the file system stays the caller's.
    CFileSystemNode* BuildOnWorker(CExt2FileSystem* fs, IDIRBuildCallback* callback, const MessagePump& pump = {});

    // The build itself, on the calling thread. withBitmap records in GetUsedBlocks every block that a found
    // file's runs use. Null after a cancel (everything made is freed).
    CFileSystemNode* BuildTree(CExt2FileSystem* fs, IDIRBuildCallback* callback, bool withBitmap);

    // One flag per block of the file system, set for blocks that found files use; empty without the bitmap.
    const std::vector<bool>& GetUsedBlocks() const { return m_usedBlocks; }
    // How the last build went. Cancelled: the callback answered -1 (no tree). Corrupt or IoFailure without a
    // tree: the file system could not be opened (a bad superblock or descriptor table, or its read failed).
    // With a tree: IoFailure when device reads failed, Corrupt when the inode tables reach past the device, so
    // that files are missing; Ok when every inode was read. recordsRead counts the inodes read, corruptSkipped
    // the inodes and directory entries passed over as damaged, readFailures those passed over unread.
    const bytes::ParseResult& GetResult() const { return m_result; }

    // The runs of a file's data: its blocks in logical order as clusters (clusters are blocks, counted from
    // block 0), contiguous blocks merged. A sparse file also gets its holes as sparse runs; any other file
    // ends at its first missing block. Sets the used blocks in bitmap when it is not null.
    // With a taken test, blocks (and the ranges of indirect blocks) that the test gives to a file now become
    // holes, and their bytes within the size are added to *overwritten.
    // dataBlocks, when given, receives every block the runs read.
    static IDataRunList* BuildRuns(const CExt2Inode& inode, std::vector<bool>* bitmap,
                                   const CExt2BlockMapWalker::TakenTest& taken = {}, uint64_t* overwritten = nullptr,
                                   std::vector<uint32_t>* dataBlocks = nullptr);
    // Properties of an inode: size, attributes (0x10 folder, 0x200 sparse), the times, the deleted state,
    // the runs of a file, the inode number; no name.
    // A symbolic link, device file, FIFO or socket gets its kind and no runs; a link also its target.
    // A deleted file whose blocks the taken test gives to files now keeps those bytes as holes, its overwritten
    // bytes counted and its state marked cross-linked: saved as zeros there and told, or not saved when all are.
    static CExt2FileProperties* MakeProperties(const CExt2Inode& inode, std::vector<bool>* bitmap,
                                               const CExt2BlockMapWalker::TakenTest& taken = {},
                                               std::vector<uint32_t>* dataBlocks = nullptr);
    // The path a symbolic link names: from the block pointers for a short one, else from its data block; cut
    // at the first zero; empty when it cannot be read.
    static std::string ReadLinkTarget(const CExt2Inode& inode);

private:
    CFileSystemNode* MakeRoot();
    // Whether the volume's block bitmap gives the block to a file now; false when the bitmap cannot be read or is
    // not this volume's, and then m_bitmapUnknown is set: nothing tells whether a file holds the block now.
    bool BlockTaken(uint32_t block);
    void ScanInodes();
    void PlaceInode(const CExt2Inode& inode);
    void ReadDirectory(const CExt2Inode& folder, CFileNode* folderNode);
    // Keeps the name a removed (or deleted folder's) record gives, when its inode is a deleted file of its type.
    void NoteRemovedName(const Ext2DirRecord& record, CFileNode* folderNode);
    // Places the pending inodes that removed records name, each under the names those records give it.
    void PlaceByRemovedNames();
    // A block that several deleted files (or a deleted file and a deleted folder) map went from the one deleted
    // first to the next: it is the data of the one deleted last (latest deletion time, then modification time),
    // and every other file is marked cross-linked (saved as found and told as possibly overwritten); when the
    // latest cannot be told apart, all of the files are. The one deleted last is told too when an inode was
    // made or changed since its deletion: the block went round once already, and a file made after it may have
    // taken it in turn and gone, its inode given to the file there now, leaving nothing that names the block.
    void SettleSharedBlocks();
    // Keeps the two latest change times of the inodes in use that the walk reads (reserved inodes aside).
    void NoteChangeTime(const CExt2Inode& inode);
    // Whether an inode other than number was changed at or after time.
    bool ChangedSince(uint32_t number, uint32_t time) const;
    // When inodes could not be read (failed inode-table blocks or records, tables past the device's end), a
    // file deleted later whose inode is among them may hold any deleted file's blocks: every deleted file is
    // marked cross-linked (saved as found and told as possibly overwritten).
    void DoubtDeletedFiles();
    // Adds the named node under folder, with the names other entries gave its inode meanwhile.
    void Attach(uint32_t number, CFileNode* node, CFileNode* folder);
    // A node of its own under folder for one more name of the file node holds (a hard link).
    static void AddLinkName(const CFileNode* node, CFileNode* folder, const std::string& name);
    bool AttachOrphans(CFileNode* root);
    void Prune(CFileNode* root);
    bool Cancelled(int answer);
    // Counts an inode or directory entry passed over because of the error, and takes the error's verdict when
    // it is a failed read.
    void PassedOver(const std::exception& e);
    void FreePending();
    CFileSystemNode* RunOnWorker(const std::function<CFileSystemNode*()>& work, const MessagePump& pump);

    int m_partitionIndex;
    bytes::ParseResult m_result;
    CExt2FileSystem* m_fs = nullptr;
    IDIRBuildCallback* m_callback = nullptr;
    std::vector<bool> m_usedBlocks;
    // Nodes of inodes that the walk met before any directory named them; owned until placed.
    std::map<uint32_t, CFileNode*> m_pending;
    // Folder whose entry named an inode the walk has not met yet (the name waits in its properties).
    std::map<uint32_t, CFileNode*> m_named;
    // Files already in the tree under a name, for the further names that entries give them.
    std::map<uint32_t, CFileNode*> m_placed;
    // Further names (folder, name) of an inode that m_named holds, waiting until the walk meets it.
    std::multimap<uint32_t, std::pair<CFileNode*, std::string>> m_moreNames;
    // Names (folder, name) that removed records give to deleted inodes, in the order met; used only for inodes
    // no live entry names.
    std::map<uint32_t, std::vector<std::pair<CFileNode*, std::string>>> m_removedNames;
    // Deleted inodes that a removed record of another type than theirs names: given out again since that record.
    std::set<uint32_t> m_otherKindNames;
    // Deleted regular files and folders by inode (node, deletion time, modification time, whether a folder), and
    // the (block, inode) pairs of the blocks they read.
    struct DeletedFile {
        CFileNode* node = nullptr;
        uint32_t deleted = 0;
        uint32_t modified = 0;
        bool folder = false;
    };
    std::map<uint32_t, DeletedFile> m_deletedFiles;
    std::vector<std::pair<uint32_t, uint32_t>> m_deletedBlocks;
    // At most this many (block, inode) pairs are kept (128 MiB); deleted files past that are told as not vouched
    // for.
    static constexpr size_t kMostDeletedBlocks = size_t(16) << 20;
    // Whether the walk met inodes it could not read.
    bool m_inodesMissing = false;
    // The latest change time of the inodes read and its inode, and the latest of the others.
    uint32_t m_newestChange = 0;
    uint32_t m_newestChangeInode = 0;
    uint32_t m_nextNewestChange = 0;
    // Set when BlockTaken met a block of a group whose bitmap is unknown.
    bool m_bitmapUnknown = false;
    // Block bitmaps of the groups read so far (empty: could not be read).
    std::map<uint64_t, std::vector<uint8_t>> m_blockBitmaps;
};

// The entry point of a volume's tree build: builder->Build(device, callback, superBlockSector, bitmap flag).
CFileSystemNode* Ext2BuildDirectoryThread(CExt2TreeBuilder* builder, IStorageDevice* device,
                                          IDIRBuildCallback* callback, uint64_t superBlockSector, int bitmapFlag,
                                          const CExt2TreeBuilder::MessagePump& pump = {});
// The scanner's tree build of an open file system (the partition's index is the builder's): on a worker,
// with the bitmap of used blocks.
CFileSystemNode* Ext2BuildDirectoryTreeThread(CExt2TreeBuilder* builder, CExt2FileSystem* fs,
                                              IDIRBuildCallback* callback,
                                              const CExt2TreeBuilder::MessagePump& pump = {});
