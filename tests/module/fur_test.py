#!/usr/bin/env python3
"""orvelant-cli --furnace end to end: small logs of every chip family convert, and the
module, read back by fur_reader.py, holds the systems and clocks of the log, instruments
whose fields equal the registers the log wrote, the notes at their rows, the loop as an
order jump; --furnace leaves the MIDI file as it was.

usage: fur_test.py ORVELANT_CLI
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "voices"))
import chips  # noqa: E402
import fur_reader  # noqa: E402

CLI = None
FX_PAN, FX_JUMP, FX_ROW, FX_CUT, FX_DELAY, FX_PITCH, FX_STOP = 0x08, 0x0B, 0x0D, 0xEC, 0xED, 0xE5, 0xFF
# Furnace keeps detune as 3 = none, 4-7 up, 2-0 down (its table dtTable = 7,6,5,0,1,2,3,4
# turns it into the register's 0 = none, 1-3 up, 5-7 down).
FUR_DT = {0: 3, 1: 4, 2: 5, 3: 6, 4: 7, 5: 2, 6: 1, 7: 0}


def s98(device_type, clock, cmds, loop_at=None):
    """A one-device S98 v3 log, 10 ms a sync; loop_at: offset into cmds of the loop start."""
    dump = 0x20 + 16
    loop = dump + loop_at if loop_at is not None else 0
    header = b"S983" + struct.pack("<7I", 10, 1000, 0, 0, dump, loop, 1)
    return header + struct.pack("<4I", device_type, clock, 0, 0) + bytes(cmds) + b"\xFD"


def wait(n):
    """n syncs: 0xFF is one, 0xFE takes n-2 in 7-bit groups."""
    if n == 1:
        return b"\xFF"
    v, out = n - 2, bytearray(b"\xFE")
    while True:
        out.append((v & 0x7F) | (0x80 if v > 0x7F else 0))
        v >>= 7
        if not v:
            return bytes(out)


class Case:
    def __init__(self, tmp, name, log, *options):
        self.dir = os.path.join(tmp, name)
        os.makedirs(self.dir)
        self.src = os.path.join(self.dir, name + ".s98")
        with open(self.src, "wb") as f:
            f.write(log)
        self.result = subprocess.run([CLI, "--furnace", *options, self.src], capture_output=True, text=True)
        self.fur_path = os.path.join(self.dir, name + ".fur")
        self.song = fur_reader.read_fur(self.fur_path) if os.path.exists(self.fur_path) else None

    def notes(self, ch):
        return {row: c["note"] for row, c in self.song["cells"][ch].items() if c.get("note", 180) != 180}


class FmVoices(unittest.TestCase):
    """Each FM family's two voices, set through its registers (tests/voices/chips.py)."""

    # chip, Furnace system id, instrument type, the note both voices play (from the
    # chip's frequency formula at the log's F-number and block, as Furnace numbers notes:
    # MIDI key + 48, so C-4 = 108):
    #   YM2612 7670453 Hz, F-number 0x26A block 4: 251.2 Hz, B-3 (+0.29 semitone)
    #   YM2608 7987200 Hz and YM2203 3993600 Hz: 261.5 Hz, C-4
    #   YM2151 key code 0x4A: A-4;  YM2413 F-number 0x120 block 4: 436.9 Hz, A-4
    CASES = (("YM2612", 0x83, 1, 107), ("YM2608", 0x8e, 1, 108), ("YM2203", 0x8d, 1, 108),
             ("YM2151", 0x82, 33, 117), ("YM2413", 0x89, 13, 117))

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.cases = []
        for seed, (chip, system, ins_type, note) in enumerate(cls.CASES):
            log, voices = chips.song(chip, seed)
            cls.cases.append((chip, system, ins_type, note, voices, Case(cls.tmp.name, chip, log)))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_system_and_clock(self):
        for chip, system, _, _, _, case in self.cases:
            with self.subTest(chip):
                self.assertEqual(case.result.returncode, 0, case.result.stderr)
                self.assertEqual(case.song["version"], 232)
                self.assertEqual(case.song["systems"], [system])
                self.assertEqual(case.song["flags"][0]["customClock"], str(chips.CLOCK[chip]))

    def test_notes_on_channels_one_and_two(self):
        for chip, _, _, note, _, case in self.cases:
            with self.subTest(chip):
                # The second voice's note starts 4 syncs (40 ms) after the first: row 0, 7
                # ticks in (96 Hz ticks, rows of 12); each ends 4 syncs after it starts.
                self.assertEqual(case.notes(0), {0: note})
                self.assertEqual(case.notes(1), {0: note})
                second = case.song["cells"][1][0]
                self.assertIn((FX_DELAY, 7), second["fx"])
                self.assertIn((FX_CUT, 11), second["fx"])
                self.assertIn((FX_CUT, 3), case.song["cells"][0][0]["fx"])

    def test_instrument_fields_equal_registers(self):
        for chip, _, ins_type, _, voices, case in self.cases:
            with self.subTest(chip):
                instruments = case.song["instruments"]
                self.assertEqual(len(instruments), 2)
                for k, (v, ins) in enumerate(zip(voices, instruments)):
                    self.assertEqual(ins["type"], ins_type)
                    self.assertEqual(ins["features"], ["NA", "FM", "EN"])
                    fm = ins["fm"]
                    self.assertEqual(fm["fb"], v["fb"])
                    vol = case.song["cells"][k][0]["vol"]
                    if chip == "YM2413":
                        self.check_opll(fm, v, vol)
                    else:
                        self.check_four_op(chip, fm, v, vol)

    def check_four_op(self, chip, fm, v, vol):
        self.assertEqual((fm["ops"], fm["alg"], fm["ams"], fm["fms"]), (4, v["alg"], v["ams"], v["pms"]))
        carriers = chips.CARRIERS[v["alg"]]
        loudest = min(v["ops"][k]["tl"] for k in carriers)
        # The volume column carries the loudest carrier's level: Furnace adds 127 - vol
        # to every carrier's total level.
        self.assertEqual(vol, 127 - loudest)
        for slot, k in enumerate((0, 2, 1, 3)):  # operators 1, 3, 2, 4 in the file
            op, got = v["ops"][k], fm["op"][slot]
            tl = op["tl"] - loudest if k in carriers else op["tl"]
            want = {"ar": op["ar"], "dr": op["dr"], "d2r": op["sr"], "rr": op["rr"], "sl": op["sl"], "tl": tl,
                    "rs": op["ks"], "mult": op["mul"], "dt": FUR_DT[op["dt"]], "am": op["am"],
                    "ssg": op["ssg"] if chip != "YM2151" else 0, "dt2": op["dt2"] if chip == "YM2151" else 0,
                    # KVS 2 (auto): the volume column scales carriers only; 0 would leave
                    # every note at the instrument's full level
                    "kvs": 2}
            self.assertEqual({f: got[f] for f in want}, want, f"operator {k + 1}")

    def check_opll(self, fm, v, vol):
        mod, car = v["ops"]
        self.assertEqual((fm["ops"], fm["opll_patch"]), (2, 0))  # the user patch
        # DM (modulator rectified) and DC (carrier) as Furnace's OPLL keeps them: AMS, FMS.
        self.assertEqual((fm["ams"], fm["fms"]), (mod["ws"], car["ws"]))
        self.assertEqual(vol, 15)  # register 0x30 + ch = 0x00: the loudest
        for op, got in ((mod, fm["op"][0]), (car, fm["op"][1])):
            want = {"ar": op["ar"], "dr": op["dr"], "sl": op["sl"], "rr": op["rr"], "mult": op["mul"],
                    "ksr": op["ksr"], "am": op["am"], "vib": op["vib"], "ksl": op["ksl"],
                    "ssg": op["egt"] << 3}  # EG type is bit 3 of Furnace's SSG field on the OPLL
            self.assertEqual({f: got[f] for f in want}, want)
        self.assertEqual(fm["op"][0]["tl"], mod["tl"])


class TonesAndLoop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        t = cls.tmp.name
        # SN76489 at 3579545 Hz: tone 254 is 3579545 / (32 x 254) = 440.4 Hz, A-4 (117);
        # attenuation 0 then 4: Furnace volumes 15 and 11. Notes of 50 syncs (0.5 s, four rows).
        sn = b"".join([bytes((0, 0, 0x80 | 254 & 15)), bytes((0, 0, 254 >> 4)), bytes((0, 0, 0x90)), wait(50),
                       bytes((0, 0, 0x94)), wait(50), bytes((0, 0, 0x9F)), wait(50)])
        cls.sn = Case(t, "sn", s98(16, 3579545, sn))
        # AY-3-8910 at 2000000 Hz: S98 gives the clock before the chip halves it, so
        # period 284 is 1000000 / (16 x 284) = 220.1 Hz, A-3 (105), and Furnace's clock is
        # 1000000; tone A only, level 15 then 11.
        ay = b"".join([bytes((0, 0, 284 & 255)), bytes((0, 1, 284 >> 8)), bytes((0, 7, 0x3E)), bytes((0, 8, 15)),
                       wait(50), bytes((0, 8, 11)), wait(50), bytes((0, 8, 0)), wait(50)])
        cls.ay = Case(t, "ay", s98(15, 2000000, ay))
        # YM2612: a note every 50 syncs, 40 of them (20 s); the loop starts at the 11th.
        v = chips.random_four_op(__import__("random").Random(5), "YM2612", 7)
        setup = chips.Log("YM2612")
        chips.opn_writes(setup, v, 0)
        body, loop_at = bytearray(setup.cmds), None
        for n in range(40):
            if n == 10:
                loop_at = len(body)
            body += bytes((0, 0xA4, 4 << 3 | 0x26A >> 8, 0, 0xA0, 0x6A, 0, 0x28, 0xF0)) + wait(25)
            body += bytes((0, 0x28, 0x00)) + wait(25)
        cls.loop = Case(t, "loop", s98(3, 7670453, body, loop_at))
        # YM2612, algorithm 0: a note held for a second while the driver moves operator 1
        # (a modulator) from level 20 to 40 half-way; key-on at 0x28 = 0xF0 only once.
        v = dict(chips.random_four_op(__import__("random").Random(6), "YM2612", 0))
        v["ops"] = [dict(op) for op in v["ops"]]
        v["ops"][0]["tl"] = 20
        setup = chips.Log("YM2612")
        chips.opn_writes(setup, v, 0)
        held = bytes(setup.cmds) + bytes((0, 0xA4, 4 << 3 | 0x26A >> 8, 0, 0xA0, 0x6A, 0, 0x28, 0xF0)) + wait(50)
        held += bytes((0, 0x40, 40)) + wait(50) + bytes((0, 0x28, 0x00)) + wait(50)
        cls.held = Case(t, "held", s98(3, 7670453, held))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_tone_generators(self):
        for name, case, system, ins_type, note, clock in (("sn", self.sn, 0x03, 0, 117, "3579545"),
                                                          ("ay", self.ay, 0x80, 6, 105, "1000000")):
            with self.subTest(name):
                self.assertEqual(case.result.returncode, 0, case.result.stderr)
                self.assertEqual(case.song["systems"], [system])
                self.assertEqual([i["type"] for i in case.song["instruments"]], [ins_type])
                cells = case.song["cells"][0]
                # 50 syncs = 0.5 s = 48 ticks of 96 Hz = 4 rows of 12 ticks
                self.assertEqual(case.song["flags"][0]["customClock"], clock)
                self.assertEqual(cells[0]["note"], note)
                self.assertEqual(cells[0]["vol"], 15)
                self.assertEqual(cells[4]["vol"], 11)
                self.assertEqual(cells[8]["note"], 180)  # off

    def test_loop_is_an_order_jump(self):
        song = self.loop.song
        self.assertEqual(self.loop.result.returncode, 0, self.loop.result.stderr)
        # Notes every 0.5 s = every 4 rows; 64-row patterns; the loop's note is the 11th,
        # row 40 of order 0; the song ends 20 s in, row 160, the last row of order 2.
        self.assertEqual(song["pattern_length"], 64)
        self.assertEqual(sorted(self.loop.notes(0)), list(range(0, 160, 4)))
        last = song["cells"][0][160]
        self.assertEqual(last["fx"], [(FX_ROW, 40), (FX_JUMP, 0)])

    def test_voice_change_on_a_held_note_is_legato(self):
        cells = self.held.song["cells"][0]
        # rows of 12 ticks at 96 Hz: the change comes 0.5 s in (row 4), the key-off at row 8
        self.assertEqual((cells[0]["note"], cells[0]["ins"]), (107, 0))
        # the same note with the second voice, in legato: no new attack, as on the chip
        self.assertEqual((cells[4]["note"], cells[4]["ins"]), (107, 1))
        self.assertIn((0xEA, 1), cells[4]["fx"])
        self.assertEqual(cells[8]["note"], 180)
        self.assertEqual(self.held.song["instruments"][1]["fm"]["op"][0]["tl"], 40)
        self.assertEqual(self.held.song["instruments"][0]["fm"]["op"][0]["tl"], 20)

    def test_without_loop_the_song_stops(self):
        last_row = max(self.sn.song["cells"][0])
        self.assertIn((FX_STOP, 0), self.sn.song["cells"][0][last_row]["fx"])


class Outputs(unittest.TestCase):
    def test_midi_unchanged_and_module_beside_it(self):
        with tempfile.TemporaryDirectory() as t:
            log, _ = chips.song("YM2612", 3)
            src = os.path.join(t, "a.s98")
            with open(src, "wb") as f:
                f.write(log)
            subprocess.run([CLI, src], check=True, capture_output=True)
            with open(os.path.join(t, "a.mid"), "rb") as f:
                plain = f.read()
            out = os.path.join(t, "out")
            r = subprocess.run([CLI, "--furnace", "-o", out, src], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(os.listdir(out)), ["a.fur", "a.mid"])
            with open(os.path.join(out, "a.mid"), "rb") as f:
                self.assertEqual(f.read(), plain)

    def test_help_names_the_option(self):
        r = subprocess.run([CLI, "--help"], capture_output=True, text=True)
        self.assertIn("--furnace", r.stdout + r.stderr)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
