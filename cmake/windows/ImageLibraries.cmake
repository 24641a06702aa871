# Debian's JUCE leaves out its bundled libpng and libjpeg and expects the system's. For the
# Windows build they are compiled for MinGW from Debian's own source packages, once per build
# tree, and JUCE then uses them as it uses the system's on Linux. zlib comes from
# libz-mingw-w64-dev.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

set(PELLORY_MINGW_ZLIB "${CMAKE_FIND_ROOT_PATH}/lib/libz.a")

if(NOT EXISTS "${PELLORY_MINGW_ZLIB}")
    message(FATAL_ERROR "zlib for MinGW is missing: run scripts/install-windows-deps.sh")
endif()

pellory_build_debian_library(PELLORY_PNG libpng1.6 png_static libpng16.a
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    -DZLIB_LIBRARY=${PELLORY_MINGW_ZLIB} -DZLIB_INCLUDE_DIR=${CMAKE_FIND_ROOT_PATH}/include)

pellory_build_debian_library(PELLORY_JPEG libjpeg-turbo jpeg-static libjpeg.a
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF)

add_library(pellory_mingw_zlib STATIC IMPORTED GLOBAL)
set_target_properties(pellory_mingw_zlib PROPERTIES IMPORTED_LOCATION "${PELLORY_MINGW_ZLIB}")

add_library(pellory_mingw_png STATIC IMPORTED GLOBAL)
set_target_properties(pellory_mingw_png PROPERTIES
    IMPORTED_LOCATION "${PELLORY_PNG_BINARY_DIR}/libpng16.a"
    INTERFACE_INCLUDE_DIRECTORIES "${PELLORY_PNG_SOURCE_DIR};${PELLORY_PNG_BINARY_DIR}"
    INTERFACE_LINK_LIBRARIES pellory_mingw_zlib)

# JUCE includes jpeglib.h inside a namespace of its own and, built with MinGW, expects the type
# `boolean` in that namespace, which only its bundled copy declares there.
set(PELLORY_JPEG_SHIM "${PELLORY_MINGW_DEPS}/jpeg-shim")
file(CONFIGURE OUTPUT "${PELLORY_JPEG_SHIM}/jpeglib.h" @ONLY CONTENT [[
typedef unsigned char boolean;
#include "@PELLORY_JPEG_SOURCE_DIR@/jpeglib.h"
]])

add_library(pellory_mingw_jpeg STATIC IMPORTED GLOBAL)
set_target_properties(pellory_mingw_jpeg PROPERTIES
    IMPORTED_LOCATION "${PELLORY_JPEG_BINARY_DIR}/libjpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${PELLORY_JPEG_SHIM};${PELLORY_JPEG_SOURCE_DIR};${PELLORY_JPEG_BINARY_DIR}")

# What the JUCE library links on Windows in place of the Linux image libraries.
add_library(pellory_windows_image_libraries INTERFACE)
target_link_libraries(pellory_windows_image_libraries INTERFACE pellory_mingw_png pellory_mingw_jpeg)
