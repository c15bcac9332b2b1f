// The factory of RAW analysers: every analyser class of the list of types by name, the default list order, and
// which classes serve which RAW type id.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/RawAnalyserClasses.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One value per analyser class of the list of types (raw/RawAnalyserClasses.h), in the order of the rows, and the
// custom analyser last.
// clang-format off
enum class RawAnalyserClass : uint8_t {
#define Own(c) c,
#define By(c)
    SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES)
#undef By
#undef Own
    CustomFileAnalyser // the header scripts: asked for every sector
};
// clang-format on
inline constexpr size_t kRawAnalyserClassCount = static_cast<size_t>(RawAnalyserClass::CustomFileAnalyser) + 1;

const char* GetRawAnalyserClassName(RawAnalyserClass cls);
// A new analyser of the class.
std::unique_ptr<IRawFileAnalyser> CreateRawAnalyserOfClass(RawAnalyserClass cls);
// The classes the factory names for a RAW type id, in order: the fixed ids 1..kRawTypeLastFixed by their row (none
// for DLL and EXE), every other id (0, negative, above the last fixed one) the custom analyser.
std::vector<RawAnalyserClass> GetRawAnalyserClassesForType(int typeId);
