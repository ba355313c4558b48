#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# scripts/install.sh --uninstall in a home laid out as an install leaves it:
# Fernwell's files and the presets folders go once empty, while the folders
# hosts and shells look in stay, and so does anything of another maker's.
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d /tmp/fernwell-uninstall.XXXXXX)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

installed_home() {   # installed_home HOME [OTHER-FILE…]: what install.sh leaves, and other files
    local home="$1"
    shift
    mkdir -p "$home/.vst3/Fernwell.vst3/Contents" "$home/.lv2/Fernwell.lv2" "$home/.clap" "$home/.local/bin" \
             "$home/.vst3/presets/Brisquel/Fernwell"
    touch "$home/.clap/Fernwell.clap" "$home/.local/bin/fernwell" "$home/.local/bin/fernwell-render" "$home/.vst3/presets/Brisquel/Fernwell/Hall.vstpreset"
    for other in "$@"; do mkdir -p "$(dirname "$home/$other")"; touch "$home/$other"; done
}

# case | other files in the home | paths that must be gone | paths that must stay
cases="alone||.vst3/presets .vst3/Fernwell.vst3 .lv2/Fernwell.lv2 .clap/Fernwell.clap .local/bin/fernwell .local/bin/fernwell-render|.vst3 .lv2 .clap .local/bin
another maker's presets|.vst3/presets/Other/Verb/A.vstpreset|.vst3/presets/Brisquel|.vst3/presets/Other/Verb/A.vstpreset
another of our plug-ins' presets|.vst3/presets/Brisquel/Other/B.vstpreset|.vst3/presets/Brisquel/Fernwell|.vst3/presets/Brisquel/Other/B.vstpreset
other programs and plug-ins|.local/bin/tool .vst3/Other.vst3/x .lv2/other.lv2/manifest.ttl .clap/Other.clap|.vst3/presets|.local/bin/tool .vst3/Other.vst3/x .lv2/other.lv2/manifest.ttl .clap/Other.clap"

while IFS='|' read -r name others gone stay; do
    home="$work/$(echo "$name" | tr -c 'a-z\n' '-')"
    # shellcheck disable=SC2086
    installed_home "$home" $others
    output=$(env -i PATH=/usr/bin:/bin HOME="$home" bash "$repo/scripts/install.sh" --uninstall 2>&1) \
        || { fail "$name: install.sh --uninstall failed: $output"; continue; }
    problems=""
    for path in $gone; do [ ! -e "$home/$path" ] || problems+=" $path is left;"; done
    for path in $stay; do [ -e "$home/$path" ] || problems+=" $path was removed;"; done
    [ -z "$problems" ] && echo "PASS $name" || fail "$name:$problems"
done <<< "$cases"

[ "$failures" -eq 0 ]
