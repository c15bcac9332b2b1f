// What the partition-recovery disk controller sees of its page: the device list and dialogs of every device
// page, and the question asked when the search of a disk found no lost partition.
#pragma once

#include "controller/IDeviceSelectView.h"

#include <cstdint>

class ILostDiskView : public virtual IDeviceSelectView {
public:
    // "No lost partition was found" with the offer to search the whole disk; true when the user wants it.
    // unreadableSectors: the sectors the search could not read (0: none); then the page says that a partition
    // whose boot sector or tables lie on them cannot be found.
    virtual bool AskFullScanAfterEmptySearch(uint64_t unreadableSectors) = 0;
};
