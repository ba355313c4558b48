# SPDX-License-Identifier: AGPL-3.0-or-later
# Every binary that ships, and the test programs that show the editor, names
# the libraries it opens at run time by their versioned sonames: a name
# without a version only resolves where the -dev packages are installed.
# Reads the Release build in place; labelled "host" with the other tests of
# the built bundles.

if (NOT TARGET Fernwell_Standalone)
    return()
endif()

set (_fernwell_artefacts "$<TARGET_FILE_DIR:Fernwell>")
set (_fernwell_binaries
    "$<TARGET_FILE:Fernwell_Standalone>"
    "${_fernwell_artefacts}/VST3/Fernwell.vst3"
    "${_fernwell_artefacts}/LV2/Fernwell.lv2")

if (TARGET Fernwell_CLAP)
    list (APPEND _fernwell_binaries "$<TARGET_FILE:Fernwell_CLAP>")
endif()

foreach (_target fernwell-render fernwell-plugin-host fernwell_editor_window fernwell_unit_tests)
    if (TARGET ${_target})
        list (APPEND _fernwell_binaries "$<TARGET_FILE:${_target}>")
    endif()
endforeach()

add_test (NAME host.versioned_library_names
          COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/versioned_library_names.sh" ${_fernwell_binaries})
set_tests_properties (host.versioned_library_names PROPERTIES
    LABELS host
    TIMEOUT 120)

# Each Linux plug-in binary exports only what hosts, JUCE's build-time
# manifest writers and the web view's helper process look up by name.
add_test (NAME host.exported_symbols.vst3
          COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/exported_symbols.sh"
                  "${_fernwell_artefacts}/VST3/Fernwell.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux/Fernwell.so"
                  GetPluginFactory ModuleEntry ModuleExit juce_gtkWebkitMain)
add_test (NAME host.exported_symbols.lv2
          COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/exported_symbols.sh"
                  "${_fernwell_artefacts}/LV2/Fernwell.lv2/libFernwell.so"
                  lv2_descriptor lv2ui_descriptor juce_gtkWebkitMain)
set_tests_properties (host.exported_symbols.vst3 host.exported_symbols.lv2 PROPERTIES
    LABELS host
    TIMEOUT 60)

if (TARGET Fernwell_CLAP)
    add_test (NAME host.exported_symbols.clap
              COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/exported_symbols.sh"
                      "$<TARGET_FILE:Fernwell_CLAP>" clap_entry juce_gtkWebkitMain)
    set_tests_properties (host.exported_symbols.clap PROPERTIES
        LABELS host
        TIMEOUT 60)
endif()
