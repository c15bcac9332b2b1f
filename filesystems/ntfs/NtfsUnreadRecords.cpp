// Record slots that could not be read.
#include "filesystems/ntfs/NtfsUnreadRecords.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/NtfsFileRecord.h"

#include <algorithm>
#include <cstring>

std::vector<uint8_t> NtfsLostSectors(IStorageDevice* device, uint64_t first, uint8_t* buffer, uint64_t sectors)
{
    std::vector<uint8_t> lost(size_t(sectors), 0);
    const int32_t sectorSize = device ? device->GetSectorSize() : 0;
    if (sectorSize <= 0) return lost;
    for (uint64_t k = 0; k < sectors; ++k) {
        uint8_t* at = buffer + k * uint64_t(sectorSize);
        const CReadLossScope losses;
        if (device->ReadSectors(at, first + k, 1) && losses.Empty()) continue;
        std::memset(at, 0, size_t(sectorSize));
        lost[size_t(k)] = 1;
    }
    return lost;
}

bool CNtfsUnreadRecords::NoteSlot(uint64_t number, std::span<const uint8_t> slot, std::span<const uint8_t> lost,
                                  uint32_t sectorSize)
{
    if (lost.empty() || sectorSize == 0 || !std::any_of(lost.begin(), lost.end(), [](uint8_t l) { return l; }))
        return false;
    const size_t sectors = std::min(lost.size(), slot.size() / sectorSize);
    if (lost[0]) {
        bool restRead = false;
        bool written = false;
        for (size_t k = 1; k < sectors; ++k) {
            if (lost[k]) continue;
            restRead = true;
            const auto sector = slot.subspan(k * sectorSize, sectorSize);
            written = written || std::any_of(sector.begin(), sector.end(), [](uint8_t b) { return b != 0; });
        }
        if (written) {
            ++m_counted;
            return true;
        }
        if (!restRead) m_unseen.push_back(number);
        return false;
    }
    // The header was read: what the record uses must have been read too.
    if (!IsFileRecordHeader(slot)) return false;
    NoteRecordRead(number);
    const uint64_t used = std::min<uint64_t>(bytes::ByteReader(slot).u32le(0x18), slot.size());
    for (size_t k = 1; k < sectors; ++k)
        if (lost[k] && uint64_t(k) * sectorSize < used) {
            ++m_counted;
            return true;
        }
    return false;
}

void CNtfsUnreadRecords::NoteRecordRead(uint64_t number)
{
    if (!m_anyRead || number > m_highestRead) m_highestRead = number;
    m_anyRead = true;
}

uint64_t CNtfsUnreadRecords::Count() const
{
    uint64_t count = m_counted;
    if (m_anyRead)
        for (const uint64_t n : m_unseen)
            if (n < m_highestRead) ++count;
    return count;
}
