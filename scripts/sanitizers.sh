#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds and runs the sanitizer and fuzz stages with clang 22, building only
# the targets each stage runs:
#
#   asan    the C++ unit tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   fuzz    the libFuzzer targets, in the same configuration as asan: the
#           inputs that once failed, then a fixed number of fresh inputs each,
#           under a time cap
#   tsan    the Concurrency* test suites under ThreadSanitizer
#   rtsan   the real-time tests under RealtimeSanitizer (Debug)
#
# Each configuration compiles JUCE once more, which is most of a cold run's
# time; asan and fuzz therefore share build-asan/ (ASan + UBSan + libFuzzer's
# coverage instrumentation), tsan and rtsan have build-tsan/ and build-rtsan/.
#
#   scripts/sanitizers.sh [asan|tsan|rtsan|fuzz]...     default: all four
#
# Environment:
#   FERNWELL_BUILD_ROOT     where build-asan/, build-tsan/, build-rtsan/ go (default: the repository)
#   FERNWELL_FUZZ_RUNS      inputs per fuzz target (default 100000; the
#                           preset-name target runs a tenth of it, since each
#                           of its inputs is up to sixteen file operations)
#   FERNWELL_FUZZ_SECONDS   time cap per fuzz target in seconds (default 600);
#                           a target that reaches it before its run count fails
#   FERNWELL_FUZZ_SEED      libFuzzer's random seed (default 1, so that a CI
#                           run is repeatable; pass another to explore anew)
#   FERNWELL_CMAKE_ARGS     extra arguments for every configure step
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs (default 2: the machines this runs
#                           on have two cores, and ninja would start four)
#
# Prints each stage's time; exits non-zero when any stage fails, after running
# the others.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${FERNWELL_BUILD_ROOT:-$repo}"
fuzz_runs="${FERNWELL_FUZZ_RUNS:-100000}"
fuzz_seed="${FERNWELL_FUZZ_SEED:-1}"
fuzz_seconds="${FERNWELL_FUZZ_SECONDS:-600}"
read -r -a extra_cmake_args <<< "${FERNWELL_CMAKE_ARGS:-}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

stages=("$@")
[ "${#stages[@]}" -gt 0 ] || stages=(asan fuzz tsan rtsan)

for stage in "${stages[@]}"; do
    case "$stage" in
        asan|fuzz|tsan|rtsan) ;;
        *) echo "sanitizers.sh: unknown stage '$stage' (asan, fuzz, tsan, rtsan)" >&2; exit 2 ;;
    esac
done

# clang 22 with its sanitizer runtimes and symbolizer, and the JUCE tree with
# the patch that lets clang 22 compile it.
juce_dir="$("$repo/scripts/setup.sh" --clang)"
export CC=clang-22 CXX=clang++-22
symbolizer=/usr/lib/llvm-22/bin/llvm-symbolizer

export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1:check_initialization_order=1:external_symbolizer_path=$symbolizer"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:external_symbolizer_path=$symbolizer"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:external_symbolizer_path=$symbolizer"
export RTSAN_OPTIONS="halt_on_error=true:external_symbolizer_path=$symbolizer"

# Sanitizer builds use -O1, as the sanitizers' own documentation advises: it
# keeps stacks close to the source and compiles JUCE much faster than -O2.
# (Release is avoided: it adds -flto through JUCE's recommended flags.)
optimised_flags="-O1 -gline-tables-only -DNDEBUG"

# configure <folder> <build type> <cmake arguments...>
configure() {
    local dir="$1" type="$2"
    shift 2

    if [ ! -f "$dir/build.ninja" ]; then
        mkdir -p "$dir"
        cmake -S "$repo" -B "$dir" -G Ninja \
              -DCMAKE_BUILD_TYPE="$type" \
              -DFERNWELL_JUCE_DIR="$juce_dir" \
              -DFERNWELL_BUILD_BENCHMARKS=OFF \
              -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimised_flags" \
              -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised_flags" \
              "$@" "${extra_cmake_args[@]}" >"$dir/configure.log" 2>&1 \
            || { cat "$dir/configure.log" >&2; return 1; }
    fi
}

failed=()
stage_start=0

begin() {
    stage_start=$(date +%s)
    echo
    echo "=== sanitizers: $1"
}

finish() {
    local name="$1" status="$2"
    echo "=== sanitizers: $name: $(( $(date +%s) - stage_start )) s ($([ "$status" -eq 0 ] && echo passed || echo FAILED))"
    [ "$status" -eq 0 ] || failed+=("$name")
}

#------------------------------------------------------------------------------
configure_asan() {
    configure "$build_root/build-asan" RelWithDebInfo -DFERNWELL_SANITIZER=address -DFERNWELL_BUILD_FUZZERS=ON
}

# run_sharded <test executable> <log prefix>: GoogleTest's shards, one a
# build job, side by side. Each process makes its own private home folder.
run_sharded() {
    local exe="$1" prefix="$2" shards="$CMAKE_BUILD_PARALLEL_LEVEL" status=0 i
    local pids=()

    for (( i = 0; i < shards; ++i )); do
        GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" \
            "$exe" --gtest_brief=1 >"$prefix-$i.log" 2>&1 &
        pids+=("$!")
    done

    for (( i = 0; i < shards; ++i )); do
        if wait "${pids[$i]}"; then
            grep -E '^\[(==========|  PASSED  )\]' "$prefix-$i.log" | sed "s/^/shard $i: /"
        else
            status=1
            echo "shard $i of $exe FAILED:" >&2
            grep -v '^\[PresetManager\]' "$prefix-$i.log" | tail -n 100 >&2
        fi
    done

    return "$status"
}

run_asan() {
    local dir="$build_root/build-asan"
    configure_asan &&
    cmake --build "$dir" --target fernwell_unit_tests &&
    run_sharded "$dir/tests/fernwell_unit_tests" "$dir/unit-tests"
}

run_tsan() {
    local dir="$build_root/build-tsan"
    # Races show up only in some interleavings, so the suites run a few times.
    configure "$dir" RelWithDebInfo -DFERNWELL_SANITIZER=thread &&
    cmake --build "$dir" --target fernwell_unit_tests &&
    "$dir/tests/fernwell_unit_tests" --gtest_filter='Concurrency*' --gtest_repeat=3 --gtest_brief=1
}

run_rtsan() {
    local dir="$build_root/build-rtsan"
    configure "$dir" Debug -DFERNWELL_SANITIZER=realtime &&
    cmake --build "$dir" --target fernwell_realtime_tests &&
    "$dir/tests/sanitizers/realtime/fernwell_realtime_tests" --gtest_brief=1
}

# fuzz_one <folder> <target>: the saved failing inputs, then fresh inputs.
fuzz_one() {
    local dir="$1" target="$2"
    local exe="$dir/tests/sanitizers/fuzz/$target" log="$dir/fuzz-logs/$target.log"
    local regressions="$repo/tests/sanitizers/fuzz/regressions/$target"
    local runs="$fuzz_runs"
    [ "$target" != fuzz_preset_names ] || runs=$(( fuzz_runs / 10 ))
    # State blocks and preset documents that do harm only when long (deep
    # nesting) need room beyond libFuzzer's usual 4 KiB; the other targets'
    # inputs are names and paths.
    local length_options=()
    case "$target" in fuzz_state_restore|fuzz_preset_json) length_options=(-max_len=131072) ;; esac
    local corpus="$dir/fuzz-corpus/$target" artifacts="$dir/fuzz-artifacts/$target/"
    mkdir -p "$corpus" "$artifacts" "$dir/fuzz-logs"

    if compgen -G "$regressions/*" >/dev/null; then
        if ! "$exe" "$regressions"/* >"$log" 2>&1; then
            echo "$target: an input in tests/sanitizers/fuzz/regressions/$target fails again:" >&2
            tail -n 60 "$log" >&2
            return 1
        fi
        echo "$target: $(find "$regressions" -type f | wc -l) saved inputs pass"
    fi

    # -close_fd_mask=2 keeps the code's own log lines out of the run; the
    # sanitizers' reports and the targets' own failure messages still show.
    if ! "$exe" "$corpus" "$dir/fuzz-seeds/$target" \
            -runs="$runs" -seed="$fuzz_seed" -max_total_time="$fuzz_seconds" -timeout=30 "${length_options[@]}" \
            -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1; then
        echo "$target: FAILED; the input is in $artifacts" >&2
        tail -n 80 "$log" >&2
        return 1
    fi

    # libFuzzer ends quietly with status 0 when the time cap comes first, so
    # a target that has grown too slow would pass on a fraction of its inputs.
    local executed seconds corpus_size
    executed=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$log" | tail -n 1)
    seconds=$(awk '/^Done [0-9]+ runs in/ { print $5 }' "$log" | tail -n 1)
    corpus_size=$(find "$corpus" -type f | wc -l)

    if [ -z "$executed" ] || [ "$executed" -lt "$runs" ]; then
        echo "$target: FAILED; only ${executed:-0} of $runs inputs ran within the ${fuzz_seconds} s cap" >&2
        tail -n 20 "$log" >&2
        return 1
    fi

    echo "$target: $executed inputs in ${seconds:-?} s ($corpus_size in the corpus), no finding"
}

run_fuzz() {
    local dir="$build_root/build-asan"
    configure_asan &&
    cmake --build "$dir" --target fernwell_fuzz_all || return 1

    rm -rf "$dir/fuzz-seeds"
    "$dir/tests/sanitizers/fuzz/fernwell_fuzz_seeds" "$dir/fuzz-seeds" || return 1

    # One target a build job, side by side; the slowest starts first.
    local status=0 target running=0 targets=()
    mkdir -p "$dir/fuzz-logs"

    for target in fuzz_preset_names fuzz_state_restore fuzz_preset_json fuzz_resource_paths; do
        [ -x "$dir/tests/sanitizers/fuzz/$target" ] || continue
        targets+=("$target")
        rm -f "$dir/fuzz-logs/$target.status"

        if [ "$running" -ge "$CMAKE_BUILD_PARALLEL_LEVEL" ]; then
            wait -n || true
            running=$(( running - 1 ))
        fi

        if fuzz_one "$dir" "$target" >"$dir/fuzz-logs/$target.summary" 2>&1; then
            echo 0 >"$dir/fuzz-logs/$target.status"
        fi &
        running=$(( running + 1 ))
    done
    wait

    for target in "${targets[@]}"; do
        cat "$dir/fuzz-logs/$target.summary"
        [ "$(cat "$dir/fuzz-logs/$target.status" 2>/dev/null)" = 0 ] || status=1
    done
    return "$status"
}

#------------------------------------------------------------------------------
total_start=$(date +%s)

for stage in "${stages[@]}"; do
    begin "$stage"
    status=0
    "run_$stage" || status=$?
    finish "$stage" "$status"
done

echo
if [ "${#failed[@]}" -gt 0 ]; then
    echo "=== sanitizers: FAILED: ${failed[*]} ($(( $(date +%s) - total_start )) s)"
    exit 1
fi
echo "=== sanitizers: all stages passed in $(( $(date +%s) - total_start )) s"
