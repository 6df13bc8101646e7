"""An independent reader of Furnace modules (.fur, the old song-info layout before
format 240): header, INFO, FLAG, INS2 (NA, FM, EN) and PATN blocks, as Furnace's own
loader reads them."""
import struct
import zlib

# Channel counts of the systems the writer uses.
SYSTEM_CHANNELS = {0x02: 10, 0x03: 4, 0x80: 3, 0x82: 8, 0x83: 6, 0x89: 9, 0x8d: 6, 0x8e: 16,
                   0x8f: 9, 0x90: 9, 0x91: 18, 0x9e: 16, 0xa5: 14}


class Reader:
    def __init__(self, data, at=0):
        self.d, self.p = data, at

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError("cut short at offset %d" % self.p)
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def s8(self):
        return struct.unpack("<b", self.take(1))[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def f32(self):
        return struct.unpack("<f", self.take(4))[0]

    def string(self):
        end = self.d.index(b"\0", self.p)
        s = self.d[self.p:end].decode("utf-8")
        self.p = end + 1
        return s

    def block(self, magic):
        got = self.take(4)
        if got != magic:
            raise ValueError("expected %r at offset %d, found %r" % (magic, self.p - 4, got))
        size = self.u32()
        return self.p + size  # the block's end


def read_instrument(r):
    end = r.block(b"INS2")
    ins = {"version": r.u16(), "type": r.u16(), "features": []}
    while r.p < end:
        code = r.take(2).decode()
        ins["features"].append(code)
        if code == "EN":
            break
        length = r.u16()
        body = Reader(r.take(length))
        if code == "NA":
            ins["name"] = body.string()
        elif code == "FM":
            flags = body.u8()
            n = flags & 15
            b0, b1, b2, b3 = body.u8(), body.u8(), body.u8(), body.u8()
            fm = {"ops": n, "enabled": flags >> 4, "alg": b0 >> 4 & 7, "fb": b0 & 7, "fms": b1 & 7,
                  "ams": b1 >> 3 & 3, "fms2": b1 >> 5, "am2": b2 >> 7, "fourop": b2 >> 6 & 1,
                  "opll_patch": b2 & 31, "block": b3 & 15, "op": []}
            for _ in range(n):
                x = [body.u8() for _ in range(8)]
                fm["op"].append({"ksr": x[0] >> 7, "dt": x[0] >> 4 & 7, "mult": x[0] & 15,
                                 "sus": x[1] >> 7, "tl": x[1] & 127,
                                 "rs": x[2] >> 6, "vib": x[2] >> 5 & 1, "ar": x[2] & 31,
                                 "am": x[3] >> 7, "ksl": x[3] >> 5 & 3, "dr": x[3] & 31,
                                 "egt": x[4] >> 7, "kvs": x[4] >> 5 & 3, "d2r": x[4] & 31,
                                 "sl": x[5] >> 4, "rr": x[5] & 15,
                                 "dvb": x[6] >> 4, "ssg": x[6] & 15,
                                 "dam": x[7] >> 5, "dt2": x[7] >> 3 & 3, "ws": x[7] & 7})
            ins["fm"] = fm
    return ins


def read_pattern(r, pattern_length):
    r.block(b"PATN")
    subsong = r.u8()
    channel = r.u8()  # one byte, as Furnace's loader reads it
    index = r.u16()
    name = r.string()
    rows = {}
    j = 0
    while j < pattern_length:
        mask = r.u8()
        if mask == 0xFF:
            break
        if mask & 0x80:
            j += (mask & 0x7F) + 2
            continue
        if mask == 0:
            j += 1
            continue
        fx = 0
        if mask & 32:
            fx |= r.u8()
        if mask & 64:
            fx |= r.u8() << 8
        if mask & 8:
            fx |= 1
        if mask & 16:
            fx |= 2
        cell = {}
        if mask & 1:
            cell["note"] = r.u8()
        if mask & 2:
            cell["ins"] = r.u8()
        if mask & 4:
            cell["vol"] = r.u8()
        effects = [None] * 16
        for k in range(16):
            if fx >> k & 1:
                effects[k] = r.u8()
        cell["fx"] = [(effects[2 * k], effects[2 * k + 1]) for k in range(8)
                      if effects[2 * k] is not None]
        rows[j] = cell
        j += 1
    return {"subsong": subsong, "channel": channel, "index": index, "name": name, "rows": rows}


def read_fur(path_or_bytes):
    if isinstance(path_or_bytes, bytes):
        data = path_or_bytes
    else:
        with open(path_or_bytes, "rb") as f:
            data = f.read()
    raw = zlib.decompress(data)
    r = Reader(raw)
    if r.take(16) != b"-Furnace module-":
        raise ValueError("not a Furnace module")
    song = {"version": r.u16()}
    r.u16()
    info_at = r.u32()
    r.p = info_at
    end = r.block(b"INFO")
    song["time_base"] = r.u8()
    song["speed1"], song["speed2"], song["arp"] = r.u8(), r.u8(), r.u8()
    song["hz"] = r.f32()
    song["pattern_length"], song["orders"] = r.u16(), r.u16()
    song["highlight"] = (r.u8(), r.u8())
    ins_count, wave_count, sample_count = r.u16(), r.u16(), r.u16()
    pattern_count = r.u32()
    ids = [r.u8() for _ in range(32)]
    song["systems"] = ids[:ids.index(0)] if 0 in ids else ids
    r.take(64)  # old volumes and pans
    flag_ptrs = [r.u32() for _ in range(32)]
    song["name"], song["author"] = r.string(), r.string()
    song["tuning"] = r.f32()
    song["compat"] = list(r.take(20))
    ins_ptrs = [r.u32() for _ in range(ins_count)]
    [r.u32() for _ in range(wave_count + sample_count)]
    pat_ptrs = [r.u32() for _ in range(pattern_count)]
    channels = sum(SYSTEM_CHANNELS[s] for s in song["systems"])
    song["channels"] = channels
    song["order_table"] = [[r.u8() for _ in range(song["orders"])] for _ in range(channels)]
    song["effect_columns"] = [r.u8() for _ in range(channels)]
    song["shown"] = [r.u8() for _ in range(channels)]
    r.take(channels)  # collapsed
    song["channel_names"] = [r.string() for _ in range(channels)]
    [r.string() for _ in range(channels)]
    song["comment"] = r.string()
    song["master_volume"] = r.f32()
    r.take(28)
    song["virtual_tempo"] = (r.u16(), r.u16())
    r.string(), r.string()
    subsongs = r.u8()
    r.take(3)
    r.take(4 * subsongs)
    song["system_name"], song["game"] = r.string(), r.string()
    [r.string() for _ in range(4)]
    song["system_volume"] = []
    for _ in song["systems"]:
        song["system_volume"].append(r.f32())
        r.f32(), r.f32()
    r.take(4 * r.u32())  # patchbay
    r.u8()
    r.take(8)
    speeds = r.u8()
    song["speeds"] = list(r.take(16))[:speeds]
    grooves = r.u8()
    r.take(17 * grooves)
    dir_ptrs = [r.u32() for _ in range(3)]
    if r.p != end:
        raise ValueError("INFO ends at %d, its size says %d" % (r.p, end))
    for p in dir_ptrs:  # Furnace reads each: an ADIR block
        r.p = p
        r.block(b"ADIR")
        if r.u32() != 0:
            raise ValueError("the writer writes empty directories")
    song["flags"] = []
    for k in range(len(song["systems"])):
        if flag_ptrs[k] == 0:
            song["flags"].append({})
            continue
        r.p = flag_ptrs[k]
        r.block(b"FLAG")
        text = r.string()
        song["flags"].append(dict(line.split("=", 1) for line in text.splitlines() if line))
    song["instruments"] = []
    for p in ins_ptrs:
        r.p = p
        song["instruments"].append(read_instrument(r))
    # cells[channel][row] over the whole song, orders in order
    song["cells"] = [dict() for _ in range(channels)]
    patterns = {}
    for p in pat_ptrs:
        r.p = p
        pat = read_pattern(r, song["pattern_length"])
        patterns[(pat["channel"], pat["index"])] = pat
    for ch in range(channels):
        for order, index in enumerate(song["order_table"][ch]):
            pat = patterns.get((ch, index))
            if pat:
                for row, cell in pat["rows"].items():
                    song["cells"][ch][order * song["pattern_length"] + row] = cell
    return song


if __name__ == "__main__":
    import json
    import sys
    s = read_fur(sys.argv[1])
    s.pop("order_table")
    print(json.dumps(s, indent=1, default=str)[:6000])
