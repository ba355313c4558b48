#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The VST3 preset files the build writes (fernwell-factory-presets vst3, no
# host involved) against the files the built VST3's own client gives a host
# that saves each factory preset (fernwell-plugin-host vst3-presets): the
# same files, byte for byte.
#
#   vst3_preset_files_check.sh FACTORY_PRESETS_TOOL HOST_TOOL BUNDLE.vst3 PRESET_FOLDER
#
# Runs under a temporary home: the plug-in writes its preset files there.
set -uo pipefail

usage="usage: vst3_preset_files_check.sh FACTORY_PRESETS_TOOL HOST_TOOL BUNDLE.vst3 PRESET_FOLDER"
factory_tool="${1:?$usage}"
host_tool="${2:?$usage}"
bundle="$(realpath "${3:?$usage}")"
built="$(realpath "${4:?$usage}")"

work="$(mktemp -d /tmp/fernwell-vst3-files.XXXXXX)"
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/private_home.sh"
use_private_home "$work/home"

"$factory_tool" states "$work/states" && "$host_tool" vst3-presets "$bundle" "$work/states" "$work/from-host" \
    || { echo "FAIL the host route wrote no preset files"; exit 1; }

failures=0
compared=0
for file in "$work/from-host"/*.vstpreset; do
    name="$(basename "$file")"
    compared=$((compared + 1))
    if cmp "$file" "$built/$name"; then
        echo "PASS $name"
    else
        echo "FAIL $name differs from the VST3 client's file"
        failures=$((failures + 1))
    fi
done
built_count=$(find "$built" -maxdepth 1 -name '*.vstpreset' | wc -l)
[ "$compared" -gt 0 ] && [ "$built_count" -eq "$compared" ] \
    || { echo "FAIL the client gave $compared files, the build wrote $built_count"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
