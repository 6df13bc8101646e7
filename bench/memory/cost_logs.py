#!/usr/bin/python3
"""Writes the inputs whose cost grew faster than their size (bench/memory/measure_cost.sh):
  dac_lead.vgz   YM2612 DAC streams: a PCM block of SIZE/2 silent bytes and a short
                 sound, started (0x95) once a sync, SIZE/12 times
  dac_sync.vgz   the same block started SIZE/5 times in one sync
  voices.s98     a YM2612 log of SIZE bytes with a new FM voice at every sync
  many_voices.s98  126 YM2612 voices, each played in 8 octaves
  rhythm/NN.s98  COUNT YM2608 rhythm logs of 1 MiB (strikes at every sync)
usage: cost_logs.py OUTDIR [SIZE [COUNT]]"""
import gzip
import os
import struct
import sys


def s98_head(devices, clock=7987200):
    head = bytearray(0x20 + 16 * len(devices))
    head[0:4] = b"S983"
    struct.pack_into("<IIIIIII", head, 4, 10, 1000, 0, 0, len(head), 0, len(devices))
    for k, t in enumerate(devices):
        struct.pack_into("<II", head, 0x20 + 16 * k, t, clock)
    return bytes(head)


YM2612, YM2608 = 3, 4


def vgm_head():
    head = bytearray(0x40)
    head[0:4] = b"Vgm "
    struct.pack_into("<I", head, 0x08, 0x160)
    struct.pack_into("<I", head, 0x2C, 7670453)
    struct.pack_into("<I", head, 0x34, 0x0C)  # commands at 0x40
    return head


def dac_vgm(path, silence, starts, wait):
    """A PCM block of `silence` bytes at the DAC's centre and 256 loud ones, played by
    stream 0 `starts` times, each followed by `wait` (VGM bytes)."""
    block = bytes([0x80]) * silence + bytes([0x10, 0xF0]) * 128
    body = bytearray([0x52, 0x2B, 0x80])  # DAC on
    body += bytes([0x67, 0x66, 0x00]) + struct.pack("<I", len(block)) + block
    body += bytes([0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00])
    body += (bytes([0x95, 0x00, 0x00, 0x00, 0x00]) + wait) * starts + b"\x66"
    head = vgm_head()
    struct.pack_into("<I", head, 0x04, len(head) + len(body) - 4)
    with gzip.open(path, "wb", compresslevel=9) as f:
        f.write(bytes(head) + body)


def voices(path, size):
    # Channel 1, algorithm 0, A4; each sync its modulator (operator 1) gets another
    # multiple and detune, attack and decay, then a key-off and key-on.
    head = s98_head([YM2612], 7670453) + bytes([0x00, 0xB0, 0x00, 0x00, 0xB4, 0xC0, 0x00, 0xA4, 0x22, 0x00, 0xA0, 0x6A])
    units = []
    for n in range((size - len(head)) // 19):
        units.append(bytes([0x00, 0x30, n & 0x7F, 0x00, 0x50, (n >> 7) & 0x1F, 0x00, 0x60, (n >> 12) & 0x1F,
                            0x00, 0x28, 0x00, 0x00, 0x28, 0xF0, 0xFF, 0x00, 0x4C, 0x00]))
    with open(path, "wb") as f:
        f.write(head + b"".join(units) + b"\xFD")


def many_voices(path):
    # 126 voices (modulator multiple, detune and attack), each played in blocks 0-7.
    out = bytearray(s98_head([YM2612], 7670453) + bytes([0x00, 0xB0, 0x00, 0x00, 0xB4, 0xC0, 0x00, 0x4C, 0x00]))
    for v in range(126):
        out += bytes([0x00, 0x30, v & 0x7F, 0x00, 0x50, 0x10 + (v >> 7), 0x00, 0x60, 0x04])
        for block in range(8):
            out += bytes([0x00, 0xA4, block << 3 | 0x02, 0x00, 0xA0, 0x6A, 0x00, 0x28, 0xF0, 0xFF, 0xFF,
                          0x00, 0x28, 0x00, 0xFF])
    with open(path, "wb") as f:
        f.write(out + b"\xFD")


def rhythm(path, size):
    head = s98_head([YM2608]) + bytes([0x00, 0x11, 0x3F] + [b for k in range(6) for b in (0x00, 0x18 + k, 0xDF)])
    unit = bytes([0x00, 0x10, 0x3F, 0xFF])
    with open(path, "wb") as f:
        f.write(head + unit * ((size - len(head) - 1) // 4) + b"\xFD")


if __name__ == "__main__":
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 1 << 20
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    os.makedirs(os.path.join(out, "rhythm"), exist_ok=True)
    dac_vgm(os.path.join(out, "dac_lead.vgz"), size // 2, size // 12, bytes([0x62]))
    dac_vgm(os.path.join(out, "dac_sync.vgz"), 0, size // 5, b"")
    voices(os.path.join(out, "voices.s98"), size)
    many_voices(os.path.join(out, "many_voices.s98"))
    for k in range(count):
        rhythm(os.path.join(out, "rhythm", "%02d.s98" % k), 1 << 20)
