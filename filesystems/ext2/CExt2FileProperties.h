// Properties of a file or folder found on an ext2 or ext3 volume: name, size, folder and sparse attributes,
// the three inode times, the deleted state, its runs packed, its inode number, and the names that entries of
// a folder give to inodes the walk has not reached yet.
#pragma once

#include "filesystems/tree/CFoundFileProperties.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CExt2FileProperties : public CFoundFileProperties {
public:
    // Longest name the stream form accepts back.
    static constexpr uint16_t kMaxStoredName = 1024;

    CExt2FileProperties() = default;

    // Name length (2), name, size (8), attributes (2), creation, modification and access times (8 each),
    // state (1), then 1 (4) and the packed runs, or 0 (4) without runs; the overwritten bytes (8) after them
    // when there are any, told by the high bit of the runs marker.
    int Write(IRSData* stream) const override;
    int GetPropertiesType() const override { return kPropertiesExt2; }
    // A name longer than kMaxStoredName throws CRSException code 2. Check state and user flag become 0.
    int Read(IRSData* stream) override;

    uint32_t GetInodeNumber() const { return m_inode; }
    void SetInodeNumber(uint32_t inode) { m_inode = inode; }

    // Links, device files, FIFOs and sockets. Their kind and a link's target are not in the stream form (it
    // keeps the layout of files written before them): a stored tree keeps them beside its nodes.
    FoundFileKind GetFileKind() const override { return m_kind; }
    bool RestoreFileKind(FoundFileKind kind, const std::string& target) override
    {
        m_kind = kind;
        m_linkTarget = target;
        return true;
    }
    std::string GetLinkTarget() const override { return m_linkTarget; }
    void SetFileKind(FoundFileKind kind) { m_kind = kind; }
    void SetLinkTarget(std::string target) { m_linkTarget = std::move(target); }
    // The inode: every name of a file shares it. None for a cross-linked file: each of its names is saved and
    // told on its own.
    uint64_t GetLinkKey() const override { return (GetState() & kFileStateCrossLinked) ? 0 : m_inode; }
    // A copy for one more name of the same inode (a hard link): every field but the pending names.
    std::unique_ptr<CExt2FileProperties> CopyForName(const std::string& name) const;

    // Bytes of a deleted file that lie in blocks the volume gives to files now (saved as zeros and told).
    uint64_t GetOverwrittenBytes() const override { return m_overwrittenBytes; }
    void SetOverwrittenBytes(uint64_t bytes) { m_overwrittenBytes = bytes; }

    // The name an entry of this folder gives to an inode that the walk has not met yet.
    void AddPendingName(uint32_t inode, const std::string& name);
    // That name, removed; empty when there is none.
    std::string TakePendingName(uint32_t inode);

private:
    // Made on first use and dropped when it empties.
    std::unique_ptr<std::map<uint32_t, std::string>> m_pendingNames;
    uint32_t m_inode = 0;
    uint64_t m_overwrittenBytes = 0;
    FoundFileKind m_kind = FoundFileKind::Regular;
    std::string m_linkTarget;
};

CExt2FileProperties* NewExt2FileProperties();
