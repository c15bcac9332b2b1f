// The RAW analyser classes come from the list of types (core/RawTypeList.h): each class is named
// Own(<Class>) in the row of its own type, and is listed nowhere else. The class enum and factory
// (raw/RawAnalyserFactory.h/.cpp), the signature enum and dispatch table (raw/RawSignatures.h) and the includes of
// the classes' headers (written by raw/module.cmake into the build's generated/raw/RawAnalyserHeaders.h) are made
// from it, so a class named there whose header raw/<Class>.h, class or kSignature is missing fails the build.
#pragma once

#include "core/RawTypeList.h"

// The classes column of a row. A use expands SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES) with Own(c) and By(c) defined
// as what it makes of a class, and undefines them right after; with By(c) empty, it meets every class once, in
// the order of the rows (the order that numbers RawAnalyserClass and RawSignature):
//     #define Own(c) c,
//     #define By(c)
//         SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES)
//     #undef By
//     #undef Own
#define SALVIX_RAW_ROW_CLASSES(name, id, description, extensions, group, label, companion, classes) classes
