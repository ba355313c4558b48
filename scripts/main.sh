#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main job, from a fresh Debian machine to a rendered reverb: set-up
# (packages and JUCE, only what is missing), a Release build of what ships,
# the plug-ins installed for this user, and an audio file (the bundled sample
# unless one is named) rendered through a factory preset into out/.
#   scripts/main.sh [--help] [--list-presets] [--preset NAME] [AUDIO-FILE]
#
# The command line is checked before anything is set up or built. Each phase
# prints one line with its time; everything the phases print goes to
# out/main.log. FERNWELL_OUT_DIR names another folder for out/.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
out="${FERNWELL_OUT_DIR:-$repo/out}"
me="$(printf '%q' "$0")"
default_preset="Hall - Cathedral"
sample="$repo/samples/dry-voice-clicks.wav"

usage() {
    cat <<EOF
Usage: $me [--help] [--list-presets] [--preset NAME] [AUDIO-FILE]

Sets up this machine (Debian packages and JUCE, only what is missing), builds
Fernwell in Release, installs the plug-ins for you, and renders an audio file
through a preset into out/ as a WAV file, with a picture of what the reverb
did.

  AUDIO-FILE       a WAV, AIFF or FLAC file to render
                   (default: samples/dry-voice-clicks.wav)
  --preset NAME    the factory or user preset to render through
                   (default: "$default_preset"); a NAME alone, without
                   --preset, works too when it is not a file
  --list-presets   print the factory presets' names, and do nothing else
  --help           print this, and do nothing else

Each phase (set-up, configure, build, install, render) prints one line with
its time; their whole output goes to out/main.log. Set CMAKE_BUILD_PARALLEL_LEVEL
to limit the build's parallel jobs.

Exit status: 0 when all went well, 2 when the command line was refused, 1 when
the audio file cannot be read; when a phase fails, that phase's own status.
EOF
}

refuse() {   # refuse STATUS MESSAGE…
    local status="$1"
    shift
    printf 'main.sh: %s\n' "$1" >&2
    shift
    [ "$#" -eq 0 ] || printf '%s\n' "$@" >&2
    exit "$status"
}

# The factory presets' names, in the order of the plug-in's own table.
factory_presets() {
    sed -n 's/^ *preset ("\([^"]*\)".*/\1/p' "$repo/Source/FactoryPresets.cpp"
}

user_preset_exists() {
    local data="${XDG_DATA_HOME:-}"
    [[ "$data" == /* ]] || data="$HOME/.local/share"
    [ -f "$data/Fernwell/Presets/User/$1.json" ]
}

# The three factory names closest to NAME: by edit distance, ignoring case,
# to the whole name or to its part after the voicing ("Cathedral").
closest_presets() {
    factory_presets | awk -v query="$1" '
        function distance(a, b,    i, j, la, lb, cost, d, x, y, z) {
            la = length(a); lb = length(b)
            for (i = 0; i <= la; i++) d[i, 0] = i
            for (j = 0; j <= lb; j++) d[0, j] = j
            for (i = 1; i <= la; i++)
                for (j = 1; j <= lb; j++) {
                    cost = substr(a, i, 1) != substr(b, j, 1)
                    x = d[i - 1, j] + 1; y = d[i, j - 1] + 1; z = d[i - 1, j - 1] + cost
                    d[i, j] = x < y ? (x < z ? x : z) : (y < z ? y : z)
                }
            return d[la, lb]
        }
        {
            name = tolower($0); q = tolower(query)
            score = distance(q, name)
            part = name; sub(/^[^-]*- /, "", part)
            if (distance(q, part) < score) score = distance(q, part)
            if (index(name, q) > 0 && length(q) >= 3) score = 0
            printf "%d\t%d\t%s\n", score, NR, $0
        }' | sort -n -k1,1 -k2,2 | awk -F '\t' 'NR <= 3 { print $3 }'
}

is_audio_name() {
    case "${1,,}" in
        *.wav | *.wave | *.aif | *.aiff | *.flac) return 0 ;;
        *) return 1 ;;
    esac
}

# ---------------------------------------------------------------- the command line
preset=""
input=""
bare() {   # a word that is not an option: the audio file when it looks like one, else the preset
    if [ -e "$1" ] || [[ "$1" == */* ]] || is_audio_name "$1"; then
        [ -z "$input" ] || refuse 2 "one audio file at a time ('$input' and '$1')"
        input="$1"
    else
        [ -z "$preset" ] || refuse 2 "one preset at a time ('$preset' and '$1')"
        preset="$1"
    fi
}
options=1
while [ "$#" -gt 0 ]; do
    if [ "$options" -eq 0 ]; then
        bare "$1"
        shift
        continue
    fi
    case "$1" in
        -h | --help) usage; exit 0 ;;
        --list-presets) factory_presets; exit 0 ;;
        --preset)
            [ "$#" -ge 2 ] || refuse 2 "--preset needs a preset's name (see $me --list-presets)"
            [ -z "$preset" ] || refuse 2 "one preset at a time ('$preset' and '$2')"
            preset="$2"
            shift ;;
        --preset=*)
            [ -z "$preset" ] || refuse 2 "one preset at a time ('$preset' and '${1#--preset=}')"
            preset="${1#--preset=}" ;;
        --) options=0 ;;
        -*) refuse 2 "unknown option '$1'" "usage: $me [--help] [--list-presets] [--preset NAME] [AUDIO-FILE]" ;;
        *)  bare "$1" ;;
    esac
    shift
done
preset="${preset:-$default_preset}"
input="${input:-$sample}"

if ! factory_presets | grep -Fx -- "$preset" > /dev/null && ! user_preset_exists "$preset"; then
    mapfile -t closest < <(closest_presets "$preset")
    refuse 2 "unknown preset \"$preset\"; the closest factory presets are:" \
        "${closest[@]/#/    }" "all of them: $me --list-presets"
fi
[ -e "$input" ] || refuse 1 "$input: no such file"
[ -f "$input" ] && [ -r "$input" ] || refuse 1 "$input: not a file that can be read"
is_audio_name "$input" || refuse 2 "$input: not a WAV, AIFF or FLAC file (by its name)"
input="$(realpath "$input")"

# ---------------------------------------------------------------- the phases
mkdir -p "$out"
log="$out/main.log"
: > "$log"
tty=0
[ -t 1 ] && tty=1
job_start=$SECONDS

duration() {   # duration SECONDS
    if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi
}

# What a phase prints goes to the log; its progress, where it reports any
# (apt's through set-up, ninja's steps), shows on the phase's line: counts
# that change in place on a terminal, elsewhere a mark at a quarter, a half
# and three quarters (the last steps are not always reported: ninja does not
# count a step it skips, dpkg ends near 100 %), then the time.
progress() {   # progress PHASE
    awk -v logfile="$log" -v tty="$tty" -v phase="$1" '
        function show(text) {
            if (tty) { printf "\r  %-10s %s\033[K", phase, text; fflush() }
        }
        function mark(percent,    q) {
            q = int(percent / 25)
            while (!tty && shown < q && shown < 3) { shown++; printf " %d%%", shown * 25; fflush() }
        }
        { print >> logfile; fflush(logfile) }
        /^\[[0-9]+\/[0-9]+\] Re-(checking|running) / { next }   # the build checking itself
        /^\[[0-9]+\/[0-9]+\] / {
            split(substr($1, 2), n, "/")
            show(sprintf("step %d of %d", n[1], n[2])); mark(100 * n[1] / n[2]); next
        }
        /^\[setup\] installing: / { packages = NF - 2; show("installing " packages " packages"); next }
        /^\[setup\] progress / {
            what = $3; percent = $4 + 0
            show(what " " packages " packages: " percent "%")
            mark(what == "downloading" ? percent / 2 : 50 + percent / 2); next
        }
        /^\[setup\] fetching / { show("fetching JUCE"); next }
    '
}

phase() {   # phase NAME COMMAND…
    local name="$1" from status start=$SECONDS
    shift
    from=$(($(wc -l < "$log") + 1))
    echo "=== $name: $*" >> "$log"
    printf '  %-10s' "$name"
    set +e
    "$@" < /dev/null 2>&1 | progress "$name"
    status=${PIPESTATUS[0]}
    set -e
    if [ "$tty" -eq 1 ]; then printf '\r  %-10s\033[K' "$name"; fi
    if [ "$status" -ne 0 ]; then
        echo " failed (exit status $status)"
        echo
        echo "main.sh: $name failed with exit status $status; the last 40 lines of its output:"
        sed -n "$from,\$p" "$log" | tail -n 40
        echo
        echo "The whole output: $log"
        exit "$status"
    fi
    echo " $(duration $((SECONDS - start)))"
}

shown_input="${input#"$repo"/}"
slug=$(echo "$preset" | tr 'A-Z' 'a-z' | tr -cs 'a-z0-9' '-' | sed 's/-*$//')
stem=sample
[ "$input" = "$sample" ] || stem="$(basename "${input%.*}")"
output="$out/$stem-$slug.wav"
plot="$out/$stem-$slug.png"

echo "Fernwell: set-up, build, install, and $shown_input rendered through \"$preset\""
FERNWELL_SETUP_PROGRESS=1 phase set-up "$repo/scripts/setup.sh"
phase configure "$repo/scripts/build.sh" --configure
phase build "$repo/scripts/build.sh"
phase install "$repo/scripts/install.sh"
phase render "$build/Renderer/fernwell-render" "$input" "$output" --preset "$preset" --plot "$plot" --quiet

echo "Done in $(duration $((SECONDS - job_start))):"
echo "  ${output#"$repo"/}   $shown_input through \"$preset\""
echo "  ${plot#"$repo"/}   its picture: the input above, the output below"
echo "  the plug-ins in ~/.vst3 and ~/.lv2, fernwell and fernwell-render in ~/.local/bin"
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "  (~/.local/bin is not on this shell's PATH: run ~/.local/bin/fernwell-render, or see the README's \"Installing\")" ;;
esac
echo "The whole output: ${log#"$repo"/}"
