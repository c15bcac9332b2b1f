// Checks the data of one ZIP entry against what its header (or data descriptor) states: the sizes and the
// CRC-32 of a stored entry (method 0), and of a deflated one (method 8) by inflating it with zlib. Other methods
// and encrypted entries cannot be checked here and are passed over.
#pragma once

#include <cstdint>
#include <memory>

class RawWalk;

// What the header or descriptor of an entry states of its data.
struct ZipEntryFacts {
    uint16_t flags = 0; // bit 0: encrypted
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0; // uncompressed
};

struct ZipEntryVerdict {
    enum class Kind { kGood, kUnchecked, kDamaged };
    Kind kind = Kind::kUnchecked;
    // For a damaged entry: the bytes from its data start that can still be its own (where a deflate stream
    // broke; all its stated bytes for a stored entry, whose bytes cannot tell where foreign data begins, and
    // when only the sizes or the CRC disagree).
    uint64_t goodBytes = 0;
};

// One checker per archive walk: it owns the zlib state and a fixed scratch buffer (nothing is allocated from a
// size a header states), and a budget of bytes it may inflate over all the archive's entries, so that an entry
// of a huge ratio cannot hold the scan for long. Entries past the budget are passed over unchecked.
class ZipEntryChecker {
public:
    static constexpr uint64_t kDefaultInflateBudget = uint64_t(4) << 30;

    explicit ZipEntryChecker(uint64_t inflateBudget = kDefaultInflateBudget);
    ~ZipEntryChecker();
    ZipEntryChecker(const ZipEntryChecker&) = delete;
    ZipEntryChecker& operator=(const ZipEntryChecker&) = delete;

    // Reads the entry's compressedSize bytes from dataStart (an offset of the walk's file). Data that runs
    // past the walk's limit is checked only where deflated, as far as the limit: a stream that breaks before it
    // is damaged, one that does not is passed over (the walk tells that cut on its own).
    ZipEntryVerdict Check(RawWalk& walk, uint64_t dataStart, const ZipEntryFacts& facts);

    uint64_t BudgetLeft() const { return m_budget; }

private:
    ZipEntryVerdict CheckStored(RawWalk& walk, uint64_t dataStart, const ZipEntryFacts& facts);
    ZipEntryVerdict CheckDeflated(RawWalk& walk, uint64_t dataStart, const ZipEntryFacts& facts, uint64_t available);

    struct Inflater;
    std::unique_ptr<Inflater> m_inflater;
    uint64_t m_budget;
};
