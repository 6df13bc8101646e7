#!/usr/bin/env python3
"""--loop-markers and --loop-cc111: a player jumping back to the loop start finds every
channel as the first pass had it there. Small generated S98 logs whose loop changes
programs, pan, expression and pitch on some channels (a YM2612, and a YMF262 with a
channel on its second port), read back with mido: right after the loop's marker meta or
controller 111, a run of events restates bank, program, volume, expression, pan, sustain
and pitch bend, and applied to the state at the song's end it gives the state of the
first pass at the loop start, in every MIDI file written (the YMF262's `_port2.mid` too,
which also gets its own controller 111).

usage: loop_restate.py ORVELANT_CLI
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

import mido

here = os.path.dirname(os.path.abspath(__file__))
orvelant = sys.argv[1]
sys.path.insert(0, os.path.join(here, "..", "voices"))
import chips  # noqa: E402
sys.path.insert(0, os.path.join(here, "..", "support"))
from checks import check, failures  # noqa: E402

S98_TYPE_YMF262 = 9


class LoopLog(chips.Log):
    """A one-device S98 log with a loop point at the command written after loop()."""

    def __init__(self, chip, device_type=None, clock=None):
        super().__init__(chip)
        self.type = device_type or chips.S98_TYPE[chip]
        self.clock = clock or chips.CLOCK[chip]
        self.loop_at = None

    def loop(self):
        self.loop_at = len(self.cmds)

    def build(self):
        dump = 0x20 + 16
        header = b"S983" + struct.pack("<7I", 10, 1000, 0, 0, dump, dump + self.loop_at, 1)
        return header + struct.pack("<4I", self.type, self.clock, 0, 0) + bytes(self.cmds) + b"\xFD"


def opn2_song():
    """YM2612: channel 1 voice A panned left, channel 2 voice C; in the loop channel 1 takes
    voice B, centred, an octave up, and channel 2 plays voice C again."""
    log = LoopLog("YM2612")
    a, b, c = (chips.random_four_op(random.Random(seed), "YM2612", 4) for seed in (1, 2, 3))
    chips.opn_writes(log, a, 0)
    log.w(0xB4, 0x80)  # left only
    chips.opn_writes(log, c, 1)
    chips.opn_note(log, 0)
    chips.opn_note(log, 1)
    log.wait(10)
    log.loop()
    chips.opn_writes(log, b, 0)  # 0xB4: both sides
    chips.opn_note(log, 0, block=5)
    chips.opn_note(log, 1)
    log.wait(10)
    return log.build()


def opl_voice(log, bank, ch, mul, pan):
    slot = (ch // 3) * 8 + ch % 3
    for off, m, tl in ((0, mul, 0x10), (3, mul, 0)):
        log.w(0x20 + slot + off, 0x20 | m, bank)
        log.w(0x40 + slot + off, tl, bank)
        log.w(0x60 + slot + off, 0xF4, bank)
        log.w(0x80 + slot + off, 0x24, bank)
    log.w(0xC0 + ch, pan, bank)


def opl_note(log, bank, ch, fnum=0x244, block=4):
    log.w(0xA0 + ch, fnum & 0xFF, bank)
    log.w(0xB0 + ch, 0x20 | block << 2 | fnum >> 8, bank)
    log.wait(10)
    log.w(0xB0 + ch, block << 2 | fnum >> 8, bank)
    log.wait(2)


def opl3_song():
    """YMF262: chip channel 1 and chip channel 16 (the second port's file); in the loop both
    take another voice and the other side."""
    log = LoopLog("YM3812", S98_TYPE_YMF262, 14318180)
    log.w(0x05, 0x01, 1)  # OPL3 mode
    opl_voice(log, 0, 0, 1, 0x10)  # left
    opl_voice(log, 1, 7, 1, 0x10)
    opl_note(log, 0, 0)
    opl_note(log, 1, 7)
    log.wait(10)
    log.loop()
    opl_voice(log, 0, 0, 2, 0x20)  # right
    opl_voice(log, 1, 7, 2, 0x20)
    opl_note(log, 0, 0, block=5)
    opl_note(log, 1, 7, block=5)
    log.wait(10)
    return log.build()


def kind(msg):
    """(channel, what) of the events restated at a loop start, else None."""
    if msg.type == "program_change":
        return msg.channel, "program"
    if msg.type == "pitchwheel":
        return msg.channel, "bend"
    if msg.type == "control_change" and msg.control in (0, 32, 7, 11, 10, 64):
        return msg.channel, msg.control
    return None


def value(msg):
    return msg.program if msg.type == "program_change" else msg.pitch if msg.type == "pitchwheel" else msg.value


def loop_check(path):
    """Problems of the loop start of one MIDI file (empty: none), and the restated run."""
    events = []
    for n, track in enumerate(mido.MidiFile(path).tracks):
        tick = 0
        for msg in track:
            tick += msg.time
            events.append((tick, len(events), n, msg))
    events.sort(key=lambda e: (e[0], e[1]))  # one file's tracks merged in tick order
    marks = [i for i, (_, _, _, m) in enumerate(events)
             if (m.type == "marker" and m.text == "loopStart") or (m.type == "control_change" and m.control == 111)]
    if len(marks) != 1:
        return [f"{len(marks)} loop starts"], []
    at = marks[0]
    loop_tick = events[at][0]
    before, end = {}, {}
    for i, (_, _, _, m) in enumerate(events):
        k = kind(m)
        if k is None:
            continue
        end[k] = value(m)
        if i < at:
            before[k] = value(m)
    # The restated run: the events right after the start (of each track, with --tracks)
    # that change nothing in the first pass.
    run, ended = [], set()
    for t, _, n, m in events[at + 1:]:
        k = kind(m)
        if t != loop_tick or n in ended:
            continue
        if k is None or before.get(k) != value(m):
            ended.add(n)
            continue
        run.append(m)
    jumped = dict(end)
    for m in run:
        jumped[kind(m)] = value(m)
    problems = [f"channel {k[0] + 1} {k[1]}: {jumped.get(k)} after the jump, {before.get(k)} in the first pass"
                for k in sorted(set(before) | set(jumped), key=str) if jumped.get(k) != before.get(k)]
    return problems, run


with tempfile.TemporaryDirectory() as tmp:
    songs = {"opn2": (opn2_song(), ()), "opl3": (opl3_song(), ("--opl",))}
    for name, (image, base_options) in songs.items():
        for loop in ("--loop-markers", "--loop-cc111"):
            for options in ((), ("--program-change",), ("--tracks", "--program-change")):
                out = os.path.join(tmp, name + loop + "".join(options))
                os.makedirs(out)
                src = os.path.join(out, name + ".s98")
                with open(src, "wb") as f:
                    f.write(image)
                r = subprocess.run([orvelant, *base_options, loop, *options, "-o", out, src], capture_output=True,
                                   text=True)
                label = f"{name} {loop} {' '.join(options)}"
                check(r.returncode == 0, f"{label}: {r.stdout}{r.stderr}")
                mids = sorted(f for f in os.listdir(out) if f.endswith(".mid"))
                want = [name + ".mid"] + ([name + "_port2.mid"] if name == "opl3" and "--tracks" not in options else [])
                check(mids == want, f"{label}: files {mids}")
                runs = {}
                for mid in mids:
                    problems, runs[mid] = loop_check(os.path.join(out, mid))
                    for p in problems:
                        check(False, f"{label} {mid}: {p}")
                # Literal: the first pass's voices and sides come back (left is pan 0, right 127;
                # the first voice of a bank is program 0).
                if name == "opn2" and options == ("--program-change",):
                    got = [(m.type, m.channel, getattr(m, "control", None), value(m)) for m in runs["opn2.mid"]
                           if m.type == "program_change" or (m.type == "control_change" and m.control == 10)]
                    check(got == [("program_change", 0, None, 0), ("control_change", 0, 10, 0)],
                          f"{label}: restated {got}")
                if name == "opl3" and options == ("--program-change",):
                    for mid in mids:
                        pans = [value(m) for m in runs[mid] if m.type == "control_change" and m.control == 10]
                        progs = [value(m) for m in runs[mid] if m.type == "program_change"]
                        check(pans == [0] and progs == [0], f"{label} {mid}: pan {pans}, program {progs} restated")
        print(f"{name}: checked")

print(f"{len(failures)} failure(s)" if failures else "every loop start restates the first pass")
sys.exit(1 if failures else 0)
