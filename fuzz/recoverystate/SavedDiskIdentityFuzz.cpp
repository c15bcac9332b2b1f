// fuzz-target: salvix_recoverystate
// The disks' identities kept after the signatures of a device record: the first byte is the number of disks
// the record names (0 to 32), the rest the block's payload.
#include "storage/recoverystate/SavedDiskIdentity.h"

#include "fuzz/common/FuzzInput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > SavedDiskIdentities::kMaxPayload) return -1;
    fuzz::FuzzInput in(data, size);
    const size_t expected = in.U8() % 33;
    volatile size_t sink = 0;
    if (const auto disks = SavedDiskIdentities::DecodePayload(in.Rest(), expected)) {
        for (const SavedDiskIdentity& d : *disks) {
            sink = sink + d.worldWideName.size() + d.backingFile.size();
            sink = sink + SavedDiskIdentity::Difference(d, SavedDiskIdentity{}).size();
        }
    }
    (void)sink;
    return 0;
}
