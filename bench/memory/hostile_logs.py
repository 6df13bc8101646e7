#!/usr/bin/python3
"""Writes the inputs of the memory table (bench/memory/measure.sh):
  sparse.s98  an S98 just under 4 GiB: a few writes and the end mark in its first 4 KB,
              then a hole (the file system stores no blocks for it)
  rhythm.s98  a YM2608 log of SIZE bytes (default 64 MiB): all six rhythm sounds struck
              at every sync, the densest MIDI per input byte
  ym2612.vgm  a VGM of the same size for pellion-cli: a YM2612 key-off, pitch, key-on and
              level write before every wait of one sample
usage: hostile_logs.py OUTDIR [BYTES]"""
import os
import struct
import sys


def s98_head(devices):
    head = bytearray(0x20 + 16 * len(devices))
    head[0:4] = b"S983"
    struct.pack_into("<IIIIIII", head, 4, 10, 1000, 0, 0, len(head), 0, len(devices))
    for k, t in enumerate(devices):
        struct.pack_into("<II", head, 0x20 + 16 * k, t, 7987200)
    return bytes(head)


YM2608 = 4
# Channel 1 plays A4 for three syncs.
NOTE = bytes([0x00, 0xA4, 0x22, 0x00, 0xA0, 0x6A, 0x00, 0xB0, 0x07, 0x00, 0x4C, 0x00,
              0x00, 0x28, 0xF0, 0xFF, 0xFF, 0xFF, 0x00, 0x28, 0x00, 0xFF])


def sparse(path):
    with open(path, "wb") as f:
        f.write(s98_head([YM2608]) + NOTE + b"\xFD")
        f.truncate(0xFFFFFFFF)  # the largest S98 file: its offsets are 32-bit


def write_log(path, head, unit, end, size):
    """head, then as many units as fit in size with the end command after them."""
    count = (size - len(head) - len(end)) // len(unit)
    with open(path, "wb") as f:
        f.write(head)
        block = unit * 65536
        for _ in range(count // 65536):
            f.write(block)
        f.write(unit * (count % 65536) + end)
    return count


def rhythm(path, size):
    # Rhythm total level and the six instrument levels, then key-on of all six and one sync.
    head = s98_head([YM2608]) + bytes([0x00, 0x11, 0x3F] + [b for k in range(6) for b in (0x00, 0x18 + k, 0xDF)])
    write_log(path, head, bytes([0x00, 0x10, 0x3F, 0xFF]), b"\xFD", size)


def ym2612_vgm(path, size):
    header = bytearray(0x40)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x150)
    struct.pack_into("<I", header, 0x2C, 7670453)
    unit = bytes([0x52, 0x28, 0x00, 0x52, 0xA4, 0x22, 0x52, 0xA0, 0x6A, 0x52, 0x28, 0xF0, 0x52, 0x4C, 0x10, 0x70])
    count = write_log(path, header, unit, b"\x66", size)
    # The end-of-file offset, relative to its own field.
    struct.pack_into("<I", header, 0x04, len(header) + count * len(unit) + 1 - 4)
    with open(path, "r+b") as f:
        f.write(header)


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    sparse(os.path.join(out, "sparse.s98"))
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 64 << 20
    rhythm(os.path.join(out, "rhythm.s98"), size)
    ym2612_vgm(os.path.join(out, "ym2612.vgm"), size)
