// The file allocation table family: one loaded copy of a FAT12, FAT16 or FAT32 table (with the checks that
// decide whether a copy can be trusted), and the pair of copies a build reads next-cluster values from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class IStorageDevice;

// What the structure test found in a copy: entries in use (not free) and entries that cannot be part of a sound
// chain (a link to itself, the value 1, a link past the table below the limit, the second link into a cluster
// another already leads to, a link on a loop).
struct FATChainFaults {
    uint64_t used = 0;
    uint64_t faults = 0;
    // A copy is a table in use, not bytes that merely start like one, while its faults stay few beside what it
    // holds: one stray link (a bit flipped, a write cut short) must not cost the whole table, whose other chains
    // still hold every live file's clusters (as fsck and the kernel's driver read them).
    bool Tolerable() const { return faults <= 16 + used / 16; }
};

// The structure test shared by the FAT16 and FAT32 copies, linear in the entry count. entry(i) gives entry i
// of n (masked to its width); limit is the first value that is not a cluster (0xFFF7 or 0x0FFFFFF7).
template <class Entry>
FATChainFaults CheckFATChains(uint32_t n, uint32_t limit, Entry entry)
{
    FATChainFaults found;
    if (n <= 2) return found;
    const size_t words = (size_t(n) + 63) / 64;
    std::vector<uint64_t> reached(words, 0); // some cluster leads here
    std::vector<uint64_t> stray(words, 0);   // this cluster's link is a fault and is not followed
    std::vector<uint64_t> walked(words, 0);  // passed while following a chain from its head
    auto test = [](const std::vector<uint64_t>& bits, uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; };
    auto set = [](std::vector<uint64_t>& bits, uint32_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); };
    auto isLink = [&](uint32_t v) { return v >= 2 && v < n && v < limit; };

    for (uint32_t i = 2; i < n; ++i) {
        const uint32_t v = entry(i);
        if (v != 0) ++found.used;
        if (v == 1 || v == i || (v >= n && v < limit)) {
            ++found.faults;
            set(stray, i);
            continue;
        }
        if (isLink(v)) {
            // The first link into a cluster is taken as its chain's; any later one is the stray.
            if (test(reached, v)) {
                ++found.faults;
                set(stray, i);
                continue;
            }
            set(reached, v);
        }
    }
    // Every cluster has at most one predecessor now, so chains are disjoint: walking each from its head
    // touches every cluster once, and a link never passed lies on a loop.
    auto follows = [&](uint32_t c) { return !test(stray, c) && isLink(entry(c)); };
    for (uint32_t i = 2; i < n; ++i) {
        if (test(reached, i)) continue;
        for (uint32_t c = i; follows(c); c = entry(c)) set(walked, c);
    }
    for (uint32_t i = 2; i < n; ++i) {
        if (follows(i) && !test(walked, i)) ++found.faults;
    }
    return found;
}

// Answers the cluster that follows a given one: 0 when nothing is known, 0x0FFFFFF7 for a bad cluster,
// 0x0FFFFFF8 and above for the end of a chain (fat::IsChainEnd). Read-only after construction, so one table
// may be asked from several threads.
class IFATTable {
public:
    virtual ~IFATTable() = default;
    virtual uint32_t GetNextCluster(uint32_t cluster) const = 0;
    // Whether the entry of a cluster lies in a table sector the device could not give (no copy held it): its
    // 0 means "not known", never "free".
    virtual bool IsEntryLost(uint32_t /*cluster*/) const { return false; }
    // The volume's other copy of the table, asked where a chain read through this one does not fit its file
    // (it runs into a free cluster, ends early, or goes on past the size): null when there is none to ask.
    virtual const IFATTable* GetOtherCopy() const { return nullptr; }
};

// One copy of the table, read with a single device request when its size is plausible for its width.
class IRealFATTable : public IFATTable {
public:
    // Entry width in bits: 12, 16 or 32.
    IRealFATTable(IStorageDevice* device, uint64_t firstSector, uint32_t sectorsPerFAT, unsigned entryBits);
    // A copy decoded from bytes already in memory (the table's whole sectors).
    IRealFATTable(std::vector<uint8_t> tableBytes, int32_t sectorSize, unsigned entryBits);

    // Loaded, carrying its width's signature, and (FAT16/32) with few faults beside its entries in use (see
    // FATChainFaults): a stray link or two does not cost the table.
    virtual bool IsValid() const = 0;
    // Entries of the copy that cannot be part of a sound chain (FAT16/32; 0 for FAT12 and unloaded copies).
    virtual uint64_t GetFaultCount() const { return 0; }

    // Sectors of the copy (0 = its first) the device could not give and handed out as zeros; their entries
    // answer 0 (nothing known) unless another copy stood in for them.
    const std::vector<uint32_t>& GetLostSectors() const { return m_lostSectors; }
    // Takes every lost sector of this copy that the other copy (of the same size) holds; the number taken.
    uint32_t MendLostSectors(const IRealFATTable& other);
    bool IsEntryLost(uint32_t cluster) const override;

    bool IsLoaded() const { return m_loaded; }
    uint32_t GetEntryCount() const { return m_entryCount; }
    uint64_t GetFirstSector() const { return m_firstSector; }
    uint32_t GetSectorsPerFAT() const { return m_sectorsPerFAT; }

protected:
    const uint8_t* Data() const { return m_table.data(); }
    size_t ByteCount() const { return m_table.size(); }
    // The copy's first sector, which carries the width's mark, could not be read: what the rest holds is all
    // that tells it is a table (the place it was loaded from was the volume's own).
    bool StartLost() const { return !m_lostSectors.empty() && m_lostSectors.front() == 0; }
    // Loaded, with the width's mark at its start, or with that start lost and some other sector read.
    bool StartsAsTable(bool markFound) const;

private:
    bool Plausible(unsigned entryBits) const;
    // Notes the sectors of the loaded table that the device handed out as zeros (each sector read again on
    // its own, which only a read that lost something costs).
    void FindLostSectors(IStorageDevice* device);

    uint64_t m_firstSector = 0;
    uint32_t m_sectorsPerFAT = 0;
    int32_t m_sectorSize = 512;
    uint32_t m_entryCount = 0;
    unsigned m_entryBits = 0;
    std::vector<uint8_t> m_table;
    std::vector<uint32_t> m_lostSectors;
    bool m_loaded = false;
};

class CFAT12Table : public IRealFATTable {
public:
    CFAT12Table(IStorageDevice* device, uint64_t firstSector, uint32_t sectorsPerFAT)
        : IRealFATTable(device, firstSector, sectorsPerFAT, 12)
    {
    }
    CFAT12Table(std::vector<uint8_t> tableBytes, int32_t sectorSize)
        : IRealFATTable(std::move(tableBytes), sectorSize, 12)
    {
    }
    uint32_t GetNextCluster(uint32_t cluster) const override;
    bool IsValid() const override;
};

class CFAT16Table : public IRealFATTable {
public:
    // twelveBitMark: the copy starts with the 12-bit mark a formatter wrote before its clusters were written
    // with 16-bit entries (see FATTableTypeOnDisk); its chains still must hold.
    CFAT16Table(IStorageDevice* device, uint64_t firstSector, uint32_t sectorsPerFAT, bool twelveBitMark = false)
        : IRealFATTable(device, firstSector, sectorsPerFAT, 16), m_twelveBitMark(twelveBitMark)
    {
    }
    CFAT16Table(std::vector<uint8_t> tableBytes, int32_t sectorSize)
        : IRealFATTable(std::move(tableBytes), sectorSize, 16)
    {
    }
    uint32_t GetNextCluster(uint32_t cluster) const override;
    bool IsValid() const override;
    uint64_t GetFaultCount() const override { return Check().faults; }

private:
    FATChainFaults Check() const;
    bool m_twelveBitMark = false;
};

class CFAT32Table : public IRealFATTable {
public:
    CFAT32Table(IStorageDevice* device, uint64_t firstSector, uint32_t sectorsPerFAT)
        : IRealFATTable(device, firstSector, sectorsPerFAT, 32)
    {
    }
    CFAT32Table(std::vector<uint8_t> tableBytes, int32_t sectorSize)
        : IRealFATTable(std::move(tableBytes), sectorSize, 32)
    {
    }
    // The lower 28 bits of the entry; the upper four are reserved and never part of a cluster number.
    uint32_t GetNextCluster(uint32_t cluster) const override;
    bool IsValid() const override;
    uint64_t GetFaultCount() const override { return Check().faults; }

private:
    FATChainFaults Check() const;
};

// Up to two copies, either possibly absent; the first present one answers.
class CDoubleFATTable : public IFATTable {
public:
    CDoubleFATTable(std::unique_ptr<IRealFATTable> first, std::unique_ptr<IRealFATTable> second);
    uint32_t GetNextCluster(uint32_t cluster) const override;
    bool IsEntryLost(uint32_t cluster) const override;
    const IRealFATTable* GetFirstCopy() const { return m_first.get(); }
    const IRealFATTable* GetSecondCopy() const { return m_second.get(); }

    // The copy not answering, when it is valid: given at once, or loaded the first time it is asked for (from
    // any thread; a copy that does not load or is not valid answers null).
    const IFATTable* GetOtherCopy() const override;
    void SetOtherCopy(std::unique_ptr<IRealFATTable> other);
    void SetOtherCopyLoader(std::function<std::unique_ptr<IRealFATTable>()> loader);

private:
    std::unique_ptr<IRealFATTable> m_first;
    std::unique_ptr<IRealFATTable> m_second;
    std::function<std::unique_ptr<IRealFATTable>()> m_loadOther;
    mutable std::once_flag m_otherLoaded;
    mutable std::unique_ptr<IRealFATTable> m_other;
};

// The copy at firstFATSector when useFirst is set and it is whole (every sector read) and sound; otherwise the
// better of the two wanted copies (firstFATSector + sectorsPerFAT is the second), each with the sectors it
// lost taken from the other where that one holds them: a valid copy before an invalid one, then the one with
// fewer sectors lost, then the one with fewer faults, the first on a tie. No valid copy: every lookup answers
// 0. One copy answers; the other, where valid, is kept (or loaded when first asked for) for the chains that do not
// fit their file in the one answering (GetOtherCopy). fatType: 0 FAT12, 1 FAT16, 2 FAT32 (anything else gives no copy). twelveBitMark:
// FAT16 copies that start with the 12-bit mark (see CFAT16Table). keepUnread: where no copy is valid and a
// wanted copy could not be read at all (every sector lost), that copy is kept, every entry of it lost, so that
// a build reading the volume by its boot sector knows no chain for sure.
std::unique_ptr<CDoubleFATTable> CreateDoubleFATTable(IStorageDevice* device, uint64_t firstFATSector, int fatType,
                                                      uint32_t sectorsPerFAT, bool useFirst, bool useSecond,
                                                      bool twelveBitMark = false, bool keepUnread = false);

// The media descriptors a FAT volume may carry (boot sector byte 0x15 and the low byte of entry 0): 0xF0 and
// 0xF8 to 0xFF.
bool IsFATMediaByte(unsigned media);
// The first sector of a copy: entry 0 holds a media byte with every other bit set, entry 1 an end mark (its
// upper two bits, the volume's dirty and error flags, may be clear on FAT16 and FAT32). When media is a media
// byte (the boot sector's descriptor), entry 0 must carry that one; otherwise any media byte is accepted.
bool IsFAT32TableStart(std::span<const uint8_t> sector, int media = -1);
bool IsFAT16TableStart(std::span<const uint8_t> sector, int media = -1);
bool IsFAT16or32TableStart(std::span<const uint8_t> sector, int media = -1);
bool IsFAT12TableStart(std::span<const uint8_t> sector, int media = -1);
// The test of the given width (kFsKindFat12, kFsKindFat16 or kFsKindFat32; false for any other).
bool IsFATTableStart(std::span<const uint8_t> sector, int fatType, int media = -1);
