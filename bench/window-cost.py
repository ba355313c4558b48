#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""What an open editor window costs, against a native JUCE editor, in one run.

    bench/window-cost.py [BUILD] [--seconds S] [--only NAME,...] [--env VAR=VALUE ...]
    bench/window-cost.py [BUILD] [--seconds S] --versus VAR=VALUE [--versus ...] [--rounds N]
    bench/window-cost.py [BUILD] [--seconds S] --against OTHER_BUILD [--rounds N]

BUILD is a build folder made by scripts/build.sh all FernwellNativeMeter_VST3
(default: build/); the script builds nothing. It needs Xvfb and the targets
Fernwell_VST3, Fernwell_Standalone, fernwell-plugin-host and
FernwellNativeMeter_VST3 (the reference, which "all" leaves out).

Three subjects, each under an Xvfb of its own, with a private HOME:
  fernwell   Fernwell's VST3 in the host tool (fernwell-plugin-host windows),
             which runs its instances from an audio thread in real time,
             48 kHz in 512-frame blocks, and opens their editors
  native     bench/native-meter's VST3 in the same host under the same audio:
             a plain JUCE editor of 500 x 350 drawing the page's needle with
             the page's easing from the same 33 ms level
  standalone Fernwell's Standalone (no audio device under Xvfb: silence only)

For each: CPU time (utime + stime from /proc, every process of the tree, each
process's share, Xvfb on its own) over S seconds (default 30) with no window,
with one window open in silence and with its meter moving (a 440 Hz tone
swinging from -48 to 0 dB and back every 5 s; keep S a multiple of 5); PSS of the tree (smaps_rollup) with 0,
1, 2, 4 and 8 windows open in one host (8 instances); how long closing one
window, and then eight at once, holds the host's message thread; and the time from
opening a window to painted: the first grab of the window's area that
matches the picture it settles on (the host tool's PaintClock), for the
first window, the same window reopened, and each further one.

--env VAR=VALUE (repeatable) is set for the Fernwell subjects only, to measure
a web view setting read from the environment (WEBKIT_DISABLE_COMPOSITING_MODE=1
for one). CPU figures are % of one core.

On a machine shared with other work, the same build's CPU figures with the
meter moving differ by up to a third between runs minutes apart. --versus
decides whether a setting helps: it measures Fernwell's VST3 with one window
without the setting and with it (all --versus settings together), in turn,
--rounds times (default 3), and prints each round's ratios and their median;
--against does the same with Fernwell's VST3 from BUILD and from OTHER_BUILD
(a before and an after), both in BUILD's host tool, so that only the plug-in
differs and OTHER_BUILD needs no more than Fernwell_VST3. Both print the
ratios of the whole tree and of the host's and the child's share.
"""

import argparse
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")
ROLES = ["host", "child", "web", "network", "other"]
ROLE_TITLES = {"host": "host", "child": "child", "web": "WebProcess", "network": "NetworkProc", "other": "other"}


def fail(text):
    print("window-cost: " + text, file=sys.stderr)
    sys.exit(1)


# ---- /proc ------------------------------------------------------------------

def read_stat(pid):
    """(ppid, utime + stime in ticks) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[11]) + int(fields[12])


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def tree(root):
    """The root and every process descending from it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat:
                children.setdefault(stat[0], []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if read_stat(pid) is not None:
            found.append(pid)
            todo.extend(children.get(pid, []))
    return found


def role(pid, root):
    if pid == root:
        return "host"
    line = cmdline(pid)
    if "gtkwebkitfork" in line or "juce_linux_subprocess" in line:
        return "child"
    if "WebKitWebProcess" in line:
        return "web"
    if "WebKitNetworkProcess" in line:
        return "network"
    return "other"


def cpu_snapshot(root):
    snapshot = {}
    for pid in tree(root):
        stat = read_stat(pid)
        if stat:
            snapshot[pid] = (role(pid, root), stat[1])
    return snapshot


def measure_cpu(root, xvfb, seconds):
    """% of one core per role over `seconds`, and Xvfb's; processes that
    started in the window count from zero, those that ended are lost."""
    before, xvfb_before, start = cpu_snapshot(root), read_stat(xvfb)[1], time.monotonic()
    time.sleep(seconds)
    after, xvfb_after, elapsed = cpu_snapshot(root), read_stat(xvfb)[1], time.monotonic() - start
    shares = {r: 0.0 for r in ROLES}
    for pid, (r, ticks) in after.items():
        shares[r] += (ticks - before.get(pid, (r, 0))[1]) / TICKS / elapsed * 100.0
    lost = [pid for pid in before if pid not in after]
    return {"shares": shares, "xvfb": (xvfb_after - xvfb_before) / TICKS / elapsed * 100.0,
            "total": sum(shares.values()), "processes": len(after), "lost": len(lost)}


def pss_mib(root):
    shares = {r: 0.0 for r in ROLES}
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        shares[role(pid, root)] += int(line.split()[1]) / 1024.0
        except OSError:
            pass
    return sum(shares.values()), shares


# ---- processes --------------------------------------------------------------

class Xvfb:
    """An X server of our own. Displays are tried at random from 200 up, each
    until its socket appears: other programs on a shared machine start X
    servers at the same time, and one that loses the race for a display
    dies."""

    def __init__(self, workdir):
        log = open(os.path.join(workdir, "xvfb.log"), "ab")
        for _ in range(20):
            number = random.randrange(200, 1000)
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", "2100x800x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.process.poll() is None:
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.display = f":{number}"
                    return
                time.sleep(0.05)
            self.stop()
        fail(f"no Xvfb would start (see {workdir}/xvfb.log)")

    def stop(self):
        end_group(self.process)


def end_group(process):
    """Ends a process we started in a session of its own, and its group."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=10)
        except (subprocess.TimeoutExpired, ProcessLookupError):
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


class Talker:
    """A host tool process that answers each command line with one line."""

    def __init__(self, arguments, env, log):
        self.log = log
        self.process = subprocess.Popen(arguments, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=log, text=True, bufsize=1, start_new_session=True)

    def read_answer(self, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 1)
            if ready:
                line = self.process.stdout.readline()
                if not line:
                    break
                if line.startswith("ok") or line.startswith("error"):
                    return line.split()
            elif self.process.poll() is not None:
                break
        status = self.process.poll()
        fail(f"{os.path.basename(self.process.args[0])} {self.process.args[1]} stopped answering"
             + (f" (exit status {status})" if status is not None else "") + f"; its output is in {self.log.name}")

    def ask(self, command, timeout=120):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        words = self.read_answer(timeout)
        if words[0] != "ok":
            fail(f"'{command}' answered: {' '.join(words)}")
        return words

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=20)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                pass
        end_group(self.process)


def close_seconds(words):
    # "ok closed N close_s S": how long closing held the host's message thread
    values = dict(zip(words[3::2], words[4::2]))
    return float(values.get("close_s", -1))


def paint_of(words):
    # "ok opened N key value key value ..."
    values = dict(zip(words[3::2], words[4::2]))
    return {"painted": float(values.get("painted_s", -1)), "shown": float(values.get("first_shown_s", -1)),
            "colours": int(values.get("colours", 0))}


# ---- the runs ---------------------------------------------------------------

def run_host(subject, paths, env, seconds, workdir, log):
    """CPU with no window, one window in silence and moving; paint times of
    the first window and the same window reopened."""
    xvfb = Xvfb(workdir)
    env = dict(env, DISPLAY=xvfb.display)
    host = Talker([paths["host"], "windows", paths[subject]], env, log)
    result = {}
    try:
        host.read_answer()
        time.sleep(2)
        result["none"] = measure_cpu(host.process.pid, xvfb.process.pid, seconds / 3)
        result["paint_first"] = paint_of(host.ask("open"))
        time.sleep(1)
        result["silence"] = measure_cpu(host.process.pid, xvfb.process.pid, seconds)
        # Reopened in silence, before the tone: a reverb's tail would keep the
        # needle moving and the picture from settling.
        result["close_one"] = close_seconds(host.ask("close"))
        time.sleep(1)
        result["paint_reopen"] = paint_of(host.ask("open"))
        host.ask("signal swing")
        time.sleep(1)
        result["moving"] = measure_cpu(host.process.pid, xvfb.process.pid, seconds)
    finally:
        host.stop()
        xvfb.stop()
    return result


def run_host_memory(subject, paths, env, workdir, log):
    """PSS with 0, 1, 2, 4 and 8 windows open on 8 instances; each window's paint time."""
    xvfb = Xvfb(workdir)
    env = dict(env, DISPLAY=xvfb.display)
    host = Talker([paths["host"], "windows", "--instances", "8", paths[subject]], env, log)
    result = {"pss": {}, "paint": []}
    try:
        host.read_answer()
        time.sleep(2)
        result["pss"][0] = pss_mib(host.process.pid)
        for count in range(1, 9):
            result["paint"].append(paint_of(host.ask("open")))
            if count in (1, 2, 4, 8):
                time.sleep(1)
                result["pss"][count] = pss_mib(host.process.pid)
        result["close_eight"] = close_seconds(host.ask("close"))
    finally:
        host.stop()
        xvfb.stop()
    return result


def run_standalone(paths, env, seconds, workdir, log):
    xvfb = Xvfb(workdir)
    env = dict(env, DISPLAY=xvfb.display)
    watcher = Talker([paths["host"], "watch-window"], env, log)
    result = {}
    app = None
    try:
        watcher.read_answer()
        started = int(time.time() * 1000)
        app = subprocess.Popen([paths["standalone"]], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
        watcher.process.stdin.write(f"{app.pid} {started}\n")
        watcher.process.stdin.flush()
        result["paint_first"] = paint_of(watcher.read_answer())
        watcher.stop()
        time.sleep(1)
        result["silence"] = measure_cpu(app.pid, xvfb.process.pid, seconds)
        result["pss"] = {1: pss_mib(app.pid)}
    finally:
        watcher.stop()
        if app is not None:
            end_group(app)
        xvfb.stop()
    return result


def run_versus(paths, env, settings, other_paths, rounds, seconds, workdir, log):
    """Fernwell's VST3 with one window, in turn without and with the settings
    (or in this build and in the other), round after round."""
    with_setting = dict(env)
    for setting in settings:
        key, _, value = setting.partition("=")
        with_setting[key] = value
    other_build = other_paths["fernwell"].split("/Source/Fernwell_artefacts/")[0] if other_paths else ""
    second = f"with {' '.join(settings)}" if settings else f"from {other_build}"
    labels = ("without", "with") if settings and not other_paths else ("first", "second")
    print(f"Fernwell VST3, one window, first as given, then {second}, in turn, {rounds} rounds of {seconds:g} s;")
    print("CPU % of one core (host/child/web process), Xvfb apart; painted: first window, s")
    ratios = {"silence": [], "moving": [], "silence, host + child": [], "moving, host + child": []}
    for round_number in range(1, rounds + 1):
        pair = []
        for label, round_env, round_paths in ((labels[0], env, paths), (labels[1], with_setting, other_paths or paths)):
            r = run_host("fernwell", round_paths, round_env, seconds, workdir, log)
            pair.append(r)
            cells = "  ".join(f"{phase} {r[phase]['total']:6.2f} ({r[phase]['shares']['host']:.2f}/"
                              f"{r[phase]['shares']['child']:.2f}/{r[phase]['shares']['web']:.2f}) Xvfb {r[phase]['xvfb']:.2f}"
                              for phase in ("silence", "moving"))
            print(f"  round {round_number} {label:7}  {cells}  painted {r['paint_first']['painted']:.3f}", flush=True)
        for phase in ("silence", "moving"):
            ratios[phase].append(ratio(pair[1][phase]["total"], pair[0][phase]["total"]))
            ratios[phase + ", host + child"].append(ratio(host_and_child(pair[1][phase]), host_and_child(pair[0][phase])))
    print()
    for phase, values in ratios.items():
        print(f"second over first, {phase:21}: " + " ".join(f"{v:.2f}" for v in values)
              + f"   median {sorted(values)[len(values) // 2]:.2f}")


# ---- the report -------------------------------------------------------------

def cpu_row(label, m):
    if m is None:
        return f"{label:40} {'n/a':>7}"
    cells = " ".join(f"{m['shares'][r]:>11.2f}" for r in ROLES)
    return f"{label:40} {m['total']:>7.2f} {cells} {m['xvfb']:>7.2f} {m['total'] + m['xvfb']:>8.2f}"


def host_and_child(m):
    return m["shares"]["host"] + m["shares"]["child"]


def ratio(a, b):
    return a / b if b > 0 else float("inf")


def report(results, seconds):
    print()
    print(f"CPU, % of one core: utime+stime from /proc over {seconds:g} s ({seconds / 3:.1f} s with no window),")
    print("every process of the tree (tree = host + child + WebProcess + NetworkProc + other), Xvfb apart.")
    header = " ".join(f"{ROLE_TITLES[r]:>11}" for r in ROLES)
    print(f"{'':40} {'tree':>7} {header} {'Xvfb':>7} {'tree+X':>8}")
    for subject, title in (("fernwell", "Fernwell VST3"), ("native", "native editor VST3"), ("standalone", "Fernwell Standalone")):
        r = results.get(subject)
        if r is None:
            continue
        for phase, what in (("none", "no window"), ("silence", "window, silence"), ("moving", "window, meter moving")):
            if phase in r or subject != "standalone":
                print(cpu_row(f"{title}, {what}", r.get(phase)))

    print()
    print("PSS of the tree, MiB, in one host with 8 instances; further = (8 windows - 1 window) / 7")
    print(f"{'':40} {'0':>7} {'1':>7} {'2':>7} {'4':>7} {'8':>7} {'first':>7} {'further':>8}")
    for subject, title in (("fernwell", "Fernwell VST3"), ("native", "native editor VST3")):
        m = results.get(subject + "_memory")
        if m is None:
            continue
        pss = {n: m["pss"][n][0] for n in m["pss"]}
        cells = " ".join(f"{pss[n]:>7.1f}" for n in (0, 1, 2, 4, 8))
        print(f"{title:40} {cells} {pss[1] - pss[0]:>7.1f} {(pss[8] - pss[1]) / 7:>8.1f}")
        print(f"{'  of which at 8 windows':40} " + ", ".join(f"{ROLE_TITLES[k]} {v:.1f}" for k, v in m["pss"][8][1].items() if v))
    if "standalone" in results:
        total, shares = results["standalone"]["pss"][1]
        print(f"{'Fernwell Standalone, 1 window':40} {'':>7} {total:>7.1f}   (" + ", ".join(
            f"{ROLE_TITLES[k]} {v:.1f}" for k, v in shares.items() if v) + ")")

    print()
    print("Opening to painted, s (first grab matching the settled picture; in brackets: first grab with 1000+ colours)")
    for subject, title in (("fernwell", "Fernwell VST3"), ("native", "native editor VST3"), ("standalone", "Fernwell Standalone")):
        r, m = results.get(subject), results.get(subject + "_memory")
        cells = []
        if r:
            cells.append(f"first {r['paint_first']['painted']:.3f} ({r['paint_first']['shown']:.3f})")
            if "paint_reopen" in r:
                cells.append(f"reopened {r['paint_reopen']['painted']:.3f}")
        if m:
            times = [p["painted"] for p in m["paint"]]
            cells.append("8 instances: " + " ".join(f"{t:.3f}" for t in times))
        if cells:
            print(f"  {title:32} " + "; ".join(cells))
    print("Closing, s (the host's message thread held while the editors go)")
    for subject, title in (("fernwell", "Fernwell VST3"), ("native", "native editor VST3")):
        r, m = results.get(subject), results.get(subject + "_memory")
        if r or m:
            cells = []
            if r:
                cells.append(f"one window {r['close_one']:.3f}")
            if m:
                cells.append(f"8 windows at once {m['close_eight']:.3f}")
            print(f"  {title:32} " + "; ".join(cells))
        if r and subject != "native" and r["paint_first"]["colours"] < 1000:
            print(f"  WARNING: {title}'s window settled on {r['paint_first']['colours']} colours: no page shown?")

    f, n = results.get("fernwell"), results.get("native")
    if f and n:
        def host_child(m):
            return m["shares"]["host"] + m["shares"]["child"]
        print()
        print("Ratios (Fernwell over the native editor, same run)            measured   goal")
        for phase, goal in (("moving", 2.0), ("silence", 1.5)):
            print(f"  whole tree, {phase:8}                                    {ratio(f[phase]['total'], n[phase]['total']):>8.2f}   <= {goal}")
            print(f"  whole tree with Xvfb, {phase:8}                          "
                  f"{ratio(f[phase]['total'] + f[phase]['xvfb'], n[phase]['total'] + n[phase]['xvfb']):>8.2f}")
            print(f"  host + child share over the native whole tree, {phase:8} "
                  f"{ratio(host_child(f[phase]), n[phase]['total']):>8.2f}   <= 1")
        fm, nm = results.get("fernwell_memory"), results.get("native_memory")
        if fm:
            further = (fm["pss"][8][0] - fm["pss"][1][0]) / 7
            print(f"  each further window, MiB                                   {further:>8.1f}   <= 40")
        if fm and len(fm["paint"]) > 1:
            print(f"  second window painted, s (8-instance host)                 {fm['paint'][1]['painted']:>8.3f}   <= 0.3")


def build_paths(build):
    paths = {
        "host": os.path.join(build, "tests/plugin-host/fernwell-plugin-host_artefacts/Release/fernwell-plugin-host"),
        "fernwell": os.path.join(build, "Source/Fernwell_artefacts/Release/VST3/Fernwell.vst3"),
        "native": os.path.join(build, "bench/native-meter/FernwellNativeMeter_artefacts/Release/VST3/Fernwell Native Meter.vst3"),
        "standalone": os.path.join(build, "Source/Fernwell_artefacts/Release/Standalone/Fernwell"),
    }
    for name, path in paths.items():
        if not os.path.exists(path):
            fail(f"no {path}: build it first (scripts/build.sh all FernwellNativeMeter_VST3)")
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=None)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--only", default="fernwell,native,standalone")
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--versus", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--against", default=None)
    options = parser.parse_args()

    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(options.build or os.path.join(repo, "build"))
    paths = build_paths(build)
    # Only the plug-in comes from the other build: the host tool, its audio
    # and its own window are the harness, the same for both, and a build
    # from before the host tool could open windows still compares.
    other_paths = None
    if options.against:
        other_plugin = os.path.join(os.path.abspath(options.against), "Source/Fernwell_artefacts/Release/VST3/Fernwell.vst3")
        if not os.path.exists(other_plugin):
            fail(f"no {other_plugin}: build Fernwell_VST3 there first")
        other_paths = dict(paths, fernwell=other_plugin)
    if shutil.which("Xvfb") is None:
        fail("Xvfb is missing (Debian's xvfb)")

    workdir = tempfile.mkdtemp(prefix="fernwell-window-cost-")
    home = os.path.join(workdir, "home")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_STATE_HOME=f"{home}/.local/state")
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    env.pop("DISPLAY", None)
    fernwell_env = dict(env)
    for setting in options.env:
        key, _, value = setting.partition("=")
        fernwell_env[key] = value

    if options.seconds % 5:
        print(f"window-cost: note: {options.seconds:g} s is not a multiple of the tone's 5 s swing", file=sys.stderr)

    subjects = options.only.split(",")
    print(f"window-cost: {build}; machine: {os.cpu_count()} cores, load average "
          + " ".join(f"{x:.1f}" for x in os.getloadavg()) + (f"; Fernwell with {' '.join(options.env)}" if options.env else ""))
    if options.versus or other_paths:
        with open(os.path.join(workdir, "programs.log"), "ab") as log:
            run_versus(paths, fernwell_env, options.versus, other_paths, options.rounds, options.seconds, workdir, log)
        print("load average after: " + " ".join(f"{x:.1f}" for x in os.getloadavg()) + f"; logs in {workdir}")
        return

    results = {}
    with open(os.path.join(workdir, "programs.log"), "ab") as log:
        for subject in ("fernwell", "native"):
            if subject in subjects:
                print(f"  {subject}: one window ...", flush=True)
                results[subject] = run_host(subject, paths, fernwell_env if subject == "fernwell" else env,
                                            options.seconds, workdir, log)
                print(f"  {subject}: 8 instances ...", flush=True)
                results[subject + "_memory"] = run_host_memory(subject, paths, fernwell_env if subject == "fernwell" else env,
                                                               workdir, log)
        if "standalone" in subjects:
            print("  standalone ...", flush=True)
            results["standalone"] = run_standalone(paths, fernwell_env, options.seconds, workdir, log)
    print(f"load average after: " + " ".join(f"{x:.1f}" for x in os.getloadavg()) + f"; logs in {workdir}")
    report(results, options.seconds)


if __name__ == "__main__":
    main()
