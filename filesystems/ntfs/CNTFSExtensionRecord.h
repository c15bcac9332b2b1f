// One extension record of a record group, read from its sector on first use, and used only when it is still
// the base record's: a slot a later file took holds that file's attributes, never this one's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class IStorageDevice;

// What the base record says of the records that extend it.
struct NtfsExtensionOwner {
    uint64_t number = 0;   // the base record's number; 0 when its header does not give it
    uint16_t sequence = 0; // the base record's sequence number; 0: not known
    bool inUse = true;     // the base record's in-use flag
};

class CNTFSExtensionRecord {
public:
    // The device is not owned. A negative sector means the record could not be located. sequence is the one
    // the attribute list gives the record (0: not known).
    CNTFSExtensionRecord(IStorageDevice* device, int64_t sector, uint64_t reference, uint16_t sequence = 0,
                         NtfsExtensionOwner owner = {})
        : m_device(device), m_sector(sector), m_reference(reference), m_sequence(sequence), m_owner(owner)
    {
    }

    // The fixed-up record, or empty when it has no sector, cannot be read, is not a valid FILE record or is not
    // the base record's any more. Loaded on the first call only.
    std::span<const uint8_t> GetRecord();
    int64_t GetSector() const { return m_sector; }
    uint64_t GetReference() const { return m_reference; }

    // Whether a valid record is still an extension of the base record the owner describes: it is an extension
    // record naming that base record, of the generation the attribute list names (or the next one, when it was
    // freed with a deleted base record), and not in use when the base record is not (a later file holds it).
    static bool BelongsTo(std::span<const uint8_t> record, uint16_t listedSequence, const NtfsExtensionOwner& owner);

private:
    void Load();

    IStorageDevice* m_device;
    int64_t m_sector;
    uint64_t m_reference;
    uint16_t m_sequence;
    NtfsExtensionOwner m_owner;
    std::vector<uint8_t> m_buffer;
    bool m_loaded = false;
    bool m_valid = false;
};
