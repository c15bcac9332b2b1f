// How a scan reads one block of its source: quickly past a failing stretch first, then what it passed over
// read back, so that the scanners see every sector that can be read.
#pragma once

#include <cstdint>

class IStorageDevice;

// Reads count sectors at first into buffer as a scan does (CPassOverScope): a failing stretch is passed over,
// not waited through sector by sector. When sectors were passed over, the block is read again as any reader
// that needs every sector does: the passed-over parts are trimmed and scraped down to single sectors, so that
// only the failing ones stay zero (a dead stretch, known by then, costs a few reads). Every loss is told to the
// scopes open on the calling thread (those read back after all as recovered). The result of the last read.
bool ReadScanBlock(IStorageDevice* device, void* buffer, uint64_t first, uint64_t count);
