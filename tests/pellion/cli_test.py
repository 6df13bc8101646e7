"""pellion-cli: options, one outcome line per file, exit status, files written.

usage: cli_test.py PELLION_CLI [ORVELANT_CLI]   (with orvelant-cli: --fine-sync files convert too)
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vgm_files import read_s98, vgm, wait  # noqa: E402
from checks import check, failures  # noqa: E402

CLI = sys.argv[1]


def run(*args):
    p = subprocess.run([CLI, *args], capture_output=True)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


with tempfile.TemporaryDirectory() as tmp:
    good = os.path.join(tmp, "good.vgm")
    not_vgm = os.path.join(tmp, "other.vgm")
    unknown = os.path.join(tmp, "unknown.vgm")
    missing = os.path.join(tmp, "missing.vgm")
    with open(good, "wb") as f:
        f.write(vgm([0x50, 0x90] + wait(441 * 3) + [0x54, 0x08, 0x78, 0x66], sn76489=3579545, ym2151=4000000))
    with open(not_vgm, "wb") as f:
        f.write(vgm([0x50, 0x9F], sn76489=3579545, ident=b"VGM\x00"))
    with open(unknown, "wb") as f:
        f.write(vgm([0x50, 0x9F, 0x00], sn76489=3579545))

    # Options.
    code, out, _ = run("--version")
    check(code == 0 and out.startswith("pellion-cli ") and len(out.split()) == 2, "--version: %r" % out)
    for opt in ("-h", "--help"):
        code, out, _ = run(opt)
        check(code == 0 and out.startswith("usage: pellion-cli"), opt)
    for args in (["--bogus", good], ["-o"], [], ["-x"]):
        code, out, err = run(*args)
        check(code == 2 and out == "" and "pellion-cli --help" in err, "usage error for %r: %r" % (args, err))
    check(not os.path.exists(os.path.join(tmp, "good.s98")), "a usage error converts nothing")

    # One clean file: status 0, "ok" and the file written beside it.
    code, out, _ = run(good)
    s98 = os.path.join(tmp, "good.s98")
    check(code == 0 and out == "%s: ok %s\n" % (good, s98), "good file: %d %r" % (code, out))
    with open(s98, "rb") as f:
        devices, writes, ended = read_s98(f.read())
    check(devices == [(16, 3579545), (5, 4000000)], "devices %r" % devices)
    check(writes == [(0, 0, 0, 0x90), (3, 2, 0x08, 0x78)], "writes %r" % writes)
    check(ended, "end mark")

    # Several files with -o: one line each, in order; status 1 when any is not clean.
    outdir = os.path.join(tmp, "out")
    os.mkdir(outdir)
    code, out, _ = run("-o", outdir, good, not_vgm, unknown, missing)
    lines = out.splitlines()
    check(code == 1, "mixed status %d" % code)
    check(len(lines) == 4, "mixed lines %r" % lines)
    if len(lines) == 4:
        check(lines[0] == "%s: ok %s" % (good, os.path.join(outdir, "good.s98")), lines[0])
        check(lines[1] == "%s: Vgm ファイルではありません." % not_vgm, lines[1])
        check(lines[2] == "%s: 未知のイベントが存在します." % unknown, lines[2])
        # The line names the missing file once, at its start.
        check(lines[3].startswith("%s: error: cannot open" % missing) and lines[3].count(missing) == 1, lines[3])
    check(sorted(os.listdir(outdir)) == ["good.s98"], "outputs %r" % os.listdir(outdir))

    # A file that is not a VGM, or one without any chip write, never replaces a good S98
    # of the same name.
    ident_only = os.path.join(tmp, "ident.vgm")
    with open(ident_only, "wb") as f:
        f.write(b"Vgm ")
    for path, text in ((not_vgm, "Vgm ファイルではありません."), (ident_only, "no chip write was found")):
        kept = os.path.splitext(path)[0] + ".s98"
        with open(kept, "wb") as f:
            f.write(b"S983 kept")
        code, out, _ = run(path)
        check(code == 1 and out == "%s: %s\n" % (path, text), "%s alone: %d %r" % (path, code, out))
        with open(kept, "rb") as f:
            check(f.read() == b"S983 kept", "the S98 beside %s stays as it was" % path)

    # A file whose chips are all ones the default drops converts as with --all-chips and
    # says so.
    opna = bytearray(0x80)
    opna[0:4] = b"Vgm "
    struct.pack_into("<IIII", opna, 0x08, 0x151, 0, 0, 0)
    struct.pack_into("<I", opna, 0x34, 0x80 - 0x34)
    struct.pack_into("<I", opna, 0x48, 7987200)
    opna += bytes([0x56, 0x28, 0xF0, 0x62, 0x66])
    struct.pack_into("<I", opna, 0x04, len(opna) - 4)
    opna_file = os.path.join(tmp, "opna.vgm")
    with open(opna_file, "wb") as f:
        f.write(opna)
    code, out, _ = run(opna_file)
    opna_s98 = os.path.join(tmp, "opna.s98")
    check(code == 0 and out == "%s: ok %s (carried as with --all-chips: YM2608)\n" % (opna_file, opna_s98),
          "YM2608-only file: %d %r" % (code, out))
    with open(opna_s98, "rb") as f:
        devices, writes, _ = read_s98(f.read())
    check(devices == [(4, 7987200)] and writes == [(0, 0, 0x28, 0xF0)], "YM2608-only: %r %r" % (devices, writes))


    # --fine-sync: the S98 timer is one VGM sample, and every write keeps its sample as
    # the VGM's own waits put it; orvelant puts the notes within a tick of the 10 ms file's.
    # (samples before, commands): tone A4, then a change at least two 10 ms syncs later each
    # time, so both files hold the same notes.
    steps = [(0, [0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90])]
    for k in range(1, 40):
        steps.append((97 * k % 1500 + 900, [0x50, 0x8E, 0x50, 0x10 + k % 8, 0x50, 0x9F if k % 2 else 0x90]))
    cmds, at, times = [], 0, []
    for gap, c in steps:
        cmds += wait(gap) + c
        at += gap
        times += [at] * 3
    fine_vgm = os.path.join(tmp, "fine.vgm")
    with open(fine_vgm, "wb") as f:
        f.write(vgm(cmds + wait(1234) + [0x66], sn76489=3579545))
    fine_dir, coarse_dir = os.path.join(tmp, "fine"), os.path.join(tmp, "coarse")
    os.mkdir(fine_dir)
    os.mkdir(coarse_dir)
    code, out, _ = run("--fine-sync", "-o", fine_dir, fine_vgm)
    code2, _, _ = run("-o", coarse_dir, fine_vgm)
    with open(os.path.join(fine_dir, "fine.s98"), "rb") as f:
        data = f.read()
    check(code == 0 and code2 == 0 and struct.unpack_from("<II", data, 4) == (1, 44100), "fine-sync timer %r" % (data[4:12],))
    _, writes, ended = read_s98(data)
    check([w[0] for w in writes] == times and ended, "fine-sync write times %r" % [w[0] for w in writes][:12])
    if len(sys.argv) > 2:
        import mido  # noqa: E402
        ticks = {}
        for d in (fine_dir, coarse_dir):
            subprocess.run([sys.argv[2], "-o", d, os.path.join(d, "fine.s98")], capture_output=True)
            t, ticks[d] = 0, []
            for msg in mido.MidiFile(os.path.join(d, "fine.mid")).tracks[0]:
                t += msg.time
                if msg.type == "note_on" and msg.velocity:
                    ticks[d].append(t)
        check(len(ticks[fine_dir]) >= 20 and len(ticks[fine_dir]) == len(ticks[coarse_dir]) and
              all(abs(a - b) <= 1 for a, b in zip(ticks[fine_dir], ticks[coarse_dir])),
              "fine-sync notes %r against %r" % (ticks[fine_dir][:10], ticks[coarse_dir][:10]))

sys.exit(1 if failures else 0)
