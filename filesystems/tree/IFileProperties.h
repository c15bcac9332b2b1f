// What a found file or folder is: name, size, attributes, times, recovery state, check state and runs.
// One implementation per source (NTFS, FAT, ext2, RAW) plus the plain kind of the synthetic folders.
#pragma once

#include <cstdint>
#include <string>

class IDataRunList;
class IRSData;

// 100 ns units since 1601-01-01 UTC.
typedef uint64_t FILETIME;

// Attribute bits that the tree and the views read (the rest as each kind supplies them).
enum : uint16_t {
    kFileAttrReadOnly = 0x0001,
    kFileAttrHidden = 0x0002,
    kFileAttrSystem = 0x0004,
    kFileAttrDirectory = 0x0010,
    kFileAttrArchive = 0x0020,
    kFileAttrEncrypted = 0x0040,
    kFileAttrSparse = 0x0200,
    kFileAttrCompressed = 0x0800,
};

// State flags (GetState).
enum : uint16_t {
    kFileStateDeleted = 0x01,
    kFileStateLost = 0x02,
    kFileStateCrossLinked = 0x04,
    kFileStateTemporary = 0x08,
    // A folder the system makes itself (the RAW folders, "Deleted Files"); the tree view does not sort
    // below it.
    kFileStateSystemFolder = 0x10,
};

// Check states (GetCheckState). A file is only ever 0 or 2; folders may be 1.
enum : uint8_t {
    kCheckNone = 0,
    kCheckPartial = 1,
    kCheckAll = 2,
};

// Bits of GetValidMask: which fields mean something.
enum : int {
    kValidName = 0x01,
    kValidSize = 0x02,
    kValidAttributes = 0x04,
    kValidCreationTime = 0x08,
    kValidModificationTime = 0x10,
    kValidAccessTime = 0x20,
    kValidState = 0x40,
    kValidCheckState = 0x80,
    kValidDescription = 0x100,
};

// GetPropertiesType values; also the 4-byte kind that precedes each node's properties in a saved tree.
enum : int {
    kPropertiesNTFS = 0,
    kPropertiesFAT = 1,
    kPropertiesExt2 = 2,
    kPropertiesRAW = 3,
    kPropertiesPlain = 4,
};

// What a found file is on its own volume: a regular file holds data to save; a symbolic link holds only the
// path it names; device files, FIFOs and sockets hold nothing to save and are listed only.
enum class FoundFileKind : uint8_t {
    Regular,
    SymbolicLink,
    CharacterDevice,
    BlockDevice,
    Fifo,
    Socket,
};

// Not safe to share between threads (the tree is used by one thread at a time).
class IFileProperties {
public:
    IFileProperties() = default;
    // Frees what the kind owns (its name, its packed runs).
    virtual ~IFileProperties() = default;
    IFileProperties(const IFileProperties&) = delete;
    IFileProperties& operator=(const IFileProperties&) = delete;

    // Length of the name in bytes.
    virtual int GetNameLength() const = 0;
    virtual void SetName(const char* name) = 0;
    // Zero-terminated, owned by the properties; never null ("" when there is no name).
    virtual const char* GetName() const = 0;
    virtual uint64_t GetSize() const = 0;
    virtual uint16_t GetAttributes() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual FILETIME GetCreationTime() const = 0;
    virtual FILETIME GetModificationTime() const = 0;
    virtual FILETIME GetAccessTime() const = 0;
    virtual uint16_t GetState() const = 0;
    virtual uint8_t GetCheckState() const = 0;
    virtual void SetCheckState(uint8_t state) = 0;
    // A new run list that the caller deletes; null when the file has no runs.
    virtual IDataRunList* GetDataRunList() const = 0;
    virtual int GetValidMask() const = 0;
    virtual int GetUserFlag() const = 0;
    // Returns the previous flag (RAW properties return 1).
    virtual int SetUserFlag(int flag) = 0;
    // The kind's recovery-state form; stream errors (CRSException) pass to the caller.
    virtual int Write(IRSData* stream) const = 0;
    virtual int GetPropertiesType() const = 0;
    // Reads what Write wrote; a length out of range throws CRSException with code 2.
    virtual int Read(IRSData* stream) = 0;

    // Regular unless the kind knows better (an ext2 symbolic link, device file, FIFO or socket).
    virtual FoundFileKind GetFileKind() const { return FoundFileKind::Regular; }
    // Gives back the kind and a link's target kept beside a stored tree; false when files of this kind of
    // properties are never other than regular.
    virtual bool RestoreFileKind(FoundFileKind /*kind*/, const std::string& /*target*/) { return false; }
    // The path a symbolic link names, as stored (empty for every other kind).
    virtual std::string GetLinkTarget() const { return {}; }
    // Names of one file (hard links) share a non-zero key within one volume's tree: the record or the inode
    // that holds the data. 0 when the kind does not tell.
    virtual uint64_t GetLinkKey() const { return 0; }
    // Bytes of the file that its damaged map of clusters could not give (cut off when it was read); saving
    // tells them as unreadable. 0 when nothing was cut.
    virtual uint64_t GetDamagedBytes() const { return 0; }
    // Bytes from the start of the file that hold what was written to it; the rest of its size reads as zeros,
    // whatever its clusters hold (NTFS keeps this as the initialized size of a file whose end was allocated
    // but never written). kAllDataValid when the whole size holds data.
    static constexpr uint64_t kAllDataValid = UINT64_MAX;
    virtual uint64_t GetValidDataLength() const { return kAllDataValid; }
    // Bytes of a deleted file whose clusters now belong to live files (its state then has
    // kFileStateCrossLinked): not its own data, saved as zeros, and told. 0 when nothing was found taken.
    virtual uint64_t GetOverwrittenBytes() const { return 0; }
    // Whether the files that took its overwritten bytes are all deleted ones written after it (none of them in
    // use now); false when a live file holds any of them or it is not known.
    virtual bool OverwrittenByDeletedFilesOnly() const { return false; }
};
