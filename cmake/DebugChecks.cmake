# Debug builds: a failed jassert goes through a hook (cmake/juce/AssertionHook.h), so that the test
# programs fail on it instead of only logging it. The header comes first in every C++ file,
# before any forced include that reaches JUCE.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(PELLORY_ASSERTION_HOOK=1)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/juce/AssertionHook.h>")
endif()
