# ctest starts the tests it knows to be longest first, from the times it keeps in the build folder
# (Testing/Temporary/CTestCostData.txt). A new build has none, and a long test that happens to start last keeps
# the run going on one core while the others are idle: tests/CTestCostData.txt, the times of the longest tests
# on an unloaded machine, is laid there when the build folder has no times of its own yet. ctest then keeps
# its own figures. Refresh the file after a long test is added: run ctest in a new build and keep the longest
# rows of its Testing/Temporary/CTestCostData.txt (a test missing from the file only starts in the usual order).
set(_salvix_costs ${CMAKE_BINARY_DIR}/Testing/Temporary/CTestCostData.txt)
if(SALVIX_TESTS AND NOT EXISTS ${_salvix_costs})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/Testing/Temporary)
  file(COPY_FILE ${CMAKE_SOURCE_DIR}/tests/CTestCostData.txt ${_salvix_costs})
endif()
