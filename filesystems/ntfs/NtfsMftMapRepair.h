// A master file table whose map (the runs of its $DATA, spread over extension records through its attribute
// list) is cut short because a sector of that list or of an extension record cannot be read: how far the map
// reaches, and the clusters past it found again by the records they hold, each of which names its own place in
// the table in its header.
#pragma once

#include "filesystems/ntfs/CNTFSRunList.h"

#include <cstdint>
#include <utility>
#include <vector>

class IStorageDevice;

// The records the runs map without a gap from the table's first (VCN 0 onward), at most those of dataSize
// bytes.
uint64_t MftRecordsMapped(const CNTFSRunList& runs, uint64_t clusterBytes, uint64_t recordBytes, uint64_t dataSize);

// Adds to runs the clusters of the table's first dataSize bytes that it does not map yet, found by the FILE
// records the sector ranges [first, end) of the device hold: a record that names its number in its header lies
// at VCN number × record bytes / cluster bytes, at its own offset in its cluster. A record of another size is
// another volume's (one formatted over this one, or under it) and names no place of this table. Clusters the
// runs map already are not looked at as places; of two places for one VCN the one whose record was written later
// (its log sequence number) is taken. Runs are sorted by VCN afterwards. The clusters added.
uint64_t CompleteMftMapFromRecords(IStorageDevice* device, uint64_t partitionStart, uint32_t sectorsPerCluster,
                                   uint32_t sectorsPerRecord, uint64_t dataSize,
                                   const std::vector<std::pair<uint64_t, uint64_t>>& sectorRanges, CNTFSRunList& runs);
