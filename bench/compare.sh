#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs the engine benchmark of two builds back to back and prints, per
# benchmark, each build's best real-time factor and new over old.
#
#   bench/compare.sh <old build folder> <new build folder> [rounds] [cpu]
#
# Each round runs the old build's fernwell_bench once, then the new one's,
# both pinned to the same core (default: the last one), so that a busy spell
# of the machine hits both alike; each benchmark's best round counts (default:
# 5 rounds). FERNWELL_BENCH_FILTER picks the benchmarks (a regular expression,
# default: everything but the silence benchmarks); the JSON of every run stays
# in <new build folder>/bench/compare/.
set -euo pipefail

old="${1:?old build folder}"
new="${2:?new build folder}"
rounds="${3:-5}"
cpu="${4:-$(( $(nproc --all) - 1 ))}"
filter="${FERNWELL_BENCH_FILTER:-^(Chain|ReverbFloor|DelayFloor|EarlyStage|Filters)/}"
out="$new/bench/compare"
mkdir -p "$out"

for (( round = 1; round <= rounds; ++round )); do
    for side in old new; do
        build="$old"; [ "$side" = new ] && build="$new"
        echo "round $round of $rounds: $side ($build)" >&2
        taskset -c "$cpu" "$build/bench/fernwell_bench" --benchmark_filter="$filter" \
            --benchmark_min_time=0.2 --benchmark_format=json >"$out/$side-$round.json" 2>/dev/null
    done
done

python3 - "$out" "$rounds" <<'PY'
import json, sys

out, rounds = sys.argv[1], int(sys.argv[2])

def best(side):
    rtf = {}
    for r in range(1, rounds + 1):
        with open(f"{out}/{side}-{r}.json") as f:
            for run in json.load(f)["benchmarks"]:
                if "rtf" in run:
                    rtf[run["name"]] = max(rtf.get(run["name"], 0.0), run["rtf"])
    return rtf

old, new = best("old"), best("new")
print(f"real-time factor (audio s / CPU s), best of {rounds} alternating rounds on one core, 48 kHz stereo")
print(f"{'benchmark':44} {'old':>8} {'new':>8} {'new/old':>8}")
for name in old:
    if name in new:
        print(f"{name:44} {old[name]:8.0f} {new[name]:8.0f} {new[name] / old[name]:8.2f}")
PY
