salvix_module(salvix_raw raw DEPS salvix_fscommon salvix_tree salvix_rsdata salvix_filetypes salvix_devices salvix_core
              salvix_platform salvix_bytes ZLIB::ZLIB
              UNITY_SKIP FileDWGAnalyser.cpp FileGIFAnalyser.cpp FilePNGAnalyser.cpp FileTIFAnalyser.cpp
                         FileUnicodeHTMAnalyser.cpp
              TEST_UNITY_SKIP AtomAnalyserTest.cpp CompoundAnalyserTest.cpp FileMP3AnalyserTest.cpp
                              ImageMediaWalkersTest.cpp RawHeaderAnalysersTest.cpp RawSearchControllerTest.cpp
                              RawSectorMatcherTest.cpp RawSignaturesTest.cpp TextImageFixturesTest.cpp
                              TextImageRobustnessTest.cpp TextWalkersTest.cpp)

# The factory includes raw/<Class>.h for every class the list of types names Own(<Class>): the lines are written
# here from the list, again whenever it changes, so that no list of includes is kept by hand. A class whose header
# is missing or named otherwise fails the build.
set(_raw_type_list ${CMAKE_SOURCE_DIR}/core/RawTypeList.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_raw_type_list})
file(READ ${_raw_type_list} _raw_list_text)
string(REGEX REPLACE "//[^\n]*" "" _raw_list_text "${_raw_list_text}")
string(REGEX MATCHALL "Own\\([A-Za-z0-9_]+\\)" _raw_owns "${_raw_list_text}")
set(_raw_headers "// Written by raw/module.cmake from core/RawTypeList.h: the header of every analyser class.\n")
string(APPEND _raw_headers "#pragma once\n")
foreach(_own ${_raw_owns})
  string(REGEX REPLACE "^Own\\((.*)\\)$" "\\1" _class "${_own}")
  string(APPEND _raw_headers "#include \"raw/${_class}.h\"\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/raw/RawAnalyserHeaders.h CONTENT "${_raw_headers}" @ONLY)
target_include_directories(salvix_raw PRIVATE ${CMAKE_BINARY_DIR}/generated)
