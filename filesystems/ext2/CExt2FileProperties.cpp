// ext2 file properties: pending names of a folder, runs, and the recovery-state form.
#include "filesystems/ext2/CExt2FileProperties.h"

#include "core/rsdata/IRSData.h"
#include "filesystems/tree/FoundFileFields.h"

// A second name for the same inode replaces the first, so the map keeps one name per inode.
void CExt2FileProperties::AddPendingName(uint32_t inode, const std::string& name)
{
    if (!m_pendingNames) m_pendingNames = std::make_unique<std::map<uint32_t, std::string>>();
    (*m_pendingNames)[inode] = name;
}

// Once an inode's name is taken, later calls for it return empty. The map is released when its
// last name goes, so a folder without pending names holds only a null pointer.
std::string CExt2FileProperties::TakePendingName(uint32_t inode)
{
    if (!m_pendingNames) return {};
    auto found = m_pendingNames->find(inode);
    if (found == m_pendingNames->end()) return {};
    // The name is moved out before erase, which destroys the map's entry.
    std::string name = std::move(found->second);
    m_pendingNames->erase(found);
    if (m_pendingNames->empty()) m_pendingNames.reset();
    return name;
}

int CExt2FileProperties::Write(IRSData* stream) const
{
    // The name is cut to kMaxStoredName bytes, so Read's length check always accepts what Write
    // stored.
    const uint16_t nameLength = uint16_t(std::min<size_t>(m_name.size(), kMaxStoredName));
    RSWriteValue<uint16_t>(stream, nameLength);
    WriteCountedText(stream, m_name, nameLength);
    Fields().Write(stream);
    WriteRuns(stream, m_overwrittenBytes);
    return 1;
}

// Every field is read into locals first, and members change only after all reads return. A bad
// length therefore throws before the object is touched.
int CExt2FileProperties::Read(IRSData* stream)
{
    const uint16_t nameLength = RSReadValue<uint16_t>(stream);
    if (nameLength > kMaxStoredName) throw CRSException(RS_ERROR_BAD_LENGTH);
    std::string name = ReadCountedText(stream, nameLength);
    const FoundFileFields fields = FoundFileFields::Read(stream);
    uint64_t overwrittenBytes = 0;
    std::unique_ptr<PackedDataRun> runs = ReadRuns(stream, overwrittenBytes);

    m_name = std::move(name);
    m_overwrittenBytes = overwrittenBytes;
    TakeStored(fields, std::move(runs));
    return 1;
}

CExt2FileProperties* NewExt2FileProperties()
{
    return new CExt2FileProperties();
}

std::unique_ptr<CExt2FileProperties> CExt2FileProperties::CopyForName(const std::string& name) const
{
    // Pending names stay behind because the copy starts with a null map.
    auto copy = std::make_unique<CExt2FileProperties>();
    copy->SetName(name.c_str()); // a name ends at a zero, as every name of the tree
    copy->m_size = m_size;
    copy->m_attributes = m_attributes;
    copy->SetTimes(m_creationTime, m_modificationTime, m_accessTime);
    copy->m_state = m_state;
    copy->m_runs = m_runs;
    copy->m_inode = m_inode;
    copy->m_overwrittenBytes = m_overwrittenBytes;
    copy->m_kind = m_kind;
    copy->m_linkTarget = m_linkTarget;
    return copy;
}
