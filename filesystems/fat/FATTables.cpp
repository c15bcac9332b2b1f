// Loading FAT copies, their trust tests and next-cluster lookups for the three entry widths.
#include "filesystems/fat/FATTables.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/tree/FileSystemKind.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

// Reads FAT copies from the device into memory, notes which sectors came back as zeros, and
// answers next-cluster lookups for 12-, 16- and 32-bit entries, mapping each width's bad and end
// marks onto the shared 32-bit values. IRealFATTable holds the bytes and the sorted list of lost
// sectors. The width classes decode entries and judge validity by the start mark and, for
// FAT16/32, by the chain-fault count. CreateDoubleFATTable loads the first copy and reads the
// second only when the first is not whole and fault-free. It lets each copy mend the other's lost
// sectors, ranks them and wraps the winner in CDoubleFATTable, keeping the other for GetOtherCopy.
uint32_t EntryCount(uint64_t bytes, unsigned entryBits)
{
    // Entries that fit the bytes, clamped to 32 bits: 9 sectors of 512 bytes at 12 bits give 4608
    // * 8 / 12 = 3072.
    const uint64_t n = bytes * 8 / entryBits;
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
}

} // namespace

IRealFATTable::IRealFATTable(IStorageDevice* device, uint64_t firstSector, uint32_t sectorsPerFAT, unsigned entryBits)
    : m_firstSector(firstSector), m_sectorsPerFAT(sectorsPerFAT), m_entryBits(entryBits)
{
    // Without a device the sector size stays 512, the entry count is still set, and the copy stays
    // unloaded.
    if (device != nullptr) m_sectorSize = device->GetSectorSize();
    m_entryCount = m_sectorSize > 0 ? EntryCount(uint64_t(sectorsPerFAT) * uint64_t(m_sectorSize), entryBits) : 0;
    if (device == nullptr || !Plausible(entryBits)) return;
    // The copy must lie on the device; the size is already capped by the width's limits.
    const uint64_t deviceSectors = device->GetSectorCount();
    // Written as a subtraction so that firstSector + sectorsPerFAT cannot overflow; a copy running
    // past the device's end is never loaded.
    if (firstSector > deviceSectors || sectorsPerFAT > deviceSectors - firstSector) return;
    m_table.resize(size_t(sectorsPerFAT) * size_t(m_sectorSize));
    bool lostSome = false;
    {
        // A device that hands out an unreadable sector as zeros would make its entries read as free clusters.
        const CReadLossScope losses;
        // A failed read frees the buffer and leaves m_loaded false, so every lookup answers
        // kNoInformation.
        if (!device->ReadSectors(m_table.data(), firstSector, sectorsPerFAT)) {
            m_table.clear();
            m_table.shrink_to_fit();
            return;
        }
        lostSome = !losses.Empty();
    }
    // A read that lost sectors still counts as loaded; only then is each sector read again to find
    // which ones were zeroed.
    m_loaded = true;
    if (lostSome) FindLostSectors(device);
}

void IRealFATTable::FindLostSectors(IStorageDevice* device)
{
    const size_t bytes = size_t(m_sectorSize);
    // Sectors are visited in ascending order, so m_lostSectors stays sorted, which the binary
    // searches in MendLostSectors and IsEntryLost need.
    for (uint32_t i = 0; i < m_sectorsPerFAT; ++i) {
        const CReadLossScope losses;
        if (device->ReadSectors(m_table.data() + size_t(i) * bytes, m_firstSector + i, 1) && losses.Empty()) continue;
        std::fill_n(m_table.data() + size_t(i) * bytes, bytes, uint8_t(0));
        m_lostSectors.push_back(i);
    }
}

uint32_t IRealFATTable::MendLostSectors(const IRealFATTable& other)
{
    // Copies of different sizes or sector sizes are left alone and nothing is counted.
    if (!m_loaded || !other.m_loaded || other.m_table.size() != m_table.size() || other.m_sectorSize != m_sectorSize)
        return 0;
    const size_t bytes = size_t(m_sectorSize);
    std::vector<uint32_t> still;
    uint32_t mended = 0;
    for (uint32_t sector : m_lostSectors) {
        // A sector lost in both copies stays lost; `still` keeps the ascending order of the list.
        if (std::binary_search(other.m_lostSectors.begin(), other.m_lostSectors.end(), sector)) {
            still.push_back(sector);
            continue;
        }
        std::copy_n(other.m_table.data() + size_t(sector) * bytes, bytes, m_table.data() + size_t(sector) * bytes);
        ++mended;
    }
    m_lostSectors = std::move(still);
    return mended;
}

bool IRealFATTable::IsEntryLost(uint32_t cluster) const
{
    if (m_lostSectors.empty() || m_sectorSize <= 0 || m_entryBits == 0) return false;
    // A FAT12 entry may straddle two sectors: either one lost loses it.
    const uint64_t firstBit = uint64_t(cluster) * m_entryBits;
    const uint64_t firstByte = firstBit / 8;
    const uint64_t lastByte = (firstBit + m_entryBits - 1) / 8;
    for (uint64_t byte : {firstByte, lastByte}) {
        const uint64_t sector = byte / uint64_t(m_sectorSize);
        // A sector number beyond 32 bits cannot be in the list, which holds indices of a copy
        // whose sector count is 32-bit.
        if (sector <= 0xFFFFFFFFull && std::binary_search(m_lostSectors.begin(), m_lostSectors.end(), uint32_t(sector)))
            return true;
    }
    return false;
}

bool IRealFATTable::StartsAsTable(bool markFound) const
{
    if (!IsLoaded()) return false;
    // Past a lost start, the sectors that could be read are the table's (its place is the volume's own); a copy
    // wholly lost tells no chain at all.
    return markFound || (StartLost() && m_lostSectors.size() < size_t(m_sectorsPerFAT));
}

IRealFATTable::IRealFATTable(std::vector<uint8_t> tableBytes, int32_t sectorSize, unsigned entryBits)
    : m_sectorSize(sectorSize), m_entryBits(entryBits)
{
    // A non-positive sector size leaves the copy empty and unloaded.
    if (sectorSize <= 0) return;
    m_sectorsPerFAT = uint32_t(tableBytes.size() / size_t(sectorSize));
    m_entryCount = EntryCount(uint64_t(m_sectorsPerFAT) * uint64_t(sectorSize), entryBits);
    if (!Plausible(entryBits)) return;
    // Bytes past the last whole sector are dropped, so ByteCount always equals m_sectorsPerFAT
    // sectors.
    tableBytes.resize(size_t(m_sectorsPerFAT) * size_t(sectorSize));
    m_table = std::move(tableBytes);
    m_loaded = true;
}

bool IRealFATTable::Plausible(unsigned entryBits) const
{
    // Sectors below 512 bytes or an empty table are refused for every width.
    if (m_sectorSize < 512 || m_sectorsPerFAT == 0) return false;
    // The most bytes a table of the width can use: every cluster number it can hold, and for FAT12/16 the slack
    // formatters add: a sector's worth, as they round the table up to whole sectors of up to 4096 bytes, and a
    // cluster's worth (at most 512 KiB), as mkfs.fat lengthens the tables until the data area begins on a
    // cluster boundary. The device holds the rest to its own size.
    constexpr uint64_t kSlack = 4096 + fat::kMaxClusterBytes;
    const uint64_t bytes = uint64_t(m_sectorsPerFAT) * uint64_t(m_sectorSize);
    switch (entryBits) {
    // At most 0x0FFFFFF8 entries of 4 bytes, every value below the bad-cluster mark.
    case 32: return bytes <= (uint64_t(fat::kBadCluster) + 1) * 4;
    case 16: return bytes <= 65536 * 2 + kSlack;
    // 4096 entries at 1.5 bytes is 6144 bytes, plus the slack.
    case 12: return bytes <= 4096 * 3 / 2 + kSlack;
    default: return false;
    }
}

uint32_t CFAT12Table::GetNextCluster(uint32_t cluster) const
{
    if (!IsLoaded()) return fat::kNoInformation;
    // Cluster 4 reads bytes 6 and 7 and keeps the low 12 bits; cluster 5 reads bytes 7 and 8 and
    // keeps the upper 12.
    const uint64_t at = uint64_t(cluster) * 3 / 2;
    // The word needs two bytes, so an entry whose second byte lies past the table answers
    // kNoInformation.
    if (at + 1 >= ByteCount()) return fat::kNoInformation;
    const uint16_t word = bytes::ByteReader(Data(), ByteCount()).u16le(at);
    const uint32_t v = (cluster & 1) ? word >> 4 : word & 0x0FFF;
    // 12-bit marks are widened so that callers compare against the fat:: constants whatever the
    // width; 0 and 1 pass through unchanged.
    if (v == 0xFF7) return fat::kBadCluster;
    if (v >= 0xFF8) return fat::kEndOfChain;
    return v;
}

bool CFAT12Table::IsValid() const
{
    return StartsAsTable(IsLoaded() && IsFAT12TableStart({Data(), ByteCount()}));
}

uint32_t CFAT16Table::GetNextCluster(uint32_t cluster) const
{
    if (!IsLoaded() || cluster >= GetEntryCount()) return fat::kNoInformation;
    const uint16_t v = bytes::ByteReader(Data(), ByteCount()).u16le(uint64_t(cluster) * 2);
    if (v == 0xFFF7) return fat::kBadCluster;
    if (v >= 0xFFF8) return fat::kEndOfChain;
    return v;
}

FATChainFaults CFAT16Table::Check() const
{
    if (!IsLoaded()) return {};
    bytes::ByteReader table(Data(), ByteCount());
    // Values from 0xFFF7 up are marks, not links, in the chain test.
    return CheckFATChains(GetEntryCount(), 0xFFF7,
                          [&table](uint32_t i) -> uint32_t { return table.u16le(uint64_t(i) * 2); });
}

bool CFAT16Table::IsValid() const
{
    const std::span<const uint8_t> start(Data(), ByteCount());
    // A FAT16 copy carrying the 12-bit mark is tested for that mark instead of the 16-bit one.
    const bool mark = m_twelveBitMark ? IsFAT12TableStart(start) : IsFAT16TableStart(start);
    // Check walks every entry on each call; CopyRank calls IsValid and GetFaultCount, so a copy is
    // scanned more than once.
    return StartsAsTable(IsLoaded() && mark) && Check().Tolerable();
}

uint32_t CFAT32Table::GetNextCluster(uint32_t cluster) const
{
    if (!IsLoaded() || cluster >= GetEntryCount()) return fat::kNoInformation;
    // After masking, the 28-bit marks already equal kBadCluster and the kEndOfChain range, so no
    // mapping is needed.
    return bytes::ByteReader(Data(), ByteCount()).u32le(uint64_t(cluster) * 4) & fat::kFAT32EntryMask;
}

FATChainFaults CFAT32Table::Check() const
{
    if (!IsLoaded()) return {};
    bytes::ByteReader table(Data(), ByteCount());
    return CheckFATChains(GetEntryCount(), fat::kBadCluster, [&table](uint32_t i) -> uint32_t {
        return table.u32le(uint64_t(i) * 4) & fat::kFAT32EntryMask;
    });
}

bool CFAT32Table::IsValid() const
{
    return StartsAsTable(IsLoaded() && IsFAT32TableStart({Data(), ByteCount()})) && Check().Tolerable();
}

CDoubleFATTable::CDoubleFATTable(std::unique_ptr<IRealFATTable> first, std::unique_ptr<IRealFATTable> second)
    : m_first(std::move(first)), m_second(std::move(second))
{
}

uint32_t CDoubleFATTable::GetNextCluster(uint32_t cluster) const
{
    // The second copy answers only when no first copy is held.
    if (m_first) return m_first->GetNextCluster(cluster);
    if (m_second) return m_second->GetNextCluster(cluster);
    return fat::kNoInformation;
}

const IFATTable* CDoubleFATTable::GetOtherCopy() const
{
    // call_once runs the loader at most once across threads; a copy that fails IsValid is dropped,
    // so every later call returns null.
    std::call_once(m_otherLoaded, [this] {
        // A copy given through SetOtherCopy skips the loader but is still validated here.
        if (!m_other && m_loadOther) m_other = m_loadOther();
        if (m_other && !m_other->IsValid()) m_other.reset();
    });
    return m_other.get();
}

void CDoubleFATTable::SetOtherCopy(std::unique_ptr<IRealFATTable> other)
{
    // CreateDoubleFATTable calls this before it hands the table out, so no lookup is racing it
    // there.
    m_other = std::move(other);
}

void CDoubleFATTable::SetOtherCopyLoader(std::function<std::unique_ptr<IRealFATTable>()> loader)
{
    m_loadOther = std::move(loader);
}

bool CDoubleFATTable::IsEntryLost(uint32_t cluster) const
{
    if (m_first) return m_first->IsEntryLost(cluster);
    if (m_second) return m_second->IsEntryLost(cluster);
    return false;
}

namespace {

std::unique_ptr<IRealFATTable> LoadCopy(IStorageDevice* device, uint64_t sector, int fatType, uint32_t sectorsPerFAT,
                                        bool twelveBitMark)
{
    switch (fatType) {
    case kFsKindFat12: return std::make_unique<CFAT12Table>(device, sector, sectorsPerFAT);
    case kFsKindFat16: return std::make_unique<CFAT16Table>(device, sector, sectorsPerFAT, twelveBitMark);
    case kFsKindFat32: return std::make_unique<CFAT32Table>(device, sector, sectorsPerFAT);
    // Any other type gives no copy, which CopyRank ranks as invalid.
    default: return nullptr;
    }
}

// How far a copy can be trusted, the better first: valid, then fewer sectors lost, then fewer faults.
struct CopyRank {
    bool valid = false;
    size_t lost = 0;
    uint64_t faults = 0;

    explicit CopyRank(const IRealFATTable* copy)
    {
        // A missing or invalid copy keeps lost and faults at 0, yet still ranks below any valid
        // copy.
        if (copy == nullptr || !copy->IsValid()) return;
        valid = true;
        lost = copy->GetLostSectors().size();
        faults = copy->GetFaultCount();
    }
    bool BetterThan(const CopyRank& other) const
    {
        if (valid != other.valid) return valid;
        if (lost != other.lost) return lost < other.lost;
        // Equal ranks give false, so on a full tie the first copy wins.
        return faults < other.faults;
    }
};

} // namespace

std::unique_ptr<CDoubleFATTable> CreateDoubleFATTable(IStorageDevice* device, uint64_t firstFATSector, int fatType,
                                                      uint32_t sectorsPerFAT, bool useFirst, bool useSecond,
                                                      bool twelveBitMark, bool keepUnread)
{
    std::unique_ptr<IRealFATTable> first;
    std::unique_ptr<IRealFATTable> second;
    if (useFirst) first = LoadCopy(device, firstFATSector, fatType, sectorsPerFAT, twelveBitMark);
    const CopyRank firstAlone(first.get());
    // A first copy read whole and without a fault is the table; the second is read only when a chain of the
    // first does not fit its file.
    if (firstAlone.valid && firstAlone.lost == 0 && firstAlone.faults == 0) {
        auto table = std::make_unique<CDoubleFATTable>(std::move(first), nullptr);
        if (useSecond)
            table->SetOtherCopyLoader([=] {
                return LoadCopy(device, firstFATSector + sectorsPerFAT, fatType, sectorsPerFAT, twelveBitMark);
            });
        return table;
    }
    // The second copy lies directly after the first.
    if (useSecond) second = LoadCopy(device, firstFATSector + sectorsPerFAT, fatType, sectorsPerFAT, twelveBitMark);
    if (first && second) {
        // A sector one copy could not give, the other may: each copy takes what it lost from the other.
        const std::vector<uint32_t> firstLost = first->GetLostSectors();
        first->MendLostSectors(*second);
        if (!firstLost.empty() && first->GetLostSectors().size() < firstLost.size())
            ReleaseTrace("FAT: %zu unreadable sectors of the first copy were read from the second",
                         firstLost.size() - first->GetLostSectors().size());
        second->MendLostSectors(*first);
    }
    const CopyRank firstRank(first.get());
    const CopyRank secondRank(second.get());
    // The second copy answers only when it is valid and strictly better.
    if (secondRank.valid && secondRank.BetterThan(firstRank)) {
        if (first) ReleaseTrace("FAT: the second copy is read instead of the first");
        auto table = std::make_unique<CDoubleFATTable>(nullptr, std::move(second));
        // An invalid first copy is discarded rather than kept for GetOtherCopy.
        if (firstRank.valid) table->SetOtherCopy(std::move(first));
        return table;
    }
    if (firstRank.valid) {
        auto table = std::make_unique<CDoubleFATTable>(std::move(first), nullptr);
        if (secondRank.valid) table->SetOtherCopy(std::move(second));
        return table;
    }
    const auto unread = [](const std::unique_ptr<IRealFATTable>& copy) {
        // Loaded, yet every sector lost: the device gave nothing readable from this copy.
        return copy && copy->IsLoaded() && copy->GetLostSectors().size() == copy->GetSectorsPerFAT();
    };
    if (keepUnread && unread(first)) return std::make_unique<CDoubleFATTable>(std::move(first), nullptr);
    if (keepUnread && unread(second)) return std::make_unique<CDoubleFATTable>(nullptr, std::move(second));
    // With neither copy held, every lookup answers kNoInformation and no entry counts as lost.
    return std::make_unique<CDoubleFATTable>(nullptr, nullptr);
}

bool IsFATMediaByte(unsigned media)
{
    return media == 0xF0 || (media >= 0xF8 && media <= 0xFF);
}

namespace {

// Entry 0's low byte: a media byte, the boot sector's when that one is a media byte itself.
bool MediaMatches(uint8_t found, int expected)
{
    if (!IsFATMediaByte(found)) return false;
    // A negative or non-media expected value accepts any media byte found.
    return expected < 0 || !IsFATMediaByte(unsigned(expected)) || found == unsigned(expected);
}

} // namespace

bool IsFAT32TableStart(std::span<const uint8_t> sector, int media)
{
    if (sector.size() < 8) return false;
    bytes::ByteReader r(sector);
    // Entry 0 of 0x0FFFFFF8 matches with media 0xF8. Entry 1's mask ignores the top nibble, bits
    // 26 and 27 (the dirty and error flags) and the low three bits.
    return (r.u32le(0) & 0x0FFFFF00) == 0x0FFFFF00 && MediaMatches(sector[0], media) &&
           (r.u32le(4) & 0x03FFFFF8) == 0x03FFFFF8;
}

bool IsFAT16TableStart(std::span<const uint8_t> sector, int media)
{
    if (sector.size() < 4) return false;
    bytes::ByteReader r(sector);
    // The 0x3FF8 mask lets the two flag bits of entry 1 be clear.
    return r.u8(1) == 0xFF && MediaMatches(sector[0], media) && (r.u16le(2) & 0x3FF8) == 0x3FF8;
}

bool IsFAT16or32TableStart(std::span<const uint8_t> sector, int media)
{
    return IsFAT32TableStart(sector, media) || IsFAT16TableStart(sector, media);
}

bool IsFAT12TableStart(std::span<const uint8_t> sector, int media)
{
    // Bytes 1 and 2 hold the rest of entry 0 and the low byte of entry 1, and both must be all
    // ones.
    return sector.size() >= 3 && sector[1] == 0xFF && sector[2] == 0xFF && MediaMatches(sector[0], media);
}

bool IsFATTableStart(std::span<const uint8_t> sector, int fatType, int media)
{
    switch (fatType) {
    case kFsKindFat12: return IsFAT12TableStart(sector, media);
    case kFsKindFat16: return IsFAT16TableStart(sector, media);
    case kFsKindFat32: return IsFAT32TableStart(sector, media);
    default: return false;
    }
}
