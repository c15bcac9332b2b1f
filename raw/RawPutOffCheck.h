// The checks a signature scan puts off, run when a found file is saved: the CRC-32 and sizes of every entry of a
// ZIP archive (and of the packages made as ZIPs), found by walking the archive again with every entry checked.
#pragma once

#include "filesystems/tree/IRawFileCheck.h"

class RawPutOffCheck : public IRawFileCheck {
public:
    // The one check, without state of its own: found files keep a pointer to it.
    static const RawPutOffCheck& Get();

    // Walks the file at startSector as the analyser of its first record: false when a check fails there.
    bool PassesPutOffChecks(IStorageDevice* device, uint64_t startSector) const override;
};
