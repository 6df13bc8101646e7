#!/usr/bin/env python3
"""Runs the benchmarks and prints the tables: per conversion the input size, time, MB/s,
the ratio of conversion time to the validation floor, and peak memory; whole-process
timings of the command-line converters on generated logs, and of a conversion in each
window beside its CLI (under a virtual X server); --voices sf2 on three corpus tunes; and
the batch timings over the corpus with -j 1 and -j 2. A shared machine only ever slows a
run down, so times are the best of five runs; the batch ratio compares medians of runs
taken in turns.

With --options only the table of the opt-in outputs is made: each option's conversion of
the 16 MB log against the default one, in memory and as a whole process, the two taking
turns.

usage: report.py BUILD_DIR [CORPUS_DIR] [--options]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

args = [a for a in sys.argv[1:] if a != "--options"]
only_options = "--options" in sys.argv[1:]
build = args[0]
corpus = args[1] if len(args) > 1 else None
bench = os.path.join(build, "bench", "orv_bench")
cli = {"pellion": os.path.join(build, "src", "pellion", "pellion-cli"),
       "orvelant": os.path.join(build, "src", "orvelant", "orvelant-cli")}

REPEATS = 5
OPTION_SIZE = 16 << 20
# Opt-in outputs: the option, its benchmark on the OPTION_SIZE log.
OPTIONS = (("--tracks", "BM_S98ToMidiTracks"), ("--drums", "BM_S98ToMidiDrums"))


def timed(args, runs=REPEATS, check=True):
    """Best wall time of a command, each run writing into a fresh output folder."""
    times = []
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as out:
            os.sync()  # the last run's output is on disk, not being written back meanwhile
            start = time.perf_counter()
            subprocess.run(args[:1] + ["-o", out] + args[1:], check=check, capture_output=True)
            times.append(time.perf_counter() - start)
    return min(times)


def option_table():
    """Each option against the default conversion of the same log: best of REPEATS, taking turns."""
    names = "|".join(["BM_S98ToMidi"] + [b for _, b in OPTIONS])
    best = {}
    for _ in range(REPEATS):
        runs = json.loads(subprocess.run([bench, "--benchmark_format=json",
                                          f"--benchmark_filter=^({names})/{OPTION_SIZE}/"],
                                         check=True, capture_output=True, text=True).stdout)["benchmarks"]
        for r in runs:
            best[r["name"].split("/")[0]] = min(r["real_time"], best.get(r["name"].split("/")[0], 1e30))
    whole = {}
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "gen.s98")
        subprocess.run([bench, "--write", "s98", str(OPTION_SIZE), path], check=True)
        for _ in range(REPEATS):
            for opt in [""] + [o for o, _ in OPTIONS]:
                t = timed([cli["orvelant"]] + ([opt] if opt else []) + [path], runs=1)
                whole[opt] = min(t, whole.get(opt, t))
    print(f"| option, {mb(OPTION_SIZE)} MB log | in memory | cost | whole process | cost |")
    print("|---|---|---|---|---|")
    print(f"| default | {best['BM_S98ToMidi']:.1f} ms | - | {whole[''] * 1000:.0f} ms | - |")
    for opt, name in OPTIONS:
        print(f"| `{opt}` | {best[name]:.1f} ms | {best[name] / best['BM_S98ToMidi'] - 1:+.0%} | "
              f"{whole[opt] * 1000:.0f} ms | {whole[opt] / whole[''] - 1:+.0%} |")


def mb(n):
    return f"{n / 1e6:.1f}"


if only_options:
    option_table()
    sys.exit(0)

by, labels = {}, {}
# Whole passes over every benchmark in turn, so that a slow spell of the machine, which
# can last many seconds, does not fall on all the runs of one benchmark.
for _ in range(REPEATS):
    runs = json.loads(subprocess.run([bench, "--benchmark_format=json"], check=True,
                                     capture_output=True, text=True).stdout)["benchmarks"]
    for r in runs:
        if r.get("error_occurred"):  # the corpus rows without a corpus
            continue
        name, size = r["name"].split("/")[:2]
        labels[name, int(size)] = r.get("label", "")
        t = r["real_time"] / 1000.0  # ms -> s
        by[(name, int(size))] = min(t, by.get((name, int(size)), t))


def peak(kind, size):
    out = subprocess.run([bench, "--peak", kind, str(size)], check=True, capture_output=True, text=True).stdout
    inp, outp, kb = map(int, out.split())
    return inp, outp, kb * 1024


print("| conversion | input | time | MB/s | x validation | output | peak memory | budget |")
print("|---|---|---|---|---|---|---|---|")
for name, kind, label in (("BM_S98ToMidi", "s98", "S98 to MIDI"), ("BM_VgmToS98", "vgm", "VGM to S98")):
    for size in sorted(s for (n, s) in by if n == name):
        t = by[(name, size)]
        floor = by.get(("BM_Validate", size))
        ratio = f"{t / floor:.0f}" if kind == "s98" and floor else "-"
        inp, outp, rss = peak(kind, size)
        budget = inp + 4 * outp + 32 * 2**20
        print(f"| {label} | {mb(size)} MB | {t * 1000:.1f} ms | {size / t / 1e6:.0f} | {ratio} | "
              f"{mb(outp)} MB | {mb(rss)} MB | {mb(budget)} MB |")
for name, label in (("BM_S98ToMidiYM2612", "S98 to MIDI, YM2612 only"),
                    ("BM_S98ToMidiOpl3", "S98 to MIDI, YMF262 only (--opl)")):
    for size in sorted(s for (n, s) in by if n == name):
        t = by[(name, size)]
        print(f"| {label} | {mb(size)} MB | {t * 1000:.1f} ms | {size / t / 1e6:.0f} | - | - | - | - |")
for size in sorted(s for (n, s) in by if n == "BM_Validate"):
    t = by[("BM_Validate", size)]
    print(f"| S98 validation (floor) | {mb(size)} MB | {t * 1000:.2f} ms | {size / t / 1e6:.0f} | 1 | - | - | - |")

print()
print("| S98 to MIDI | input | time | MB/s | x default |")
print("|---|---|---|---|---|")
for size in sorted(s for (n, s) in by if n == "BM_S98ToMidiBarAuto"):
    t, base = by[("BM_S98ToMidiBarAuto", size)], by.get(("BM_S98ToMidi", size))
    ratio = f"{t / base:.2f}" if base else "-"
    print(f"| --bar auto | {mb(size)} MB | {t * 1000:.1f} ms | {size / t / 1e6:.0f} | {ratio} |")

if any(n == "BM_VoicesSf2" for n, _ in by):
    print()
    print("| --voices sf2, corpus tune (one-step VGM route) | with the font | program changes alone | the font's cost |")
    print("|---|---|---|---|")
    for size in sorted(s for (n, s) in by if n == "BM_VoicesSf2"):
        t, base = by[("BM_VoicesSf2", size)], by.get(("BM_ProgramChange", size), 0)
        print(f"| {labels['BM_VoicesSf2', size]} | {t * 1000:.0f} ms | {base * 1000:.0f} ms | {(t - base) * 1000:.0f} ms |")

print()
print("| whole process | input | time | MB/s |")
print("|---|---|---|---|")
with tempfile.TemporaryDirectory() as tmp:
    for tool, kind in (("orvelant", "s98"), ("pellion", "vgm")):
        for size in (16 << 20, 64 << 20):
            path = os.path.join(tmp, f"gen.{kind}")
            subprocess.run([bench, "--write", kind, str(size), path], check=True)
            t = timed([cli[tool], path])
            print(f"| {tool}-cli | {mb(size)} MB | {t * 1000:.0f} ms | {size / t / 1e6:.0f} |")

window = os.path.join(build, "bench", "orv_window_bench")
xvfb = shutil.which("Xvfb")
if os.path.exists(window) and xvfb:
    # One virtual X server for every run: starting one per run would cost more than a
    # conversion. The window writes beside its input, so each output is removed after its run.
    def x_server():
        """A virtual X server on a free display, and that display. Other users of the machine
        start servers too: one that lost the race for its display number is started again."""
        for _ in range(5):
            ready, announce = os.pipe()
            server = subprocess.Popen([xvfb, "-displayfd", str(announce), "-nolisten", "tcp", "-screen", "0",
                                       "1024x768x24"], pass_fds=(announce,), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            os.close(announce)
            display = os.read(ready, 16).decode().strip()
            os.close(ready)
            time.sleep(0.5)
            if display and server.poll() is None:
                return server, display
            server.kill()
            server.wait()
        sys.exit("no virtual X server could be started")

    server, display = x_server()
    env = dict(os.environ, DISPLAY=":" + display)

    def once(args, folder, env=None):
        """Wall time of one run that writes beside its input in folder, the outputs removed after."""
        os.sync()
        start = time.perf_counter()
        run = subprocess.run(args, capture_output=True, text=True, env=env)
        t = time.perf_counter() - start
        if run.returncode != 0:
            sys.exit(f"{' '.join(args)}: exit status {run.returncode}: {run.stderr.strip()}")
        for name in os.listdir(folder):
            if name != os.path.basename(args[-1]):
                os.remove(os.path.join(folder, name))
        return t

    print()
    print("| whole process, window against CLI | input | window | CLI | ratio |")
    print("|---|---|---|---|---|")
    try:
        with tempfile.TemporaryDirectory() as tmp:
            for tool, kind in (("orvelant", "s98"), ("pellion", "vgm")):
                for size in (16 << 20, 64 << 20):
                    path = os.path.join(tmp, f"gen.{kind}")
                    subprocess.run([bench, "--write", kind, str(size), path], check=True)
                    win, cmd = [], []
                    for _ in range(REPEATS):  # in turns, so that a slow spell hits both
                        win.append(once([window, tool, path], tmp, env))
                        cmd.append(once([cli[tool], path], tmp))
                    os.remove(path)
                    w, c = min(win), min(cmd)
                    print(f"| {tool} | {mb(size)} MB | {w * 1000:.0f} ms | {c * 1000:.0f} ms | {w / c:.2f} |")
    finally:
        server.terminate()
        server.wait()

if corpus and os.path.isdir(corpus):
    print()
    copies = 32  # the corpus many times over, so that process start-up does not dominate
    print(f"| batch over the corpus x{copies} | -j 1 | -j 2 | ratio |")
    print("|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        vgms, logs = os.path.join(tmp, "vgm"), os.path.join(tmp, "s98")
        os.mkdir(vgms)
        os.mkdir(logs)
        for name in os.listdir(corpus):
            for k in range(copies):
                if name.endswith((".vgm", ".vgz")):
                    shutil.copy(os.path.join(corpus, name), os.path.join(vgms, f"{k}_{name}"))
                elif name.endswith(".s98"):
                    shutil.copy(os.path.join(corpus, name), os.path.join(logs, f"{k}_{name}"))
        subprocess.run([cli["pellion"], "-o", logs, vgms], capture_output=True)
        for tool, src in (("pellion", vgms), ("orvelant", logs)):
            # -j 1 and -j 2 take turns, so that a slow spell of the machine hits both.
            times = {"1": [], "2": []}
            for _ in range(5):
                for jobs in times:
                    times[jobs].append(timed([cli[tool], "-j", jobs, src], runs=1, check=False))
            one, two = statistics.median(times["1"]), statistics.median(times["2"])
            print(f"| {tool}-cli | {one:.2f} s | {two:.2f} s | {two / one:.0%} |")

print()
option_table()
