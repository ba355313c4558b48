#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Configures and builds Fernwell in Release into build/ (or $FERNWELL_BUILD_DIR).
#   scripts/build.sh [target…]     default: the plug-ins (VST3, LV2, CLAP, Standalone), their factory presets and the renderer
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
juce_dir="${FERNWELL_JUCE_DIR:-$HOME/.cache/fernwell/juce}"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERNWELL_JUCE_DIR="$juce_dir"
fi

if [ "$#" -eq 0 ]; then
    set -- Fernwell_VST3 Fernwell_LV2 Fernwell_CLAP Fernwell_Standalone fernwell-render FernwellVst3Presets
fi

cmake --build "$build" --target "$@"
