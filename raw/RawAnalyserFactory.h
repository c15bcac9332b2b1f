// The factory of RAW analysers: every analyser class of the class list by name, in the default list order, and
// which classes serve which RAW type id.
#pragma once

#include "raw/IRawFileAnalyser.h"
#include "raw/RawAnalyserClasses.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One value per class of SALVIX_RAW_ANALYSER_CLASSES (raw/RawAnalyserClasses.h), in list order.
enum class RawAnalyserClass : uint8_t {
#define SALVIX_RAW_ANALYSER_ENUM(c) c,
    SALVIX_RAW_ANALYSER_CLASSES(SALVIX_RAW_ANALYSER_ENUM)
#undef SALVIX_RAW_ANALYSER_ENUM
};
inline constexpr size_t kRawAnalyserClassCount = static_cast<size_t>(RawAnalyserClass::CustomFileAnalyser) + 1;

const char* GetRawAnalyserClassName(RawAnalyserClass cls);
// A new analyser of the class.
std::unique_ptr<IRawFileAnalyser> CreateRawAnalyserOfClass(RawAnalyserClass cls);
// The classes the factory names for a RAW type id, in order: the fixed ids 1..73 by their row (none for DLL and
// EXE), every other id (0, negative, 74 and above) the custom analyser.
std::vector<RawAnalyserClass> GetRawAnalyserClassesForType(int typeId);
