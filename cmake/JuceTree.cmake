# SPDX-License-Identifier: AGPL-3.0-or-later
# Where JUCE comes from. scripts/setup.sh unpacks Debian's JUCE 8 source
# package into ~/.cache/fernwell/juce; any other JUCE 8 tree (an upstream
# checkout on macOS, for the Audio Unit) can be given with
#   -DFERNWELL_JUCE_DIR=/path/to/JUCE
set (FERNWELL_JUCE_DIR "$ENV{HOME}/.cache/fernwell/juce" CACHE PATH "Path to a JUCE 8 source tree")

if (NOT EXISTS "${FERNWELL_JUCE_DIR}/CMakeLists.txt")
    message (FATAL_ERROR
        "No JUCE tree at '${FERNWELL_JUCE_DIR}'.\n"
        "Run scripts/setup.sh, or pass -DFERNWELL_JUCE_DIR=/path/to/JUCE (JUCE 8).")
endif()

file (STRINGS "${FERNWELL_JUCE_DIR}/CMakeLists.txt" _juce_project_line REGEX "project *\\(JUCE VERSION")
string (REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" FERNWELL_JUCE_VERSION "${_juce_project_line}")

if (NOT FERNWELL_JUCE_VERSION MATCHES "^8\\.")
    message (FATAL_ERROR "Fernwell needs JUCE 8; '${FERNWELL_JUCE_DIR}' is JUCE ${FERNWELL_JUCE_VERSION}")
endif()

set (FERNWELL_JUCE_JS_DIR "${FERNWELL_JUCE_DIR}/modules/juce_gui_extra/native/javascript")
message (STATUS "Fernwell: JUCE ${FERNWELL_JUCE_VERSION} from ${FERNWELL_JUCE_DIR}")
