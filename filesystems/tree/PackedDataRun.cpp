// Packing run lists into mapping pairs, unpacking them into NTFS run lists, and their stream form.
#include "filesystems/tree/PackedDataRun.h"

#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/MappingPairs.h"
#include "core/rsdata/IRSData.h"

#include <algorithm>

PackedDataRun::PackedDataRun(std::span<const uint8_t> bytes, uint32_t residentOffset) : m_residentOffset(residentOffset)
{
    // Reserve clears m_length, so the count is set only after the bytes are in place. An empty
    // span touches no storage and leaves length 0.
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), Reserve(bytes.size()));
    m_length = uint32_t(bytes.size());
}

PackedDataRun::PackedDataRun(PackedDataRun&& other) noexcept
    : m_heap(std::move(other.m_heap)), m_length(other.m_length), m_residentOffset(other.m_residentOffset)
{
    // The inline buffer is copied whole even when the bytes live on the heap, since Data picks the
    // heap whenever m_heap is set. The moved-from record keeps its inline bytes, but length 0
    // makes it read as empty.
    std::copy(std::begin(other.m_inline), std::end(other.m_inline), m_inline);
    other.m_length = 0;
}

PackedDataRun& PackedDataRun::operator=(const PackedDataRun& other)
{
    // The copy constructor builds a fresh record from other's bytes, and move assignment then
    // takes that record over.
    if (this != &other) *this = PackedDataRun(other);
    return *this;
}

PackedDataRun& PackedDataRun::operator=(PackedDataRun&& other) noexcept
{
    if (this != &other) {
        m_heap = std::move(other.m_heap);
        std::copy(std::begin(other.m_inline), std::end(other.m_inline), m_inline);
        m_length = other.m_length;
        m_residentOffset = other.m_residentOffset;
        other.m_length = 0;
    }
    return *this;
}

uint8_t* PackedDataRun::Reserve(size_t count)
{
    m_length = 0;
    // For example, 9 bytes go inline and drop any heap block, while 25 bytes get a new heap block
    // of exactly 25.
    if (count <= kInlineBytes) {
        m_heap.reset();
        return m_inline;
    }
    m_heap.reset(new uint8_t[count]);
    return m_heap.get();
}

void PackedDataRun::Write(IRSData* stream) const
{
    if (!stream) return;
    // For example, nine run bytes with offset 0 give 09 00 00 00, then the nine bytes, then 00 00.
    RSWriteValue<uint32_t>(stream, m_length);
    if (m_length != 0) stream->Write(Data(), unsigned(m_length));
    RSWriteValue<uint16_t>(stream, uint16_t(m_residentOffset));
}

void PackedDataRun::WriteOptional(const PackedDataRun* runs, IRSData* stream)
{
    if (runs) {
        runs->Write(stream);
    } else if (stream) {
        // An empty default record writes count 0 and offset 0, which is six zero bytes.
        PackedDataRun().Write(stream);
    }
}

std::unique_ptr<PackedDataRun> PackedDataRun::Read(IRSData* stream)
{
    if (!stream) return nullptr;
    auto record = std::make_unique<PackedDataRun>();
    uint32_t count = 0;
    try {
        // A stream that ends before the count yields null instead of an error.
        count = RSReadValue<uint32_t>(stream);
    } catch (...) {
        return nullptr;
    }
    // This is thrown outside both try blocks, so it reaches the caller.
    if (count > kMaxStoredLength) throw CRSException(RS_ERROR_BAD_LENGTH);
    try {
        // Grown piece by piece, so a damaged count costs no more memory than the stream really holds.
        constexpr uint32_t kPiece = 64 * 1024;
        std::vector<uint8_t> bytes;
        // For example, a count of 150000 is read in pieces of 65536, 65536 and 18928 bytes.
        while (bytes.size() < count) {
            const uint32_t take = std::min<uint32_t>(kPiece, count - uint32_t(bytes.size()));
            const size_t at = bytes.size();
            bytes.resize(at + take);
            stream->Read(bytes.data() + at, take);
        }
        const uint32_t offset = RSReadValue<uint16_t>(stream);
        *record = PackedDataRun(bytes, offset);
    } catch (...) {
        // A short read of the bytes or of the 2-byte offset lands here, giving null with no error
        // passed on.
        return nullptr;
    }
    return record;
}

std::unique_ptr<PackedDataRun> PackedDataRun::ReadOptional(IRSData* stream)
{
    auto record = Read(stream);
    // The empty record that WriteOptional writes for a null record comes back as null here.
    if (record && record->m_length == 0) return nullptr;
    return record;
}

std::unique_ptr<IDataRunList> PackedDataRun::Unpack() const
{
    if (m_length == 0) return nullptr;
    if (m_residentOffset != 0) {
        std::vector<DataRun> runs;
        // The decode result is not checked: runs decoded before a malformed pair still count. Only
        // the first run is kept for a resident list.
        DecodeMappingPairs(Data(), m_length, runs);
        if (runs.empty()) return nullptr;
        auto list = std::make_unique<CResidentNTFSDataRunList>();
        list->AppendRunCopy(runs.front());
        list->SetResidentOffset(int(m_residentOffset));
        return list;
    }
    auto list = std::make_unique<CNoneResidentNTFSDataRunList>();
    list->ParseMappingPairs(Data(), m_length);
    return list;
}

std::unique_ptr<PackedDataRun> PackedDataRun::FromBytes(std::span<const uint8_t> bytes, uint32_t residentOffset)
{
    return std::make_unique<PackedDataRun>(bytes, residentOffset);
}

PackedDataRun PackedDataRun::Encode(std::span<const DataRun> runs, uint32_t residentOffset)
{
    PackedDataRun packed;
    packed.m_residentOffset = residentOffset;
    const size_t length = MappingPairsBytes(runs);
    // With no runs nothing is reserved and the length stays 0, but the resident offset is still
    // kept.
    if (length != 0) {
        EncodeMappingPairsInto(runs, std::span<uint8_t>(packed.Reserve(length), length));
        packed.m_length = uint32_t(length);
    }
    return packed;
}

std::unique_ptr<PackedDataRun> PackDataRunList(const IDataRunList* list)
{
    if (!list || list->GetRunCount() == 0) return nullptr;
    const std::vector<uint8_t> bytes = EncodeMappingPairs(list->GetRuns());
    // Only a resident NTFS list passes its offset. Every other kind packs with offset 0, so it
    // unpacks as a non-resident NTFS list.
    const uint32_t offset = list->GetRunListType() == kRunListResidentNTFS ? uint32_t(list->GetResidentOffset()) : 0;
    return std::make_unique<PackedDataRun>(bytes, offset);
}
