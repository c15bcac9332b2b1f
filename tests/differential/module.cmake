# The differential check: random volumes made by the real tools from a seed (gen.py), recovered by every mode of
# salvix-e2e and judged against what was written and against The Sleuth Kit (judge.py). ctest runs a fixed set of
# seeds that covers each file system and damage kind; `make soak SEEDS=N JOBS=J` runs as many as asked.
# Seeds that find a fault not yet mended are listed in known_faults.txt: the run passes while they fail only as
# listed, and tells when a listed fault no longer shows (take its line off then).
find_package(Python3 COMPONENTS Interpreter)
if(SALVIX_TESTS AND Python3_FOUND AND NOT SALVIX_TEST_SET STREQUAL "decoders")
  set(_diff ${CMAKE_SOURCE_DIR}/tests/differential)
  # The fixed seeds, one a line in fixed_seeds.tsv with what each guards. Each file system's seeds run a few to a
  # test, so that ctest runs them side by side and none nears its time limit on a loaded machine. The ASan build
  # runs only the seeds marked "asan": the fuzz targets and the unit tests under the sanitizers cover the decoders'
  # memory safety, and those few seeds carry each file system and damage kind through the whole program. The
  # ThreadSanitizer build (which builds only the threaded tests' programs) runs none. SALVIX_FIXED_SEEDS=marked
  # runs only the marked seeds in the plain build too: CI does so on a machine of fewer than 4 cores, where the
  # whole table (some 2,500 CPU seconds, over half of `make test`) would not fit its time (.ci/run).
  set(_seeds_per_test 5)
  set(_table ${_diff}/fixed_seeds.tsv)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_table})
  file(STRINGS ${_table} _rows)
  if(SALVIX_TSAN)
    set(_groups)
  elseif(SALVIX_SANITIZE OR SALVIX_FIXED_SEEDS STREQUAL "marked")
    set(_groups marked)
  else()
    set(_groups fat ntfs ext)
  endif()
  set(_seen)
  foreach(_row IN LISTS _rows)
    if(_row MATCHES "^#" OR _row STREQUAL "")
      continue()
    endif()
    if(NOT _row MATCHES "^([0-9]+)\t(fat|ntfs|ext)\t(asan|-)\t[^\t]+\t[^\t]+$")
      message(FATAL_ERROR "${_table}: not a row of seed, fat|ntfs|ext, asan|-, what it guards, the fault: ${_row}")
    endif()
    set(_seed ${CMAKE_MATCH_1})
    if(_seed IN_LIST _seen)
      message(FATAL_ERROR "${_table}: seed ${_seed} is listed twice")
    endif()
    list(APPEND _seen ${_seed})
    list(APPEND _${CMAKE_MATCH_2}_seeds ${_seed})
    if(CMAKE_MATCH_3 STREQUAL "asan")
      list(APPEND _marked_seeds ${_seed})
    endif()
  endforeach()
  set(_fixed_tests)
  foreach(_group IN LISTS _groups)
    list(LENGTH _${_group}_seeds _count)
    set(_part 0)
    foreach(_first RANGE 0 ${_count} ${_seeds_per_test})
      if(_first EQUAL _count)
        break()
      endif()
      list(SUBLIST _${_group}_seeds ${_first} ${_seeds_per_test} _chunk)
      math(EXPR _part "${_part} + 1")
      string(LENGTH "${_part}" _digits)
      set(_name Differential.FixedSeeds.${_group}.${_part})
      if(_digits EQUAL 1)
        set(_name Differential.FixedSeeds.${_group}.0${_part})
      endif()
      add_test(NAME ${_name}
               COMMAND ${Python3_EXECUTABLE} ${_diff}/judge.py ${_chunk} --harness $<TARGET_FILE:salvix-e2e>
                       --known ${_diff}/known_faults.txt --work ${CMAKE_BINARY_DIR}/testtmp/${_name})
      list(APPEND _fixed_tests ${_name})
    endforeach()
  endforeach()
  # Among the longest tests of the suite: ctest starts them first (highest COST first), so that they run beside
  # the many short tests instead of after them on one core.
  if(_fixed_tests)
    set_tests_properties(${_fixed_tests} PROPERTIES LABELS differential TIMEOUT 900 SKIP_RETURN_CODE 77 COST 30)
  endif()
  # The judge's own checks, in the plain build only: the sanitizers would tell nothing more of them.
  if(NOT (SALVIX_SANITIZE OR SALVIX_TSAN))
    # One byte changed in a file saved whole must be called wrong.
    add_test(NAME Differential.JudgeCatchesWrongByte
             COMMAND ${Python3_EXECUTABLE} ${_diff}/judge.py 20 --plant-wrong-byte --harness $<TARGET_FILE:salvix-e2e>
                     --work ${CMAKE_BINARY_DIR}/testtmp/differential-plant)
    # The judge's reading of who claims a deleted file's clusters: a trace left on the image is never excused.
    add_test(NAME Differential.DiskClaims
             COMMAND ${Python3_EXECUTABLE} ${_diff}/test_disk_claims.py
                     --work ${CMAKE_BINARY_DIR}/testtmp/differential-claims)
    set_tests_properties(Differential.JudgeCatchesWrongByte Differential.DiskClaims
                         PROPERTIES LABELS differential TIMEOUT 900 SKIP_RETURN_CODE 77)
  endif()
  # The signature side: real files laid into an image, recovered by raw and by PhotoRec; a ZIP written over the
  # stored data of an older one whose end record survives is a file of its own (76035).
  add_test(NAME Differential.Signatures
           COMMAND ${Python3_EXECUTABLE} ${_diff}/sig.py 2 3 4 76035 --jobs 1 --harness $<TARGET_FILE:salvix-e2e>
                   --work ${CMAKE_BINARY_DIR}/testtmp/differential-sig)
  set_tests_properties(Differential.Signatures PROPERTIES LABELS differential TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
