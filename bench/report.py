#!/usr/bin/env python3
"""Runs the benchmarks and prints one table: input size, time, MB/s, the ratio of
conversion time to the validation floor, and peak memory; then the batch timings of
the command-line converters over the corpus with -j 1 and -j 2.

usage: report.py BUILD_DIR [CORPUS_DIR]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
corpus = sys.argv[2] if len(sys.argv) > 2 else None
bench = os.path.join(build, "bench", "orv_bench")

runs = json.loads(subprocess.run([bench, "--benchmark_format=json"], check=True,
                                 capture_output=True, text=True).stdout)["benchmarks"]
by = {}
for r in runs:
    name, size = r["name"].split("/")[:2]
    by[(name, int(size))] = r["real_time"] / 1000.0  # ms -> s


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

if corpus and os.path.isdir(corpus):
    cli = {"pellion": os.path.join(build, "src", "pellion", "pellion-cli"),
           "orvelant": os.path.join(build, "src", "orvelant", "orvelant-cli")}
    print()
    copies = 8  # the corpus eight times over, so that process start-up does not dominate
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
            times = []
            for jobs in ("1", "2"):
                out = os.path.join(tmp, "out" + jobs)
                os.makedirs(out, exist_ok=True)
                best = None
                for _ in range(3):
                    start = time.perf_counter()
                    subprocess.run([cli[tool], "-j", jobs, "-o", out, src], capture_output=True)
                    t = time.perf_counter() - start
                    best = t if best is None else min(best, t)
                times.append(best)
            print(f"| {tool}-cli | {times[0]:.2f} s | {times[1]:.2f} s | {times[1] / times[0]:.0%} |")
