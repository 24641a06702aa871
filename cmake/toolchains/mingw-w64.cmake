# Cross-compiles the Windows x64 build with Debian's MinGW-w64 (POSIX threads flavour) and runs
# the resulting test programs through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(PELLORY_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_FILE}")
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLORY_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELLORY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLORY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLORY_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELLORY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLL has to sit beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# JUCE's CMake package is the build machine's: its juceaide is a Linux program and serves as
# the host tool, while the modules are compiled for Windows like any other source.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package")

# CTest and test discovery run the programs through Wine, in a prefix of their own inside the
# build tree. Wine links the prefix's Documents and Desktop to HOME: that is a folder of the
# build tree as well, never the user's home.
set(PELLORY_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(PELLORY_WINE_HOME "${CMAKE_BINARY_DIR}/wine-home")
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${PELLORY_WINE_PREFIX} HOME=${PELLORY_WINE_HOME} WINEDEBUG=-all
    /bin/sh ${CMAKE_CURRENT_LIST_DIR}/../windows/wine-run.sh ${CMAKE_BINARY_DIR}/wine-output)

# Wine shows the build machine's root folder as drive Z:; paths compiled into the tests use it.
set(PELLORY_HOST_PATH_PREFIX "Z:")
