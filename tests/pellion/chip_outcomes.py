"""What each CLI says about the chips of a VGM file it cannot convert, and about a MIDI
file without notes: a table of small generated logs, each with the lines expected.

usage: chip_outcomes.py PELLION_CLI ORVELANT_CLI
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402

PELLION, ORVELANT = sys.argv[1], sys.argv[2]


def vgm151(commands, clocks):
    """A VGM 1.51 image with a 0x80-byte header: clocks maps header offsets to clocks."""
    header = bytearray(0x80)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x151)
    struct.pack_into("<I", header, 0x34, 0x80 - 0x34)
    for offset, clock in clocks.items():
        struct.pack_into("<I", header, offset, clock)
    data = bytes(header) + bytes(commands) + b"\x66"
    struct.pack_into("<I", header, 0x04, len(data) - 4)
    return bytes(header) + bytes(commands) + b"\x66"


SN76489, YM2413, YM2151, YM2203, YM3812 = 0x0C, 0x10, 0x30, 0x44, 0x50
WAIT = [0x61, 0x44, 0x2C]  # 11,332 samples: about a quarter of a second

# YM2413 channel 1: a preset voice, F-number 0xAC block 4, keyed on, then off.
OPLL_NOTE = [0x51, 0x30, 0x10, 0x51, 0x10, 0xAC, 0x51, 0x20, 0x18] + WAIT + [0x51, 0x20, 0x08] + WAIT
# YM3812 channel 1: both operators with fast envelopes (a zero attack rate never sounds),
# F-number 0x244 block 4 keyed on (0xB0 bit 5), then off.
OPL2_NOTE = [0x5A, 0x20, 0x21, 0x5A, 0x23, 0x21, 0x5A, 0x40, 0x10, 0x5A, 0x43, 0x00,
             0x5A, 0x60, 0xF4, 0x5A, 0x63, 0xF4, 0x5A, 0x80, 0x24, 0x5A, 0x83, 0x24,
             0x5A, 0xA0, 0x44, 0x5A, 0xB0, 0x32] + WAIT + [0x5A, 0xB0, 0x12] + WAIT
# YM2151: one register written, no key-on.
OPM_SETUP = [0x54, 0x20, 0xC7] + WAIT
# YM2151 channel 1: both speakers, algorithm 7, attack rate 31 and total level 0 (its level
# counts from a written one) on every operator, keyed
# on (register 0x08, all operators) and off.
OPM_NOTE = ([0x54, 0x20, 0xC7] + [b for op in range(4) for b in (0x54, 0x80 + 8 * op, 0x1F, 0x54, 0x60 + 8 * op, 0x00)]
            + [0x54, 0x28, 0x4A, 0x54, 0x08, 0x78] + WAIT + [0x54, 0x08, 0x00] + WAIT)
# YM2203 FM channel 1: a pitch, no key-on.
OPN_SETUP = [0x55, 0xA4, 0x22, 0x55, 0xA0, 0x69] + WAIT


def writes(cmd, n, operands):
    return [cmd, *operands] * n


# name, header clocks, commands, pellion-cli line after the path (None: not run), orvelant-cli
# options, orvelant-cli line after the path (the MIDI files' names stand as {mid}, {id0} ...),
# whether every MIDI file has notes
CASES = [
    # 1,234 HuC6280 writes (0xB9 aa dd) and nothing else: refused, with the chip and its count.
    ("pce", {SN76489: 3579545}, writes(0xB9, 1234, [0x00, 0x01]) + WAIT,
     "no convertible chip: HuC6280 (1,234 writes)", [], "no convertible chip: HuC6280 (1,234 writes)", None),
    # A Game Boy (0xB3) and an NES APU (0xB4): both named, in a fixed order, one write singular.
    ("two", {}, writes(0xB4, 1, [0x00, 0x30]) + writes(0xB3, 2, [0x12, 0xF0]) + WAIT,
     "no convertible chip: Game Boy DMG (2 writes), NES APU (1 write)", [],
     "no convertible chip: Game Boy DMG (2 writes), NES APU (1 write)", None),
    # A YM2413 note beside 3 K051649 writes (0xD2 pp aa dd): converts, warns of the SCC.
    ("msx", {YM2413: 3579545}, writes(0xD2, 3, [0x01, 0x00, 0x10]) + OPLL_NOTE,
     "ok {s98} (warning: K051649: 3 writes not converted)", [],
     "[Done] {mid} (warning: K051649: 3 writes not converted)", True),
    # A YM2151 that plays no note beside a SegaPCM (0xC0 aaaa dd): the MIDI file says why it is empty.
    ("arcade", {YM2151: 3579545}, writes(0xC0, 2, [0x86, 0x00, 0x01]) + OPM_SETUP,
     "ok {s98} (warning: SegaPCM: 2 writes not converted)", [],
     "(no notes: the SegaPCM part is sampled sound) {mid} (warning: SegaPCM: 2 writes not converted)", False),
    # A YM3812 note: no notes without --opl, which says so; with it, the note and nothing more.
    ("adlib", {YM3812: 3579545}, OPL2_NOTE, None, [],
     "(no notes: YM3812 logs give notes with --opl) {mid}", False),
    ("adlib", {YM3812: 3579545}, OPL2_NOTE, None, ["--opl"], "[Done] {mid}", True),
    # A YM2151 with only a setting written: its log keys no note on.
    ("setup", {YM2151: 3579545}, OPM_SETUP, None, [], "(no notes: no register write of the log starts a note) {mid}", False),
    # A YM2151 note beside a silent YM2203: a file each, the silent one named.
    ("pair", {YM2151: 3579545, YM2203: 3993600}, OPM_NOTE + OPN_SETUP, None, [],
     "[Done] {id0} {id1} (no notes in pair_ID1_TSndYM2203.mid: no register write of the log starts a note)", None),
]


def run(cli, *args):
    p = subprocess.run([cli, *args], capture_output=True)
    return p.returncode, p.stdout.decode("utf-8").rstrip("\n")


def notes(path):
    return sum(1 for m in mido.merge_tracks(mido.MidiFile(path).tracks) if m.type == "note_on" and m.velocity > 0)


with tempfile.TemporaryDirectory() as tmp:
    for k, (name, clocks, commands, pellion_line, options, orvelant_line, has_notes) in enumerate(CASES):
        folder = os.path.join(tmp, str(k))
        os.mkdir(folder)
        src = os.path.join(folder, name + ".vgm")
        with open(src, "wb") as f:
            f.write(vgm151(commands, clocks))
        names = {"s98": os.path.join(folder, name + ".s98"), "mid": os.path.join(folder, name + ".mid"),
                 "id0": os.path.join(folder, name + "_ID0_TSndYM2151.mid"),
                 "id1": os.path.join(folder, name + "_ID1_TSndYM2203.mid")}
        refused = orvelant_line.startswith("no convertible chip")
        if pellion_line is not None:
            code, out = run(PELLION, src)
            check(out == "%s: %s" % (src, pellion_line.format(**names)), "%s: pellion-cli %r" % (name, out))
            check(code == (1 if refused else 0), "%s: pellion-cli exit %d" % (name, code))
            check(os.path.exists(names["s98"]) != refused, "%s: the S98 file is written only when converted" % name)
            if os.path.exists(names["s98"]):
                os.remove(names["s98"])
        code, out = run(ORVELANT, *options, src)
        check(out == "%s: %s" % (src, orvelant_line.format(**names)), "%s %s: orvelant-cli %r" % (name, options, out))
        check(code == (1 if refused else 0), "%s: orvelant-cli exit %d" % (name, code))
        mids = sorted(f for f in os.listdir(folder) if f.endswith(".mid"))
        check((mids == []) == refused, "%s: MIDI files %r" % (name, mids))
        if has_notes is not None:
            for m in mids:
                check((notes(os.path.join(folder, m)) > 0) == has_notes, "%s %s: notes in %s" % (name, options, m))
        if name == "pair":
            # The file the line does not name has the YM2151's note; the named one none.
            check(notes(names["id0"]) > 0 and notes(names["id1"]) == 0, "pair: notes per file")

if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("ok")
