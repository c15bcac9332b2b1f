// fuzz-target: salvix_raw
// ZipEntryChecker on a fuzzed device: the first bytes choose the entry's stated facts (flags, stored or
// deflated, CRC-32, sizes), where its data starts, the maximal RAW file size and the inflate budget; the rest is
// the device. A damaged verdict never claims more of the entry's bytes than it states.
#include "raw/ZipEntryCheck.h"

#include "core/CRecoverySettings.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "fuzz/common/FuzzDevice.h"
#include "fuzz/common/FuzzInput.h"
#include "fuzz/raw/RawAnalyserHarness.h"
#include "raw/RawWalk.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzz::kMaxRawInput) return -1;
    fuzz::FuzzInput input(data, size);
    ZipEntryFacts facts;
    facts.flags = input.U16();
    facts.method = input.Bool() ? 8 : 0;
    facts.crc = input.U32();
    facts.compressedSize = input.U32() % (2 * fuzz::kMaxRawInput);
    facts.size = input.Bool() ? facts.compressedSize : input.U32();
    const uint64_t dataStart = input.U8();
    const uint64_t maxSize = input.Bool() ? 1 + input.U32() % 1000000 : CRecoverySettings::kDefaultMaxRawFileSize;
    const uint64_t budget = input.U32() % (4 * fuzz::kMaxRawInput);
    const std::span<const uint8_t> rest = input.Rest();
    if (rest.empty()) return 0;

    fuzz::FuzzDevice device(rest, 512);
    GetRecoverySettings()->m_maxRawFileSize = maxSize;
    CRawFileInfo hit;
    {
        RawWalk walk(&hit, &device);
        ZipEntryChecker checker(budget);
        for (int pass = 0; pass < 2; ++pass) { // the second pass reuses the zlib state and what is left of the budget
            const ZipEntryVerdict verdict = checker.Check(walk, dataStart, facts);
            if (verdict.kind == ZipEntryVerdict::Kind::kDamaged && verdict.goodBytes > facts.compressedSize)
                std::abort();
            if (checker.BudgetLeft() > budget) std::abort();
        }
    }
    GetRecoverySettings()->m_maxRawFileSize = CRecoverySettings::kDefaultMaxRawFileSize;
    return 0;
}
