#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The whole test suite, from a fresh Debian 12 machine: set-up (packages,
# JUCE, browser, clang for the sanitizers), one Release build of everything
# the Release stages test, then each stage in turn. Prints each stage's time;
# exits non-zero when any test fails.
#
#   unit       the processor, engine, presets, state and editor plumbing (GoogleTest)
#   render     fernwell-render: its decisions and its command line as a user meets it
#   page       the page in headless Chromium against JUCE's real bridge files
#   gui        the real editor and the Standalone in windows under Xvfb
#   host       the built VST3 and LV2 loaded through JUCE's hosting, and the LV2 in jalv
#   package    the Debian package: lintian, installed in a clean Debian 12 root and
#              on this machine, checked, and purged again
#   daw        the built LV2 and VST3 in headless Ardour sessions: export, reload, presets
#   sanitizers ASan+UBSan unit tests, TSan concurrency tests, RTSan audio path, fuzzing
#
# Only when named:
#   debian13   the package for Debian 13, built in a clean Debian 13 root
#              (scripts/package-in-root.sh), installed in a fresh one, checked as
#              the package stage checks it, and Ardour 8's sessions on it
#
#   scripts/test.sh [stage…]      default: every stage above the opt-in ones, in that order
#
# The set-up installs what the stages named need (scripts/setup.sh --stage=…),
# and for the default run what every stage needs.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
export FERNWELL_BUILD_DIR="$build"

all_stages=(unit render page gui host package daw sanitizers)
opt_in_stages=(debian13)
stages=("$@")
[ "${#stages[@]}" -gt 0 ] || stages=("${all_stages[@]}")

for stage in "${stages[@]}"; do
    [[ " ${all_stages[*]} ${opt_in_stages[*]} " == *" $stage "* ]] \
        || { echo "test.sh: unknown stage '$stage' (${all_stages[*]}; when named: ${opt_in_stages[*]})" >&2; exit 2; }
done

stage_name=""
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

ctest_label() {
    ctest --test-dir "$build" --no-tests=error --output-on-failure -L "$1"
}

debug_host_validation() {
    local debug="${FERNWELL_DEBUG_BUILD_DIR:-$repo/build-debug}"
    if [ ! -f "$debug/build.ninja" ]; then
        cmake -S "$repo" -B "$debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
              -DFERNWELL_BUILD_BENCHMARKS=OFF -DFERNWELL_JUCE_DIR="${FERNWELL_JUCE_DIR:-$HOME/.cache/fernwell/juce}" >/dev/null
    fi
    cmake --build "$debug" --target Fernwell_VST3 Fernwell_LV2 fernwell-plugin-host
    ctest --test-dir "$debug" --no-tests=error --output-on-failure -R '^host[.]validate[.]'
}

total_start=$(date +%s)

# The stages named get what they need and no more; the whole suite, everything.
setup_options=(--tests --clang)
if [ "$#" -gt 0 ]; then
    setup_options=()
    for s in "${stages[@]}"; do setup_options+=("--stage=$s"); done
fi
stage "set-up"
"$repo/scripts/setup.sh" "${setup_options[@]}" >/dev/null
stage_done

stage "build (Release): plug-in formats, renderer, test programs, host tool"
"$repo/scripts/build.sh" all
stage_done

for s in "${stages[@]}"; do
    case "$s" in
        unit)       stage "unit tests";                          ctest_label unit ;;
        render)     stage "renderer tests";                      ctest_label render ;;
        page)       stage "page tests in headless Chromium";     "$repo/tests/page/run.sh" ;;
        gui)        stage "editor windows under Xvfb";           ctest_label gui ;;
        host)       stage "host validation (Release: VST3, LV2, jalv)"; ctest_label host
                    stage_done
                    # JUCE compiles its leak detector only into Debug builds.
                    stage "host validation (Debug: the bundles and JUCE's leak detector)"
                    debug_host_validation ;;
        package)    stage "Debian package: lintian, clean-root and system install, purge"
                    # The README's own lines build the package (the clean root
                    # runs the ones that install it).
                    build_lines=$("$repo/tests/package/readme_package_block.sh" build)
                    deb=$(cd "$repo" && bash -euo pipefail -c "$build_lines" | tail -n 1)
                    "$repo/tests/package/install_test.sh" "$deb" ;;
        daw)        stage "Ardour sessions (LV2, VST3)";         ctest_label daw ;;
        sanitizers) stage "sanitizers and fuzzing";              "$repo/scripts/sanitizers.sh" asan tsan rtsan fuzz ;;
        debian13)   stage "Debian 13: the package built in a clean root, installed in a fresh one, Ardour 8's sessions"
                    deb=$("$repo/scripts/package-in-root.sh" 13)
                    "$repo/tests/package/clean_root_test.sh" trixie "$deb" "$build/tests/debian13/artefacts" \
                        "${FERNWELL_CACHE:-$HOME/.cache/fernwell}/release-roots/trixie" --daw ;;
    esac
    stage_done
done

echo
echo "=== all stages passed in $(( $(date +%s) - total_start )) s"
