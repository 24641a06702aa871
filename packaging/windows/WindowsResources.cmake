# The Windows program's manifest (administrator rights, common controls 6) and its icon, drawn
# from the same picture as the Linux desktop icon.
find_program(PELLORY_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(PELLORY_IMAGEMAGICK NAMES convert-im6.q16 convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

function(pellory_add_windows_resources target)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/windows-resources")
    set(picture "${PROJECT_SOURCE_DIR}/packaging/linux/pellory.svg")
    set(PELLORY_ICON "${out}/pellory.ico")
    set(PELLORY_MANIFEST "${out}/Pellory.manifest")
    set(PELLORY_FILE_VERSION "${PROJECT_VERSION}.0")

    set(sizes 16 24 32 48 64 256)
    set(pngs)
    set(render)
    foreach(size IN LISTS sizes)
        list(APPEND pngs "${out}/icon-${size}.png")
        list(APPEND render COMMAND ${PELLORY_RSVG_CONVERT} -w ${size} -h ${size} -o "${out}/icon-${size}.png" "${picture}")
    endforeach()

    add_custom_command(OUTPUT "${PELLORY_ICON}"
        ${render}
        COMMAND ${PELLORY_IMAGEMAGICK} ${pngs} "${PELLORY_ICON}"
        DEPENDS "${picture}"
        COMMENT "Drawing the Windows icon"
        VERBATIM)

    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/Pellory.manifest" "${PELLORY_MANIFEST}" @ONLY)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/Pellory.rc.in" "${out}/Pellory.rc" @ONLY)
    set_source_files_properties("${out}/Pellory.rc" PROPERTIES OBJECT_DEPENDS "${PELLORY_ICON};${PELLORY_MANIFEST}")
    target_sources(${target} PRIVATE "${out}/Pellory.rc" "${PELLORY_ICON}")
endfunction()
