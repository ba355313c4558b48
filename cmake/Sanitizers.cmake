# FERNWELL_SANITIZER selects one sanitizer configuration. Each compiles JUCE
# again, so the CI scripts build only the test targets in these folders, never
# the plug-in formats or the web view.
#   address   AddressSanitizer + UndefinedBehaviorSanitizer
#   thread    ThreadSanitizer
#   realtime  RealtimeSanitizer (clang 22 or newer; best in Debug)
if (FERNWELL_SANITIZER STREQUAL "")
    return()
elseif (FERNWELL_SANITIZER STREQUAL "address")
    set (_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif (FERNWELL_SANITIZER STREQUAL "thread")
    set (_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif (FERNWELL_SANITIZER STREQUAL "realtime")
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
        message (FATAL_ERROR "FERNWELL_SANITIZER=realtime needs clang 20 or newer (e.g. CXX=clang++-22)")
    endif()
    set (_flags -fsanitize=realtime -fno-omit-frame-pointer)
else()
    message (FATAL_ERROR "Unknown FERNWELL_SANITIZER '${FERNWELL_SANITIZER}' (use address, thread or realtime)")
endif()

add_compile_options (${_flags})
add_link_options (${_flags})
add_compile_definitions (FERNWELL_SANITIZER_BUILD=1)
message (STATUS "Fernwell: sanitizer configuration '${FERNWELL_SANITIZER}'")
