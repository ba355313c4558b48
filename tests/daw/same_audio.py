#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Compares two raw 32-bit float stereo streams (as `sox FILE -t f32 -` writes
them): the host's export and a reference rendered from the same input.

    same_audio.py EXPORT.f32 REFERENCE.f32 MAX_SHIFT_FRAMES

The export may start a few frames later than the reference (a host's own
alignment); the shift is taken from the first frame that is not silent in
each, must be between 0 and MAX_SHIFT_FRAMES, and every aligned sample must
then agree within 1e-5. Prints what it found; exit status 0 when they agree.
"""
import struct
import sys


def frames(path):
    data = open(path, "rb").read()
    values = struct.unpack("<%df" % (len(data) // 4), data)
    return list(zip(values[0::2], values[1::2]))


def first_sound(stream):
    return next((i for i, frame in enumerate(stream) if frame != (0.0, 0.0)), None)


def main():
    export, reference, max_shift = frames(sys.argv[1]), frames(sys.argv[2]), int(sys.argv[3])
    start_export, start_reference = first_sound(export), first_sound(reference)
    if start_export is None or start_reference is None:
        print("one of the two is silent throughout")
        return 1
    shift = start_export - start_reference
    if not 0 <= shift <= max_shift:
        print("the export starts %d frames after the reference (at most %d allowed)" % (shift, max_shift))
        return 1
    overlap = min(len(export) - shift, len(reference))
    largest = max(abs(export[i + shift][c] - reference[i][c]) for i in range(overlap) for c in (0, 1))
    print("shifted by %d frames, %d frames compared, largest difference %g" % (shift, overlap, largest))
    return 0 if largest <= 1e-5 else 1


if __name__ == "__main__":
    sys.exit(main())
