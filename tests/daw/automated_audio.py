#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Checks a host's export of a track whose WET was automated as a step, 0 up
to STEP_FRAME and 100 from there on, against a reference rendered with WET 0
from the same input (raw 32-bit float stereo, as `sox FILE -t f32 -` writes).

    automated_audio.py EXPORT.f32 REFERENCE.f32 MAX_SHIFT_FRAMES STEP_FRAME BLOCK_FRAMES END_FRAME

The two are aligned as same_audio.py aligns them (the export may start up to
MAX_SHIFT_FRAMES later). A host applies automation per processing block, so
up to one block (BLOCK_FRAMES) before the step every aligned sample must agree
within 1e-5; from the step to END_FRAME (export frames) the export must differ
from the reference by more than 1e-2 RMS: the reverb came in. Prints what it
found; exit status 0 when both hold.
"""
import math
import sys

from same_audio import first_sound, frames

TOLERANCE = 1e-5
LEAST_RMS_AFTER = 1e-2


def compare(export, reference, max_shift, step, block, end):
    """Returns (verdict, passed) for two lists of stereo frames."""
    start_export, start_reference = first_sound(export), first_sound(reference)
    if start_export is None or start_reference is None:
        return "one of the two is silent throughout", False
    shift = start_export - start_reference
    if not 0 <= shift <= max_shift:
        return "the export starts %d frames after the reference (at most %d allowed)" % (shift, max_shift), False

    before_end = min(step - block, len(export)) - shift
    after_start, after_end = step - shift, min(end, len(export)) - shift
    if before_end <= 0 or after_end <= after_start or after_end > len(reference):
        return "the files are too short for the step at frame %d" % step, False

    largest_before = max(abs(export[i + shift][c] - reference[i][c]) for i in range(before_end) for c in (0, 1))
    squares_after = sum((export[i + shift][c] - reference[i][c]) ** 2 for i in range(after_start, after_end) for c in (0, 1))
    rms_after = math.sqrt(squares_after / (2 * (after_end - after_start)))

    verdict = ("shifted by %d frames; up to %d frames before the step the largest difference is %g (at most %g); "
               "from the step to frame %d the difference is %g RMS (more than %g)"
               % (shift, block, largest_before, TOLERANCE, end, rms_after, LEAST_RMS_AFTER))
    return verdict, largest_before <= TOLERANCE and rms_after > LEAST_RMS_AFTER


def main():
    export, reference = frames(sys.argv[1]), frames(sys.argv[2])
    max_shift, step, block, end = (int(a) for a in sys.argv[3:7])
    verdict, passed = compare(export, reference, max_shift, step, block, end)
    print(verdict)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
