// A check of a file found by its signature that its scan put off because it costs more than one read of the
// file (a ZIP entry's CRC-32 found by inflating it): run when the file is saved or copied for a preview, so
// that a file whose check fails is told damaged then. The signature module answers it.
#pragma once

#include <cstdint>

class IStorageDevice;

class IRawFileCheck {
public:
    virtual ~IRawFileCheck() = default;
    // Whether the file that begins at startSector of device (its sectors) passes the checks its scan put off.
    // False when it fails them; true when nothing can be checked there.
    virtual bool PassesPutOffChecks(IStorageDevice* device, uint64_t startSector) const = 0;
};
