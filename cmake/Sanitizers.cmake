# SPDX-License-Identifier: AGPL-3.0-or-later
# FERNWELL_SANITIZER selects one sanitizer configuration, and
# FERNWELL_BUILD_FUZZERS adds libFuzzer's coverage instrumentation. Both set
# their flags for every target, JUCE included: a sanitizer only sees what was
# compiled with it, and libFuzzer only steers by edges it can count.
#
#   address   AddressSanitizer + UndefinedBehaviorSanitizer
#   thread    ThreadSanitizer
#   realtime  RealtimeSanitizer (clang 20 or newer; best in Debug)
#
# Each configuration compiles JUCE again, so scripts/sanitizers.sh builds only
# the test targets it runs in these folders, never the plug-in formats, and
# uses RelWithDebInfo (or Debug for realtime): Release adds -flto through
# juce_recommended_lto_flags, which only slows a sanitizer link down.

set (_fernwell_san_flags "")

if (FERNWELL_SANITIZER STREQUAL "")
    # nothing
elseif (FERNWELL_SANITIZER STREQUAL "address")
    # Undefined behaviour stops the run like a memory error does; a report
    # that scrolls past in a passing test run is a report nobody reads.
    set (_fernwell_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif (FERNWELL_SANITIZER STREQUAL "thread")
    set (_fernwell_san_flags -fsanitize=thread)
elseif (FERNWELL_SANITIZER STREQUAL "realtime")
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
        message (FATAL_ERROR "FERNWELL_SANITIZER=realtime needs clang 20 or newer (e.g. CXX=clang++-22)")
    endif()
    set (_fernwell_san_flags -fsanitize=realtime)
else()
    message (FATAL_ERROR "Unknown FERNWELL_SANITIZER '${FERNWELL_SANITIZER}' (use address, thread or realtime)")
endif()

if (FERNWELL_BUILD_FUZZERS)
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message (FATAL_ERROR "FERNWELL_BUILD_FUZZERS needs clang with libFuzzer (e.g. CXX=clang++-22)")
    endif()

    if (FERNWELL_SANITIZER STREQUAL "thread" OR FERNWELL_SANITIZER STREQUAL "realtime")
        message (FATAL_ERROR "The fuzz targets run with FERNWELL_SANITIZER=address (or none), not '${FERNWELL_SANITIZER}'")
    endif()

    # The fuzz executables add -fsanitize=fuzzer themselves (tests/sanitizers/fuzz/CMakeLists.txt);
    # everything else only gets the instrumentation, so the unit tests keep
    # their own main(). JUCE's assertions are off, as in the plug-in that
    # ships: in a debug build a jassert on hostile input (invalid UTF-8, a
    # value outside a range that the code then limits) would only log, and
    # the fuzzer is after what really happens in a release build.
    list (APPEND _fernwell_san_flags -fsanitize=fuzzer-no-link)
    add_compile_definitions (JUCE_DISABLE_ASSERTIONS=1 FERNWELL_FUZZING_BUILD=1)
endif()

if (NOT _fernwell_san_flags)
    return()
endif()

# Frame pointers and line tables give readable stacks at little cost; full
# debug information is left to the build type.
list (APPEND _fernwell_san_flags -fno-omit-frame-pointer)

if (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    list (APPEND _fernwell_san_flags -gline-tables-only)
endif()

add_compile_options (${_fernwell_san_flags})
add_link_options (${_fernwell_san_flags})

if (FERNWELL_SANITIZER)
    add_compile_definitions (FERNWELL_SANITIZER_BUILD=1)
endif()

message (STATUS "Fernwell: sanitizer flags ${_fernwell_san_flags}")
