#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The automated export's comparison (automated_audio.py) on synthetic pairs:
a reference, and an export that departs from it where a case says."""
import math
import unittest

from automated_audio import compare

STEP, BLOCK, END, LENGTH = 4000, 256, 6000, 8000


def reference():
    # Silent for 10 frames, then a tone: the first sound aligns the pair.
    return [(0.0, 0.0)] * 10 + [(0.3 * math.sin(i * 0.05), 0.2 * math.sin(i * 0.07)) for i in range(LENGTH - 10)]


def departing(signal, start, amount, shift=0):
    """signal delayed by shift frames, with amount added from frame start on (in the export's frames)."""
    shifted = [(0.0, 0.0)] * shift + signal[:len(signal) - shift]
    return [(l + amount, r + amount) if i >= start else (l, r) for i, (l, r) in enumerate(shifted)]


class AutomatedExportComparison(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, export, passes)
            ("the wet signal comes in at the step", departing(reference(), STEP, 0.05), True),
            ("it comes in within the last block before the step", departing(reference(), STEP - BLOCK // 2, 0.05), True),
            ("shifted by the host, it comes in at the step", departing(reference(), STEP, 0.05, shift=20), True),
            ("nothing changes at the step", reference(), False),
            ("too little changes after the step", departing(reference(), STEP, 0.005), False),
            ("it comes in earlier than one block before the step", departing(reference(), STEP - 2 * BLOCK, 0.05), False),
            ("a difference of 2e-5 long before the step", departing(reference(), 100, 2e-5), False),
            ("the export starts later than allowed", departing(reference(), STEP, 0.05, shift=100), False),
        ]
        for what, export, passes in cases:
            with self.subTest(what):
                verdict, passed = compare(export, reference(), 64, STEP, BLOCK, END)
                self.assertEqual(passed, passes, verdict)

    def test_silence_and_short_files_are_refused(self):
        self.assertFalse(compare([(0.0, 0.0)] * LENGTH, reference(), 64, STEP, BLOCK, END)[1])
        self.assertFalse(compare(reference()[:STEP], reference(), 64, STEP, BLOCK, END)[1])


if __name__ == "__main__":
    unittest.main()
