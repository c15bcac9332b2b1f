// The found-file properties' shared fields, runs and stored pieces.
#include "filesystems/tree/CFoundFileProperties.h"

#include "core/rsdata/IRSData.h"
#include "filesystems/tree/MappingPairs.h"

// Each call unpacks a new list from the packed bytes, and release hands it over, so two calls give
// two separate lists.
IDataRunList* CFoundFileProperties::GetDataRunList() const
{
    return m_runs ? m_runs->Unpack().release() : nullptr;
}

bool CFoundFileProperties::DecodeNonResidentRuns(std::vector<DataRun>& out) const
{
    out.clear();
    // As Unpack: a non-resident list (maybe of no run) for any run bytes without a resident offset.
    if (!m_runs || m_runs->Length() == 0 || m_runs->GetResidentOffset() != 0) return false;
    // The mapping-pair bytes are decoded directly into out, so no IDataRunList is built as Unpack
    // would.
    const std::span<const uint8_t> bytes = m_runs->GetBytes();
    DecodeMappingPairs(bytes.data(), bytes.size(), out);
    return true;
}

// Found-file properties take the decoding path above; any other kind builds its list, which the
// unique_ptr deletes on return.
bool DecodeNonResidentRuns(const IFileProperties& properties, std::vector<DataRun>& out)
{
    if (const auto* found = dynamic_cast<const CFoundFileProperties*>(&properties))
        return found->DecodeNonResidentRuns(out);
    out.clear();
    std::unique_ptr<IDataRunList> runs{properties.GetDataRunList()};
    // A resident offset other than 0 marks resident data, which has no runs to copy.
    if (!runs || runs->GetResidentOffset() != 0) return false;
    out.assign(runs->GetRuns().begin(), runs->GetRuns().end());
    return true;
}

int CFoundFileProperties::SetUserFlag(int flag)
{
    // The flag is kept in one byte, so only its low 8 bits survive: 0x1FF is stored and read back
    // as 255.
    const int previous = m_userFlag;
    m_userFlag = uint8_t(flag);
    return previous;
}

void CFoundFileProperties::SetTimes(FILETIME creation, FILETIME modification, FILETIME access)
{
    m_creationTime = creation;
    m_modificationTime = modification;
    m_accessTime = access;
}

void CFoundFileProperties::WriteRuns(IRSData* stream) const
{
    RSWriteValue<uint32_t>(stream, m_runs ? 1u : 0u);
    if (m_runs) m_runs->Write(stream);
}

std::unique_ptr<PackedDataRun> CFoundFileProperties::ReadRuns(IRSData* stream)
{
    // Any nonzero marker counts as runs here, unlike the two-argument reader, which throws on
    // unknown bits.
    if (RSReadValue<uint32_t>(stream) == 0) return nullptr;
    return PackedDataRun::Read(stream);
}

void CFoundFileProperties::WriteRuns(IRSData* stream, uint64_t overwritten) const
{
    // With runs and overwritten 4096 the marker is 0x80000001, then the runs, then 4096 in 8
    // bytes; with overwritten 0 the bytes match the one-argument WriteRuns.
    const uint32_t flag = overwritten != 0 ? kRunsOverwrittenFlag : 0u;
    RSWriteValue<uint32_t>(stream, (m_runs ? 1u : 0u) | flag);
    if (m_runs) m_runs->Write(stream);
    if (flag) RSWriteValue<uint64_t>(stream, overwritten);
}

std::unique_ptr<PackedDataRun> CFoundFileProperties::ReadRuns(IRSData* stream, uint64_t& overwritten)
{
    const uint32_t marker = RSReadValue<uint32_t>(stream);
    // Every other value belongs to no form this program wrote: what follows cannot be read in step.
    if ((marker & ~(kRunsOverwrittenFlag | 1u)) != 0) throw CRSException(RS_ERROR_BAD_LENGTH);
    // The runs are read before the count because the writer puts the count after them.
    std::unique_ptr<PackedDataRun> runs = (marker & 1u) != 0 ? PackedDataRun::Read(stream) : nullptr;
    overwritten = (marker & kRunsOverwrittenFlag) != 0 ? RSReadValue<uint64_t>(stream) : 0;
    return runs;
}

void CFoundFileProperties::TakeStored(const FoundFileFields& fields, std::unique_ptr<PackedDataRun> runs)
{
    m_size = fields.size;
    m_attributes = fields.attributes;
    m_creationTime = fields.creationTime;
    m_modificationTime = fields.modificationTime;
    m_accessTime = fields.accessTime;
    m_state = fields.state;
    // A null runs pointer clears any runs held before.
    SetPackedRuns(std::move(runs));
    m_checkState = 0;
    m_userFlag = 0;
}
