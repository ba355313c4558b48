# SPDX-License-Identifier: AGPL-3.0-or-later
# The factory presets as VST3 preset files, built with everything else into
# build/vst3-presets: the factory-presets program loads each preset into the
# plug-in's processor and writes the file the plug-in's VST3 client would give
# a host that saves it (tools/factory-presets/Vst3PresetFile.h), so neither a
# host nor the built VST3 takes part. The processor writes its preset files
# into the build tree.

set (FERNWELL_VST3_PRESETS_DIR "${CMAKE_BINARY_DIR}/vst3-presets")
set (_fernwell_presets_env
     "HOME=${CMAKE_BINARY_DIR}/factory-presets-home"
     "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/factory-presets-home/.local/share")

add_custom_command (
    OUTPUT "${CMAKE_BINARY_DIR}/vst3-presets.stamp"
    COMMAND "${CMAKE_COMMAND}" -E env ${_fernwell_presets_env}
            "$<TARGET_FILE:fernwell-factory-presets>" vst3 "${FERNWELL_VST3_PRESETS_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/vst3-presets.stamp"
    DEPENDS fernwell-factory-presets
    COMMENT "Writing the factory presets as VST3 preset files"
    VERBATIM)

add_custom_target (FernwellVst3Presets ALL DEPENDS "${CMAKE_BINARY_DIR}/vst3-presets.stamp")

install (DIRECTORY "${FERNWELL_VST3_PRESETS_DIR}/"
         DESTINATION share/vst3/presets/Brisquel/Fernwell
         COMPONENT presets
         FILES_MATCHING PATTERN "*.vstpreset")
