#!/usr/bin/env python3
"""--quantize over the corpus, read back with mido: for every S98, VGM and VGZ file, with
and without --opl, the notes of `--bar auto --quantize` against those of `--bar auto`
alone, over all the MIDI files of the song. No note is lost on any channel (the quantized run counts in syncs, so
it may keep notes shorter than a tick that the plain run merges: never fewer), and none
has zero length (a note-off at its own note-on's tick) or starts while its key sounds.
The quantized song does not drift: its last note-on lies within half a row (and 20 ms)
of the plain file's, in seconds at the file's tempo (a whole-number bar put Tower City's
0.35 s late).
Prints a line per file.

usage: quantize_corpus.py ORVELANT_CLI CORPUS_DIR   (exit 77: no corpus)
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402

orvelant, corpus = sys.argv[1:3]
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)


def last_onset(folder):
    """The time in seconds of the latest note-on of the song's MIDI files, and the first tempo."""
    last, tempo = 0.0, None
    for name in os.listdir(folder):
        if name.endswith(".mid"):
            seconds = 0.0
            for msg in mido.MidiFile(os.path.join(folder, name)):
                seconds += msg.time
                if msg.type == "set_tempo" and tempo is None:
                    tempo = msg.tempo
                if msg.type == "note_on" and msg.velocity > 0:
                    last = max(last, seconds)
    return last, tempo


def notes(folder):
    """Per (file, channel): the notes, zero-length notes and notes struck again while sounding."""
    count, zero, again = collections.Counter(), collections.Counter(), collections.Counter()
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".mid"):
            continue
        for track in mido.MidiFile(os.path.join(folder, name)).tracks:
            tick = 0
            sounding = {}
            for msg in track:
                tick += msg.time
                if msg.type not in ("note_on", "note_off"):
                    continue
                key = (name, msg.channel)
                if msg.type == "note_on" and msg.velocity > 0:
                    count[key] += 1
                    again[key] += (msg.channel, msg.note) in sounding
                    sounding[(msg.channel, msg.note)] = tick
                elif (msg.channel, msg.note) in sounding:
                    zero[key] += sounding.pop((msg.channel, msg.note)) == tick
    return count, zero, again


logs = sorted(f for f in os.listdir(corpus) if f.lower().endswith((".s98", ".vgm", ".vgz")))
with tempfile.TemporaryDirectory() as tmp:
    for log, opl in ((log, opl) for log in logs for opl in ((), ("--opl",))):
        plain, quant = (os.path.join(tmp, log + "".join(opl), d) for d in ("plain", "quant"))
        os.makedirs(plain)
        os.makedirs(quant)
        src = os.path.join(corpus, log)
        r1 = subprocess.run([orvelant, "-j", "1", *opl, "--bar", "auto", "-o", plain, src], capture_output=True,
                            text=True)
        r2 = subprocess.run([orvelant, "-j", "1", *opl, "--bar", "auto", "--quantize", "-o", quant, src],
                            capture_output=True, text=True)
        if r1.returncode != 0 or r2.returncode != 0:
            # A file the converter refuses is refused either way.
            check(r1.returncode == r2.returncode, f"{log} {' '.join(opl)}: exit {r1.returncode} plain, {r2.returncode} quantized")
            continue
        before, _, _ = notes(plain)
        after, zero, again = notes(quant)
        for key in sorted(set(before) | set(after)):
            check(after[key] >= before[key], f"{log} {' '.join(opl)} {key[0]} channel {key[1] + 1}: {before[key]} notes, "
                                             f"{after[key]} quantized")
        check(sum(zero.values()) == 0, f"{log} {' '.join(opl)}: {sum(zero.values())} quantized notes of zero length")
        row = re.search(r"quantized to rows of ([\d.]+) ticks", r2.stdout)
        (p_last, _), (q_last, tempo) = last_onset(plain), last_onset(quant)
        if row and tempo:
            row_s = float(row.group(1)) * tempo / 1e6 / 48
            check(abs(q_last - p_last) <= row_s / 2 + 0.02,
                  f"{log} {' '.join(opl)}: last note at {q_last:.3f} s quantized, {p_last:.3f} s (row {row_s:.3f} s)")
        check(sum(again.values()) == 0, f"{log} {' '.join(opl)}: {sum(again.values())} keys struck again while sounding")
        print(f"{log} {' '.join(opl)}: {sum(before.values())} notes, {sum(after.values())} quantized")

print(f"{len(failures)} failure(s)" if failures else "no note lost or of zero length")
sys.exit(1 if failures else 0)
