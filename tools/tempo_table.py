#!/usr/bin/env python3
"""The --bar auto table of a corpus: for every S98 log (VGM/VGZ files through
pellion-cli --all-chips first) the bar chosen, its tempo, and the share of note onsets
on the tick grid at that bar and at the default 192, as orvelant-cli reports them.

usage: tempo_table.py ORVELANT_CLI PELLION_CLI CORPUS_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

orvelant, pellion, corpus = sys.argv[1:4]
LINE = re.compile(r"\(bar (\d+), ([\d.]+) BPM(?:, kept over ([\d.]+) BPM)?; onsets on the tick grid (\d+)%, steps (\d+)%; at 192: (\d+)%, (\d+)%\)")
KEPT = re.compile(r"\(((?:fewer than|no beat)[^)]*)\)")

if not os.path.isdir(corpus):
    print("no corpus at", corpus)
    sys.exit(0)
names = sorted(n for n in os.listdir(corpus) if n.lower().endswith((".s98", ".vgm", ".vgz")))
print("| log | bar chosen | tempo | on the grid | steps whole | at 192: on the grid | steps whole |")
print("|---|---|---|---|---|---|---|")
with tempfile.TemporaryDirectory() as tmp:
    for name in names:
        src = os.path.join(corpus, name)
        if not name.lower().endswith(".s98"):
            r = subprocess.run([pellion, "--all-chips", "-o", tmp, src], capture_output=True, text=True)
            src = os.path.join(tmp, os.path.splitext(name)[0] + ".s98")
            if r.returncode != 0 or not os.path.exists(src):
                print(f"| {name} | not converted by pellion-cli | | | | | |")
                continue
        out = subprocess.run([orvelant, "--bar", "auto", "-o", tmp, src], capture_output=True, text=True).stdout
        m, kept = LINE.search(out), KEPT.search(out)
        if m:
            beat = f" (beat found: {m.group(3)} BPM)" if m.group(3) else ""
            print(f"| {name} | {m.group(1)} | {float(m.group(2)):.1f} BPM{beat} | {m.group(4)}% | {m.group(5)}% | "
                  f"{m.group(6)}% | {m.group(7)}% |")
        elif kept:
            print(f"| {name} | 192 | {kept.group(1)} | | | | |")
        else:
            print(f"| {name} | {out.split(': ', 1)[-1].strip()} | | | | | |")
