# The hub reads zip archives through libzip on every platform. For Windows it is compiled for
# MinGW from Debian's source package with zlib (libz-mingw-w64-dev) only: stored and deflated
# entries are all the hub accepts, so no other compressor and no encryption.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

set(PELLORY_MINGW_ZLIB "${CMAKE_FIND_ROOT_PATH}/lib/libz.a")

pellory_build_debian_library(PELLORY_ZIP libzip zip lib/libzip.a
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
    -DENABLE_WINDOWS_CRYPTO=OFF
    -DZLIB_LIBRARY=${PELLORY_MINGW_ZLIB} -DZLIB_INCLUDE_DIR=${CMAKE_FIND_ROOT_PATH}/include)

if(NOT TARGET pellory_mingw_zlib)
    add_library(pellory_mingw_zlib STATIC IMPORTED GLOBAL)
    set_target_properties(pellory_mingw_zlib PROPERTIES IMPORTED_LOCATION "${PELLORY_MINGW_ZLIB}")
endif()

add_library(pellory_mingw_zip STATIC IMPORTED GLOBAL)
set_target_properties(pellory_mingw_zip PROPERTIES
    IMPORTED_LOCATION "${PELLORY_ZIP_BINARY_DIR}/lib/libzip.a"
    INTERFACE_INCLUDE_DIRECTORIES "${PELLORY_ZIP_SOURCE_DIR}/lib;${PELLORY_ZIP_BINARY_DIR}"
    INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
    INTERFACE_LINK_LIBRARIES "pellory_mingw_zlib;advapi32;bcrypt")
