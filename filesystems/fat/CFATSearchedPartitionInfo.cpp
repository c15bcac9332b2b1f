// Stream form of a found FAT partition.
#include "filesystems/fat/CFATSearchedPartitionInfo.h"

#include "filesystems/fat/FATStructures.h"

#include <bit>

void CFATSearchedPartitionInfo::Save(IRSData* stream) const
{
    CSearchedPartitionInfo::Save(stream);
    RSWriteValue<uint16_t>(stream, m_reservedSectors);
    RSWriteValue<uint32_t>(stream, m_sectorsPerFAT);
    RSWriteValue<uint32_t>(stream, m_clusterCount);
    RSWriteValue<uint32_t>(stream, m_root);
    uint32_t flags = m_flags & ~kStoredClusterShiftMask;
    if (std::has_single_bit(m_wideSectorsPerCluster))
        flags |= uint32_t(std::countr_zero(m_wideSectorsPerCluster)) << kStoredClusterShiftBit;
    RSWriteValue<uint32_t>(stream, flags);
}

void CFATSearchedPartitionInfo::Load(IRSData* stream)
{
    CSearchedPartitionInfo::Load(stream);
    m_reservedSectors = RSReadValue<uint16_t>(stream);
    m_sectorsPerFAT = RSReadValue<uint32_t>(stream);
    m_clusterCount = RSReadValue<uint32_t>(stream);
    m_root = RSReadValue<uint32_t>(stream);
    const uint32_t flags = RSReadValue<uint32_t>(stream);
    m_flags = flags & ~kStoredClusterShiftMask;
    const uint32_t shift = (flags & kStoredClusterShiftMask) >> kStoredClusterShiftBit;
    m_wideSectorsPerCluster = 0;
    if (shift == 0) return;
    // Only a size the byte cannot hold and a FAT volume can have; any other (damage) leaves no cluster size,
    // and no tree is built from the record.
    const uint64_t wide = uint64_t(1) << shift;
    bySectorsPerCluster = 0;
    if (wide > 0xFF && wide <= fat::kMaxDeviceSectorsPerCluster) m_wideSectorsPerCluster = uint32_t(wide);
}

CFATSearchedPartitionInfo* NewFATSearchedPartitionInfo(unsigned sectorSize)
{
    return new CFATSearchedPartitionInfo(sectorSize);
}
