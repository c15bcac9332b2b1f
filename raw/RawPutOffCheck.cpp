// The put-off checks of found files, run through their analysers.
#include "raw/RawPutOffCheck.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "raw/FileZIPAnalyser.h"
#include "raw/RawSectorReader.h"

const RawPutOffCheck& RawPutOffCheck::Get()
{
    static const RawPutOffCheck check;
    return check;
}

bool RawPutOffCheck::PassesPutOffChecks(IStorageDevice* device, uint64_t startSector) const
{
    if (device == nullptr) return false;
    RawSectorReader reader(device, startSector);
    // Only ZIP walks put checks off today: bytes that hold no ZIP record have nothing waiting.
    if (!IsZipRecord(reader.GetSpan(0))) return true;
    FileZIPAnalyser zip;
    zip.SetCheckEveryEntry(true);
    CRawFileInfo hit;
    hit.SetStartSector(startSector);
    if (!zip.Analyse(&hit, device)) return false;
    return !hit.GetDamaged();
}
