#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Times Fernwell against other reverbs from Debian's archive: the same
# 60-second stereo 48 kHz input through each plug-in in 256-frame blocks,
# all in one JUCE-based host (fernwell-plugin-host bench), fully wet with a
# long decay. Prints each one's process CPU time as a ratio to Fernwell's,
# and what silence costs it: a second input of 5 s of the same noise then
# 55 s of digital silence, with the CPU time per second of the silence after
# the tail has died (from 45 s on) as a ratio to that of the first 5 s.
# Not part of the test run.
#
#   bench/peers/run.sh [BUILD_DIR]          (default: build)
#
# Environment: REPEATS (default 3; the fastest of the runs counts, since
# other work on the machine only ever adds time), FERNWELL_FORMAT (VST3 or
# LV2, default VST3), SECONDS_OF_AUDIO (default 60).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
repeats="${REPEATS:-3}"
format="${FERNWELL_FORMAT:-VST3}"
seconds="${SECONDS_OF_AUDIO:-60}"

host="$(find "$build" -type f -name fernwell-plugin-host -perm -u+x -print -quit)"
artefacts="$(dirname "$(find "$build/Source/Fernwell_artefacts" -maxdepth 3 -type d -name "Fernwell.vst3" -print -quit)")/.."
case "$format" in
    VST3) fernwell="$(realpath "$artefacts/VST3/Fernwell.vst3")" ;;
    LV2)  fernwell="$(realpath "$artefacts/LV2/Fernwell.lv2")" ;;
    *)    echo "FERNWELL_FORMAT must be VST3 or LV2" >&2; exit 2 ;;
esac
[ -x "$host" ] || { echo "no fernwell-plugin-host in $build: build it with scripts/build.sh fernwell-plugin-host" >&2; exit 1; }
[ -d "$fernwell" ] || { echo "no Fernwell $format bundle in $build: build Fernwell_$format" >&2; exit 1; }

# ---------------------------------------------------------------- the peers
packages=(dragonfly-reverb-lv2 calf-plugins dpf-plugins-lv2 guitarix-lv2 sox)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing ${missing[*]}" >&2
    as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work="$(mktemp -d /tmp/fernwell-peers.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# The plug-in writes its factory presets into the home folder: keep that private.
. "$repo/tests/support/private_home.sh"
use_private_home "$work/home"

# One input for all: repeatable pink noise, stereo, 48 kHz.
input="$work/input.wav"
sox -R -n -r 48000 -c 2 -b 24 "$input" synth "$seconds" pinknoise vol 0.5
burst="$work/burst.wav"
sox -R -n -r 48000 -c 2 -b 24 "$burst" synth 5 pinknoise vol 0.5 pad 0 55
active_span="0:5"
silent_span="45:60"

# name | plug-in | settings (fully wet, longest decay, largest size; MaFreeverb
# has no mix control and is wet only)
fernwell_settings="WET=100 DRY=0 DECAY=2 SIZE=100"
rows=(
    "Fernwell Booth|$fernwell|TYPE=Booth $fernwell_settings"
    "Fernwell Room|$fernwell|TYPE=Room $fernwell_settings"
    "Fernwell Hall|$fernwell|TYPE=Hall $fernwell_settings"
    "Fernwell Spring|$fernwell|TYPE=Spring $fernwell_settings"
    "Fernwell Plate|$fernwell|TYPE=Plate $fernwell_settings"
    "Fernwell Ambient|$fernwell|TYPE=Ambient $fernwell_settings"
    "Dragonfly Hall|https://github.com/michaelwillis/dragonfly-reverb|dry_level=0 early_level=20 late_level=100 size=60 decay=10"
    "Dragonfly Room|urn:dragonfly:room|dry_level=0 early_level=20 late_level=100 size=32 decay=10"
    "Dragonfly Plate|urn:dragonfly:plate|dry_level=0 early_level=100 decay=10"
    "MVerb (DPF)|http://distrho.sf.net/plugins/MVerb|mix=100 decay=100 size=100"
    "Calf Reverb|http://calf.sourceforge.net/plugins/Reverb|dry=0 amount=2 decay_time=15 room_size=5"
    "zita-rev1 (guitarix)|http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo|DRY_WET_MIX=1 LOW_RT60=8 MID_RT60=8"
    "Freeverb (guitarix)|http://guitarix.sourceforge.net/plugins/gx_reverb_stereo#_reverb_stereo|roomsize=1 dry_wet=100"
    "Freeverb (DPF MaFreeverb)|http://distrho.sf.net/plugins/MaFreeverb|fb1=0.98"
)

results=()
for row in "${rows[@]}"; do
    IFS='|' read -r name plugin settings <<<"$row"
    best=""
    for _ in $(seq "$repeats"); do
        # shellcheck disable=SC2086  # settings are separate words on purpose
        if ! output="$("$host" bench "$plugin" $settings --input "$input" --block 256 2>&1)"; then
            echo "$name: bench failed: $(echo "$output" | tail -n 2 | tr '\n' ' ')" >&2
            best=""
            break
        fi
        cpu="$(echo "$output" | awk '/^cpu_seconds:/ { print $2 }')"
        best="$(awk -v a="$best" -v b="$cpu" 'BEGIN { print (a == "" || b < a) ? b : a }')"
    done
    echo "$name: ${best:-failed} s CPU ($(echo "$output" | grep -E '^(set|output_rms):' | tr '\n' ' '))" >&2

    # Silence after the tail: the fastest of the runs for each span.
    active=""; silent=""; silent_peak=""
    for _ in $(seq "$repeats"); do
        [ -n "$best" ] || break
        # shellcheck disable=SC2086
        if ! output="$("$host" bench "$plugin" $settings --input "$burst" --block 256 \
                       --span "$active_span" --span "$silent_span" 2>&1)"; then
            echo "$name: silence bench failed: $(echo "$output" | tail -n 2 | tr '\n' ' ')" >&2
            active=""
            break
        fi
        a="$(echo "$output" | awk -v s="$active_span" '$1 == "span:" && $2 == s { print $4 / $6 }')"
        q="$(echo "$output" | awk -v s="$silent_span" '$1 == "span:" && $2 == s { print $4 / $6 }')"
        silent_peak="$(echo "$output" | awk -v s="$silent_span" '$1 == "span:" && $2 == s { print $8 }')"
        active="$(awk -v a="$active" -v b="$a" 'BEGIN { print (a == "" || b < a) ? b : a }')"
        silent="$(awk -v a="$silent" -v b="$q" 'BEGIN { print (a == "" || b < a) ? b : a }')"
    done
    ratio=""
    [ -n "$active" ] && ratio="$(awk -v a="$active" -v q="$silent" 'BEGIN { printf "%.3f", q / a }')"
    echo "$name: silence/active ${ratio:-failed} (CPU s per audio s: active $active, silent $silent; output peak in the silence $silent_peak)" >&2
    results+=("$name|$best|$settings|$ratio")
done

reference="$(printf '%s\n' "${results[@]}" | awk -F'|' '$1 == "Fernwell Hall" { print $2 }')"
echo
echo "CPU time for ${seconds} s of stereo 48 kHz audio in 256-frame blocks, fastest of $repeats runs,"
echo "as a ratio to Fernwell Hall ($format, ${reference} s); real-time factor = audio seconds per CPU second."
echo "silence/active: CPU per second of the silence from 45 s on over CPU per second of the first 5 s"
echo "(5 s of the noise, then 55 s of digital silence)."
printf '%-28s %10s %10s %12s %15s\n' "plug-in" "CPU s" "RT factor" "vs Fernwell" "silence/active"
for result in "${results[@]}"; do
    IFS='|' read -r name cpu _ ratio <<<"$result"
    if [ -z "$cpu" ]; then
        printf '%-28s %10s\n' "$name" "failed"
        continue
    fi
    awk -v n="$name" -v c="$cpu" -v r="$reference" -v s="$seconds" -v q="${ratio:-failed}" \
        'BEGIN { printf "%-28s %10.3f %10.0f %11.2fx %15s\n", n, c, s / c, c / r, q }'
done
