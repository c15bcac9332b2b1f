# libFuzzer targets (SALVIX_FUZZ, clang only): every library is built with coverage instrumentation, ASan and
# UBSan (cmake/Sanitizers.cmake), and every fuzz/**/<Name>Fuzz.cpp is the fuzz target <Name>Fuzz, which uses the
# library named in its first line ("// fuzz-target: <library> [more libraries]") and fuzz/common.
# The targets are one program, salvix-fuzz: linking some seventy programs of the same libraries took about as
# long as compiling them. Each target's LLVMFuzzerTestOneInput is compiled under the name SalvixFuzz_<Name>, the
# program (fuzz/dispatch) runs the one it is called by, and build-san/fuzz/<Name> is a link to it, so that a
# target is started, logged and its inputs replayed by its own name. `fuzz_all` builds them all; a target's
# name builds them too.

file(GLOB _fuzz_common CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/common/*.cpp)
add_library(salvix_fuzzcommon STATIC ${_fuzz_common})
target_include_directories(salvix_fuzzcommon PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(salvix_fuzzcommon PUBLIC salvix_devices)

# The fuzz targets are some seventy sources of their own, and about half of compiling one is parsing the
# standard headers: they share one precompiled header of those (clang, as every fuzz build).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzzpch/FuzzPch.cpp CONTENT "// The precompiled header of the fuzz targets.\n")
add_library(salvix_fuzzpch OBJECT ${CMAKE_BINARY_DIR}/fuzzpch/FuzzPch.cpp)
target_precompile_headers(salvix_fuzzpch PRIVATE
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view> <thread>
  <unordered_map> <vector>)

add_custom_target(fuzz_all)
set(SALVIX_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB_RECURSE _fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzz.cpp)
list(SORT _fuzz_sources)
set(_fuzz_names)
set(_fuzz_libs)
set(_fuzz_table "")
foreach(src ${_fuzz_sources})
  get_filename_component(name ${src} NAME_WE)
  file(STRINGS ${src} first LIMIT_COUNT 1)
  if(NOT first MATCHES "^// fuzz-target: *([A-Za-z0-9_: ]+)$")
    message(FATAL_ERROR "${src}: the first line must be \"// fuzz-target: <library> [more libraries]\"")
  endif()
  separate_arguments(lib UNIX_COMMAND "${CMAKE_MATCH_1}")
  if(name IN_LIST _fuzz_names)
    message(FATAL_ERROR "${src}: a second fuzz target named ${name}")
  endif()
  list(APPEND _fuzz_names ${name})
  list(APPEND _fuzz_libs ${lib})
  set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=SalvixFuzz_${name}")
  string(APPEND _fuzz_table "SALVIX_FUZZ_TARGET(${name})\n")
endforeach()
list(REMOVE_DUPLICATES _fuzz_libs)
# The dispatcher's table: one SALVIX_FUZZ_TARGET(<Name>) a line (written only when it changes).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzzdispatch/FuzzTargets.inc CONTENT "${_fuzz_table}")
add_executable(salvix-fuzz ${CMAKE_SOURCE_DIR}/fuzz/dispatch/FuzzDispatch.cpp ${_fuzz_sources})
target_include_directories(salvix-fuzz PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzzdispatch)
target_link_libraries(salvix-fuzz PRIVATE ${_fuzz_libs} salvix_fuzzcommon)
target_link_options(salvix-fuzz PRIVATE -fsanitize=fuzzer)
target_precompile_headers(salvix-fuzz REUSE_FROM salvix_fuzzpch)
set_target_properties(salvix-fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SALVIX_FUZZ_DIR})
set(_fuzz_links)
foreach(name ${_fuzz_names})
  # (A program of that name from an older build is replaced.)
  list(APPEND _fuzz_links COMMAND ${CMAKE_COMMAND} -E rm -f ${SALVIX_FUZZ_DIR}/${name}
       COMMAND ${CMAKE_COMMAND} -E create_symlink salvix-fuzz ${SALVIX_FUZZ_DIR}/${name})
  add_custom_target(${name})
  add_dependencies(${name} salvix-fuzz)
endforeach()
add_custom_command(TARGET salvix-fuzz POST_BUILD ${_fuzz_links} VERBATIM)
add_dependencies(fuzz_all salvix-fuzz)
# The list the run script reads: one target name a line.
string(REPLACE ";" "\n" _fuzz_list "${_fuzz_names}")
file(WRITE ${SALVIX_FUZZ_DIR}/targets.txt "${_fuzz_list}\n")

# The seed maker that fuzz/make_seeds.sh runs over the fixture images.
add_executable(salvix-pageseed ${CMAKE_SOURCE_DIR}/fuzz/seeds/PageSeed.cpp)
set_target_properties(salvix-pageseed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SALVIX_FUZZ_DIR})
add_dependencies(fuzz_all salvix-pageseed)
add_executable(salvix-imageseed ${CMAKE_SOURCE_DIR}/fuzz/seeds/ImageSeed.cpp)
target_link_libraries(salvix-imageseed PRIVATE salvix_diskimage)
set_target_properties(salvix-imageseed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SALVIX_FUZZ_DIR})
add_dependencies(fuzz_all salvix-imageseed)
add_executable(salvix-stateseed ${CMAKE_SOURCE_DIR}/fuzz/seeds/StateSeed.cpp)
target_link_libraries(salvix-stateseed PRIVATE salvix_recoverystate salvix_testsupport salvix_fat salvix_ntfs salvix_ext2)
set_target_properties(salvix-stateseed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SALVIX_FUZZ_DIR})
add_dependencies(fuzz_all salvix-stateseed)
