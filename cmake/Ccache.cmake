# SPDX-License-Identifier: AGPL-3.0-or-later
# Compile through ccache when it is installed. The cache lives outside the
# repository (ccache's own default, or CCACHE_DIR), so a fresh clone on the
# same machine rebuilds from a warm cache.
find_program (FERNWELL_CCACHE ccache)

if (FERNWELL_CCACHE)
    # base_dir makes paths inside the source tree relative, so sibling build
    # folders (build/, build-asan/, ...) share cache entries; without hashing
    # the working directory, Debug builds share them too. A one-line
    # launcher script carries it, because JUCE hands the launcher on to its
    # own helper build as a single path.
    set (_launcher "${CMAKE_BINARY_DIR}/ccache-launcher")
    file (WRITE "${_launcher}"
          "#!/bin/sh\nCCACHE_BASEDIR='${CMAKE_SOURCE_DIR}' CCACHE_NOHASHDIR=1 exec '${FERNWELL_CCACHE}' \"$@\"\n")
    file (CHMOD "${_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set (CMAKE_C_COMPILER_LAUNCHER "${_launcher}")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${_launcher}")
endif()
