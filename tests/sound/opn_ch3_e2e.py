"""OPN FM channel 3 in special mode (0x27 bits 7-6 = 01) and CSM mode (10) through
orvelant-cli, read back with mido: a table of small S98 logs for the YM2203, YM2608 and
YM2612, each with the notes expected on channel 3's MIDI channel, then the corpus logs that
play chords on channel 3 (skipped when absent).

usage: opn_ch3_e2e.py ORVELANT_CLI CORPUS_DIR CORPUS_CHIPS_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402

ORVELANT, CORPUS, CORPUS_CHIPS = sys.argv[1], sys.argv[2], sys.argv[3]

# S98 device types and the clocks used.
YM2203, YM2612, YM2608 = 2, 3, 4
CHIPS = [("YM2203", YM2203, 3993600), ("YM2608", YM2608, 7987200), ("YM2612", YM2612, 7670453)]

# F-numbers at block 4 (A5 is A4's F-number at block 5), by hand:
#   YM2608 at 7,987,200 Hz: Hz = F x 7987200 / 144 / 2^17; the YM2203 at 3,993,600 Hz runs
#   its FM at twice the YM2608's rate per clock, so the same F-numbers give the same pitches.
#     1040 -> 440.10 Hz A4 (69), 1310 -> 554.36 Hz C#5 (73), 1558 -> 659.31 Hz E5 (76)
#   YM2612 at 7,670,453 Hz: Hz = F x 7670453 / 72 / 2^18
#     1083 -> 440.13 Hz A4 (69), 1364 -> 554.32 Hz C#5 (73), 1622 -> 659.17 Hz E5 (76)
FNUM = {"YM2203": (1040, 1310, 1558), "YM2608": (1040, 1310, 1558), "YM2612": (1083, 1364, 1622)}
A4, CS5, E5, A5 = 69, 73, 76, 81


def s98(device, clock, commands):
    """An S98 v3 image: one device, 10 ms a sync, the commands, the end mark."""
    header = struct.pack("<3sc7I", b"S98", b"3", 0, 0, 0, 0, 0x30, 0, 1)
    return header + struct.pack("<4I", device, clock, 0, 0) + bytes(commands) + b"\xfd"


def w(addr, data):
    return [0x00, addr, data]  # device 0, port 0: channel 3 and the mode are on port 0


def wait(syncs):
    """0xFE and a variable-length syncs - 2."""
    n, out = syncs - 2, [0xFE]
    while True:
        out.append((n & 0x7F) | (0x80 if n > 0x7F else 0))
        n >>= 7
        if not out[-1] & 0x80:
            return out


SECOND = wait(100)


def voice(algorithm, levels=(0, 0, 0, 0)):
    """Channel 3 (offset 2): the algorithm, then multiple 1, attack rate 31 and the given
    total levels for operators 1-4 (registers in the order slot 1, 3, 2, 4; a level write
    sets the channel's level from the carriers the algorithm names), both speakers."""
    out = w(0xB2, algorithm)
    for slot, reg in ((0, 0x00), (2, 0x04), (1, 0x08), (3, 0x0C)):
        out += w(0x32 + reg, 0x01) + w(0x42 + reg, levels[slot]) + w(0x52 + reg, 0x1F)
    return out + w(0xB6, 0xC0)


def freqs(chip, op1, op2, op3, op4):
    """Each (F-number, block); high bytes first (latched). Operator 1 at 0xAD/0xA9,
    operator 2 at 0xAE/0xAA, operator 3 at 0xAC/0xA8, operator 4 at channel 3's 0xA6/0xA2."""
    out = []
    for hi, lo, (f, b) in ((0xAD, 0xA9, op1), (0xAE, 0xAA, op2), (0xAC, 0xA8, op3), (0xA6, 0xA2, op4)):
        out += w(hi, b << 3 | f >> 8) + w(lo, f & 0xFF)
    return out


def song(chip, mode, algorithm, keys, levels=(0, 0, 0, 0)):
    """Mode, voice, operators 1-4 at C#5, E5, A5, A4, the given operator keys of channel 3
    for a second, then all keys off for a second."""
    a4, cs5, e5 = [(f, 4) for f in FNUM[chip]]
    a5 = (FNUM[chip][0], 5)
    return (w(0x27, mode) + voice(algorithm, levels) + freqs(chip, cs5, e5, a5, a4) + w(0x28, keys << 4 | 2)
            + SECOND + w(0x28, 0x02) + SECOND)


def notes(path):
    """(channel 1-16, key, velocity, on tick, off tick) of every note, in start order."""
    out, sounding, tick = [], {}, 0
    for msg in mido.merge_tracks(mido.MidiFile(path).tracks):
        tick += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            check((msg.channel, msg.note) not in sounding, f"{path}: key {msg.note} struck while it sounds")
            sounding[(msg.channel, msg.note)] = len(out)
            out.append([msg.channel + 1, msg.note, msg.velocity, tick, None])
        elif msg.type in ("note_on", "note_off") and (msg.channel, msg.note) in sounding:
            out[sounding.pop((msg.channel, msg.note))][4] = tick
    return [tuple(n) for n in out]


def convert(tmp, name, data, options=()):
    src = os.path.join(tmp, name + ".s98")
    with open(src, "wb") as f:
        f.write(data)
    out = os.path.join(tmp, "out-" + name)
    run = subprocess.run([ORVELANT, *options, "-o", out, src], capture_output=True, text=True)
    mid = os.path.join(out, name + ".mid")
    check(run.returncode == 0 and os.path.exists(mid), f"{name}: converts ({run.stdout}{run.stderr})")
    return notes(mid) if os.path.exists(mid) else []


# name, mode, algorithm, operator keys (bit 0 operator 1 ... bit 3 operator 4), levels,
# options, expected notes on channel 3 as (key, velocity); all start together at tick 0
# and end together at the key-off a second later (96 ticks: 10 ms syncs, 48 ticks a
# quarter at 500,000 us).
CASES = [
    # Algorithm 7: all four operators are carriers, each at its own frequency: the A major
    # chord A4 (operator 4, the channel's own frequency), C#5, E5, A5 (operators 1, 2, 3).
    ("alg7_chord", 0x40, 7, 0xF, (0, 0, 0, 0), [], [(A4, 127), (CS5, 127), (E5, 127), (A5, 127)]),
    # Algorithm 4: carriers are operators 2 and 4; operators 1 and 3 only modulate.
    ("alg4_two_carriers", 0x40, 4, 0xF, (0, 0, 0, 0), [], [(A4, 127), (E5, 127)]),
    # Algorithm 0: operator 4 is the only carrier: one note at the channel's frequency.
    ("alg0_one_carrier", 0x40, 0, 0xF, (0, 0, 0, 0), [], [(A4, 127)]),
    # Normal mode (0x27 = 0): one frequency for the channel, operator 4's; one note.
    ("normal_mode", 0x00, 7, 0xF, (0, 0, 0, 0), [], [(A4, 127)]),
    # Only operators 1 and 2 keyed (0x28 = 0x32): their notes, not operator 4's.
    ("subset_keys", 0x40, 7, 0x3, (0, 0, 0, 0), [], [(CS5, 127), (E5, 127)]),
    # Operator 3 parked at level 127 (muted): no A5.
    ("muted_carrier", 0x40, 7, 0xF, (0, 0, 127, 0), [], [(A4, 127), (CS5, 127), (E5, 127)]),
    # CSM mode: the operators' own frequencies too; the log's key write strikes the chord
    # once (timer A's key-ons are not in the log).
    ("csm_mode", 0x80, 7, 0xF, (0, 0, 0, 0), [], [(A4, 127), (CS5, 127), (E5, 127), (A5, 127)]),
    # --velocity: each note at its carrier's level, 127 x 10^(-0.75 dB x TL / 20):
    # TL 0 -> 127, TL 20 -> 67, TL 40 -> 36 (operator 4 at 0, 1 at 20, 2 at 40, 3 at 0).
    # Without --velocity the expression holds the mean carrier level: TL (20 + 40 + 0 + 0 + 1)
    # / 4 = 15 -> 79; each note's velocity is its level against that, 127 x level / 79:
    # TL 0 -> 127 (clamped), TL 20 -> 127 x 67 / 79 = 107, TL 40 -> 127 x 36 / 79 = 57.
    ("default_levels", 0x40, 7, 0xF, (20, 40, 0, 0), [], [(A4, 127), (CS5, 107), (E5, 57), (A5, 127)]),
    ("velocity_levels", 0x40, 7, 0xF, (20, 40, 0, 0), ["--velocity"], [(A4, 127), (CS5, 67), (E5, 36), (A5, 127)]),
]

with tempfile.TemporaryDirectory() as tmp:
    for chip, device, clock in CHIPS:
        for name, mode, algorithm, keys, levels, options, expected in CASES:
            label = f"{chip}_{name}"
            got = convert(tmp, label, s98(device, clock, song(chip, mode, algorithm, keys, levels)), options)
            ch3 = [n for n in got if n[0] == 3]
            check(sorted((k, v) for _, k, v, _, _ in ch3) == sorted(expected),
                  f"{label}: channel 3 plays {sorted(expected)}, got {[(k, v) for _, k, v, _, _ in ch3]}")
            check(all(on == 0 and off == 96 for _, _, _, on, off in ch3),
                  f"{label}: every note from tick 0 to 96, got {[(on, off) for _, _, _, on, off in ch3]}")
            check(all(n[0] == 3 for n in got), f"{label}: only channel 3 sounds, got {got}")

    # Back to normal mode while keyed: the chord's other notes end there and the channel's
    # own note (A4) goes on; one second per step, so the switch is at tick 96.
    chip, device, clock = CHIPS[1]
    a4, cs5, e5 = [(f, 4) for f in FNUM[chip]]
    cmds = (w(0x27, 0x40) + voice(7) + freqs(chip, cs5, e5, (FNUM[chip][0], 5), a4) + w(0x28, 0xF2) + SECOND
            + w(0x27, 0x00) + SECOND + w(0x28, 0x02) + SECOND)
    got = convert(tmp, "mode_back", s98(device, clock, cmds))
    check(sorted((k, on, off) for _, k, _, on, off in got) == [(A4, 0, 192), (CS5, 0, 96), (E5, 0, 96), (A5, 0, 96)],
          f"mode_back: A4 throughout, the rest until the switch, got {got}")

    # While keyed, operator 3 moves from A5 to C#5's F-number at block 5 (C#6, 85) after a
    # second: only its note ends and starts, the other three hold.
    cmds = (w(0x27, 0x40) + voice(7) + freqs(chip, cs5, e5, (FNUM[chip][0], 5), a4) + w(0x28, 0xF2) + SECOND
            + w(0xAC, 5 << 3 | FNUM[chip][1] >> 8) + w(0xA8, FNUM[chip][1] & 0xFF) + SECOND + w(0x28, 0x02) + SECOND)
    got = convert(tmp, "one_moves", s98(device, clock, cmds))
    check(sorted((k, on, off) for _, k, _, on, off in got)
          == [(A4, 0, 192), (CS5, 0, 192), (E5, 0, 192), (A5, 0, 96), (85, 96, 192)],
          f"one_moves: only operator 3's note restarts, got {got}")

    # Vibrato smoothing keeps a note that moves a semitone up while near the boundary (G#4
    # sharp to A4 flat) on the old key with a bend, unless that key is now a chord note.
    # YM2608 at block 4: 998 -> 422.33 Hz (G#4 +0.29), 1022 -> 432.49 Hz (A4 -0.30),
    # 981 -> 415.14 Hz (G#4). Operator 4 alone on G#4 for a second, then it moves to A4
    # and operator 1 is keyed on G#4: A4 starts, G#4 sounds on, never struck twice.
    cmds = (w(0x27, 0x40) + voice(7) + freqs(chip, (981, 4), (0, 0), (0, 0), (998, 4)) + w(0x28, 0x82) + SECOND
            + w(0xA6, 4 << 3 | 1022 >> 8) + w(0xA2, 1022 & 0xFF) + w(0x28, 0x92) + SECOND + w(0x28, 0x02) + SECOND)
    got = convert(tmp, "vibrato_chord", s98(device, clock, cmds))
    check(sorted((k, on, off) for _, k, _, on, off in got) == [(68, 0, 192), (A4, 96, 192)],
          f"vibrato_chord: G#4 throughout, A4 from the move, got {got}")


def overlaps(path, channel):
    """Most notes of one channel (1-16) sounding at once, and the note count there."""
    most, count, sounding = 0, 0, set()
    for msg in mido.merge_tracks(mido.MidiFile(path).tracks):
        if msg.type not in ("note_on", "note_off") or msg.channel + 1 != channel:
            continue
        if msg.type == "note_on" and msg.velocity > 0:
            sounding.add(msg.note)
            count += 1
            most = max(most, len(sounding))
        else:
            sounding.discard(msg.note)
    return most, count


# Corpus logs: the Bare Knuckle clear jingle (YM2608) plays two-note chords on channel 3's
# carriers 2 and 4 in algorithm 4; the mml2vgm special-mode demo (YM2203) plays four parts
# on channel 3's four operators in algorithm 7, with a note per operator frequency change
# (365 in the first 6.4 s, not a flood: the log writes frequencies once a note).
CORPUS_CASES = [
    (os.path.join(CORPUS_CHIPS, "vgm_pc98_bare_knuckle_level_clear_fm3.vgm"), 2, 400),
    (os.path.join(CORPUS, "vgm171_mml2vgm_ym2203_csm.vgm"), 4, 400),
]
present = [c for c in CORPUS_CASES if os.path.exists(c[0])]
with tempfile.TemporaryDirectory() as tmp:
    for path, most_expected, at_most in present:
        name = os.path.splitext(os.path.basename(path))[0]
        run = subprocess.run([ORVELANT, "-o", tmp, path], capture_output=True, text=True)
        mid = os.path.join(tmp, name + ".mid")
        if not check(run.returncode == 0 and os.path.exists(mid), f"{name}: converts ({run.stderr})"):
            continue
        most, count = overlaps(mid, 3)
        check(most == most_expected, f"{name}: channel 3 sounds {most_expected} notes at once, got {most}")
        check(0 < count <= at_most, f"{name}: channel 3 strikes 1 to {at_most} notes, got {count}")

if failures:
    sys.exit(f"{len(failures)} failed")
if len(present) < len(CORPUS_CASES):
    print("corpus logs absent: their cases skipped")
print("ok")
