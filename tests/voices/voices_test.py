#!/usr/bin/env python3
"""orvelant-cli --voices end to end: small logs for every FM chip convert, each bank
file is read back by the readers of banks.py, and every field of every voice equals
the voice set through the chip's registers (the .vm3 of a voice-bank run is a second
witness); note offsets, bank numbers, names, and the usage and failure paths. The WOPN
and WOPL banks hold a sound for every program and drum key the MIDI file plays.

usage: voices_test.py ORVELANT_CLI
"""
import os
import random
import subprocess
import sys
import tempfile
import unittest

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import banks  # noqa: E402
import chips  # noqa: E402

CLI = None
FM_CHIPS = ("YM2612", "YM2608", "YM2203", "YM2151", "YM2413")
OPN_FIELDS = ("ar", "dr", "sr", "rr", "sl", "tl", "ks", "mul", "dt", "am", "ssg")
OPM_FIELDS = ("ar", "dr", "sr", "rr", "sl", "tl", "ks", "mul", "dt", "dt2", "am")


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True)


def programs(mid_path):
    """Program changes in order, each with the bank select (MSB, LSB) sent before it."""
    out, bank = [], {}
    for msg in mido.merge_tracks(mido.MidiFile(mid_path).tracks):
        if msg.type == "control_change" and msg.control in (0, 32):
            bank[(msg.channel, msg.control)] = msg.value
        elif msg.type == "program_change":
            out.append((msg.program, bank.get((msg.channel, 0)), bank.get((msg.channel, 32))))
    return out


class Converted:
    """One log converted with --voices wopn,opm,dmp into a folder of its own."""

    def __init__(self, tmp, name, log, *options):
        self.dir = os.path.join(tmp, name + "_" + "_".join(o.strip("-") for o in options))
        os.makedirs(self.dir)
        src = os.path.join(self.dir, name + ".s98")
        with open(src, "wb") as f:
            f.write(log)
        self.result = run("--voices", "wopn,opm,dmp", *options, "-o", self.dir, src)
        self.base = os.path.join(self.dir, name)

    def read(self, ext):
        with open(self.base + ext, "rb") as f:
            return f.read()

    def dmp(self, n):
        with open(f"{self.base}_voices/{n:03d}.dmp", "rb") as f:
            return banks.read_dmp(f.read())


class RoundTrip(unittest.TestCase):
    """Every chip's voices through every format, outside and in voice-bank mode."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.cases = []
        for seed, chip in enumerate(FM_CHIPS):
            log, voices = chips.song(chip, seed)
            for options in ((), ("--voice-bank",)):
                conv = Converted(cls.tmp.name, chip.lower(), log, *options)
                cls.cases.append((chip, options, [chips.captured(v) for v in voices], conv))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def each(self, check):
        """check(chip, voice_bank, voices, conv) for every converted log."""
        for chip, options, voices, conv in self.cases:
            with self.subTest(chip=chip, options=options):
                self.assertEqual(conv.result.returncode, 0, conv.result.stdout + conv.result.stderr)
                check(chip, bool(options), voices, conv)

    def test_midi_selects_every_voice_once_in_order(self):
        self.each(self.check_midi_selects_every_voice_once_in_order)

    def check_midi_selects_every_voice_once_in_order(self, chip, voice_bank, voices, conv):
        progs = programs(conv.base + ".mid")
        self.assertEqual([p for p, _, _ in progs], list(range(len(voices))))
        for _, msb, lsb in progs:
            self.assertEqual((msb, lsb), (124, 1) if voice_bank else (None, None))

    def test_wopn(self):
        self.each(self.check_wopn)

    def check_wopn(self, chip, voice_bank, voices, conv):
        bank = banks.read_wopn(conv.read(".wopn"))
        self.assertEqual(bank["opna"], chip in ("YM2608", "YM2203"))
        self.assertEqual(len(bank["melodic"]), 1)
        self.assertEqual(len(bank["percussion"]), 1)
        self.assertTrue(all(i is None for i in bank["percussion"][0]["instruments"]))
        melodic = bank["melodic"][0]
        self.assertEqual(melodic["name"], chip.lower())
        self.assertEqual((melodic["msb"], melodic["lsb"]), (124, 1) if voice_bank else (0, 0))
        instruments = melodic["instruments"]
        self.assertTrue(all(i is None for i in instruments[len(voices):]))
        for n, v in enumerate(voices):
            got, want = instruments[n], chips.opn_form(v)
            self.assertIsNotNone(got, f"instrument {n} is blank")
            self.assertEqual(got["name"], f"{chip.lower()} {n}")
            self.assertEqual(got["note_offset"], chips.note_offset(v, voice_bank))
            for key in ("fb", "alg", "ams", "pms"):
                self.assertEqual(got[key], want[key], f"voice {n} {key}")
            for k in range(4):
                for key in OPN_FIELDS:
                    self.assertEqual(got["ops"][k][key], want["ops"][k][key], f"voice {n} op {k + 1} {key}")

    def test_opm(self):
        self.each(self.check_opm)

    def check_opm(self, chip, voice_bank, voices, conv):
        text = banks.read_opm(conv.read(".opm").decode("utf-8"))
        self.assertEqual(sorted(text), list(range(len(voices))))
        for n, v in enumerate(voices):
            got, want = text[n], chips.four_op(v)
            self.assertEqual(got["name"], f"{chip.lower()} {n}")
            self.assertEqual((got["pan"], got["slot"], got["ne"]), (64, 120, 0))
            for key in ("fb", "alg", "ams", "pms"):
                self.assertEqual(got[key], want[key], f"voice {n} {key}")
            for k in range(4):
                for key in OPM_FIELDS:
                    self.assertEqual(got["ops"][k][key], want["ops"][k][key], f"voice {n} op {k + 1} {key}")

    def test_dmp(self):
        self.each(self.check_dmp)

    def check_dmp(self, chip, voice_bank, voices, conv):
        # The presets and the record of what the run wrote there.
        self.assertEqual(sorted(os.listdir(conv.base + "_voices")),
                         [".orvelant-written"] + [f"{n:03d}.dmp" for n in range(len(voices))])
        for n, v in enumerate(voices):
            got = conv.dmp(n)
            opm = chip == "YM2151"
            want = chips.four_op(v) if opm else chips.opn_form(v)
            self.assertEqual(got["system"], 0x08 if opm else 0x02)
            for key in ("fb", "alg", "ams", "pms"):
                self.assertEqual(got[key], want[key], f"voice {n} {key}")
            for k in range(4):
                g, w = got["ops"][k], want["ops"][k]
                for key in ("ar", "dr", "sr", "rr", "sl", "tl", "ks", "mul", "am", "ssg", "dt2"):
                    self.assertEqual(g[key], w[key], f"voice {n} op {k + 1} {key}")
                self.assertEqual(g["dt_signed"], chips.signed_detune(w["dt"]), f"voice {n} op {k + 1} dt")

    def test_vm3_witness(self):
        """The .vm3 of the voice-bank run holds the same voices where it holds the field."""
        self.each(self.check_vm3_witness)

    def check_vm3_witness(self, chip, voice_bank, voices, conv):
        if not voice_bank:
            return
        vm3 = banks.read_vm3(conv.read(".vm3"))
        self.assertEqual(len(vm3), len(voices) + 1)  # and the end mark
        for n, v in enumerate(voices):
            got = vm3[n]
            self.assertEqual(got["program"], n)
            self.assertEqual(got["feedback"], v["fb"])
            if v["alg"] == 8:
                for k in range(2):
                    for key in ("ar", "dr", "sl", "rr", "tl", "ksl", "mul", "ksr", "egt", "am", "vib", "ws"):
                        self.assertEqual(got["ops"][k][key], v["ops"][k][key], f"voice {n} op {k + 1} {key}")
                continue
            for k in range(4):
                g, w = got["ops"][k], v["ops"][k]
                for key in ("mul", "dt", "rr", "sl", "am"):
                    self.assertEqual(g[key], w[key], f"voice {n} op {k + 1} {key}")
                self.assertEqual(g["ar"], w["ar"] >> 1, f"voice {n} op {k + 1} ar")


class NoteOffset(unittest.TestCase):
    """A YM2612 voice's smallest multiple raises the MIDI notes by octaves; the WOPN
    note offset takes them back to the pitch of the F-number."""

    CASES = (  # multiples of operators 1-4, offset
        ((2, 3, 2, 3), -12),
        ((3, 2, 5, 7), -12),
        ((1, 15, 4, 2), 0),
        ((0, 5, 1, 1), 12),
        ((4, 8, 6, 5), -24),
        ((15, 8, 12, 9), -36),
    )

    def test_offsets(self):
        fnum, block = 0x26A, 4
        clock = chips.CLOCK["YM2612"]
        # The note of the F-number itself, multiple 1.
        base = round(12 * __import__("math").log2(clock * fnum / 144 / 2 ** (21 - block) / 440) + 69)
        with tempfile.TemporaryDirectory() as tmp:
            for muls, offset in self.CASES:
                with self.subTest(multiples=muls):
                    log = chips.Log("YM2612")
                    v = chips.random_four_op(__import__("random").Random(1), "YM2612", 7)
                    for op, m in zip(v["ops"], muls):
                        op["mul"] = m
                    chips.opn_writes(log, v, 0)
                    chips.opn_note(log, 0, block, fnum)
                    conv = Converted(tmp, "m" + "_".join(map(str, muls)), log.build())
                    self.assertEqual(conv.result.returncode, 0, conv.result.stderr)
                    inst = banks.read_wopn(conv.read(".wopn"))["melodic"][0]["instruments"][0]
                    self.assertEqual(inst["note_offset"], offset)
                    notes = [m.note for m in mido.merge_tracks(mido.MidiFile(conv.base + ".mid").tracks) if m.type == "note_on"]
                    self.assertEqual(notes, [base - offset])


def psg_rhythm_song():
    """YM2608: an FM note, SSG A tone, B noise, C tone and noise, the six rhythm sounds."""
    log = chips.Log("YM2608")
    chips.opn_writes(log, chips.random_four_op(random.Random(3), "YM2608", 4), 0)
    # SSG periods, noise period 5, mixer (active low): tone A and C, noise B and C; full levels.
    for reg, x in ((0x00, 0x00), (0x01, 0x01), (0x02, 0x80), (0x03, 0x00), (0x04, 0x40), (0x05, 0x00),
                   (0x06, 5), (0x07, 0x0A), (0x08, 15), (0x09, 15), (0x0A, 15)):
        log.w(reg, x)
    # Rhythm: total level, each sound on both sides at full level, all six struck.
    log.w(0x11, 0x3F)
    for reg in range(0x18, 0x1E):
        log.w(reg, 0xDF)
    log.w(0x10, 0x3F)
    chips.opn_note(log, 0)
    for reg in (0x08, 0x09, 0x0A):
        log.w(reg, 0)
    log.wait()
    return log.build()


def opl_rhythm_song():
    """YM3812: a two-operator note on channel 1, then the five rhythm-mode drums at once."""
    log = chips.Log("YM3812")
    for reg, x in ((0x01, 0x20), (0x20, 0x01), (0x23, 0x01), (0x40, 0x10), (0x43, 0x00), (0x60, 0xF4),
                   (0x63, 0xF4), (0x80, 0x24), (0x83, 0x24), (0xC0, 0x04), (0xA0, 0x44), (0xB0, 0x32)):
        log.w(reg, x)
    log.wait()
    log.w(0xBD, 0x20)
    log.w(0xBD, 0x3F)
    log.wait()
    log.w(0xBD, 0x20)
    log.wait()
    return log.build()


# Stand-ins in the WOPN form (operators 1-4 as (multiple, level)): a square of odd
# harmonics (modulator x2 into carrier x1), noise (full feedback), and both at once.
SQUARE_OPS = [(2, 34), (1, 0), (1, 127), (1, 127)]
NOISE_OPS = [(1, 0), (1, 0), (1, 127), (1, 127)]
TONE_NOISE_OPS = [(1, 0), (1, 3), (2, 34), (1, 3)]


class EveryNoteHasASound(unittest.TestCase):
    """Every program the MIDI file selects and every key it strikes on channel 10 has an
    instrument in the bank; the stand-ins are the designed ones."""

    def convert(self, name, log, *options):
        out = os.path.join(self.tmp.name, name + "".join(options))
        os.makedirs(out)
        src = os.path.join(out, name + ".s98")
        with open(src, "wb") as f:
            f.write(log)
        r = run(*options, "-o", out, src)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        base = os.path.join(out, name)
        wopl = "wopl" in options[options.index("--voices") + 1]
        with open(base + (".wopl" if wopl else ".wopn"), "rb") as f:
            bank = (banks.read_wopl if wopl else banks.read_wopn)(f.read())
        progs, keys = banks.sounds_asked(base + ".mid")
        melodic, drums = bank["melodic"][0]["instruments"], bank["percussion"][0]["instruments"]
        for p in progs:
            self.assertIsNotNone(melodic[p], f"program {p}")
        for k in keys:
            self.assertIsNotNone(drums[k], f"drum key {k}")
            self.assertNotEqual(drums[k]["percussion_key"], 0, f"drum key {k} has no fixed note")
        self.assertEqual([n for n, i in enumerate(drums) if i is not None], sorted(keys), "drums nobody strikes")
        return progs, keys, melodic, drums

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_tone_generators_and_rhythm(self):
        """(options, programs the MIDI file selects, stand-in shapes by program)"""
        for options, want_progs, shapes in (
                # B, noise only, has no pitch to play: no note, no program (a drum with --drums).
                ((), {0, 77, 80}, {80: SQUARE_OPS, 77: TONE_NOISE_OPS}),
                (("--drums",), {0, 77, 80}, {80: SQUARE_OPS, 77: TONE_NOISE_OPS}),
                (("--voice-bank",), {0, 1, 2, 3}, {1: SQUARE_OPS, 2: NOISE_OPS, 3: TONE_NOISE_OPS})):
            with self.subTest(options=options):
                progs, keys, melodic, drums = self.convert("opna", psg_rhythm_song(), "--voices", "wopn", *options)
                self.assertEqual(progs, want_progs)
                self.assertEqual(keys, {36, 37, 38, 42, 47, 51})
                for p, ops in shapes.items():
                    got = melodic[p]
                    self.assertEqual([(op["mul"], op["tl"]) for op in got["ops"]], ops, f"program {p}")
                    self.assertEqual((got["alg"], got["fb"]), (4, 0 if ops is SQUARE_OPS else 7), f"program {p}")
                    self.assertEqual(got["note_offset"], 0, "the carrier sounds the note itself")
                    self.assertEqual([op["sl"] for op in got["ops"][:2]], [0, 0], "a tone generator holds")
                    self.assertEqual([op["rr"] for op in got["ops"][:2]], [15, 15], "and stops at once")
                if not options:
                    self.assertEqual([melodic[p]["name"] for p in (77, 80)], ["PSG tone+noise", "PSG square"])
                self.assertEqual({k: (drums[k]["name"], drums[k]["percussion_key"]) for k in keys},
                                 {36: ("kick 36", 33), 37: ("side stick 37", 72), 38: ("snare 38", 62),
                                  42: ("closed hi-hat 42", 72), 47: ("tom 47", 52), 51: ("ride 51", 72)})
                # The kick: OPL decay 12 and 8 doubled, falling on after the key-off at 2 x RR.
                kick = drums[36]["ops"]
                self.assertEqual([(op["ar"], op["dr"], op["sl"], op["sr"], op["rr"]) for op in kick[:2]],
                                 [(31, 24, 15, 24, 12), (31, 16, 15, 16, 8)])

    def test_opl_rhythm_in_wopl(self):
        progs, keys, melodic, drums = self.convert("opl", opl_rhythm_song(), "--opl", "--voices", "wopl")
        self.assertEqual(progs, {0})
        self.assertEqual(keys, {36, 38, 42, 45, 49})
        self.assertEqual({k: drums[k]["percussion_key"] for k in keys}, {36: 33, 38: 62, 42: 72, 45: 48, 49: 72})
        crash = drums[49]
        self.assertFalse(crash["four_op"])
        self.assertEqual(crash["fb"], 7)
        # Bank order carrier, modulator: noise (full feedback, x15) into a x8 carrier, falling at rate 6.
        self.assertEqual([(op["mul"], op["tl"], op["dr"], op["sl"], op["rr"], op["egt"]) for op in crash["ops"][:2]],
                         [(8, 0, 6, 15, 6, 0), (15, 0, 0, 0, 15, 1)])


class Paths(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        log, _ = chips.song("YM2612", 7)
        self.src = os.path.join(self.tmp.name, "song.s98")
        with open(self.src, "wb") as f:
            f.write(log)

    def test_bad_format_lists_is_usage_error(self):
        for arg in ("wopn,vgi", "", "WOPN", "opm,", "tfi"):
            with self.subTest(arg=arg):
                r = run("--voices", arg, self.src)
                self.assertEqual(r.returncode, 2)
                self.assertIn("wopn, opm, dmp", r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "song.mid")))

    def test_each_format_alone(self):
        for fmt, written in (("wopn", ["song.wopn"]), ("opm", ["song.opm"]), ("dmp", ["song_voices"])):
            with self.subTest(fmt=fmt):
                out = os.path.join(self.tmp.name, fmt)
                os.mkdir(out)
                r = run("--voices", fmt, "-o", out, self.src)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(os.listdir(out)), sorted(["song.mid"] + written))

    def test_voices_switch_program_changes_on(self):
        out = os.path.join(self.tmp.name, "out")
        os.mkdir(out)
        self.assertEqual(run("--voices", "opm", "-o", out, self.src).returncode, 0)
        plain = os.path.join(self.tmp.name, "plain")
        os.mkdir(plain)
        self.assertEqual(run("--program-change", "-o", plain, self.src).returncode, 0)
        with open(os.path.join(out, "song.mid"), "rb") as a, open(os.path.join(plain, "song.mid"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_long_names_cut_at_a_character(self):
        """Names hold 31 bytes: a long song name is cut before a whole character and the
        voice number stays."""
        song = "とても長い曲の名前です"  # 33 bytes in UTF-8
        src = os.path.join(self.tmp.name, song + ".s98")
        with open(self.src, "rb") as f, open(src, "wb") as g:
            g.write(f.read())
        out = os.path.join(self.tmp.name, "names")
        os.mkdir(out)
        self.assertEqual(run("--voices", "wopn,opm", "-o", out, src).returncode, 0)
        with open(os.path.join(out, song + ".wopn"), "rb") as f:
            melodic = banks.read_wopn(f.read())["melodic"][0]
        self.assertEqual(melodic["name"], song[:10])  # 30 bytes
        self.assertEqual(melodic["instruments"][0]["name"], song[:9] + " 0")
        self.assertEqual(melodic["instruments"][1]["name"], song[:9] + " 1")
        with open(os.path.join(out, song + ".opm"), encoding="utf-8") as f:
            self.assertEqual(banks.read_opm(f.read())[1]["name"], song[:9] + " 1")

    def test_tone_generator_presets_in_voice_bank_mode(self):
        """In voice-bank mode a PSG plays preset FM voices: they go into the bank as the
        programs the MIDI file selects; outside it the PSG has no voice, and the line
        says that no bank was written."""
        log = chips.Log("SN76489")
        log.w(0, 0x8F)
        log.w(0, 0x01)
        log.w(0, 0x90)
        log.wait()
        src = os.path.join(self.tmp.name, "psg.s98")
        with open(src, "wb") as f:
            f.write(log.build())
        for options, count in (((), 0), (("--voice-bank",), 1)):
            with self.subTest(options=options):
                out = os.path.join(self.tmp.name, "psg" + "".join(options))
                os.mkdir(out)
                r = run("--voices", "wopn,opm,dmp", *options, "-o", out, src)
                self.assertEqual(r.returncode, 0, r.stderr)
                progs = [p for p, _, _ in programs(os.path.join(out, "psg.mid"))]
                if count == 0:
                    self.assertEqual(os.listdir(out), ["psg.mid"])
                    self.assertIn("no FM voice in psg.mid: no bank written", r.stdout)
                    self.assertEqual(set(progs), {80})
                    continue
                with open(os.path.join(out, "psg.wopn"), "rb") as f:
                    melodic = banks.read_wopn(f.read())["melodic"][0]
                voices = [i for i in melodic["instruments"] if i is not None]
                self.assertEqual(len(voices), count)
                self.assertEqual(sorted(set(progs)), list(range(count)))
                # A two-operator preset: algorithm 4, operators 3 and 4 silent.
                self.assertEqual(voices[0]["alg"], 4)
                self.assertEqual([op["tl"] for op in voices[0]["ops"][2:]], [127, 127])

    def test_unwritable_bank_fails_the_run(self):
        out = os.path.join(self.tmp.name, "blocked")
        os.makedirs(os.path.join(out, "song.wopn"))  # a folder where the bank would go
        r = run("--voices", "wopn", "-o", out, self.src)
        self.assertEqual(r.returncode, 1)
        self.assertIn("song.wopn", r.stdout + r.stderr)

    def test_unwritable_bank_leaves_nothing(self):
        out = os.path.join(self.tmp.name, "blocked")
        os.makedirs(os.path.join(out, "song.wopn"))
        run("--voices", "wopn", "-o", out, self.src)
        self.assertEqual(os.listdir(out), ["song.wopn"])


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
