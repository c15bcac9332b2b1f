salvix_module(salvix_devices core/devices DEPS salvix_bytes salvix_core salvix_platform
              TEST_UNITY_SKIP DerivedDeviceTest.cpp)
