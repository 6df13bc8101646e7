#!/usr/bin/env python3
"""orvelant-cli --tracks, --loop-markers and VGM input, pellion-cli --loop: end to end
on small logs, read back with mido and an S98 reader of the test's own.

usage: tracks_test.py ORVELANT_CLI PELLION_CLI MAKE_EXAMPLE_PY
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

here = os.path.dirname(os.path.abspath(__file__))
orvelant, pellion, maker_path = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(maker_path)))
sys.path.insert(0, here)
import make_example as maker  # noqa: E402
from midi_events import absolute, channel_events, compare_tracks, metas, track_names  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vgm_files import read_s98, vgm, wait  # noqa: E402,F401
from checks import check, failures  # noqa: E402


def run(*args):
    """Runs a command line; the folder after -o is made first."""
    args = [str(a) for a in args]
    if "-o" in args:
        os.makedirs(args[args.index("-o") + 1], exist_ok=True)
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def s98_with_devices(devices, cmds, loop=0):
    """S98 v3 image: devices [(type, clock)], command bytes, loop offset."""
    dump = 0x20 + 16 * len(devices)
    header = b"S983" + struct.pack("<7I", 10, 1000, 0, 0, dump, loop, len(devices))
    return header + b"".join(struct.pack("<4I", t, c, 0, 0) for t, c in devices) + bytes(cmds)


def gd3(title):
    """A GD3 tag with an English title only."""
    strings = [title] + [""] * 10
    text = b"".join(s.encode("utf-16-le") + b"\0\0" for s in strings)
    return b"Gd3 " + struct.pack("<II", 0x100, len(text)) + text


def with_tag_and_loop(image, loop_pos=None, title=None):
    """A VGM image with a GD3 title appended and the loop offset (0x1C) set."""
    data = bytearray(image)
    if title is not None:
        struct.pack_into("<I", data, 0x14, len(data) - 0x14)
        data += gd3(title)
        struct.pack_into("<I", data, 0x04, len(data) - 4)
    if loop_pos is not None:
        struct.pack_into("<I", data, 0x1C, loop_pos - 0x1C)
    return bytes(data)


def after_step(image, n):
    """Offset of the first command after the n-th step's wait."""
    at = -1
    for _ in range(n):
        at = image.index(STEP_WAIT, at + 1)
    return at + len(STEP_WAIT)


OPNA = maker.build()
# The example tune's commands on a YM2608 beside an SN76489 playing a tone: a
# combination of devices with no shared file.
SN_WRITES = bytes([0x02, 0, 0x8E, 0x02, 0, 0x0F, 0x02, 0, 0x92])  # device 1: tone 1 period, level
MIXED = s98_with_devices([(4, maker.CLOCK), (16, 3579545)], SN_WRITES + OPNA[0x30:])
# FM 3's pitch written without a key: a bend at tick 0 and no note.
STRAY = OPNA[:0x30] + bytes([0x00, 0xA6, 0x22, 0x00, 0xA2, 0x69]) + OPNA[0x30:]


def on_devices(cmds, devs):
    """The S98 commands with every register write sent to each of the devices devs."""
    out, i = bytearray(), 0
    while i < len(cmds):
        c = cmds[i]
        if c < 0x80:
            out += b"".join(bytes([dev * 2 + (c & 1)]) + cmds[i + 1:i + 3] for dev in devs)
            i += 3
        elif c == 0xFE:
            j = i + 1
            while cmds[j] & 0x80:
                j += 1
            out += cmds[i:j + 1]
            i = j + 1
        else:
            out.append(c)
            i += 1
            if c == 0xFD:
                break
    return bytes(out)


# Two YM2608s and an SN76489: no known combination, a port per device.
TWO_OPNA = s98_with_devices([(4, maker.CLOCK), (16, 3579545), (4, maker.CLOCK)],
                            SN_WRITES + on_devices(OPNA[0x30:], (0, 2)))
MD_VGM = maker.build_vgm()
STEP_WAIT = bytes([0x61, maker.SAMPLES_PER_STEP & 0xFF, maker.SAMPLES_PER_STEP >> 8])

with tempfile.TemporaryDirectory() as tmp:
    os.makedirs(os.path.join(tmp, "f0"))
    os.makedirs(os.path.join(tmp, "f1"))
    opna = write(os.path.join(tmp, "opna.s98"), OPNA)
    mixed = write(os.path.join(tmp, "mixed.s98"), MIXED)
    md = write(os.path.join(tmp, "md.vgm"), with_tag_and_loop(MD_VGM, title="Green Hill"))

    # --- format 1 against format 0, for every shape of output
    for opts in ([], ["--meta", "--program-change"], ["--voice-bank", "--program-change", "--no-panpot"]):
        r0 = run(orvelant, *opts, "-o", os.path.join(tmp, "f0"), opna, mixed, md)
        r1 = run(orvelant, *opts, "--tracks", "-o", os.path.join(tmp, "f1"), opna, mixed, md)
        check(r0.returncode == 0 and r1.returncode == 0, f"{opts}: {r0.stdout}{r0.stderr}{r1.stdout}{r1.stderr}")
        pairs = [(["opna.mid"], "opna.mid"),
                 (["mixed_ID0_TSndYM2608.mid", "mixed_ID1_TSndSN76489.mid"], "mixed.mid"),
                 (["md.mid"], "md.mid")]
        for f0s, f1 in pairs:
            problems = compare_tracks([os.path.join(tmp, "f0", f) for f in f0s], os.path.join(tmp, "f1", f1))
            check(not problems, f"{opts} {f1}: {problems}")
        # With --tracks no per-device files: one file for the mixed log.
        check(not os.path.exists(os.path.join(tmp, "f1", "mixed_ID0_TSndYM2608.mid")), "per-device file with --tracks")
        if "--voice-bank" in opts:
            vm3 = sorted(f for f in os.listdir(os.path.join(tmp, "f1")) if f.endswith(".vm3"))
            check(vm3 == ["md.vm3", "mixed_ID0_TSndYM2608.vm3", "mixed_ID1_TSndSN76489.vm3", "opna.vm3"],
                  f"voice banks beside the tracks: {vm3}")

    # --- track names and ports
    f1 = lambda name: os.path.join(tmp, "f1", name)  # noqa: E731
    names = track_names(f1("opna.mid"))
    check(names[1:] == ["YM2608 FM 1", "YM2608 FM 2", "YM2608 SSG 1", "YM2608 Rhythm"], f"opna tracks {names}")
    names = track_names(f1("md.mid"))
    check(names == ["", "YM2612 FM 1", "SN76489 Tone 1"], f"md tracks {names}")
    run(orvelant, "--tracks", "--meta", "-o", os.path.join(tmp, "meta"), md)
    names = track_names(os.path.join(tmp, "meta", "md.mid"))
    check(names == ["Green Hill", "YM2612 FM 1", "SN76489 Tone 1"], f"md tracks with --meta {names}")
    mixed_mid = mido.MidiFile(f1("mixed.mid"))
    ports = [(t.name, [m.port for _, m in metas(t, "midi_port")]) for t in mixed_mid.tracks]
    check(ports == [("", []), ("YM2608 FM 1", [0]), ("YM2608 FM 2", [0]), ("YM2608 SSG 1", [0]),
                    ("YM2608 Rhythm", [0]), ("SN76489 Tone 1", [1])], f"mixed tracks and ports {ports}")
    conductor = [m.type for m in mixed_mid.tracks[0]]
    check(conductor[:2] == ["time_signature", "set_tempo"], f"conductor starts {conductor}")
    ts = metas(mixed_mid.tracks[0], "time_signature")[0][1]
    check((ts.numerator, ts.denominator) == (4, 4), "4/4")
    # The master volume goes to each port's first track.
    for t in mixed_mid.tracks:
        sysex = [m for m in t if m.type == "sysex"]
        check(len(sysex) == (1 if t.name in ("YM2608 FM 1", "SN76489 Tone 1") else 0), f"SysEx in {t.name!r}")

    # --- a channel with set-up events and a stray bend has no track; devices are named
    stray = write(os.path.join(tmp, "stray.s98"), STRAY)
    two = write(os.path.join(tmp, "two.s98"), TWO_OPNA)
    run(orvelant, "-o", os.path.join(tmp, "s0"), stray, two)
    run(orvelant, "--tracks", "-o", os.path.join(tmp, "s1"), stray, two)
    bends = [m for m in mido.MidiFile(os.path.join(tmp, "s0", "stray.mid")).tracks[0]
             if m.type == "pitchwheel" and m.channel == 2]
    check(len(bends) == 2, f"the centre and the stray bend in format 0: {bends}")
    names = track_names(os.path.join(tmp, "s1", "stray.mid"))
    check(names[1:] == ["YM2608 FM 1", "YM2608 FM 2", "YM2608 SSG 1", "YM2608 Rhythm"], f"stray tracks {names}")
    two_mid = mido.MidiFile(os.path.join(tmp, "s1", "two.mid"))
    ports = [(t.name, [m.port for _, m in metas(t, "midi_port")]) for t in two_mid.tracks]
    check(ports == [("", []), ("YM2608 FM 1", [0]), ("YM2608 FM 2", [0]), ("YM2608 SSG 1", [0]),
                    ("YM2608 Rhythm", [0]), ("SN76489 Tone 1", [1]), ("YM2608 #2 FM 1", [2]),
                    ("YM2608 #2 FM 2", [2]), ("YM2608 #2 SSG 1", [2]), ("YM2608 #2 Rhythm", [2])],
          f"two YM2608s: {ports}")
    for name, problems in (("stray.mid", compare_tracks([os.path.join(tmp, "s0", "stray.mid")],
                                                          os.path.join(tmp, "s1", "stray.mid"))),
                           ("two.mid", compare_tracks([os.path.join(tmp, "s0", f"two_ID{k}_{m}.mid") for k, m in
                                                        ((0, "TSndYM2608"), (1, "TSndSN76489"), (2, "TSndYM2608"))],
                                                       os.path.join(tmp, "s1", "two.mid")))):
        check(not problems, f"{name}: {problems}")

    # --- the VGM route equals pellion-cli --all-chips --tags --loop, then orvelant-cli
    os.makedirs(os.path.join(tmp, "two"))
    os.makedirs(os.path.join(tmp, "one"))
    loop_md = write(os.path.join(tmp, "loop.vgm"), with_tag_and_loop(MD_VGM, loop_pos=after_step(MD_VGM, 4)))
    r = run(pellion, "--all-chips", "--tags", "--loop", "-o", os.path.join(tmp, "two"), md, loop_md)
    check(r.returncode == 0, f"pellion: {r.stdout}{r.stderr}")
    for opts in ([], ["--tracks", "--loop-markers", "--meta", "--voices", "wopn,opm"]):
        a = run(orvelant, *opts, "-o", os.path.join(tmp, "two"), os.path.join(tmp, "two", "md.s98"),
                os.path.join(tmp, "two", "loop.s98"))
        b = run(orvelant, *opts, "-o", os.path.join(tmp, "one"), md, loop_md)
        check(a.returncode == 0 and b.returncode == 0, f"{opts}: {a.stdout}{b.stdout}{b.stderr}")
        for name in sorted(os.listdir(os.path.join(tmp, "one"))):
            with open(os.path.join(tmp, "one", name), "rb") as x, open(os.path.join(tmp, "two", name), "rb") as y:
                check(x.read() == y.read(), f"{opts}: {name} differs between one step and two")
    check(sorted(os.listdir(os.path.join(tmp, "one"))) == ["loop.mid", "loop.opm", "loop.wopn", "md.mid", "md.opm", "md.wopn"],
          f"one-step outputs {sorted(os.listdir(os.path.join(tmp, 'one')))}")
    # A folder gives its VGM files too; a file that is no VGM is refused with pellion's text.
    os.makedirs(os.path.join(tmp, "dir"))
    write(os.path.join(tmp, "dir", "a.vgz"), __import__("gzip").compress(MD_VGM))
    write(os.path.join(tmp, "dir", "b.vgm"), b"not a vgm at all" * 8)
    r = run(orvelant, "-o", os.path.join(tmp, "dirout"), os.path.join(tmp, "dir"))
    check(r.returncode == 1 and "a.vgz: [Done]" in r.stdout and "b.vgm: Vgm ファイルではありません." in r.stdout,
          f"folder of VGM files: {r.stdout}")
    check(sorted(os.listdir(os.path.join(tmp, "dirout"))) == ["a.mid"], "only the VGZ gave a file")

print("\n".join(failures) if failures else "tracks, VGM route: all checks passed")
sys.exit(1 if failures else 0)
