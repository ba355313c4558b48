#!/usr/bin/env bash
# The whole test suite, from a fresh Debian 12 machine: set-up (packages,
# JUCE, browser), a Release build of everything the tests use, then each test
# stage in turn. Prints each stage's time; exits non-zero when any test fails.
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

stage "build (Release)"
"$repo/scripts/build.sh" all
stage_done

stage "C++ unit, renderer and host tests (ctest)"
# A private HOME keeps every test away from the real presets folder.
test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
HOME="$test_home" XDG_DATA_HOME="$test_home/.local/share" \
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 --timeout 600
stage_done

if [ -x "$repo/tests/web/run.sh" ]; then
    stage "page tests in headless Chromium"
    "$repo/tests/web/run.sh"
    stage_done
fi

echo
echo "=== all stages passed in $(( $(date +%s) - total_start )) s"
