// NTFS file properties and their recovery-state form.
#include "filesystems/ntfs/CNTFSFileProperties.h"

#include "core/rsdata/CRSException.h"
#include "core/rsdata/IRSData.h"
#include "filesystems/tree/FoundFileFields.h"

#include <cstring>

// A null name leaves the current name unchanged.
void CNTFSFileProperties::SetName(const char* name)
{
    if (!name) return;
    std::string_view text(name);
    // The stored length is 16 bits and counts the terminator.
    if (text.size() > 0xFFFE) text = text.substr(0, 0xFFFE);
    m_name = text;
    m_nameLength = uint16_t(m_name.size() + 1);
}

void CNTFSFileProperties::SetBuiltName(std::string_view name, BuildArena* arena)
{
    // Unlike SetName, the stored length here does not count a terminator, so the cap is 0xFFFF.
    if (name.size() > 0xFFFF) name = name.substr(0, 0xFFFF);
    m_name.Assign(name, arena);
    m_nameLength = uint16_t(m_name.size());
}

std::unique_ptr<CNTFSFileProperties> CNTFSFileProperties::CopyForName(std::string_view name,
                                                                      NtfsBuildArena* arena) const
{
    // Placed in the arena when one is given, else on the heap.
    std::unique_ptr<CNTFSFileProperties> copy(arena ? new (*arena) CNTFSFileProperties() : new CNTFSFileProperties());
    copy->SetBuiltName(name, arena);
    copy->m_size = m_size;
    copy->m_attributes = m_attributes;
    copy->SetTimes(m_creationTime, m_modificationTime, m_accessTime);
    copy->m_state = m_state;
    copy->m_runs = m_runs;
    copy->m_recordSector = m_recordSector;
    // The rare facts are copied into a new object, so the copy and the original do not share
    // extension lists.
    if (m_rare) copy->m_rare = std::make_unique<RareFacts>(*m_rare);
    return copy;
}

int CNTFSFileProperties::Write(IRSData* stream) const
{
    // Read takes the fields back in exactly this order, so the two must change together.
    RSWriteValue<uint16_t>(stream, m_nameLength);
    WriteCountedText(stream, m_name, m_nameLength);
    Fields().Write(stream);
    RSWriteValue<uint64_t>(stream, m_recordSector);
    WriteRuns(stream);
    // The facts of the data follow only when one of them is told: the form of a file without them is the
    // form readers from before them know.
    const bool facts = HasDataFacts();
    const std::vector<CNTFSExtensionEntry>& extensions = GetExtensionRecords();
    // The extension count and the facts flag share one value; Read splits them with
    // kStoredFactsFlag.
    RSWriteValue<uint64_t>(stream, extensions.size() | (facts ? kStoredFactsFlag : 0));
    for (const CNTFSExtensionEntry& e : extensions) {
        RSWriteValue<int64_t>(stream, e.sector);
        RSWriteValue<uint64_t>(stream, e.reference);
    }
    if (facts) {
        RSWriteValue<uint64_t>(stream, GetValidDataLength());
        RSWriteValue<uint64_t>(stream, GetDamagedBytes());
        // The deleted-files-only flag rides in the same flag bit of the overwritten byte count.
        RSWriteValue<uint64_t>(stream,
                               GetOverwrittenBytes() | (OverwrittenByDeletedFilesOnly() ? kStoredFactsFlag : 0));
    }
    return 1;
}

int CNTFSFileProperties::Read(IRSData* stream)
{
    const uint16_t nameLength = RSReadValue<uint16_t>(stream);
    std::string name = ReadCountedText(stream, nameLength);
    const FoundFileFields fields = FoundFileFields::Read(stream);
    const uint64_t recordSector = RSReadValue<uint64_t>(stream);
    std::unique_ptr<PackedDataRun> runs = ReadRuns(stream);
    const uint64_t stored = RSReadValue<uint64_t>(stream);
    const bool facts = (stored & kStoredFactsFlag) != 0;
    const uint64_t count = stored & ~kStoredFactsFlag;
    // A damaged count throws before any entry is read, so it cannot drive a huge loop or
    // allocation.
    if (count > kMaxStoredExtensions) throw CRSException(RS_ERROR_BAD_LENGTH);
    std::vector<CNTFSExtensionEntry> extensions;
    for (uint64_t i = 0; i < count; ++i) {
        CNTFSExtensionEntry e;
        e.sector = RSReadValue<int64_t>(stream);
        e.reference = RSReadValue<uint64_t>(stream);
        extensions.push_back(e);
    }
    // Without stored facts the defaults hold: all data valid, none damaged or overwritten.
    uint64_t validDataLength = kAllDataValid;
    uint64_t damagedBytes = 0;
    uint64_t overwrittenBytes = 0;
    if (facts) {
        validDataLength = RSReadValue<uint64_t>(stream);
        damagedBytes = RSReadValue<uint64_t>(stream);
        overwrittenBytes = RSReadValue<uint64_t>(stream);
    }

    // Nothing is assigned until every field has been read, so an exception during reading, such as
    // the count check's, leaves the object as it was.
    m_name = std::move(name);
    m_nameLength = nameLength;
    m_recordSector = recordSector;
    // Dropping the old rare facts first means an empty extension list leaves no RareFacts
    // allocated.
    m_rare.reset();
    SetExtensionRecords(std::move(extensions));
    SetValidDataLength(validDataLength);
    SetDamagedBytes(damagedBytes);
    // The flag bit is stripped so only the byte count is stored.
    SetOverwrittenBytes(overwrittenBytes & ~kStoredFactsFlag);
    SetOverwrittenByDeletedFilesOnly((overwrittenBytes & kStoredFactsFlag) != 0);
    TakeStored(fields, std::move(runs));
    return 1;
}

CNTFSFileProperties::RareFacts& CNTFSFileProperties::Rare()
{
    // Created on first use, so files without rare facts carry only a null pointer.
    if (!m_rare) m_rare = std::make_unique<RareFacts>();
    return *m_rare;
}

const std::vector<CNTFSExtensionEntry>& CNTFSFileProperties::GetExtensionRecords() const
{
    // A shared empty vector lets the reference stay valid when there are no rare facts.
    static const std::vector<CNTFSExtensionEntry> kNone;
    return m_rare ? m_rare->extensions : kNone;
}

void CNTFSFileProperties::SetExtensionRecords(std::vector<CNTFSExtensionEntry> entries)
{
    // An empty list allocates nothing when no rare facts exist, but replaces the list when they
    // do.
    if (m_rare || !entries.empty()) Rare().extensions = std::move(entries);
}

CNTFSFileProperties* NewNTFSFileProperties()
{
    // The caller owns the returned object.
    return new CNTFSFileProperties();
}
