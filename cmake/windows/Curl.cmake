# The hub's transport is libcurl on every platform. For Windows it is compiled for MinGW from
# Debian's source package: HTTP only, TLS through the system's Schannel, and nothing else that
# would need a library of its own.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

pellory_build_debian_library(PELLORY_CURL curl libcurl lib/libcurl.a
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DENABLE_UNIX_SOCKETS=OFF
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)

add_library(pellory_mingw_curl STATIC IMPORTED GLOBAL)
set_target_properties(pellory_mingw_curl PROPERTIES
    IMPORTED_LOCATION "${PELLORY_CURL_BINARY_DIR}/lib/libcurl.a"
    INTERFACE_INCLUDE_DIRECTORIES "${PELLORY_CURL_SOURCE_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;advapi32")
