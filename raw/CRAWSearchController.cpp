// Signature scanner over consecutive blocks, with the ring of the last blocks for measuring.
#include "raw/CRAWSearchController.h"

#include "core/CRecoverySettings.h"
#include "core/filetypes/RawTypeTable.h"
#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/tree/CRawFileList.h"
#include "raw/RawAnalyserList.h"
#include "raw/RawListHitMeasurer.h"
#include "raw/RawSectorReader.h"
#include "raw/RawWalk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>

namespace {

// The ring as a device that serves only the sectors it holds: a read of any other sector fails at once, without
// reaching the source, and is remembered. A measuring that read through it without such a miss saw exactly the
// bytes it would read from the ring at any later time the ring still holds its first block, so it gives what
// measuring then would give.
class HeldRingView : public IStorageDevice {
public:
    explicit HeldRingView(CBufferStorageDevice& ring) : m_ring(ring) {}

    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount) override
    {
        if (sectorCount == 0 || m_ring.HoldsSectors(firstSector, sectorCount))
            return m_ring.ReadSectors(buffer, firstSector, sectorCount);
        const uint64_t end = sectorCount > UINT64_MAX - firstSector ? UINT64_MAX : firstSector + sectorCount;
        m_wanted = m_missed ? std::max(m_wanted, end) : end;
        m_missed = true;
        return false;
    }
    // What the measuring would be told through the ring.
    uint64_t GetSectorCount() override { return GetRawDeviceSectorCount(&m_ring); }
    int32_t GetSectorSize() override { return m_ring.GetSectorSize(); }
    bool Open() override { return true; }
    bool Close() override { return true; }

    bool Missed() const { return m_missed; }
    // The end of the furthest sectors wanted and not held.
    uint64_t Wanted() const { return m_wanted; }

private:
    CBufferStorageDevice& m_ring;
    bool m_missed = false;
    uint64_t m_wanted = 0;
};

} // namespace

std::vector<int> RawScanTypeIds(const std::vector<int>& selected)
{
    std::vector<int> ids;
    std::set<int> seen;
    bool custom = false;
    for (int id : selected) {
        const bool isCustom = id < kRawTypeFirstFixed || id > kRawTypeLastFixed;
        if (isCustom ? custom : seen.count(id) != 0) continue;
        if (isCustom) custom = true;
        seen.insert(id);
        ids.push_back(id);
    }
    return ids;
}

CRAWSearchController::~CRAWSearchController() = default;

void CRAWSearchController::SetRawFileList(CRawFileList* hits)
{
    m_hits = hits;
    if (hits && !hits->GetMeasurer()) hits->SetMeasurer(std::make_unique<RawListHitMeasurer>());
}

void CRAWSearchController::BeginSearch()
{
    const std::vector<int> ids = RawScanTypeIds(GetRecoverySettings()->m_rawTypeIds);
    RawAnalyserList& list = GetRawAnalyserList();
    list.ResetFromTypeIds(&ids);
    m_matcher.Rebuild(list);
    m_waiting.clear();
    m_heldUntil.clear();
    m_heldBy.clear();
    m_foreignIn.clear();
    m_active = false;
    // No signature to search: no ring of blocks is set up either.
    if (list.Empty() || m_device == nullptr || m_blockSectors <= 0) return;
    const int32_t sectorSize = m_device->GetSectorSize();
    if (sectorSize <= 0) return;
    if (!m_ring.Attach(m_device, 0, sectorSize, uint32_t(m_blockSectors), m_ringChunks)) return;
    m_active = true;
}

void CRAWSearchController::EndSearch()
{
    // The hits of containers still waiting are measured from the ring, which holds the scan's last blocks, so
    // that the hits inside them leave the list; the others stay at size 0 for the RAW result tree.
    if (m_active && m_hits != nullptr) {
        std::deque<WaitingHit> waiting;
        waiting.swap(m_waiting);
        for (WaitingHit& w : waiting)
            if (w.hit->GetAnalyser() != nullptr && w.hit->GetAnalyser()->HoldsNestedHits()) MeasureWaitingHit(w);
    }
    m_heldUntil.clear();
    m_heldBy.clear();
    m_foreignIn.clear();
    m_waiting.clear();
    m_ring.Close();
    m_active = false;
}

size_t CRAWSearchController::GetMeasuredAheadCount() const
{
    size_t n = 0;
    for (const WaitingHit& w : m_waiting) n += w.measured ? 1 : 0;
    return n;
}

void CRAWSearchController::MeasureWaitingHit(WaitingHit& waiting)
{
    CRawFileInfo* hit = waiting.hit;
    IRawFileAnalyser* analyser = hit->GetAnalyser();
    if (analyser == nullptr) return;
    const bool container = analyser->HoldsNestedHits();
    bool nested = false;
    if (container) {
        const auto held = m_heldUntil.find(analyser->GetType());
        const auto foreign = m_foreignIn.find(analyser->GetType());
        const bool overWritten = foreign != m_foreignIn.end() && hit->GetStartSector() >= foreign->second.first &&
                                 hit->GetStartSector() < foreign->second.second;
        if (held != m_heldUntil.end() && hit->GetStartSector() < held->second && !overWritten) {
            // Part of the container measured before it (a member header, a stored archive): not a file.
            nested = true;
            if (!analyser->KeepsWholeNestedFiles()) {
                m_hits->Remove(hit);
                return;
            }
        }
    }
    if (waiting.measured) {
        *hit = *waiting.measured;
    } else {
        try {
            analyser->Analyse(hit, &m_ring);
        } catch (...) {
        }
    }
    CapRawHitSize(hit, m_device);
    // A file inside an older one of its kind (a film, a compound document) stays a file when it is whole itself;
    // a piece of one does not. The older one's bytes there are then not its own, unless it carries the file as
    // part of its data (an attachment kept in a stream): it is told damaged.
    if (nested) {
        if (!hit->GetEndFound()) {
            m_hits->Remove(hit);
            return;
        }
        const auto holder = m_heldBy.find(analyser->GetType());
        if (holder != m_heldBy.end() && holder->second != nullptr &&
            !analyser->CarriesWholeFile(*holder->second, *hit, &m_ring))
            holder->second->SetDamaged(true);
    }
    // Only a container whose walk ended on its own end structure (a ZIP end record, a complete atom list, the end
    // blocks of a TAR) holds what lies inside its size: one that ran to the size bound or the device's end may
    // have run over intact files of its kind, which stay files of their own.
    if (container && hit->GetSize() != 0 && hit->GetEndFound()) {
        const uint64_t sectorSize = uint64_t(m_device->GetSectorSize());
        const uint64_t end = hit->GetStartSector() + (hit->GetSize() + sectorSize - 1) / sectorSize;
        uint64_t& held = m_heldUntil[analyser->GetType()];
        if (end > held) {
            held = end;
            m_heldBy[analyser->GetType()] = hit;
        }
        // Sectors that begin within the failed stretch: a file written over the container starts at one. A
        // container that is such a file holds what lies inside it all the same.
        if (auto foreign = m_foreignIn.find(analyser->GetType()); foreign != m_foreignIn.end() &&
                                                                  hit->GetStartSector() >= foreign->second.first &&
                                                                  hit->GetStartSector() < foreign->second.second)
            foreign->second.first = std::max(foreign->second.first, end);
        if (hit->GetForeignTo() > hit->GetForeignFrom())
            m_foreignIn[analyser->GetType()] = {
                hit->GetStartSector() + (hit->GetForeignFrom() + sectorSize - 1) / sectorSize,
                hit->GetStartSector() + (hit->GetForeignTo() + sectorSize - 1) / sectorSize};
    }
}

void CRAWSearchController::MeasureLeavingHits()
{
    // The oldest block is about to leave the ring: measure the hits that start in it while its bytes and the
    // blocks after it are still held.
    const uint64_t leavingEnd = m_ring.GetWindowStart() + uint64_t(m_blockSectors);
    while (!m_waiting.empty() && m_waiting.front().hit->GetStartSector() < leavingEnd) {
        WaitingHit waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        MeasureWaitingHit(waiting);
    }
}

uint8_t* CRAWSearchController::TakeSlot(uint64_t firstSector)
{
    MeasureBeforeBlock(firstSector);
    return m_ring.TakeChunkSlot(firstSector);
}

void CRAWSearchController::MeasureBeforeBlock(uint64_t firstSector)
{
    // A block that does not follow the ring's sectors starts the ring again; the hits waiting from before it
    // are measured first, from the ring while it still holds them. Otherwise the hits that start in the oldest
    // block are measured before the new block takes its place.
    const bool gap = m_ring.GetFilledCount() != 0 && firstSector != m_ring.GetWindowStart() + m_ring.GetFilledCount();
    if (gap) {
        while (!m_waiting.empty() && m_waiting.front().hit->GetStartSector() < firstSector) {
            WaitingHit waiting = std::move(m_waiting.front());
            m_waiting.pop_front();
            MeasureWaitingHit(waiting);
        }
    } else if (m_ring.IsFull()) {
        MeasureLeavingHits();
    }
}

int CRAWSearchController::AnalyzeBlock(uint64_t firstSector, uint64_t sectorCount,
                                       CIntelligentSearchStatistics* statistics)
{
    if (!m_active || m_hits == nullptr || GetRawAnalyserList().Empty()) return 1;
    if (sectorCount == 0 || sectorCount > uint64_t(m_blockSectors)) return 1;
    const size_t sectorSize = size_t(m_device->GetSectorSize());
    // The block is read straight into its place in the ring.
    uint8_t* slot = TakeSlot(firstSector);
    if (!m_device->ReadSectors(slot, firstSector, sectorCount)) return 1;
    // A short last block: the rest of the slot must not hold an older block's bytes.
    std::memset(slot + sectorCount * sectorSize, 0, size_t(uint64_t(m_blockSectors) - sectorCount) * sectorSize);
    MatchBlock(firstSector, sectorCount, slot, statistics);
    m_ring.CommitChunkSlot();
    return 1;
}

int CRAWSearchController::AnalyzeBlockBytes(uint64_t firstSector, uint64_t sectorCount, std::span<const uint8_t> bytes,
                                            CIntelligentSearchStatistics* statistics)
{
    if (!m_active || m_hits == nullptr || GetRawAnalyserList().Empty()) return 1;
    if (sectorCount == 0 || sectorCount > uint64_t(m_blockSectors)) return 1;
    const size_t sectorSize = size_t(m_device->GetSectorSize());
    if (bytes.size() / sectorSize < sectorCount) return AnalyzeBlock(firstSector, sectorCount, statistics);
    uint8_t* slot = TakeSlot(firstSector);
    const size_t length = size_t(sectorCount) * sectorSize;
    std::memcpy(slot, bytes.data(), length);
    std::memset(slot + length, 0, size_t(m_blockSectors) * sectorSize - length);
    MatchBlock(firstSector, sectorCount, bytes.data(), statistics);
    m_ring.CommitChunkSlot();
    return 1;
}

int CRAWSearchController::AnalyzeSharedBlock(uint64_t firstSector, uint64_t sectorCount, std::span<const uint8_t> bytes,
                                             const std::shared_ptr<const uint8_t>& share,
                                             CIntelligentSearchStatistics* statistics)
{
    // Only a whole block can stand in for a ring slot; a short one is copied and padded with zeros.
    if (!m_active || m_hits == nullptr || GetRawAnalyserList().Empty()) return 1;
    const size_t sectorSize = size_t(m_device->GetSectorSize());
    if (!share || sectorCount != uint64_t(m_blockSectors) || bytes.size() != size_t(sectorCount) * sectorSize ||
        bytes.data() != share.get())
        return AnalyzeBlockBytes(firstSector, sectorCount, bytes, statistics);
    MeasureBeforeBlock(firstSector);
    MatchBlock(firstSector, sectorCount, bytes.data(), statistics);
    m_ring.PushSharedChunkAt(firstSector, share);
    MeasureAhead();
    return 1;
}

void CRAWSearchController::MeasureAhead()
{
    // In the order of their starts, as their turns come: the first hit that still wants sectors the ring does not
    // hold yet (or has had its tries) holds every block from its own on until its turn.
    const uint64_t heldEnd = m_ring.GetWindowStart() + m_ring.GetFilledCount();
    size_t i = 0;
    for (; i < m_waiting.size(); ++i) {
        WaitingHit& w = m_waiting[i];
        if (w.measured) continue;
        if (w.tries >= kMeasureAheadTries || heldEnd < w.retryAt || !TryMeasureAhead(w)) break;
    }
    // A hit is measured from its start sector on: the blocks before the first hit not measured yet will not be
    // read from the ring again, and their memory goes back to the read-ahead now instead of when they leave the
    // ring. Held to the end, the read-ahead would have to fill a whole ring's worth of blocks more (80 MiB of
    // memory touched afresh) wherever files wait for their measuring.
    m_ring.ReleaseSharedBefore(i < m_waiting.size() ? m_waiting[i].hit->GetStartSector() : heldEnd);
}

bool CRAWSearchController::TryMeasureAhead(WaitingHit& waiting)
{
    ++waiting.tries;
    CRawFileInfo measured = *waiting.hit;
    HeldRingView view(m_ring);
    try {
        waiting.hit->GetAnalyser()->Analyse(&measured, &view);
    } catch (...) {
    }
    if (view.Missed()) {
        waiting.retryAt = view.Wanted();
        return false;
    }
    waiting.measured = std::move(measured);
    return true;
}

void CRAWSearchController::MatchBlock(uint64_t firstSector, uint64_t sectorCount, const uint8_t* bytes,
                                      CIntelligentSearchStatistics* statistics)
{
    const size_t sectorSize = size_t(m_device->GetSectorSize());
    std::unique_ptr<CRawFileInfo> spare;
    // Sectors are asked for some way ahead: one a time, from memory, would wait for each.
    constexpr uint64_t kAhead = 16;
    for (uint64_t i = 0; i < sectorCount; ++i) {
        const uint8_t* sector = bytes + i * sectorSize;
        if (i + kAhead < sectorCount) m_matcher.Prefetch(sector + kAhead * sectorSize);
        if (!spare) spare = std::make_unique<CRawFileInfo>();
        IRawFileAnalyser* analyser = m_matcher.Match(sector, spare.get());
        if (analyser == nullptr) {
            spare->SetSize(0);
            continue;
        }
        CRawFileInfo* hit = spare.release();
        hit->SetStartSector(firstSector + i);
        hit->SetAnalyser(analyser);
        hit->SetAnalyserType(analyser->GetType());
        CapRawHitSize(hit, m_device);
        m_hits->Add(hit);
        if (statistics) {
            ++statistics->FilesIdentified;
            ++statistics->TotalFilesFound;
        }
        if (hit->GetSize() == 0 && analyser->GetType() != -1) m_waiting.emplace_back().hit = hit;
    }
}
