// Files of a FAT volume whose clusters are a guess (consecutive from their first cluster, as many as their size
// needs), as deleted files of a volume read with its table are, and live files' chains read through it. Where the
// clusters of two files cross, they cannot both hold their own bytes there: one of them was cut in pieces the
// table no longer shows, or the other one's clusters were given to it after it was deleted. (A volume read
// without any copy of its table is judged by the complete build, where a live entry's first cluster is its own.)
#pragma once

#include <cstdint>
#include <functional>
#include <set>

class CFATBuildContext;
class CFileNode;
class CFATFileProperties;

// Which files' clusters are a guess, and how two crossing ones are judged.
struct FATGuessedChainRule {
    // The files whose clusters are a guess; every file when unset.
    std::function<bool(const CFATFileProperties&)> guessed;
    // Deleted files read with the volume's table: of two crossing files the one whose entry is the older is told,
    // the later one too unless they share only the later one's first cluster or the older began there as well
    // (else the older may have been live when the later one was written around it), and where the entries'
    // times do not tell them apart.
    bool olderOnly = false;
    // Live files read through the table: a file's first cluster, named by its entry, is its own, and so is a
    // live folder's. A file whose run reaches over another's first cluster, or shares clusters past both first
    // clusters, is told; the file beginning there is not (unless two begin alike).
    bool firstClusterOwn = false;
    // Clusters that hold a folder's entries as a walk read them (those that begin with "." and ".." entries, and
    // with a live rule every cluster of a folder in use): a file whose run holds one past its own first cluster
    // holds that folder's entries there, never its own bytes, and is told; so is one whose own first cluster holds
    // them unless the rule has first clusters their files' own.
    const std::set<uint32_t>* folderStarts = nullptr;
};

// Below 0 when a's entry is the older, above 0 when b's is, 0 when their times do not tell (the creation times
// where both are known, else the last writes).
int CompareAge(const CFATFileProperties& a, const CFATFileProperties& b);

// Every FAT file below tree (not a folder, with data) whose guessed clusters up to its size cross those of another
// file: its state gains the cross-linked bit, so it is saved as found and told as possibly overwritten, never
// counted whole. Entries of one file listed twice (the same first cluster and size) do not cross. Clusters are
// of the tree's geometry, in sectors of sectorSize bytes. The files found so (and logged).
uint64_t TellCrossingGuessedChains(CFileNode* tree, uint32_t sectorSize, const FATGuessedChainRule& rule = {});

// Deleted files of a volume read with its table (their entries deleted, each read from its first cluster on over
// clusters the table has free) whose runs meet: the later one was written where the older one lay, or around
// it, so the older is told; the later one too unless the older's run meets it only at its first cluster or
// began there too (both when the entries' times do not tell which is older). So is one whose run holds the start
// of a folder (it was fragmented around the folder, or the folder was written over it), its own first cluster
// included: a folder made after the file was deleted took it.
uint64_t TellDeletedFilesOverEachOther(const CFATBuildContext& context, CFileNode* tree);

// Live files of a volume read through its table whose chains run into another live file's or folder's first
// cluster, into a cluster that begins with a folder's "." and ".." entries (a deleted folder's too) or that a
// folder in use holds (the root's chain included), or share clusters with another live file's chain: a link led
// astray (cross-linked). Of two files sharing clusters past both first clusters, the one whose chain ends in the
// table where its size does keeps them and is left untold while the other's does not. Where the volume's
// other copy gives such a file a chain of its own that ends with its size and crosses no other, it is read
// through that copy; every other one is told (saved as found). The files told.
uint64_t TellLiveChainsOverOtherFiles(CFATBuildContext& context, CFileNode* tree);
