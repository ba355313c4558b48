#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Configures and builds Fernwell in Release into build/ (or $FERNWELL_BUILD_DIR).
#   scripts/build.sh [target…]     default: the plug-ins (VST3, LV2, CLAP, Standalone), their factory presets and the renderer
#   scripts/build.sh --configure   configure only (as the default build would)
#
# A build folder that the default build configures holds what ships and
# nothing else: the tests, the benchmarks and the test host are left out.
# Naming targets (scripts/test.sh builds `all`) configures them in, in a new
# build folder or in one the default build made.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
juce_dir="${FERNWELL_JUCE_DIR:-$HOME/.cache/fernwell/juce}"

configure_only=0
if [ "${1:-}" = "--configure" ]; then
    configure_only=1
    shift
fi

tests=OFF
[ "$#" -eq 0 ] || tests=ON

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERNWELL_JUCE_DIR="$juce_dir" \
          -DFERNWELL_BUILD_TESTS="$tests" -DFERNWELL_BUILD_BENCHMARKS="$tests"
elif [ "$tests" = ON ] && grep -x 'FERNWELL_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt" > /dev/null; then
    cmake -B "$build" -DFERNWELL_BUILD_TESTS=ON -DFERNWELL_BUILD_BENCHMARKS=ON
fi

[ "$configure_only" -eq 0 ] || exit 0

if [ "$#" -eq 0 ]; then
    set -- Fernwell_VST3 Fernwell_LV2 Fernwell_CLAP Fernwell_Standalone fernwell-render FernwellVst3Presets
fi

cmake --build "$build" --target "$@"
