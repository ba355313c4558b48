#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fernwell in a real DAW session: Ardour 7, headless, through ardour7-lua on
# its Dummy audio backend (no display, no audio device).
#
#   tests/daw/ardour_session_test.sh LV2 BUNDLE.lv2 RENDERER
#   tests/daw/ardour_session_test.sh VST3 BUNDLE.vst3 RENDERER VST3_PRESET_FOLDER
#
# RENDERER is fernwell-render. For the format given:
#   1. a 48 kHz session with a stereo track holding three seconds of the
#      bundled speech-and-clicks sample;
#   2. Fernwell inserted on the track, three parameters set, the session saved;
#   3. the session reopened and exported: the export is not silent, rings on
#      after the input stops, and is what fernwell-render makes of the same
#      input with the same settings; the plug-in reports the values set;
#   4. the session reopened and saved again, then reopened and exported once
#      more: the two exports match sample for sample;
#   5. Ardour lists the factory presets by name, and loading each through its
#      preset API makes the plug-in's parameters follow.
#
# Each phase is its own ardour7-lua process under a timeout (see session.lua).
#
# Two faults of Ardour 7.3 itself are allowed for:
# - its headless export sometimes corrupts its heap, with no plug-in in the
#   session too, and the process dies (glibc's abort or a segmentation fault)
#   when the export's channels are freed: between 1 export in 20 and 1 in 4
#   on this 2-core machine, with or without a plug-in on the track. A phase
#   that crashes is run again, up to eight times in all, unless the crashing
#   thread's stack (from a core dump, read with gdb) runs through Fernwell's
#   library: that fails at once. With no core dump to read, the crash is
#   taken as Ardour's and said so;
# - it hangs whenever it loads a VST3 preset into a plug-in that asks the
#   host to re-read its parameters while its state is set (as JUCE's VST3
#   wrapper does): that hang is reported as Ardour's, not failed.
# Any other failure fails.
#
# HOME and the XDG folders point into a temporary folder, and Ardour is given
# the bundle's folder explicitly (LV2_PATH, VST3_PATH).
set -uo pipefail

usage="usage: ardour_session_test.sh LV2|VST3 BUNDLE RENDERER [VST3_PRESET_FOLDER]"
format="${1:?$usage}"
bundle="$(realpath "${2:?$usage}")"
renderer="$(realpath "${3:?$usage}")"
vst3_presets="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sample="$here/../../samples/dry-voice-clicks.wav"

rate=48000
input_samples=$((3 * rate))
export_samples=$((5 * rate))
phase_timeout="${FERNWELL_ARDOUR_PHASE_TIMEOUT:-180}"

for tool in ardour7-lua sox cmp python3; do
    command -v "$tool" >/dev/null || { echo "FAIL prerequisites: $tool is missing (scripts/setup.sh --tests installs it)"; exit 1; }
done

work="$(mktemp -d /tmp/fernwell-ardour.XXXXXX)"
[ -n "${FERNWELL_KEEP_WORK:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
. "$here/../support/private_home.sh"
use_private_home "$work/home"
mkdir -p "$XDG_CONFIG_HOME/ardour7/export"
# No display: Ardour runs headless, and the plug-in must not reach for one
# (JUCE falls back to ":0" when DISPLAY is empty, so it names none instead).
export DISPLAY=":fernwell-no-display"
unset WAYLAND_DISPLAY
export FORMAT="$format"
# The three parameters the test sets (and Room, the type without modulation,
# so that two exports can match), in the units fernwell-render takes.
export SETTINGS="TYPE=1 WET=60 DECAY=1.5 SIZE=80"
export EXPORT_SAMPLES="$export_samples"

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The bundle in a plug-in folder of its own, the only one Ardour is given
# for its format, with its mtime an hour back: Ardour takes a VST3 index
# written in the same second as the bundle as stale.
plugins="$work/plugins"
mkdir -p "$plugins"
cp -R "$bundle" "$plugins/"
find "$plugins" -exec touch -h -d '1 hour ago' {} +
case "$format" in
    LV2)  export LV2_PATH="$plugins" ;;
    VST3) export VST3_PATH="$plugins"
          # Ardour lists the VST3 presets it finds in the per-user folder.
          mkdir -p "$HOME/.vst3/presets/Brisquel/Fernwell"
          cp "$vst3_presets"/*.vstpreset "$HOME/.vst3/presets/Brisquel/Fernwell/"
          # Ardour finds a VST3 only once its scanner has indexed the bundle.
          if ! LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$plugins/$(basename "$bundle")" >"$work/scan.log" 2>&1; then
              fail "ardour-vst3-scanner did not index the bundle:"; sed 's/^/    /' "$work/scan.log"; exit 1
          fi ;;
    *)    echo "$usage"; exit 2 ;;
esac

# Exports as 32-bit float WAV without dither, so that two of them can match.
export EXPORT_PRESET="6f4d7f52-8a0e-4f5b-9d4c-2b7e0c1a9e31"
cat > "$XDG_CONFIG_HOME/ardour7/export/fernwell-test.preset" <<PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$EXPORT_PRESET" name="Fernwell test">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
PRESET

session="$work/session"
name="fernwell-$(echo "$format" | tr 'A-Z' 'a-z')"

# crash_stack FOLDER: the crashing thread's stack from the core dump the
# crash left in FOLDER (the process's working folder), or nothing.
crash_stack() {
    local core
    core="$(ls "$1"/core* 2>/dev/null | head -n 1)"
    [ -n "$core" ] && command -v gdb >/dev/null || return 0
    gdb -q -batch -ex bt /usr/lib/ardour7/luasession "$core" 2>/dev/null | grep '^#'
}

# run_phase PHASE [ARGUMENT [TIMEOUT]]: one ardour7-lua process; its log is
# printed. A crash of Ardour's own (see the top) gets more runs, up to
# max_runs in all.
max_runs=8
phase_log=""
run_phase() {
    local phase="$1" attempt status log folder stack where
    for ((attempt = 1; attempt <= max_runs; attempt++)); do
        log="$work/$phase.$attempt.log"
        folder="$work/$phase.$attempt.cwd"
        rm -rf "$folder"; mkdir -p "$folder"
        # A crash in create would leave a half-made session behind.
        [ "$phase" = create ] && rm -rf "$session"
        (cd "$folder" && { ulimit -c unlimited 2>/dev/null || true; } \
         && exec timeout --kill-after=10 "${3:-$phase_timeout}" ardour7-lua "$here/session.lua" "$phase" "$session" "$name" "${2:-}") >"$log" 2>&1
        status=$?
        phase_log="$log"
        grep -E '^(PASS|FAIL|VALUES|PRESETS) ' "$log" | sed "s/^/[$format $phase] /"
        if [ "$status" -eq 0 ] && grep -q '^phase done$' "$log"; then
            rm -rf "$folder"
            return 0
        fi
        # Ardour 7.3's own deadlock in VST3 preset loading (see the top).
        if [ "$phase" = presets ] && [ "$format" = VST3 ] && [ "$status" -eq 124 ] \
           && [ "$(grep -c '^LOADING ' "$log")" -eq 1 ] && ! grep -q '^LOADED ' "$log"; then
            echo "KNOWN [$format $phase] Ardour 7.3 hangs in load_preset (\"$(sed -n 's/^LOADING //p' "$log")\"): its VST3 host blocks when the plug-in asks it to re-read parameters while its state is set"
            return 0
        fi
        # 134, 135, 136, 139: SIGABRT (glibc's heap checks), SIGBUS, SIGFPE, SIGSEGV.
        case "$status" in
            134|135|136|139)
                stack="$(crash_stack "$folder")"
                if grep -qE '/Fernwell\.(lv2|vst3)/' <<<"$stack"; then
                    fail "$format $phase: ardour7-lua crashed (exit $status) in Fernwell's code:"
                    sed 's/^/    /' <<<"$stack"
                    grep -vE '^(PASS|VALUES|PRESETS) ' "$log" | tail -n 25 | sed 's/^/    /'
                    return 1
                fi
                if [ "$attempt" -lt "$max_runs" ]; then
                    if [ -n "$stack" ]; then
                        where="in $(grep -m1 -oE '(ARDOUR|PBD|luabridge)::[A-Za-z_:~]+' <<<"$stack" || echo 'its own code'), not in Fernwell"
                    else
                        where="with no core dump to tell where; taken as its own"
                    fi
                    echo "[$format $phase] Ardour crashed (exit $status) $where; running the phase again"
                    rm -rf "$folder"
                    continue
                fi ;;
        esac
        fail "$format $phase: ardour7-lua exited with $status"
        grep -vE '^(PASS|VALUES|PRESETS) ' "$log" | tail -n 25 | sed 's/^/    /'
        return 1
    done
}

rms() {   # rms FILE START_SECONDS LENGTH_SECONDS
    sox "$1" -n trim "$2" "$3" stat 2>&1 | awk '/^RMS[[:space:]]+amplitude/ { print $3 }'
}

run_phase create "$input_samples" || exit 1

# The placeholder's files, one per channel, replaced by the test audio:
# the sample's first three seconds, the right channel 6 dB lower.
mapfile -t sources < <(grep '^SOURCE ' "$phase_log" | cut -d' ' -f2-)
if [ "${#sources[@]}" -ne 2 ]; then
    fail "the placeholder region's two source files were not reported"; exit 1
fi
sox "$sample" -r "$rate" -e floating-point -b 32 -c 1 "${sources[0]}" trim 0 "${input_samples}s"
sox "$sample" -r "$rate" -e floating-point -b 32 -c 1 "${sources[1]}" trim 0 "${input_samples}s" gain -6
for s in "${sources[@]}"; do
    [ "$(soxi -s "$s")" -eq "$input_samples" ] || fail "the test audio $s is not $input_samples samples long"
done

run_phase insert || exit 1
run_phase export "$work/first" || exit 1
run_phase save || exit 1
run_phase export "$work/second" || exit 1

first="$(ls "$work"/first/*.wav 2>/dev/null | head -n 1)"
second="$(ls "$work"/second/*.wav 2>/dev/null | head -n 1)"

if [ -z "$first" ] || [ -z "$second" ]; then
    fail "$format: an export wrote no WAV file"
else
    played="$(rms "$first" 0 3)"
    tail_level="$(rms "$first" 3.05 0.75)"
    end_level="$(rms "$first" 4.5 0.5)"
    echo "[$format] export: $(soxi -c "$first") channels, $(soxi -s "$first") samples; RMS while the input plays $played, 50-800 ms after it stops $tail_level, at the end $end_level"
    awk -v v="$played" 'BEGIN { exit !(v > 0.01) }' || fail "$format: the export is silent while the input plays (RMS $played)"
    awk -v v="$tail_level" 'BEGIN { exit !(v > 0.001) }' || fail "$format: no reverb tail after the input stops (RMS $tail_level)"
    [ "$(soxi -s "$first")" -eq "$export_samples" ] || fail "$format: the export is not $export_samples samples long"

    # The same input through fernwell-render with the same settings: what
    # the plug-in itself makes of it, outside any host.
    sox -M "${sources[0]}" "${sources[1]}" "$work/input.wav"
    if "$renderer" "$work/input.wav" "$work/reference.wav" --quiet --tail 3 \
           $(printf -- '--set %s ' $SETTINGS) >"$work/render.log" 2>&1; then
        sox "$first" -t f32 "$work/export.f32"
        sox "$work/reference.wav" -t f32 "$work/reference.f32"
        if verdict="$(python3 "$here/same_audio.py" "$work/export.f32" "$work/reference.f32" 64)"; then
            echo "PASS [$format] the export is fernwell-render's output for the same input and settings ($verdict)"
        else
            fail "$format: the export differs from fernwell-render's output for the same input and settings: $verdict"
        fi
    else
        fail "$format: fernwell-render failed"; sed 's/^/    /' "$work/render.log"
    fi

    # Sample data only: the file headers carry the time of the export.
    if cmp -s <(sox "$first" -t f32 -) <(sox "$second" -t f32 -); then
        echo "PASS [$format] the exports before and after save and reopen match sample for sample"
    else
        peak="$(sox -m -v 1 "$first" -v -1 "$second" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')"
        fail "$format: the export after save and reopen differs from the first (largest difference $peak)"
    fi
fi

# A VST3 preset load that hangs (see the top) does so at once.
run_phase presets "$XDG_DATA_HOME/Fernwell/Presets/Factory" "$([ "$format" = VST3 ] && echo 30 || echo "$phase_timeout")"

if [ "$failures" -eq 0 ]; then
    echo "PASS [$format] Ardour session: export, reload and presets"
fi
exit "$failures"
