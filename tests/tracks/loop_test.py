#!/usr/bin/env python3
"""pellion-cli --loop and orvelant-cli --loop-markers and --loop-cc111: the VGM loop point
through the S98 header into marker events or controller 111, read back with an S98 reader
of the test's own and mido.

usage: loop_test.py ORVELANT_CLI PELLION_CLI
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

here = os.path.dirname(os.path.abspath(__file__))
orvelant, pellion = sys.argv[1:3]
sys.path.insert(0, here)
from midi_events import absolute  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vgm_files import read_s98, s98_wait, vgm, wait  # noqa: E402
from checks import check, failures  # noqa: E402

SYNC = 441  # samples in one 10 ms sync


def run(*args):
    """Runs a command line; the folder after -o is made first."""
    args = [str(a) for a in args]
    if "-o" in args:
        os.makedirs(args[args.index("-o") + 1], exist_ok=True)
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def tone(period, level):
    """SN76489 tone 1: period, then attenuation."""
    return [0x50, 0x80 | (period & 0x0F), 0x50, period >> 4 & 0x3F, 0x50, 0x90 | level]


def with_loop(image, loop_pos):
    data = bytearray(image)
    struct.pack_into("<I", data, 0x1C, loop_pos - 0x1C)
    return bytes(data)


def s98_time_at(data, offset):
    """Syncs before the command at offset, walking the S98 commands from the dump offset."""
    pos, = struct.unpack_from("<I", data, 0x14)
    time = 0
    while pos < offset:
        c = data[pos]
        pos += 1
        if c < 0x80:
            pos += 2
        elif c == 0xFF:
            time += 1
        elif c == 0xFE:
            v, pos = s98_wait(data, pos)
            time += v + 2
    return time if pos == offset else None


def loop_events(path):
    """(tick, what) of the loop markers and controller 111 of a format-0 file, and its end tick."""
    track = mido.MidiFile(path).tracks[0]
    ev = absolute(track)
    marks = [(t, m.text) for t, m in ev if m.type == "marker"]
    cc111 = [(t, m.channel, m.value) for t, m in ev if m.type == "control_change" and m.control == 111]
    return marks, cc111, ev[-1][0], ev


# Tone A at sync 0, then at sync 20 tone B, at sync 30 tone C, at sync 40 silence.
# Loop positions: at a command (tone B), inside a run of waits (the second 10-sync wait
# before B), and at the very first command.
head = tone(0x100, 0) + wait(10 * SYNC)
mid_wait = wait(10 * SYNC)
body = tone(0x80, 0) + wait(10 * SYNC) + tone(0x40, 0) + wait(10 * SYNC) + [0x50, 0x9F, 0x66]
IMAGE = vgm(head + mid_wait + body, sn76489=3579545)
AT_B = 0x40 + len(head) + len(mid_wait)   # tone B: sync 20
IN_WAIT = 0x40 + len(head)                # the second wait: sync 10
FIRST = 0x40                              # sync 0
# (loop position, sync of the loop, tick at bar 192: trunc(syncs x 0.96))
CASES = [("at a write", AT_B, 20, 19), ("between two waits", IN_WAIT, 10, 9), ("at the first command", FIRST, 0, 0)]

with tempfile.TemporaryDirectory() as tmp:
    for name, pos, syncs, tick in CASES:
        src = os.path.join(tmp, f"{syncs}.vgm")
        with open(src, "wb") as f:
            f.write(with_loop(IMAGE, pos))
        out = os.path.join(tmp, "s98")
        r = run(pellion, "--loop", "-o", out, src)
        check(r.returncode == 0 and "warning" not in r.stdout, f"{name}: {r.stdout}{r.stderr}")
        data = open(os.path.join(out, f"{syncs}.s98"), "rb").read()
        loop, = struct.unpack_from("<I", data, 0x18)
        check(loop != 0 and s98_time_at(data, loop) == syncs, f"{name}: S98 loop 0x{loop:X} at sync {s98_time_at(data, loop)}")
        _, writes, ended = read_s98(data)
        check(ended and [w[0] for w in writes] == [0, 0, 0, 20, 20, 20, 30, 30, 30, 40], f"{name}: writes {writes}")
        # Without --loop the loop point stays 0 and nothing else changes, except where
        # the loop point splits a wait.
        r = run(pellion, "-o", os.path.join(tmp, "noloop"), src)
        base = open(os.path.join(tmp, "noloop", f"{syncs}.s98"), "rb").read()
        check(struct.unpack_from("<I", base, 0x18)[0] == 0, f"{name}: loop point without --loop")
        check(read_s98(base)[1] == writes, f"{name}: --loop changed the writes")
        if pos != IN_WAIT:
            check(base[:0x18] + base[0x1C:] == data[:0x18] + data[0x1C:], f"{name}: bytes other than the loop point differ")

        # --loop-markers: markers at the loop tick and at the end, and no controller 111.
        # --loop-cc111: controller 111 on the SN76489's first channel ahead of the loop
        # tick's other events, and no marker. A player reading both would see two loop starts.
        for route in (os.path.join(out, f"{syncs}.s98"), src):
            mid_dir = os.path.join(tmp, "mid" + ("v" if route == src else ""))
            r = run(orvelant, "--loop-markers", "-o", mid_dir, route)
            check(r.returncode == 0 and "warning" not in r.stdout, f"{name}: {r.stdout}{r.stderr}")
            marks, cc111, end, ev = loop_events(os.path.join(mid_dir, f"{syncs}.mid"))
            check(marks == [(tick, "loopStart"), (end, "loopEnd")], f"{name} {route}: markers {marks}, end {end}")
            check(cc111 == [], f"{name} {route}: controller 111 beside the markers {cc111}")
            markers = marks
            r = run(orvelant, "--loop-cc111", "-o", mid_dir, route)
            check(r.returncode == 0 and "warning" not in r.stdout, f"{name} --loop-cc111: {r.stdout}{r.stderr}")
            marks, cc111, end, ev = loop_events(os.path.join(mid_dir, f"{syncs}.mid"))
            check(marks == [] and cc111 == [(tick, 0, 0)], f"{name} {route} --loop-cc111: {marks} {cc111}")
            # All notes off shares the end tick, so players keep the song's final silence.
            check([(t, m.channel) for t, m in ev if m.type == "control_change" and m.control == 123] == [(end, 0)],
                  f"{name} {route} --loop-cc111: no all-notes-off at the end tick {end}")
            order = [m.type for t, m in ev if t == tick and (m.type == "note_on" or
                                                            (m.type == "control_change" and m.control == 111))]
            check(order and order[0] == "control_change" and ("note_on" in order) == (syncs != 10),
                  f"{name} {route}: controller 111 not ahead of the loop tick's notes: {order}")
        # The same markers in the conductor of a --tracks file.
        r = run(orvelant, "--loop-markers", "--tracks", "-o", os.path.join(tmp, "trk"), src)
        f1 = mido.MidiFile(os.path.join(tmp, "trk", f"{syncs}.mid"))
        conductor = [(t, m.text) for t, m in absolute(f1.tracks[0]) if m.type == "marker"]
        check(conductor == markers, f"{name}: conductor markers {conductor}")

    # --- the song's own length at both ends: 0.5 s of silence before the first write and
    # 0.3 s after the last. The S98 lasts as long as the VGM to the sync, with the loop at
    # the first write (sync 50), and the MIDI ends there too, one route or two.
    quiet = vgm(wait(50 * SYNC) + tone(0x100, 0) + wait(25 * SYNC) + [0x50, 0x9F] + wait(30 * SYNC) + [0x66],
                sn76489=3579545)
    src = os.path.join(tmp, "quiet.vgm")
    with open(src, "wb") as f:
        f.write(with_loop(quiet, 0x40 + 3))  # the first write, after the leading wait
    r = run(pellion, "--loop", "-o", os.path.join(tmp, "quiet"), src)
    data = open(os.path.join(tmp, "quiet", "quiet.s98"), "rb").read()
    _, writes, ended = read_s98(data)
    dump, = struct.unpack_from("<I", data, 0x14)
    loop, = struct.unpack_from("<I", data, 0x18)
    check(r.returncode == 0 and [w[0] for w in writes] == [50, 50, 50, 75], f"quiet: writes {writes}")
    check(data[dump:dump + 2] == bytes([0xFE, 48]) and s98_time_at(data, loop) == 50 and data[loop] < 0x80,
          f"quiet: starts {data[dump:dump + 3].hex()}, loop 0x{loop:X} at sync {s98_time_at(data, loop)}")
    check(ended and s98_time_at(data, len(data) - 1) == 105, f"quiet: ends at sync {s98_time_at(data, len(data) - 1)}")
    for route in (os.path.join(tmp, "quiet", "quiet.s98"), src):
        r = run(orvelant, "--loop-markers", "-o", os.path.join(tmp, "quietmid"), route)
        marks, _, end, _ = loop_events(os.path.join(tmp, "quietmid", "quiet.mid"))
        # 105 syncs: tick 100 at bar 192, the last note-offs and loopEnd one tick later
        check(marks == [(48, "loopStart"), (101, "loopEnd")] and end == 101, f"quiet {route}: {marks}, end {end}")

    # --- both conventions at once: a usage error that says why, and nothing written
    r = run(orvelant, "--loop-markers", "--loop-cc111", "-o", os.path.join(tmp, "both"), src)
    check(r.returncode == 2 and "two loop starts" in r.stderr and os.listdir(os.path.join(tmp, "both")) == [],
          f"both loop options: {r.returncode} {r.stderr}")

    # --- loop points outside the command data: a warning on the file's line, no markers
    src = os.path.join(tmp, "outside.vgm")
    with open(src, "wb") as f:
        f.write(with_loop(IMAGE, len(IMAGE) + 0x100))
    r = run(pellion, "--loop", "-o", os.path.join(tmp, "out"), src)
    check(r.returncode == 0 and "(warning: loop point 0x" in r.stdout and "outside the command data: ignored)" in r.stdout,
          f"VGM loop outside: {r.stdout}")
    data = open(os.path.join(tmp, "out", "outside.s98"), "rb").read()
    check(struct.unpack_from("<I", data, 0x18)[0] == 0, "VGM loop outside: S98 loop point set")
    r = run(orvelant, "--loop-markers", "-o", os.path.join(tmp, "out"), src)
    check(r.returncode == 0 and "outside the command data: ignored" in r.stdout, f"one step, loop outside: {r.stdout}")

    # --- a loop at the end mark (a fuzzer found it): an empty loop at the end, no warning
    src = os.path.join(tmp, "atend.vgm")
    with open(src, "wb") as f:
        f.write(with_loop(IMAGE, len(IMAGE) - 1))  # the final 0x66
    r = run(orvelant, "--loop-markers", "-o", os.path.join(tmp, "atend"), src)
    check(r.returncode == 0 and "warning" not in r.stdout, f"loop at the end mark: {r.stdout}")
    marks, _, _, _ = loop_events(os.path.join(tmp, "atend", "atend.mid"))
    check([m for _, m in marks] == ["loopStart", "loopEnd"], f"loop at the end mark: markers {marks}")

    dump, = struct.unpack_from("<I", data, 0x14)
    for what, loop in (("past the end mark", len(data) + 16), ("inside the header", 0x10), ("no loop", 0)):
        bad = bytearray(data)
        struct.pack_into("<I", bad, 0x18, loop)
        path = os.path.join(tmp, "out", "bad.s98")
        with open(path, "wb") as f:
            f.write(bad)
        r = run(orvelant, "--loop-markers", "-o", os.path.join(tmp, "bad"), path)
        warned = "(warning: loop point 0x%X lies outside the command data: ignored)" % loop in r.stdout
        check(r.returncode == 0 and warned == (loop != 0), f"S98 loop {what}: {r.stdout}{r.stderr}")
        marks, cc111, _, _ = loop_events(os.path.join(tmp, "bad", "bad.mid"))
        check(marks == [] and cc111 == [], f"S98 loop {what}: markers {marks} {cc111}")

print("\n".join(failures) if failures else "loop points: all checks passed")
sys.exit(1 if failures else 0)
