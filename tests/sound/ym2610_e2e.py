"""YM2610 and YM2610B (Neo Geo) VGM logs through orvelant-cli's one-step route, read back
with mido: a table of generated logs, each with the notes expected, then the Magician Lord
log of ../shared/corpus-chips when it is there.

usage: ym2610_e2e.py ORVELANT_CLI PELLION_CLI CORPUS_CHIPS_DIR
"""
import collections
import os
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures, note_spans  # noqa: E402
from vgm_files import vgm_clocks  # noqa: E402

ORVELANT, PELLION, CORPUS = sys.argv[1], sys.argv[2], sys.argv[3]
CLOCK = 8000000        # the Neo Geo's YM2610 clock
YM2610B = 0x80000000   # bit 31 of the clock field at 0x4C
SECOND = [0x61, 0x44, 0xAC]  # 44,100 samples: one second, 96 ticks at 48 a quarter and 500,000 us


def vgm(commands, clock=CLOCK):
    """A VGM 1.51 image, header 0x80 bytes, the YM2610 clock at 0x4C."""
    return vgm_clocks(commands, {0x4C: clock}, version=0x151, header_size=0x80)


def w(port, reg, value):
    return [0x58 + port, reg, value]


def fm_voice(port, offset):
    """Algorithm 7 (four carriers), multiple 1, total level 0, attack rate 31 on every
    operator of the channel at this offset of the port; both speakers."""
    out = []
    for op in (0x00, 0x04, 0x08, 0x0C):
        out += w(port, 0x30 + op + offset, 0x01) + w(port, 0x40 + op + offset, 0x00) + w(port, 0x50 + op + offset, 0x1F)
    return out + w(port, 0xB0 + offset, 0x07) + w(port, 0xB4 + offset, 0xC0)


def fm_note(port, offset, key_bits, fnum, block):
    """F-number and block (high byte first, it is latched), then all four operators keyed
    on through register 0x28 (always port 0), a second, and the key off."""
    return (w(port, 0xA4 + offset, block << 3 | fnum >> 8) + w(port, 0xA0 + offset, fnum & 0xFF)
            + w(0, 0x28, 0xF0 | key_bits) + SECOND + w(0, 0x28, key_bits) + SECOND)


# Hz = F-number x clock / 144 / 2^(21 - block): 1038 x 8 MHz / 144 / 2^17 = 439.97 Hz at
# block 4 (A4, key 69), twice that at block 5 (A5, key 81).
A4, A5 = (1038, 4), (1038, 5)
# SSG tone: clock / 64 / period: 8 MHz / 64 / 284 = 440.1 Hz (A4), / 142 = 880.3 Hz (A5).
SSG_A5 = w(0, 0x00, 142) + w(0, 0x01, 0) + w(0, 0x07, 0x3E) + w(0, 0x08, 0x0F) + SECOND + w(0, 0x08, 0x00) + SECOND


def adpcm_a(channel, start_high):
    """ADPCM-A channel (0-5): total level 63 and channel level 31 (both loudest), start
    address start_high << 8, keyed on, a second, dumped (bit 7)."""
    bit = 1 << channel
    return (w(1, 0x01, 0x3F) + w(1, 0x08 + channel, 0xDF) + w(1, 0x10 + channel, 0x00) + w(1, 0x18 + channel, start_high)
            + w(1, 0x00, bit) + SECOND + w(1, 0x00, 0x80 | bit) + SECOND)


# name, clock field, commands, options, expected (channel 1-16, key, velocity or None, on
# tick, off tick) notes in order
CASES = [
    # FM 2 (port 0, offset 1, key bits 1) at A4 then A5: the octave follows the block.
    ("fm_octaves", CLOCK, fm_voice(0, 1) + fm_note(0, 1, 0x01, *A4) + fm_note(0, 1, 0x01, *A5), [],
     [(2, 69, None, 0, 96), (2, 81, None, 192, 288)]),
    # FM 6 (port 1, offset 2, key bits 6): the second port's last channel, MIDI channel 6.
    ("fm_port1", CLOCK, fm_voice(1, 2) + fm_note(1, 2, 0x06, *A4), [], [(6, 69, None, 0, 96)]),
    # Offset 0 of a port is no channel of the YM2610: nothing sounds ...
    ("fm_missing", CLOCK, fm_voice(0, 0) + fm_note(0, 0, 0x00, *A4), [], []),
    # ... and FM 1 of the YM2610B (bit 31 of the clock field).
    ("fm_ym2610b", CLOCK | YM2610B, fm_voice(0, 0) + fm_note(0, 0, 0x00, *A4), [], [(1, 69, None, 0, 96)]),
    # SSG A tone at 880 Hz on MIDI channel 7, ended by level 0.
    ("ssg", CLOCK, SSG_A5, [], [(7, 81, None, 0, 96)]),
    # ADPCM-A channels 1 and 3 with two start addresses: with --drums the first address a
    # kick (36), the next a snare (38), on channel 10 at velocity 127 (both levels loudest),
    # each ended by its dump.
    ("adpcm_a_drums", CLOCK, adpcm_a(0, 0x10) + adpcm_a(2, 0x20), ["--drums"],
     [(10, 36, 127, 0, 96), (10, 38, 127, 192, 288)]),
    # Without --drums the ADPCM-A samples give no notes.
    ("adpcm_a_plain", CLOCK, adpcm_a(0, 0x10), [], []),
]


# What follows the MIDI file's name on the line: without --drums the ADPCM starts are
# named as not converted; with it, nothing.
LINE_ENDS = {
    "adpcm_a_drums": "",
    "adpcm_a_plain": " (YM2610 ADPCM: 1 sample start not converted (--drums plays them as drums))",
    "ssg": "",
}


notes = note_spans


with tempfile.TemporaryDirectory() as tmp:
    for name, clock, commands, options, expected in CASES:
        src = os.path.join(tmp, name + ".vgm")
        with open(src, "wb") as f:
            f.write(vgm(commands, clock))
        p = subprocess.run([ORVELANT, *options, "-o", tmp, src], capture_output=True, text=True)
        mid = os.path.join(tmp, name + ".mid")
        if not check(p.returncode == 0 and os.path.exists(mid), "%s: %s %s" % (name, p.stdout, p.stderr)):
            continue
        if name in LINE_ENDS:
            check(p.stdout == "%s: [Done] %s%s\n" % (src, mid, LINE_ENDS[name]), "%s: line %r" % (name, p.stdout))
        got = [(ch, key, vel if want[2] is not None else None, on, off)
               for (ch, key, vel, on, off), want in zip(notes(mid), expected + [(0, 0, None)] * 99)]
        check(got == expected, "%s: notes %r, expected %r" % (name, got, expected))
        # pellion-cli still cannot write the chip into an S98 file.
        p = subprocess.run([PELLION, "-o", tmp, src], capture_output=True, text=True)
        check(p.returncode == 1 and "no convertible chip: YM2610" in p.stdout, "%s: pellion-cli %r" % (name, p.stdout))
        check(not os.path.exists(os.path.join(tmp, name + ".s98")), "%s: no S98 file" % name)

    # Magician Lord stage 1: its FM and drums, by track. Its SSG is only set up (mixer 0xFF,
    # levels 0), so it has no track.
    song = os.path.join(CORPUS, "vgm_neogeo_magician_lord_ym2610.vgm")
    if os.path.exists(song):
        for options, tracks in (([], {"YM2610 FM 2", "YM2610 FM 3", "YM2610 FM 5", "YM2610 FM 6"}),
                                (["--drums"], {"YM2610 FM 2", "YM2610 FM 3", "YM2610 FM 5", "YM2610 FM 6",
                                               "Drums: YM2610 ADPCM-A, YM2610 ADPCM"})):
            out = os.path.join(tmp, "ml" + "".join(options))
            os.mkdir(out)
            p = subprocess.run([ORVELANT, "--tracks", *options, "-o", out, song], capture_output=True, text=True)
            mid = os.path.join(out, "vgm_neogeo_magician_lord_ym2610.mid")
            if not check(p.returncode == 0 and os.path.exists(mid), "Magician Lord %r: %s" % (options, p.stdout)):
                continue
            ends = "" if options else " (YM2610 ADPCM: 937 sample starts not converted (--drums plays them as drums))"
            check(p.stdout == "%s: [Done] %s%s\n" % (song, mid, ends), "Magician Lord %r: line %r" % (options, p.stdout))
            counts = collections.Counter()
            for track in mido.MidiFile(mid).tracks:
                title = next((m.name for m in track if m.type == "track_name"), None)
                n = sum(1 for m in track if m.type == "note_on" and m.velocity > 0)
                if title and n:
                    counts[title] = n
            check(set(counts) == tracks, "Magician Lord %r: tracks %r" % (options, dict(counts)))
            # The log keys its ADPCM-A channels on 904 times (SOURCES.md); the ADPCM-B adds its starts.
            if options:
                check(counts["Drums: YM2610 ADPCM-A, YM2610 ADPCM"] >= 904, "Magician Lord drums %r" % dict(counts))
    else:
        print("skip: %s is absent" % song)

if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("ok")
