#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds fernwell_bench (Release), runs it and prints, per voicing and block
# size, the chain's cost as a multiple of the two floors' summed cost (the
# bare reverb core plus the bare delay-line work; goal: at most 1.25), and the
# cost of silence after the tail as a fraction of the chain's cost on noise
# (goal: at most 0.05).
#
# Repetitions are interleaved at random and each benchmark's best repetition
# counts: on a shared machine the fastest run is the one least disturbed by
# others, and the chain and its floors are then compared on equal terms.
#
#   bench/run.sh [build folder] [extra benchmark flags...]
#
# The raw JSON stays in <build folder>/bench/fernwell_bench.json.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build-bench}"
shift || true

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi

cmake --build "$build" --target fernwell_bench
json="$build/bench/fernwell_bench.json"

"$build/bench/fernwell_bench" --benchmark_out="$json" --benchmark_out_format=json \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true "$@"

python3 - "$json" <<'PY'
import json, re, sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]

# Best real-time factor of each benchmark over its repetitions (audio
# seconds per CPU second).
rtf = {}
for run in runs:
    if run.get("run_type") == "iteration" and "rtf" in run:
        rtf[run["run_name"]] = max(rtf.get(run["run_name"], 0.0), run["rtf"])

types = ["Booth", "Room", "Hall", "Spring", "Plate", "Ambient"]
print()
print("real-time factors (audio s / CPU s, best of the repetitions), 48 kHz stereo")
for block in (64, 256, 512):
    reverb = rtf.get(f"ReverbFloor/block:{block}")
    delays = rtf.get(f"DelayFloor/block:{block}")
    if not reverb or not delays:
        continue
    floor_cost = 1.0 / reverb + 1.0 / delays
    print()
    print(f"blocks of {block}: reverb floor {reverb:.0f}x, delay floor {delays:.0f}x, both {1.0 / floor_cost:.0f}x")
    print(f"  {'type':8} {'filters':8} {'chain':>8} {'ratio':>6}  (goal <= 1.25)")
    for t, name in enumerate(types):
        for filters in (0, 1):
            chain = rtf.get(f"Chain/type:{t}/block:{block}/filters:{filters}")
            if not chain:
                continue
            ratio = (1.0 / chain) / floor_cost
            mark = "" if ratio <= 1.25 else "  over"
            print(f"  {name:8} {'on' if filters else 'off':8} {chain:7.0f}x {ratio:6.2f}{mark}")

print()
print("silent after the tail: CPU per second of silence once the tail has died, over CPU per")
print("second of noise (Chain), both from this run; goal <= 0.05")
for block in (256, 512):
    print()
    print(f"blocks of {block}:")
    print(f"  {'type':8} {'filters':8} {'active':>8} {'silent':>9} {'ratio':>7}")
    for t, name in enumerate(types):
        for filters in (0, 1):
            active = rtf.get(f"Chain/type:{t}/block:{block}/filters:{filters}")
            silent = rtf.get(f"SilentAfterTheTail/type:{t}/block:{block}/filters:{filters}")
            if not active or not silent:
                continue
            ratio = active / silent
            mark = "" if ratio <= 0.05 else "  over"
            print(f"  {name:8} {'on' if filters else 'off':8} {active:7.0f}x {silent:8.0f}x {ratio:7.3f}{mark}")
PY
