#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs the built LV2 bundle in jalv, a real LV2 host, on a private JACK
# server with the dummy driver (no audio device needed):
#   1. the console jalv instantiates the plug-in and its JACK ports appear;
#   2. clicks from jack_metro go through it, and a recording of its output
#      ports shows a signal that is not the input (the reverb is there);
#   3. jalv -c sets parameters by their control ports' symbols: with DRY 0,
#      WET 0 gives silence and WET 80 the reverb alone;
#   4. jalv.gtk3 shows the plug-in's editor (a JUCE X11 UI holding the web
#      view) under the current X display, or under an Xvfb of our own; a
#      screenshot is kept, and WebKit's helper process must be running.
#
#   tests/host/jalv_check.sh BUNDLE.lv2 [OUTPUT_DIR]
#
# Every process is started with setsid and ended as a whole process group.
# Exit status 0 when all checks pass.
set -uo pipefail

bundle="$(realpath "${1:?usage: jalv_check.sh BUNDLE.lv2 [OUTPUT_DIR]}")"
out_dir="${2:-}"

# JACK registers every server in one shared-memory table of eight entries,
# and frees an entry only when a server of the same name starts again after
# its owner died: servers that were killed fill the table for good, and then
# no server starts at all ("Too many servers already active"). As root the
# check runs in a mount namespace of its own with a /dev/shm of its own, so
# that neither the machine's table nor a musician's running JACK is touched;
# otherwise its server has one name per user, whose stale entry the next run
# takes over.
if [ "$(id -u)" -eq 0 ] && [ -z "${FERNWELL_JALV_OWN_SHM:-}" ] && command -v unshare >/dev/null; then
    exec unshare --mount --propagation private -- env FERNWELL_JALV_OWN_SHM=1 bash "$0" "$@"
fi
if [ -n "${FERNWELL_JALV_OWN_SHM:-}" ]; then
    mount -t tmpfs -o mode=1777 fernwell-jack-shm /dev/shm || { echo "FAIL a /dev/shm of its own: mount failed"; exit 1; }
fi

for tool in jackd jack_wait jack_lsp jack_connect jack_metro jack_rec jalv jalv.gtk3 sox import xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL prerequisites: $tool is missing (scripts/setup.sh --tests installs it)"
        exit 1
    fi
done

work="$(mktemp -d /tmp/fernwell-jalv.XXXXXX)"
[ -n "$out_dir" ] || out_dir="$work"
mkdir -p "$out_dir"

# Nothing of the user's is read or written: the plug-in writes its presets
# under this home, and the JACK server has a name of its own.
. "$(dirname "${BASH_SOURCE[0]}")/../support/private_home.sh"
use_private_home "$work/home"
export JACK_DEFAULT_SERVER="fernwell-jalv-$(id -u)"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"

uri="$(sed -n 's/^<\([^>]*\)>[[:space:]]*$/\1/p; s/^<\([^>]*\)>.*a lv2:Plugin.*/\1/p' "$bundle/manifest.ttl" | sed -n 1p)"
[ -n "$uri" ] || uri="urn:brisquel:fernwell"

# Sessions of their own, ending them all at exit, and the private Xvfb come
# from the GUI tests' shared script.
. "$(dirname "${BASH_SOURCE[0]}")/../support/gui_common.sh"

start_group() {   # start_group VARIABLE LOG COMMAND...: runs COMMAND in a session of its own
    local variable="$1" log="$2"; shift 2
    start_in_own_session "$log" "$@" < /dev/null
    printf -v "$variable" '%s' "$started_pgid"
}

trap 'end_everything_started; [ "$out_dir" = "$work" ] || rm -rf "$work"' EXIT

check() {   # check NAME CONDITION-RESULT DETAIL
    if [ "$2" -eq 0 ]; then echo "PASS $1: $3"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}

wait_for_port() {   # wait_for_port PATTERN SECONDS
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
        jack_lsp 2>/dev/null | grep -- "$1" >/dev/null && return 0
        sleep 0.25
    done
    return 1
}

webkit_helpers_in() {   # webkit_helpers_in GROUP: count of WebKit helpers JUCE forked in that group
    ps -e -o pgid=,args= | awk -v g="$1" '$1 == g && /--juce-gtkwebkitfork-child/' | wc -l
}

# ------------------------------------------------------------------ JACK
start_group jack_group "$out_dir/jackd.log" jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256
jack_wait -w -t 20 >/dev/null 2>&1
check "jack server" $? "jackd on the dummy driver, 48 kHz, 256 frames, server \"$JACK_DEFAULT_SERVER\""

# ------------------------------------------------------------------ console jalv: instantiate and process
# The console jalv reads commands from standard input and quits at its end,
# so it gets an input that stays open.
start_group jalv_group "$out_dir/jalv.log" bash -c 'sleep 3600 | exec jalv -n fernwell "$0"' "$uri"
wait_for_port "^fernwell:" 30
check "jalv instantiates" $? "$(jack_lsp 2>/dev/null | grep '^fernwell:' | tr '\n' ' ')"

# jalv registers its ports one by one: the first to appear is not yet all
# of them, so the audio ports are read until both pairs are there.
audio_ports() { jack_lsp 2>/dev/null | grep '^fernwell:' | grep -i "$1" | grep -vi 'midi\|event\|control\|atom' | sed -n 1,2p; }
for _ in $(seq 40); do
    ins=($(audio_ports in)); outs=($(audio_ports out))
    [ ${#ins[@]} -eq 2 ] && [ ${#outs[@]} -eq 2 ] && break
    sleep 0.25
done
check "jalv audio ports" $([ ${#ins[@]} -eq 2 ] && [ ${#outs[@]} -eq 2 ]; echo $?) "inputs ${ins[*]:-none}, outputs ${outs[*]:-none}"

start_group metro_group "$out_dir/metro.log" jack_metro -n clicks -b 120 -f 880 -A 0.5 -D 40
wait_for_port "^clicks:" 10
for port in "${ins[@]}"; do jack_connect clicks:120_bpm "$port"; done

recording="$out_dir/jalv-output.wav"
timeout 30 jack_rec -f "$recording" -d 4 -b 24 clicks:120_bpm "${outs[@]}" >"$out_dir/jack_rec.log" 2>&1
rms() { sox "$recording" -n remix "$1" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }
input_rms="$(rms 1)"; left_rms="$(rms 2)"; right_rms="$(rms 3)"
# The plug-in's defaults mix the full dry signal with a quarter of wet: what
# is left after taking the input away from each output is the reverb.
reverb_left="$(rms 2,1v-1)"; reverb_right="$(rms 3,1v-1)"
audible() { awk -v x="$1" 'BEGIN { exit !(x > 0.001) }'; }
check "jalv processes" $(audible "$input_rms" && audible "$left_rms" && audible "$right_rms" \
                          && audible "$reverb_left" && audible "$reverb_right"; echo $?) \
      "RMS in $input_rms, out $left_rms / $right_rms, out minus in $reverb_left / $reverb_right"

end_group "$metro_group"
end_group "$jalv_group"
check "jalv leaves no process" $([ -z "$(group_members "$jalv_group")" ]; echo $?) "group $jalv_group ended"

# ------------------------------------------------------------------ jalv -c: the parameters by their symbols
# With no dry signal, WET 0 lets nothing through and WET 80 the reverb:
# jalv sets each parameter's control port from -c SYMBOL=VALUE.
wet_rms() {   # wet_rms WET: RMS of the left output for clicks in, DRY 0 and WET as given
    local wet="$1" log="$out_dir/jalv-wet-$1.log" group ports
    start_group group "$log" bash -c 'sleep 3600 | exec jalv -n "fernwell-wet-$1" -c DRY=0 -c "WET=$1" "$0"' "$uri" "$wet"
    wait_for_port "^fernwell-wet-$wet:" 30
    # A loaded machine can take a while to register all four audio ports.
    local outs_now=()
    for _ in $(seq 120); do
        ports=($(jack_lsp 2>/dev/null | grep "^fernwell-wet-$wet:" | grep -vi 'midi\|event\|control\|atom' | grep -i in | sed -n 1,2p))
        outs_now=($(jack_lsp 2>/dev/null | grep "^fernwell-wet-$wet:" | grep -vi 'midi\|event\|control\|atom' | grep -i out | sed -n 1,2p))
        [ ${#ports[@]} -eq 2 ] && [ ${#outs_now[@]} -eq 2 ] && break
        sleep 0.25
    done
    if [ ${#outs_now[@]} -ne 2 ] || [ ${#ports[@]} -ne 2 ]; then
        end_group "$group"
        echo "no-ports"
        return
    fi
    for port in "${ports[@]}"; do jack_connect clicks:120_bpm "$port"; done
    timeout 30 jack_rec -f "$out_dir/jalv-wet-$wet.wav" -d 3 -b 24 "${outs_now[0]}" >>"$log" 2>&1
    end_group "$group"
    if grep -qi "unknown control" "$log"; then echo "unknown"; return; fi
    sox "$out_dir/jalv-wet-$wet.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}

start_group metro_group "$out_dir/metro-wet.log" jack_metro -n clicks -b 120 -f 880 -A 0.5 -D 40
wait_for_port "^clicks:" 10
silent="$(wet_rms 0)"; tail="$(wet_rms 80)"
end_group "$metro_group"
# Anything but a number (an unknown control, ports that never came, no
# recording) fails both.
check "jalv -c WET=0 with DRY=0" $([[ "$silent" =~ ^[0-9.]+$ ]] && awk -v x="${silent:-1}" 'BEGIN { exit !(x < 0.00001) }'; echo $?) "RMS $silent (silence)"
check "jalv -c WET=80 with DRY=0" $([[ "$tail" =~ ^[0-9.]+$ ]] && awk -v x="${tail:-0}" 'BEGIN { exit !(x > 0.001) }'; echo $?) "RMS $tail (the reverb alone)"

# ------------------------------------------------------------------ jalv.gtk3: the editor
if [ -z "${DISPLAY:-}" ]; then
    start_xvfb "$out_dir" || { fail "Xvfb: no display"; echo "jalv: $failures check(s) failed; logs in $out_dir"; exit 1; }
fi

start_group gtk_group "$out_dir/jalv.gtk3.log" jalv.gtk3 -n fernwell-ui "$uri"
window=""
for _ in $(seq 60); do
    window="$(xdotool search --name '^Fernwell$' 2>/dev/null | sed -n 1p)"
    [ -n "$window" ] && break
    sleep 0.5
done
check "jalv.gtk3 window" $([ -n "$window" ]; echo $?) "window \"$(xdotool getwindowname "$window" 2>/dev/null)\" $(xdotool getwindowgeometry "$window" 2>/dev/null | tr '\n' ' ')"

# The page loads in WebKit's own processes; give it time to draw.
sleep 8
helpers="$(webkit_helpers_in "$gtk_group")"
check "jalv.gtk3 editor web view" $([ "$helpers" -ge 1 ]; echo $?) "$helpers WebKit helper process(es) (--juce-gtkwebkitfork-child) in jalv.gtk3's group"

screenshot="$out_dir/jalv-editor.png"
import -window root "$screenshot" 2>/dev/null
colours="$(identify -format '%k' "$screenshot" 2>/dev/null || echo 0)"
check "jalv.gtk3 editor drawn" $([ "${colours:-0}" -gt 200 ]; echo $?) "screenshot $screenshot has $colours colours"

running="$(kill -0 -- "-$gtk_group" 2>/dev/null; echo $?)"
check "jalv.gtk3 still running" "$running" "$(tail -n 3 "$out_dir/jalv.gtk3.log" | tr '\n' ' ')"
end_group "$gtk_group"

echo "jalv: $failures check(s) failed; logs in $out_dir"
[ "$failures" -eq 0 ]
