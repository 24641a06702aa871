# Debian's source packages, unpacked once per build tree under mingw-deps/.
set(PELLORY_MINGW_DEPS "${CMAKE_BINARY_DIR}/mingw-deps")

# Sets out_var to the unpacked source tree of the package.
function(pellory_debian_source package out_var)
    set(stamp "${PELLORY_MINGW_DEPS}/${package}/source.stamp")

    if(NOT EXISTS "${stamp}")
        message(STATUS "Fetching Debian's source package ${package}")
        execute_process(
            COMMAND bash "${PROJECT_SOURCE_DIR}/cmake/windows/debian-source.sh" ${package}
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
