// Folder index blocks lying over a file's data: a folder's index that grew over the clusters of a file gone
// before, where no record left shows that folder's runs (an old root whose record a format wrote over). The bytes
// of an index block whose update sequence and entries check are that folder's, not the file's. The same for a
// record's attribute list that went to a cluster of such a file (the record written over since): its entries
// begin at the start of one of the file's clusters.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class CNTFSFileProperties;
class IFileProperties;
class IStorageDevice;

class CNtfsIndexBlocksOverFiles {
public:
    // Read over all the files asked about; a file that would go past it is left unread (and counted).
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;

    // Clusters of clusterBytes counted from the device's sector partitionStart, volumeClusters of them. The
    // device is borrowed.
    CNtfsIndexBlocksOverFiles(IStorageDevice* device, uint64_t partitionStart, uint64_t clusterBytes,
                              uint64_t volumeClusters, uint64_t maxBytes = kDefaultMaxBytes);

    // Whether such an index block begins in the file's data (up to its valid data; holes and resident data
    // left out), or begins in the few sectors before one of its runs and reaches into it; or whether an
    // attribute list begins at the start of one of its clusters. The file's data is
    // read once; sectors that cannot be read show none.
    bool Holds(const IFileProperties& file);
    // Files Holds left unread: their data would have gone past the bytes allowed.
    uint64_t Unchecked() const { return m_unchecked; }
    uint64_t BytesRead() const { return m_read; }

private:
    // Whether an index block that checks begins at the 512-byte position at (bytes from the partition's start)
    // of the bytes given, which begin at from; the block is read whole where it reaches past them.
    bool BlockAt(std::span<const uint8_t> bytes, uint64_t from, uint64_t at);
    // The sectors holding bytes [at, at + count) from the partition's start (at and count in whole sectors);
    // sectors that cannot be read are left zero. False when none could be read.
    bool ReadSectorsAt(uint64_t at, uint64_t count, std::vector<uint8_t>& out);

    IStorageDevice* m_device;
    uint64_t m_partitionStart;
    uint64_t m_clusterBytes;
    uint64_t m_volumeClusters;
    uint64_t m_maxBytes;
    uint64_t m_sectorSize = 0;
    uint64_t m_deviceSectors = 0;
    uint64_t m_read = 0;
    uint64_t m_unchecked = 0;
    std::vector<uint8_t> m_chunk; // the piece of a file's data read last, its room kept for the next file
};

// The files given (folders left alone, and those told already) over whose data the probe finds an index block
// or an attribute list: each gains kFileStateCrossLinked, saved as found and told as one that may be overwritten.
// stop, when given, is asked before each file and ends the walk when it says so. The files found so.
uint64_t TellFilesOverIndexBlocks(CNtfsIndexBlocksOverFiles& probe, const std::vector<CNTFSFileProperties*>& files,
                                  const std::function<bool()>& stop = {});
