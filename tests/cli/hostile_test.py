"""Both command lines against inputs that used to lose data or mislead: colliding
output names, several outputs of one run, interrupted runs, long names, things that
are not regular files, oversized and bomb-like inputs, over-long tag texts, cut-off
files and unreadable folders."""
import gzip
import os
import pty
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import mido

ORVELANT, PELLION = sys.argv[1], sys.argv[2]
SANITIZED = "--sanitized" in sys.argv[3:]  # memory use is the sanitizers' then
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vgm_files import vgm, wait  # noqa: E402
from checks import check, failures  # noqa: E402


def run(cli, *args, timeout=60, preexec=None):
    p = subprocess.run([cli, *args], capture_output=True, timeout=timeout, preexec_fn=preexec)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def s98(devices, commands, tag=b""):
    """An S98 v3 image: device types, then commands, 0xFD and an optional tag."""
    head = bytearray(0x20 + 16 * len(devices))
    head[0:4] = b"S983"
    dump = len(head)
    body = bytes(commands) + b"\xFD"
    struct.pack_into("<IIIIIII", head, 4, 10, 1000, 0, dump + len(body) if tag else 0, dump, 0, len(devices))
    for k, t in enumerate(devices):
        struct.pack_into("<II", head, 0x20 + 16 * k, t, 7987200)
    return bytes(head) + body + tag


# YM2608 channel 1 plays A4 (F-number 0x26A, block 4) for a few waits.
NOTE = [0x00, 0xA4, 0x22, 0x00, 0xA0, 0x6A, 0x00, 0xB0, 0x07, 0x00, 0x4C, 0x00,
        0x00, 0x28, 0xF0, 0xFF, 0xFF, 0xFF, 0x00, 0x28, 0x00, 0xFF]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def listing(d):
    return sorted(os.listdir(d))


def collisions(tmp):
    song = s98([4], NOTE)
    other = s98([4], NOTE[:-4] + [0xFF] * 9 + NOTE[-4:])  # a longer note: a different MIDI file
    for name, data in (("in/album1/01.s98", song), ("in/album2/01.s98", other), ("in/top.s98", song)):
        write(os.path.join(tmp, name), data)
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    code, stdout, _ = run(ORVELANT, "-o", out, os.path.join(tmp, "in"))
    check(code == 0, "folder tree: exit %d %r" % (code, stdout))
    check(listing(out) == ["album1", "album2", "top.mid"], "folder tree keeps its subfolders: %r" % listing(out))
    check(all(os.path.exists(os.path.join(out, a, "01.mid")) for a in ("album1", "album2")), "one MIDI per album")

    # Two inputs that would write the same names: the first converts, the second is an error.
    flat = os.path.join(tmp, "flat")
    os.mkdir(flat)
    a, b = os.path.join(tmp, "in/album1/01.s98"), os.path.join(tmp, "in/album2/01.s98")
    code, stdout, _ = run(ORVELANT, "-j", "2", "-o", flat, a, b)
    lines = stdout.splitlines()
    check(code == 1 and len(lines) == 2, "collision: exit %d %r" % (code, lines))
    if len(lines) == 2:
        check(lines[0].startswith(a + ": [Done]"), lines[0])
        check(lines[1].startswith(b + ": error: ") and a in lines[1], lines[1])
    with open(os.path.join(out, "album1", "01.mid"), "rb") as f1, open(os.path.join(flat, "01.mid"), "rb") as f2:
        check(f1.read() == f2.read(), "the earlier input's output survives")

    for args, what in (([a, a], "one file named twice"), ([a, "./" + os.path.relpath(a)], "one file by two spellings")):
        for f in os.listdir(os.path.dirname(a)):
            if f.endswith(".mid"):
                os.remove(os.path.join(os.path.dirname(a), f))
        code, stdout, _ = run(ORVELANT, *args)
        check(code == 1 and stdout.count(": error: ") == 1 and stdout.count("[Done]") == 1, "%s: %r" % (what, stdout))

    clip = vgm([0x50, 0x90, 0x66], sn76489=3579545)
    write(os.path.join(tmp, "v/song.vgm"), clip)
    write(os.path.join(tmp, "v/song.vgz"), gzip.compress(clip))
    code, stdout, _ = run(PELLION, os.path.join(tmp, "v"))
    lines = stdout.splitlines()
    check(code == 1 and len(lines) == 2 and " ok " in lines[0] and ": error: " in lines[1],
          "song.vgm beside song.vgz: %r" % lines)


def several_outputs(tmp):
    # YM2608 + YM2203 match no known combination: one file per device, all or none.
    d = os.path.join(tmp, "multi")
    write(os.path.join(d, "song.s98"), s98([4, 2], NOTE + [0x02, 0x28, 0x00, 0xFF]))
    os.makedirs(os.path.join(d, "song_ID1_TSndYM2203.mid"))  # in the way of the second file
    code, stdout, _ = run(ORVELANT, os.path.join(d, "song.s98"))
    check(code == 1 and "no file was written" in stdout, "blocked second output: %r" % stdout)
    check(listing(d) == ["song.s98", "song_ID1_TSndYM2203.mid"], "nothing written: %r" % listing(d))

    # Voice bank: the .mid and the .vm3 go together.
    os.rmdir(os.path.join(d, "song_ID1_TSndYM2203.mid"))
    write(os.path.join(d, "one.s98"), s98([4], NOTE))
    write(os.path.join(d, "one.mid"), b"old")
    os.makedirs(os.path.join(d, "one.vm3"))
    code, stdout, _ = run(ORVELANT, "--voice-bank", "--program-change", os.path.join(d, "one.s98"))
    check(code == 1 and "one.vm3" in stdout and "no file was written" in stdout, "bank blocked: %r" % stdout)
    with open(os.path.join(d, "one.mid"), "rb") as f:
        check(f.read() == b"old", "the old MIDI file stays when the bank cannot be written")


def interrupted(tmp):
    d = os.path.join(tmp, "kill")
    big = os.path.join(d, "big.s98")
    write(big, s98([4], bytes(NOTE) * ((16 << 20) // len(NOTE))))
    write(os.path.join(d, "big.mid"), b"old")
    delays = [0.03, 0.12, 0.3]
    for n, (sig, delay) in enumerate((s, t) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL) for t in delays):
        p = subprocess.Popen([ORVELANT, big], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        p.send_signal(sig)
        p.wait()
        names = listing(d)
        check(names == ["big.mid", "big.s98"], "after %s at %.2f s: %r" % (sig.name, delay, names))
        with open(os.path.join(d, "big.mid"), "rb") as f:
            data = f.read()
        check(data == b"old" or data[:4] == b"MThd", "after %s: the MIDI file is the old one or a whole new one" % sig.name)
    code, _, _ = run(ORVELANT, big)
    check(code == 0 and len(mido.MidiFile(os.path.join(d, "big.mid")).tracks) == 1, "uninterrupted run")


def long_names(tmp):
    d = os.path.join(tmp, "long")
    name = "あ" * 83 + "x"  # 250 bytes: with ".s98" and ".mid" 254, under the 255 a name may have
    write(os.path.join(d, name + ".s98"), s98([4], NOTE))
    code, stdout, _ = run(ORVELANT, os.path.join(d, name + ".s98"))
    check(code == 0 and os.path.exists(os.path.join(d, name + ".mid")), "254-byte output name: %r" % stdout)
    write(os.path.join(d, name + ".vgm"), vgm([0x50, 0x90, 0x66], sn76489=3579545))
    os.remove(os.path.join(d, name + ".s98"))
    code, stdout, _ = run(PELLION, os.path.join(d, name + ".vgm"))
    check(code == 0 and os.path.exists(os.path.join(d, name + ".s98")), "254-byte S98 name: %r" % stdout)


def not_regular_or_too_big(tmp):
    d = os.path.join(tmp, "odd")
    os.mkdir(d)
    fifo = os.path.join(d, "pipe.s98")
    os.mkfifo(fifo)
    sparse_s98 = os.path.join(d, "huge.s98")
    with open(sparse_s98, "wb") as f:
        f.truncate((1 << 32) + 1)
    sparse_vgm = os.path.join(d, "huge.vgm")
    with open(sparse_vgm, "wb") as f:
        f.truncate(1 << 31)
    for cli, path, text in ((ORVELANT, fifo, "not a regular file"), (ORVELANT, "/dev/zero", "not a regular file"),
                            (PELLION, fifo, "not a regular file"),
                            (ORVELANT, sparse_s98, "file too large"), (PELLION, sparse_vgm, "file too large")):
        start = time.monotonic()
        code, stdout, _ = run(cli, path, timeout=20)
        check(code == 1 and text in stdout, "%s %s: %r" % (os.path.basename(cli), path, stdout))
        check(time.monotonic() - start < 10, "%s is refused before it is read" % path)


def peak_rss_kb(args):
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read().decode("utf-8")
    _, status, usage = os.wait4(p.pid, 0)
    p.stdout.close()
    return os.waitstatus_to_exitcode(status), out, usage.ru_maxrss


def gzip_bombs(tmp):
    d = os.path.join(tmp, "bomb")
    os.mkdir(d)
    head = vgm([0x50, 0x90, 0x66], sn76489=3579545)
    for name, declared in (("declared.vgz", True), ("undeclared.vgz", False)):
        image = bytearray(head)
        if not declared:
            struct.pack_into("<I", image, 0x04, 0)
        z = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
        parts = [z.compress(bytes(image))]
        zeros = bytes(1 << 20)
        parts += [z.compress(zeros) for _ in range(320)]  # 320 MiB of padding
        parts.append(z.flush())
        write(os.path.join(d, name), b"".join(parts))
        code, out, rss = peak_rss_kb([PELLION, os.path.join(d, name)])
        if declared:
            check(code == 0 and " ok " in out, "bomb with a declared end converts: %r" % out)
        else:
            check(code == 1 and "inflates beyond 256 MiB" in out, "bomb without a declared end: %r" % out)
        # Inflating stops at the declared end, or fails at 256 MiB of data (vector growth on the way).
        check(SANITIZED or rss < (64 if declared else 450) * 1024, "%s: peak memory %d MiB" % (name, rss >> 10))


def sparse_near_4gib(tmp):
    # The largest S98 file: a note and the end mark in its first bytes, then a hole. The
    # file is mapped, not read: only the pages the conversion touches take memory.
    d = os.path.join(tmp, "sparse")
    os.mkdir(d)
    for name in ("a.s98", "b.s98"):
        with open(os.path.join(d, name), "wb") as f:
            f.write(s98([4], NOTE))
            f.truncate(0xFFFFFFFF)
    for args in ([os.path.join(d, "a.s98")], ["-j", "2", os.path.join(d, "a.s98"), os.path.join(d, "b.s98")]):
        code, out, rss = peak_rss_kb([ORVELANT, *args])
        check(code == 0 and out.count("[Done]") == sum(a.endswith(".s98") for a in args),
              "sparse S98 of 4 GiB - 1 converts: %r" % out)
        check(SANITIZED or rss < 64 * 1024, "sparse S98 %s: peak memory %d MiB" % (" ".join(args[:-1]), rss >> 10))
    notes = [m for m in mido.MidiFile(os.path.join(d, "b.mid")) if m.type == "note_on" and m.velocity > 0]
    check(len(notes) == 1, "the sparse S98's note: %r" % notes)


def dac_stream_starts(tmp):
    # 400,000 DAC stream starts (0x95, 5 bytes each) in one sync, of a PCM block that
    # starts with 64 KB of silence: each start wrote 390 S98 bytes (156 MB) and scanned
    # the silence again. A reader starts one sample a sync: one start's bytes are kept.
    d = os.path.join(tmp, "dac")
    block = bytes([0x80]) * 65536 + bytes([0x10, 0xF0]) * 128
    commands = [0x52, 0x2B, 0x80, 0x67, 0x66, 0x00, *struct.pack("<I", len(block)), *block,
                0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00] + [0x95, 0x00, 0x00, 0x00, 0x00] * 400000
    write(os.path.join(d, "starts.vgz"), gzip.compress(vgm(commands + [0x66], ym2612=7670453, version=0x160)))
    for cli, out in ((PELLION, "starts.s98"), (ORVELANT, "starts.mid")):
        start = time.monotonic()
        code, lines, rss = peak_rss_kb([cli, "--drums", os.path.join(d, "starts.vgz")])
        check(code == 0, "%s --drums on 400,000 stream starts in a sync: %r" % (os.path.basename(cli), lines))
        check(SANITIZED or rss < 64 * 1024, "%s --drums stream starts: peak memory %d MiB" % (os.path.basename(cli), rss >> 10))
        check(SANITIZED or time.monotonic() - start < 30, "%s --drums stream starts took %.1f s" % (cli, time.monotonic() - start))
        if out.endswith(".s98"):
            # Header, the song's DAC-on write, one off-and-on and 128 bytes: 0x60 + 131 x 3 + end mark.
            size = os.path.getsize(os.path.join(d, out))
            check(size == 0x60 + 131 * 3 + 1, "the S98 of starts in one sync: %d bytes" % size)
    notes = [m for m in mido.MidiFile(os.path.join(d, "starts.mid")) if m.type == "note_on" and m.velocity > 0]
    check(len(notes) == 1 and notes[0].channel == 9, "one drum hit: %r" % notes)


def batch_memory(tmp):
    # A slow first file (a SoundFont of 40 voices in eight octaves) and 40 YM2608 rhythm
    # logs of 1 MiB (12 MB of MIDI each) with -j 2: finished outputs waited for the first
    # file, which started last (largest first), and memory grew with the file count. Now
    # at most two files are converting or waiting: within two jobs' bound (1 MiB input,
    # three times 12 MB of output and 64 MB each).
    d = os.path.join(tmp, "batch")
    slow = [0x00, 0xB0, 0x00, 0x00, 0xB4, 0xC0, 0x00, 0x4C, 0x00]
    for v in range(40):
        slow += [0x00, 0x30, v, 0x00, 0x50, 0x10, 0x00, 0x60, 0x04]
        for block in range(8):
            slow += [0x00, 0xA4, block << 3 | 0x02, 0x00, 0xA0, 0x6A, 0x00, 0x28, 0xF0, 0xFF, 0x00, 0x28, 0x00, 0xFF]
    write(os.path.join(d, "a_slow.s98"), s98([3], slow))
    rhythm = [0x00, 0x11, 0x3F] + [b for k in range(6) for b in (0x00, 0x18 + k, 0xDF)] + [0x00, 0x10, 0x3F, 0xFF] * 262000
    for k in range(40):
        write(os.path.join(d, "rhythm", "%02d.s98" % k), s98([4], rhythm))
    out = os.path.join(tmp, "batch_out")
    os.mkdir(out)
    names = [os.path.join(d, "rhythm", "%02d.s98" % k) for k in range(40)]
    code, lines, rss = peak_rss_kb([ORVELANT, "-j", "2", "--voices", "sf2", "-o", out, os.path.join(d, "a_slow.s98"), *names])
    check(code == 0 and lines.count("[Done]") == 41, "the batch converts: %r" % lines[-300:])
    check(lines.splitlines()[0].startswith(os.path.join(d, "a_slow.s98")), "lines in input order: %r" % lines[:200])
    check(SANITIZED or rss < 2 * (1 + 3 * 12 + 64) * 1024, "a batch of 41 files with -j 2: peak memory %d MiB" % (rss >> 10))


def input_cut_short(tmp):
    # A file cut short while it converts: the pages past its new end read as zeros, and the
    # input gets an error line; the process never dies of SIGBUS.
    d = os.path.join(tmp, "cut_short")
    os.mkdir(d)
    path = os.path.join(d, "song.s98")
    image = s98([4], bytes(NOTE) * 3000000)  # 66 MB: half a second of conversion or more
    seen = []
    for delay in (0.05, 0.1, 0.2, 0.3, 0.5):
        write(path, image)
        if os.path.exists(os.path.join(d, "song.mid")):
            os.remove(os.path.join(d, "song.mid"))
        p = subprocess.Popen([ORVELANT, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        os.truncate(path, 4096)
        out = p.communicate(timeout=120)[0].decode("utf-8")
        check(p.returncode in (0, 1), "a file cut short under the run: exit %d %r" % (p.returncode, out))
        seen.append(out)
        if p.returncode == 1:
            # The line names the input once.
            check(out.startswith(path + ": error: the file was cut short while it was read"), out)
            check(not os.path.exists(os.path.join(d, "song.mid")), "no MIDI file from a file cut short")
            break
    check(any("cut short" in out for out in seen), "no run saw the file cut short: %r" % seen)


def long_tag(tmp):
    d = os.path.join(tmp, "tag")
    title = "曲" * 30000  # 90,000 bytes
    tag = ("[S98]\ufefftitle=" + title + "\n").encode("utf-8") + b"\x00"
    write(os.path.join(d, "song.s98"), s98([4], NOTE, tag=tag))
    code, stdout, _ = run(ORVELANT, "--meta", os.path.join(d, "song.s98"))
    check(code == 0, "long title: %r" % stdout)
    names = [m.name.encode("latin-1") for m in mido.MidiFile(os.path.join(d, "song.mid")).tracks[0]
             if m.type == "track_name"]  # mido reads meta text as Latin-1: these are the raw bytes
    ok = len(names) == 1 and 65000 < len(names[0]) <= 65535
    check(ok and title.encode("utf-8").startswith(names[0]) and len(names[0]) % 3 == 0,
          "the title is cut at 65,535 bytes on a character boundary")


def cut_off_vgm(tmp):
    d = os.path.join(tmp, "cut")
    image = bytearray(vgm([0x50, 0x90] + wait(441) + [0x50, 0x9F, 0x66], sn76489=3579545))
    struct.pack_into("<I", image, 0x04, len(image) - 4 + 100)  # the header promises 100 bytes more
    write(os.path.join(d, "cut.vgm"), bytes(image))
    code, stdout, _ = run(PELLION, os.path.join(d, "cut.vgm"))
    check(code == 0 and stdout.rstrip().endswith("(warning: the file ends 100 bytes before the end its header declares)"),
          "cut-off VGM: %r" % stdout)


def unreadable_folders(tmp):
    d = os.path.join(tmp, "perm")
    write(os.path.join(d, "top/a.s98"), s98([4], NOTE))
    write(os.path.join(d, "top/locked/b.s98"), s98([4], NOTE))
    os.makedirs(os.path.join(d, "closed"))
    os.chmod(os.path.join(d, "top/locked"), 0)
    os.chmod(os.path.join(d, "closed"), 0)
    for p in (tmp, d, os.path.join(d, "top")):
        os.chmod(p, 0o777)
    # Root reads every folder: the check runs as nobody then, with a copy of the program
    # nobody may run (the build folder may be closed to others).
    drop, cli = None, ORVELANT
    if os.geteuid() == 0:
        def drop():
            os.setgid(65534)
            os.setgroups([])
            os.setuid(65534)
        cli = os.path.join(tmp, "orvelant-cli")
        shutil.copy(ORVELANT, cli)
        os.chmod(cli, 0o755)
    code, stdout, stderr = run(cli, os.path.join(d, "closed"), preexec=drop)
    check(code == 1 and "cannot read folder" in stdout and "no input files" not in stderr,
          "unreadable top folder: %r %r" % (stdout, stderr))
    code, stdout, stderr = run(cli, os.path.join(d, "top"), preexec=drop)
    check(code == 1 and "a.s98: [Done]" in stdout and "locked: error: cannot read folder" in stdout,
          "unreadable subfolder named: %r" % stdout)
    check("1 converted" in stderr and "1 folder unreadable" in stderr, "unreadable subfolder counted: %r" % stderr)
    os.chmod(os.path.join(d, "top/locked"), 0o755)
    os.chmod(os.path.join(d, "closed"), 0o755)


def suffixed_collisions(tmp):
    # A later input that would take any output name of an earlier one, suffixed names,
    # banks, previews and the preset folder included: the later one writes nothing.
    two = s98([4, 2], NOTE + [0x02, 0x28, 0x00, 0xFF])  # YM2608 + YM2203: one file per device
    one = s98([4], NOTE)
    cases = (  # files (in input order), options, names the later input would take
        ((("song.s98", two), ("song_ID1_TSndYM2203.s98", one)), [], ["song_ID1_TSndYM2203.mid"]),
        ((("song_ID0_TSndYM2608.s98", one), ("song.s98", two)), [], ["song_ID0_TSndYM2608.mid"]),
        ((("song.s98", two), ("song_ID0_TSndYM2608.s98", one)), ["--voices", "wopn", "--preview"],
         ["song_ID0_TSndYM2608.mid", "song_ID0_TSndYM2608.wopn", "song_ID0_TSndYM2608.png"]),
        ((("tune.s98", one), ("tune_voices/000.s98", one)), ["--voices", "dmp"], ["tune_voices/000.mid"]),
    )
    for n, (files, options, taken) in enumerate(cases):
        d = os.path.join(tmp, "suffix%d" % n)
        paths = []
        for name, data in files:
            paths.append(os.path.join(d, name))
            write(paths[-1], data)
        code, stdout, _ = run(ORVELANT, "-j", "2", *options, *paths)
        lines = stdout.splitlines()
        what = "case %d: %r" % (n, lines)
        check(code == 1 and len(lines) == 2 and lines[0].startswith(paths[0] + ": [Done]"), what)
        if len(lines) == 2:
            check(lines[1].startswith(paths[1] + ": error: ") and paths[0] in lines[1], what)
            check(all(os.path.join(d, t) in lines[1] for t in taken), "case %d names what it would take: %r" % (n, lines[1]))
        # The earlier input's files are its own, and the later input wrote none.
        written = lines[0].split(" (")[0].split()[2:]
        for name in written:
            check(os.path.exists(name), "case %d: %s written" % (n, name))
        fresh = sorted(os.path.relpath(os.path.join(r, f), d) for r, _, fs in os.walk(d) for f in fs)
        # and, in a preset folder, its record of the presets written
        records = 1 if "dmp" in options else 0
        check(len(fresh) == len(files) + len(written) + records, "case %d: only the earlier outputs: %r" % (n, fresh))


def output_is_input(tmp):
    # An output whose path is the input file itself, by name, through a linked folder or a
    # hard link: refused, the input stays as it was and nothing is written.
    song = s98([4], NOTE)
    clip = vgm([0x50, 0x90, 0x66], sn76489=3579545)
    cases = ((ORVELANT, [], "tune.mid", song), (ORVELANT, ["--preview"], "pic.png", song),
             (PELLION, [], "song.s98", clip), (ORVELANT, ["-o", "here"], "tune.mid", song),
             (ORVELANT, ["-o", "."], "real/deep.s98", song))
    for n, (cli, options, name, data) in enumerate(cases):
        d = os.path.join(tmp, "self%d" % n)
        write(os.path.join(d, name), data)
        os.symlink(".", os.path.join(d, "here"))
        if name == "real/deep.s98":
            os.link(os.path.join(d, name), os.path.join(d, "deep.mid"))
        before = listing(d)
        options = [os.path.join(d, o) if o in ("here", ".") else o for o in options]
        code, stdout, _ = run(cli, *options, os.path.join(d, name))
        check(code == 1 and ": error: " in stdout and "is the input file itself" in stdout,
              "%s %r: %r" % (os.path.basename(cli), options, stdout))
        check(listing(d) == before, "nothing written: %r" % listing(d))
        with open(os.path.join(d, name), "rb") as f:
            check(f.read() == data, "%s kept" % name)


def command_line(tmp):
    d = os.path.join(tmp, "cmdline")
    write(os.path.join(d, "a.s98"), s98([4], NOTE))
    code, _, stderr = run(ORVELANT, "-o", "", os.path.join(d, "a.s98"))
    check(code == 2 and "-o" in stderr and not os.path.exists(os.path.join(d, "a.mid")), "-o \"\": %d %r" % (code, stderr))
    code, stdout, _ = run(ORVELANT, "-j1", os.path.join(d, "a.s98"))
    check(code == 0 and "[Done]" in stdout, "-j1: %d %r" % (code, stdout))
    code, _, stderr = run(PELLION, "-j0", os.path.join(d, "a.s98"))
    check(code == 2 and "-j takes" in stderr, "-j0: %d %r" % (code, stderr))
    # Control characters in a name reach the terminal escaped.
    odd = os.path.join(d, "x\x1b[2J\ty\n.s98")
    write(odd, s98([4], NOTE))
    code, stdout, _ = run(ORVELANT, odd, os.path.join(d, "missing\r.s98"))
    check(code == 1 and "\x1b" not in stdout and "\t" not in stdout and "\r" not in stdout and stdout.count("\n") == 2,
          "raw control characters: %r" % stdout)
    check(os.path.join(d, "x\\x1b[2J\\ty\\n.s98: [Done]") in stdout and "missing\\r.s98" in stdout,
          "names escaped: %r" % stdout)


def full_voice_bank(tmp):
    # 140 voices by the multiples of two modulators, 134 of them distinct: 126 fit the bank.
    path = os.path.join(tmp, "bank", "many.s98")

    def voices(d):  # d: the command byte of the device's first port
        out = [d, 0xA4, 0x22, d, 0xA0, 0x6A, d, 0x4C, 0x00]
        for i in range(140):
            out += [d, 0x30, i % 16, d, 0x38, i // 16, d, 0xB0, 0x00, d, 0x28, 0xF0, 0xFF, d, 0x28, 0x00, 0xFF]
        return out
    cmds = voices(0x00)
    write(path, s98([4], cmds))
    code, stdout, _ = run(ORVELANT, "--program-change", path)
    check(code == 0 and stdout.rstrip().endswith("(many.mid: the voice bank is full at 126 voices; 8 later voices send no program "
                                                  "change: their channels keep the program they had)"),
          "full bank said: %r" % stdout)
    # With a file per device the remark names the one whose bank is full: the YM2203's
    # (device 1, commands 0x02), beside a YM2608 of one note.
    two = os.path.join(tmp, "bank", "two.s98")
    write(two, s98([4, 2], NOTE + voices(0x02)))
    code, stdout, _ = run(ORVELANT, "--program-change", two)
    check(code == 0 and stdout.count("voice bank is full") == 1 and
          "(two_ID1_TSndYM2203.mid: the voice bank is full at 126 voices; " in stdout,
          "full bank of one device named: %r" % stdout)
    programs = {m.program for m in mido.MidiFile(path[:-4] + ".mid").tracks[0] if m.type == "program_change"}
    check(programs == set(range(126)), "programs 0-125 only: %r" % sorted(programs))
    # Its 126 presets, also under a limit of 100 open files.
    limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (100, 100))  # noqa: E731
    os.makedirs(os.path.join(tmp, "bank", "limited"))
    for options, folder, preexec in ((["-o", os.path.join(tmp, "bank", "limited")], "limited", limit),
                                     ([], ".", None)):
        code, stdout, _ = run(ORVELANT, "--voices", "dmp", *options, path, preexec=preexec)
        presets = listing(os.path.join(tmp, "bank", folder, "many_voices")) if code == 0 else []
        # The 126 presets and the record of what the run wrote there.
        check(len(presets) == 127 and presets[0] == ".orvelant-written", "126 presets in %s: %r" % (folder, stdout))
    # Converted again as the first two voices, whose bank holds one preset: it replaces
    # the folder's 126; the user's own file there stays.
    write(os.path.join(tmp, "bank", "many_voices", "notes.txt"), b"mine")
    write(path, s98([4], cmds[:9 + 17 * 2]))
    code, stdout, _ = run(ORVELANT, "--voices", "dmp", path)
    check(code == 0 and listing(os.path.join(tmp, "bank", "many_voices")) == [".orvelant-written", "000.dmp", "notes.txt"],
          "stale presets gone: %r %r" % (stdout, listing(os.path.join(tmp, "bank", "many_voices"))[:3]))
    few = os.path.join(tmp, "bank", "few.s98")  # the first 130: 124 distinct voices
    write(few, s98([4], cmds[:9 + 17 * 130]))
    code, stdout, _ = run(ORVELANT, "--program-change", few)
    check(code == 0 and "voice bank is full" not in stdout, "124 voices fit: %r" % stdout)


def loops_and_cut_commands(tmp):
    # Loop points a player would follow into the header or the tag, and a command the end
    # of a VGM cuts off: each said on the line, with its offset.
    back = bytearray(vgm([0x50, 0x90, 0x66], sn76489=3579545))
    struct.pack_into("<I", back, 0x1C, 0xFFFFFFF4)  # counts back from 0x1C: byte 0x10
    tagged = bytearray(vgm([0x50, 0x90, 0x66], sn76489=3579545) + b"Gd3 " + struct.pack("<II", 0x100, 22) + bytes(22))
    struct.pack_into("<I", tagged, 0x04, len(tagged) - 4)
    struct.pack_into("<I", tagged, 0x14, 0x43 - 0x14)  # the tag starts at 0x43
    struct.pack_into("<I", tagged, 0x1C, 0x47 - 0x1C)
    cut = bytearray(vgm([0x50, 0x90, 0x50], sn76489=3579545))  # the second 0x50 lacks its byte
    struct.pack_into("<I", cut, 0x04, 0)
    tag = ("[S98]\ufefftitle=x\n").encode("utf-8") + b"\x00"
    early, in_tag = bytearray(s98([4], NOTE, tag)), bytearray(s98([4], NOTE, tag))  # commands 0x30-0x46, tag 0x47
    struct.pack_into("<I", early, 0x18, 0x10)
    struct.pack_into("<I", in_tag, 0x18, 0x4A)
    cases = ((PELLION, ["--loop"], "back.vgm", back, "(warning: loop point 0x10 lies outside the command data: ignored)"),
             (PELLION, ["--loop"], "tagged.vgm", tagged,
              "(warning: loop point 0x47 lies inside the GD3 tag: an empty loop at the end)"),
             (PELLION, [], "cut.vgm", cut, "(warning: the file ends inside the command at byte offset 0x42)"),
             (ORVELANT, [], "early.s98", early, "(warning: loop point 0x10 lies before the command data)"),
             (ORVELANT, [], "intag.s98", in_tag, "(warning: loop point 0x4A lies inside the tag)"),
             (ORVELANT, ["--loop-markers"], "intag.s98", in_tag,
              "(warning: loop point 0x4A lies outside the command data: ignored)"))
    for cli, options, name, data, said in cases:
        path = os.path.join(tmp, "loop", name)
        write(path, bytes(data))
        code, stdout, _ = run(cli, *options, path)
        check(code == 0 and stdout.count("warning") == 1 and stdout.rstrip().endswith(said),
              "%s %r: %r" % (name, options, stdout))


def refused_replacement(tmp):
    # The second of two outputs cannot replace its old file: the first is put back, so the
    # line's "no file was written" holds. Another user's file in a sticky folder (as nobody,
    # when the test runs as root), and an immutable file (where chattr is permitted).
    two = s98([4, 2], NOTE + [0x02, 0x28, 0x00, 0xFF])
    first, second = "song_ID0_TSndYM2608.mid", "song_ID1_TSndYM2203.mid"

    def attempt(d, cli, drop):
        code, stdout, _ = run(cli, os.path.join(d, "song.s98"), preexec=drop)
        check(code == 1 and second in stdout and "no file was written" in stdout, "%s: %r" % (d, stdout))
        with open(os.path.join(d, first), "rb") as f:
            check(f.read() == b"old", "%s: the first output is the old one again" % d)
        check(listing(d) == sorted([first, second, "song.s98"]), "%s: nothing else left: %r" % (d, os.listdir(d)))

    if os.geteuid() == 0:
        d = os.path.join(tmp, "sticky")
        write(os.path.join(d, "song.s98"), two)
        write(os.path.join(d, first), b"old")
        write(os.path.join(d, second), b"root's")
        os.chmod(d, 0o1777)
        os.chown(os.path.join(d, "song.s98"), 65534, 65534)
        os.chown(os.path.join(d, first), 65534, 65534)
        cli = os.path.join(tmp, "orvelant-cli-nobody")
        shutil.copy(ORVELANT, cli)
        os.chmod(cli, 0o755)

        def drop():
            os.setgid(65534)
            os.setgroups([])
            os.setuid(65534)
        attempt(d, cli, drop)
    d = os.path.join(tmp, "immutable")
    write(os.path.join(d, "song.s98"), two)
    write(os.path.join(d, first), b"old")
    write(os.path.join(d, second), b"kept")
    if subprocess.run(["chattr", "+i", os.path.join(d, second)], capture_output=True).returncode == 0:
        try:
            attempt(d, ORVELANT, None)
        finally:
            subprocess.run(["chattr", "-i", os.path.join(d, second)])


def killed_runs_temporaries(tmp):
    # A killed run's temporaries (named after its boot, PID namespace and process id) go
    # with the next run in the folder. Those of a live process, of another PID namespace
    # (a container writing the same folder) or another boot, and every name this program
    # does not make (a user's ".tmp-PID-x" file included) stay.
    d = os.path.join(tmp, "stale")
    write(os.path.join(d, "a.s98"), s98([4], NOTE))
    gone = subprocess.Popen(["true"])
    gone.wait()
    with open("/proc/sys/kernel/random/boot_id") as f:
        boot = f.read()[:8]
    ns = os.stat("/proc/self/ns/pid").st_ino
    other_boot = "%08x" % (int(boot, 16) ^ 1)
    cases = (  # name, kept, why
        (".orv-tmp-%s-%d-%d-0badf00d" % (boot, ns, gone.pid), False, "this namespace's process is gone"),
        (".orv-tmp-%s-%d-%d-0badf00d" % (boot, ns, os.getpid()), True, "a live process"),
        (".orv-tmp-%s-%d-%d-0badf00d" % (boot, ns + 1, gone.pid), True, "another PID namespace"),
        (".orv-tmp-%s-%d-%d-0badf00d" % (other_boot, ns, gone.pid), True, "another boot (another machine)"),
        (".orv-tmp-%s-%d-%d-0badf00d.mine" % (boot, ns, gone.pid), True, "not a name it makes"),
        (".orv-old-%s-%d-%d-0badf00d" % (boot, ns, gone.pid), True, "a replaced file's backup"),
        (".tmp-%d-0badf00d" % gone.pid, True, "a user's file of the old temporary shape"),
        (".tmp-0badf00d", True, "a user's file"))
    for name, _, _ in cases:
        write(os.path.join(d, name), b"x")
    code, stdout, _ = run(ORVELANT, os.path.join(d, "a.s98"))
    check(code == 0, "run beside temporaries: %r" % stdout)
    for name, kept, why in cases:
        check(os.path.exists(os.path.join(d, name)) == kept, "%s (%s): %s" % (name, why, "kept" if kept else "removed"))
    check(sorted(set(listing(d)) - {c[0] for c in cases}) == ["a.mid", "a.s98"], "nothing else: %r" % listing(d))


def preset_folders_keep_the_users_files(tmp):
    # Only presets this program wrote go with a later, smaller set: a user's own preset
    # (any name, one of ours the user edited) stays, and a preset folder that is a link to
    # a library of presets is not written into.
    d = os.path.join(tmp, "presets")
    cmds = [0x00, 0xA4, 0x22, 0x00, 0xA0, 0x6A, 0x00, 0x4C, 0x00]
    for i in range(8):  # 8 voices by the multiple of a modulator; the first two share a preset
        cmds += [0x00, 0x30, i, 0x00, 0xB0, 0x00, 0x00, 0x28, 0xF0, 0xFF, 0x00, 0x28, 0x00, 0xFF]
    big, small = s98([4], cmds), s98([4], cmds[:9 + 14 * 2])
    song, voices = os.path.join(d, "song.s98"), os.path.join(d, "song_voices")
    write(os.path.join(voices, "mine.dmp"), b"user's")  # there before the first run
    write(os.path.join(voices, "009.dmp"), b"user's")   # a name of our shape the run does not write
    write(song, big)
    code, stdout, _ = run(ORVELANT, "--voices", "dmp", song)
    ours = sorted(n for n in listing(voices) if n not in ("mine.dmp", "009.dmp", ".orvelant-written"))
    check(code == 0 and ours == ["%03d.dmp" % n for n in range(7)], "first run: %r %r" % (stdout, listing(voices)))
    write(os.path.join(voices, "003.dmp"), b"edited")  # one of ours, changed since
    write(song, small)
    code, stdout, _ = run(ORVELANT, "--voices", "dmp", song)
    check(code == 0 and listing(voices) == [".orvelant-written", "000.dmp", "003.dmp", "009.dmp", "mine.dmp"],
          "second run: only unchanged presets of ours go: %r %r" % (stdout, listing(voices)))
    for name, data in (("mine.dmp", b"user's"), ("009.dmp", b"user's"), ("003.dmp", b"edited")):
        with open(os.path.join(voices, name), "rb") as f:
            check(f.read() == data, "%s untouched" % name)
    # A linked preset folder: the library keeps every file, the run writes nothing.
    library = os.path.join(d, "library")
    write(os.path.join(library, "000.dmp"), b"lib0")
    write(os.path.join(library, "bass.dmp"), b"lib1")
    os.symlink(library, os.path.join(d, "linked_voices"))
    write(os.path.join(d, "linked.s98"), big)
    code, stdout, _ = run(ORVELANT, "--voices", "dmp", os.path.join(d, "linked.s98"))
    check(code == 1 and "linked_voices: the preset folder is a symbolic link: not written into; no file was written" in stdout,
          "linked preset folder refused: %r" % stdout)
    check(listing(library) == ["000.dmp", "bass.dmp"] and not os.path.exists(os.path.join(d, "linked.mid")),
          "library untouched, nothing written: %r" % listing(library))


def symbolic_links_in_folders(tmp):
    # A folder search follows a link to a regular file only; every other link gets a line
    # that names it and says why, and the summary counts them. None is a failure.
    d = os.path.join(tmp, "links")
    write(os.path.join(d, "top", "a.s98"), s98([4], NOTE))
    write(os.path.join(d, "other", "b.s98"), s98([4], NOTE))
    write(os.path.join(d, "real.s98"), s98([4], NOTE))
    top = os.path.join(d, "top")
    links = (  # name, target, the line's reason (None: followed and converted)
        ("good.s98", "../real.s98", None),
        ("up", "..", "a symbolic link to a folder: not followed"),  # a loop back up the tree
        ("sub", "../other", "a symbolic link to a folder: not followed"),
        ("zero.s98", "/dev/zero", "a symbolic link to something other than a regular file"),
        ("dangling.s98", "missing.s98", "a symbolic link that cannot be followed: No such file or directory"),
        ("self", "self", "a symbolic link that cannot be followed: Too many levels of symbolic links"))
    for name, target, _ in links:
        os.symlink(target, os.path.join(top, name))
    code, stdout, stderr = run(ORVELANT, top)
    lines = stdout.splitlines()
    check(code == 0 and "2 converted, 0 refused, 0 failed, 5 links skipped" in stderr, "links: %r %r" % (stdout, stderr))
    for name, _, why in links:
        path = os.path.join(top, name)
        said = (path + ": [Done] " + path[:-4] + ".mid") if why is None else (path + ": skipped: " + why)
        check(said in lines, "%s: %r" % (name, lines))
    check(not os.path.exists(os.path.join(d, "other", "b.mid")), "the linked folder is not converted")


def shift_jis_tag(tmp):
    # A tag without the byte-order mark is Shift-JIS: its texts reach the meta events as
    # UTF-8, and one that is not Shift-JIS is named on the line.
    tag = b"[S98]title=" + "夢の曲".encode("cp932") + b"\ngame=\x81\x20bad\n\x00"
    path = os.path.join(tmp, "sjis", "song.s98")
    write(path, s98([4], NOTE, tag=tag))
    code, stdout, _ = run(ORVELANT, "--meta", path)
    check(code == 0 and stdout.rstrip().endswith("(warning: the tag's game is neither UTF-8 nor Shift-JIS text: left out)"),
          "Shift-JIS tag: %r" % stdout)
    metas = [(m.type, m.name if m.type == "track_name" else m.text) for m in mido.MidiFile(path[:-4] + ".mid").tracks[0]
             if m.type in ("track_name", "text")]
    check([(t, x.encode("latin-1").decode("utf-8")) for t, x in metas] == [("track_name", "夢の曲")],
          "the title in UTF-8, the bad text left out: %r" % metas)


def progress(tmp):
    d = os.path.join(tmp, "progress")
    write(os.path.join(d, "a.s98"), s98([4], NOTE))
    write(os.path.join(d, "b.s98"), s98([4], NOTE * 20000))
    write(os.path.join(d, "c.s98"), s98([4], NOTE))
    master, slave = pty.openpty()
    p = subprocess.Popen([ORVELANT, "-j", "1", d], stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        r, _, _ = select.select([master], [], [], 30)
        if not r:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    p.wait()
    os.close(master)
    # Files go in input order: the line names the long second one, after one file done, while it converts.
    check(("[1/3] " + os.path.join(d, "b.s98")).encode() in seen, "progress names the file converting: %r" % seen[:200])


with tempfile.TemporaryDirectory() as tmp:
    os.chmod(tmp, 0o777)
    # The memory measure goes first: a child starts from the test's own high-water mark.
    for test in (gzip_bombs, sparse_near_4gib, dac_stream_starts, batch_memory, collisions, several_outputs, interrupted, long_names, not_regular_or_too_big, input_cut_short, long_tag,
                 cut_off_vgm, unreadable_folders, progress, suffixed_collisions, output_is_input, command_line,
                 full_voice_bank, loops_and_cut_commands, refused_replacement, killed_runs_temporaries,
                 preset_folders_keep_the_users_files, symbolic_links_in_folders,
                 shift_jis_tag):
        test(tmp)
    for root, dirs, _ in os.walk(tmp):
        for x in dirs:
            os.chmod(os.path.join(root, x), 0o755)

sys.exit(1 if failures else 0)
