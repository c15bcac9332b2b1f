// The ext2 tree build: the partition folder and the root directory, the walk of every inode with names
// matched up between directories and inodes in either order, orphans under the partition, then the
// listing filter.
#include "filesystems/ext2/CExt2TreeBuilder.h"

#include "core/CRecoverySettings.h"
#include "core/devices/CReadLossRelay.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ext2/CExt2BlockIterator.h"
#include "filesystems/ext2/CExt2BlockMapWalker.h"
#include "filesystems/ext2/CExt2DirEntry.h"
#include "filesystems/ext2/CExt2FileProperties.h"
#include "filesystems/ext2/CExt2FileSystem.h"
#include "filesystems/ext2/CExt2Inode.h"
#include "filesystems/ext2/CExt2InodeIterator.h"
#include "filesystems/ext2/Ext2Collector.h"
#include "filesystems/ext2/Ext2Exceptions.h"
#include "filesystems/ext2/LogExt2Error.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/common/PartitionNaming.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/TreeReshaping.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

constexpr const char* kReadingFiles = "Reading files";
constexpr const char* kBuildingDirectories = "Building Directories...";

std::string InodeName(uint32_t inode)
{
    char text[32];
    std::snprintf(text, sizeof text, "Inode_%lx", static_cast<unsigned long>(inode));
    return text;
}

// Seconds since 1970 as stored (signed; none before 1970), as local calendar time kept as a FILETIME.
FILETIME Ext2Time(uint32_t stored)
{
    const int32_t seconds = std::max<int32_t>(int32_t(stored), 0);
    return plat::FileTimeToLocalFileTime(plat::FileTimeFromUnix(seconds));
}

CExt2FileProperties* Properties(const CFileNode* node)
{
    return static_cast<CExt2FileProperties*>(node->GetProperties());
}

bool IsFolder(const CFileNode* node)
{
    return (node->GetProperties()->GetAttributes() & kFileAttrDirectory) != 0;
}

// Whether node is candidate itself or lies inside candidate's subtree.
bool IsSameOrInside(const CFileNode* node, const CFileNode* candidate)
{
    for (const CFileNode* n = node; n; n = n->GetParent())
        if (n == candidate) return true;
    return false;
}

// Inode objects live in collected memory, which never runs destructors.
static_assert(std::is_trivially_copyable_v<CExt2Inode> && std::is_trivially_destructible_v<CExt2Inode>);

// Holds one inode object of the collected heap at a time, giving the previous one back.
class CollectedInodeSlot {
public:
    ~CollectedInodeSlot() { Ext2CollectedFree(m_slot); }
    CExt2Inode* Fresh()
    {
        Ext2CollectedFree(m_slot);
        m_slot = Ext2CollectedAllocHeld(sizeof(CExt2Inode));
        return new (m_slot) CExt2Inode();
    }

private:
    void* m_slot = nullptr;
};

} // namespace

CExt2TreeBuilder::~CExt2TreeBuilder()
{
    FreePending();
}

void CExt2TreeBuilder::FreePending()
{
    for (auto& [inode, node] : m_pending) DeleteTreeNodesAndProperties(node);
    m_pending.clear();
}

bool CExt2TreeBuilder::Cancelled(int answer)
{
    if (answer == -1) m_result.Merge(bytes::ParseStatus::Cancelled);
    return m_result.status == bytes::ParseStatus::Cancelled;
}

void CExt2TreeBuilder::PassedOver(const std::exception& e)
{
    if (Ext2ErrorStatus(e) == bytes::ParseStatus::IoFailure) {
        ++m_result.counters.readFailures;
        m_result.Merge(bytes::ParseStatus::IoFailure);
    } else {
        ++m_result.counters.corruptSkipped;
    }
}

CFileSystemNode* CExt2TreeBuilder::BuildTree(CExt2FileSystem* fs, IDIRBuildCallback* callback, bool withBitmap)
{
    Ext2CollectorThread collectorThread;
    m_fs = fs;
    m_callback = callback;
    m_result = {};
    FreePending();
    m_named.clear();
    m_placed.clear();
    m_moreNames.clear();
    m_removedNames.clear();
    m_otherKindNames.clear();
    m_blockBitmaps.clear();
    m_deletedFiles.clear();
    m_deletedBlocks.clear();
    m_usedBlocks.clear();
    m_inodesMissing = false;
    m_newestChange = m_newestChangeInode = m_nextNewestChange = 0;
    m_bitmapUnknown = false;

    CFileSystemNode* root = MakeRoot();
    if (withBitmap) {
        // Blocks past the device's end (a found partition on a cut image) can hold no data.
        const int64_t start = fs->BlockToSector(0);
        const uint64_t sectors = fs->GetDevice()->GetSectorCount();
        const uint64_t onDevice =
            start >= 0 && uint64_t(start) < sectors ? (sectors - uint64_t(start)) / fs->GetSectorsPerBlock() : 0;
        m_usedBlocks.assign(std::min<uint64_t>(fs->GetSuperBlock().Record().s_blocks_count, onDevice), false);
    }
    try {
        ScanInodes();
    } catch (const std::exception& e) {
        LogExt2Exception(e);
        m_result.Merge(Ext2ErrorStatus(e));
    }
    if (m_result.status != bytes::ParseStatus::Cancelled) {
        SettleSharedBlocks();
        DoubtDeletedFiles();
        PlaceByRemovedNames();
    }
    m_deletedFiles.clear();
    m_deletedBlocks.clear();
    const bool complete = m_result.status != bytes::ParseStatus::Cancelled && AttachOrphans(root);
    m_named.clear();
    m_placed.clear();
    m_moreNames.clear();
    m_removedNames.clear();
    m_otherKindNames.clear();
    if (!complete) {
        FreePending();
        DeleteTreeNodesAndProperties(root);
        return nullptr;
    }
    Prune(root);
    return root;
}

CFileSystemNode* CExt2TreeBuilder::MakeRoot()
{
    const int kind = m_fs->GetKind();
    const char* label = kind == kFsKindExt2 ? "Ext2" : kind == kFsKindExt3 ? "Ext3" : "Ext?";
    auto* properties = new CExt2FileProperties();
    properties->SetName(FormatPartitionName(label, m_partitionIndex + 1).c_str());
    properties->SetAttributes(kFileAttrDirectory);
    properties->SetInodeNumber(ext2::kRootInode);
    const std::string volumeName = m_fs->GetVolumeName();
    CFileSystemNode* root = NewPartitionNode(properties, uint64_t(m_fs->BlockToSector(0)),
                                             uint8_t(m_fs->GetSectorsPerBlock()), kind, volumeName.c_str());
    try {
        const CExt2Inode rootInode(m_fs, ext2::kRootInode);
        if (rootInode.IsUsable()) ReadDirectory(rootInode, root);
    } catch (const std::exception& e) {
        PassedOver(e);
    }
    return root;
}

void CExt2TreeBuilder::ScanInodes()
{
    if (m_callback &&
        Cancelled(m_callback->Begin(kReadingFiles, int(std::min<uint64_t>(m_fs->GetGroupCount(), INT32_MAX)))))
        return;
    CollectedInodeSlot slot;
    uint64_t previousGroup = UINT64_MAX;
    CExt2InodeIterator it(m_fs);
    struct TellUnreadableTables {
        CExt2InodeIterator& it;
        bytes::ParseResult& result;
        bool& inodesMissing;
        ~TellUnreadableTables()
        {
            if (it.GetUnreadableGroups().empty()) return;
            inodesMissing = true;
            result.counters.recordTablesLost += it.GetUnreadableGroups().size();
            result.counters.readFailures += it.GetUnreadableTableBlocks();
            result.Merge(bytes::ParseStatus::IoFailure);
            for (uint64_t group : it.GetUnreadableGroups())
                LogError("ext2: the inode table of group %llu could not be read whole; the files of its unreadable "
                         "inodes are missing\n",
                         static_cast<unsigned long long>(group));
        }
    } tell{it, m_result, m_inodesMissing};
    for (; !it.AtEnd(); it.Next()) {
        CExt2Inode* inode = slot.Fresh();
        try {
            it.GetInode(*inode);
        } catch (const std::out_of_range& e) {
            LogExt2Exception(e); // the tables lie outside the device: nothing further can be read
            m_result.Merge(bytes::ParseStatus::Corrupt);
            m_inodesMissing = true;
            break;
        } catch (const std::exception& e) {
            PassedOver(e);
            m_inodesMissing = true;
            continue;
        }
        ++m_result.counters.recordsRead;
        NoteChangeTime(*inode);
        if (m_callback) {
            const uint64_t group = it.GetGroup();
            if (group != previousGroup) {
                previousGroup = group;
                if (Cancelled(m_callback->Step(1))) break;
            }
            if (Cancelled(m_callback->CheckCancel())) break;
        }
        if (!inode->IsUsable()) {
            // An inode that held a file but maps blocks past the volume gives none: counted, not silent.
            if (inode->GetMode() != 0) {
                ++m_result.counters.corruptSkipped;
                LogError("ext2: inode %u gives no file: its blocks lie past the volume's end\n",
                         inode->GetInodeNumber());
            }
            continue;
        }
        try {
            PlaceInode(*inode);
        } catch (const std::exception& e) {
            LogExt2Exception(e);
            PassedOver(e);
        }
    }
}

void CExt2TreeBuilder::PlaceInode(const CExt2Inode& inode)
{
    CFileNode* node = NewFileNode();
    const uint32_t number = inode.GetInodeNumber();
    std::vector<uint32_t> dataBlocks;
    const bool deletedFile = inode.IsDeleted() && inode.IsRegularFile();
    m_bitmapUnknown = false;
    node->SetProperties(MakeProperties(
        inode, m_usedBlocks.empty() ? nullptr : &m_usedBlocks, [this](uint32_t block) { return BlockTaken(block); },
        deletedFile ? &dataBlocks : nullptr));
    if (deletedFile && m_bitmapUnknown) {
        // A live file may hold a block of it now, and the bitmap that would say so is unknown.
        CExt2FileProperties* properties = Properties(node);
        properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
        LogError("ext2: deleted inode %u: the block bitmap of some of its blocks cannot be read; saved as found, "
                 "told\n",
                 number);
    }
    if (inode.IsDeleted() && inode.IsDirectory()) {
        // A deleted folder's blocks may have been a deleted file's before: compared with the files' like theirs,
        // so that a file whose block became a folder's since is not saved whole with the folder's records.
        std::vector<uint32_t> folderBlocks;
        try {
            std::unique_ptr<IDataRunList> runs(BuildRuns(inode, nullptr, {}, nullptr, &folderBlocks));
        } catch (const std::exception& e) {
            LogExt2Exception(e); // its map cannot be read: its records are not read either
            folderBlocks.clear();
        }
        if (!folderBlocks.empty() && m_deletedBlocks.size() + folderBlocks.size() <= kMostDeletedBlocks) {
            m_deletedFiles[number] = {node, inode.GetDeletionTime(), inode.GetModificationTime(), true};
            for (uint32_t block : folderBlocks) m_deletedBlocks.emplace_back(block, number);
        }
    }
    if (deletedFile) {
        if (m_deletedBlocks.size() + dataBlocks.size() <= kMostDeletedBlocks) {
            m_deletedFiles[number] = {node, inode.GetDeletionTime(), inode.GetModificationTime()};
            for (uint32_t block : dataBlocks) m_deletedBlocks.emplace_back(block, number);
        } else {
            // Past what is kept for the comparison (deleted files that map far more blocks than the volume has
            // are damaged maps): this one cannot be vouched for.
            CExt2FileProperties* properties = Properties(node);
            properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
            LogError("ext2: deleted inode %u: its blocks are not compared with other deleted files' (too many)\n",
                     number);
        }
    }
    auto named = m_named.find(number);
    if (named != m_named.end()) {
        CFileNode* parent = named->second;
        m_named.erase(named);
        std::string name = Properties(parent)->TakePendingName(number);
        node->GetProperties()->SetName((name.empty() ? InodeName(number) : name).c_str());
        // A folder that would end up inside itself stays pending and becomes an orphan.
        if (IsFolder(node) && IsSameOrInside(parent, node))
            m_pending[number] = node;
        else
            Attach(number, node, parent);
    } else {
        m_pending[number] = node;
    }
    if (inode.IsDirectory()) ReadDirectory(inode, node);
}

void CExt2TreeBuilder::Attach(uint32_t number, CFileNode* node, CFileNode* folder)
{
    folder->AddChild(node);
    // Folders have one name; a file may have more (hard links), each shown where its entry lies.
    if (IsFolder(node)) return;
    m_placed[number] = node;
    const auto [first, last] = m_moreNames.equal_range(number);
    for (auto it = first; it != last; ++it) AddLinkName(node, it->second.first, it->second.second);
    m_moreNames.erase(first, last);
}

void CExt2TreeBuilder::AddLinkName(const CFileNode* node, CFileNode* folder, const std::string& name)
{
    CFileNode* link = NewFileNode();
    link->SetProperties(Properties(node)->CopyForName(name).release());
    folder->AddChild(link);
}

void CExt2TreeBuilder::ReadDirectory(const CExt2Inode& folder, CFileNode* folderNode)
{
    // A deleted folder's records may name inodes that live files took since: they count only as removed names.
    const bool stale = folder.IsDeleted();
    CExt2DirEntry cursor(folder, 0);
    for (; !cursor.AtEnd(); cursor.Next()) {
        try {
            if (stale) NoteRemovedName(cursor.Current(), folderNode);
            for (const Ext2DirRecord& removed : cursor.RemovedRecords()) NoteRemovedName(removed, folderNode);
            if (stale) continue;
            const CExt2Inode entry = cursor.MakeInode();
            if (!entry.IsUsable()) continue;
            const std::string name(entry.GetName(), entry.GetNameLength());
            if (name == "." || name == "..") continue;
            const uint32_t number = entry.GetInodeNumber();
            const std::string shown = name.empty() ? InodeName(number) : name;
            // One more name of a file already in the tree, or of one that another entry named first.
            if (auto placed = m_placed.find(number); placed != m_placed.end()) {
                AddLinkName(placed->second, folderNode, shown);
                continue;
            }
            if (m_named.count(number) != 0 && m_pending.count(number) == 0) {
                m_moreNames.emplace(number, std::make_pair(folderNode, shown));
                continue;
            }
            auto pending = m_pending.find(number);
            if (pending == m_pending.end()) {
                Properties(folderNode)->AddPendingName(number, name);
                m_named[number] = folderNode;
                continue;
            }
            CFileNode* node = pending->second;
            node->GetProperties()->SetName(shown.c_str());
            // A folder whose subtree holds the directory being read would close a cycle: it stays pending, to
            // become an orphan unless another directory names it.
            if (IsFolder(node) && IsSameOrInside(folderNode, node)) continue;
            m_pending.erase(pending);
            Attach(number, node, folderNode);
        } catch (const std::exception& e) {
            PassedOver(e);
        }
    }
    if (const uint32_t lost = cursor.GetDamagedBlocks()) {
        m_result.counters.directoryBlocksLost += lost;
        LogError("ext2: folder inode %u: %u of its blocks could not be read or are damaged; the names they held "
                 "are missing\n",
                 folder.GetInodeNumber(), lost);
    }
}

void CExt2TreeBuilder::NoteRemovedName(const Ext2DirRecord& record, CFileNode* folderNode)
{
    if (record.inode == 0 || !record.IsValid() || record.nameLength == 0) return;
    const std::string_view raw(reinterpret_cast<const char*>(record.name), record.nameLength);
    if (raw == "." || raw == "..") return;
    CExt2Inode inode;
    try {
        inode = CExt2Inode(m_fs, record);
    } catch (const std::exception&) {
        return; // a removed name is a hint: an inode that cannot be read is counted by the walk of the tables
    }
    // Only a deleted inode (the deletion time the tree's deleted state reads; a new file's inode has none): a
    // live inode's removed name is an old name of a file that lives on elsewhere, or of one whose inode a new
    // file took. The link count is not asked: tools that free an inode by hand leave a folder's at 2.
    if (!inode.IsUsable() || !inode.IsDeleted() || inode.GetNameLength() == 0) return;
    // The record's type, where the volume keeps one, must be the inode's.
    static constexpr uint16_t kTypes[8] = {0,
                                           ext2::kModeRegular,
                                           ext2::kModeDirectory,
                                           ext2::kModeCharacterDevice,
                                           ext2::kModeBlockDevice,
                                           ext2::kModeFifo,
                                           ext2::kModeSocket,
                                           ext2::kModeSymbolicLink};
    if (record.fileType != 0 &&
        (record.fileType > 7 || kTypes[record.fileType] != (inode.GetMode() & ext2::kModeTypeMask))) {
        // Not a name of what the inode holds now, but a sign that it held something else once: it was given out
        // again, so the name of its type may be an older holder's too.
        m_otherKindNames.insert(record.inode);
        return;
    }
    auto& names = m_removedNames[record.inode];
    std::string name(inode.GetName(), inode.GetNameLength());
    for (const auto& [folder, known] : names)
        if (folder == folderNode && known == name) return;
    names.emplace_back(folderNode, std::move(name));
}

void CExt2TreeBuilder::PlaceByRemovedNames()
{
    for (auto& [number, names] : m_removedNames) {
        auto pending = m_pending.find(number);
        if (pending == m_pending.end()) continue; // a live entry named it, or the walk kept no file of it
        CFileNode* node = pending->second;
        // A folder is not put inside itself.
        std::erase_if(names, [&](const auto& place) { return IsFolder(node) && IsSameOrInside(place.first, node); });
        if (names.empty()) continue;
        node->GetProperties()->SetName(names.front().second.c_str());
        m_pending.erase(pending);
        names.front().first->AddChild(node);
        if (IsFolder(node)) continue;
        const bool otherKind = m_otherKindNames.count(number) != 0;
        if (names.size() > 1 || otherKind) {
            // Removed records of several files name the inode, or one of another type (a folder the inode held
            // before): it was given out again after one of them was deleted, and whether its blocks hold the file
            // a name gives or one made later whose name is gone cannot be told. Each name is kept and told.
            CExt2FileProperties* properties = Properties(node);
            properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
            LogError("ext2: inode %u is named by %zu removed entries%s; it held more than one file, so what it holds "
                     "now may be another's\n",
                     number, names.size(), otherKind ? " and by one of another type" : "");
        }
        for (size_t i = 1; i < names.size(); ++i) AddLinkName(node, names[i].first, names[i].second);
    }
}

bool CExt2TreeBuilder::AttachOrphans(CFileNode* root)
{
    if (m_callback &&
        Cancelled(m_callback->Begin(kBuildingDirectories, int(std::min<size_t>(m_pending.size(), INT32_MAX)))))
        return false;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (m_callback && (Cancelled(m_callback->Step(1)) || Cancelled(m_callback->CheckCancel()))) return false;
        CFileNode* node = it->second;
        if (node->GetProperties()->GetNameLength() == 0) node->GetProperties()->SetName(InodeName(it->first).c_str());
        root->AddChild(node);
        it = m_pending.erase(it);
    }
    return true;
}

void CExt2TreeBuilder::Prune(CFileNode* root)
{
    std::vector<CFileNode*> folders{root};
    while (!folders.empty()) {
        CFileNode* folder = folders.back();
        folders.pop_back();
        std::vector<CFileNode*> children;
        for (CFileNode* child = folder->GetFirstChild(); child; child = child->GetNextSibling())
            children.push_back(child);
        for (CFileNode* child : children) {
            if (IsFolder(child)) {
                folders.push_back(child);
            } else if (!IsExtensionWanted(child->GetProperties()->GetName(), false)) {
                folder->RemoveChild(child);
                DeleteTreeNodesAndProperties(child);
            }
        }
    }
}

bool CExt2TreeBuilder::BlockTaken(uint32_t block)
{
    const ext2_super_block& sb = m_fs->GetSuperBlock().Record();
    if (sb.s_blocks_per_group == 0 || block < sb.s_first_data_block || block >= sb.s_blocks_count) return false;
    const uint64_t group = (block - sb.s_first_data_block) / sb.s_blocks_per_group;
    if (group >= m_fs->GetGroupCount()) return false;
    auto bitmap = m_blockBitmaps.find(group);
    if (bitmap == m_blockBitmaps.end()) {
        std::vector<uint8_t> bits;
        const Ext2GroupDescriptor& descriptor = m_fs->GetGroupDescriptor(group);
        const uint32_t at = descriptor.blockBitmap;
        if (at != 0 && m_fs->IsValidBlock(at)) {
            bits.assign(m_fs->GetBlockSize(), 0);
            try {
                m_fs->ReadBlocks(bits.data(), at, 1);
            } catch (const std::exception&) {
                bits.clear(); // unknown
            }
        }
        // A bitmap that does not mark the group's own bitmaps and inode table as used is not this volume's (a
        // volume made again over it wrote there): unknown as well.
        const uint64_t groupStart = sb.s_first_data_block + group * uint64_t(sb.s_blocks_per_group);
        for (const uint32_t own : {descriptor.blockBitmap, descriptor.inodeBitmap, descriptor.inodeTable}) {
            if (own < groupStart || own - groupStart >= sb.s_blocks_per_group) continue;
            const uint64_t ownBit = own - groupStart;
            if (ownBit / 8 < bits.size() && ((bits[ownBit / 8] >> (ownBit % 8)) & 1) == 0) bits.clear();
        }
        if (bits.empty())
            LogError("ext2: the block bitmap of group %llu cannot be read or is not this volume's\n",
                     static_cast<unsigned long long>(group));
        bitmap = m_blockBitmaps.emplace(group, std::move(bits)).first;
    }
    if (bitmap->second.empty()) m_bitmapUnknown = true;
    const uint64_t bit = (block - sb.s_first_data_block) % sb.s_blocks_per_group;
    return bit / 8 < bitmap->second.size() && ((bitmap->second[bit / 8] >> (bit % 8)) & 1) != 0;
}

void CExt2TreeBuilder::SettleSharedBlocks()
{
    std::sort(m_deletedBlocks.begin(), m_deletedBlocks.end());
    m_deletedBlocks.erase(std::unique(m_deletedBlocks.begin(), m_deletedBlocks.end()), m_deletedBlocks.end());
    const auto order = [this](uint32_t number) {
        const DeletedFile& file = m_deletedFiles[number];
        return std::make_pair(file.deleted, file.modified);
    };
    std::map<uint32_t, size_t> lost; // inode: how many of its blocks another file may have taken
    std::set<uint32_t> keeping;      // files that keep a block as the one deleted last
    for (size_t first = 0; first < m_deletedBlocks.size();) {
        const uint32_t block = m_deletedBlocks[first].first;
        size_t end = first + 1;
        while (end < m_deletedBlocks.size() && m_deletedBlocks[end].first == block) ++end;
        if (end - first > 1) {
            std::pair<uint32_t, uint32_t> latest{0, 0};
            size_t atLatest = 0;
            uint32_t latestInode = 0;
            for (size_t i = first; i < end; ++i) {
                const auto key = order(m_deletedBlocks[i].second);
                if (key > latest) {
                    latest = key;
                    atLatest = 0;
                    latestInode = m_deletedBlocks[i].second;
                }
                if (key == latest) ++atLatest;
            }
            for (size_t i = first; i < end; ++i)
                if (atLatest > 1 || order(m_deletedBlocks[i].second) != latest) ++lost[m_deletedBlocks[i].second];
            if (atLatest == 1) keeping.insert(latestInode);
        }
        first = end;
    }
    for (const auto& [number, blocks] : lost) {
        if (m_deletedFiles[number].folder) continue; // a folder's records are read, not saved
        // Its bytes are kept as found (the file deleted last may be any of those tied) and told.
        CExt2FileProperties* properties = Properties(m_deletedFiles[number].node);
        properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
        LogError("ext2: deleted inode %u: %zu of its blocks went to another file or folder deleted since, or one "
                 "deleted at the same time\n",
                 number, blocks);
    }
    for (const uint32_t number : keeping) {
        const DeletedFile& file = m_deletedFiles[number];
        if (file.folder || lost.count(number) != 0 || !ChangedSince(number, file.deleted)) continue;
        CExt2FileProperties* properties = Properties(file.node);
        properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
        LogError("ext2: deleted inode %u: its blocks were another deleted file's before, and inodes were made or "
                 "changed since its deletion: a file made since may have taken them; saved as found, told\n",
                 number);
    }
}

void CExt2TreeBuilder::NoteChangeTime(const CExt2Inode& inode)
{
    // The reserved inodes (the root folder, the journal) are never given to a new file.
    if (inode.GetMode() == 0 || inode.GetInodeNumber() < m_fs->GetSuperBlock().GetFirstInode()) return;
    const uint32_t changed = inode.GetChangeTime();
    if (changed >= m_newestChange) {
        m_nextNewestChange = m_newestChange;
        m_newestChange = changed;
        m_newestChangeInode = inode.GetInodeNumber();
    } else {
        m_nextNewestChange = std::max(m_nextNewestChange, changed);
    }
}

bool CExt2TreeBuilder::ChangedSince(uint32_t number, uint32_t time) const
{
    const uint32_t newest = number == m_newestChangeInode ? m_nextNewestChange : m_newestChange;
    return newest >= time;
}

void CExt2TreeBuilder::DoubtDeletedFiles()
{
    if (!m_inodesMissing || m_deletedFiles.empty()) return;
    // A file deleted later may have taken these blocks and been deleted in turn; its inode may be one of those
    // that could not be read, and then nothing readable tells the two apart. Blocks are given out anywhere on the
    // volume, whatever group the inode lies in, so every deleted file is in doubt, not only those of the groups
    // whose tables failed. Live files keep their blocks in the bitmap and stay as they are.
    size_t doubted = 0;
    for (const auto& [number, file] : m_deletedFiles) {
        if (file.folder) continue;
        CExt2FileProperties* properties = Properties(file.node);
        if ((properties->GetState() & kFileStateCrossLinked) != 0) continue;
        properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
        ++doubted;
    }
    if (doubted != 0)
        LogError("ext2: %zu deleted files are saved as found: inodes that could not be read may hold their blocks\n",
                 doubted);
}

IDataRunList* CExt2TreeBuilder::BuildRuns(const CExt2Inode& inode, std::vector<bool>* bitmap,
                                          const CExt2BlockMapWalker::TakenTest& taken, uint64_t* overwritten,
                                          std::vector<uint32_t>* dataBlocks)
{
    auto runs = std::make_unique<CExt2DataRunList>();
    CExt2FileSystem* fs = inode.GetFileSystem();
    if (!fs || fs->GetBlockSize() == 0) return runs.release();
    const uint64_t blockSize = fs->GetBlockSize();
    const bool sparse = inode.IsSparse();
    const uint64_t size = inode.GetSize();
    const uint64_t sizeBlocks = (size + blockSize - 1) / blockSize;
    // A sparse file's holes run up to its size, but no further than its pointers reach: a size past them (a
    // damaged size field) would be saved as gigabytes of zeros. The runs end there, and the saver tells the rest.
    const uint64_t limit = sparse ? std::min(sizeBlocks, inode.GetReachableBlocks()) : inode.GetBlockCount();
    CExt2BlockMapWalker(inode, taken)
        .Walk(limit, fs->GetSuperBlock().Record().s_blocks_count,
              [&](uint64_t logical, uint32_t block, uint64_t count) {
                  if (block == CExt2BlockMapWalker::kTakenBlock || (block != 0 && taken && taken(block))) {
                      // Another file's bytes now: a hole, counted, up to the size.
                      if (logical >= sizeBlocks) return false;
                      count = std::min(count, sizeBlocks - logical);
                      runs->AddRun({kSparseCluster, count});
                      if (overwritten) *overwritten += std::min(count * blockSize, size - logical * blockSize);
                      return true;
                  }
                  if (block == 0) {
                      if (!sparse) return false;
                      runs->AddRun({kSparseCluster, count});
                      return true;
                  }
                  runs->AddRun({int64_t(block), 1});
                  if (dataBlocks) dataBlocks->push_back(block);
                  if (bitmap && block < bitmap->size()) (*bitmap)[block] = true;
                  return true;
              });
    return runs.release();
}

std::string CExt2TreeBuilder::ReadLinkTarget(const CExt2Inode& inode)
{
    CExt2FileSystem* fs = inode.GetFileSystem();
    const uint64_t size = inode.GetSize();
    std::string target;
    // Blocks held by an extended-attribute block do not count: the link itself has none.
    const uint32_t aclUnits = inode.GetFileAcl() != 0 && fs ? fs->GetSectorsPerBlock() : 0;
    if (size <= ext2::kFastLinkBytes && inode.GetAllocatedUnits() <= aclUnits) {
        for (uint32_t i = 0; i < size; ++i) target.push_back(char(inode.GetBlockPointer(i / 4) >> (8 * (i % 4))));
    } else if (fs && fs->GetBlockSize() != 0) {
        // A longer path lies in the link's one data block.
        CExt2BlockIterator blocks(inode, 0);
        const CExt2BlockIterator::Block block = blocks.ReadBlock();
        if (block.data)
            target.assign(reinterpret_cast<const char*>(block.data),
                          size_t(std::min<uint64_t>(size, block.validLength)));
    }
    // A path ends at its first zero.
    const size_t zero = target.find('\0');
    if (zero != std::string::npos) target.resize(zero);
    return target;
}

CExt2FileProperties* CExt2TreeBuilder::MakeProperties(const CExt2Inode& inode, std::vector<bool>* bitmap,
                                                      const CExt2BlockMapWalker::TakenTest& taken,
                                                      std::vector<uint32_t>* dataBlocks)
{
    uint64_t overwritten = 0;
    auto* properties = new CExt2FileProperties();
    properties->SetTimes(Ext2Time(inode.GetChangeTime()), Ext2Time(inode.GetModificationTime()),
                         Ext2Time(inode.GetAccessTime()));
    properties->SetSize(inode.GetSize());
    const uint16_t type = inode.GetMode() & ext2::kModeTypeMask;
    const FoundFileKind kind = type == ext2::kModeSymbolicLink      ? FoundFileKind::SymbolicLink
                               : type == ext2::kModeCharacterDevice ? FoundFileKind::CharacterDevice
                               : type == ext2::kModeBlockDevice     ? FoundFileKind::BlockDevice
                               : type == ext2::kModeFifo            ? FoundFileKind::Fifo
                               : type == ext2::kModeSocket          ? FoundFileKind::Socket
                                                                    : FoundFileKind::Regular;
    if (kind != FoundFileKind::Regular) {
        // Links and special files hold no data of their own to save: a link names its target, the others
        // are listed only.
        properties->SetFileKind(kind);
        if (kind == FoundFileKind::SymbolicLink) {
            properties->SetLinkTarget(ReadLinkTarget(inode));
            // Its block is in use, not free space to search for lost files.
            if (bitmap && inode.GetAllocatedUnits() != 0) {
                const uint32_t block = inode.GetBlockPointer(0);
                if (block < bitmap->size()) (*bitmap)[block] = true;
            }
        } else {
            properties->SetSize(0);
        }
    } else if (inode.IsDirectory()) {
        properties->SetAttributes(kFileAttrDirectory);
    } else {
        if (inode.IsSparse()) properties->SetAttributes(kFileAttrSparse);
        // Deleting a file frees its blocks: one the bitmap gives out again holds another file's bytes now.
        std::unique_ptr<IDataRunList> runs(BuildRuns(
            inode, bitmap, inode.IsDeleted() ? taken : CExt2BlockMapWalker::TakenTest{}, &overwritten, dataBlocks));
        properties->SetRunList(runs.get());
    }
    properties->SetInodeNumber(inode.GetInodeNumber());
    if (inode.IsDeleted()) properties->SetState(kFileStateDeleted);
    // A type ext2 never writes: other bytes were written over the record (a volume formatted over this one put
    // a file there), so neither its size nor its blocks are vouched for: saved as found and told.
    if (kind == FoundFileKind::Regular && type != ext2::kModeRegular && type != ext2::kModeDirectory) {
        properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
        LogError("ext2: inode %u has no type ext2 knows (its record was written over): saved as found, told\n",
                 inode.GetInodeNumber());
    }
    if (overwritten != 0) {
        properties->SetState(uint8_t(properties->GetState() | kFileStateCrossLinked));
        properties->SetOverwrittenBytes(overwritten);
    }
    return properties;
}

CFileSystemNode* CExt2TreeBuilder::RunOnWorker(const std::function<CFileSystemNode*()>& work, const MessagePump& pump)
{
    m_result = {};
    std::atomic<bool> done{false};
    CFileSystemNode* result = nullptr;
    CReadLossRelay losses;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                CReadLossRelay::Collector collect(losses);
                result = work();
            } catch (...) {
                result = nullptr;
                m_result.Merge(bytes::ParseStatus::Corrupt);
            }
            done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        m_result.Merge(bytes::ParseStatus::IoFailure); // nothing could be read
        return nullptr;
    }
    while (!done.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pump) pump();
    }
    worker.join();
    losses.Deliver();
    return result;
}

CFileSystemNode* CExt2TreeBuilder::Build(IStorageDevice* device, IDIRBuildCallback* callback, uint64_t superBlockSector,
                                         bool withBitmap, const MessagePump& pump)
{
    return RunOnWorker(
        [&]() -> CFileSystemNode* {
            std::unique_ptr<CExt2FileSystem> fs;
            try {
                fs = std::make_unique<CExt2FileSystem>(device, superBlockSector);
            } catch (const std::exception& e) {
                m_result.Merge(Ext2ErrorStatus(e));
                return nullptr;
            }
            return BuildTree(fs.get(), callback, withBitmap);
        },
        pump);
}

CFileSystemNode* CExt2TreeBuilder::BuildOnWorker(CExt2FileSystem* fs, IDIRBuildCallback* callback,
                                                 const MessagePump& pump)
{
    return RunOnWorker(
        [&]() -> CFileSystemNode* {
            if (fs) return BuildTree(fs, callback, true);
            m_result.Merge(bytes::ParseStatus::Corrupt);
            return nullptr;
        },
        pump);
}

CFileSystemNode* Ext2BuildDirectoryThread(CExt2TreeBuilder* builder, IStorageDevice* device,
                                          IDIRBuildCallback* callback, uint64_t superBlockSector, int bitmapFlag,
                                          const CExt2TreeBuilder::MessagePump& pump)
{
    return builder ? builder->Build(device, callback, superBlockSector, bitmapFlag != 0, pump) : nullptr;
}

CFileSystemNode* Ext2BuildDirectoryTreeThread(CExt2TreeBuilder* builder, CExt2FileSystem* fs,
                                              IDIRBuildCallback* callback, const CExt2TreeBuilder::MessagePump& pump)
{
    return builder ? builder->BuildOnWorker(fs, callback, pump) : nullptr;
}
