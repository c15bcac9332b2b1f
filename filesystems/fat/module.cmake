salvix_module(salvix_fat filesystems/fat DEPS salvix_fscommon salvix_tree salvix_rsdata salvix_devices salvix_filetypes
              salvix_core salvix_platform salvix_bytes
              TEST_UNITY_SKIP FATFuzzTest.cpp FATQuickBuildTests.cpp FATWalkTests.cpp)
