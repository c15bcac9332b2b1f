// The base of the found-file properties of NTFS, FAT, ext2 and RAW: the fields they all keep with their
// accessors, the check state and user flag the tree sets, the packed runs, and the stored pieces they share.
#pragma once

#include "filesystems/tree/FoundFileFields.h"
#include "filesystems/tree/FoundFileName.h"
#include "filesystems/tree/IFileProperties.h"
#include "filesystems/tree/PackedDataRun.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A kind writes its name before the shared block of fields and its extras after it; RAW properties store
// their own subset (they have no times).
class CFoundFileProperties : public IFileProperties {
public:
    int GetNameLength() const override { return int(m_name.size()); }
    // Null stores an empty name.
    void SetName(const char* name) override { m_name = name ? std::string_view(name) : std::string_view(); }
    const char* GetName() const override { return m_name.c_str(); }
    uint64_t GetSize() const override { return m_size; }
    uint16_t GetAttributes() const override { return m_attributes; }
    std::string GetDescription() const override { return {}; }
    FILETIME GetCreationTime() const override { return m_creationTime; }
    FILETIME GetModificationTime() const override { return m_modificationTime; }
    FILETIME GetAccessTime() const override { return m_accessTime; }
    uint16_t GetState() const override { return m_state; }
    uint8_t GetCheckState() const override { return m_checkState; }
    void SetCheckState(uint8_t state) override { m_checkState = state; }
    // Unpacked from the packed runs; null without runs. The caller deletes it.
    IDataRunList* GetDataRunList() const override;
    // Name, size, attributes, the three times, state and check state.
    int GetValidMask() const override { return 0xFF; }
    int GetUserFlag() const override { return m_userFlag; }
    // Returns the previous flag.
    int SetUserFlag(int flag) override;

    void SetSize(uint64_t size) { m_size = size; }
    void SetAttributes(uint16_t attributes) { m_attributes = attributes; }
    void SetState(uint8_t state) { m_state = state; }
    void SetTimes(FILETIME creation, FILETIME modification, FILETIME access);
    // Packs the list (null or empty: no runs).
    void SetRunList(const IDataRunList* list) { SetPackedRuns(PackDataRunList(list)); }
    // Null: no runs.
    void SetPackedRuns(std::unique_ptr<PackedDataRun> runs)
    {
        if (runs)
            m_runs.emplace(std::move(*runs));
        else
            m_runs.reset();
    }
    // Kept in the properties themselves, without memory of their own for a few runs.
    void SetPackedRuns(PackedDataRun runs) { m_runs.emplace(std::move(runs)); }
    bool HasRuns() const { return m_runs.has_value(); }
    const PackedDataRun* GetPackedRuns() const { return m_runs ? &*m_runs : nullptr; }
    // The runs of non-resident data as GetDataRunList gives them, decoded into out (what it held dropped)
    // without making a list: false, and out empty, when there are no runs or the data is resident.
    bool DecodeNonResidentRuns(std::vector<DataRun>& out) const;

protected:
    FoundFileFields Fields() const
    {
        return {m_size, m_attributes, m_creationTime, m_modificationTime, m_accessTime, m_state};
    }
    // 4 bytes 1 and the packed runs, or 4 bytes 0 without runs.
    void WriteRuns(IRSData* stream) const;
    static std::unique_ptr<PackedDataRun> ReadRuns(IRSData* stream);
    // The same, and when overwritten is not 0 the marker also carries kRunsOverwrittenFlag and the count (8)
    // follows the runs: bytes of a deleted file that lie where other files keep their data now. Forms written
    // before the count have the markers 0 and 1 only, and read back as 0 (not known).
    static constexpr uint32_t kRunsOverwrittenFlag = 0x80000000u;
    void WriteRuns(IRSData* stream, uint64_t overwritten) const;
    static std::unique_ptr<PackedDataRun> ReadRuns(IRSData* stream, uint64_t& overwritten);
    // Takes what a stored record held, once all of it was read (so a failed read leaves the old values);
    // check state and user flag are not stored and become 0.
    void TakeStored(const FoundFileFields& fields, std::unique_ptr<PackedDataRun> runs);

    FoundFileName m_name;
    uint64_t m_size = 0;
    FILETIME m_creationTime = 0;
    FILETIME m_modificationTime = 0;
    FILETIME m_accessTime = 0;
    std::optional<PackedDataRun> m_runs;
    uint16_t m_attributes = 0;
    uint8_t m_state = 0;
    uint8_t m_checkState = 0;
    uint8_t m_userFlag = 0;
};

// The same for any properties: found-file properties decode their packed runs, others copy their list.
bool DecodeNonResidentRuns(const IFileProperties& properties, std::vector<DataRun>& out);
