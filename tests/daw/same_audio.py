#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Compares two raw 32-bit float stereo streams (as `sox FILE -t f32 -` writes
them): the host's export and a reference rendered from the same input.

    same_audio.py EXPORT.f32 REFERENCE.f32 MAX_SHIFT_FRAMES
                  [--quiet-level LEVEL --wet PERCENT [--past-rest FRAMES]]

The export may start a few frames later than the reference (a host's own
alignment); the shift is taken from the first frame that is not silent in
each, must be between 0 and MAX_SHIFT_FRAMES, and every aligned sample must
then agree within 1e-5.

With --quiet-level and --wet, the tail's end may fall at another block
boundary. Once the input is silent, the plug-in clears its reverb core when
the core's output has stayed below LEVEL (the processor's coreQuietLevel)
for a while, checked once per block: from that block on its output is
exactly zero. A host that divides the audio into other blocks clears it at
another boundary, and until then its output is the core's, below LEVEL,
times WET/100 (nothing follows the core for the settings the test uses: no
tone filter, no character filter, no low cut). So each stream comes to rest
where its trailing run of exact zeros starts; the two agree within 1e-5 up
to the earlier of the two rest points, and within LEVEL x WET/100 (and a
float rounding's worth) after it. --past-rest asks the compared frames to
run at least FRAMES past the reference's rest point, and the export to come
to rest within them, so that the end of the tail is compared at all.

Prints what it found; exit status 0 when they agree.
"""
import argparse
import struct
import sys

SAMPLE_TOLERANCE = 1e-5
# The output's wet gain and the core's samples are 32-bit floats: their
# product may round just past the exact bound.
FLOAT_ROUNDING = 1.0 + 2.0 ** -20


def frames(path):
    data = open(path, "rb").read()
    values = struct.unpack("<%df" % (len(data) // 4), data)
    return list(zip(values[0::2], values[1::2]))


def first_sound(stream):
    return next((i for i, frame in enumerate(stream) if frame != (0.0, 0.0)), None)


def rest_point(stream):
    """Where the trailing run of exactly silent frames starts (the length
    when the last frame sounds)."""
    for i in range(len(stream) - 1, -1, -1):
        if stream[i] != (0.0, 0.0):
            return i + 1
    return 0


def rest_tolerance(quiet_level, wet_percent):
    return quiet_level * wet_percent / 100.0 * FLOAT_ROUNDING


def largest_difference(export, reference, shift, start, end):
    return max((abs(export[i + shift][c] - reference[i][c]) for i in range(start, end) for c in (0, 1)), default=0.0)


def compare(export, reference, max_shift, after_rest=None, past_rest=0):
    """(agree, what was found) for two lists of stereo frames. after_rest is
    the tolerance once either stream has come to rest; None compares every
    frame within SAMPLE_TOLERANCE."""
    start_export, start_reference = first_sound(export), first_sound(reference)
    if start_export is None or start_reference is None:
        return False, "one of the two is silent throughout"
    shift = start_export - start_reference
    if not 0 <= shift <= max_shift:
        return False, "the export starts %d frames after the reference (at most %d allowed)" % (shift, max_shift)
    overlap = min(len(export) - shift, len(reference))

    if after_rest is None:
        largest = largest_difference(export, reference, shift, 0, overlap)
        found = "shifted by %d frames, %d frames compared, largest difference %g" % (shift, overlap, largest)
        return largest <= SAMPLE_TOLERANCE, found

    # Rest points in the reference's frames, within the compared frames.
    export_rest = min(rest_point(export) - shift, overlap)
    reference_rest = min(rest_point(reference), overlap)
    rest = min(export_rest, reference_rest)
    before = largest_difference(export, reference, shift, 0, rest)
    after = largest_difference(export, reference, shift, rest, overlap)
    found = ("shifted by %d frames, %d frames compared; at rest from frame %d (reference) and %d (export): "
             "largest difference %g before, %g after (at most %g)"
             % (shift, overlap, reference_rest, export_rest, before, after, after_rest))
    if before > SAMPLE_TOLERANCE or after > after_rest:
        return False, found
    if past_rest > 0:
        if reference_rest + past_rest > overlap:
            return False, found + "; the compared frames end less than %d frames after the reference comes to rest" % past_rest
        if export_rest >= overlap:
            return False, found + "; the export does not come to rest"
    return True, found


def main(argv):
    parser = argparse.ArgumentParser(description="compare a host's export with a reference render")
    parser.add_argument("export")
    parser.add_argument("reference")
    parser.add_argument("max_shift", type=int)
    parser.add_argument("--quiet-level", type=float, help="the level below which the plug-in's core comes to rest")
    parser.add_argument("--wet", type=float, help="the WET setting, in percent")
    parser.add_argument("--past-rest", type=int, default=0, help="frames the comparison must run past the rest points")
    args = parser.parse_args(argv[1:])
    if (args.quiet_level is None) != (args.wet is None):
        parser.error("--quiet-level and --wet go together")
    after_rest = None if args.quiet_level is None else rest_tolerance(args.quiet_level, args.wet)
    agree, found = compare(frames(args.export), frames(args.reference), args.max_shift, after_rest, args.past_rest)
    print(found)
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
