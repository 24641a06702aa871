# Debian's source packages, unpacked once per build tree under mingw-deps/, at pinned versions
# (apt-get source checks them against the archive's signed index).
set(PELLORY_MINGW_DEPS "${CMAKE_BINARY_DIR}/mingw-deps")

set(PELLORY_SOURCE_VERSION_libpng1.6 "1.6.39-2+deb12u5")
set(PELLORY_SOURCE_VERSION_libjpeg-turbo "1:2.1.5-2")
set(PELLORY_SOURCE_VERSION_cpp-httplib "0.11.4+ds-1+deb12u1")
set(PELLORY_SOURCE_VERSION_curl "7.88.1-10+deb12u15")
set(PELLORY_SOURCE_VERSION_libzip "1.7.3-1")

# Sets out_var to the unpacked source tree of the package.
function(pellory_debian_source package out_var)
    set(version "${PELLORY_SOURCE_VERSION_${package}}")
    if(NOT version)
        message(FATAL_ERROR "No pinned version for Debian's source package ${package}")
    endif()
    # The stamp names the version, so a changed pin fetches anew.
    string(MAKE_C_IDENTIFIER "${version}" version_id)
    set(stamp "${PELLORY_MINGW_DEPS}/${package}/source-${version_id}.stamp")

    if(NOT EXISTS "${stamp}")
        message(STATUS "Fetching Debian's source package ${package}=${version}")
        execute_process(
            COMMAND bash "${PROJECT_SOURCE_DIR}/cmake/windows/debian-source.sh" ${package} ${version}
                    "${PELLORY_MINGW_DEPS}/${package}/source"
            OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE failed)
        if(failed OR NOT IS_DIRECTORY "${tree}")
            message(FATAL_ERROR "Could not fetch Debian's source package ${package}")
        endif()
        file(WRITE "${stamp}" "${tree}\n")
    endif()

    file(STRINGS "${stamp}" tree LIMIT_COUNT 1)
    set(${out_var} "${tree}" PARENT_SCOPE)
endfunction()

# Configures one source package and builds only its static library target. Sets
# <prefix>_SOURCE_DIR and <prefix>_BINARY_DIR in the caller.
function(pellory_build_debian_library prefix package library_target library_file)
    set(work "${PELLORY_MINGW_DEPS}/${package}")
    string(MAKE_C_IDENTIFIER "${PELLORY_SOURCE_VERSION_${package}}" version_id)
    set(stamp "${work}/built-${version_id}.stamp")
    pellory_debian_source(${package} tree)

    if(NOT EXISTS "${stamp}")
        message(STATUS "Building ${package} for MinGW")
        set(launcher)
        if(CCACHE_PROGRAM)
            set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
        endif()

        execute_process(
            COMMAND ${CMAKE_COMMAND} -S "${tree}" -B "${work}/build"
                    -DCMAKE_TOOLCHAIN_FILE=${PELLORY_TOOLCHAIN_FILE}
                    -DCMAKE_BUILD_TYPE=Release
                    -DCMAKE_INSTALL_PREFIX=${work}/unused-prefix
                    ${launcher}
                    ${ARGN}
            OUTPUT_FILE "${work}/configure.log" ERROR_FILE "${work}/configure.log"
            RESULT_VARIABLE failed)
        if(NOT failed)
            execute_process(
                COMMAND ${CMAKE_COMMAND} --build "${work}/build" --target ${library_target} --parallel 2
                OUTPUT_FILE "${work}/build.log" ERROR_FILE "${work}/build.log"
                RESULT_VARIABLE failed)
        endif()
        if(failed OR NOT EXISTS "${work}/build/${library_file}")
            message(FATAL_ERROR "Building ${package} for MinGW failed: see ${work}/*.log")
        endif()

        file(WRITE "${stamp}" "built\n")
    endif()

    set(${prefix}_SOURCE_DIR "${tree}" PARENT_SCOPE)
    set(${prefix}_BINARY_DIR "${work}/build" PARENT_SCOPE)
endfunction()
