"""Readers for the bank files, written from the public descriptions of the formats
(WOPN2 version 2, WOPL version 3, the VOPM text, DefleMask presets version 11) and for .vm3 banks.
Operators come back in algorithm order (operator 1, 2, 3, 4); every reader raises
ValueError on a malformed file."""
import struct

FOUR_OP_FIELDS = ("ar", "dr", "sr", "rr", "sl", "tl", "ks", "mul", "dt", "dt2", "am", "ssg")

# Register order of OPN/OPM operator slots (1, 3, 2, 4): position -> operator index.
REGISTER_ORDER = (0, 2, 1, 3)


def _cstr(raw):
    return raw.split(b"\0", 1)[0].decode("utf-8")


def read_wopn(data):
    """WOPN2 bank, version 2: {'opna', 'lfo', 'melodic': [bank], 'percussion': [bank]},
    each bank {'name', 'lsb', 'msb', 'instruments': [None for a blank one, or a voice]}."""
    if data[:11] != b"WOPN2-B2NK\0":
        raise ValueError("not a WOPN2 version-2 bank")
    version, = struct.unpack_from("<H", data, 11)
    if version != 2:
        raise ValueError(f"version {version}")
    flags = data[17]
    banks = _read_banks(data, 18, 69, _wopn_instrument)
    return {"opna": bool(flags & 0x10), "lfo": flags & 0x0F, **banks}


def _read_banks(data, pos, size, instrument):
    """The bank list both formats share: the counts at offset 13, each bank's 34-byte head
    from pos, then 128 instruments of size bytes a bank, read by instrument()."""
    mbanks, pbanks = struct.unpack_from(">HH", data, 13)
    metas = []
    for _ in range(mbanks + pbanks):
        metas.append({"name": _cstr(data[pos:pos + 32]), "lsb": data[pos + 32], "msb": data[pos + 33]})
        pos += 34
    for meta in metas:
        meta["instruments"] = []
        for _ in range(128):
            entry = data[pos:pos + size]
            if len(entry) != size:
                raise ValueError("instrument cut off")
            meta["instruments"].append(instrument(entry))
            pos += size
    if pos != len(data):
        raise ValueError(f"{len(data) - pos} bytes after the last bank")
    return {"melodic": metas[:mbanks], "percussion": metas[mbanks:]}


def _wopn_instrument(e):
    key_on, key_off = struct.unpack_from(">hh", e, 65)
    if key_on == 0 and key_off == 0:
        return None
    offset, = struct.unpack_from(">h", e, 32)
    v = {"name": _cstr(e[:32]), "note_offset": offset, "percussion_key": e[34],
         "fb": (e[35] >> 3) & 7, "alg": e[35] & 7, "ams": (e[36] >> 4) & 3, "pms": e[36] & 7,
         "key_on_ms": key_on, "key_off_ms": key_off, "ops": [None] * 4}
    for slot in range(4):
        b = e[37 + 7 * slot:44 + 7 * slot]
        v["ops"][REGISTER_ORDER[slot]] = {
            "dt": (b[0] >> 4) & 7, "mul": b[0] & 15, "tl": b[1] & 127, "ks": b[2] >> 6, "ar": b[2] & 31,
            "am": b[3] >> 7, "dr": b[3] & 31, "sr": b[4] & 31, "sl": b[5] >> 4, "rr": b[5] & 15, "ssg": b[6] & 15}
    return v


def read_wopl(data):
    """WOPL bank, version 3: {'melodic': [bank], 'percussion': [bank]}, each bank {'name',
    'lsb', 'msb', 'instruments': [None for a blank one, or a voice]}; a voice's 'ops' are in
    bank order (carrier, modulator of each pair)."""
    if data[:11] != b"WOPL3-BANK\0":
        raise ValueError("not a WOPL bank")
    version, = struct.unpack_from("<H", data, 11)
    if version != 3:
        raise ValueError(f"version {version}")
    # Banks from offset 19, after the flags and the volume model; bit 2 of byte 39 marks a blank.
    return _read_banks(data, 19, 66, lambda e: None if e[39] & 0x04 else _wopl_instrument(e))


def _wopl_instrument(e):
    offset, = struct.unpack_from(">h", e, 32)
    v = {"name": _cstr(e[:32]), "note_offset": offset, "percussion_key": e[38], "four_op": bool(e[39] & 1),
         "fb": (e[40] >> 1) & 7, "conn": (e[40] & 1, e[41] & 1), "ops": []}
    for k in range(4):
        b = e[42 + 5 * k:47 + 5 * k]
        v["ops"].append({"am": b[0] >> 7, "vib": (b[0] >> 6) & 1, "egt": (b[0] >> 5) & 1, "ksr": (b[0] >> 4) & 1,
                         "mul": b[0] & 15, "ksl": b[1] >> 6, "tl": b[1] & 63, "ar": b[2] >> 4, "dr": b[2] & 15,
                         "sl": b[3] >> 4, "rr": b[3] & 15, "wave": b[4] & 7})
    v["key_on_ms"], v["key_off_ms"] = struct.unpack_from(">HH", e, 62)
    return v


def read_opm(text):
    """VOPM text: {number: voice} with 'name', 'lfo' (5 numbers), 'pan', 'fb', 'alg',
    'ams', 'pms', 'slot', 'ne' and 'ops' (M1, C1, M2, C2 = operators 1-4)."""
    voices, cur = {}, None
    names = {"M1": 0, "C1": 1, "M2": 2, "C2": 3}
    for line in text.splitlines():
        if not line.strip() or line.startswith("//"):
            continue
        tag, _, rest = line.partition(":")
        if tag == "@":
            num, _, name = rest.strip().partition(" ")
            cur = voices[int(num)] = {"name": name, "ops": [None] * 4}
            continue
        if cur is None:
            raise ValueError(f"line before the first voice: {line!r}")
        nums = [int(x) for x in rest.split()]
        if tag == "LFO":
            cur["lfo"] = nums
        elif tag == "CH":
            cur.update(zip(("pan", "fb", "alg", "ams", "pms", "slot", "ne"), nums))
        elif tag in names:
            if len(nums) != 11:
                raise ValueError(f"operator line with {len(nums)} numbers")
            op = dict(zip(("ar", "dr", "sr", "rr", "sl", "tl", "ks", "mul", "dt", "dt2", "ame"), nums))
            op["am"] = 1 if op.pop("ame") == 128 else 0
            cur["ops"][names[tag]] = op
        else:
            raise ValueError(f"unknown line {line!r}")
    return voices


def read_dmp(data):
    """DefleMask FM preset (file version 11): 'system', 'pms', 'fb', 'alg', 'ams' and
    'ops' with the detune as a signed number ('dt_signed') and DT2 on the YM2151."""
    if len(data) != 51 or data[0] != 0x0B or data[2] != 1:
        raise ValueError("not an FM preset of file version 11")
    v = {"system": data[1], "pms": data[3], "fb": data[4], "alg": data[5], "ams": data[6], "ops": [None] * 4}
    for slot in range(4):
        b = data[7 + 11 * slot:18 + 11 * slot]
        v["ops"][REGISTER_ORDER[slot]] = {
            "mul": b[0], "tl": b[1], "ar": b[2], "dr": b[3], "sl": b[4], "rr": b[5], "am": b[6], "ks": b[7],
            "dt_signed": (b[8] & 15) - 3, "dt2": b[8] >> 4, "sr": b[9], "ssg": b[10]}
    return v


def read_vm3(data):
    """.vm3 bank: list of voices {'program', 'name', 'connection', 'feedback', 'ops'}."""
    if data[:4] != b"FMM3":
        raise ValueError("not a vm3 bank")
    size, = struct.unpack_from(">I", data, 4)
    if size != len(data) - 8 or size % 55:
        raise ValueError("bad size")
    voices = []
    for pos in range(8, len(data), 55):
        r = data[pos:pos + 55]
        ops = []
        for k in range(4):
            b = r[27 + 7 * k:34 + 7 * k]
            ops.append({"sr": b[0] >> 4, "egt": (b[0] >> 1) & 1, "ksr": b[0] & 1, "rr": b[1] >> 4, "dr": b[1] & 15,
                        "ar": b[2] >> 4, "sl": b[2] & 15, "tl": b[3] >> 2, "ksl": b[3] & 3, "am": (b[4] >> 4) & 1,
                        "vib": b[4] & 1, "mul": b[5] >> 4, "dt": b[5] & 7, "ws": b[6] >> 3})
        voices.append({"program": r[5], "msb": r[3], "lsb": r[4], "name": r[8:24].decode("ascii").rstrip(),
                       "connection": r[26] & 7, "feedback": r[33] & 7, "ops": ops})
    return voices


def sounds_asked(mid_path):
    """What a MIDI file asks of its bank: the programs it selects and the keys it strikes
    on channel 10."""
    import mido
    programs, keys = set(), set()
    for msg in mido.MidiFile(mid_path):
        if msg.type == "program_change":
            programs.add(msg.program)
        elif msg.type == "note_on" and msg.channel == 9 and msg.velocity > 0:
            keys.add(msg.note)
    return programs, keys
