// Properties of a file or folder found on NTFS: name, size, attributes, times, deleted state, the sector of
// its FILE record, its $DATA runs kept packed, and the extension records of that FILE record.
#pragma once

#include "filesystems/ntfs/NtfsBuildArena.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/tree/CFoundFileProperties.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Not safe to share between threads (a tree is used by one thread at a time).
class CNTFSFileProperties : public CFoundFileProperties {
public:
    // Bound on the extension-record count of a stored form (a damaged count throws code 2).
    static constexpr uint64_t kMaxStoredExtensions = 1u << 16;
    // Set in the stored extension count when the facts of the data follow the entries.
    static constexpr uint64_t kStoredFactsFlag = 1ull << 63;

    CNTFSFileProperties() = default;
    // A $MFT build places its properties in its arena (new (arena) CNTFSFileProperties); delete frees either kind.
    NTFS_BUILD_ARENA_OPERATORS

    int GetNameLength() const override { return m_nameLength; }
    // Copies the text; the stored length then counts the terminating zero. Null leaves the name as it was.
    void SetName(const char* name) override;
    // Name length (2) and the name bytes, size (8), attributes (2), three times (8 each), state (1), record
    // sector (8), 4 bytes 1 and the packed runs or 4 bytes 0, the extension count (8) and per entry its
    // sector (8) and reference (8). When the file has a valid data length below its size, damaged or
    // overwritten bytes, the count carries kStoredFactsFlag and the three follow the entries (8 each, in
    // that order; the overwritten count with kStoredFactsFlag when only later deleted files took them); forms
    // without the flag read them as none. Check state and user flag are not stored.
    int Write(IRSData* stream) const override;
    int GetPropertiesType() const override { return kPropertiesNTFS; }
    int Read(IRSData* stream) override;

    uint64_t GetRecordSector() const { return m_recordSector; }
    const std::vector<CNTFSExtensionEntry>& GetExtensionRecords() const;
    void SetExtensionRecords(std::vector<CNTFSExtensionEntry> entries);

    // For the builders: the name as converted, whose length does not count a terminator; kept in arena when
    // one is given.
    void SetBuiltName(std::string_view name, BuildArena* arena = nullptr);
    void SetRecordSector(uint64_t sector) { m_recordSector = sector; }

    // The FILE record: every name of a file (its hard links) shares it. Folders have one name and none.
    uint64_t GetLinkKey() const override { return (m_attributes & kFileAttrDirectory) ? 0 : m_recordSector + 1; }
    // Bytes the record's runs claimed beyond what the volume holds (runs past its end or over clusters the
    // file already uses), cut off when the properties were built.
    uint64_t GetDamagedBytes() const override { return m_rare ? m_rare->damagedBytes : 0; }
    // A valid data length below the size, damaged or overwritten bytes: what the stored form keeps beyond runs.
    bool HasDataFacts() const
    {
        return m_rare &&
               (m_rare->validDataLength != kAllDataValid || m_rare->damagedBytes != 0 || m_rare->overwrittenBytes != 0);
    }
    void SetDamagedBytes(uint64_t bytes)
    {
        if (m_rare || bytes != 0) Rare().damagedBytes = bytes;
    }
    // The initialized size of the file's $DATA when it is below the size, else kAllDataValid.
    uint64_t GetValidDataLength() const override { return m_rare ? m_rare->validDataLength : kAllDataValid; }
    void SetValidDataLength(uint64_t bytes)
    {
        if (m_rare || bytes != kAllDataValid) Rare().validDataLength = bytes;
    }
    // Bytes of a deleted file that lay in clusters other files use now (its runs hold holes there instead).
    uint64_t GetOverwrittenBytes() const override { return m_rare ? m_rare->overwrittenBytes : 0; }
    void SetOverwrittenBytes(uint64_t bytes)
    {
        if (m_rare || bytes != 0) Rare().overwrittenBytes = bytes;
    }
    // Whether only deleted files written after it took them (kept in the stored form's overwritten count, as
    // its top bit).
    bool OverwrittenByDeletedFilesOnly() const override { return m_rare && m_rare->overwrittenByDeletedOnly; }
    void SetOverwrittenByDeletedFilesOnly(bool only)
    {
        if (m_rare || only) Rare().overwrittenByDeletedOnly = only;
    }
    // A copy for another name of the same record (a hard link), in arena when one is given; the extension
    // records are copied too, the check state and user flag are not.
    std::unique_ptr<CNTFSFileProperties> CopyForName(std::string_view name, NtfsBuildArena* arena = nullptr) const;

private:
    // What few files have, kept apart so that the properties of a volume's many plain files stay small.
    struct RareFacts {
        uint64_t damagedBytes = 0;
        uint64_t validDataLength = kAllDataValid;
        uint64_t overwrittenBytes = 0;
        bool overwrittenByDeletedOnly = false;
        std::vector<CNTFSExtensionEntry> extensions;
    };
    RareFacts& Rare();

    uint16_t m_nameLength = 0;
    uint64_t m_recordSector = 0;
    // Null while every fact in it has its default value.
    std::unique_ptr<RareFacts> m_rare;
};

// Empty properties ready for Read; the caller owns them.
CNTFSFileProperties* NewNTFSFileProperties();
