#!/usr/bin/env python3
"""Every VGM and VGZ of the corpus straight through orvelant-cli must give the same
files, byte for byte, as pellion-cli --all-chips --tags --loop followed by orvelant-cli
on the S98 file, under several option sets; and every log's --tracks file must hold, a
track per channel, the events of its format-0 files.

usage: corpus_routes.py ORVELANT_CLI PELLION_CLI CORPUS_DIR   (exit 77: no corpus)
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from midi_events import channel_events, compare_tracks, played  # noqa: E402
import mido  # noqa: E402

orvelant, pellion, corpus = sys.argv[1:4]
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)

failures = []
vgms = sorted(f for f in os.listdir(corpus) if f.lower().endswith((".vgm", ".vgz")))
s98s = sorted(f for f in os.listdir(corpus) if f.lower().endswith(".s98"))
OPTION_SETS = [[], ["--program-change", "--velocity", "--bar", "96"],
               ["--tracks", "--loop-markers", "--meta", "--voices", "wopn,opm,dmp"]]


def run(*args):
    """Runs a command line; the folder after -o is made first."""
    args = [str(a) for a in args]
    if "-o" in args:
        os.makedirs(args[args.index("-o") + 1], exist_ok=True)
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def tree(top):
    return sorted(os.path.relpath(os.path.join(d, f), top) for d, _, fs in os.walk(top) for f in fs)


with tempfile.TemporaryDirectory() as tmp:
    s98dir = os.path.join(tmp, "s98")
    run(pellion, "-j", "2", "--all-chips", "--tags", "--loop", "-o", s98dir, *[os.path.join(corpus, f) for f in vgms])
    converted = 0
    for k, opts in enumerate(OPTION_SETS):
        one, two = os.path.join(tmp, f"one{k}"), os.path.join(tmp, f"two{k}")
        run(orvelant, "-j", "2", *opts, "-o", one, *[os.path.join(corpus, f) for f in vgms])
        run(orvelant, "-j", "2", *opts, "-o", two, *[os.path.join(s98dir, f) for f in sorted(os.listdir(s98dir))])
        if tree(one) != tree(two):
            failures.append(f"{opts}: files differ: {sorted(set(tree(one)) ^ set(tree(two)))}")
        for f in tree(one):
            if f in tree(two) and not filecmp.cmp(os.path.join(one, f), os.path.join(two, f), shallow=False):
                failures.append(f"{opts}: {f} differs between one step and two")
        converted = max(converted, len([f for f in tree(one) if f.endswith(".mid")]))

    # Format 1 against format 0 for every corpus log, VGM files through the one-step route.
    f0, f1 = os.path.join(tmp, "f0"), os.path.join(tmp, "f1")
    inputs = [os.path.join(corpus, f) for f in vgms + s98s]
    run(orvelant, "-j", "2", "--loop-markers", "-o", f0, *inputs)
    run(orvelant, "-j", "2", "--loop-markers", "--tracks", "-o", f1, *inputs)
    checked = 0
    for mid in sorted(os.listdir(f1)):
        base = mid[:-4]
        parts = sorted((f for f in os.listdir(f0) if f == mid or re.fullmatch(re.escape(base) + r"_ID\d+_\w+\.mid", f)),
                       key=lambda f: int(re.search(r"_ID(\d+)_", f).group(1)) if "_ID" in f else -1)
        problems = compare_tracks([os.path.join(f0, p) for p in parts], os.path.join(f1, mid))
        failures += problems
        checked += 1
        # No track without a note: set-up events and a stray bend at tick 0 make none.
        for track in mido.MidiFile(os.path.join(f1, mid)).tracks[1:]:
            if not any(played(evs) for evs in channel_events(track).values()):
                failures.append(f"{mid}: track {track.name!r} plays nothing")

print(f"{len(vgms)} corpus VGM files, {converted} MIDI files compared between the routes; "
      f"{checked} track files compared with format 0")
print("\n".join(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
