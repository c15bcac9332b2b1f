// The fixed RAW type ids, named once: the type table (RawTypeTable), the analysers that set a hit's type and
// the factory rows that pick the analysers of a type all use these names, never the bare numbers. The names and
// values come from the list of types (core/RawTypeList.h).
#pragma once

#include "core/RawTypeList.h"

namespace RawType {

// The fixed signature types (0 is the plain "Raw" row). The values are stored in recovery-state files and
// option files: never renumber one.
enum Id : int {
#define SALVIX_RAW_TYPE_ENUM(name, id, ...) k##name = id,
    SALVIX_RAW_TYPES(SALVIX_RAW_TYPE_ENUM)
#undef SALVIX_RAW_TYPE_ENUM
};

} // namespace RawType
