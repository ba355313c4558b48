#!/usr/bin/env bash
# The test suite, from a fresh Debian 12 machine: set-up (packages, JUCE,
# browser), a Release build of the plug-in formats, then each test stage in
# turn. Prints each stage's time; exits non-zero when any test fails.
#
# The C++ suites under tests/ (unit, renderer, editor window, host
# validation, sanitizers) build with CMake and run with ctest; they join this
# script once each has been brought up on a clean machine.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
export FERNWELL_BUILD_DIR="$build"

stage_start=0
stage() {
    stage_name="$1"
    stage_start=$(date +%s)
    echo
    echo "=== $stage_name"
}
stage_done() {
    echo "=== $stage_name: $(( $(date +%s) - stage_start )) s"
}

total_start=$(date +%s)

stage "set-up"
"$repo/scripts/setup.sh" --tests >/dev/null
stage_done

stage "build (Release): the plug-in formats"
"$repo/scripts/build.sh" Fernwell_VST3 Fernwell_LV2 Fernwell_Standalone
stage_done

stage "page tests in headless Chromium"
"$repo/tests/web/run.sh"
stage_done

echo
echo "=== all stages passed in $(( $(date +%s) - total_start )) s"
