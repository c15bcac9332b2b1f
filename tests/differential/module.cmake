# The differential check: random volumes made by the real tools from a seed (gen.py), recovered by every mode of
# salvix-e2e and judged against what was written and against The Sleuth Kit (judge.py). ctest runs a fixed set of
# seeds that covers each file system and damage kind; `make soak SEEDS=N JOBS=J` runs as many as asked.
# Seeds that find a fault not yet mended are listed in known_faults.txt: the run passes while they fail only as
# listed, and tells when a listed fault no longer shows (take its line off then).
find_package(Python3 COMPONENTS Interpreter)
if(SALVIX_TESTS AND Python3_FOUND)
  set(_diff ${CMAKE_SOURCE_DIR}/tests/differential)
  # Two groups that ctest runs side by side, about a minute each. FAT: FAT12 bad stretch and scattered sectors in an
  # extended partition, FAT16 stray link, failing table sector on GPT, clean and re-formatted, FAT32 stray link,
  # bad stretch, re-formatted with scattered failures; three seeds of faults not mended yet (known_faults.txt).
  set(_fat_seeds 4 22 15 8 66 100 14 3 82 7 47 215)
  # NTFS clean on MBR, failing MFT records, zeroed index block, re-formatted with a bad stretch on GPT; ext2
  # zeroed directory block, failing inode table; ext3 scattered failures, re-formatted with a zeroed block.
  set(_other_seeds 61 41 75 45 48 30 6 120)
  foreach(_group fat other)
    add_test(NAME Differential.FixedSeeds.${_group}
             COMMAND ${Python3_EXECUTABLE} ${_diff}/judge.py ${_${_group}_seeds} --harness $<TARGET_FILE:salvix-e2e>
                     --known ${_diff}/known_faults.txt --work ${CMAKE_BINARY_DIR}/testtmp/differential-${_group})
  endforeach()
  # The judge's own check: one byte changed in a file saved whole must be called wrong.
  add_test(NAME Differential.JudgeCatchesWrongByte
           COMMAND ${Python3_EXECUTABLE} ${_diff}/judge.py 20 --plant-wrong-byte --harness $<TARGET_FILE:salvix-e2e>
                   --work ${CMAKE_BINARY_DIR}/testtmp/differential-plant)
  # The signature side: real files laid into an image, recovered by raw and by PhotoRec.
  add_test(NAME Differential.Signatures
           COMMAND ${Python3_EXECUTABLE} ${_diff}/sig.py 2 3 4 --jobs 1 --harness $<TARGET_FILE:salvix-e2e>
                   --work ${CMAKE_BINARY_DIR}/testtmp/differential-sig)
  set_tests_properties(Differential.FixedSeeds.fat Differential.FixedSeeds.other Differential.JudgeCatchesWrongByte
                       Differential.Signatures
                       PROPERTIES LABELS differential TIMEOUT 900 SKIP_RETURN_CODE 77)
  # Among the longest tests of the suite: ctest starts them first (highest COST first), so that they run beside
  # the many short tests instead of after them on one core.
  set_tests_properties(Differential.FixedSeeds.fat Differential.FixedSeeds.other PROPERTIES COST 600)
endif()
