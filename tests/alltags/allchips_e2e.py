"""pellion-cli --all-chips / --tags and orvelant-cli --meta end to end: S98 bytes read
back with a reader of this test's own, MIDI files read back with mido.

usage: allchips_e2e.py PELLION_CLI ORVELANT_CLI
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vgm_files import read_s98, vgm as short_vgm, wait  # noqa: E402
from vgm_long import DUAL, gd3, vgm  # noqa: E402
from checks import check, failures  # noqa: E402

PELLION, ORVELANT = sys.argv[1], sys.argv[2]

OPN, OPNA, OPN2, AY, OPL2 = 3993600, 7987200, 7670453, 1789772, 3579545


def run(*args):
    p = subprocess.run(list(args), capture_output=True)
    check(p.returncode == 0, "%r: %d %r" % (args, p.returncode, p.stderr))
    return p.stdout.decode("utf-8")


class Song:
    """VGM commands with the S98 writes (device x 2 + port, register, value) they should become."""

    def __init__(self):
        self.cmds, self.writes = [], []

    def w(self, vgm_cmd, reg, val, s98_cmd, s98_reg=None):
        self.cmds += [vgm_cmd, reg, val]
        if s98_cmd is not None:
            self.writes.append((s98_cmd, reg if s98_reg is None else s98_reg, val))

    def fm(self, vgm_cmd, s98_cmd, ch, note, clock, block, prescale=144):
        """FM channel ch of one port on note: algorithm 7, operators at full level, multiple 1.
        An FM sample every prescale clocks: 144 on the YM2608 and YM2612, 72 on the YM2203."""
        for base in (0x30, 0x34, 0x38, 0x3C):
            self.w(vgm_cmd, base + ch, 0x01, s98_cmd)
        for base in (0x40, 0x44, 0x48, 0x4C):
            self.w(vgm_cmd, base + ch, 0x00, s98_cmd)
        fnum = round(440.0 * 2 ** ((note - 69) / 12) * prescale * 2 ** (21 - block) / clock)
        self.w(vgm_cmd, 0xB0 + ch, 0x07, s98_cmd)
        self.w(vgm_cmd, 0xB4 + ch, 0xC0, s98_cmd)
        self.w(vgm_cmd, 0xA4 + ch, block << 3 | fnum >> 8, s98_cmd)
        self.w(vgm_cmd, 0xA0 + ch, fnum & 0xFF, s98_cmd)

    def tone(self, vgm_cmd, s98_cmd, period, reg_flag=0):
        """Tone A of an SSG/PSG at full volume, noise off."""
        for reg, val in ((0x07, 0x3E), (0x08, 0x0F), (0x00, period & 0xFF), (0x01, period >> 8)):
            self.w(vgm_cmd, reg | reg_flag, val, s98_cmd, reg)


def ssg_period(clock, prescale):
    return round(clock / (prescale * 440))


# Device numbers of the big fixture: first chips in a fixed order, then the second chips.
YM2612, YM2203, YM2608, YM3812, AY8910, YM2612B, AY8910B = range(7)

song = Song()
song.fm(0x55, 2 * YM2203, 0, 69, OPN, 4, 72)      # YM2203 FM 1: A4
song.w(0x55, 0x28, 0xF0, 2 * YM2203)
song.tone(0x55, 2 * YM2203, ssg_period(OPN, 32))  # YM2203 SSG A: A4 (its SSG on clock / 2)
song.fm(0x56, 2 * YM2608, 0, 72, OPNA, 4)         # YM2608 FM 1 (port 0): C5
song.w(0x56, 0x28, 0xF0, 2 * YM2608)
song.fm(0x57, 2 * YM2608 + 1, 0, 76, OPNA, 4)     # YM2608 FM 4 (port 1): E5
song.w(0x56, 0x28, 0xF4, 2 * YM2608)
song.tone(0x56, 2 * YM2608, ssg_period(OPNA, 64))  # YM2608 SSG A: A4
for reg, val in ((0x11, 0x3F), (0x18, 0xDF), (0x10, 0x01)):  # rhythm: bass drum at full level
    song.w(0x56, reg, val, 2 * YM2608)
song.tone(0xA0, 2 * AY8910, 254)                  # AY8910 A: A4 at 1789772 Hz
song.tone(0xA0, 2 * AY8910B, 190, 0x80)           # second AY8910 A: D5
for reg, val in ((0x20, 0x01), (0xA0, 0x41), (0xB0, 0x32)):
    song.w(0x5A, reg, val, 2 * YM3812)            # YM3812: accepted, no notes
song.fm(0x52, 2 * YM2612, 0, 69, OPN2, 4)         # YM2612 FM 1: A4
song.w(0x52, 0x28, 0xF0, 2 * YM2612)
song.fm(0xA2, 2 * YM2612B, 0, 64, OPN2, 4)        # second YM2612 FM 1: E4
song.w(0xA2, 0x28, 0xF0, 2 * YM2612B)
song.w(0x58, 0x28, 0xF0, None)                    # YM2610: dropped
song.w(0xA5, 0x28, 0xF0, None)                    # second YM2203 without its dual flag: dropped
song.cmds += wait(44100)                          # 100 syncs: 0xFE 0x62
released = len(song.writes)
for cmd, s98 in ((0x55, 2 * YM2203), (0x56, 2 * YM2608), (0x52, 2 * YM2612), (0xA2, 2 * YM2612B)):
    song.w(cmd, 0x28, 0x00, s98)
song.w(0x56, 0x28, 0x04, 2 * YM2608)
for cmd, reg, s98 in ((0x55, 0x08, 2 * YM2203), (0x56, 0x08, 2 * YM2608), (0xA0, 0x08, 2 * AY8910),
                      (0xA0, 0x88, 2 * AY8910B)):
    song.w(cmd, reg, 0x00, s98, reg & 0x7F)
song.cmds += wait(441 * 3) + [0x62]              # 3 syncs then 735 samples: 4 syncs, 0xFE 0x02
song.w(0x56, 0x10, 0x00, 2 * YM2608)              # the last write; the end of the file ends the commands

clocks = dict(ym2203=OPN, ym2608=OPNA, ym3812=OPL2, ym2612=OPN2 | DUAL, ay8910=AY | DUAL)
big = vgm(song.cmds, **clocks)

# The S98 file expected byte by byte: header, seven entries, writes with their waits, end mark.
devices = [(3, OPN2), (2, OPN), (4, OPNA), (8, OPL2), (15, 2 * AY), (3, OPN2), (15, 2 * AY)]
expected = bytearray(b"S983" + struct.pack("<7I", 10, 1000, 0, 0, 0x20 + 16 * len(devices), 0, len(devices)))
for kind, clock in devices:
    expected += struct.pack("<4I", kind, clock, 0, 0)
for i, write in enumerate(song.writes):
    if i == released:
        expected += b"\xFE\x62"
    if i == len(song.writes) - 1:
        expected += b"\xFE\x02"
    expected += bytes(write)
expected += b"\xFD"


def notes(path):
    """{(channel, note)} struck in a MIDI file, each at tick 0."""
    found, tick = set(), 0
    for msg in mido.merge_tracks(mido.MidiFile(path).tracks):
        tick += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            found.add((msg.channel, msg.note))
            check(tick == 0, "%s: note %d struck at tick %d" % (os.path.basename(path), msg.note, tick))
    return found


# The options are listed in the help texts.
for cli, options in ((PELLION, ("--all-chips", "--tags")), (ORVELANT, ("--meta",))):
    text = run(cli, "--help")
    for option in options:
        check(option in text, "%s --help lacks %s" % (os.path.basename(cli), option))

with tempfile.TemporaryDirectory() as tmp:
    def write(name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(name):
        with open(os.path.join(tmp, name), "rb") as f:
            return f.read()

    # Every chip: the S98 bytes as expected, then one MIDI file per device.
    src = write("every.vgm", big)
    run(PELLION, "--all-chips", "-o", tmp, src)
    got = read("every.s98")
    check(got == bytes(expected), "every.s98 differs from the expected bytes:\n%s\n%s" % (got.hex(), expected.hex()))
    run(ORVELANT, "-o", tmp, os.path.join(tmp, "every.s98"))
    per_device = {
        "every_ID0_TSndYM2612.mid": {(0, 69)},
        "every_ID1_TSndYM2203.mid": {(0, 69), (6, 69)},             # FM 1, SSG A
        "every_ID2_TSndYM2608.mid": {(0, 72), (3, 76), (6, 69), (9, 36)},  # FM 1, FM 4, SSG A, bass drum
        "every_ID3_TSndYM3812.mid": set(),
        "every_ID4_TSndAY38910.mid": {(0, 69)},
        "every_ID5_TSndYM2612.mid": {(0, 64)},
        "every_ID6_TSndAY38910.mid": {(0, 74)},
    }
    mids = sorted(f for f in os.listdir(tmp) if f.startswith("every") and f.endswith(".mid"))
    check(mids == sorted(per_device), "every: MIDI files %r" % mids)
    for name, want in per_device.items():
        if name in mids:
            found = notes(os.path.join(tmp, name))
            check(found == want, "%s: notes %r, expected %r" % (name, sorted(found), sorted(want)))

    # Without the flag only the YM2612 (first chip) is kept.
    os.mkdir(os.path.join(tmp, "plain"))
    run(PELLION, "-o", os.path.join(tmp, "plain"), src)
    devs, writes, ended = read_s98(read("plain/every.s98"))
    check(devs == [(3, OPN2)] and ended, "default: devices %r" % devs)
    check([w[1:] for w in writes] == [w for w in song.writes if w[0] == 2 * YM2612],
          "default: writes %r" % writes)

    # The type byte makes the AY8910 a YM2149: one device, one shared MIDI file.
    psg = Song()
    psg.tone(0xA0, 0, 254)
    psg.cmds += wait(44100)
    psg.w(0xA0, 0x08, 0x00, 0)
    run(PELLION, "--all-chips", "-o", tmp, write("ym2149.vgm", vgm(psg.cmds, ay_type=0x10, ay8910=AY)))
    devs, writes, _ = read_s98(read("ym2149.s98"))
    check(devs == [(1, 2 * AY)], "ym2149: devices %r" % devs)
    check([w[1:] for w in writes] == psg.writes, "ym2149: writes %r" % writes)
    run(ORVELANT, "-o", tmp, os.path.join(tmp, "ym2149.s98"))
    check(notes(os.path.join(tmp, "ym2149.mid")) == {(0, 69)}, "ym2149 notes")

    # Files with only the four chips of the default conversion: the same bytes with the flag.
    opn2 = [0x52, 0x28, 0xF0, 0x52, 0xA4, 0x22]
    for name, data in (
            ("four", short_vgm([0x50, 0x90, 0x51, 0x30, 0x10] + opn2 + [0x62, 0x54, 0x08, 0x78, 0x66],
                               sn76489=3579545, ym2413=3579545, ym2612=OPN2, ym2151=3579545)),
            ("long", vgm([0x50, 0x90, 0x62, 0x4F, 0xFF, 0x55, 0x28, 0xF0, 0xA0, 0x08, 0x0F], tag=gd3("t"),
                         sn76489=3579545))):
        src = write(name + ".vgm", data)
        os.makedirs(os.path.join(tmp, name + "_all"))
        run(PELLION, "-o", tmp, src)
        run(PELLION, "--all-chips", "-o", os.path.join(tmp, name + "_all"), src)
        check(read(name + ".s98") == read(name + "_all/" + name + ".s98"), "%s: --all-chips changes the bytes" % name)

    # Names: GD3 -> S98 tag -> MIDI meta events, read back by mido.
    tagged = Song()
    tagged.fm(0x52, 0, 0, 69, OPN2, 4)
    tagged.w(0x52, 0x28, 0xF0, 0)
    tagged.cmds += wait(44100)
    tagged.w(0x52, 0x28, 0x00, 0)
    names = gd3("", "夜想曲 \U0001F3B5", "Game", "", "PC-9801", "", "Someone", "", "1991", "ripper", "line 1\nline 2")
    src = write("named.vgm", vgm(tagged.cmds, tag=names, ym2612=OPN2))
    os.mkdir(os.path.join(tmp, "untagged"))
    run(PELLION, "--tags", "-o", tmp, src)
    run(PELLION, "-o", os.path.join(tmp, "untagged"), src)
    s98 = read("named.s98")
    plain = read("untagged/named.s98")
    tag = ("[S98]\ufefftitle=夜想曲 \U0001F3B5\ngame=Game\nsystem=PC-9801\nartist=Someone\nyear=1991\n"
           "s98by=ripper\ncomment=line 1 line 2\n").encode("utf-8") + b"\0"
    tag_offset, = struct.unpack_from("<I", s98, 0x10)
    check(s98 == plain[:0x10] + struct.pack("<I", len(plain)) + plain[0x14:] + tag,
          "named.s98: tag or offset wrong: %r" % s98[len(plain) - 1:])
    check(tag_offset == len(plain), "tag offset %d" % tag_offset)

    # orvelant without --meta: the tagged file gives the MIDI bytes of the untagged one.
    run(ORVELANT, "-o", os.path.join(tmp, "untagged"), os.path.join(tmp, "untagged", "named.s98"))
    run(ORVELANT, "-o", tmp, os.path.join(tmp, "named.s98"))
    check(read("named.mid") == read("untagged/named.mid"), "the tag changes the default MIDI file")
    os.mkdir(os.path.join(tmp, "meta"))
    run(ORVELANT, "--meta", "-o", os.path.join(tmp, "meta"), os.path.join(tmp, "named.s98"))
    track = mido.MidiFile(os.path.join(tmp, "meta", "named.mid")).tracks[0]
    head = [(m.type, (getattr(m, "name", None) or getattr(m, "text", "")).encode("latin-1").decode("utf-8"), m.time)
            for m in track[:4]]
    check(head == [("track_name", "夜想曲 \U0001F3B5", 0), ("copyright", "Someone, 1991", 0),
                   ("text", "Game", 0), ("text", "PC-9801", 0)], "meta events %r" % head)
    rest = mido.MidiFile(os.path.join(tmp, "untagged", "named.mid")).tracks[0]
    check([str(m) for m in track[4:]] == [str(m) for m in rest], "--meta changes the events after the names")
    check(notes(os.path.join(tmp, "meta", "named.mid")) == {(0, 69)}, "named notes")

sys.exit(1 if failures else 0)
