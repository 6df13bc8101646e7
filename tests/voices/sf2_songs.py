#!/usr/bin/env python3
"""orvelant-cli --voices sf2 end to end on small generated logs of every chip: song.sf2
beside song.mid, read back by libInstPatch with a preset for every program in the bank
the MIDI file selects (0, or 124 in voice-bank mode) and a drum for every key struck on
channel 10 (a kit in bank 128); FluidSynth gives sound on every channel with notes;
Polyphone loads and saves it as it was; no font without FM voices, and the run's line
says so; sf2 in a list with the other formats, and through the one-step VGM route.

usage: sf2_songs.py ORVELANT_CLI SF2_CHECK
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chips  # noqa: E402
import sf2_read  # noqa: E402
import voices_test  # noqa: E402

CLI = SF2_CHECK = None
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True)


class Songs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def convert(self, name, log, *options, formats="sf2"):
        out = os.path.join(self.tmp.name, name + "".join(options) + formats.replace(",", "_"))
        os.makedirs(out)
        src = os.path.join(out, name + ".s98")
        with open(src, "wb") as f:
            f.write(log)
        r = run("--voices", formats, *options, "-o", out, src)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r, os.path.join(out, name)

    def check(self, base, bank):
        """The font beside base.mid holds all it asks for and plays every channel."""
        self.assertTrue(os.path.exists(base + ".sf2"), base)
        font = sf2_read.dump(SF2_CHECK, base + ".sf2")
        want = sf2_read.asked(base + ".mid")
        self.assertEqual(sf2_read.missing(font, want), [])
        self.assertEqual({b for b, _ in font["presets"]} - {128}, {bank})
        self.assertEqual(font["count"], len(font["samples"]))
        for s in font["samples"]:
            start, end = s["loop"]
            if (start, end) != (0, s["points"]):  # a loop (the drums' hits have none)
                self.assertGreaterEqual(start, 8, s)
                self.assertLessEqual(end + 8, s["points"], s)
                self.assertGreaterEqual(end - start, 32, s)
        peaks = sf2_read.channels(SF2_CHECK, base + ".sf2", base + ".mid")
        for ch in want["channels"] - want["muted"]:
            self.assertGreater(peaks[ch], sf2_read.SOUND_PEAK, f"channel {ch + 1} is silent")
        return font, want

    def test_every_fm_chip(self):
        for seed, chip in enumerate(voices_test.FM_CHIPS):
            for options in ((), ("--voice-bank",)):
                with self.subTest(chip=chip, options=options):
                    log, voices = chips.song(chip, seed)
                    r, base = self.convert(chip.lower(), log, *options)
                    self.assertIn(os.path.basename(base) + ".sf2", r.stdout)
                    font, want = self.check(base, 124 if options else 0)
                    self.assertEqual({p for _, p in want["programs"]}, {0, 1})
                    # Presets are named after the part that first plays them: voice 0 on
                    # the chip's first channel, voice 1 on its second.
                    bank = 124 if options else 0
                    self.assertEqual([font["presets"][(bank, p)]["name"] for p in (0, 1)],
                                     [f"{chip} FM 1", f"{chip} FM 2"])
                    # A sample per octave the program plays in, each zone one note at a time.
                    for (bank, program), preset in font["presets"].items():
                        self.assertEqual([z["exclusive"] for z in preset["zones"]], [1] * len(preset["zones"]))

    def test_tone_generators_rhythm_and_drums(self):
        for options in ((), ("--drums",), ("--voice-bank",)):
            with self.subTest(options=options):
                _, base = self.convert("opna", voices_test.psg_rhythm_song(), *options)
                font, want = self.check(base, 124 if options == ("--voice-bank",) else 0)
                self.assertEqual(want["keys"], {36, 37, 38, 42, 47, 51})
                kit = font["presets"][(128, 0)]["zones"]
                self.assertEqual(sorted(z["keys"][0] for z in kit), [36, 37, 38, 42, 47, 51])
                for z in kit:
                    self.assertEqual(z["keys"][0], z["keys"][1])
                    self.assertEqual(z["exclusive"], -1, "drums ring together")
                if not options:
                    self.assertEqual([font["presets"][(0, p)]["name"] for p in (77, 80)],
                                     ["PSG tone+noise", "PSG square"])

    def test_opl_rhythm_and_the_second_port(self):
        _, base = self.convert("opl", voices_test.opl_rhythm_song(), "--opl")
        font, want = self.check(base, 0)
        self.assertEqual(want["keys"], {36, 38, 42, 45, 49})
        # OPL voices are sampled at the chip's own rate.
        self.assertEqual({s["rate"] for s in font["samples"]}, {49716})
        # A YMF262 with a four-operator voice and a note on its second port: a font per
        # file, or with --tracks one for the one file (its second port's voice included).
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sound"))
        import opl_e2e  # noqa: E402 (reads no argument once ours are taken)
        log = opl_e2e.ymf262_song().image()
        _, base = self.convert("opl3", log, "--opl")
        self.assertEqual(sorted(sf2_read.dump(SF2_CHECK, base + ".sf2")["presets"]), [(0, 0), (0, 1), (0, 2)])
        self.check(base + "_port2", 0)
        _, base = self.convert("opl3", log, "--opl", "--tracks")
        self.assertFalse(os.path.exists(base + "_port2.sf2"))
        font = sf2_read.dump(SF2_CHECK, base + ".sf2")
        self.assertEqual(sorted(font["presets"]), [(0, 0), (0, 1), (0, 2), (0, 3)])
        self.assertEqual(sf2_read.missing(font, sf2_read.asked(base + ".mid")), [])

    def test_formats_together_and_the_vgm_route(self):
        log, _ = chips.song("YM2612", 3)
        r, base = self.convert("md", log, formats="wopn,sf2,opm")
        for ext in (".mid", ".wopn", ".opm", ".sf2"):
            self.assertTrue(os.path.exists(base + ext), ext)
        out = os.path.join(self.tmp.name, "vgm")
        os.makedirs(out)
        r = run("--program-change", "--voices", "sf2", "-o", out, os.path.join(SOURCE, "examples", "md_demo.vgm"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.check(os.path.join(out, "md_demo"), 0)

    def test_no_voices_no_font(self):
        """A MIDI file without FM voices (tone generators alone) gets no font, and its line
        says so as for the other banks."""
        log = chips.Log("SN76489")
        for b in (0x80 | 0x0E, 0x0F, 0x90):  # channel 1: period 0xFE, full volume
            log.w(0, b)
        log.wait(100)
        r, base = self.convert("psg", log.build())
        self.assertFalse(os.path.exists(base + ".sf2"))
        self.assertIn("no FM voice in psg.mid: no bank written", r.stdout)

    def test_usage_names_sf2(self):
        r = run("--voices", "sf3", "x.s98")
        self.assertEqual(r.returncode, 2)
        self.assertIn("wopn, opm, dmp, wopl, sf2", r.stderr)

    def test_polyphone_loads_and_saves_it(self):
        _, base = self.convert("opna", voices_test.psg_rhythm_song(), "--drums")
        try:
            saved = sf2_read.polyphone_resave(base + ".sf2", self.tmp.name)
        except ValueError as e:
            self.fail(str(e))
        if saved is None:
            self.skipTest("polyphone is not installed")
        ours, theirs = sf2_read.dump(SF2_CHECK, base + ".sf2"), sf2_read.dump(SF2_CHECK, saved)
        self.assertEqual(sorted(ours["presets"]), sorted(theirs["presets"]))
        key = lambda s: s["name"]  # noqa: E731
        self.assertEqual(sorted(ours["samples"], key=key), sorted(theirs["samples"], key=key),
                         "Polyphone changed no sample, loop or tuning")
        for p, preset in ours["presets"].items():
            self.assertEqual(sorted(z["keys"] for z in preset["zones"]),
                             sorted(z["keys"] for z in theirs["presets"][p]["zones"]), p)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    SF2_CHECK = sys.argv.pop(1)
    voices_test.CLI = CLI
    unittest.main(verbosity=2)
