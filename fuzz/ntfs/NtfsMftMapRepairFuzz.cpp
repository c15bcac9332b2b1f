// fuzz-target: salvix_ntfs
// A master file table whose map is cut short, completed from the FILE records a device holds: the input is the
// device (512-byte sectors, zeros after it up to 1 MiB), looked through whole for records that name their place
// in the table, on two geometries, after a map holding only the table's first cluster. And the input's first
// 1024 bytes as a record slot of a table with some of its sectors lost.
#include "filesystems/ntfs/CNTFSRunList.h"
#include "filesystems/ntfs/NtfsMftMapRepair.h"
#include "filesystems/ntfs/NtfsUnreadRecords.h"
#include "fuzz/common/FuzzDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return -1;
    fuzz::FuzzDevice device({data, size}, 512, 2048);
    volatile uint64_t sink = 0;
    for (uint32_t spc : {2u, 8u}) {
        CNTFSRunList runs;
        runs.Append({0, 0, 1});
        const uint64_t dataSize = uint64_t(size) * 4 + 4096;
        sink = sink + CompleteMftMapFromRecords(&device, 0, spc, 2, dataSize, {{0, (size + 511) / 512}}, runs);
        sink = sink + MftRecordsMapped(runs, uint64_t(spc) * 512, 1024, dataSize) + runs.size();
    }
    const std::span<const uint8_t> slot(data, std::min<size_t>(size, 1024));
    CNtfsUnreadRecords unread;
    for (const std::vector<uint8_t>& lost :
         {std::vector<uint8_t>{1, 0}, std::vector<uint8_t>{0, 1}, std::vector<uint8_t>{1, 1}, std::vector<uint8_t>{1}})
        sink = sink + uint64_t(unread.NoteSlot(24, slot, lost, 512));
    unread.NoteRecordRead(30);
    sink = sink + unread.Count();
    (void)sink;
    return 0;
}
