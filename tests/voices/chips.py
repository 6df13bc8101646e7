"""Small S98 logs that set FM voices through each chip's registers, the voice each
one sets as the chip holds it, and the rules by which a voice goes into the formats
that cannot hold it exactly (as docs/voices.md states them)."""
import math
import random
import struct

S98_TYPE = {"YM2203": 2, "YM2612": 3, "YM2608": 4, "YM2151": 5, "YM2413": 6, "YM3812": 8, "SN76489": 16}
CLOCK = {"YM2203": 3993600, "YM2612": 7670453, "YM2608": 7987200, "YM2151": 3579545, "YM2413": 3579545,
         "YM3812": 3579545, "SN76489": 3579545}

# Carrier operators of each four-operator algorithm (algorithm order).
CARRIERS = {0: {3}, 1: {3}, 2: {3}, 3: {3}, 4: {1, 3}, 5: {1, 2, 3}, 6: {1, 2, 3}, 7: {0, 1, 2, 3}}


class Log:
    """One-device S98 version-3 log."""

    def __init__(self, chip):
        self.chip = chip
        self.cmds = bytearray()

    def w(self, addr, data, port=0):
        self.cmds += bytes((port, addr, data))

    def wait(self, n=4):
        self.cmds += b"\xFE" + bytes((n - 2,))

    def build(self):
        header = b"S983" + struct.pack("<7I", 10, 1000, 0, 0, 0x20 + 16, 0, 1)
        device = struct.pack("<4I", S98_TYPE[self.chip], CLOCK[self.chip], 0, 0)
        return header + device + bytes(self.cmds) + b"\xFD"


def octave(mul):
    return -1 if mul == 0 else int(math.log2(mul))


def random_four_op(rng, chip, alg):
    """A register-level four-operator voice: channel fields and operators in algorithm order."""
    ops = []
    for k in range(4):
        carrier = k in CARRIERS[alg]
        ops.append({"ar": rng.randint(8, 31), "dr": rng.randint(0, 31), "sr": rng.randint(0, 31),
                    "rr": rng.randint(0, 15), "sl": rng.randint(0, 15),
                    "tl": rng.randint(0, 12) if carrier else rng.randint(0, 127), "ks": rng.randint(0, 3),
                    "mul": rng.randint(0, 15), "dt": rng.randint(0, 7),
                    "dt2": rng.randint(0, 3) if chip == "YM2151" else 0, "am": rng.randint(0, 1),
                    "ssg": rng.randint(0, 15) if chip != "YM2151" else 0})
    return {"chip": chip, "alg": alg, "fb": rng.randint(0, 7), "ams": rng.randint(0, 3), "pms": rng.randint(0, 7),
            "ops": ops}


def random_opll(rng):
    """Eight user-instrument bytes of the YM2413 (registers 0x00-0x07)."""
    return [rng.randint(0, 255) for _ in range(8)]


def opll_voice(b):
    """The two-operator voice of eight OPLL user-instrument bytes."""
    def op(flags, ad, sr):
        return {"am": flags >> 7, "vib": (flags >> 6) & 1, "egt": (flags >> 5) & 1, "ksr": (flags >> 4) & 1,
                "mul": flags & 15, "ar": ad >> 4, "dr": ad & 15, "sl": sr >> 4, "rr": sr & 15}
    mod, car = op(b[0], b[4], b[6]), op(b[1], b[5], b[7])
    mod.update(ksl=b[2] >> 6, tl=b[2] & 63, ws=(b[3] >> 3) & 1)
    car.update(ksl=b[3] >> 6, tl=0, ws=(b[3] >> 4) & 1)
    return {"chip": "YM2413", "alg": 8, "fb": b[3] & 7, "ams": 0, "pms": 0, "ops": [mod, car]}


def captured(v):
    """The voice as a program keeps it: carriers at full level without key scaling and
    with a release of at least 7, no key scaling at all in algorithms 0-3; an OPLL
    carrier sounds at the channel volume, with a release of at least 7."""
    v = {**v, "ops": [dict(op) for op in v["ops"]]}
    if v["alg"] == 8:
        v["ops"][1]["rr"] = max(v["ops"][1]["rr"], 7)
        return v
    for k, op in enumerate(v["ops"]):
        if v["alg"] <= 3:
            op["ks"] = 0
        if k in CARRIERS[v["alg"]]:
            op.update(tl=0, ks=0, rr=max(op["rr"], 7))
    return v


def note_offset(v, voice_bank):
    if voice_bank:
        return 0
    return -12 * octave(min(op["mul"] for op in v["ops"]))


# ---- Writing a voice through the registers -------------------------------------------

def opn_writes(log, v, ch, port=0):
    """OPN family: operator registers (slots 1, 3, 2, 4), then 0xB0 and 0xB4."""
    for slot, k in enumerate((0, 2, 1, 3)):
        op = v["ops"][k]
        a = 4 * slot + ch
        log.w(0x30 + a, op["dt"] << 4 | op["mul"], port)
        log.w(0x40 + a, op["tl"], port)
        log.w(0x50 + a, op["ks"] << 6 | op["ar"], port)
        log.w(0x60 + a, op["am"] << 7 | op["dr"], port)
        log.w(0x70 + a, op["sr"], port)
        log.w(0x80 + a, op["sl"] << 4 | op["rr"], port)
        log.w(0x90 + a, op["ssg"], port)
    log.w(0xB0 + ch, v["fb"] << 3 | v["alg"], port)
    log.w(0xB4 + ch, 0xC0 | v["ams"] << 4 | v["pms"], port)


def opn_note(log, ch, block=4, fnum=0x26A, port=0):
    log.w(0xA4 + ch, block << 3 | fnum >> 8, port)
    log.w(0xA0 + ch, fnum & 0xFF, port)
    log.w(0x28, 0xF0 | ch | port << 2)
    log.wait()
    log.w(0x28, ch | port << 2)
    log.wait()


def opm_writes(log, v, ch):
    """OPM: 0x20 (both sides on), 0x38, operator registers (slots M1, M2, C1, C2)."""
    log.w(0x20 + ch, 0xC0 | v["fb"] << 3 | v["alg"])
    log.w(0x38 + ch, v["pms"] << 4 | v["ams"])
    for slot, k in enumerate((0, 2, 1, 3)):
        op = v["ops"][k]
        a = 8 * slot + ch
        log.w(0x40 + a, op["dt"] << 4 | op["mul"])
        log.w(0x60 + a, op["tl"])
        log.w(0x80 + a, op["ks"] << 6 | op["ar"])
        log.w(0xA0 + a, op["am"] << 7 | op["dr"])
        log.w(0xC0 + a, op["dt2"] << 6 | op["sr"])
        log.w(0xE0 + a, op["sl"] << 4 | op["rr"])


def opm_note(log, ch, key_code=0x4A):
    log.w(0x28 + ch, key_code)
    log.w(0x30 + ch, 0)
    log.w(0x08, 0x78 | ch)
    log.wait()
    log.w(0x08, ch)
    log.wait()


def opll_note(log, ch, block=4, fnum=0x120):
    log.w(0x30 + ch, 0x00)  # user instrument, loudest
    log.w(0x10 + ch, fnum & 0xFF)
    log.w(0x20 + ch, 0x10 | block << 1 | fnum >> 8)
    log.wait()
    log.w(0x20 + ch, block << 1 | fnum >> 8)
    log.wait()


def song(chip, seed):
    """A log playing two voices, one note each, and the two voices as the chip holds them."""
    rng = random.Random(seed)
    log = Log(chip)
    voices = []
    if chip == "YM2413":
        log.w(0x0E, 0x00)
        for ch in range(2):
            b = random_opll(rng)
            for i, x in enumerate(b):
                log.w(i, x)
            opll_note(log, ch)
            voices.append(opll_voice(b))
        return log.build(), voices
    for ch, alg in enumerate(rng.sample((0, 1, 2, 3, 4, 6, 7), 2)):
        v = random_four_op(rng, chip, alg)
        if chip == "YM2151":
            opm_writes(log, v, ch)
            opm_note(log, ch)
        else:
            opn_writes(log, v, ch)
            opn_note(log, ch)
        voices.append(v)
    return log.build(), voices


# ---- The conversion rules ------------------------------------------------------------

OPLL_MULTIPLE = (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15)
SILENT = {"ar": 31, "dr": 0, "sr": 0, "rr": 15, "sl": 0, "tl": 127, "ks": 0, "mul": 1, "dt": 0, "dt2": 0, "am": 0,
          "ssg": 0}
DT2_FACTOR = (1.0, 1.41, 1.57, 1.73)


def four_op(v):
    """Two-operator voices: algorithm 4, modulator on operator 1, carrier on 2, 3 and 4
    silent; OPLL rates doubled (15 -> 31), percussive envelopes fall on at 2 x RR,
    KSR -> KS, multiples 11, 13, 14 -> 10, 12, 15, tremolo -> AMS 2, vibrato -> PMS 4."""
    if v["alg"] != 8:
        return v

    def rate(r):
        return 31 if r == 15 else 2 * r

    def op(o):
        return {"ar": rate(o["ar"]), "dr": rate(o["dr"]), "sr": 0 if o["egt"] else 2 * o["rr"],
                "rr": o["rr"], "sl": o["sl"], "tl": o["tl"], "ks": o["ksr"], "mul": OPLL_MULTIPLE[o["mul"]],
                "dt": 0, "dt2": 0, "am": o["am"], "ssg": 0}
    mod, car = v["ops"]
    return {**v, "alg": 4, "ams": 2 if mod["am"] or car["am"] else 0, "pms": 4 if mod["vib"] or car["vib"] else 0,
            "ops": [op(mod), op(car), dict(SILENT), dict(SILENT)]}


def opn_form(v):
    """four_op, and an OPM DT2 folded into the multiple nearest in pitch."""
    v = four_op(v)
    ops = []
    for o in v["ops"]:
        o = dict(o)
        if o["dt2"]:
            target = (o["mul"] or 0.5) * DT2_FACTOR[o["dt2"]]
            o["mul"] = min(range(16), key=lambda m: abs(math.log2((m or 0.5) / target)))
        o["dt2"] = 0
        ops.append(o)
    return {**v, "ops": ops}


def signed_detune(dt):
    return -(dt & 3) if dt & 4 else dt & 3
