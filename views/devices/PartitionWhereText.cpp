// The found partition's start, in the interface language.
#include "views/devices/PartitionWhereText.h"

#include "controls/CResourceLibrary.h"
#include "core/DisplayText.h"

QString PartitionWhereText(uint64_t startSector, uint32_t sectorSize, bool inVolume)
{
    // Loads the volume or disk variant of the text, then fills %1 with the start sector and %2
    // with FormatSectorsAsSize of it; a sector size of zero counts as 512 bytes.
    return CResourceLibrary::Instance()
        .LoadText(QString::fromLatin1(inVolume ? kPartitionWhereInVolumeKey : kPartitionWhereKey))
        .arg(startSector)
        .arg(QString::fromStdString(FormatSectorsAsSize(startSector, sectorSize ? sectorSize : 512)));
}
