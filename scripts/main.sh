#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main job, from a fresh Debian 12 machine to a rendered reverb:
# set-up (packages and JUCE, only what is missing), a Release build, the
# plug-ins installed for this user, and the bundled sample rendered through a
# factory preset into out/.
#   scripts/main.sh [PRESET]      default preset: "Hall - Cathedral"
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-Hall - Cathedral}"
build="${FERNWELL_BUILD_DIR:-$repo/build}"

"$repo/scripts/setup.sh" >/dev/null
"$repo/scripts/build.sh"
"$repo/scripts/install.sh"

renderer="$build/Renderer/fernwell-render"
input="$repo/samples/dry-voice-clicks.wav"
mkdir -p "$repo/out"
slug=$(echo "$preset" | tr 'A-Z' 'a-z' | tr -cs 'a-z0-9' '-' | sed 's/-*$//')
output="$repo/out/sample-$slug.wav"
plot="$repo/out/sample-$slug.png"

"$renderer" "$input" "$output" --preset "$preset" --plot "$plot"
echo "Rendered $input through \"$preset\" into $output (plot: $plot)"
