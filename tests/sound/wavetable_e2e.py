"""HuC6280 (PC Engine) and K051649/K052539 SCC (MSX) VGM logs through orvelant-cli's
one-step route, read back with mido: a table of generated logs, each with the notes
expected, then the corpus-chips logs of both chips when they are there.

usage: wavetable_e2e.py ORVELANT_CLI PELLION_CLI CORPUS_CHIPS_DIR
"""
import collections
import os
import struct
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures, note_spans  # noqa: E402
from vgm_files import vgm_clocks  # noqa: E402

ORVELANT, PELLION, CORPUS = sys.argv[1], sys.argv[2], sys.argv[3]
PCE_CLOCK = 3579545   # header 0xA4
SCC_CLOCK = 1789772   # header 0x9C
AY_CLOCK = 1789772    # header 0x74
K052539 = 0x80000000  # bit 31 of the SCC clock field
SECOND = [0x61, 0x44, 0xAC]  # 44,100 samples: one second, 96 ticks at 48 a quarter and 500,000 us


def vgm(commands, pce=0, scc=0, ay=0):
    """A VGM 1.71 image, header 0x100 bytes, with the clocks given."""
    return vgm_clocks(commands, {0x74: ay, 0x9C: scc, 0xA4: pce})


# HuC6280: 0xB9 aa dd, register 0x800 + aa.
def pce(reg, value):
    return [0xB9, reg, value]


SAW = list(range(0, 32))                 # 5-bit steps 0-31
SQUARE = [31] * 16 + [0] * 16


def pce_setup(ch, wave=SAW, balance=0xFF):
    """Select the channel, main volume and balance loudest (15 both sides), DDA while off
    (the write index back to 0), then the 32 wave steps while off."""
    out = pce(0, ch) + pce(1, 0xFF) + pce(5, balance) + pce(4, 0x40) + pce(4, 0x00)
    for step in wave:
        out += pce(6, step)
    return out


def pce_note(ch, period, volume=31):
    """Period low, high; on at the volume for a second; off (bit 7 clear) for a second."""
    return (pce(0, ch) + pce(2, period & 0xFF) + pce(3, period >> 8) + pce(4, 0x80 | volume) + SECOND
            + pce(4, volume) + SECOND)


# SCC: 0xD2 pp aa dd; port 0 waves, 1 periods, 2 volumes, 3 key mask, 4 the K052539's wave 5.
def scc(port, reg, value):
    return [0xD2, port, reg, value]


def scc_wave(ch, steps, port=0):
    base = 0 if port == 4 else 32 * ch
    out = []
    for k, v in enumerate(steps):
        out += scc(port, base + k, v & 0xFF)
    return out


SCC_SAW = [(k * 8 - 128) & 0xFF for k in range(32)]  # signed steps -128 .. 120
SCC_SQUARE = [0x7F] * 16 + [0x80] * 16


def scc_note(ch, period, volume=15, mask=None):
    """Period low, high, volume; keyed on (mask) a second; all keys off a second."""
    return (scc(1, 2 * ch, period & 0xFF) + scc(1, 2 * ch + 1, period >> 8) + scc(2, ch, volume)
            + scc(3, 0, mask if mask is not None else 1 << ch) + SECOND + scc(3, 0, 0) + SECOND)


def ay(reg, value):
    return [0xA0, reg, value]


# Pitches, worked out by hand:
#   HuC6280 f = 3579545 / (32 x period): period 254 -> 440.40 Hz, A4 key 69 (1.6 cents
#   sharp); period 127 -> 880.8 Hz, A5 key 81.
#   SCC f = 3579545 / (32 x (period + 1)), the header's clock 1789772 being half the bus
#   clock the chip counts (vgm_render's SCC agrees): period 253 -> 440.40 Hz, A4 key 69;
#   period 126 -> 880.8 Hz, A5 key 81; period 15 -> 6991 Hz, 47.88 semitones over A4:
#   key 117 (the period without its + 1 would give 7457 Hz, 48.99 semitones: key 118).
#   AY f = 1789772 / (16 x period): period 254 -> 440.4 Hz, A4 key 69.
# Levels with --velocity, as the FM levels: 127 x 10^(-dB / 40), taken in 0.75 dB steps.
#   HuC6280 volume 31, balances 15: 0 dB -> 127. Volume 21: 10 x 1.5 dB = 15 dB = 20
#   steps -> 127 x 10^(-20 x 0.75 / 55) = 67.8 -> 67.
#   SCC volume 15: 127. Volume 8: 20 log10(15 / 8) = 5.46 dB -> 7 steps -> 127 x
#   10^(-7 x 0.75 / 55) = 101.9 -> 101.
# Pan from the sides' amplitudes (64 + 63 x (R - L) / (R + L)): balance L 15 R 0 puts
# the right side 45 dB down, 0.0056 of the left: 64 + 63 x (-0.994 / 1.0056) = 1.7 -> 2.

# name, log, options, expected notes (channel 1-16, key, velocity or None, on tick, off
# tick), then what else to check: programs by channel, pans by channel.
CASES = [
    ("pce_octaves", vgm(pce_setup(0) + pce_note(0, 254) + pce_note(0, 127), pce=PCE_CLOCK), [],
     [(1, 69, None, 0, 96), (1, 81, None, 192, 288)], {}),
    # Channel 6 (select 5): MIDI channel 6.
    ("pce_channel6", vgm(pce_setup(5) + pce_note(5, 254), pce=PCE_CLOCK), [], [(6, 69, None, 0, 96)], {}),
    # Select 6 names no channel (there are six, 0-5): the note written after it goes nowhere.
    ("pce_select_none", vgm(pce_setup(5) + pce_note(6, 254), pce=PCE_CLOCK), [], [], {}),
    ("pce_volume", vgm(pce_setup(0) + pce_note(0, 254, 31) + pce_note(0, 254, 21), pce=PCE_CLOCK), ["--velocity"],
     [(1, 69, 127, 0, 96), (1, 69, 67, 192, 288)], {}),
    # Volume 0 is silence: no note.
    ("pce_volume0", vgm(pce_setup(0) + pce_note(0, 254, 0), pce=PCE_CLOCK), [], [], {}),
    ("pce_pan", vgm(pce_setup(0, balance=0xF0) + pce_note(0, 254), pce=PCE_CLOCK), [], [(1, 69, None, 0, 96)],
     {"pan": {1: 2}}),
    # Two waves on channels 1 and 2, channel 1's wave again on channel 3: programs 0, 1, 0.
    ("pce_programs", vgm(pce_setup(0, SAW) + pce_setup(1, SQUARE) + pce_setup(2, SAW) + pce_note(0, 254)
                         + pce_note(1, 254) + pce_note(2, 254), pce=PCE_CLOCK), ["--program-change"],
     [(1, 69, None, 0, 96), (2, 69, None, 192, 288), (3, 69, None, 384, 480)], {"programs": {1: 0, 2: 1, 3: 0}}),
    # LFO on (0x809 = 1): channel 2 modulates channel 1 and is not heard; channel 1 plays.
    ("pce_lfo", vgm(pce_setup(1) + pce(0, 1) + pce(2, 254) + pce(3, 0) + pce(4, 0x9F) + pce_setup(0) + pce(9, 1)
                    + pce_note(0, 254), pce=PCE_CLOCK), [], [(1, 69, None, 0, 96)], {}),
    # DDA (direct samples) on channel 1, a second: with --drums the first sample strikes a
    # kick (key 36, the first kind of the drum kit) on channel 10 for its run ...
    ("pce_dda_drums", vgm(pce(0, 0) + pce(1, 0xFF) + pce(5, 0xFF) + pce(4, 0xDF) + pce(6, 0x1F) + SECOND
                          + pce(4, 0x00) + SECOND, pce=PCE_CLOCK), ["--drums"], [(10, 36, None, 0, 96)], {}),
    # ... and gives no notes without it.
    ("pce_dda_plain", vgm(pce(0, 0) + pce(1, 0xFF) + pce(5, 0xFF) + pce(4, 0xDF) + pce(6, 0x1F) + SECOND
                          + pce(4, 0x00) + SECOND, pce=PCE_CLOCK), [], [], {}),
    ("scc_octaves", vgm(scc_wave(0, SCC_SAW) + scc_note(0, 253) + scc_note(0, 126) + scc_note(0, 15), scc=SCC_CLOCK),
     [], [(1, 69, None, 0, 96), (1, 81, None, 192, 288), (1, 117, None, 384, 480)], {}),
    ("scc_channel5", vgm(scc_wave(3, SCC_SAW) + scc_note(4, 253), scc=SCC_CLOCK), [], [(5, 69, None, 0, 96)], {}),
    ("scc_volume", vgm(scc_wave(0, SCC_SAW) + scc_note(0, 253, 15) + scc_note(0, 253, 8), scc=SCC_CLOCK),
     ["--velocity"], [(1, 69, 127, 0, 96), (1, 69, 101, 192, 288)], {}),
    # Keyed on with volume 0: silence, no note.
    ("scc_volume0", vgm(scc_wave(0, SCC_SAW) + scc_note(0, 253, 0), scc=SCC_CLOCK), [], [], {}),
    # K051649: channel 5 plays channel 4's wave, so both take its program; channel 1's
    # other wave is program 0 (first used).
    ("scc_shared_wave", vgm(scc_wave(0, SCC_SQUARE) + scc_wave(3, SCC_SAW) + scc_note(0, 253) + scc_note(3, 253)
                            + scc_note(4, 253), scc=SCC_CLOCK), ["--program-change"],
     [(1, 69, None, 0, 96), (4, 69, None, 192, 288), (5, 69, None, 384, 480)], {"programs": {1: 0, 4: 1, 5: 1}}),
    # K052539 (clock bit 31): channel 5's own wave (port 4) is a program of its own.
    ("scc_k052539", vgm(scc_wave(3, SCC_SAW) + scc_wave(4, SCC_SQUARE, port=4) + scc_note(3, 253)
                        + scc_note(4, 253), scc=SCC_CLOCK | K052539), ["--program-change"],
     [(4, 69, None, 0, 96), (5, 69, None, 192, 288)], {"programs": {4: 0, 5: 1}}),
    # An AY beside the SCC shares one file: the AY on channels 1-3, the SCC from channel 4.
    ("msx_ay_scc", vgm(ay(0, 254) + ay(1, 0) + ay(7, 0x3E) + ay(8, 0x0F) + SECOND + ay(8, 0) + SECOND
                       + scc_wave(0, SCC_SAW) + scc_note(0, 253), scc=SCC_CLOCK, ay=AY_CLOCK), [],
     [(1, 69, None, 0, 96), (4, 69, None, 192, 288)], {}),
]

# What follows the MIDI file's name on the line.
LINE_ENDS = {
    "pce_dda_plain": " (HuC6280 DDA: 1 sample run not converted (--drums plays them as drums))",
    "pce_dda_drums": "",
    "pce_octaves": "",
    "scc_octaves": "",
}


notes = note_spans


def last_values(path, kind):
    """Channel 1-16: the last program (kind "programs") or pan controller ("pan") sent."""
    out = {}
    for msg in mido.merge_tracks(mido.MidiFile(path).tracks):
        if kind == "programs" and msg.type == "program_change":
            out[msg.channel + 1] = msg.program
        elif kind == "pan" and msg.type == "control_change" and msg.control == 10:
            out[msg.channel + 1] = msg.value
    return out


def sf2_samples(path):
    """Independent SoundFont reader: ([(name, rate, root key, correction, looped points)],
    [(program, bank)] of the presets)."""
    d = open(path, "rb").read()
    chunks = {}
    def walk(pos, end):
        while pos + 8 <= end:
            cid, size = d[pos:pos + 4], struct.unpack_from("<I", d, pos + 4)[0]
            if cid in (b"RIFF", b"LIST"):
                walk(pos + 12, pos + 8 + size)
            else:
                chunks[cid] = (pos + 8, size)
            pos += 8 + size + (size & 1)
    walk(0, len(d))
    spos, ssize = chunks[b"smpl"]
    pcm = struct.unpack_from("<%dh" % (ssize // 2), d, spos)
    hpos, hsize = chunks[b"shdr"]
    out = []
    for k in range(hsize // 46 - 1):
        name, start, end, ls, le, rate, root, corr = struct.unpack_from("<20sIIIIIBb", d, hpos + 46 * k)
        out.append((name.rstrip(b"\0").decode(), rate, root, corr, pcm[ls:le]))
    ppos, psize = chunks[b"phdr"]
    presets = [struct.unpack_from("<20sHH", d, ppos + 38 * k)[1:] for k in range(psize // 38 - 1)]
    return out, presets


def track_notes(mid):
    """Notes per track title of a --tracks file."""
    counts = collections.Counter()
    for track in mido.MidiFile(mid).tracks:
        title = next((m.name for m in track if m.type == "track_name"), None)
        n = sum(1 for m in track if m.type == "note_on" and m.velocity > 0)
        if title and n:
            counts[title] = n
    return counts


with tempfile.TemporaryDirectory() as tmp:
    for name, image, options, expected, more in CASES:
        src = os.path.join(tmp, name + ".vgm")
        with open(src, "wb") as f:
            f.write(image)
        p = subprocess.run([ORVELANT, *options, "-o", tmp, src], capture_output=True, text=True)
        mid = os.path.join(tmp, name + ".mid")
        if not check(p.returncode == 0 and os.path.exists(mid), "%s: %s %s" % (name, p.stdout, p.stderr)):
            continue
        if name in LINE_ENDS:
            check(p.stdout == "%s: [Done] %s%s\n" % (src, mid, LINE_ENDS[name]), "%s: line %r" % (name, p.stdout))
        got = [(ch, key, vel if want[2] is not None else None, on, off)
               for (ch, key, vel, on, off), want in zip(notes(mid), expected + [(0, 0, None)] * 99)]
        check(got == expected, "%s: notes %r, expected %r" % (name, got, expected))
        for kind, want in more.items():
            have = last_values(mid, kind)
            check(all(have.get(ch) == v for ch, v in want.items()), "%s: %s %r, expected %r" % (name, kind, have, want))
        # pellion-cli still cannot write these chips into an S98 file: a log of them alone
        # is refused, one beside an AY warns of them.
        p = subprocess.run([PELLION, "-o", tmp, src], capture_output=True, text=True)
        chip = "HuC6280" if name.startswith("pce") else "K051649"
        if name == "msx_ay_scc":
            check(p.returncode == 0 and "warning: K051649: " in p.stdout, "%s: pellion-cli %r" % (name, p.stdout))
        else:
            check(p.returncode == 1 and "no convertible chip: " + chip in p.stdout, "%s: pellion-cli %r" % (name, p.stdout))
            check(not os.path.exists(os.path.join(tmp, name + ".s98")), "%s: no S98 file" % name)

    # --voices sf2: the two waves of pce_programs are programs 0 and 1 of the song's font,
    # each a looped sample of its own wave, two points a step at 64 x 440 = 28160 points a
    # second with root key 69 (so key 69 plays 440 Hz). The saw's steps 0-31 sound around
    # their mean 15.5, half the 5-bit range (15.5) reaching 16000: step 0 -16000, step 31
    # +16000, each step 1032.3 apart. The square: 32 points at +16000, 32 at -16000. The
    # loop holds six periods, 384 points.
    src = os.path.join(tmp, "pce_programs.vgm")
    out = os.path.join(tmp, "sf2")
    os.mkdir(out)
    p = subprocess.run([ORVELANT, "--voices", "sf2", "-o", out, src], capture_output=True, text=True)
    font = os.path.join(out, "pce_programs.sf2")
    if check(p.returncode == 0 and os.path.exists(font), "sf2: %s %s" % (p.stdout, p.stderr)):
        samples, presets = sf2_samples(font)
        check(presets == [(0, 0), (1, 0)], "sf2: presets %r" % presets)
        saw = tuple(v for k in range(32) for v in [round(-16000 + k * 32000 / 31)] * 2)
        square = (16000,) * 32 + (-16000,) * 32
        want = [("pce_programs 0", 28160, 69, 0, saw * 6), ("pce_programs 1", 28160, 69, 0, square * 6)]
        check(samples == want, "sf2: samples %r" % [s[:4] + (s[4][:8], len(s[4])) for s in samples])

    # The corpus logs, by track: every part the chip plays has notes (SOURCES.md).
    songs = [
        # Salamander's title on the PC Engine: all six channels play tones; with --drums
        # its DDA runs (15 of them) and channel 5's noise strike drums.
        ("vgz_pce_salamander_title.vgz", ["--drums"],
         {"HuC6280 Wave 1", "HuC6280 Wave 2", "HuC6280 Wave 3", "HuC6280 Wave 4", "HuC6280 Wave 5",
          "HuC6280 Wave 6", "Drums: HuC6280 DDA, HuC6280 Noise"}),
        # The MSX log: the AY's three tones and the SCC's five channels; its YM2413 is only
        # set up and keys no note.
        ("vgm_msx_fmpac0s_ay_scc.vgm", [],
         {"AY-3-8910 SSG 1", "AY-3-8910 SSG 2", "AY-3-8910 SSG 3", "K051649 SCC 1", "K051649 SCC 2",
          "K051649 SCC 3", "K051649 SCC 4", "K051649 SCC 5"}),
    ]
    for song, options, tracks in songs:
        path = os.path.join(CORPUS, song)
        if not os.path.exists(path):
            print("skip: %s is absent" % path)
            continue
        out = os.path.join(tmp, song.split(".")[0])
        os.mkdir(out)
        p = subprocess.run([ORVELANT, "--tracks", *options, "-o", out, path], capture_output=True, text=True)
        mid = os.path.join(out, song.split(".")[0] + ".mid")
        if not check(p.returncode == 0 and os.path.exists(mid), "%s: %s %s" % (song, p.stdout, p.stderr)):
            continue
        counts = track_notes(mid)
        check(set(counts) == tracks, "%s: tracks %r, expected %r" % (song, dict(counts), tracks))

if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("ok")
