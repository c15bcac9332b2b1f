// How far a FAT volume's allocator has gone since the volume was made. An allocator hands clusters out from
// cluster 2 upwards, each time from where it last stopped, and comes back to the low ones only once it reached the
// volume's end: every cluster from 2 up to the furthest it went was given to a file or folder at some time and
// written then, whether the table still holds it or not (the file deleted since, its entry gone with its folder).
#pragma once

#include <cstdint>
#include <vector>

class IStorageDevice;

// The clusters from cluster 2 on that the allocator of the FAT volume whose boot sector lies at device sector
// bootSector has handed out: up to the higher of the highest cluster its table holds (held[i] for cluster i + 2)
// and, for a FAT32, the last cluster its FSInfo sector says it handed out, where that sector is plausible: its
// marks in place, the cluster inside the volume its boot sector gives, and a free count that leaves every cluster
// past it free (an allocator that never came back to cluster 2). A stale hint can only tell more clusters handed
// out than were. The answer may reach past held; callers bound it to what they judge.
uint64_t FATClustersHandedOut(IStorageDevice* device, uint64_t bootSector, const std::vector<bool>& held);
