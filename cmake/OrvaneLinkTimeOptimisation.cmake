# The shipped code links this to follow ORVANE_LTO (off in sanitizer builds).
add_library(orvane_lto_flags INTERFACE)
if(ORVANE_LTO)
    target_link_libraries(orvane_lto_flags INTERFACE juce::juce_recommended_lto_flags)
endif()
