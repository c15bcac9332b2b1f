# salvix_layer(NAME DIR [QT] [DEPS libs...] [TEST_DEPS libs...])
# Adds a row to the layering table: the module NAME owns the sources under DIR (except deeper folders that
# are modules of their own), and may include headers of itself and of the salvix_* modules in DEPS; its
# tests (DIR/tests/) may also use TEST_DEPS and salvix_testsupport. Other DEPS (system libraries) are only
# linked. tools/layering checks every include against this table (ctest -R Layering).
function(salvix_layer name dir)
  cmake_parse_arguments(L "QT" "" "DEPS;TEST_DEPS" ${ARGN})
  set(qt "")
  if(L_QT)
    set(qt QT)
  endif()
  string(REPLACE ";" " " deps "${L_DEPS}")
  string(REPLACE ";" " " test_deps "${L_TEST_DEPS}")
  set_property(GLOBAL APPEND PROPERTY SALVIX_LAYERS "${name}|${dir}|${qt}|${deps}|${test_deps}")
endfunction()

# salvix_automoc(TARGET): AUTOMOC for TARGET, its moc given only this tree's include directories. moc reads every
# header it can open to learn their macros, Qt's and the standard library's among them: about 1.6 CPU s a header,
# where what it writes for this project's classes needs none of them (the code it writes is compiled with the whole
# include path). The one difference is the #include a Qt class asks moc to add for its own types (Q_MOC_INCLUDE:
# qtextcursor.h for the text edits), which the code written for a class deriving from it does not use.
if(TARGET Qt6::moc)
  get_target_property(_salvix_moc Qt6::moc IMPORTED_LOCATION)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/salvix-moc.in ${CMAKE_BINARY_DIR}/salvix-moc @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
function(salvix_automoc target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/salvix-moc)
endfunction()

# salvix_unity(TARGET DIR [files...]): with SALVIX_UNITY, TARGET is compiled in batches of SALVIX_UNITY_BATCH
# sources, except the named files (relative to DIR), which are compiled on their own.
function(salvix_unity target dir)
  if(SALVIX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SALVIX_UNITY_BATCH})
    foreach(f ${ARGN})
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${dir}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

# salvix_test_program(TARGET): with SALVIX_TESTS_OPT the test program TARGET's own sources (the tests, their
# fixtures and helpers) are compiled at that level, while the libraries they test, the harness and the program
# keep the build's optimisation. CI builds them at -Og (.ci/run): GCC takes about a quarter less time for them
# than at -O1 (the end-to-end tests' first batch 18 -> 14 CPU s, the NTFS tests' second 26 -> 19), and 15% to
# 40% less at -O1 than at -O2; what runs long in a test is the code it tests.
function(salvix_test_program target)
  if(NOT SALVIX_TESTS_OPT STREQUAL "")
    target_compile_options(${target} PRIVATE -O${SALVIX_TESTS_OPT})
  endif()
  # (cmake/Sanitizers.cmake)
  target_compile_options(${target} PRIVATE ${SALVIX_TEST_NO_COVERAGE})
endfunction()

# The modules whose tests SALVIX_TEST_SET=decoders keeps: those that read disk or file bytes (the byte layer, the
# devices and images, the file systems, partitions, signatures, previews, codecs, saved states) and the helpers
# their fuzz targets share. .ci/run builds its sanitizer tree so on a machine of fewer than 4 cores: those tests
# and the fuzz targets are where the sanitizers find what they find; the rest (the controllers, the program's
# shell, the platform calls, the end-to-end and differential checks) runs in `make test`.
set(SALVIX_DECODER_MODULES salvix_bytes salvix_rsdata salvix_core salvix_filetypes salvix_devices salvix_codecs
    salvix_diskimage salvix_recoverystate salvix_saving salvix_partitions salvix_fscommon salvix_tree salvix_fat
    salvix_ntfs salvix_ext2 salvix_raw salvix_previewformats)

# salvix_defines_tests(NAME DIR OUT): whether the test set SALVIX_TEST_SET defines the tests of the module NAME.
# SALVIX_TEST_SET=others is the plain build's half of that split: every test but the decoders', which the
# sanitizer build runs, so that on a small machine each test runs once. A decoder module whose own sources take
# another path without the sanitizers (its own allocator, its own memory pages: they test for the sanitizer's
# macros) keeps its tests in both halves, since only the plain build runs that path.
function(salvix_defines_tests name dir out)
  set(yes ON)
  if(SALVIX_TEST_SET STREQUAL "decoders" AND NOT name IN_LIST SALVIX_DECODER_MODULES)
    set(yes OFF)
  elseif(SALVIX_TEST_SET STREQUAL "others" AND name IN_LIST SALVIX_DECODER_MODULES)
    set(yes OFF)
    file(GLOB own ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    foreach(f ${own})
      file(STRINGS ${f} hits REGEX "__SANITIZE_ADDRESS__|address_sanitizer|SALVIX_SANITIZER_ALLOCATOR")
      if(hits)
        set(yes ON)
        break()
      endif()
    endforeach()
  endif()
  set(${out} ${yes} PARENT_SCOPE)
endfunction()

# salvix_module(NAME DIR [QT] [DEPS libs...] [TEST_DEPS libs...] [UNITY_SKIP files...] [TEST_UNITY_SKIP files...])
# One static library per folder from DIR/*.cpp, and one GoogleTest program from DIR/tests/*.cpp.
# Sources are globbed so that adding a file to a module needs no edit here. DEPS is the module's row of the
# layering table (see salvix_layer): the modules it may use, and links.
# With SALVIX_UNITY (the default) the library and the test program are unity builds: their sources are included
# SALVIX_UNITY_BATCH at a time into one generated file each, so the headers they share are parsed once per batch.
# File-local names (anonymous namespaces, static functions, macros) of the files of one batch then meet; a file
# whose local names clash with another's is listed in UNITY_SKIP (library) or TEST_UNITY_SKIP (tests), names
# relative to DIR and DIR/tests, and compiled on its own. -DSALVIX_UNITY_BATCH=0 puts each target in one batch,
# which shows every clash at once.
function(salvix_module name dir)
  cmake_parse_arguments(M "QT" "" "DEPS;TEST_DEPS;UNITY_SKIP;TEST_UNITY_SKIP" ${ARGN})
  # The layering table knows nothing of the build's batches.
  set(_layer_args ${ARGV})
  foreach(_kw UNITY_SKIP TEST_UNITY_SKIP)
    list(FIND _layer_args ${_kw} _at)
    if(_at GREATER -1)
      list(SUBLIST _layer_args 0 ${_at} _layer_args)
    endif()
  endforeach()
  salvix_layer(${_layer_args})
  if(M_QT AND NOT SALVIX_GUI)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(vis PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(vis INTERFACE)
  endif()
  target_include_directories(${name} ${vis} ${CMAKE_SOURCE_DIR})
  if(srcs)
    salvix_unity(${name} ${dir} ${M_UNITY_SKIP})
    # The decoders' test set builds only what their tests and the fuzz targets use.
    if(SALVIX_TEST_SET STREQUAL "decoders" AND NOT name IN_LIST SALVIX_DECODER_MODULES)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()
  target_link_libraries(${name} ${vis} ${M_DEPS} Threads::Threads)
  if(M_QT)
    target_link_libraries(${name} ${vis} Qt6::Widgets)
    if(srcs)
      salvix_automoc(${name})
    endif()
  endif()

  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/tests/*.cpp)
  salvix_defines_tests(${name} ${dir} defined)
  if(tsrcs AND SALVIX_TESTS AND defined)
    add_executable(${name}_tests ${tsrcs})
    salvix_test_program(${name}_tests)
    salvix_unity(${name}_tests ${dir}/tests ${M_TEST_UNITY_SKIP})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} salvix_testsupport GTest::gmock)
    set(env "SALVIX_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
    if(M_QT)
      salvix_automoc(${name}_tests)
      # Windows are tested offscreen and any warning of Qt fails the test: salvix_qttestmain sets that up.
      target_link_libraries(${name}_tests PRIVATE salvix_qttestmain Qt6::Test)
    else()
      target_link_libraries(${name}_tests PRIVATE GTest::gtest_main)
      salvix_test_pch(${name}_tests)
    endif()
    if(NOT SALVIX_TEST_SET STREQUAL "decoders")
      # Listing a Qt test program's tests takes over a second on a loaded core: its limit (5 s by default) is
      # given the same headroom as the tests'. A parameterised test is named by its suite, test and case alone,
      # without the printed parameter (which ctest's cost file cannot hold, and which prints pointers, new each run).
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                           PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
    else()
      # One test per program: under the sanitizers starting a process (and the leak check at its end) costs
      # about as much as a short test itself, and the decoders' programs hold a thousand of them.
      add_test(NAME ${name}_tests COMMAND ${name}_tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set_tests_properties(${name}_tests PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1800)
    endif()
  endif()
endfunction()
