// What a FAT volume made over an older one wrote beyond the chains its table gives: the clusters its surviving
// deleted entries name, and those its allocator handed out since it was made.
#pragma once

#include <cstdint>
#include <vector>

class CFATSearchedPartitionInfo;
class CVolumeSectorClaims;
class IFATTable;
class IStorageDevice;

// Walks the FAT volume's root and every folder reachable from it (live folders through table's chains, deleted
// ones by their first cluster when it reads as a folder) and adds to out, over the volume's clusters from data
// start (held[c - 2] set where table gives cluster c to a chain): the first cluster of each deleted entry as
// written (the volume's own entry proves it wrote there), and the contiguous run after it up to the entry's size
// over clusters held leaves free as held in doubt (the likely rest of that file). A folder that does not read as
// one is skipped, never followed; every folder cluster is read at most once.
void AddFatDeletedEntryClaims(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, const IFATTable& table,
                              const std::vector<bool>& held, CVolumeSectorClaims& out);

// Adds to out, in doubt, every cluster of the FAT volume from cluster 2 up to the furthest its allocator went
// (FATClustersHandedOut) that held (as above) leaves free: a file or folder written there was deleted since, its
// entry maybe gone with its folder or its slot taken, and an older volume's bytes there are gone all the same.
// A folder part past that bound (a cluster whose entries read as a FAT driver writes them, with or without its
// "." and "..": a folder deleted since keeps no chain to its other clusters) that names clusters further on shows
// that the allocator went up to the last of those.
void AddFatHandedOutClaims(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, const std::vector<bool>& held,
                           CVolumeSectorClaims& out);

// Adds to out what a FAT volume known by its folders alone (no table copy left to follow) wrote over its
// clusters from data start (clusters of them, at most): every cluster that begins as one of its folders (its "."
// entry naming that very cluster, ".." after it) as written, and in doubt every other cluster from cluster 2 up
// to the furthest its folders' entries, live or deleted, name, each file's clusters taken to follow its first
// (see AddFatHandedOutClaims). False when no folder of it is found there.
bool AddFatFolderNamedClaims(const CFATSearchedPartitionInfo& fat, IStorageDevice* device, uint64_t clusters,
                             CVolumeSectorClaims& out);
