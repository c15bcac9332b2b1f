// The NTFS volume analyser: an NTFS boot sector at the first sector gives the kind, the size the boot sector
// states and the label from the $Volume record.
#pragma once

#include "filesystems/common/CAnalysedVolume.h"

class IStorageDevice;

// The device is read in the constructor and not kept. Sizes are in the device's sectors, whatever the volume's
// own sector size (a volume of 4096-byte sectors on a disk of 512-byte ones states its size in the larger).
class CNtfsVolumeAnalyze : public CAnalysedVolume {
public:
    CNtfsVolumeAnalyze(IStorageDevice* device, uint64_t firstSector);

    // The device sectors of the backup boot sector, which lies in the volume's sector right after the stated
    // size; 0 when nothing was recognised.
    uint64_t GetBackupBootSectors() const { return m_backupBootSectors; }

private:
    uint64_t m_backupBootSectors = 0;
};
