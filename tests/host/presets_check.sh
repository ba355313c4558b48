#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The factory presets as hosts offer them in their own preset menus.
#
#   presets_check.sh HOST_TOOL BUNDLE.lv2
#   presets_check.sh HOST_TOOL BUNDLE.vst3 PRESET_FOLDER
#
# HOST_TOOL is fernwell-plugin-host: it loads every preset into the plug-in
# as a host does (the LV2's through LV2 hosting and lilv's state API, the
# VST3's preset files through the VST3 client) and checks the name and the
# eight values the plug-in then reports against its own factory preset files.
# For the LV2, lv2info (lilv's own tool) must also list every factory preset
# by its name, and nothing else.
#
# Runs under a temporary home: the plug-in writes its preset files there.
set -uo pipefail

host_tool="${1:?usage: presets_check.sh HOST_TOOL BUNDLE [PRESET_FOLDER]}"
bundle="$(realpath "${2:?usage: presets_check.sh HOST_TOOL BUNDLE [PRESET_FOLDER]}")"
preset_folder="${3:-}"

work="$(mktemp -d /tmp/fernwell-presets.XXXXXX)"
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/private_home.sh"
use_private_home "$work/home"

failures=0

if [ -n "$preset_folder" ]; then
    "$host_tool" check-presets "$bundle" "$preset_folder" || failures=$((failures + 1))
    exit "$failures"
fi

"$host_tool" check-presets "$bundle" || failures=$((failures + 1))

factory="$XDG_DATA_HOME/Fernwell/Presets/Factory"
uri="$(sed -n 's/^<\([^>]*\)>[[:space:]]*$/\1/p' "$bundle/manifest.ttl" | sed -n 1p)"

# lv2info prints "Presets:" and then one label per line, indented, up to an
# empty line.
listed="$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri" 2>/dev/null \
          | awk '/^[[:space:]]*Presets:/ { inside = 1; sub(/^[[:space:]]*Presets:[[:space:]]*/, ""); if ($0 != "") print; next }
                 inside && /^[[:space:]]*$/ { inside = 0 }
                 inside { sub(/^[[:space:]]+/, ""); if ($0 != "") print }' | LC_ALL=C sort)"
expected="$(find "$factory" -maxdepth 1 -name '*.json' -printf '%f\n' 2>/dev/null | sed 's/\.json$//' | LC_ALL=C sort)"

if [ -n "$expected" ] && [ "$listed" = "$expected" ]; then
    echo "PASS lv2info: lists the $(printf '%s\n' "$listed" | wc -l) factory presets by name"
else
    echo "FAIL lv2info: the presets it lists differ from the factory presets"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$listed") | sed 's/^/    /'
    failures=$((failures + 1))
fi

exit "$failures"
