"""VGM 1.71 images with the long header (clocks past 0x40) and GD3 tags, for the
--all-chips and --tags tests."""
import struct

HEADER = 0x100  # commands start here: data offset 0xCC
CLOCKS = {  # header offset of each chip's clock
    "sn76489": 0x0C, "ym2413": 0x10, "ym2612": 0x2C, "ym2151": 0x30, "ym2203": 0x44,
    "ym2608": 0x48, "ym3812": 0x50, "ym3526": 0x54, "ymf262": 0x5C, "ay8910": 0x74,
}
DUAL = 0x40000000


def gd3(*texts):
    """GD3 tag of eleven strings (missing ones empty), UTF-16LE with 0x0000 after each."""
    texts = list(texts) + [""] * (11 - len(texts))
    body = b"".join(t.encode("utf-16-le") + b"\0\0" for t in texts)
    return b"Gd3 " + struct.pack("<II", 0x100, len(body)) + body


def vgm(commands, ay_type=0, tag=None, **clocks):
    header = bytearray(HEADER)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x171)
    struct.pack_into("<I", header, 0x34, HEADER - 0x34)
    for chip, clock in clocks.items():
        struct.pack_into("<I", header, CLOCKS[chip], clock)
    header[0x78] = ay_type
    data = bytes(commands)
    if tag is not None:
        struct.pack_into("<I", header, 0x14, HEADER + len(data) - 0x14)
        data += tag
    struct.pack_into("<I", header, 0x04, HEADER + len(data) - 4)
    return bytes(header) + data
