// fuzz-target: salvix_recoverystate salvix_testsupport
// What the builds of a found-file tree passed over, read from its section of a recovery-state file held in an
// in-memory stream: the counts, the cut maps and the names of the missing files.
#include "core/rsdata/CRSException.h"
#include "storage/recoverystate/RSBuildLosses.h"
#include "tests/support/MemoryRSData.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return -1;
    try {
        testsupport::MemoryRSData stream;
        stream.BeginSection(kRSBuildLossesGuid);
        stream.Write(data, unsigned(size));
        stream.EndSection();
        stream.StartReading();
        LoadBuildLosses(&stream);
    } catch (const CRSException&) {
    }
    return 0;
}
