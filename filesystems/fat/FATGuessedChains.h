// Files of a FAT volume read without any copy of its table: each file's clusters are a guess (consecutive from
// its first cluster, as many as its size needs). Where the guesses of two files cross, they cannot both hold
// their own bytes there: one of them was cut in pieces the table no longer shows, or the other one's clusters
// were given to it after it was deleted.
#pragma once

#include <cstdint>

class CFileNode;

// Every FAT file below tree (not a folder, with data) whose guessed clusters up to its size cross those of another
// file: its state gains the cross-linked bit, so it is saved as found and told as possibly overwritten, never
// counted whole. Entries of one file listed twice (the same first cluster and size) do not cross. Clusters are
// of the tree's geometry, in sectors of sectorSize bytes. The files found so (and logged).
uint64_t TellCrossingGuessedChains(CFileNode* tree, uint32_t sectorSize);
