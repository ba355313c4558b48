#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Counts, under valgrind's callgrind, the instructions one 256-frame block
# costs: the whole processBlock per voicing (filters off and on) and one
# block of each floor. Counts do not depend on the machine's load, so they
# back the timings of compare.sh on a busy machine.
#
#   bench/instructions.sh <build folder> [<build folder>...]
#
# With two folders it prints the second's counts over the first's as well.
set -euo pipefail

[ "$#" -ge 1 ] || { echo "usage: bench/instructions.sh <build folder>..." >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

benchmarks=(ReverbFloor/block:256 DelayFloor/block:256)
for t in 0 1 2 3 4 5; do
    for f in 0 1; do benchmarks+=("Chain/type:$t/block:256/filters:$f"); done
done

b=0
for build in "$@"; do
    for name in "${benchmarks[@]}"; do
        # at most four valgrind processes at a time
        while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
        file="$work/$b-${name//[\/:]/_}.out"
        valgrind --tool=callgrind --callgrind-out-file="$file" \
            "$build/bench/fernwell_bench" --benchmark_filter="^$name\$" --benchmark_min_time=0.01 \
            >/dev/null 2>&1 &
    done
    b=$(( b + 1 ))
done
wait

python3 - "$work" "$#" "${benchmarks[@]}" <<'PY'
import re, sys

work, builds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
targets = {"Chain": "FernwellAudioProcessor::processBlock(juce::AudioBuffer<float>&",
           "ReverbFloor": "reverbFloorBlock(", "DelayFloor": "delayFloorBlock<"}

def per_call(path, target):
    """Inclusive instructions per call of the function whose name holds target."""
    names, calls, cost = {}, 0, 0
    pending = None
    with open(path) as f:
        for line in f:
            m = re.match(r"cfn=\((\d+)\)(?: (.*))?", line)
            if m:
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                pending = names.get(m.group(1), "")
                continue
            m = re.match(r"(?:c?fn|fl|fi|fe|cfi|cfl|ob|cob)=\((\d+)\) (.*)", line)
            if m and line.startswith("fn="):
                names[m.group(1)] = m.group(2)
            if line.startswith("calls=") and pending is not None and target in pending:
                n = int(line.split()[0][6:])
                inclusive = int(next(f).split()[-1])
                calls += n
                cost += inclusive
                pending = None
    return cost / calls if calls else float("nan")

counts = []
for b in range(builds):
    row = {}
    for name in names:
        path = f"{work}/{b}-{re.sub(r'[/:]', '_', name)}.out"
        row[name] = per_call(path, targets[name.split("/")[0]])
    counts.append(row)

print("instructions per 256-frame block (callgrind, 48 kHz stereo)")
header = f"{'benchmark':36}" + "".join(f" {'build ' + str(b + 1):>12}" for b in range(builds))
if builds >= 2:
    header += f" {'last/first':>11}"
print(header)
for name in names:
    line = f"{name:36}" + "".join(f" {row[name]:12.0f}" for row in counts)
    if builds >= 2:
        line += f" {counts[-1][name] / counts[0][name]:11.3f}"
    print(line)
PY
