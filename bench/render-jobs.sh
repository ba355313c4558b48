#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Times fernwell-render's batch mode on one thread against its default (one
# job per core): eight 10-second stereo 48 kHz files, each with a fixed
# 2-second tail, rendered with --jobs 1 and without --jobs, in one run.
# Prints the wall-clock times and their ratio; the goal is at most 0.6 on a
# two-core machine. Not part of the test run. On a machine that others share,
# run it where it gets the cores to itself (for instance under chrt -f 10):
# the other work otherwise takes the second core and the ratio with it.
#
#   bench/render-jobs.sh [BUILD_DIR]          (default: build)
#
# Environment: REPEATS (default 5; each run renders the batch both ways, and
# the median of the runs' ratios counts),
# FILES (default 8), SECONDS_OF_AUDIO (default 10).
#
# Exits 1 when the ratio misses the goal.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
repeats="${REPEATS:-5}"
files="${FILES:-8}"
seconds="${SECONDS_OF_AUDIO:-10}"
renderer="$build/Renderer/fernwell-render"

[ -x "$renderer" ] || { echo "no $renderer: build the fernwell-render target" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/in" "$scratch/home"

# One noise file with a decaying envelope, copied under eight names: every
# job then does the same work, and the inputs cost nothing to make.
python3 - "$scratch/in/take-1.wav" "$seconds" <<'PY'
import random, struct, sys
path, seconds, rate = sys.argv[1], float(sys.argv[2]), 48000
rng = random.Random(3)
frames = int(seconds * rate)
samples = bytearray()
for i in range(frames):
    envelope = 0.3 * (1.0 - (i % rate) / rate)   # a burst every second
    for _ in range(2):
        samples += struct.pack("<h", int(rng.uniform(-1.0, 1.0) * envelope * 32767))
fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + bytes(samples)
open(path, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
for (( i = 2; i <= files; ++i )); do
    cp "$scratch/in/take-1.wav" "$scratch/in/take-$i.wav"
done

. "$repo/tests/support/private_home.sh"
use_private_home "$scratch/home"

# render_batch <jobs argument...>: prints the wall-clock seconds of one batch.
render_batch() {
    rm -rf "$scratch/out"
    local start end
    start=$(date +%s.%N)
    "$renderer" --out-dir "$scratch/out" --preset "Hall - Concert Hall" --tail 2 --quiet "$@" "$scratch"/in/*.wav 2>/dev/null
    end=$(date +%s.%N)
    python3 -c "print(f'{$end - $start:.3f}')"
}

times=()
for (( r = 1; r <= repeats; ++r )); do
    serial=$(render_batch --jobs 1)
    default=$(render_batch)
    echo "run $r: --jobs 1 ${serial} s, default ${default} s"
    times+=("$serial" "$default")
done

python3 - "$files" "$seconds" "$(nproc)" "${times[@]}" <<'PY'
import statistics, sys
files, seconds, cores = sys.argv[1:4]
times = [float(t) for t in sys.argv[4:]]
serial, default = times[0::2], times[1::2]
# Each run's two batches ran back to back, under the same other load, so
# their ratio is the steadier figure; the median of those ratios is judged.
ratios = [d / s for s, d in zip(serial, default)]
ratio = statistics.median(ratios)
print()
print(f"{files} files of {seconds} s (+2 s tail), stereo 48 kHz, on {cores} cores, {len(ratios)} runs")
print(f"  --jobs 1               fastest {min(serial):6.2f} s, median {statistics.median(serial):6.2f} s")
print(f"  default (--jobs {cores:>2})     fastest {min(default):6.2f} s, median {statistics.median(default):6.2f} s")
print(f"  ratio, median of runs  {ratio:6.2f}   (goal: at most 0.60) {'met' if ratio <= 0.6 else 'MISSED'}")
sys.exit(0 if ratio <= 0.6 else 1)
PY
