# What kind of build this is: language level, build type and the switches a working tree can set.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
endif()

option(ORVANE_BUILD_TESTS "Build the test programs" ON)
option(ORVANE_BUILD_BENCHMARKS "Build the benchmark programs" ON)
# Link-time optimisation makes every link of a test program slow; a working tree can switch it off.
option(ORVANE_LTO "Link-time optimisation for the shipped code" ON)
# A newer compiler may warn where this one does not; it can build with the warnings shown only.
option(ORVANE_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" ON)
