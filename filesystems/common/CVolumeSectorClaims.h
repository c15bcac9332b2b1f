// The sectors of a device that the volumes found on it claim (boot sectors, tables, the master file table,
// inode tables, folders, the data of files in use), each volume's kept as the bitmap of its own clusters, for
// judging the files of a volume older than them: what a newer volume claims, it wrote over the older one's
// files. The file systems fill it, each through its own structures; the recovery checks every older file
// against it once. A plain data structure: it reads no device.
#pragma once

#include <cstdint>
#include <vector>

class CVolumeSectorClaims {
public:
    // How a volume claims the clusters it is added with.
    enum class Claim {
        kWrote,   // it wrote them: its metadata, the data of its files
        kHeld,    // it holds them now (its bitmap marks them) but may not have written all of them
        kRecords, // they hold its table of file records (its $MFT): a record read there is its own
    };

    // A volume whose cluster 0 begins at device sector start, of sectorsPerCluster device sectors; bit c of
    // clusters set when it claims cluster c as claim says. A volume of no clusters or of clusters of no sectors
    // claims nothing.
    void AddVolume(uint64_t start, uint64_t sectorsPerCluster, std::vector<bool> clusters, Claim claim = Claim::kWrote);
    // Every claim of other, added to these.
    void Add(const CVolumeSectorClaims& other);
    bool Empty() const { return m_volumes.empty(); }
    // Whether any sector of [first, first + count) lies in a cluster one of the volumes claims.
    bool HoldsAny(uint64_t first, uint64_t count) const;
    // The same for what the volumes surely wrote (claimed kWrote or kRecords).
    bool WroteAny(uint64_t first, uint64_t count) const;
    // The same for their tables of file records (claimed kRecords).
    bool RecordsAny(uint64_t first, uint64_t count) const;

private:
    struct Volume {
        uint64_t start = 0;
        uint64_t sectorsPerCluster = 0;
        std::vector<bool> clusters;
        Claim claim = Claim::kWrote;
    };
    // Whether a sector of [first, first + count) lies in a cluster claimed by a volume for which counts(claim).
    template <typename Counts>
    bool Claimed(uint64_t first, uint64_t count, Counts counts) const;
    std::vector<Volume> m_volumes;
};
