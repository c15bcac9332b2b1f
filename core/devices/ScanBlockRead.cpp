// A scan's read of one block: passed over first, read back when it had to.
#include "core/devices/ScanBlockRead.h"

#include "core/devices/CPassOverScope.h"
#include "core/devices/CReadLossScope.h"
#include "core/devices/IStorageDevice.h"

bool ReadScanBlock(IStorageDevice* device, void* buffer, uint64_t first, uint64_t count)
{
    CReadLossScope loss;
    bool ok;
    {
        CPassOverScope passOver;
        ok = device->ReadSectors(buffer, first, count);
    }
    if (loss.GetSkippedSectors() == 0) return ok;
    // The read back reports the sectors read after all as recovered and the others again, so that every scope
    // open on the thread ends up with only the sectors that are lost in the end.
    CPassOverScope readBack(false);
    return device->ReadSectors(buffer, first, count);
}
