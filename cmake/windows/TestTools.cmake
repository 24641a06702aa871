# What the test programs need when built for Windows: GoogleTest compiled for MinGW from the
# sources that Debian's googletest package ships, and cpp-httplib as the single header of
# Debian's source package (Debian's binary package holds a Linux library). The local API
# server stays a Linux program: the tests under Wine run the build machine's copy.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

set(PELLORY_GOOGLETEST_SOURCE /usr/src/googletest/googletest)
if(NOT EXISTS "${PELLORY_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest's sources are missing: run scripts/install-windows-deps.sh")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)   # Win32 threads, as the tests' JUCE uses
add_subdirectory(${PELLORY_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
endif()

pellory_debian_source(cpp-httplib PELLORY_HTTPLIB_SOURCE)
add_library(pellory_httplib INTERFACE)
target_include_directories(pellory_httplib SYSTEM INTERFACE ${PELLORY_HTTPLIB_SOURCE})
target_link_libraries(pellory_httplib INTERFACE ws2_32)
add_library(PkgConfig::HTTPLIB ALIAS pellory_httplib)

set(PELLORY_HOST_DEV_API "" CACHE FILEPATH "The build machine's pellory-dev-api, run beside the tests under Wine")
if(NOT EXISTS "${PELLORY_HOST_DEV_API}")
    message(FATAL_ERROR "Set PELLORY_HOST_DEV_API to a Linux build's dev-api/pellory-dev-api")
endif()

file(MAKE_DIRECTORY "${PELLORY_WINE_HOME}")
