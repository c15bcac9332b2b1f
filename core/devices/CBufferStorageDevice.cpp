// Chunk ring device.
#include "core/devices/CBufferStorageDevice.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

// Sets up an empty ring of chunkCount chunks of chunkSectors sectors each, whose window begins at
// windowStart. It fails for a non-positive sector size, an empty ring, more than 2^32-1 sectors
// (m_ringSectors is 32-bit), or a byte size that size_t cannot hold.
bool CBufferStorageDevice::Attach(IStorageDevice* source, uint64_t windowStart, int32_t sectorSize,
                                  uint32_t chunkSectors, uint32_t chunkCount)
{
    // Unmaps any earlier ring, so Attach can be called again.
    Close();
    const uint64_t ringSectors = uint64_t(chunkSectors) * chunkCount;
    if (sectorSize <= 0 || ringSectors == 0 || ringSectors > std::numeric_limits<uint32_t>::max() ||
        ringSectors > std::numeric_limits<size_t>::max() / static_cast<uint64_t>(sectorSize))
        return false;
    const size_t bytes = static_cast<size_t>(ringSectors * static_cast<uint64_t>(sectorSize));
    void* ring = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (ring == MAP_FAILED) return false;
    // Only a hint: its result is ignored, and the ring works without huge pages.
    madvise(ring, bytes, MADV_HUGEPAGE);
    m_ring = static_cast<uint8_t*>(ring);
    m_ringBytes = bytes;
    m_source = source;
    m_windowStart = windowStart;
    m_sectorSize = sectorSize;
    m_chunkSectors = chunkSectors;
    m_chunkCount = chunkCount;
    m_ringSectors = static_cast<uint32_t>(ringSectors);
    m_filled = 0;
    m_writePosition = 0;
    m_slotTaken = false;
    m_shared.assign(chunkCount, nullptr);
    m_released.assign(chunkCount, false);
    m_attached = true;
    return true;
}

// Copies one chunk into the slot at the write position. With 8-sector chunks and 4 slots (32
// sectors), the fifth push overwrites slot 0 and moves the window start forward by 8.
void CBufferStorageDevice::PushChunk(const void* data)
{
    if (!m_attached) return;
    // A slot taken by TakeChunkSlot but not committed is abandoned, so a later CommitChunkSlot
    // does nothing.
    m_slotTaken = false;
    // The slot now holds ring bytes again, so any shared chunk standing in for it is dropped.
    m_shared[m_writePosition / m_chunkSectors].reset();
    m_released[m_writePosition / m_chunkSectors] = false;
    const size_t size = static_cast<size_t>(m_sectorSize);
    std::memcpy(m_ring + size_t(m_writePosition) * size, data, size_t(m_chunkSectors) * size);
    // Stays a multiple of chunkSectors, because ringSectors is chunkSectors times chunkCount.
    m_writePosition = (m_writePosition + m_chunkSectors) % m_ringSectors;
    if (m_filled < m_ringSectors)
        m_filled += m_chunkSectors;
    else
        m_windowStart += m_chunkSectors;
}

void CBufferStorageDevice::PushChunkAt(uint64_t firstSector, const void* data)
{
    if (!m_attached) return;
    // A chunk that does not continue the window starts a new, empty window at firstSector.
    if (firstSector != m_windowStart + m_filled) {
        m_windowStart = firstSector;
        m_filled = 0;
        m_writePosition = 0;
    }
    PushChunk(data);
}

// Returns the ring memory of the next slot for the caller to fill. The chunk enters the window
// only at CommitChunkSlot.
uint8_t* CBufferStorageDevice::TakeChunkSlot(uint64_t firstSector)
{
    if (!m_attached) return nullptr;
    if (firstSector != m_windowStart + m_filled) {
        m_windowStart = firstSector;
        m_filled = 0;
        m_writePosition = 0;
    }
    // The oldest chunk is overwritten: it leaves the window before its bytes do.
    if (m_filled == m_ringSectors) {
        m_windowStart += m_chunkSectors;
        m_filled -= m_chunkSectors;
    }
    m_slotTaken = true;
    m_shared[m_writePosition / m_chunkSectors].reset();
    m_released[m_writePosition / m_chunkSectors] = false;
    return m_ring + size_t(m_writePosition) * size_t(m_sectorSize);
}

// The ring bytes of the slot go unused. ReadSectors takes the slot's sectors from the shared chunk
// instead.
void CBufferStorageDevice::PushSharedChunkAt(uint64_t firstSector, std::shared_ptr<const uint8_t> chunk)
{
    if (!m_attached) return;
    TakeChunkSlot(firstSector);
    // m_writePosition still points at the slot taken, because CommitChunkSlot has not moved it
    // yet.
    m_shared[m_writePosition / m_chunkSectors] = std::move(chunk);
    CommitChunkSlot();
}

void CBufferStorageDevice::ReleaseSharedBefore(uint64_t sector)
{
    if (!m_attached) return;
    // Oldest chunk first, as long as the chunk ends at or before the sector.
    const uint64_t oldest = (uint64_t(m_writePosition) + m_ringSectors - m_filled) % m_ringSectors;
    for (uint64_t held = 0; held < m_filled && m_windowStart + held + m_chunkSectors <= sector;
         held += m_chunkSectors) {
        const uint64_t slot = ((oldest + held) % m_ringSectors) / m_chunkSectors;
        // Chunks copied into the ring are kept. Only shared chunks are let go of.
        if (!m_shared[slot]) continue;
        m_shared[slot].reset();
        // From now on HoldsSectors refuses any request that touches this slot, so those reads go
        // to the source.
        m_released[slot] = true;
    }
}

void CBufferStorageDevice::CommitChunkSlot()
{
    if (!m_attached || !m_slotTaken) return;
    m_slotTaken = false;
    m_writePosition = (m_writePosition + m_chunkSectors) % m_ringSectors;
    // TakeChunkSlot made room in a full ring, so m_filled never exceeds m_ringSectors.
    m_filled += m_chunkSectors;
}

bool CBufferStorageDevice::HoldsSectors(uint64_t firstSector, uint64_t sectorCount) const
{
    // Compared without first + count, which could wrap.
    const bool inside = m_attached && sectorCount != 0 && m_filled != 0 && firstSector >= m_windowStart &&
                        firstSector - m_windowStart < m_filled &&
                        sectorCount <= m_filled - (firstSector - m_windowStart);
    if (!inside) return false;
    // A chunk whose share was let go of no longer holds its bytes.
    const uint64_t oldest = (uint64_t(m_writePosition) + m_ringSectors - m_filled) % m_ringSectors;
    // Walks the request chunk by chunk, wrapping at the ring's end.
    for (uint64_t p = (oldest + (firstSector - m_windowStart)) % m_ringSectors, left = sectorCount; left != 0;) {
        if (m_released[p / m_chunkSectors]) return false;
        const uint64_t n = std::min<uint64_t>(left, m_chunkSectors - p % m_chunkSectors);
        left -= n;
        p = (p + n) % m_ringSectors;
    }
    return true;
}

bool CBufferStorageDevice::ReadSectors(void* buffer, uint64_t firstSector, uint64_t sectorCount)
{
    if (!m_attached) return false;
    if (sectorCount == 0) return true;
    // A request that is not wholly in the window is read in full from the source, or fails when
    // there is none.
    if (!HoldsSectors(firstSector, sectorCount))
        return m_source ? m_source->ReadSectors(buffer, firstSector, sectorCount) : false;
    const size_t size = static_cast<size_t>(m_sectorSize);
    const uint64_t oldest = (uint64_t(m_writePosition) + m_ringSectors - m_filled) % m_ringSectors;
    uint64_t p = (oldest + (firstSector - m_windowStart)) % m_ringSectors;
    auto* out = static_cast<uint8_t*>(buffer);
    // Chunk by chunk: each lies in the ring's memory or in the shared chunk standing in for its slot.
    for (uint64_t left = sectorCount; left != 0;) {
        const uint64_t slot = p / m_chunkSectors;
        const uint64_t at = p % m_chunkSectors;
        const uint64_t n = std::min<uint64_t>(left, m_chunkSectors - at);
        const uint8_t* chunk = m_shared[slot] ? m_shared[slot].get() : m_ring + slot * m_chunkSectors * size;
        std::memcpy(out, chunk + at * size, static_cast<size_t>(n) * size);
        out += n * size;
        left -= n;
        p = (p + n) % m_ringSectors;
    }
    return true;
}

// Always returns true, and is harmless on a device that was never attached.
bool CBufferStorageDevice::Close()
{
    if (m_ring != nullptr) munmap(m_ring, m_ringBytes);
    m_ring = nullptr;
    m_ringBytes = 0;
    m_shared.clear();
    m_released.clear();
    m_attached = false;
    m_filled = 0;
    m_writePosition = 0;
    return true;
}
