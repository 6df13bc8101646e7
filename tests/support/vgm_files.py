"""Builds small VGM images for the pellion command-line tests."""
import struct


def vgm(commands, sn76489=0, ym2413=0, ym2612=0, ym2151=0, ident=b"Vgm ", version=0x150):
    header = bytearray(0x40)
    header[0:4] = ident
    struct.pack_into("<I", header, 0x08, version)
    struct.pack_into("<I", header, 0x0C, sn76489)
    struct.pack_into("<I", header, 0x10, ym2413)
    struct.pack_into("<I", header, 0x2C, ym2612)
    struct.pack_into("<I", header, 0x30, ym2151)
    data = bytes(header) + bytes(commands)
    struct.pack_into("<I", header, 0x04, len(data) - 4)
    return bytes(header) + bytes(commands)


def vgm_clocks(commands, clocks, version=0x171, header_size=0x100):
    """A VGM image whose header holds the given clocks ({header offset: clock}) and a data
    offset right after the header; the commands end with the end mark 0x66."""
    header = bytearray(header_size)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, version)
    struct.pack_into("<I", header, 0x34, header_size - 0x34)
    for offset, clock in clocks.items():
        struct.pack_into("<I", header, offset, clock)
    body = bytes(commands) + b"\x66"
    struct.pack_into("<I", header, 0x04, header_size + len(body) - 4)
    return bytes(header) + body


def wait(samples):
    out = []
    while samples > 0:
        n = min(samples, 0xFFFF)
        out += [0x61, n & 0xFF, n >> 8]
        samples -= n
    return out


def s98_wait(data, pos):
    """The operand of an S98 0xFE wait at pos (7-bit groups, lowest first): (value, next pos)."""
    v, shift = 0, 0
    while True:
        b = data[pos]
        pos += 1
        v |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return v, pos


def read_s98(data):
    """Independent S98 v3 reader: (device entries, [(time, cmd, reg, val)], ends with 0xFD)."""
    assert data[:4] == b"S983", data[:4]
    count, = struct.unpack_from("<I", data, 0x1C)
    devices = [struct.unpack_from("<II", data, 0x20 + 16 * k) for k in range(count)]
    pos, = struct.unpack_from("<I", data, 0x14)
    time, writes = 0, []
    while pos < len(data):
        c = data[pos]
        pos += 1
        if c < 0x80:
            writes.append((time, c, data[pos], data[pos + 1]))
            pos += 2
        elif c == 0xFF:
            time += 1
        elif c == 0xFE:
            v, pos = s98_wait(data, pos)
            time += v + 2
        elif c == 0xFD:
            return devices, writes, pos == len(data)
        else:
            raise ValueError("bad S98 command 0x%02X at 0x%X" % (c, pos - 1))
    return devices, writes, False
