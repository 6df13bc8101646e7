#!/usr/bin/env python3
"""Writes the bundled examples:
- examples/opna_demo.s98: a short YM2608 tune with FM melody and bass, an SSG arpeggio
  and rhythm, as an S98 version-3 log of 10 ms syncs;
- examples/md_demo.vgm: the same melody on a YM2612 with an SN76489 bass line, as a
  VGM 1.50 log (Mega Drive clocks).

usage: make_example.py [OUTPUT.s98 [OUTPUT.vgm]]
"""
import math
import struct
import sys

CLOCK = 7987200
SYNCS_PER_STEP = 25  # a sixteenth at 150 BPM is 0.1 s; one step here is 0.25 s

# (MIDI note or None for a rest) per step.
MELODY = [72, 74, 76, 77, 79, None, 79, 77, 76, 74, 72, None, 76, 79, 84, None]
BASS = [48, None, 48, None, 43, None, 43, None, 45, None, 45, None, 41, None, 43, None]
ARPEGGIO = [60, 64, 67, 64] * 4
# Rhythm key bits per step: bass drum 0x01, hi-hat 0x08.
RHYTHM = [0x09, 0x08, 0x08, 0x08] * 4


def fm_fnum(note):
    """F-number and block of a MIDI note at the OPNA clock (multiplier 1)."""
    hz = 440.0 * 2 ** ((note - 69) / 12)
    for block in range(8):
        fnum = round(hz * 144 * 2 ** (21 - block) / CLOCK)
        if fnum < 2048:
            return fnum, block
    raise ValueError(note)


def ssg_period(note):
    hz = 440.0 * 2 ** ((note - 69) / 12)
    return round(CLOCK / (64 * hz))


class Log:
    def __init__(self):
        self.cmds = bytearray()

    def write(self, port, addr, data):
        self.cmds += bytes([port, addr, data])

    def wait(self, n):
        if n == 1:
            self.cmds.append(0xFF)
        elif n > 1:
            self.cmds.append(0xFE)
            v = n - 2
            while True:
                b = v & 0x7F
                v >>= 7
                self.cmds.append(b | (0x80 if v else 0))
                if not v:
                    break


def fm_voice(log, ch, algorithm, feedback, levels):
    """Channel ch (0-2): algorithm, feedback, and the four operators' total levels."""
    log.write(0, 0xB0 + ch, feedback << 3 | algorithm)
    for slot, tl in enumerate(levels):  # register order: slot 1, 3, 2, 4
        base = slot * 4 + ch
        log.write(0, 0x30 + base, 0x01)          # DT 0, MUL 1
        log.write(0, 0x40 + base, tl)
        log.write(0, 0x50 + base, 0x1F)          # AR 31
        log.write(0, 0x60 + base, 0x08)          # DR 8
        log.write(0, 0x70 + base, 0x02)
        log.write(0, 0x80 + base, 0x27)          # SL 2, RR 7
    log.write(0, 0xB4 + ch, 0xC0)                # both speakers


def fm_key(log, ch, note):
    log.write(0, 0x28, ch)                       # key off first
    if note is None:
        return
    fnum, block = fm_fnum(note)
    log.write(0, 0xA4 + ch, block << 3 | fnum >> 8)
    log.write(0, 0xA0 + ch, fnum & 0xFF)
    log.write(0, 0x28, 0xF0 | ch)


def build():
    log = Log()
    fm_voice(log, 0, 4, 5, [30, 8, 28, 10])      # melody: two carriers
    fm_voice(log, 1, 2, 6, [35, 40, 30, 6])      # bass
    log.write(0, 0x07, 0x3E)                     # SSG A tone only
    log.write(0, 0x08, 0x0C)
    log.write(0, 0x11, 0x30)                     # rhythm total level
    for k in range(6):
        log.write(0, 0x18 + k, 0xDC)             # both outputs, level 28
    for step in range(len(MELODY)):
        fm_key(log, 0, MELODY[step])
        fm_key(log, 1, BASS[step])
        period = ssg_period(ARPEGGIO[step])
        log.write(0, 0x00, period & 0xFF)
        log.write(0, 0x01, period >> 8)
        log.write(0, 0x10, RHYTHM[step])
        log.wait(SYNCS_PER_STEP)
    for ch in (0, 1):
        log.write(0, 0x28, ch)
    log.write(0, 0x08, 0x00)
    log.wait(SYNCS_PER_STEP)
    log.cmds.append(0xFD)

    header = b"S983" + struct.pack("<7I", 10, 1000, 0, 0, 0x30, 0, 1)
    device = struct.pack("<4I", 4, CLOCK, 0, 0)
    return header + device + bytes(log.cmds)


OPN2_CLOCK = 7670453
DCSG_CLOCK = 3579545
SAMPLES_PER_STEP = 11025  # 0.25 s at 44100 Hz


def build_vgm():
    cmds = bytearray()

    def opn2(addr, data):
        cmds.extend([0x52, addr, data])

    # Channel 1: algorithm 7 (four carriers), both speakers.
    opn2(0xB0, 0x07)
    for slot in range(4):
        opn2(0x30 + slot * 4, 0x01)
        opn2(0x40 + slot * 4, 0x10)
        opn2(0x50 + slot * 4, 0x1F)
        opn2(0x80 + slot * 4, 0x27)
    opn2(0xB4, 0xC0)
    cmds += bytes([0x50, 0x90 | 0x02])  # DCSG channel 0 volume
    for step in range(len(MELODY)):
        opn2(0x28, 0x00)
        note = MELODY[step]
        if note is not None:
            hz = 440.0 * 2 ** ((note - 69) / 12)
            block = 4
            fnum = round(hz * 144 * 2 ** (21 - block) / OPN2_CLOCK)
            opn2(0xA4, block << 3 | fnum >> 8)
            opn2(0xA0, fnum & 0xFF)
            opn2(0x28, 0xF0)
        bass = BASS[step]
        if bass is not None:
            period = round(DCSG_CLOCK / (32 * 440.0 * 2 ** ((bass + 12 - 69) / 12)))
            cmds += bytes([0x50, 0x80 | (period & 0x0F), 0x50, period >> 4 & 0x3F])
        cmds += bytes([0x61, SAMPLES_PER_STEP & 0xFF, SAMPLES_PER_STEP >> 8])
    opn2(0x28, 0x00)
    cmds += bytes([0x50, 0x9F, 0x66])
    header = bytearray(0x40)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x04, 0x40 + len(cmds) - 4)
    struct.pack_into("<I", header, 0x08, 0x150)
    struct.pack_into("<I", header, 0x0C, DCSG_CLOCK)
    struct.pack_into("<I", header, 0x18, SAMPLES_PER_STEP * len(MELODY))
    struct.pack_into("<I", header, 0x2C, OPN2_CLOCK)
    struct.pack_into("<I", header, 0x34, 0x40 - 0x34)
    return bytes(header) + bytes(cmds)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "examples/opna_demo.s98"
    vgm = sys.argv[2] if len(sys.argv) > 2 else "examples/md_demo.vgm"
    with open(out, "wb") as f:
        f.write(build())
    with open(vgm, "wb") as f:
        f.write(build_vgm())
    print(out)
    print(vgm)


if __name__ == "__main__":
    main()
