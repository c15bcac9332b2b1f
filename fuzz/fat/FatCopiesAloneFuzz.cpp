// fuzz-target: salvix_fat
// The data starts and cluster sizes of a FAT12/16 known only from its table copies, over a fuzz input taken as
// the start of a volume: the layout's copies, root and first file sector come from the front of the input, the
// rest are its sectors (zeros past them up to a stated size). Every geometry given lies past the root, up to the
// first file sector, with a cluster size the tries allow.
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/fat/FATCopiesAloneGeometry.h"
#include "filesystems/fat/FATTables.h"
#include "filesystems/tree/FileSystemKind.h"
#include "fuzz/common/FuzzDevice.h"
#include "fuzz/common/FuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return -1;
    fuzz::FuzzInput in(data, size);
    const int type = (in.U8() & 1) ? kFsKindFat16 : kFsKindFat12;
    const bool two = in.Bool();
    const uint32_t sectorsPerFAT = in.U16() % 512;
    const uint64_t firstFileSector = in.U32() % 8192;
    const uint64_t stated = in.U32() & 0xFFFFFF;
    const std::span<const uint8_t> bytes = in.Rest();
    const uint64_t present = (bytes.size() + 511) / 512;
    const uint64_t sectors = std::max<uint64_t>(present, stated);
    fuzz::FuzzDevice device(bytes, 512, sectors);
    const FATFoundLayout layout{
        0,    sectors, firstFileSector, 0,
        type, 1,       sectorsPerFAT,   kFATFlagFoundFAT1 | (two ? uint32_t(kFATFlagFoundFAT2) : 0u)};
    const std::unique_ptr<CDoubleFATTable> table = CreateDoubleFATTable(&device, 1, type, sectorsPerFAT, true, two);
    if (!table) return 0;
    const uint64_t rootStart = 1 + (two ? 2 : 1) * uint64_t(sectorsPerFAT);
    for (const FATClusterGeometry& g : GeometriesOfCopiesAlone(&device, layout, *table)) {
        if (g.dataStart <= rootStart || g.dataStart > firstFileSector || g.sectorsPerCluster == 0 ||
            g.sectorsPerCluster > 256 || (g.sectorsPerCluster & (g.sectorsPerCluster - 1)) != 0)
            __builtin_trap();
    }
    return 0;
}
