#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""same_audio.py's comparison against synthetic tails that come to rest the
way the plug-in's do: pairs that must agree although their rest points fall
at different block boundaries, and pairs that must not."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

# Imported from the source tree, which a test run leaves as it found it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import same_audio  # noqa: E402

RATE = 8000
QUIET_LEVEL = 1e-4          # the processor's coreQuietLevel
QUIET_FRAMES = RATE // 10   # its coreQuietSeconds, 0.1 s
WET = 60.0
BOUND = same_audio.rest_tolerance(QUIET_LEVEL, WET)
LENGTH = 4 * RATE
INPUT_END = RATE // 5


def core(i):
    """A decaying stereo tail: below QUIET_LEVEL after about 1.7 s."""
    level = 0.5 * math.exp(-i / (0.2 * RATE))
    return level * math.sin(0.3 * i), level * math.cos(0.23 * i)


def render(block, first_block=None, rests=True, length=LENGTH):
    """The processor's rule, block by block: on silent input, a block whose
    core output stays below QUIET_LEVEL counts towards rest; once
    QUIET_FRAMES have counted, the core is cleared and gives exact zeros."""
    out, quiet, resting, start = [], 0, False, 0
    while start < length:
        n = min(first_block if (first_block and start == 0) else block, length - start)
        frames = [(0.0, 0.0) if resting else core(i) for i in range(start, start + n)]
        out += [(l * WET / 100, r * WET / 100) for l, r in frames]
        if not resting and start >= INPUT_END:
            quiet = quiet + n if all(abs(l) < QUIET_LEVEL and abs(r) < QUIET_LEVEL for l, r in frames) else 0
            resting = rests and quiet >= QUIET_FRAMES
        start += n
    return out


def delayed(stream, frames):
    return [(0.0, 0.0)] * frames + stream[:len(stream) - frames]


def changed(stream, at, by):
    stream = list(stream)
    stream[at] = (stream[at][0] + by, stream[at][1])
    return stream


REFERENCE = render(512)
REST = same_audio.rest_point(REFERENCE)
HALF_BLOCK_LATER = render(512, first_block=256)   # the same blocks, their boundaries half a block later
ONE_BLOCK_LATER = render(1024)                     # blocks twice as long: rests one reference block later
CUT_EARLY = REFERENCE[:RATE] + [(0.0, 0.0)] * (LENGTH - RATE)

# (name, export, reference, max shift, tolerance after rest, frames past rest, agree)
CASES = [
    ("the same blocks", REFERENCE, REFERENCE, 0, BOUND, 2 * RATE, True),
    ("the export rests one block later", ONE_BLOCK_LATER, REFERENCE, 0, BOUND, 2 * RATE, True),
    ("the export rests at boundaries half a block later", HALF_BLOCK_LATER, REFERENCE, 0, BOUND, 2 * RATE, True),
    ("the reference rests later", REFERENCE, ONE_BLOCK_LATER, 0, BOUND, RATE, True),
    ("shifted and resting later", delayed(ONE_BLOCK_LATER, 7), REFERENCE, 64, BOUND, RATE, True),

    ("another rest point without the tolerance", ONE_BLOCK_LATER, REFERENCE, 0, None, 0, False),
    ("a difference while the tail sounds", changed(ONE_BLOCK_LATER, RATE // 2, 3e-5), REFERENCE, 0, BOUND, RATE, False),
    ("a difference just before the reference rests", changed(ONE_BLOCK_LATER, REST - 1, 2e-5), REFERENCE, 0, BOUND, RATE, False),
    ("a step after rest above the bound", changed(ONE_BLOCK_LATER, REST + 10, 1.5 * BOUND), REFERENCE, 0, BOUND, RATE, False),
    ("a step after both rest", changed(REFERENCE, REST + RATE // 2, 1.5 * BOUND), REFERENCE, 0, BOUND, RATE, False),
    ("a tail cut while it sounds", CUT_EARLY, REFERENCE, 0, BOUND, RATE, False),
    ("an export that never rests", render(512, rests=False), REFERENCE, 0, BOUND, RATE, False),
    ("too little past the rest point", ONE_BLOCK_LATER[:REST + RATE], REFERENCE, 0, BOUND, 2 * RATE, False),
    ("shifted too far", delayed(REFERENCE, 65), REFERENCE, 64, BOUND, RATE, False),
]


class Comparison(unittest.TestCase):
    def test_the_fixtures_rest_where_the_cases_need(self):
        later = same_audio.rest_point(ONE_BLOCK_LATER)
        self.assertGreater(REST, INPUT_END)
        self.assertLess(REST + 2 * RATE, LENGTH)
        self.assertEqual(later - REST, 512, "the rest points are not one block apart")
        self.assertEqual(same_audio.rest_point(HALF_BLOCK_LATER) - REST, 256)
        # Loud enough after the reference rests that a comparison without
        # the tolerance fails.
        self.assertGreater(max(abs(l) for l, _ in ONE_BLOCK_LATER[REST:later]), same_audio.SAMPLE_TOLERANCE)
        self.assertGreater(abs(REFERENCE[RATE][0]), BOUND)

    def test_cases(self):
        for name, export, reference, max_shift, after_rest, past_rest, agree in CASES:
            with self.subTest(name):
                got, found = same_audio.compare(export, reference, max_shift, after_rest, past_rest)
                self.assertEqual(got, agree, found)

    def test_the_bound_is_the_quiet_level_at_the_wet_gain(self):
        self.assertAlmostEqual(same_audio.rest_tolerance(1e-4, 60), 6e-5, delta=1e-9)
        self.assertAlmostEqual(same_audio.rest_tolerance(1e-4, 100), 1e-4, delta=1e-9)

    def test_the_command_line(self):
        with tempfile.TemporaryDirectory() as folder:
            def write(name, stream):
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(struct.pack("<%df" % (2 * len(stream)), *(v for frame in stream for v in frame)))
                return path

            export, reference = write("export.f32", ONE_BLOCK_LATER), write("reference.f32", REFERENCE)
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "same_audio.py")
            for arguments, status in (([], 1),
                                      (["--quiet-level", "1e-4", "--wet", "60", "--past-rest", str(2 * RATE)], 0),
                                      (["--quiet-level", "1e-4", "--wet", "20"], 1)):
                with self.subTest(arguments):
                    run = subprocess.run([sys.executable, script, export, reference, "64"] + arguments,
                                         capture_output=True, text=True)
                    self.assertEqual(run.returncode, status, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
