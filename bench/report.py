#!/usr/bin/env python3
"""Runs the benchmarks and prints the tables: per conversion the input size, time, MB/s,
the ratio of conversion time to the validation floor, and peak memory; whole-process
timings of the command-line converters on generated logs; and the batch timings over
the corpus with -j 1 and -j 2. A shared machine only ever slows a run down, so times
are the best of five runs; the batch ratio compares medians of runs taken in turns.

usage: report.py BUILD_DIR [CORPUS_DIR]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
corpus = sys.argv[2] if len(sys.argv) > 2 else None
bench = os.path.join(build, "bench", "orv_bench")

REPEATS = 5
by = {}
# Whole passes over every benchmark in turn, so that a slow spell of the machine, which
# can last many seconds, does not fall on all the runs of one benchmark.
for _ in range(REPEATS):
    runs = json.loads(subprocess.run([bench, "--benchmark_format=json"], check=True,
                                     capture_output=True, text=True).stdout)["benchmarks"]
    for r in runs:
        name, size = r["name"].split("/")[:2]
        t = r["real_time"] / 1000.0  # ms -> s
        by[(name, int(size))] = min(t, by.get((name, int(size)), t))


def peak(kind, size):
    out = subprocess.run([bench, "--peak", kind, str(size)], check=True, capture_output=True, text=True).stdout
    inp, outp, kb = map(int, out.split())
    return inp, outp, kb * 1024


def mb(n):
    return f"{n / 1e6:.1f}"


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

cli = {"pellion": os.path.join(build, "src", "pellion", "pellion-cli"),
       "orvelant": os.path.join(build, "src", "orvelant", "orvelant-cli")}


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
