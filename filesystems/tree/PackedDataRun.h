// The packed form in which properties keep their runs: NTFS mapping pairs plus a resident offset.
// Unpacking always yields an NTFS run-list kind (resident or not), whatever kind was packed.
#pragma once

#include "filesystems/tree/IDataRunList.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class PackedDataRun {
public:
    // Upper bound of a stored run-byte count; a larger count in a recovery state is refused (code 2).
    static constexpr uint32_t kMaxStoredLength = 16u << 20;

    // Run bytes up to this many are kept in the object itself: a file of a few runs costs no memory of its own.
    static constexpr size_t kInlineBytes = 24;

    PackedDataRun() = default;
    PackedDataRun(std::span<const uint8_t> bytes, uint32_t residentOffset);
    PackedDataRun(const PackedDataRun& other) : PackedDataRun(other.GetBytes(), other.m_residentOffset) {}
    PackedDataRun(PackedDataRun&& other) noexcept;
    PackedDataRun& operator=(const PackedDataRun& other);
    PackedDataRun& operator=(PackedDataRun&& other) noexcept;
    ~PackedDataRun() = default;

    // Number of run bytes including the final 0; 0 when there are none.
    int Length() const { return int(m_length); }
    std::span<const uint8_t> GetBytes() const { return {Data(), m_length}; }
    uint32_t GetResidentOffset() const { return m_residentOffset; }

    // The 4-byte byte count, the run bytes, then the resident offset as 2 bytes. Nothing for a null stream.
    void Write(IRSData* stream) const;
    // Writes the form of an empty record when runs is null, so that ReadOptional reads it back as null.
    static void WriteOptional(const PackedDataRun* runs, IRSData* stream);

    // Reads the form of Write. Null for a null stream, or when the stream ends early (that error is not
    // passed on); a count above kMaxStoredLength throws CRSException code 2, since the stream can no longer
    // be read in step.
    static std::unique_ptr<PackedDataRun> Read(IRSData* stream);
    // As Read, but a record without run bytes comes back as null.
    static std::unique_ptr<PackedDataRun> ReadOptional(IRSData* stream);

    // A new list: resident NTFS (first decoded run and the offset) when the offset is set, otherwise
    // non-resident NTFS. Null without run bytes, and for a resident record that decodes to no run.
    std::unique_ptr<IDataRunList> Unpack() const;

    // For tests and builders that hold mapping pairs already.
    static std::unique_ptr<PackedDataRun> FromBytes(std::span<const uint8_t> bytes, uint32_t residentOffset = 0);
    static std::unique_ptr<PackedDataRun> FromBytes(std::initializer_list<uint8_t> bytes, uint32_t residentOffset = 0)
    {
        return FromBytes(std::span<const uint8_t>(bytes.begin(), bytes.size()), residentOffset);
    }
    // The runs encoded as mapping pairs (none for no runs), resident at residentOffset when it is not 0.
    static PackedDataRun Encode(std::span<const DataRun> runs, uint32_t residentOffset = 0);

private:
    const uint8_t* Data() const { return m_heap ? m_heap.get() : m_inline; }
    // Room for count bytes, inline or on the heap; the bytes held before are dropped.
    uint8_t* Reserve(size_t count);

    std::unique_ptr<uint8_t[]> m_heap; // the bytes when more than kInlineBytes
    uint8_t m_inline[kInlineBytes] = {};
    uint32_t m_length = 0;
    uint32_t m_residentOffset = 0; // only the low 16 bits are stored
};

// Null for a null or empty list; a resident list (kind 1) keeps its resident offset.
std::unique_ptr<PackedDataRun> PackDataRunList(const IDataRunList* list);
