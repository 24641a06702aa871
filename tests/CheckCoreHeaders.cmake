# Fails when code of the core library includes a GUI module header.
file(GLOB_RECURSE core_files
    ${SOURCE_DIR}/server/*.h ${SOURCE_DIR}/server/*.cpp
    ${SOURCE_DIR}/controller/*.h ${SOURCE_DIR}/controller/*.cpp
    ${SOURCE_DIR}/installer/*.h ${SOURCE_DIR}/installer/*.cpp
    ${SOURCE_DIR}/app/Language.h ${SOURCE_DIR}/app/Language.cpp
    ${SOURCE_DIR}/app/UiStrings.h ${SOURCE_DIR}/app/UiStrings.cpp)

set(offenders "")
foreach(f IN LISTS core_files)
    file(STRINGS ${f} hits REGEX "#[ \t]*include[ \t]*[<\"](juce_graphics|juce_gui_basics|juce_gui_extra)")
    if(hits)
        list(APPEND offenders "${f}")
    endif()
endforeach()

if(offenders)
    message(FATAL_ERROR "GUI headers included by core code: ${offenders}")
endif()
list(LENGTH core_files n)
message(STATUS "${n} core files, none includes a GUI header")
