"""NES APU and Game Boy DMG VGM logs through orvelant-cli's one-step route, read back with
mido: a table of generated logs, each with the notes expected, then the NES and Game Boy
logs of ../shared/corpus-chips when they are there.

Times: the logs wait in 60 Hz frames (VGM command 0x62, 735 samples); 60 frames are one
second, 96 ticks at 48 a quarter and 500,000 us.

usage: nes_gb_e2e.py ORVELANT_CLI PELLION_CLI CORPUS_CHIPS_DIR
"""
import collections
import os
import struct
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402
from vgm_files import vgm_clocks  # noqa: E402

ORVELANT, PELLION, CORPUS = sys.argv[1], sys.argv[2], sys.argv[3]
NES_CLOCK = 1789772  # NTSC 2A03, header 0x84
GB_CLOCK = 4194304   # DMG, header 0x80


def frames(n):
    return [0x62] * n


SECOND = frames(60)


def vgm(commands, nes=0, gb=0):
    """A VGM 1.61 image, header 0x100 bytes, the Game Boy clock at 0x80, the NES at 0x84."""
    return vgm_clocks(commands, {0x80: gb, 0x84: nes}, version=0x161)


def nes(reg, value):
    """0xB4 aa dd: NES register 0x4000 + aa."""
    return [0xB4, reg, value]


def gb(reg, value):
    """0xB3 aa dd: Game Boy register 0xFF10 + aa."""
    return [0xB3, reg, value]


# All four NES tone channels enabled ($4015 bits 0-3).
NES_ON = nes(0x15, 0x0F)


def nes_pulse(base, timer, ctl=0xBF):
    """Pulse at register base (0 or 4): ctl (default duty 50 %, length halted, constant
    level 15), sweep off with negate (no muting), timer low, then high (keys the note)."""
    return nes(base, ctl) + nes(base + 1, 0x08) + nes(base + 2, timer & 0xFF) + nes(base + 3, timer >> 8)


def nes_tri(timer):
    """Triangle: control set, linear reload 127 (sounds until stopped); timer, keyed."""
    return nes(0x08, 0xFF) + nes(0x0A, timer & 0xFF) + nes(0x0B, timer >> 8)


NES_OFF = nes(0x15, 0x00)  # disabling a channel ends its note
GB_ON = gb(0x16, 0x80) + gb(0x15, 0xFF) + gb(0x14, 0x77)  # power, every channel both sides


def gb_pulse(base, x, nrx2=0xF0, nrx1=0x80, length=False):
    """Pulse with NRx1 at base (0x01 or 0x06): duty 50 %, envelope nrx2 (default level 15,
    held), frequency x, triggered (length counting when length)."""
    return (gb(base, nrx1) + gb(base + 1, nrx2) + gb(base + 2, x & 0xFF)
            + gb(base + 3, 0x80 | (0x40 if length else 0) | x >> 8))


def gb_wave(x):
    """Wave: DAC on, level 100 %, a ramp in wave RAM, frequency x, triggered."""
    ram = []
    for i in range(16):
        ram += gb(0x20 + i, ((2 * i) & 15) << 4 | (2 * i + 1) & 15)
    return ram + gb(0x0A, 0x80) + gb(0x0C, 0x20) + gb(0x0D, x & 0xFF) + gb(0x0E, 0x80 | x >> 8)


# name, (NES clock, GB clock), commands, options, expected (channel 1-16, key, velocity or
# None, on tick, off tick or None) notes in order; a pan (CC 10) expected per channel
CASES = [
    # Pulse 1: timer 253 -> 1789772 / (16 x 254) = 440.4 Hz, A4 (69); timer 126 ->
    # 1789772 / (16 x 127) = 880.8 Hz, A5 (81). Each ended by $4015 = 0 after a second.
    ("nes_pulse1", (NES_CLOCK, 0), NES_ON + nes_pulse(0, 253) + SECOND + NES_OFF + SECOND + NES_ON
     + nes_pulse(0, 126) + SECOND + NES_OFF + SECOND, [], [(1, 69, None, 0, 96), (1, 81, None, 192, 288)]),
    # Pulse 2 on MIDI channel 2, same formula.
    ("nes_pulse2", (NES_CLOCK, 0), NES_ON + nes_pulse(4, 253) + SECOND + NES_OFF + SECOND, [],
     [(2, 69, None, 0, 96)]),
    # Triangle: timer 126 -> 1789772 / (32 x 127) = 440.4 Hz, A4 (69); timer 62 ->
    # 1789772 / (32 x 63) = 887.8 Hz, A5 (81, +0.15 semitone). Linear reload 0 ($4008 =
    # 0x80) silences it.
    ("nes_triangle", (NES_CLOCK, 0), NES_ON + nes_tri(126) + SECOND + nes(0x08, 0x80) + SECOND + nes_tri(62)
     + SECOND + nes(0x08, 0x80) + SECOND, [], [(3, 69, None, 0, 96), (3, 81, None, 192, 288)]),
    # Constant level 15 and 4 as velocity: 127 x sqrt(15/15) = 127, 127 x sqrt(4/15) = 65.6 -> 66.
    ("nes_volume", (NES_CLOCK, 0), NES_ON + nes_pulse(0, 253) + SECOND + NES_OFF + SECOND + NES_ON
     + nes_pulse(0, 253, 0xB4) + SECOND + NES_OFF + SECOND, ["--velocity"],
     [(1, 69, 127, 0, 96), (1, 69, 66, 192, 288)]),
    # Length counter (halt off, $4000 = 0x9F): index 10 ($4003 = 0x50) loads 60 steps at
    # 120 Hz, 0.5 s: the note ends at tick 48 with no write.
    ("nes_length", (NES_CLOCK, 0), NES_ON + nes(0x00, 0x9F) + nes(0x01, 0x08) + nes(0x02, 253) + nes(0x03, 0x50)
     + SECOND, [], [(1, 69, None, 0, 48)]),
    # Envelope ($4000 = 0x8F: decay, a step each 16/240 s): 15 steps from 15 reach 0 at 1 s.
    ("nes_envelope", (NES_CLOCK, 0), NES_ON + nes(0x00, 0x8F) + nes(0x01, 0x08) + nes(0x02, 253) + nes(0x03, 0x08)
     + SECOND + frames(30), [], [(1, 69, None, 0, 96)]),
    # Noise as a part: period index 4 (64 clocks) -> 1789772 / 64 / 128 = 218.5 Hz, A3 (57),
    # on MIDI channel 4.
    ("nes_noise", (NES_CLOCK, 0), NES_ON + nes(0x0C, 0x3F) + nes(0x0E, 0x04) + nes(0x0F, 0x00) + SECOND + NES_OFF
     + SECOND, [], [(4, 57, None, 0, 96)]),
    # With --drums the same noise (index 4-7: a rattle) is a snare (38) on channel 10, cut
    # short by its envelope (period 0: 15 steps of 1/240 s).
    ("nes_noise_drums", (NES_CLOCK, 0), NES_ON + nes(0x0C, 0x00) + nes(0x0E, 0x04) + nes(0x0F, 0x00) + SECOND, ["--drums"],
     [(10, 38, None, 0, None)]),
    # DPCM with --drums: the first sample (address 0x10, length 1) a kick (36), another
    # (address 0x20) a snare (38).
    ("nes_dpcm_drums", (NES_CLOCK, 0), nes(0x10, 0x0F) + nes(0x12, 0x10) + nes(0x13, 0x01) + nes(0x15, 0x10) + SECOND
     + nes(0x15, 0x00) + nes(0x12, 0x20) + nes(0x15, 0x10) + SECOND, ["--drums"],
     [(10, 36, None, 0, None), (10, 38, None, 96, None)]),
    # Without --drums the DPCM unit gives no notes.
    ("nes_dpcm_plain", (NES_CLOCK, 0), nes(0x10, 0x0F) + nes(0x12, 0x10) + nes(0x13, 0x01) + nes(0x15, 0x10) + SECOND,
     [], []),
    # Game Boy pulse 1: x = 1750 -> 131072 / (2048 - 1750) = 439.8 Hz, A4 (69); x = 1899 ->
    # 131072 / 149 = 879.7 Hz, A5 (81). NR12 = 0 (DAC off) ends each.
    ("gb_pulse1", (0, GB_CLOCK), GB_ON + gb_pulse(0x01, 1750) + SECOND + gb(0x02, 0x00) + SECOND
     + gb_pulse(0x01, 1899) + SECOND + gb(0x02, 0x00) + SECOND, [], [(1, 69, None, 0, 96), (1, 81, None, 192, 288)]),
    # Pulse 2 on MIDI channel 2; NR52 power off ends it.
    ("gb_pulse2", (0, GB_CLOCK), GB_ON + gb_pulse(0x06, 1750) + SECOND + gb(0x16, 0x00) + SECOND, [],
     [(2, 69, None, 0, 96)]),
    # Wave: x = 1899 -> 65536 / (2048 - 1899) = 439.8 Hz, A4 (69); x = 1974 -> 65536 / 74 =
    # 885.6 Hz, A5 (81). NR30 = 0 (DAC off) ends each.
    ("gb_wave", (0, GB_CLOCK), GB_ON + gb_wave(1899) + SECOND + gb(0x0A, 0x00) + SECOND + gb_wave(1974) + SECOND
     + gb(0x0A, 0x00) + SECOND, [], [(3, 69, None, 0, 96), (3, 81, None, 192, 288)]),
    # Envelope start level 4 and 8 as velocity: 127 x sqrt(4/15) = 65.6 -> 66,
    # 127 x sqrt(8/15) = 92.7 -> 93.
    ("gb_volume", (0, GB_CLOCK), GB_ON + gb_pulse(0x01, 1750, 0x40) + SECOND + gb(0x02, 0x00) + SECOND
     + gb_pulse(0x01, 1750, 0x80) + SECOND + gb(0x02, 0x00) + SECOND, ["--velocity"],
     [(1, 69, 66, 0, 96), (1, 69, 93, 192, 288)]),
    # Length counting (NR14 bit 6), NR11 length 0: 64 steps at 256 Hz, 0.25 s -> tick 24.
    ("gb_length", (0, GB_CLOCK), GB_ON + gb_pulse(0x01, 1750, length=True) + SECOND, [], [(1, 69, None, 0, 24)]),
    # A trigger on a sounding note strikes it again.
    ("gb_trigger", (0, GB_CLOCK), GB_ON + gb_pulse(0x01, 1750) + SECOND + gb(0x04, 0x86) + SECOND
     + gb(0x02, 0x00) + SECOND, [], [(1, 69, None, 0, 96), (1, 69, None, 96, 192)]),
    # Noise as a part: NR43 = 0x50 (s = 5, r = 0.5) -> 4194304 / 8 / 0.5 / 2^6 = 16384 Hz,
    # / 128 = 128 Hz, C3 (48, -0.38 semitone), on MIDI channel 4.
    ("gb_noise", (0, GB_CLOCK), GB_ON + gb(0x11, 0xF0) + gb(0x12, 0x50) + gb(0x13, 0x80) + SECOND + gb(0x11, 0x00)
     + SECOND, [], [(4, 48, None, 0, 96)]),
    # With --drums: 16384 Hz shifts (from 6 kHz: a rattle), decaying fast (NR42 = 0xF1,
    # a step each 1/64 s): a snare (38) on channel 10.
    ("gb_noise_drums", (0, GB_CLOCK), GB_ON + gb(0x11, 0xF1) + gb(0x12, 0x50) + gb(0x13, 0x80) + SECOND, ["--drums"],
     [(10, 38, None, 0, None)]),
]

# Pan (CC 10) of MIDI channel 1 at its first note, by NR51: pulse 1 left only (bit 4) 0,
# right only (bit 0) 127, both 64.
PAN_CASES = [(0x10, 0), (0x01, 127), (0x11, 64)]

# What follows the MIDI file's name: the DPCM starts named as not converted without --drums.
LINE_ENDS = {
    "nes_dpcm_plain": " (NES APU DPCM: 1 sample start not converted (--drums plays them as drums))",
    "nes_dpcm_drums": "",
    "gb_pulse1": "",
}


def notes(path):
    """(channel 1-16, key, velocity, on tick, off tick) of every note, by its on tick; and
    the pan of each channel at its first note."""
    out, held, tick, pan, first_pan = [], {}, 0, {}, {}
    for msg in mido.merge_tracks(mido.MidiFile(path).tracks):
        tick += msg.time
        if msg.type == "control_change" and msg.control == 10:
            pan[msg.channel + 1] = msg.value
        if msg.type == "note_on" and msg.velocity > 0:
            held[(msg.channel, msg.note)] = (tick, msg.velocity)
            first_pan.setdefault(msg.channel + 1, pan.get(msg.channel + 1))
        elif msg.type in ("note_on", "note_off") and (msg.channel, msg.note) in held:
            on, vel = held.pop((msg.channel, msg.note))
            out.append((msg.channel + 1, msg.note, vel, on, tick))
    return sorted(out, key=lambda n: (n[3], n[0])) + [("held", k) for k in held], first_pan


def sf2_presets(path):
    """The program numbers of a SoundFont's presets (phdr records of 38 bytes, the last
    the terminal one)."""
    if not os.path.exists(path):
        return set()
    data = open(path, "rb").read()
    at = data.find(b"phdr")
    size = struct.unpack_from("<I", data, at + 4)[0]
    return {struct.unpack_from("<H", data, at + 8 + k * 38 + 20)[0] for k in range(size // 38 - 1)}


def convert(tmp, name, image, options):
    src = os.path.join(tmp, name + ".vgm")
    with open(src, "wb") as f:
        f.write(image)
    p = subprocess.run([ORVELANT, *options, "-o", tmp, src], capture_output=True, text=True)
    mid = os.path.join(tmp, name + ".mid")
    ok = check(p.returncode == 0 and os.path.exists(mid), "%s: %s %s" % (name, p.stdout, p.stderr))
    return src, mid, p.stdout, ok


with tempfile.TemporaryDirectory() as tmp:
    for name, (nes_clock, gb_clock), commands, options, expected in CASES:
        src, mid, line, ok = convert(tmp, name, vgm(commands, nes_clock, gb_clock), options)
        if not ok:
            continue
        if name in LINE_ENDS:
            check(line == "%s: [Done] %s%s\n" % (src, mid, LINE_ENDS[name]), "%s: line %r" % (name, line))
        got = [(ch, key, vel if want[2] is not None else None, on, off if want[4] is not None else None)
               for (ch, key, vel, on, off), want in zip(notes(mid)[0], expected + [(0, 0, None, 0, None)] * 99)]
        check(got == expected, "%s: notes %r, expected %r" % (name, got, expected))
        # pellion-cli still cannot write either chip into an S98 file.
        p = subprocess.run([PELLION, "-o", tmp, src], capture_output=True, text=True)
        chip = "NES APU" if nes_clock else "Game Boy DMG"
        check(p.returncode == 1 and "no convertible chip: " + chip in p.stdout, "%s: pellion-cli %r" % (name, p.stdout))
        check(not os.path.exists(os.path.join(tmp, name + ".s98")), "%s: no S98 file" % name)

    for nr51, want in PAN_CASES:
        name = "gb_pan_%02x" % nr51
        image = vgm(GB_ON + gb(0x15, nr51) + gb_pulse(0x01, 1750) + SECOND + gb(0x02, 0x00) + SECOND, 0, GB_CLOCK)
        src, mid, line, ok = convert(tmp, name, image, [])
        if ok:
            got_notes, pans = notes(mid)
            check(len(got_notes) == 1 and pans.get(1) == want, "%s: pan %r, expected %d" % (name, pans, want))

    # --voices sf2: each duty its program (12.5 % 82, 25 % 81), each distinct Game Boy
    # wave its own from 83 (a ramp 83, the ramp upside down 84), and the song's SoundFont
    # has a preset for every one of them.
    flipped = []
    for i in range(16):
        flipped += gb(0x20 + i, (15 - (2 * i) & 15) << 4 | (15 - (2 * i + 1)) & 15)
    image = vgm(GB_ON + gb_pulse(0x01, 1750, nrx1=0x00) + gb_pulse(0x06, 1750, nrx1=0x40) + gb_wave(1899) + SECOND
                + flipped + gb(0x0E, 0x80 | 1899 >> 8) + SECOND + gb(0x16, 0x00) + SECOND, 0, GB_CLOCK)
    src, mid, line, ok = convert(tmp, "gb_programs", image, ["--voices", "sf2"])
    if ok:
        programs = collections.defaultdict(list)
        for msg in mido.merge_tracks(mido.MidiFile(mid).tracks):
            if msg.type == "program_change":
                programs[msg.channel + 1].append(msg.program)
        check(dict(programs) == {1: [82], 2: [81], 3: [83, 84]}, "gb_programs: %r" % dict(programs))
        presets = sf2_presets(os.path.join(tmp, "gb_programs.sf2"))
        check({81, 82, 83, 84} <= presets, "gb_programs: SoundFont presets %r" % sorted(presets))

    # The corpus logs: notes on every part the chip plays, by track.
    SONGS = [
        ("vgz_nes_metal_gear_aerial_insertion.vgz", [],
         {"NES APU Pulse 1", "NES APU Pulse 2", "NES APU Triangle", "NES APU Noise"}),
        ("vgz_nes_metal_gear_aerial_insertion.vgz", ["--drums"],
         {"NES APU Pulse 1", "NES APU Pulse 2", "NES APU Triangle", "Drums: NES APU Noise, NES APU DPCM"}),
        ("vgm_gb_arachno_a_sad_touch.vgm", [],
         {"Game Boy DMG Pulse 1", "Game Boy DMG Pulse 2", "Game Boy DMG Wave", "Game Boy DMG Noise"}),
        ("vgm_gb_deflemask_pizza.vgm", [],
         {"Game Boy DMG Pulse 1", "Game Boy DMG Pulse 2", "Game Boy DMG Wave", "Game Boy DMG Noise"}),
        ("vgm_gb_deflemask_pizza.vgm", ["--drums"],
         {"Game Boy DMG Pulse 1", "Game Boy DMG Pulse 2", "Game Boy DMG Wave", "Drums: Game Boy DMG Noise"}),
    ]
    for song, options, tracks in SONGS:
        path = os.path.join(CORPUS, song)
        if not os.path.exists(path):
            print("skip: %s is absent" % path)
            continue
        out = os.path.join(tmp, song + "".join(options))
        os.mkdir(out)
        p = subprocess.run([ORVELANT, "--tracks", *options, "-o", out, path], capture_output=True, text=True)
        mid = os.path.join(out, os.path.splitext(song)[0] + ".mid")
        if not check(p.returncode == 0 and os.path.exists(mid), "%s %r: %s" % (song, options, p.stdout)):
            continue
        counts = collections.Counter()
        for track in mido.MidiFile(mid).tracks:
            title = next((m.name for m in track if m.type == "track_name"), None)
            n = sum(1 for m in track if m.type == "note_on" and m.velocity > 0)
            if title and n:
                counts[title] = n
        check(set(counts) == tracks, "%s %r: tracks %r" % (song, options, dict(counts)))

if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("ok")
