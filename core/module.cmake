salvix_module(salvix_core core DEPS salvix_platform LibXml2::LibXml2
              TEST_UNITY_SKIP MemAllocTest.cpp)
