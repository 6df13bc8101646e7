#!/usr/bin/env python3
"""End to end: the example S98 tune through orvelant-cli, read back with mido.

usage: cli_e2e.py ORVELANT_CLI MAKE_EXAMPLE_PY
"""
import os
import subprocess
import sys
import tempfile

import mido

cli, maker_path = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.dirname(os.path.abspath(maker_path)))
import make_example as maker  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402


def notes_on(mid, channel):
    t, out = 0, []
    for msg in mid.tracks[0]:
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0 and msg.channel == channel:
            out.append((t, msg.note))
    return out


def expected(seq):
    """(tick, note) of every struck step: one step is 25 syncs of 10 ms = 24 ticks."""
    return [(step * 24, n) for step, n in enumerate(seq) if n is not None]


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "tune.v1.s98")
    with open(src, "wb") as f:
        f.write(maker.build())

    # Default options: one file, named after the whole base name.
    r = subprocess.run([cli, src], capture_output=True, text=True)
    check(r.returncode == 0, f"exit status {r.returncode}: {r.stdout}{r.stderr}")
    out = os.path.join(tmp, "tune.v1.mid")
    check(r.stdout.strip() == f"{src}: [Done] {out}", f"output line: {r.stdout!r}")
    mid = mido.MidiFile(out)
    check(mid.type == 0 and len(mid.tracks) == 1, "format 0, one track")
    check(mid.ticks_per_beat == 48, "division 48")

    msgs = list(mid.tracks[0])
    check(msgs[0].type == "set_tempo" and msgs[0].tempo == 500000, "tempo 120 first")
    check(msgs[1].type == "sysex" and list(msgs[1].data) == [0x7F, 0x7F, 0x04, 0x01, 0x00, 0x76], "master volume")
    setup = [(m.channel, m.control, m.value) for m in msgs[2:2 + 16 * 8] if m.type == "control_change"]
    for ch in range(16):
        for cc, val in ((101, 0), (100, 0), (6, 2), (38, 0), (7, 127), (11, 0), (10, 64)):
            check((ch, cc, val) in setup, f"setup controller {cc} on channel {ch}")
    check(all(m.time == 0 for m in msgs[:2 + 16 * 8]), "setup at tick 0")

    check(notes_on(mid, 0) == expected(maker.MELODY), f"FM melody on channel 1: {notes_on(mid, 0)}")
    bass = notes_on(mid, 1)
    check([n for _, n in bass] == [n for n in maker.BASS if n is not None], f"FM bass notes: {bass}")
    check(notes_on(mid, 6) == expected(maker.ARPEGGIO), f"SSG A on channel 7: {notes_on(mid, 6)}")
    drums = notes_on(mid, 9)
    check(len([1 for _, n in drums if n == 36]) == 4, "four bass drums")
    check(len([1 for _, n in drums if n == 42]) == 16, "sixteen hi-hats")
    programs = {(m.channel, m.program) for m in msgs if m.type == "program_change"}
    check(programs == {(0, 87), (1, 87), (6, 80)}, f"programs {programs}")
    used = {m.channel for m in msgs if m.type == "note_on"}
    check(used == {0, 1, 6, 9}, f"channels {used}")
    # Every note is ended.
    active = {}
    for m in msgs:
        if m.type == "note_on" and m.velocity > 0:
            active[(m.channel, m.note)] = active.get((m.channel, m.note), 0) + 1
        elif m.type in ("note_off", "note_on"):
            active[(m.channel, m.note)] = active.get((m.channel, m.note), 0) - 1
    check(all(v == 0 for v in active.values()), "every note-on has its note-off")

    # Program changes from the voices, velocity instead of expression, no pan.
    r = subprocess.run([cli, "--program-change", "--velocity", "--no-panpot", "--bar", "96", src],
                       capture_output=True, text=True)
    check(r.returncode == 0, "options run")
    mid = mido.MidiFile(out)
    msgs = list(mid.tracks[0])
    check(msgs[0].tempo == 250000, "tempo 240 at bar 96")
    programs = {(m.channel, m.program) for m in msgs if m.type == "program_change"}
    check(programs == {(0, 0), (1, 1), (6, 80)}, f"voice programs {programs}")
    check(not any(m.type == "control_change" and m.control == 10 and m.time > 0 for m in msgs), "no pan changes")
    check(notes_on(mid, 0)[1] == (48, 74), "ticks double at bar 96")

    # Refusals and usage errors.
    bad = os.path.join(tmp, "bad.s98")
    with open(bad, "wb") as f:
        f.write(b"NOT AN S98 FILE AT ALL, JUST TEXT")
    r = subprocess.run([cli, bad, src], capture_output=True, text=True)
    check(r.returncode == 1, "status 1 when a file is refused")
    check(f"{bad}: 指定のファイルはS98形式ではありません." in r.stdout, f"refusal line: {r.stdout!r}")
    check(not os.path.exists(os.path.join(tmp, "bad.mid")), "refused file writes nothing")
    r = subprocess.run([cli, "--bar", "20", src], capture_output=True, text=True)
    check(r.returncode == 2 and "--help" in r.stderr, "bad --bar is a usage error")
    r = subprocess.run([cli, os.path.join(tmp, "absent.s98")], capture_output=True, text=True)
    check(r.returncode == 1 and "absent.s98" in r.stdout and "error" in r.stdout, f"missing file: {r.stdout!r}")

    # -o DIR
    outdir = os.path.join(tmp, "out")
    os.mkdir(outdir)
    r = subprocess.run([cli, "-o", outdir, src], capture_output=True, text=True)
    check(os.path.exists(os.path.join(outdir, "tune.v1.mid")), "-o writes into the folder")

    # Folders are searched recursively; lines come in input order; a summary ends the run.
    batch = os.path.join(tmp, "batch")
    os.makedirs(os.path.join(batch, "sub"))
    names = [os.path.join(batch, "a.s98"), os.path.join(batch, "sub", "b.S98"), os.path.join(batch, "c.s98")]
    for n in names[:2]:
        with open(n, "wb") as f:
            f.write(maker.build())
    with open(names[2], "wb") as f:
        f.write(b"S98")
    with open(os.path.join(batch, "notes.txt"), "w") as f:
        f.write("not a log")
    r = subprocess.run([cli, "-j", "2", batch], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    check([l.split(": ")[0] for l in lines] == sorted(names), f"batch order: {lines}")
    check(r.returncode == 1, "batch with a refusal exits 1")
    check("2 converted, 1 refused, 0 failed" in r.stderr, f"summary: {r.stderr!r}")
    # The window's text, then its meaning in English.
    check(any(l.startswith(f"{names[2]}: ファイルが読み込めない又はファイルサイズが不正です. (not an S98 file") for l in lines),
          "short file refusal")
    r = subprocess.run([cli, "-j", "0", src], capture_output=True, text=True)
    check(r.returncode == 2, "-j 0 is a usage error")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
