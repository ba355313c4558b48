#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# scripts/main.sh's command line, checked before anything is set up or built:
# each case below must give its exit status and its message, and none may
# reach apt-get, sudo, cmake or ninja, which are stubs on PATH here that
# record the call and fail.
#
#   main_arguments_test.sh [MAIN_SH]      default: the tree's scripts/main.sh
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
main="$(realpath "${1:-$repo/scripts/main.sh}")"

work="$(mktemp -d /tmp/fernwell-main-args.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stubs" "$work/home" "$work/files"
for tool in apt-get sudo cmake ninja; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$work" > "$work/stubs/$tool"
    chmod +x "$work/stubs/$tool"
done
: > "$work/files/song.mp3"
: > "$work/files/take.wav"
chmod 000 "$work/files/take.wav"
cp "$repo/samples/dry-voice-clicks.wav" "$work/files/voice.wav"

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

run_main() {   # run_main ARG… : status in $status, output in $out, err in $err
    (cd "$work" && env -i PATH="$work/stubs:/usr/bin:/bin" HOME="$work/home" LANG=C.UTF-8 \
        bash "$main" "$@" > "$work/out" 2> "$work/err")
    status=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
}

# name | status | stream | text the message holds | arguments (tab-separated)
cases="help|0|out|Usage: |--help
short help|0|out|--preset NAME|-h
unknown option|2|err|unknown option '--bogus'|--bogus
unknown option after a file|2|err|unknown option '--jobs'|files/voice.wav	--jobs
preset without a name|2|err|--preset needs a preset's name|--preset
missing file|1|err|song.wav: no such file|files/song.wav
missing file in another folder|1|err|no such file|/nonexistent/take.flac
file that cannot be read|1|err|take.wav: not a file that can be read|files/take.wav
not an audio file|2|err|song.mp3: not a WAV, AIFF or FLAC file|files/song.mp3
two audio files|2|err|one audio file at a time|files/voice.wav	files/voice.wav
two presets|2|err|one preset at a time|--preset	Hall - Cathedral	Plate - Vocal Plate
wrong preset name|2|err|unknown preset \"Hall - Cathedrl\"|--preset	Hall - Cathedrl
wrong bare preset name|2|err|unknown preset \"Vocal Plat\"|Vocal Plat
wrong preset with a file|2|err|unknown preset \"hall\"|--preset=hall	files/voice.wav"

# An unreadable file reads fine to root: leave that case out then.
[ "$(id -u)" -ne 0 ] || cases=$(grep -v '^file that cannot be read|' <<< "$cases")

while IFS='|' read -r name want stream text arguments; do
    IFS=$'\t' read -r -a args <<< "$arguments"
    rm -f "$work/calls"
    run_main "${args[@]}"
    message="$out"
    [ "$stream" = out ] || message="$err"
    if [ "$status" -ne "$want" ]; then
        fail "$name: exit status $status, not $want (${err:-$out})"
    elif [[ "$message" != *"$text"* ]]; then
        fail "$name: the message lacks \"$text\": ${message:-(nothing on std$stream)}"
    elif [ -e "$work/calls" ]; then
        fail "$name: it went on to set up or build: $(tr '\n' ';' < "$work/calls")"
    else
        echo "PASS $name"
    fi
done <<< "$cases"

# A wrong name is answered with the factory presets closest to it, and with
# a command that lists them all, which works as printed (from the same
# folder, with the same PATH).
rm -f "$work/calls"
run_main --preset "hall cathedrl"
closest=$(sed -n 's/^    \(.*\)$/\1/p' <<< "$err")
grep -Fx "Hall - Cathedral" <<< "$closest" > /dev/null \
    && pass_closest=1 || pass_closest=0
[ "$pass_closest" -eq 1 ] && echo "PASS the closest names to \"hall cathedrl\" include \"Hall - Cathedral\"" \
                          || fail "the closest names to \"hall cathedrl\" are: $(echo $closest)"
command=$(sed -n 's/^all of them: //p' <<< "$err")
if [ -z "$command" ]; then
    fail "the refusal names no command that lists the presets: $err"
else
    listed=$(cd "$work" && env -i PATH="$work/stubs:/usr/bin:/bin" HOME="$work/home" bash -c "$command" 2>&1)
    table=$(sed -n 's/^ *preset ("\([^"]*\)".*/\1/p' "$repo/Source/FactoryPresets.cpp")
    [ -n "$table" ] && [ "$listed" = "$table" ] && echo "PASS '$command' lists the factory table's $(grep -c . <<< "$table") presets" \
                                                || fail "'$command' printed: $listed"
fi
[ -e "$work/calls" ] && fail "listing the presets went on to set up or build: $(tr '\n' ';' < "$work/calls")"

# A user preset of that name is a preset too.
mkdir -p "$work/home/.local/share/Fernwell/Presets/User"
echo '{}' > "$work/home/.local/share/Fernwell/Presets/User/My Room.json"
rm -f "$work/calls"
run_main --preset "My Room" files/song.mp3
[ "$status" -eq 2 ] && [[ "$err" == *"not a WAV"* ]] && echo "PASS a user preset's name is accepted" \
                    || fail "a user preset's name was refused: $err"

# With the command line accepted, a phase that fails is named with its exit
# status and the end of its output, and main.sh exits with that status: here
# the set-up, whose apt-get (a stub) fails with apt's own status.
printf '#!/bin/sh\necho "apt-get $*" >> "%s/calls"\necho "E: the stub fails"\nexit 100\n' "$work" > "$work/stubs/apt-get"
rm -f "$work/calls"
(cd "$work" && env -i PATH="$work/stubs:/usr/bin:/bin" HOME="$work/home" LANG=C.UTF-8 FERNWELL_OUT_DIR="$work/results" \
    bash "$main" > "$work/out.txt" 2>&1)
status=$?
account=$(cat "$work/out.txt")
phase_line=$(grep '^  set-up ' <<< "$account")
if [ "$status" -ne 100 ]; then
    fail "a failing set-up: exit status $status, not apt-get's 100: $account"
elif [[ "$phase_line" != *"failed (exit status 100)"* ]] || [[ "$account" != *"set-up failed with exit status 100; the last 40 lines"* ]]; then
    fail "a failing set-up is not named with its status: $account"
elif [[ "$account" != *"E: the stub fails"* ]] || [[ "$account" != *"The whole output: $work/results/main.log"* ]] \
     || ! grep -F "E: the stub fails" "$work/results/main.log" > /dev/null; then
    fail "a failing set-up's output is not shown or not in the log: $account"
elif grep -E '^  (configure|build|install|render) ' <<< "$account" > /dev/null; then
    fail "main.sh went on after the set-up failed: $account"
else
    echo "PASS a failing set-up is named, with its status and its output's end"
fi

echo
[ "$failures" -eq 0 ] && echo "main.sh's command line: all cases passed" || echo "main.sh's command line: $failures case(s) failed"
[ "$failures" -eq 0 ]
