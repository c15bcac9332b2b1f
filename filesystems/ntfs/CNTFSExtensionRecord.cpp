// Lazy loading of an extension FILE record.
#include "filesystems/ntfs/CNTFSExtensionRecord.h"

#include "core/bytes/ByteReader.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsStructures.h"

namespace {

// The sequence number a record takes when it is freed: one on, 0 passed over.
uint16_t NextSequence(uint16_t sequence)
{
    return sequence == 0xFFFF ? 1 : uint16_t(sequence + 1);
}

} // namespace

std::span<const uint8_t> CNTFSExtensionRecord::GetRecord()
{
    if (!m_loaded) Load();
    if (!m_valid) return {};
    return m_buffer;
}

bool CNTFSExtensionRecord::BelongsTo(std::span<const uint8_t> record, uint16_t listedSequence,
                                     const NtfsExtensionOwner& owner)
{
    bytes::ByteReader r(record);
    if (!r.has(0, 0x30)) return false;
    const uint64_t base = r.u64le(0x20);
    // A base record in the slot is a later file's own.
    if (base == 0) return false;
    if (owner.number != 0 && (base & ntfs::kRecordNumberMask) != owner.number) return false;
    const bool inUse = (r.u16le(0x16) & ntfs::kRecordInUse) != 0;
    if (!owner.inUse && inUse) return false;
    // Each time a record is freed its sequence number moves on: the one the list names, or the next where the
    // record was freed with its file, is the record that held this file's attributes.
    const uint16_t sequence = r.u16le(0x10);
    if (listedSequence != 0 && sequence != listedSequence && (inUse || sequence != NextSequence(listedSequence)))
        return false;
    // Its base reference names the base record's generation: the same, or the one before when the base record
    // was freed since.
    const uint16_t baseSequence = uint16_t(base >> 48);
    if (baseSequence != 0 && owner.sequence != 0 && baseSequence != owner.sequence &&
        (owner.inUse || NextSequence(baseSequence) != owner.sequence))
        return false;
    return true;
}

void CNTFSExtensionRecord::Load()
{
    m_loaded = true;
    if (m_sector < 0) return;
    if (!ReadFileRecordAt(m_device, static_cast<uint64_t>(m_sector), m_buffer)) return;
    if (!ValidateFileRecord(m_buffer)) return;
    ApplyFixups(m_buffer); // a valid record whose fix-ups do not check is used as it stands
    m_valid = BelongsTo(m_buffer, m_sequence, m_owner);
}
