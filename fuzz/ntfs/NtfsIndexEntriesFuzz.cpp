// fuzz-target: salvix_ntfs
// The entries of a folder's $I30 index: a node as it lies in an $INDEX_ROOT value or in an INDX record, and
// those left in its slack.
#include "filesystems/ntfs/NtfsIndexEntries.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    std::vector<NtfsIndexedName> entries;
    NtfsIndexNodeEntries(bytes, entries);
    NtfsIndexRootEntries(bytes, entries);
    std::vector<NtfsIndexedName> slack;
    NtfsIndxRecordEntries(bytes, entries, &slack, 1u << 20);
    NtfsIndexNodeSlackEntries(bytes, 1u << 20, slack);
    // Those of slack check out: a record inside the bound, a name.
    for (const NtfsIndexedName& e : slack)
        if (e.name.empty() || e.record >= (1u << 20) || e.name.find('/') != std::string::npos) __builtin_trap();
    if (slack.size() > size) __builtin_trap();
    // Every entry kept names its file, by a record number of 48 bits; none takes more entries than bytes.
    for (const NtfsIndexedName& e : entries)
        if (e.name.empty() || e.record >> 48 || e.name.find('/') != std::string::npos) __builtin_trap();
    if (entries.size() > size) __builtin_trap();
    return 0;
}
