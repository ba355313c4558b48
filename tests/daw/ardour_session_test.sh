#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fernwell in a real DAW session: Ardour, headless, through its Lua session
# tool on its Dummy audio backend (no display, no audio device): the newest
# ardourN-lua installed (ardour7-lua on Debian 12, ardour8-lua on Debian 13),
# or $FERNWELL_ARDOUR_LUA.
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
#      input with the same settings, its tail's end allowed to fall at
#      another block boundary (same_audio.py); the plug-in reports the
#      values set;
#   4. the session reopened and saved again, then reopened and exported once
#      more: the two exports match sample for sample;
#   4a. in the phase that saves, once it has saved: WET automated through
#      Ardour's Lua API, 0 before 1.5 s and 100 from there on (not saved),
#      and exported: up to one processing block before the step it is
#      fernwell-render's output with WET 0, after the step it is not;
#   5. Ardour lists the factory presets by name, and loading each through its
#      preset API makes the plug-in's parameters follow. When the VST3
#      preset folder given is the system-wide one, where the package puts the
#      files (/usr/share/vst3/presets/...), each preset is first looked up by
#      its name and loaded with no per-user copy of the files.
# For the LV2, what Ardour's own controls (the parameters' control ports)
# read after insertion, after reopening and after each preset is compared
# with the values decoded from the state Ardour saved for the plug-in, all
# eight of them. And:
#   6. (LV2) a session whose plug-in 1.5.5's LV2 saved (tests/daw/fixtures:
#      its processor element and state folder put into a copy of the
#      session from step 1): the plug-in keeps the values and the preset
#      name of that state.
#
# Each phase is its own Lua tool process under a timeout (see session.lua).
#
# Faults of Ardour itself that are allowed for:
# - its headless export sometimes corrupts its heap, with no plug-in in the
#   session too, and the process dies (glibc's abort or a segmentation fault)
#   when the export's channels are freed: between 1 export in 20 and 1 in 4
#   on this 2-core machine, with or without a plug-in on the track. A phase
#   that crashes is run again, up to eight times in all, unless the crashing
#   thread's stack (from a core dump, read with gdb) runs through Fernwell's
#   library: that fails at once. With no core dump to read, the crash is
#   taken as Ardour's and said so. Ardour 8.12's tool sometimes aborts in its
#   own MIDNAM loader thread, with no plug-in loaded too: the same rule holds;
# - Ardour 7 hangs for good when a plug-in asks it to re-read the parameters
#   from inside the call that sets its state while it loads a VST3 preset; the
#   plug-in asks only once that call has returned, so a preset load that does
#   not return within the phase's timeout fails.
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
# The tail with the test's settings comes to rest about 5.3 s in; the export
# runs on well past that, so that where it comes to rest is compared too.
export_samples=$((8 * rate))
phase_timeout="${FERNWELL_ARDOUR_PHASE_TIMEOUT:-180}"

ardour_lua="${FERNWELL_ARDOUR_LUA:-$(compgen -c | grep -E '^ardour[0-9]+-lua$' | sort -uV | tail -n 1)}"
ardour_lua="${ardour_lua:-ardour7-lua}"
# Ardour keeps its programs and settings in folders named after its major version.
ardour_major="${ardour_lua//[!0-9]/}"
ardour_lib="/usr/lib/ardour$ardour_major"
ardour_config="ardour$ardour_major"
system_vst3_presets="/usr/share/vst3/presets/"

for tool in "$ardour_lua" sox cmp python3; do
    command -v "$tool" >/dev/null || { echo "FAIL prerequisites: $tool is missing (scripts/setup.sh --tests installs it)"; exit 1; }
done

work="$(mktemp -d /tmp/fernwell-ardour.XXXXXX)"
[ -n "${FERNWELL_KEEP_WORK:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
. "$here/../support/private_home.sh" || { echo "FAIL prerequisites: tests/support/private_home.sh is missing"; exit 1; }
use_private_home "$work/home"
mkdir -p "$XDG_CONFIG_HOME/$ardour_config/export"
# No display: Ardour runs headless, and the plug-in must not reach for one
# (JUCE falls back to ":0" when DISPLAY is empty, so it names none instead).
export DISPLAY=":fernwell-no-display"
unset WAYLAND_DISPLAY
export FORMAT="$format"
# The three parameters the test sets (and Room, the type without modulation,
# so that two exports can match), in the units fernwell-render takes.
export SETTINGS="TYPE=1 WET=60 DECAY=1.5 SIZE=80"
# Once the tail has come to rest the output is exact zeros, from a block
# boundary that depends on the host's block division; before that it is
# below the processor's coreQuietLevel at the wet gain.
quiet_level="$(sed -n 's/^constexpr float coreQuietLevel *= *\([0-9.eE+-]*\)f;.*/\1/p' "$here/../../Source/PluginProcessor.cpp")"
wet="$(sed -n 's/.*WET=\([0-9.]*\).*/\1/p' <<<"$SETTINGS")"
[ -n "$quiet_level" ] && [ -n "$wet" ] || { echo "FAIL the processor's coreQuietLevel or the WET setting cannot be read"; exit 1; }
export EXPORT_SAMPLES="$export_samples"
# Where the automated WET steps from 0 to 100.
export AUTOMATION_STEP=$((3 * rate / 2))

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
          if ! LD_LIBRARY_PATH="$ardour_lib" timeout 120 "$ardour_lib/ardour-vst3-scanner" -f "$plugins/$(basename "$bundle")" >"$work/scan.log" 2>&1; then
              fail "ardour-vst3-scanner did not index the bundle:"; sed 's/^/    /' "$work/scan.log"; exit 1
          fi ;;
    *)    echo "$usage"; exit 2 ;;
esac

# Exports as 32-bit float WAV without dither, so that two of them can match.
export EXPORT_PRESET="6f4d7f52-8a0e-4f5b-9d4c-2b7e0c1a9e31"
cat > "$XDG_CONFIG_HOME/$ardour_config/export/fernwell-test.preset" <<PRESET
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
    core="$(ls "$1"/core* 2>/dev/null | sed -n 1p)"
    [ -n "$core" ] && command -v gdb >/dev/null || return 0
    gdb -q -batch -ex bt "$ardour_lib/luasession" "$core" 2>/dev/null | grep '^#'
}

# run_phase PHASE [ARGUMENT [TIMEOUT]]: one Lua tool process; its log is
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
         && exec timeout --kill-after=10 "${3:-$phase_timeout}" "$ardour_lua" "$here/session.lua" "$phase" "$session" "$name" "${2:-}") >"$log" 2>&1
        status=$?
        phase_log="$log"
        grep -E '^(PASS|FAIL|VALUES|PRESETS|KNOWN) ' "$log" | sed "s/^/[$format $phase] /"
        if [ "$status" -eq 0 ] && grep -q '^phase done$' "$log"; then
            rm -rf "$folder"
            return 0
        fi
        # A preset load that never returns (the marker before it is written
        # unbuffered, the one after it is missing).
        if [ "$status" -eq 124 ] && [ "$(grep -c '^LOADING ' "$log")" -gt "$(grep -c '^LOADED ' "$log")" ]; then
            fail "$format $phase: $ardour_lua hung in load_preset (\"$(sed -n 's/^LOADING //p' "$log" | tail -n 1)\") and was stopped after ${3:-$phase_timeout} s"
            return 1
        fi
        # 134, 135, 136, 139: SIGABRT (glibc's heap checks), SIGBUS, SIGFPE, SIGSEGV.
        case "$status" in
            134|135|136|139)
                stack="$(crash_stack "$folder")"
                if grep -qE '/Fernwell\.(lv2|vst3)/' <<<"$stack"; then
                    fail "$format $phase: $ardour_lua crashed (exit $status) in Fernwell's code:"
                    sed 's/^/    /' <<<"$stack"
                    grep -vE '^(PASS|VALUES|PRESETS) ' "$log" | tail -n 25 | sed 's/^/    /'
                    return 1
                fi
                if [ "$attempt" -lt "$max_runs" ]; then
                    if [ -n "$stack" ]; then
                        where="in $(grep -m1 -oE '(ARDOUR|PBD|MIDI|luabridge)::[A-Za-z_:~]+' <<<"$stack" || echo 'its own code'), not in Fernwell"
                    else
                        where="with no core dump to tell where; taken as its own"
                    fi
                    echo "[$format $phase] Ardour crashed (exit $status) $where; running the phase again"
                    rm -rf "$folder"
                    continue
                fi ;;
        esac
        fail "$format $phase: $ardour_lua exited with $status"
        grep -vE '^(PASS|VALUES|PRESETS) ' "$log" | tail -n 25 | sed 's/^/    /'
        return 1
    done
}

rms() {   # rms FILE START_SECONDS LENGTH_SECONDS (a negative start counts from the end)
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

# The session without the plug-in, for step 6.
if [ "$format" = LV2 ]; then
    legacy="$work/legacy"
    cp -R "$session" "$legacy"
    fixture="$here/fixtures/fernwell-1.5.5-lv2"
    cp -R "$fixture/plugins" "$legacy/"
    python3 - "$legacy/$name.ardour" "$fixture/processor.xml" <<'SPLICE' || fail "LV2: the 1.5.5 processor cannot be put into the session"
import re, sys
path, processor = sys.argv[1], open(sys.argv[2]).read()
text = open(path).read()
# Before the track's fader, where Ardour put it; the session's ID counter
# goes past the element's IDs.
route = re.search(r'<Route [^>]*name="Input"', text).start()
at = re.compile(r'<Processor [^>]*name="Amp"').search(text, route).start()
text = text[:at] + processor.strip() + "\n      " + text[at:]
text = re.sub(r'id-counter="(\d+)"', lambda m: 'id-counter="%d"' % max(int(m.group(1)), 100000), text, count=1)
open(path, "w").write(text)
SPLICE
fi

run_phase insert || exit 1
run_phase export "$work/first" || exit 1
run_phase save "$work/automated" || exit 1
block="$(sed -n 's/^BLOCK //p' "$phase_log")"
run_phase export "$work/second" || exit 1

first="$(ls "$work"/first/*.wav 2>/dev/null | sed -n 1p)"
second="$(ls "$work"/second/*.wav 2>/dev/null | sed -n 1p)"
automated="$(ls "$work"/automated/*.wav 2>/dev/null | sed -n 1p)"

if [ -z "$first" ] || [ -z "$second" ]; then
    fail "$format: an export wrote no WAV file"
else
    played="$(rms "$first" 0 3)"
    tail_level="$(rms "$first" 3.05 0.75)"
    end_level="$(rms "$first" -0.5 0.5)"
    echo "[$format] export: $(soxi -c "$first") channels, $(soxi -s "$first") samples; RMS while the input plays $played, 50-800 ms after it stops $tail_level, at the end $end_level"
    awk -v v="$played" 'BEGIN { exit !(v > 0.01) }' || fail "$format: the export is silent while the input plays (RMS $played)"
    awk -v v="$tail_level" 'BEGIN { exit !(v > 0.001) }' || fail "$format: no reverb tail after the input stops (RMS $tail_level)"
    [ "$(soxi -s "$first")" -eq "$export_samples" ] || fail "$format: the export is not $export_samples samples long"

    # The same input through fernwell-render with the same settings: what
    # the plug-in itself makes of it, outside any host.
    sox -M "${sources[0]}" "${sources[1]}" "$work/input.wav"
    sox "$first" -t f32 "$work/export.f32"
    if "$renderer" "$work/input.wav" "$work/reference.wav" --quiet --tail 6 \
           $(printf -- '--set %s ' $SETTINGS) >"$work/render.log" 2>&1; then
        sox "$work/reference.wav" -t f32 "$work/reference.f32"
        if verdict="$(python3 "$here/same_audio.py" "$work/export.f32" "$work/reference.f32" 64 \
                         --quiet-level "$quiet_level" --wet "$wet" --past-rest $((2 * rate)))"; then
            echo "PASS [$format] the export is fernwell-render's output for the same input and settings ($verdict)"
        else
            fail "$format: the export differs from fernwell-render's output for the same input and settings: $verdict"
        fi
    else
        fail "$format: fernwell-render failed"; sed 's/^/    /' "$work/render.log"
    fi

    # Sample data only: the file headers carry the time of the export. Ardour 8
    # may divide the two exports into blocks differently, so that the tails
    # come to rest at other block boundaries: the same samples up to the
    # earlier rest point, then within the step a rest makes.
    sox "$second" -t f32 "$work/second.f32"
    if cmp -s "$work/export.f32" "$work/second.f32"; then
        echo "PASS [$format] the exports before and after save and reopen match sample for sample"
    elif verdict="$(python3 "$here/same_audio.py" "$work/second.f32" "$work/export.f32" 0 \
                        --quiet-level "$quiet_level" --wet "$wet")"; then
        echo "PASS [$format] the exports before and after save and reopen match up to where their tails rest ($verdict)"
    else
        peak="$(sox -m -v 1 "$first" -v -1 "$second" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')"
        fail "$format: the export after save and reopen differs from the first (largest difference $peak)"
    fi
fi

# The automated export against fernwell-render with WET 0 throughout.
if [ -z "$automated" ]; then
    fail "$format: the automated export wrote no WAV file"
elif ! [[ "$block" =~ ^[0-9]+$ ]]; then
    fail "$format: the automation phase did not report Ardour's block size"
else
    [ -f "$work/input.wav" ] || sox -M "${sources[0]}" "${sources[1]}" "$work/input.wav"
    without_wet="$(tr ' ' '\n' <<<"$SETTINGS" | grep -v '^WET=' | tr '\n' ' ')"
    if "$renderer" "$work/input.wav" "$work/reference-dry.wav" --quiet --tail 3 \
           $(printf -- '--set %s ' $without_wet WET=0) >"$work/render-dry.log" 2>&1; then
        sox "$automated" -t f32 "$work/automated.f32"
        sox "$work/reference-dry.wav" -t f32 "$work/reference-dry.f32"
        if verdict="$(python3 "$here/automated_audio.py" "$work/automated.f32" "$work/reference-dry.f32" 64 \
                          "$AUTOMATION_STEP" "$block" "$input_samples")"; then
            echo "PASS [$format] WET automated from 0 to 100 at 1.5 s plays as automated ($verdict)"
        else
            fail "$format: the automated export does not follow WET's automation: $verdict"
        fi
    else
        fail "$format: fernwell-render failed"; sed 's/^/    /' "$work/render-dry.log"
    fi
fi

if [ "$format" = VST3 ] && [[ "$(realpath "$vst3_presets")/" == "$system_vst3_presets"* ]]; then
    mv "$HOME/.vst3/presets" "$HOME/.vst3/presets.away"
    run_phase presets-by-name "$XDG_DATA_HOME/Fernwell/Presets/Factory"
    mv "$HOME/.vst3/presets.away" "$HOME/.vst3/presets"
fi
# A VST3 preset load that hangs in Ardour 7 (see the top) does so at once:
# a short timeout makes it fail soon.
run_phase presets "$XDG_DATA_HOME/Fernwell/Presets/Factory" "$([ "$format" = VST3 ] && [ "$ardour_major" -eq 7 ] && echo 30 || echo "$phase_timeout")"

if [ "$format" = LV2 ]; then
    session="$legacy" run_phase legacy
fi

if [ "$failures" -eq 0 ]; then
    echo "PASS [$format] Ardour session: export, reload and presets"
fi
exit "$failures"
