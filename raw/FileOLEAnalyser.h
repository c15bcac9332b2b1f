// Measures compound documents (the container of older office files and of several other programs) from their
// allocation table, and tells the application from the names of the first directory entries.
#pragma once

#include "raw/IRawFileAnalyser.h"

#include <cstdint>
#include <span>

// Compound document layout (little-endian; sectors of S bytes, document sector n at byte S x (n + 1); S is 512,
// or 4096 in version 4 documents, whose header states a sector shift of 12):
//   header  0 signature D0 CF 11 E0 A1 B1 1A E1, 26 u16 major version, 30 u16 sector shift, 48 u32 first
//           directory sector, 68 u32 first DIFAT sector, 76 109 x u32 the first allocation-table sector numbers
//           (512 bytes; a 4096-byte document fills the rest of its first sector with zeros)
//   DIFAT sector: S / 4 - 1 allocation-table sector numbers, then the number of the next DIFAT sector
//   allocation-table sector: S / 4 u32, the next sector of each document sector's chain
//   directory sector: S / 128 entries of 128 bytes: name (32 UTF-16 characters, zero-terminated) at 0, left sibling at
//           68, right sibling at 72, first child at 76, class id (16 bytes) at 80; entry 0 is the root
// 0xFFFFFFFF marks a free entry, 0xFFFFFFFE the end of a chain.
inline constexpr uint32_t kCompoundFree = 0xFFFFFFFF;
inline constexpr uint32_t kCompoundEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kCompoundSectorSize = 512;
inline constexpr uint32_t kCompoundLargeSectorSize = 4096;
inline constexpr uint16_t kCompoundLargeSectorShift = 12;

// The highest position (1 to the sector's entry count) of an allocation-table sector whose entry is not free; 0
// when all are free.
unsigned GetCompoundLastUsedPosition(std::span<const uint8_t> tableSector);
// The application named by the first directory sector (entries 0..3), every rule applied in order so that a later
// one overrides an earlier: 21, 67, 48, 35, 62, 64, 57, 65, 49, 53, 43, 3, or 39 when none holds. extraBytes
// receives 1024 for a Visio drawing (its table undercounts it) and 0 otherwise.
int ClassifyCompoundDirectory(std::span<const uint8_t> directorySector, uint64_t& extraBytes);
// The application named by one top-level stream of a document whose first directory sector names none:
// "WordDocument" 21, "Workbook" or "Book" 67, "PowerPoint Document" 48; 0 for any other entry.
int ClassifyCompoundStream(std::span<const uint8_t> entry);

class FileOLEAnalyser : public IRawFileAnalyser {
public:
    FileOLEAnalyser() : IRawFileAnalyser(RawType::kOLE, RawSignature::FileOLEAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out);
    static constexpr RawSignatureTest kSignature{"OLE", rawsig::Key({0xD0}), &MatchSignature};

    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override;
    // Sets the size from the allocation table and the type from the directory; false when the header, a DIFAT
    // sector or the last table sector cannot be read, or when the header lists no allocation-table sector.
    bool Analyse(CRawFileInfo* hit, IStorageDevice* device) override;
    bool HoldsNestedHits() const override { return true; }
    // A whole document written over an older one's sectors stays a file of its own: the older one's allocation
    // table, in its first sectors, says nothing of whether its later sectors are still its own.
    bool KeepsWholeNestedFiles() const override { return true; }
    // True when inner begins at the first sector of one of outer's streams (kept in whole sectors) that is as long
    // as inner, up to 64 KiB longer: a document attached to a message or embedded in another.
    bool CarriesWholeFile(const CRawFileInfo& outer, const CRawFileInfo& inner, IStorageDevice* device) override;
};
