# Sanitizer builds instrument everything compiled here, the framework included:
# "address" is AddressSanitizer with UndefinedBehaviorSanitizer, "thread" is ThreadSanitizer.
set(ORVANE_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE ORVANE_SANITIZE PROPERTY STRINGS "" address thread)
if(ORVANE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize=vptr)
    add_link_options(-fsanitize=address,undefined)
elseif(ORVANE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT ORVANE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ORVANE_SANITIZE must be empty, address or thread")
endif()

if(ORVANE_SANITIZE)
    set(ORVANE_LTO OFF)
endif()
