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
    // A volume whose cluster 0 begins at device sector start, of sectorsPerCluster device sectors; bit c of
    // clusters set when it wrote cluster c. With inDoubt, bit c says only that it holds cluster c now (its bitmap
    // marks it), not that it wrote all of it: what lies there may still be the older file's. A volume of no
    // clusters or of clusters of no sectors claims nothing.
    void AddVolume(uint64_t start, uint64_t sectorsPerCluster, std::vector<bool> clusters, bool inDoubt = false);
    bool Empty() const { return m_volumes.empty(); }
    // Whether any sector of [first, first + count) lies in a cluster one of the volumes claims.
    bool HoldsAny(uint64_t first, uint64_t count) const;
    // The same for the volumes that surely wrote what they claim (not added inDoubt).
    bool WroteAny(uint64_t first, uint64_t count) const;

private:
    struct Volume {
        uint64_t start = 0;
        uint64_t sectorsPerCluster = 0;
        std::vector<bool> clusters;
        bool inDoubt = false;
    };
    bool Holds(uint64_t first, uint64_t count, bool wroteOnly) const;
    std::vector<Volume> m_volumes;
};
