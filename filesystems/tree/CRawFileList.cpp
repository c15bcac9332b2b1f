// The hit list of a signature scan and its recovery-state form.
#include "filesystems/tree/CRawFileList.h"

#include "core/bytes/ByteReader.h"
#include "core/bytes/ByteWriter.h"
#include "core/rsdata/IRSData.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

// The iterator is bound to this list's own m_hits, which is why the header deletes copying.
CRawFileList::CRawFileList() : m_iterator(&m_hits) {}

CRawFileList::~CRawFileList()
{
    // Only m_hits is walked to free hits: m_bySector holds the same pointers and owns none.
    for (CRawFileInfo* hit : m_hits) delete hit;
}

void CRawFileList::Add(CRawFileInfo* hit)
{
    if (!hit) return;
    m_hits.push_back(hit);
    // emplace leaves an existing key untouched: with two hits at sector 7, both stay in m_hits and
    // the lookup keeps the first.
    m_bySector.emplace(hit->GetStartSector(), hit);
}

bool CRawFileList::Remove(CRawFileInfo* hit)
{
    // Hits are removed soon after they were added: the search runs from the back.
    const auto found = std::find(m_hits.rbegin(), m_hits.rend(), hit);
    if (hit == nullptr || found == m_hits.rend()) return false;
    // std::next(found).base() turns the reverse iterator into the forward iterator of the same
    // element.
    m_hits.erase(std::next(found).base());
    const auto bySector = m_bySector.find(hit->GetStartSector());
    // The map entry goes only when it points at this hit, so removing the second hit at a sector
    // keeps the first one's entry.
    if (bySector != m_bySector.end() && bySector->second == hit) m_bySector.erase(bySector);
    delete hit;
    return true;
}

CRawFileInfo* CRawFileList::FindByStartSector(uint64_t sector) const
{
    auto it = m_bySector.find(sector);
    return it == m_bySector.end() ? nullptr : it->second;
}

namespace {

uint8_t FlagsOf(const CRawFileInfo* hit)
{
    // The failed-own-check bit is set only together with the damaged bit, which is also the only
    // case in which Read honours it.
    return uint8_t((hit->GetEndFound() ? CRawFileList::kHitEndFound : 0) |
                   (hit->GetCutAtLimit() ? CRawFileList::kHitCutAtLimit : 0) |
                   (hit->GetDamaged() ? CRawFileList::kHitDamaged : 0) |
                   (hit->GetHoldsNoFiles() ? CRawFileList::kHitHoldsNoFiles : 0) |
                   (hit->GetChecksPutOff() ? CRawFileList::kHitChecksPutOff : 0) |
                   (hit->GetDamaged() && hit->GetFailedOwnCheck() ? CRawFileList::kHitFailedOwnCheck : 0));
}

} // namespace

void CRawFileList::Write(IRSData* stream) const
{
    RSWriteValue<uint64_t>(stream, uint64_t(m_hits.size()));
    bool anyFlags = false;
    for (const CRawFileInfo* hit : m_hits) {
        RSWriteValue<uint64_t>(stream, hit->GetStartSector());
        RSWriteValue<uint64_t>(stream, hit->GetSize());
        RSWriteValue<int32_t>(stream, hit->GetFileType());
        RSWriteValue<uint16_t>(stream, uint16_t(hit->GetAnalyserType()));
        // Each hit's fixed record is 8+8+4+2 = 22 bytes; the flags are gathered on the same pass
        // to decide whether a block follows.
        anyFlags = anyFlags || FlagsOf(hit) != 0;
    }
    // With no flag on any hit, nothing follows the records, and Read meets a short read at that
    // point.
    if (!anyFlags) return; // the form of lists written before the block
    std::vector<uint8_t> block;
    bytes::ByteAppender out(block);
    out.bytes(kFlagsMagic, sizeof kFlagsMagic);
    out.u64le(uint64_t(m_hits.size()));
    for (const CRawFileInfo* hit : m_hits) out.u8(FlagsOf(hit));
    // The block is assembled in memory and written in one call.
    stream->Write(block.data(), unsigned(block.size()));
}

void CRawFileList::Read(IRSData* stream)
{
    const uint64_t count = RSReadValue<uint64_t>(stream);
    // The count is bounded before any allocation, and the reserve below is capped at 65536
    // entries, so a large but legal count does not preallocate its full size.
    if (count > kMaxStoredHits) throw CRSException(RS_ERROR_BAD_LENGTH);
    std::vector<CRawFileInfo*> read;
    read.reserve(size_t(std::min<uint64_t>(count, 1u << 16)));
    for (uint64_t i = 0; i < count; ++i) {
        // The unique_ptr frees the hit if reading one of its fields throws; once added, the list
        // owns it, and read keeps only borrowed pointers for the flags pass.
        auto hit = std::make_unique<CRawFileInfo>();
        hit->SetStartSector(RSReadValue<uint64_t>(stream));
        hit->SetSize(RSReadValue<uint64_t>(stream));
        hit->SetFileType(RSReadValue<int32_t>(stream));
        // A stored analyser type of -1 comes back as 65535.
        hit->SetAnalyserType(RSReadValue<uint16_t>(stream));
        read.push_back(hit.get());
        Add(hit.release());
    }
    uint8_t head[12];
    try {
        stream->Read(head, 1);
    } catch (const IRSException& e) {
        // Only a short read of the first byte means there is no block; a short read further on
        // propagates.
        if (e.GetCode() == RS_ERROR_SHORT_READ) return; // written before the block, or no walk told anything
        throw;
    }
    stream->Read(head + 1, sizeof head - 1);
    bytes::ByteReader h(head, sizeof head);
    // head is the magic (4) then the count (8), which must equal the number of hits just read.
    if (!h.matches(0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kFlagsMagic), sizeof kFlagsMagic)) ||
        h.u64le(4) != count)
        throw CRSException(RS_ERROR_BAD_LENGTH);
    constexpr uint8_t kKnown =
        kHitEndFound | kHitCutAtLimit | kHitDamaged | kHitHoldsNoFiles | kHitChecksPutOff | kHitFailedOwnCheck;
    for (CRawFileInfo* hit : read) {
        const uint8_t flags = RSReadValue<uint8_t>(stream);
        // Unknown bits reject the block, but hits appended above stay in the list.
        if ((flags & ~kKnown) != 0) throw CRSException(RS_ERROR_BAD_LENGTH);
        hit->SetEndFound((flags & kHitEndFound) != 0);
        hit->SetCutAtLimit((flags & kHitCutAtLimit) != 0);
        hit->SetDamaged((flags & kHitDamaged) != 0);
        hit->SetHoldsNoFiles((flags & kHitHoldsNoFiles) != 0);
        hit->SetChecksPutOff((flags & kHitChecksPutOff) != 0);
        // Why a damaged file is not whole: its contents fail its own check (of a file not damaged, no reason).
        hit->SetFailedOwnCheck((flags & kHitDamaged) != 0 && (flags & kHitFailedOwnCheck) != 0);
    }
}
