# Debian's source packages, unpacked once per build tree under mingw-deps/, at pinned versions
# (apt-get source checks them against the archive's signed index).
set(PELLORY_MINGW_DEPS "${CMAKE_BINARY_DIR}/mingw-deps")

set(PELLORY_SOURCE_VERSION_libpng1.6 "1.6.39-2+deb12u5")
set(PELLORY_SOURCE_VERSION_libjpeg-turbo "1:2.1.5-2")
set(PELLORY_SOURCE_VERSION_cpp-httplib "0.11.4+ds-1+deb12u1")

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
