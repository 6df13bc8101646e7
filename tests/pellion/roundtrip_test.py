"""VGM -> pellion-cli -> S98 -> orvelant-cli -> MIDI, read back with mido.

usage: roundtrip_test.py PELLION_CLI ORVELANT_CLI
"""
import os
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vgm_files import vgm, wait  # noqa: E402
from checks import check, failures  # noqa: E402

PELLION, ORVELANT = sys.argv[1], sys.argv[2]


def opn2_notes():
    """YM2612 channel 1 on A4 (F-number 1083, block 4) and channel 4 on C5 (1288, block 4)."""
    out = []
    for cmd in (0x52, 0x53):  # port 0 channel 1, port 1 channel 4
        for reg in (0x30, 0x34, 0x38, 0x3C):
            out += [cmd, reg, 0x01]  # multiple 1
        for reg in (0x40, 0x44, 0x48, 0x4C):
            out += [cmd, reg, 0x00]  # total level 0
        out += [cmd, 0xB0, 0x07, cmd, 0xB4, 0xC0]  # algorithm 7, both speakers
    out += [0x52, 0xA4, 0x24, 0x52, 0xA0, 0x3B, 0x53, 0xA4, 0x25, 0x53, 0xA0, 0x08]
    out += [0x52, 0x28, 0xF0, 0x52, 0x28, 0xF4]
    return out


OPN2_OFF = [0x52, 0x28, 0x00, 0x52, 0x28, 0x04]
# SN76489 tone 0 period 254 (A4) at full volume, tone 2 period 428 (C4).
DCSG_NOTES = [0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90, 0x50, 0xCC, 0x50, 0x1A, 0x50, 0xD0]
DCSG_OFF = [0x50, 0x9F, 0x50, 0xDF]
# YM2413 melody mode, channel 1 violin at full volume, F-number 0x120 block 4 keyed (A4).
OPLL_NOTES = [0x51, 0x0E, 0x00, 0x51, 0x30, 0x10, 0x51, 0x10, 0x20, 0x51, 0x20, 0x19]
OPLL_OFF = [0x51, 0x20, 0x09]
# YM2151 channel 1: algorithm 7 both sides, multiple 1, total level 0, key code 0x4A (A4), all slots on.
OPM_NOTES = ([0x54, 0x20, 0xC7] + sum(([0x54, r, 0x01] for r in (0x40, 0x48, 0x50, 0x58)), [])
             + sum(([0x54, r, 0x00] for r in (0x60, 0x68, 0x70, 0x78)), []) + [0x54, 0x28, 0x4A, 0x54, 0x08, 0x78])
OPM_OFF = [0x54, 0x08, 0x00]


def notes_of(path):
    """{(channel, note): (on tick, off tick)} of the first strike of each note."""
    mid = mido.MidiFile(path)
    check(mid.ticks_per_beat == 48, "%s: division %d" % (path, mid.ticks_per_beat))
    tick, found = 0, {}
    for msg in mido.merge_tracks(mid.tracks):
        tick += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            found.setdefault((msg.channel, msg.note), [tick, None])
        elif msg.type in ("note_off", "note_on"):
            key = (msg.channel, msg.note)
            if key in found and found[key][1] is None:
                found[key][1] = tick
    return {k: tuple(v) for k, v in found.items()}


def convert(tmp, name, data):
    src = os.path.join(tmp, name + ".vgm")
    with open(src, "wb") as f:
        f.write(data)
    p = subprocess.run([PELLION, "-o", tmp, src], capture_output=True, text=True)
    s98 = os.path.join(tmp, name + ".s98")
    check(p.returncode == 0 and p.stdout == "%s: ok %s\n" % (src, s98), "pellion-cli %s: %r %r" % (name, p.stdout, p.stderr))
    p = subprocess.run([ORVELANT, "-o", tmp, s98], capture_output=True, text=True)
    check(p.returncode == 0, "orvelant-cli %s: %r %r" % (name, p.stdout, p.stderr))
    return sorted(f for f in os.listdir(tmp) if f.startswith(name) and f.endswith(".mid"))


def expect_notes(path, expected):
    found = notes_of(path)
    check(set(found) == set(expected), "%s: notes %r, expected %r" % (os.path.basename(path), sorted(found), expected))
    for key in expected:
        if key in found:
            on, off = found[key]
            # Struck at the start, released after one second: 96 ticks at the default 192 per bar.
            check(on == 0 and off is not None and 90 <= off <= 100, "%s %r: on %r off %r" % (path, key, on, off))


one_second = wait(44100)
half_second = wait(22050)

with tempfile.TemporaryDirectory() as tmp:
    # YM2612 beside an SN76489: one file, FM on channels 0-5, tones on 10-13.
    pair = vgm(opn2_notes() + DCSG_NOTES + one_second + OPN2_OFF + DCSG_OFF + half_second + [0x66],
               sn76489=3579545, ym2612=7670453)
    mids = convert(tmp, "pair", pair)
    check(mids == ["pair.mid"], "pair outputs %r" % mids)
    if "pair.mid" in mids:
        expect_notes(os.path.join(tmp, "pair.mid"), [(0, 69), (3, 72), (10, 69), (12, 60)])

    # All four chips: no shared profile, one file per device entry in SN76489, YM2413, YM2612, YM2151 order.
    four = vgm(OPM_NOTES + OPLL_NOTES + opn2_notes() + DCSG_NOTES + one_second
               + OPM_OFF + OPLL_OFF + OPN2_OFF + DCSG_OFF + half_second + [0x66],
               sn76489=3579545, ym2413=3579545, ym2612=7670453, ym2151=3579545)
    mids = convert(tmp, "four", four)
    expected = {
        "four_ID0_TSndSN76489.mid": [(0, 69), (2, 60)],
        "four_ID1_TSndYM2413.mid": [(0, 69)],
        "four_ID2_TSndYM2612.mid": [(0, 69), (3, 72)],
        "four_ID3_TSndYM2151.mid": [(0, 69)],
    }
    check(mids == sorted(expected), "four outputs %r" % mids)
    for name, notes in expected.items():
        if name in mids:
            expect_notes(os.path.join(tmp, name), notes)

sys.exit(1 if failures else 0)
