# Sanitizers apply to everything, JUCE included, so that instrumented and plain code never mix.
if(PELLORY_SANITIZE AND PELLORY_TSAN)
    message(FATAL_ERROR "PELLORY_SANITIZE and PELLORY_TSAN cannot be combined")
endif()
if(PELLORY_FUZZ AND (PELLORY_SANITIZE OR PELLORY_TSAN))
    message(FATAL_ERROR "PELLORY_FUZZ brings its own sanitizers")
endif()
if(PELLORY_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PELLORY_FUZZ needs clang (CC=clang CXX=clang++), whose libFuzzer it links")
endif()

if(PELLORY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(PELLORY_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# libFuzzer's coverage hooks everywhere, JUCE included (its JSON and zip readers are fuzzed
# through the hub's code); only the fuzz programs link the fuzzer's main.
if(PELLORY_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
