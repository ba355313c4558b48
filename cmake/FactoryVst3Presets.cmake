# SPDX-License-Identifier: AGPL-3.0-or-later
# The factory presets as VST3 preset files, built with everything else into
# build/vst3-presets: the factory-presets program writes the state block the
# plug-in saves with each preset, and the host tool hands each block to the
# built VST3, through JUCE's VST3 hosting, and keeps the preset file the VST3
# client gives back, which is what a VST3 host itself saves. The plug-in
# instances both programs create write their preset files into the build tree.

set (FERNWELL_VST3_PRESETS_DIR "${CMAKE_BINARY_DIR}/vst3-presets")
set (_fernwell_preset_states "${CMAKE_BINARY_DIR}/factory-preset-states")
set (_fernwell_presets_env
     "HOME=${CMAKE_BINARY_DIR}/factory-presets-home"
     "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/factory-presets-home/.local/share")

add_custom_command (
    OUTPUT "${CMAKE_BINARY_DIR}/vst3-presets.stamp"
    COMMAND "${CMAKE_COMMAND}" -E env ${_fernwell_presets_env}
            "$<TARGET_FILE:fernwell-factory-presets>" states "${_fernwell_preset_states}"
    COMMAND "${CMAKE_COMMAND}" -E env ${_fernwell_presets_env}
            "$<TARGET_FILE:fernwell-plugin-host>" vst3-presets "$<TARGET_FILE_DIR:Fernwell>/VST3/Fernwell.vst3"
            "${_fernwell_preset_states}" "${FERNWELL_VST3_PRESETS_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/vst3-presets.stamp"
    DEPENDS fernwell-factory-presets fernwell-plugin-host Fernwell_VST3
    COMMENT "Writing the factory presets as VST3 preset files"
    VERBATIM)

add_custom_target (FernwellVst3Presets ALL DEPENDS "${CMAKE_BINARY_DIR}/vst3-presets.stamp")

install (DIRECTORY "${FERNWELL_VST3_PRESETS_DIR}/"
         DESTINATION share/vst3/presets/Brisquel/Fernwell
         COMPONENT presets
         FILES_MATCHING PATTERN "*.vstpreset")
