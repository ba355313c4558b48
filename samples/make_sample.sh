#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes dry-voice-clicks.wav: about four seconds of dry material that shows
# a reverb well. A spoken phrase gives consonants and pauses for the early
# reflections to fill; four sharp clicks and a closing snap, each followed by
# silence, show the decay of the tail on its own.
#
# Needs espeak-ng and sox (Debian: apt-get install espeak-ng sox).
# sox runs in repeatable mode (-R), so the noise bursts come out the same on
# every run and the file only changes when this script does.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="$here/dry-voice-clicks.wav"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=48000
sox_out=(-r "$rate" -c 1 -b 24)

# The phrase, at a calm speed, resampled from espeak's 22.05 kHz.
espeak-ng -v en-us -s 165 -p 45 -w "$work/speech-raw.wav" \
    "Listen to the room, one, two."
sox -R "$work/speech-raw.wav" "${sox_out[@]}" "$work/speech.wav" \
    rate -v "$rate" silence 1 0.01 0.1% reverse silence 1 0.01 0.1% reverse \
    norm -3

# One click: a 2 kHz tick on top of a short burst of noise, both dying within
# 30 ms. The snap at the end is a longer, brighter burst.
sox -R -n "${sox_out[@]}" "$work/tick.wav" synth 0.006 sine 2000 fade q 0.0005 0.006 0.005
sox -R -n "${sox_out[@]}" "$work/burst.wav" synth 0.03 pinknoise fade q 0.0005 0.03 0.029
sox -R -m "$work/tick.wav" "$work/burst.wav" "${sox_out[@]}" "$work/click.wav" norm -6
sox -R -n "${sox_out[@]}" "$work/snap.wav" synth 0.08 whitenoise fade q 0.0005 0.08 0.079 norm -4

# 280 ms between clicks, with silence after each so the tail can be heard.
sox -R -n "${sox_out[@]}" "$work/gap.wav" trim 0 0.25
sox -R -n "${sox_out[@]}" "$work/lead.wav" trim 0 0.15
sox -R -n "${sox_out[@]}" "$work/pause.wav" trim 0 0.35
sox -R -n "${sox_out[@]}" "$work/end.wav" trim 0 0.5

sox -R "$work/lead.wav" "$work/speech.wav" "$work/pause.wav" \
    "$work/click.wav" "$work/gap.wav" "$work/click.wav" "$work/gap.wav" \
    "$work/click.wav" "$work/gap.wav" "$work/click.wav" "$work/pause.wav" \
    "$work/snap.wav" "$work/end.wav" \
    "${sox_out[@]}" "$out"

soxi "$out"
