# Warnings for the project's own code, and warnings as errors for its own sources only.
#
# The framework's module sources compiled into our targets and the VST3 SDK are not ours to
# fix: their headers are included as system headers (GCC stays quiet about them) and their
# sources never get -Werror.

add_library(orvane_warnings INTERFACE)
target_link_libraries(orvane_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(orvane_warnings INTERFACE -Wall -Wextra)
target_include_directories(orvane_warnings SYSTEM INTERFACE
    "${JUCE_MODULES_DIR}"
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")

# Gives a target the warning set, and -Werror to each of its sources that lives in the source
# tree (generated files in the build folder and the framework's sources are left alone).
# Call it after the target's sources are all added, from the folder that defines it.
function(orvane_own_warnings target)
    target_link_libraries(${target} PRIVATE orvane_warnings)
    if(NOT ORVANE_WARNINGS_AS_ERRORS)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" in_tree)
        string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
        if(in_tree EQUAL 0 AND NOT in_build EQUAL 0)
            get_source_file_property(options "${source}" COMPILE_OPTIONS)
            if(NOT "-Werror" IN_LIST options)
                set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS -Werror)
            endif()
        endif()
    endforeach()
endfunction()
