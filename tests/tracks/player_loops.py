#!/usr/bin/env python3
"""The loop as real players see it: libOPNMIDI and libADLMIDI (built from the source
archives in ../shared/third_party into the build folder, test tooling only) report the
loop start and end they find in orvelant-cli's MIDI files, made in one step from looping
VGM files with --loop-markers and with --loop-cc111. Both must report the VGM's loop:
its start at the loop point's sync, its end at the VGM's end, on the MIDI file's tick grid
(1/96 s at bar 192), so within one 10 ms sync and one tick of the VGM's own times.

usage: player_loops.py ORVELANT_CLI WORK_DIR THIRD_PARTY_DIR CORPUS_DIR
(exit 77 when the source archives are not there)
"""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
orvelant, work, third_party, corpus = sys.argv[1:5]
sys.path.insert(0, os.path.join(here, "..", "support"))
from vgm_files import vgm, wait  # noqa: E402
from checks import check, failures  # noqa: E402

SYNC = 441  # samples in one 10 ms sync
LIBS = ("libOPNMIDI", "libADLMIDI")
# The smallest builds that parse MIDI files: one emulator each, static, no player.
OPTIONS = {
    "libOPNMIDI": ["-DlibOPNMIDI_STATIC=ON", "-DlibOPNMIDI_SHARED=OFF", "-DWITH_MIDIPLAY=OFF", "-DUSE_MAME_EMULATOR=OFF",
                   "-DUSE_NUKED_EMULATOR=OFF", "-DUSE_NP2_EMULATOR=OFF", "-DUSE_MAME_2608_EMULATOR=OFF",
                   "-DUSE_VGM_FILE_DUMPER=OFF", "-DUSE_YMFM_EMULATOR=OFF"],
    "libADLMIDI": ["-DlibADLMIDI_STATIC=ON", "-DlibADLMIDI_SHARED=OFF", "-DWITH_MIDIPLAY=OFF", "-DWITH_EMBEDDED_BANKS=OFF",
                   "-DUSE_NUKED_EMULATOR=OFF", "-DUSE_OPAL_EMULATOR=OFF", "-DUSE_JAVA_EMULATOR=OFF",
                   "-DUSE_ESFMU_EMULATOR=OFF", "-DUSE_MAME_EMULATOR=OFF", "-DUSE_YMFM_EMULATOR=OFF"],
}

archives = [os.path.join(third_party, lib + ".tar.gz") for lib in LIBS]
if not all(os.path.exists(a) for a in archives) or not shutil.which("cmake"):
    print(f"the player sources are not in {third_party}: skipped")
    sys.exit(77)


def build_probe():
    """The probe and the two banks it needs, built once per build folder."""
    probe = os.path.join(work, "player_loop_probe")
    banks = (os.path.join(work, "libOPNMIDI", "fm_banks", "xg.wopn"),
             os.path.join(work, "libADLMIDI", "fm_banks", "ail", "MonopolyDeluxe.wopl"))
    if os.path.exists(probe):
        return probe, banks
    os.makedirs(work, exist_ok=True)
    for lib, archive in zip(LIBS, archives):
        with tarfile.open(archive) as t:
            t.extractall(work)
        src, out = os.path.join(work, lib), os.path.join(work, lib + "-build")
        for cmd in (["cmake", "-S", src, "-B", out, "-DCMAKE_BUILD_TYPE=Release", *OPTIONS[lib]],
                    ["cmake", "--build", out, "-j2"]):
            r = subprocess.run(cmd, capture_output=True, text=True)
            if r.returncode != 0:
                sys.exit(f"building {lib} failed:\n{r.stdout[-3000:]}{r.stderr[-3000:]}")
    cxx = os.environ.get("CXX") or shutil.which("c++") or "g++"
    r = subprocess.run([cxx, "-O1", "-o", probe + ".tmp", os.path.join(here, "player_loop_probe.cpp"),
                        "-I" + os.path.join(work, "libOPNMIDI", "include"), "-I" + os.path.join(work, "libADLMIDI", "include"),
                        os.path.join(work, "libOPNMIDI-build", "libOPNMIDI.a"),
                        os.path.join(work, "libADLMIDI-build", "libADLMIDI.a"), "-lpthread"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"building the probe failed:\n{r.stderr[-3000:]}")
    os.replace(probe + ".tmp", probe)
    return probe, banks


PROBE, BANKS = build_probe()


def player_loops(mid):
    """{player: (loop start, loop end)} in seconds, as each library reports them."""
    r = subprocess.run([PROBE, *BANKS, mid], capture_output=True, text=True)
    check(r.returncode == 0, f"{mid}: {r.stderr}")
    f = r.stdout.split()
    return {f[0]: (float(f[1]), float(f[2])), f[3]: (float(f[4]), float(f[5]))} if len(f) == 6 else {}


def operands(cmd, version):
    """Operand bytes of a VGM command; None for a data block, -1 for an unknown one."""
    if cmd == 0x67:
        return None
    if 0x30 <= cmd <= 0x3F or cmd in (0x4F, 0x50, 0x94):
        return 1
    if 0x40 <= cmd <= 0x4E:
        return 2 if version >= 0x160 else 1
    if 0x51 <= cmd <= 0x5F or cmd == 0x61 or 0xA0 <= cmd <= 0xBF:
        return 2
    if cmd in (0x62, 0x63, 0x66) or 0x70 <= cmd <= 0x8F:
        return 0
    if 0xC0 <= cmd <= 0xDF:
        return 3
    if 0xE0 <= cmd <= 0xFF or cmd in (0x90, 0x91, 0x95):
        return 4
    return {0x68: 11, 0x92: 5, 0x93: 10}.get(cmd, -1)


def vgm_times(data):
    """(samples before the first command at or after the loop offset, all the waits in samples)."""
    version, = struct.unpack_from("<I", data, 0x08)
    offset, = struct.unpack_from("<I", data, 0x34)
    pos = 0x34 + offset if version >= 0x150 and offset else 0x40
    end = min(len(data), struct.unpack_from("<I", data, 0x04)[0] + 4)
    gd3, = struct.unpack_from("<I", data, 0x14)
    if gd3:
        end = min(end, 0x14 + gd3)
    loop_at = 0x1C + struct.unpack_from("<I", data, 0x1C)[0]
    samples, loop_sample = 0, None
    while pos < end:
        if loop_sample is None and pos >= loop_at:
            loop_sample = samples
        cmd = data[pos]
        n = operands(cmd, version)
        if n is None:
            pos += 7 + struct.unpack_from("<I", data, pos + 3)[0]
            continue
        if n < 0:
            sys.exit(f"unknown VGM command 0x{cmd:02X} at 0x{pos:X}")
        if cmd == 0x61:
            samples += struct.unpack_from("<H", data, pos + 1)[0]
        elif cmd in (0x62, 0x63):
            samples += 735 if cmd == 0x62 else 882
        elif 0x70 <= cmd <= 0x8F:
            samples += (cmd & 0x0F) + (1 if cmd < 0x80 else 0)
        pos += 1 + n
    return (samples if loop_sample is None else loop_sample), samples


def grid(syncs):
    """Seconds of the tick that orvelant puts a sync count on at bar 192: trunc(syncs x 0.96) / 96."""
    return syncs * 96 // 100 / 96


def check_song(name, vgm_path, tmp):
    """Both conventions, both players: the loop at the VGM's loop sample and end."""
    data = open(vgm_path, "rb").read()
    loop_sample, total_samples = vgm_times(gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data)
    want = (grid(loop_sample // SYNC), grid(total_samples // SYNC) + 1 / 96)  # the end after the closing tick
    vgm_seconds = (loop_sample / 44100, total_samples / 44100)
    for opt in ("--loop-markers", "--loop-cc111"):
        out = os.path.join(tmp, opt.strip("-") + "_" + name)
        os.makedirs(out)
        r = subprocess.run([orvelant, opt, "-o", out, vgm_path], capture_output=True, text=True)
        check(r.returncode == 0, f"{name} {opt}: {r.stdout}{r.stderr}")
        for mid in sorted(f for f in os.listdir(out) if f.endswith(".mid")):
            for player, seen in player_loops(os.path.join(out, mid)).items():
                ok = all(abs(s - w) < 1e-4 for s, w in zip(seen, want)) and \
                    all(abs(s - v) <= 0.01 + 1 / 96 for s, v in zip(seen, vgm_seconds))
                check(ok, f"{name} {opt} {mid}: {player} loop {seen}, VGM {vgm_seconds}, grid {want}")
                if ok and player == "OPN" and opt == "--loop-markers":
                    print(f"| {name} | {vgm_seconds[0]:.3f} s - {vgm_seconds[1]:.3f} s | {seen[0]:.3f} s - {seen[1]:.3f} s |")


def tone(period, level):
    return [0x50, 0x80 | (period & 0x0F), 0x50, period >> 4 & 0x3F, 0x50, 0x90 | level]


with tempfile.TemporaryDirectory() as tmp:
    print("| tune | VGM loop | loop the players report |")
    print("|---|---|---|")
    # A generated song: the loop from the second tone (0.5 s) to the end, 0.35 s of silence
    # after the last write.
    head = tone(0x100, 0) + wait(50 * SYNC)
    body = tone(0x80, 0) + wait(30 * SYNC) + tone(0x40, 3) + wait(20 * SYNC) + [0x50, 0x9F] + wait(35 * SYNC) + [0x66]
    image = bytearray(vgm(head + body, sn76489=3579545))
    struct.pack_into("<I", image, 0x1C, 0x40 + len(head) - 0x1C)
    path = os.path.join(tmp, "generated.vgm")
    with open(path, "wb") as f:
        f.write(image)
    check(vgm_times(bytes(image)) == (50 * SYNC, 135 * SYNC), f"the test's VGM walk: {vgm_times(bytes(image))}")
    check_song("generated.vgm", path, tmp)

    # The corpus tunes with a loop (a loop offset at 0x1C).
    looping = 0
    for name in sorted(os.listdir(corpus)) if os.path.isdir(corpus) else []:
        if not name.endswith((".vgm", ".vgz")):
            continue
        path = os.path.join(corpus, name)
        data = open(path, "rb").read()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        if struct.unpack_from("<I", data, 0x1C)[0] == 0:
            continue
        looping += 1
        check_song(name, path, tmp)
    print(f"{looping} looping corpus tunes")

print("\n".join("FAIL: " + f for f in failures) if failures else "player loops: all checks passed")
sys.exit(1 if failures else 0)
