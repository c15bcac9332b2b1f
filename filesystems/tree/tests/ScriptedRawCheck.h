// A put-off check for tests: answers as told and notes each sector it was asked to look at.
#pragma once

#include "filesystems/tree/IRawFileCheck.h"

#include <cstdint>
#include <vector>

namespace treetest {

class ScriptedRawCheck : public IRawFileCheck {
public:
    explicit ScriptedRawCheck(bool passes) : m_passes(passes) {}
    bool PassesPutOffChecks(IStorageDevice*, uint64_t startSector) const override
    {
        asked.push_back(startSector);
        return m_passes;
    }
    mutable std::vector<uint64_t> asked;

private:
    bool m_passes;
};

} // namespace treetest
