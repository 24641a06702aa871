# Sanitizers apply to everything, JUCE included, so that instrumented and plain code never mix.
if(PELLORY_SANITIZE AND PELLORY_TSAN)
    message(FATAL_ERROR "PELLORY_SANITIZE and PELLORY_TSAN cannot be combined")
endif()

if(PELLORY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(PELLORY_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
