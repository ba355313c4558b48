#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Behaviour of the fernwell-render program, run as a user runs it.

Each group is one CTest test:
  render_cli_test.py --renderer PATH --sample PATH --version X.Y.Z --group NAME
Every run of the renderer gets a private HOME and XDG_DATA_HOME (the processor
writes its factory presets there) and no DISPLAY. Audio files are made and
inspected with the standard library only, so the checks need no extra tools.
"""

import argparse
import array
import hashlib
import math
import os
import pty
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from private_home import private_home_environment  # noqa: E402

# --------------------------------------------------------------------------
# Audio files: writing inputs, reading what the renderer wrote.


def write_wav(path, channels, rate, bits, frames, is_float=False):
    """frames: a list of per-frame tuples; ints for PCM, floats for float files."""
    if is_float:
        data = array.array("f", [s for frame in frames for s in frame]).tobytes()
    else:
        width = bits // 8
        data = b"".join(int(s).to_bytes(width, "little", signed=True) for frame in frames for s in frame)
    format_tag = 3 if is_float else 1
    block_align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", format_tag, channels, rate, rate * block_align, block_align, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        body += b"\0"
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def riff_chunks(blob, start, end, little=True):
    order = "<" if little else ">"
    pos = start
    while pos + 8 <= end:
        cid = blob[pos:pos + 4]
        (size,) = struct.unpack(order + "I", blob[pos + 4:pos + 8])
        yield cid, blob[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)


def ieee_extended(raw):
    exponent = ((raw[0] & 0x7F) << 8) | raw[1]
    mantissa = int.from_bytes(raw[2:10], "big")
    return mantissa * 2.0 ** (exponent - 16383 - 63)


def audio_info(path):
    """Format, channels, rate, bits, float flag, frame count and raw sample bytes."""
    blob = Path(path).read_bytes()
    if blob[:4] == b"RIFF" and blob[8:12] == b"WAVE":
        info = {"format": "wav"}
        for cid, body in riff_chunks(blob, 12, len(blob)):
            if cid == b"fmt ":
                tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
                if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format names PCM or float
                    tag = struct.unpack("<H", body[24:26])[0]
                info.update(channels=channels, rate=rate, bits=bits, float=(tag == 3))
            elif cid == b"data":
                info["data"] = body
        info["frames"] = len(info["data"]) // (info["channels"] * info["bits"] // 8)
        return info
    if blob[:4] == b"FORM" and blob[8:12] in (b"AIFF", b"AIFC"):
        info = {"format": "aiff", "float": False}
        for cid, body in riff_chunks(blob, 12, len(blob), little=False):
            if cid == b"COMM":
                channels, frames, bits = struct.unpack(">hIh", body[:8])
                info.update(channels=channels, frames=frames, bits=bits, rate=round(ieee_extended(body[8:18])))
            elif cid == b"SSND":
                info["data"] = body[8:]
        return info
    if blob[:4] == b"fLaC":
        streaminfo = blob[8:8 + 34]
        packed = int.from_bytes(streaminfo[10:18], "big")
        return {
            "format": "flac",
            "float": False,
            "rate": packed >> 44,
            "channels": ((packed >> 41) & 0x7) + 1,
            "bits": ((packed >> 36) & 0x1F) + 1,
            "frames": packed & 0xFFFFFFFFF,
        }
    raise AssertionError(f"{path} is not a WAV, AIFF or FLAC file")


def float_samples(path):
    """Interleaved samples of a 32-bit float WAV."""
    info = audio_info(path)
    assert info["format"] == "wav" and info["float"], f"{path}: expected a float WAV, got {info}"
    samples = array.array("f")
    samples.frombytes(info["data"])
    return info, samples


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def db(value):
    return 20 * math.log10(value) if value > 0 else -math.inf


# --------------------------------------------------------------------------
# Running the renderer.


class Failures:
    def __init__(self):
        self.items = []

    def check(self, condition, message):
        if not condition:
            self.items.append(message)
        return condition


class Context:
    def __init__(self, renderer, sample, root, version):
        self.renderer = renderer
        self.sample = sample
        self.version = version
        self.root = Path(root)
        self.home = self.root / "home"
        self.home_environment = private_home_environment(self.home)
        self.data_home = Path(self.home_environment["XDG_DATA_HOME"])
        self.work = self.root / "work"
        self.work.mkdir()
        self.failures = Failures()
        self.inputs = {}

    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(self.home_environment)
        env.update(extra)
        return env

    def run(self, args, prefix=(), env=None, cwd=None, stderr=subprocess.PIPE):
        return subprocess.run(
            [*prefix, self.renderer, *map(str, args)],
            cwd=cwd or self.work,
            env=env or self.environment(),
            stdout=subprocess.PIPE,
            stderr=stderr,
            text=True,
            timeout=300,
        )

    def render(self, args, what):
        result = self.run(args)
        self.failures.check(result.returncode == 0, f"{what}: exit {result.returncode}, stderr: {result.stderr.strip()}")
        return result

    def check(self, condition, message):
        return self.failures.check(condition, message)

    # Inputs, made once per run.

    def noise_burst(self, name="burst.wav", seconds=0.5, channels=2, rate=48000, bits=16):
        """White noise at about -10 dBFS that stops dead at the file's end, so
        the output's tail is the reverb alone."""
        path = self.work / name
        if not path.exists():
            rng = random.Random(7)
            full = 2 ** (bits - 1) - 1
            frames = [tuple(int(rng.uniform(-0.3, 0.3) * full) for _ in range(channels))
                      for _ in range(int(seconds * rate))]
            write_wav(path, channels, rate, bits, frames)
        return path

    def full_scale_stereo(self, name="extremes.wav"):
        """16-bit stereo that visits full scale on both sides and every
        sample value near zero."""
        path = self.work / name
        if not path.exists():
            rng = random.Random(11)
            frames = [(-32768, 32767), (32767, -32768), (0, 1), (-1, 0)]
            frames += [(rng.randint(-32768, 32767), rng.randint(-32768, 32767)) for _ in range(20000)]
            frames += [(v, -v) for v in range(-300, 300)]
            write_wav(path, 2, 44100, 16, frames)
        return path

    def float_input(self, name="float.wav"):
        path = self.work / name
        if not path.exists():
            frames = [(0.5 * math.sin(2 * math.pi * 440 * i / 48000) * (1 - i / 24000),) for i in range(24000)]
            write_wav(path, 1, 48000, 32, frames, is_float=True)
        return path


def folder_listing(folder):
    return sorted(p.name for p in Path(folder).iterdir()) if Path(folder).is_dir() else None


# --------------------------------------------------------------------------
# Groups.


def group_refusals(ctx):
    """Every bad request fails with a one-line message and a documented exit
    code, writes nothing, and leaves an existing OUTPUT as it was."""
    w = ctx.work
    good = w / "in.wav"
    shutil.copy(ctx.sample, good)
    (w / "notaudio.wav").write_text("this is not audio\n")
    (w / "empty.wav").write_bytes(b"")
    (w / "folder.wav").mkdir()
    (w / "sub").mkdir()
    (w / "link.wav").symlink_to(good)
    (w / "garbage.json").write_text("{ not json")
    (w / "presetdir.json").mkdir()
    out_dir = w / "out"
    out_dir.mkdir()

    cases = [
        # name, arguments (OUTPUT is out/out.<ext> unless the case says otherwise), expected exit code
        ("missing input", ["nope.wav", "{out}"], 1),
        ("input not audio", ["notaudio.wav", "{out}"], 1),
        ("empty input", ["empty.wav", "{out}"], 1),
        ("input is a folder", ["folder.wav", "{out}"], 1),
        ("unknown parameter", ["in.wav", "{out}", "--set", "FOO=1"], 2),
        ("value above range", ["in.wav", "{out}", "--set", "WET=150"], 2),
        ("value below range", ["in.wav", "{out}", "--set", "DECAY=0.1"], 2),
        ("value not a number", ["in.wav", "{out}", "--set", "WET=abc"], 2),
        ("unknown type name", ["in.wav", "{out}", "--set", "TYPE=Cave"], 2),
        ("type index out of range", ["in.wav", "{out}", "--set", "TYPE=6"], 2),
        ("setting without a value", ["in.wav", "{out}", "--set", "WET="], 2),
        ("output is the input", ["in.wav", "in.wav"], 2),
        ("output is the input, spelt differently", ["in.wav", "sub/../in.wav"], 2),
        ("output is the input through a link", ["in.wav", "link.wav"], 2),
        ("output folder missing", ["in.wav", "nowhere/out.wav"], 1),
        ("unknown option", ["in.wav", "{out}", "--frobnicate"], 2),
        ("missing OUTPUT", ["in.wav"], 2),
        ("no arguments", [], 2),
        ("bits not offered", ["in.wav", "{out}", "--bits", "20"], 2),
        ("float FLAC", ["in.wav", "{out:flac}", "--bits", "32"], 2),
        ("float AIFF", ["in.wav", "{out:aiff}", "--bits", "32"], 2),
        ("unknown output extension", ["in.wav", "{out:mp3}"], 2),
        ("unknown preset", ["in.wav", "{out}", "--preset", "Hall - Nowhere"], 2),
        ("missing preset file", ["in.wav", "{out}", "--preset-file", "nope.json"], 1),
        ("preset file not JSON", ["in.wav", "{out}", "--preset-file", "garbage.json"], 1),
        ("preset file is a folder", ["in.wav", "{out}", "--preset-file", "presetdir.json"], 1),
        ("preset and preset file", ["in.wav", "{out}", "--preset", "Hall - Cathedral", "--preset-file", "x.json"], 2),
        ("negative tail", ["in.wav", "{out}", "--tail", "-1"], 2),
        ("tail not a number", ["in.wav", "{out}", "--tail", "long"], 2),
        ("plot not a PNG", ["in.wav", "{out}", "--plot", "picture.jpg"], 2),
        ("plot folder missing", ["in.wav", "{out}", "--plot", "nowhere/p.png"], 1),
    ]

    input_digest = digest(good)
    precious = b"an existing output that must survive"

    for name, arguments, expected in cases:
        for existing in (False, True):
            for leftover in out_dir.iterdir():
                leftover.unlink()
            outputs = []

            def expand(argument):
                if not argument.startswith("{out"):
                    return argument
                extension = argument[5:-1] if ":" in argument else "wav"
                target = out_dir / f"out.{extension}"
                outputs.append(target)
                if existing:
                    target.write_bytes(precious)
                return str(target)

            arguments_now = [expand(a) for a in arguments]
            before = folder_listing(w)
            label = f"{name}{' (OUTPUT exists)' if existing else ''}"
            result = ctx.run(arguments_now)
            message = result.stderr.strip().splitlines()
            own_lines = [line for line in message if line.startswith("fernwell-render:")]

            ctx.check(result.returncode == expected, f"{label}: exit {result.returncode}, expected {expected}; stderr: {result.stderr.strip()}")
            ctx.check(len(own_lines) == 1, f"{label}: expected one error line, got {own_lines}")
            ctx.check(result.stdout == "", f"{label}: printed {result.stdout!r} on stdout")
            ctx.check(folder_listing(w) == before, f"{label}: the working folder changed: {before} -> {folder_listing(w)}")
            expected_listing = sorted(p.name for p in outputs) if existing else []
            ctx.check(folder_listing(out_dir) == expected_listing,
                      f"{label}: output folder holds {folder_listing(out_dir)}, expected {expected_listing}")
            if existing:
                for target in outputs:
                    ctx.check(target.read_bytes() == precious, f"{label}: the existing {target.name} was changed")
            ctx.check(digest(good) == input_digest, f"{label}: the input was changed")

    # A folder the renderer may not write to. Root may write anywhere, so as
    # root the renderer runs as 'nobody' for this case.
    locked = ctx.root / "locked"
    locked.mkdir()
    locked.chmod(0o555)
    prefix = ()
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            print("skipped: unwritable output folder (running as root without setpriv)")
            return
        prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        for folder in (ctx.root, ctx.work):
            folder.chmod(0o755)
        for folder in (ctx.home, ctx.home / ".local", ctx.data_home):
            folder.chmod(0o777)
        good.chmod(0o644)
    result = ctx.run([good, locked / "out.wav"], prefix=prefix)
    ctx.check(result.returncode == 1, f"unwritable folder: exit {result.returncode}, stderr: {result.stderr.strip()}")
    ctx.check("not writable" in result.stderr, f"unwritable folder: message was {result.stderr.strip()!r}")
    ctx.check(folder_listing(locked) == [], f"unwritable folder: it now holds {folder_listing(locked)}")


def group_usage(ctx):
    """--help explains the program and its exit codes; --version names the
    program and the project's version on one line, as manual-page tools read
    it; --list-presets lists the factory presets, sorted, one a line."""
    result = ctx.run(["--help"])
    ctx.check(result.returncode == 0, f"--help: exit {result.returncode}")
    for text in ("INPUT OUTPUT", "--set ID=VALUE", "--out-dir", "--jobs N", "--plot", "--version", "Exit codes", "130", "-90 dBFS"):
        ctx.check(text in result.stdout, f"--help does not mention {text!r}")

    result = ctx.run(["--version"])
    ctx.check(result.returncode == 0, f"--version: exit {result.returncode}")
    ctx.check(result.stdout == f"fernwell-render {ctx.version}\n", f"--version printed {result.stdout!r}")

    result = ctx.run(["--list-presets"])
    names = result.stdout.splitlines()
    ctx.check(result.returncode == 0, f"--list-presets: exit {result.returncode}")
    ctx.check(len(names) == 24, f"--list-presets: {len(names)} names: {names}")
    ctx.check(names == sorted(names, key=str.lower), f"--list-presets is not sorted: {names}")
    ctx.check("Hall - Cathedral" in names, "--list-presets lacks Hall - Cathedral")

    # A user preset appears in the list.
    user = ctx.data_home / "Fernwell" / "Presets" / "User"
    user.mkdir(parents=True, exist_ok=True)
    (user / "My Room.json").write_text('{"parameters":{"WET":0.5},"version":"1.0.0","plugin":"Fernwell"}')
    names = ctx.run(["--list-presets"]).stdout.splitlines()
    ctx.check("My Room" in names and len(names) == 25, f"--list-presets after a user save: {names}")


def group_wet_zero(ctx):
    """With WET at 0 the output starts with the input's very samples, at the
    input's bit depth, for integer and float files, mono and stereo."""
    inputs = [
        ("24-bit mono sample", ctx.sample),
        ("16-bit stereo with full-scale samples", ctx.full_scale_stereo()),
        ("32-bit float", ctx.float_input()),
    ]
    for label, source in inputs:
        out = ctx.work / f"wet0-{Path(source).stem}.wav"
        ctx.render([source, out, "--set", "WET=0", "--quiet"], label)
        if not out.exists():
            continue
        before, after = audio_info(source), audio_info(out)
        same_shape = all(before[k] == after[k] for k in ("channels", "rate", "bits", "float"))
        ctx.check(same_shape, f"{label}: format changed: {before | {'data': ''}} -> {after | {'data': ''}}")
        ctx.check(after["data"][:len(before["data"])] == before["data"], f"{label}: the output's first samples differ from the input")
        ctx.check(len(after["data"]) >= len(before["data"]), f"{label}: the output is shorter than the input")


def group_tail(ctx):
    """The default tail rings out after the input and is cut where the output
    has stayed below -90 dBFS for 100 ms, or after 10 s; --tail fixes it."""
    burst = ctx.noise_burst()
    rate = 48000
    input_frames = audio_info(burst)["frames"]
    threshold = 10 ** (-90 / 20)
    hold = rate // 10

    def render_float(name, extra):
        out = ctx.work / name
        ctx.render([burst, out, "--bits", "32", "--quiet", *extra], name)
        return float_samples(out)

    def check_rule(label, info, samples, allow_cap):
        """The tail ends at the 10 s cap, or right when the output has been
        below -90 dBFS for 100 ms: its last 100 ms are quiet, the sample
        before them is not."""
        channels = info["channels"]
        tail_frames = info["frames"] - input_frames
        ctx.check(0 < tail_frames <= 10 * rate, f"{label}: tail of {tail_frames} frames")
        if allow_cap and tail_frames == 10 * rate:
            return
        frame_peak = lambda f: max(abs(samples[f * channels + c]) for c in range(channels))
        last = [frame_peak(f) for f in range(info["frames"] - hold, info["frames"])]
        ctx.check(max(last) < threshold, f"{label}: the last 100 ms peak at {db(max(last)):.1f} dBFS")
        before = frame_peak(info["frames"] - hold - 1)
        ctx.check(before >= threshold, f"{label}: the output was already quiet before its last 100 ms ({db(before):.1f} dBFS): the tail runs too long")

    info, samples = render_float("tail-default.wav", [])
    channels = info["channels"]
    window = rate // 4
    levels = []
    for start in range(input_frames, info["frames"] - window + 1, window):
        chunk = samples[start * channels:(start + window) * channels]
        levels.append(db(math.sqrt(sum(s * s for s in chunk) / len(chunk))))
    ctx.check(len(levels) >= 3, f"default tail: only {len(levels)} whole 250 ms windows")
    if levels:
        ctx.check(levels[0] > -60, f"default tail starts at {levels[0]:.1f} dBFS, expected above -60")
    audible = [level for level in levels if level > -85]
    ctx.check(all(b < a for a, b in zip(audible, audible[1:])), f"default tail does not fall window by window: {[round(v, 1) for v in levels]}")
    check_rule("default tail", info, samples, allow_cap=False)

    # The longest voicing, which may ring for the full 10 s.
    info, samples = render_float("tail-long.wav", ["--set", "TYPE=Ambient", "--set", "DECAY=2", "--set", "SIZE=100"])
    check_rule("long tail", info, samples, allow_cap=True)

    for seconds in ("0", "2", "0.0105"):
        out = ctx.work / f"tail-{seconds}.wav"
        ctx.render([burst, out, "--tail", seconds, "--quiet"], f"--tail {seconds}")
        if out.exists():
            frames = audio_info(out)["frames"] - input_frames
            ctx.check(frames == round(float(seconds) * rate), f"--tail {seconds}: {frames} frames of tail")


def group_formats(ctx):
    """OUTPUT's extension picks the format, --bits the depth (the input's by
    default), and every format reads back: a chain through AIFF and FLAC with
    WET 0 returns the original samples."""
    source = audio_info(ctx.sample)
    cases = [
        ("wav", None, "wav", 24, False), ("wav", "16", "wav", 16, False), ("wav", "24", "wav", 24, False),
        ("wav", "32", "wav", 32, True), ("aif", None, "aiff", 24, False), ("aiff", "16", "aiff", 16, False),
        ("AIFF", "24", "aiff", 24, False), ("flac", None, "flac", 24, False), ("flac", "16", "flac", 16, False),
        ("flac", "24", "flac", 24, False),
    ]
    for extension, bits, expected_format, expected_bits, expected_float in cases:
        out = ctx.work / f"format-{bits or 'default'}.{extension}"
        label = f".{extension} --bits {bits or '(default)'}"
        ctx.render([ctx.sample, out, "--tail", "0.5", "--quiet", *(["--bits", bits] if bits else [])], label)
        if not out.exists():
            continue
        info = audio_info(out)
        ctx.check(info["format"] == expected_format, f"{label}: wrote {info['format']}")
        ctx.check(info["bits"] == expected_bits and info["float"] == expected_float, f"{label}: {info['bits']} bits, float {info['float']}")
        ctx.check((info["channels"], info["rate"]) == (1, 48000), f"{label}: {info['channels']} channels at {info['rate']} Hz")
        ctx.check(info["frames"] == source["frames"] + 24000, f"{label}: {info['frames']} frames")

    # The input's rate and channel count carry through.
    stereo = ctx.full_scale_stereo()
    out = ctx.work / "stereo-44k.wav"
    ctx.render([stereo, out, "--quiet"], "44.1 kHz stereo")
    if out.exists():
        info = audio_info(out)
        ctx.check((info["channels"], info["rate"], info["bits"]) == (2, 44100, 16), f"44.1 kHz stereo came out as {info}")

    # A depth the format cannot hold falls back, with a note.
    out = ctx.work / "from-float.flac"
    result = ctx.render([ctx.float_input(), out], "float input to FLAC")
    if out.exists():
        ctx.check(audio_info(out)["bits"] == 24, "float input to FLAC: not 24-bit")
        ctx.check("writing 24-bit" in result.stderr, f"float input to FLAC: no note on stderr: {result.stderr!r}")

    # AIFF and FLAC read back: WAV -> AIFF -> FLAC -> WAV, all with WET 0.
    chain = [ctx.sample, ctx.work / "chain.aiff", ctx.work / "chain.flac", ctx.work / "chain.wav"]
    for source_file, target in zip(chain, chain[1:]):
        ctx.render([source_file, target, "--set", "WET=0", "--quiet"], f"chain to {target.name}")
    if chain[-1].exists():
        ctx.check(audio_info(chain[-1])["data"][:len(source["data"])] == source["data"],
                  "WAV -> AIFF -> FLAC -> WAV with WET 0 changed the samples")


def group_presets(ctx):
    """Every factory preset renders, and each sounds different; a name in
    another case, a preset file and a user preset work; --set wins over a
    preset."""
    short = ctx.noise_burst("short.wav", seconds=0.3, channels=2)
    names = ctx.run(["--list-presets"]).stdout.splitlines()
    ctx.check(len(names) == 24, f"{len(names)} factory presets listed")

    hashes = {}
    for index, name in enumerate(names):
        out = ctx.work / f"preset-{index}.wav"
        result = ctx.render([short, out, "--preset", name, "--tail", "1", "--quiet"], f"--preset {name!r}")
        ctx.check(f"Preset loaded: {name}" in result.stderr, f"--preset {name!r}: the preset manager did not report loading it")
        if out.exists():
            hashes.setdefault(digest(out), []).append(name)
    default = ctx.work / "preset-none.wav"
    ctx.render([short, default, "--tail", "1", "--quiet"], "no preset")
    alike = [group for group in hashes.values() if len(group) > 1]
    ctx.check(not alike, f"presets that render identically: {alike}")
    ctx.check(default.exists() and digest(default) not in hashes, f"a preset renders like no preset at all: {hashes.get(digest(default))}")
    ctx.check(sum(len(group) for group in hashes.values()) == len(names), "not every preset rendered")

    cathedral = ctx.work / "cathedral.wav"
    ctx.render([short, cathedral, "--preset", "Hall - Cathedral", "--tail", "1", "--quiet"], "cathedral")

    lower = ctx.work / "cathedral-lower.wav"
    ctx.render([short, lower, "--preset", "hall - cathedral", "--tail", "1", "--quiet"], "preset name in lower case")
    ctx.check(digest(lower) == digest(cathedral), "a preset name in lower case renders differently")

    factory_file = ctx.data_home / "Fernwell" / "Presets" / "Factory" / "Hall - Cathedral.json"
    ctx.check(factory_file.is_file(), f"no factory preset file at {factory_file}")
    if factory_file.is_file():
        copy = ctx.work / "elsewhere.json"
        shutil.copy(factory_file, copy)
        from_file = ctx.work / "cathedral-file.wav"
        ctx.render([short, from_file, "--preset-file", copy, "--tail", "1", "--quiet"], "--preset-file")
        ctx.check(digest(from_file) == digest(cathedral), "--preset-file renders differently from --preset of the same preset")

        user = ctx.data_home / "Fernwell" / "Presets" / "User"
        user.mkdir(parents=True, exist_ok=True)
        shutil.copy(factory_file, user / "My Cathedral.json")
        from_user = ctx.work / "cathedral-user.wav"
        ctx.render([short, from_user, "--preset", "My Cathedral", "--tail", "1", "--quiet"], "user preset")
        ctx.check(digest(from_user) == digest(cathedral), "a user preset renders differently from the factory preset it copies")

    # --set after a preset: WET 0 and DRY 100 give the input back although the preset is wet.
    overridden = ctx.work / "cathedral-dry.wav"
    ctx.render([short, overridden, "--set", "WET=0", "--preset", "Hall - Cathedral", "--set", "DRY=100", "--quiet"], "--set over a preset")
    if overridden.exists():
        source = audio_info(short)["data"]
        ctx.check(audio_info(overridden)["data"][:len(source)] == source, "--set WET=0 DRY=100 did not override the preset")
        ctx.check(audio_info(cathedral)["data"][:len(source)] != source, "the preset alone left the input untouched")
    changed_type = ctx.work / "cathedral-plate.wav"
    ctx.render([short, changed_type, "--preset", "Hall - Cathedral", "--set", "TYPE=Plate", "--tail", "1", "--quiet"], "--set TYPE over a preset")
    ctx.check(digest(changed_type) != digest(cathedral), "--set TYPE=Plate did not change the preset's sound")


def group_batch(ctx):
    """Batch mode keeps file names and renders each file as a single render
    would; it refuses, before writing anything, name clashes, overwriting an
    input, and a missing input."""
    w = ctx.work
    for folder in ("one", "two"):
        (w / folder).mkdir()
    ctx.noise_burst("one/a.wav", seconds=0.2, channels=2)
    shutil.copy(ctx.sample, w / "two" / "b.wav")
    shutil.copy(ctx.sample, w / "two" / "a.wav")

    result = ctx.render(["--out-dir", "rendered", "one/a.wav", "two/b.wav", "--set", "TYPE=Hall"], "batch")
    ctx.check(folder_listing(w / "rendered") == ["a.wav", "b.wav"], f"batch wrote {folder_listing(w / 'rendered')}")
    ctx.check(result.stdout.count("wrote ") == 2, f"batch summary: {result.stdout!r}")
    for name, source in (("a.wav", "one/a.wav"), ("b.wav", "two/b.wav")):
        single = w / f"single-{name}"
        ctx.render([source, single, "--set", "TYPE=Hall", "--quiet"], f"single render of {source}")
        if (w / "rendered" / name).exists():
            ctx.check(digest(single) == digest(w / "rendered" / name), f"batch output {name} differs from a single render")

    refusals = [
        ("two inputs with one name", ["--out-dir", "clash", "one/a.wav", "two/a.wav"], 2, "clash"),
        ("output onto its own input", ["--out-dir", "one", "one/a.wav"], 2, None),
        ("output onto another input", ["--out-dir", "two", "one/a.wav", "two/b.wav"], 2, None),
        ("a missing input among others", ["--out-dir", "partial", "one/a.wav", "two/none.wav"], 1, "partial"),
        ("bad setting", ["--out-dir", "badset", "one/a.wav", "--set", "WET=200"], 2, "badset"),
    ]
    for name, arguments, expected, folder in refusals:
        before = {p: digest(p) for p in w.rglob("*.wav")}
        result = ctx.run(arguments)
        ctx.check(result.returncode == expected, f"batch, {name}: exit {result.returncode}, expected {expected}; {result.stderr.strip()}")
        ctx.check("fernwell-render:" in result.stderr, f"batch, {name}: no message")
        after = {p: digest(p) for p in w.rglob("*.wav")}
        ctx.check(after == before, f"batch, {name}: files changed: {sorted(set(after.items()) ^ set(before.items()))}")
        if folder:
            leftovers = folder_listing(w / folder) or []
            ctx.check(leftovers == [], f"batch, {name}: {folder} holds {leftovers}")


def group_jobs(ctx):
    """Batch renders on several threads give the very bytes a serial batch
    and single renders give, for files of every format, length, rate and
    channel count, and the summary lines keep the input order."""
    w = ctx.work
    (w / "in").mkdir()
    # Inputs of different lengths, so that the jobs finish out of order.
    ctx.noise_burst("in/a-long.wav", seconds=2.0, channels=2)
    ctx.noise_burst("in/b-short.wav", seconds=0.1, channels=1, rate=44100, bits=24)
    shutil.copy(ctx.sample, w / "in" / "c-voice.wav")
    shutil.copy(ctx.full_scale_stereo(), w / "in" / "d-extremes.wav")
    for name, extension in (("e-voice", "flac"), ("f-voice", "aiff")):
        ctx.render([ctx.sample, w / "in" / f"{name}.{extension}", "--set", "WET=0", "--tail", "0", "--quiet"],
                   f"making a {extension} input")
    inputs = sorted(str(p.relative_to(w)) for p in (w / "in").iterdir())
    settings = ["--preset", "Spring - Dub Echo", "--set", "SIZE=80"]

    outputs = {}
    for label, jobs in (("--jobs 1", ["--jobs", "1"]), ("--jobs 3", ["--jobs", "3"]),
                        ("--jobs 8", ["--jobs", "8"]), ("the default", [])):
        folder = f"out-{len(outputs)}"
        result = ctx.render(["--out-dir", folder, *jobs, *settings, *inputs], f"batch with {label}")
        outputs[label] = {name: digest(w / folder / name) for name in folder_listing(w / folder) or []}
        written = [line.split(":")[0].rsplit("/", 1)[-1] for line in result.stdout.splitlines()]
        ctx.check(written == [Path(i).name for i in inputs], f"{label}: summary lines {written}, expected the input order")
        loaded = result.stderr.count("[PresetManager] Preset loaded: Spring - Dub Echo")
        ctx.check(loaded == len(inputs), f"{label}: the preset was loaded {loaded} times for {len(inputs)} files")

    serial = outputs["--jobs 1"]
    ctx.check(sorted(serial) == sorted(Path(i).name for i in inputs), f"--jobs 1 wrote {sorted(serial)}")
    for label, written in outputs.items():
        differing = sorted(name for name in serial if written.get(name) != serial[name])
        ctx.check(not differing and written.keys() == serial.keys(),
                  f"{label}: {differing or sorted(written)} differ from the serial batch")

    for source in inputs:
        single = w / f"single-{Path(source).name}"
        ctx.render([source, single, *settings, "--quiet"], f"single render of {source}")
        if single.exists():
            ctx.check(digest(single) == serial.get(single.name[len("single-"):]),
                      f"{source}: the batch output differs from a single render")

    # No temporary file is left in any output folder.
    hidden = [str(p.relative_to(w)) for p in w.rglob(".*")]
    ctx.check(hidden == [], f"left behind: {hidden}")


def group_plot(ctx):
    """--plot writes a PNG of the documented size beside the audio."""
    out = ctx.work / "plotted.wav"
    png = ctx.work / "plot.png"
    ctx.render([ctx.sample, out, "--plot", png, "--preset", "Hall - Concert Hall", "--quiet"], "--plot")
    ctx.check(out.exists(), "--plot: no audio written")
    if png.exists():
        blob = png.read_bytes()
        ctx.check(blob[:8] == b"\x89PNG\r\n\x1a\n", "--plot: not a PNG")
        width, height = struct.unpack(">II", blob[16:24])
        ctx.check((width, height) == (1600, 1000), f"--plot: {width} x {height}")
        ctx.check(len(blob) > 50000, f"--plot: only {len(blob)} bytes; is the picture empty?")
    else:
        ctx.check(False, "--plot: no PNG written")
    ctx.check(folder_listing(ctx.work) == sorted(["plotted.wav", "plot.png"]), f"--plot left {folder_listing(ctx.work)}")


def group_headless(ctx):
    """No display is needed: not with DISPLAY unset, nor with one that names
    no server (which would hang or fail a program that tried to connect)."""
    for label, extra in (("DISPLAY unset", {}), ("DISPLAY unreachable", {"DISPLAY": ":97"})):
        out = ctx.work / "headless.wav"
        result = ctx.run([ctx.sample, out, "--plot", ctx.work / "headless.png", "--quiet"], env=ctx.environment(**extra))
        ctx.check(result.returncode == 0, f"{label}: exit {result.returncode}: {result.stderr.strip()}")
        ctx.check(out.exists() and (ctx.work / "headless.png").exists(), f"{label}: no output")


def interrupt_render(ctx, label, args, started, signals):
    """Starts the renderer, waits until started() holds and a little more,
    sends the signals back to back, and returns the exit code and stderr."""
    process = subprocess.Popen([ctx.renderer, *map(str, args)], cwd=ctx.work, env=ctx.environment(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not started():
        time.sleep(0.05)
    ctx.check(started(), f"{label}: the render did not get under way")
    time.sleep(0.5)  # well into the render
    ctx.check(process.poll() is None, f"{label}: the render ended before the signal (exit {process.returncode})")
    for sig in signals:
        process.send_signal(sig)
    try:
        _, stderr = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        _, stderr = process.communicate()
        ctx.check(False, f"{label}: the renderer did not stop")
    return process.returncode, stderr


def group_interrupt(ctx):
    """SIGINT or SIGTERM during a long render ends it with exit 130 and
    leaves neither a partial OUTPUT nor the temporary files, also of a batch
    rendering several files at once; an existing OUTPUT survives."""
    burst = ctx.noise_burst()
    out_dir = ctx.work / "out"
    out_dir.mkdir()
    for sig, existing in ((signal.SIGINT, False), (signal.SIGTERM, False), (signal.SIGINT, True)):
        label = f"{signal.Signals(sig).name}{' with an existing OUTPUT' if existing else ''}"
        out = out_dir / "long.wav"
        if existing:
            out.write_bytes(b"keep me")
        elif out.exists():
            out.unlink()
        started = lambda: any(p.name.startswith(".long.wav.part") for p in out_dir.iterdir())
        returncode, stderr = interrupt_render(ctx, label, [burst, out, "--tail", "3600", "--quiet"], started, [sig])
        ctx.check(returncode == 130, f"{label}: exit {returncode}; {stderr.strip()}")
        ctx.check("interrupted" in stderr, f"{label}: no message: {stderr!r}")
        expected = ["long.wav"] if existing else []
        ctx.check(folder_listing(out_dir) == expected, f"{label}: left {folder_listing(out_dir)}")
        if existing:
            ctx.check(out.read_bytes() == b"keep me", f"{label}: the existing OUTPUT was changed")

    # A batch has one temporary file per running job. One signal stops every
    # job and starts no more; a second one, sent at once, removes them all.
    names = ["a.wav", "b.wav", "c.wav"]
    for name in names:
        shutil.copy(burst, ctx.work / name)
    for jobs, signals in ((2, 1), (3, 2)):
        label = f"batch on {jobs} threads, {signals} SIGINT"
        batch_dir = ctx.work / f"batch-{jobs}"
        pending = lambda: [p.name for p in batch_dir.iterdir() if ".part" in p.name] if batch_dir.is_dir() else []
        all_running = lambda: len(pending()) == jobs
        arguments = ["--out-dir", batch_dir, "--jobs", jobs, "--tail", "3600", "--quiet", *names]
        returncode, stderr = interrupt_render(ctx, label, arguments, all_running, [signal.SIGINT] * signals)
        ctx.check(returncode == 130, f"{label}: exit {returncode}; {stderr.strip()}")
        ctx.check(folder_listing(batch_dir) == [], f"{label}: left {folder_listing(batch_dir)}")
        if signals == 1:
            for name in names[:jobs]:
                ctx.check(f"interrupted; {name} was not written" in stderr, f"{label}: nothing said about {name}: {stderr!r}")
            ctx.check(f"interrupted before {names[jobs]}" in stderr, f"{label}: nothing said about {names[jobs]}: {stderr!r}")


def run_on_terminal(ctx, args):
    """Runs the renderer with stderr on a terminal; returns its exit code and
    all it drew there."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen([ctx.renderer, *map(str, args)], cwd=ctx.work, env=ctx.environment(),
                               stdout=subprocess.PIPE, stderr=terminal)
    os.close(terminal)
    drawn = b""
    while True:  # read as it comes, so a full terminal buffer never blocks the renderer
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # the renderer closed its end
            break
        if not chunk:
            break
        drawn += chunk
    os.close(controller)
    returncode = process.wait(timeout=120)
    process.stdout.close()
    return returncode, drawn


def group_progress(ctx):
    """A progress bar appears on a terminal only; --quiet silences the
    renderer's own output, the summary line goes to stdout otherwise."""
    out = ctx.work / "progress.wav"
    piped = ctx.render([ctx.sample, out], "piped stderr")
    ctx.check("\r" not in piped.stderr and "[#" not in piped.stderr, f"progress drawn into a pipe: {piped.stderr!r}")
    ctx.check(piped.stdout.startswith("wrote ") and "24-bit WAV" in piped.stdout, f"summary line: {piped.stdout!r}")

    quiet = ctx.render([ctx.sample, out, "--quiet"], "--quiet")
    ctx.check(quiet.stdout == "", f"--quiet printed {quiet.stdout!r}")
    ctx.check(not any(line.startswith("fernwell-render") for line in quiet.stderr.splitlines()), f"--quiet: {quiet.stderr!r}")

    for quiet_flag in ([], ["--quiet"]):
        returncode, drawn = run_on_terminal(ctx, [ctx.sample, out, "--tail", "3", *quiet_flag])
        ctx.check(returncode == 0, f"terminal stderr {quiet_flag}: exit {returncode}")
        if quiet_flag:
            ctx.check(b"[#" not in drawn and b"%" not in drawn, f"--quiet drew progress on a terminal: {drawn[-200:]!r}")
        else:
            ctx.check(b"100%" in drawn and b"\r" in drawn, f"no progress bar on a terminal: {drawn[-200:]!r}")

    # A batch on several threads draws one bar for all its files, and the
    # preset manager's lines, logged as each job sets up its processor,
    # never land on the bar's line.
    for name in ("a.wav", "b.wav", "c.wav"):
        shutil.copy(ctx.sample, ctx.work / name)
    returncode, drawn = run_on_terminal(ctx, ["--out-dir", "batch", "--jobs", "2", "--tail", "2", "a.wav", "b.wav", "c.wav"])
    ctx.check(returncode == 0, f"batch on a terminal: exit {returncode}")
    ctx.check(b"3 files [" in drawn and b"100%  3 done" in drawn, f"batch on a terminal: no bar for the batch: {drawn[-300:]!r}")
    ctx.check(b"a.wav [" not in drawn, f"batch on a terminal: a bar per file: {drawn[-300:]!r}")
    ctx.check(b"[PresetManager]" in drawn, "batch on a terminal: no preset manager lines to check")
    ctx.check(re.search(rb"%[^\r\n]*\[PresetManager\]", drawn) is None,
              f"batch on a terminal: a log line ran into the bar: {drawn[:600]!r}")


def write_wav_header(path, channels, rate, bits, claimed_frames, present_frames):
    """A PCM WAV whose header claims claimed_frames and whose data holds
    present_frames of quiet noise; the format fields wrap as a header's
    16- and 32-bit fields do."""
    frame_bytes = channels * bits // 8
    claimed = min(claimed_frames * frame_bytes, 0xFFFFFFFF)
    rng = random.Random(3)
    data = bytes(rng.randrange(256) if i % 2 else 0 for i in range(present_frames * frame_bytes))
    fmt = struct.pack("<HHIIHH", 1, channels & 0xFFFF, rate & 0xFFFFFFFF, (rate * frame_bytes) & 0xFFFFFFFF,
                      frame_bytes & 0xFFFF, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", claimed) + data
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", min(len(body) + claimed - len(data), 0xFFFFFFFF)) + body)


def as_other_user(ctx):
    """The prefix that runs the renderer as 'nobody' when this is root, who
    reads any file whatever its mode; None when that is impossible."""
    if os.geteuid() != 0:
        return ()
    if shutil.which("setpriv") is None:
        return None
    for folder in (ctx.root, ctx.work):
        folder.chmod(0o755)
    for folder in (ctx.home, ctx.home / ".local", ctx.data_home):
        folder.chmod(0o777)
    return ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")


def group_hostile_inputs(ctx):
    """Inputs and presets no one should hand the renderer (odd sample rates
    and channel counts, a FIFO, a device, a header that promises more than the
    file holds, a preset nested far too deeply or far too large): each ends
    with one clear line and the exit code --help gives, at once rather than
    after a hang, and leaves no temporary file behind. A temporary file that
    an ended run of the same output left behind is removed."""
    w = ctx.work
    out_dir = w / "out"
    out_dir.mkdir()
    presets = ctx.data_home / "Fernwell" / "Presets"
    user = presets / "User"
    user.mkdir(parents=True)

    rate_cases = [(1, 2), (100, 2), (7999, 2), (8000, 0), (768000, 0), (768001, 2), (4000000, 2)]
    for rate, _ in rate_cases:
        write_wav_header(w / f"rate-{rate}.wav", 1, rate, 16, max(rate // 10, 16), max(rate // 10, 16))
    write_wav_header(w / "channels-3.wav", 3, 48000, 16, 4800, 4800)
    write_wav_header(w / "channels-65535.wav", 65535, 48000, 16, 2, 2)
    write_wav_header(w / "claims-4GiB.wav", 2, 48000, 16, 0xFFFFFFFF // 4, 72000)
    write_wav_header(w / "half.wav", 2, 48000, 16, 96000, 48000)
    write_wav_header(w / "locked.wav", 2, 48000, 16, 4800, 4800)
    (w / "locked.wav").chmod(0)
    os.mkfifo(w / "fifo.wav")
    good = ctx.noise_burst("good.wav", seconds=0.2)

    document = '{"parameters": {"WET": 0.25}}'
    (w / "deep.json").write_text("[" * 50000 + "]" * 50000)
    (w / "large.json").write_text(document + " " * (1024 * 1024 + 1 - len(document)))
    (w / "trailing.json").write_text(document + "}")
    (w / "locked.json").write_text(document)
    (w / "locked.json").chmod(0)
    os.mkfifo(w / "fifo.json")
    (w / "zero.json").symlink_to("/dev/zero")
    shutil.copy(w / "deep.json", user / "Deep.json")
    shutil.copy(w / "large.json", user / "Large.json")
    os.mkfifo(user / "Fifo.json")
    (user / "Zero.json").symlink_to("/dev/zero")

    cases = [
        # name, arguments, expected exit code, words the error line must hold, needs another user than root
        *[(f"{rate} Hz", [f"rate-{rate}.wav"], code, [f"{rate} Hz", "8000 to 768000 Hz"] if code else [], False)
          for rate, code in rate_cases],
        ("3 channels", ["channels-3.wav"], 2, ["3 channels", "mono and stereo"], False),
        ("65,535 channels", ["channels-65535.wav"], 2, ["channels", "mono and stereo"], False),
        ("FIFO as input", ["fifo.wav"], 1, ["fifo.wav", "not a regular file"], False),
        ("header claiming 4 GiB", ["claims-4GiB.wav"], 1, ["claims-4GiB.wav", "cut short", "1073741823 samples", "72000"], False),
        ("data cut to half", ["half.wav"], 1, ["half.wav", "cut short", "96000 samples", "48000"], False),
        ("unreadable input", ["locked.wav"], 1, ["locked.wav", "Permission denied"], True),
        ("deeply nested preset file", ["good.wav", "--preset-file", "deep.json"], 1, ["deep.json", "damaged"], False),
        ("preset file with text after it", ["good.wav", "--preset-file", "trailing.json"], 1, ["trailing.json", "damaged"], False),
        ("preset file over 1 MiB", ["good.wav", "--preset-file", "large.json"], 1, ["large.json", "larger than 1048576 bytes"], False),
        ("preset file a FIFO", ["good.wav", "--preset-file", "fifo.json"], 1, ["fifo.json", "not a regular file"], False),
        ("preset file a link to /dev/zero", ["good.wav", "--preset-file", "zero.json"], 1, ["zero.json", "not a regular file"], False),
        ("unreadable preset file", ["good.wav", "--preset-file", "locked.json"], 1, ["locked.json", "not readable"], True),
        ("deeply nested user preset", ["good.wav", "--preset", "Deep"], 1, ["Deep.json", "damaged"], False),
        ("user preset over 1 MiB", ["good.wav", "--preset", "Large"], 2, ["unknown preset"], False),
        ("user preset a FIFO", ["good.wav", "--preset", "Fifo"], 2, ["unknown preset"], False),
        ("user preset a link to /dev/zero", ["good.wav", "--preset", "Zero"], 2, ["unknown preset"], False),
    ]

    other_user = as_other_user(ctx)
    out_dir.chmod(0o777)
    for name, arguments, expected, words, needs_other_user in cases:
        prefix = ()
        if needs_other_user:
            if other_user is None:
                print(f"skipped: {name} (running as root without setpriv)")
                continue
            prefix = other_user
        output = out_dir / "out.wav"
        if output.exists():
            output.unlink()
        try:
            result = subprocess.run([*prefix, ctx.renderer, *arguments, output], cwd=w, env=ctx.environment(),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=5)
        except subprocess.TimeoutExpired:
            ctx.check(False, f"{name}: still running after 5 s")
            continue
        own_lines = [line for line in result.stderr.splitlines() if line.startswith("fernwell-render:")]
        ctx.check(result.returncode == expected, f"{name}: exit {result.returncode}, expected {expected}; stderr: {result.stderr.strip()}")
        ctx.check(len(own_lines) == (1 if expected else 0), f"{name}: error lines {own_lines}")
        for word in words:
            ctx.check(any(word in line for line in own_lines), f"{name}: {word!r} not in {own_lines}")
        listing = folder_listing(out_dir)
        ctx.check(listing == (["out.wav"] if expected == 0 else []), f"{name}: the output folder holds {listing}")

    listed = ctx.run(["--list-presets"])
    ctx.check(listed.returncode == 0, f"--list-presets: exit {listed.returncode}")
    names = listed.stdout.splitlines()
    for name, shown in (("Deep", True), ("Large", False), ("Fifo", False), ("Zero", False)):
        ctx.check((name in names) == shown, f"--list-presets {'leaves out' if shown else 'lists'} {name}: {names}")

    help_text = ctx.run(["--help"]).stdout
    for text in ("mono or stereo", "8000 to 768000 Hz", "shorter than its header says"):
        ctx.check(text in help_text, f"--help does not mention {text!r}")

    # A run that ended without its clean-up (killed, or the machine went
    # down) left its temporary file; the next run of the same output removes
    # it, and leaves alone those of a writer still running.
    stale = out_dir / ".out.wav.part-99999999"
    living = out_dir / f".out.wav.part-{os.getpid()}"
    other = out_dir / ".other.wav.part-99999999"
    for leftover in (stale, living, other):
        leftover.write_bytes(b"half a file")
    ctx.render([good, out_dir / "out.wav", "--quiet"], "a render beside stale temporary files")
    ctx.check(folder_listing(out_dir) == sorted(["out.wav", living.name, other.name]),
              f"after a render beside stale temporary files: {folder_listing(out_dir)}")


GROUPS = {
    "refusals": group_refusals,
    "usage": group_usage,
    "wet_zero": group_wet_zero,
    "tail": group_tail,
    "formats": group_formats,
    "presets": group_presets,
    "batch": group_batch,
    "jobs": group_jobs,
    "plot": group_plot,
    "headless": group_headless,
    "interrupt": group_interrupt,
    "progress": group_progress,
    "hostile_inputs": group_hostile_inputs,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--renderer", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--version", required=True, help="the project's version, which --version must print")
    parser.add_argument("--group", choices=sorted(GROUPS), action="append")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder for a look")
    arguments = parser.parse_args()

    failed = False
    for name in arguments.group or sorted(GROUPS):
        root = tempfile.mkdtemp(prefix=f"fernwell-render-{name}-")
        ctx = Context(os.path.abspath(arguments.renderer), os.path.abspath(arguments.sample), root, arguments.version)
        started = time.monotonic()
        try:
            GROUPS[name](ctx)
        finally:
            if arguments.keep:
                print(f"kept {root}")
            else:
                for path in Path(root).rglob("*"):
                    if path.is_dir() and not path.is_symlink():
                        path.chmod(0o755)
                shutil.rmtree(root, ignore_errors=True)
        elapsed = time.monotonic() - started
        if ctx.failures.items:
            failed = True
            print(f"FAIL {name} ({elapsed:.1f} s)")
            for item in ctx.failures.items:
                print(f"  - {item}")
        else:
            print(f"ok   {name} ({elapsed:.1f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
