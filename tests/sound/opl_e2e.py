"""OPL logs (YM3526, YM3812, YMF262, two YM3812s) through orvelant-cli --opl, read back
with mido: notes, drums, programs, pan, the second-port file and the WOPL bank; without
--opl the same logs give no notes.

usage: opl_e2e.py ORVELANT_CLI
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import mido

CLI = sys.argv.pop(1) if len(sys.argv) > 1 else "orvelant-cli"


class Log:
    """An S98 v3 log: 10 ms syncs, a list of devices, register writes and waits."""

    def __init__(self, *devices):
        self.devices = devices  # (type, clock)
        self.body = bytearray()

    def w(self, dev, reg, data):
        self.body += bytes([dev * 2 + (reg >> 8), reg & 0xFF, data])
        return self

    def wait(self, n):
        if n == 1:
            self.body.append(0xFF)
        else:
            v, out = n - 2, bytearray()
            while True:
                out.append((v & 0x7F) | (0x80 if v > 0x7F else 0))
                v >>= 7
                if not v:
                    break
            self.body += bytes([0xFE]) + out
        return self

    def image(self):
        dump = 0x20 + 16 * len(self.devices)
        head = b"S983" + struct.pack("<7I", 10, 1000, 0, 0, dump, 0, len(self.devices))
        entries = b"".join(struct.pack("<4I", t, c, 0, 0) for t, c in self.devices)
        return head + entries + bytes(self.body) + b"\xfd"


def voice(log, dev, bank, ch, mod_mul, car_mul, level=0):
    """Both operators of channel ch of a register bank: fast envelopes, carrier at level."""
    slot = bank << 8 | ((ch // 3) * 8 + ch % 3)
    for off, mul, tl in ((0, mod_mul, 0x10), (3, car_mul, level)):
        log.w(dev, 0x20 + slot + off, 0x20 | mul)
        log.w(dev, 0x40 + slot + off, tl)
        log.w(dev, 0x60 + slot + off, 0xF4)
        log.w(dev, 0x80 + slot + off, 0x24)


def key_on(log, dev, bank, ch, fnum, block):
    log.w(dev, bank << 8 | (0xA0 + ch), fnum & 0xFF)
    log.w(dev, bank << 8 | (0xB0 + ch), 0x20 | block << 2 | fnum >> 8)


def key_off(log, dev, bank, ch, fnum, block):
    log.w(dev, bank << 8 | (0xB0 + ch), block << 2 | fnum >> 8)


def opl2_song(dev_type):
    log = Log((dev_type, 3579545))
    log.w(0, 0x01, 0x20)
    voice(log, 0, 0, 0, 1, 1)
    voice(log, 0, 0, 1, 2, 1, level=20)
    key_on(log, 0, 0, 0, 0x244, 4)  # 69
    key_on(log, 0, 0, 1, 0x244, 4)  # multiple 1 is the smallest: 69, another voice
    log.wait(10)
    key_on(log, 0, 0, 0, 0x250, 4)  # held: a bend
    log.wait(10)
    key_off(log, 0, 0, 0, 0x250, 4)
    key_off(log, 0, 0, 1, 0x244, 4)
    log.w(0, 0x53, 0x04)  # bass drum level
    voice(log, 0, 0, 7, 1, 1)
    key_on(log, 0, 0, 7, 0x244, 4)  # channel 7 keyed before rhythm mode
    log.wait(2)
    log.w(0, 0xBD, 0x20)
    for bit in (0x10, 0x08, 0x04, 0x02, 0x01):
        log.w(0, 0xBD, 0x20 | bit).wait(5).w(0, 0xBD, 0x20).wait(5)
    key_on(log, 0, 0, 8, 0x244, 4)  # a key-on on channel 8 in rhythm mode: no note
    log.wait(10)
    return log


def convert(tmp, log, *options):
    for f in os.listdir(tmp):
        os.remove(os.path.join(tmp, f))
    src = os.path.join(tmp, "song.s98")
    with open(src, "wb") as f:
        f.write(log.image())
    p = subprocess.run([CLI, *options, "-o", tmp, src], capture_output=True, text=True)
    assert p.returncode == 0, p.stdout + p.stderr
    return sorted(os.listdir(tmp))


def messages(path):
    return list(mido.merge_tracks(mido.MidiFile(path).tracks))


def notes(msgs, channel=None):
    return [m.note for m in msgs if m.type == "note_on" and m.velocity > 0 and channel in (None, m.channel)]


def last(msgs, kind, channel, control=None):
    found = [m for m in msgs if m.type == kind and m.channel == channel and (control is None or m.control == control)]
    return found[-1] if found else None


class OplEndToEnd(unittest.TestCase):
    def setUp(self):
        self.tmp_dir = tempfile.TemporaryDirectory()
        self.tmp = self.tmp_dir.name

    def tearDown(self):
        self.tmp_dir.cleanup()

    def test_opl2_notes_bend_programs_and_drums(self):
        for dev_type, name in ((8, "YM3812"), (7, "YM3526")):
            with self.subTest(name):
                convert(self.tmp, opl2_song(dev_type), "--opl", "--program-change")
                m = messages(os.path.join(self.tmp, "song.mid"))
                self.assertEqual(notes(m, 0), [69])
                self.assertEqual(notes(m, 1), [69])
                self.assertEqual(notes(m, 7), [69], "keyed before rhythm mode, silenced by it")
                self.assertEqual(notes(m, 8), [])
                self.assertEqual(notes(m, 9), [36, 38, 45, 49, 42])
                drum = [x for x in m if x.type == "note_on" and x.channel == 9][0]
                self.assertEqual(drum.velocity, 112, "bass drum level 4 (3 dB down) as velocity")
                self.assertEqual(last(m, "control_change", 9, 11).value, 127)
                bend = last(m, "pitchwheel", 0)
                self.assertGreater(bend.pitch, 0)
                self.assertEqual(last(m, "program_change", 0).program, 0)
                self.assertEqual(last(m, "program_change", 1).program, 1)
                # Rhythm mode ends the note on channel 7 before its first drum.
                tick, ends, first_drum = 0, [], None
                for x in m:
                    tick += x.time
                    if x.type in ("note_on", "note_off") and x.channel == 7 and (x.type == "note_off" or x.velocity == 0):
                        ends.append(tick)
                    if first_drum is None and x.type == "note_on" and x.channel == 9:
                        first_drum = tick
                self.assertEqual(len(ends), 1)
                self.assertLessEqual(ends[0], first_drum)

    def test_without_the_option_opl_logs_stay_silent(self):
        for log in (opl2_song(8), ymf262_song()):
            names = convert(self.tmp, log, "--program-change")
            self.assertEqual(names, ["song.mid", "song.s98"])
            self.assertEqual(notes(messages(os.path.join(self.tmp, "song.mid"))), [])

    def test_ymf262_pairs_pan_and_the_second_port(self):
        names = convert(self.tmp, ymf262_song(), "--opl", "--voices", "wopl")
        self.assertEqual(names, ["song.mid", "song.s98", "song.wopl", "song_port2.mid", "song_port2.wopl"])
        m = messages(os.path.join(self.tmp, "song.mid"))
        self.assertEqual(notes(m, 0), [69], "one note for the four-operator pair")
        self.assertEqual(notes(m, 3), [])
        self.assertEqual(notes(m, 1), [81])
        self.assertEqual(notes(m, 10), [69], "chip channel 9")
        self.assertEqual(last(m, "control_change", 0, 10).value, 0)
        self.assertEqual(last(m, "control_change", 1, 10).value, 127)
        self.assertEqual(last(m, "program_change", 0).program, 0)
        self.assertEqual(last(m, "program_change", 1).program, 1)
        p2 = messages(os.path.join(self.tmp, "song_port2.mid"))
        self.assertEqual(notes(p2, 1), [57], "chip channel 16, multiple 0")

        with open(os.path.join(self.tmp, "song.wopl"), "rb") as f:
            bank = f.read()
        self.assertEqual(bank[:11], b"WOPL3-BANK\0")
        self.assertEqual(struct.unpack_from("<H", bank, 11)[0], 3)
        self.assertEqual(len(bank), 19 + 2 * 34 + 2 * 128 * 66)
        ins = 19 + 2 * 34
        first, second = bank[ins:ins + 66], bank[ins + 66:ins + 132]
        self.assertEqual(first[39], 0x01, "four operators")
        self.assertEqual(first[40] & 1, 1, "pair 1 connection: AM-FM")
        self.assertEqual(first[41] & 1, 0)
        self.assertEqual(struct.unpack_from(">hh", first, 32), (0, 0))
        self.assertNotEqual(struct.unpack_from(">HH", first, 62), (0, 0), "a real voice has sounding times")
        self.assertEqual(second[39], 0x00, "two operators")
        self.assertEqual(struct.unpack_from(">h", second, 32)[0], -12, "multiples 2: an octave down")
        self.assertEqual(second[42] & 15, 2, "carrier first")
        self.assertEqual(second[47] & 15, 2)
        self.assertEqual(bank[ins + 2 * 66 + 39], 0x00, "chip channel 9's voice")
        self.assertEqual(bank[ins + 3 * 66 + 39], 0x04, "blank")

    def test_ymf262_second_port_in_one_file_with_one_bank(self):
        # With --tracks the second port is named after its chip channels and its voices
        # join the song's one bank under program numbers after the first port's.
        names = convert(self.tmp, ymf262_song(), "--opl", "--tracks", "--voices", "wopl")
        self.assertEqual(names, ["song.mid", "song.s98", "song.wopl"])
        mid = mido.MidiFile(os.path.join(self.tmp, "song.mid"))
        tracks = [(t.name, [m.port for m in t if m.type == "midi_port"],
                   [m.program for m in t if m.type == "program_change"], notes(t)) for t in mid.tracks[1:]]
        self.assertEqual(tracks, [("YMF262 FM 1", [0], [0], [69]), ("YMF262 FM 2", [0], [1], [81]),
                                  ("YMF262 FM 10", [0], [2], [69]), ("YMF262 FM 17", [1], [3], [57])])
        with open(os.path.join(self.tmp, "song.wopl"), "rb") as f:
            bank = f.read()
        ins = 19 + 2 * 34
        self.assertEqual([bank[ins + n * 66 + 39] for n in range(5)], [0x01, 0x00, 0x00, 0x00, 0x04],
                         "four voices, then blanks")
        self.assertEqual(struct.unpack_from(">h", bank, ins + 3 * 66 + 32)[0], 12, "multiples 0: an octave up")

    def test_voice_bank_mode_keeps_opl_voices_in_the_vm3_bank(self):
        names = convert(self.tmp, ymf262_song(), "--opl", "--voice-bank", "--program-change")
        self.assertIn("song.vm3", names)
        with open(os.path.join(self.tmp, "song.vm3"), "rb") as f:
            vm3 = f.read()
        self.assertEqual(vm3[:4], b"FMM3")
        records = [vm3[8 + 55 * n:8 + 55 * (n + 1)] for n in range((len(vm3) - 8) // 55)]
        self.assertEqual(len(records), 4, "three voices and the end marker")
        self.assertEqual([r[26] & 7 for r in records[:3]], [6, 0, 0], "AM-FM pair, then two-operator FM")
        self.assertEqual(records[0][27 + 6] >> 3, 5, "operator 1's waveform")
        self.assertEqual(records[0][27 + 7 * 3 + 1] >> 4, 4, "operator 4's release rate")
        self.assertEqual(records[1][27 + 5] >> 4, 2, "multiple 2")

    def test_bank_formats_take_only_their_chips_voices(self):
        src = os.path.join(self.tmp, "song.s98")
        for log, options, remark in ((opl2_song(8), ["--opl", "--voices", "wopn,opm"], True),
                                     (opl2_song(8), ["--opl", "--voices", "wopn,wopl"], False)):
            with self.subTest(options):
                convert(self.tmp, log)
                p = subprocess.run([CLI, *options, "-o", self.tmp, src], capture_output=True, text=True)
                self.assertEqual(p.returncode, 0)
                names = sorted(os.listdir(self.tmp))
                self.assertNotIn("song.wopn", names)
                self.assertNotIn("song.opm", names)
                self.assertEqual("song.wopl" in names, not remark)
                self.assertEqual("fit none of the chosen bank formats" in p.stdout + p.stderr, remark)

    def test_two_ym3812s_write_a_file_each(self):
        log = Log((8, 3579545), (8, 3579545))
        for dev, block in ((0, 4), (1, 5)):
            voice(log, dev, 0, 2, 1, 1)
            key_on(log, dev, 0, 2, 0x244, block)
        log.wait(10)
        names = convert(self.tmp, log, "--opl")
        self.assertEqual(names, ["song.s98", "song_ID0_TSndYM3812.mid", "song_ID1_TSndYM3812.mid"])
        self.assertEqual(notes(messages(os.path.join(self.tmp, "song_ID0_TSndYM3812.mid")), 2), [69])
        self.assertEqual(notes(messages(os.path.join(self.tmp, "song_ID1_TSndYM3812.mid")), 2), [81])


def ymf262_song():
    log = Log((9, 14318180))
    log.w(0, 0x105, 0x01)
    log.w(0, 0x104, 0x01)  # channels 0 and 3 paired
    for slot in (0x00, 0x03, 0x08, 0x0B):
        log.w(0, 0x20 + slot, 0x21)
        log.w(0, 0x40 + slot, 0x08)
        log.w(0, 0x60 + slot, 0xF4)
    log.w(0, 0xE0, 0x05)  # operator 1: waveform 5
    log.w(0, 0x8B, 0x24)  # operator 4: sustain level 2, release 4
    log.w(0, 0xC0, 0x11)  # left, AM-FM
    log.w(0, 0xC3, 0x10)
    key_on(log, 0, 0, 0, 0x244, 4)
    voice(log, 0, 0, 1, 2, 2)
    log.w(0, 0xC1, 0x20)  # right
    key_on(log, 0, 0, 1, 0x244, 4)  # multiples 2: 81
    voice(log, 0, 1, 0, 1, 1)
    log.w(0, 0x1C0, 0x30)
    key_on(log, 0, 1, 0, 0x244, 4)
    voice(log, 0, 1, 7, 0, 0)
    log.w(0, 0x1C7, 0x30)
    key_on(log, 0, 1, 7, 0x244, 4)  # chip channel 16: second port, MIDI 2
    log.wait(20)
    return log


if __name__ == "__main__":
    unittest.main()
