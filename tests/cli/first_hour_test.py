"""What a newcomer meets in the first hour with both command lines: -o with a folder
that does not exist yet, output folders that cannot take files, the two-step route
over a folder, refusals and empty results that say why, error lines, --help."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import mido

ORVELANT, PELLION = sys.argv[1], sys.argv[2]
CORPUS = "/work/shared/corpus"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vgm_files import vgm, wait  # noqa: E402
from checks import check, failures  # noqa: E402


def run(cli, *args, preexec=None, cwd=None):
    p = subprocess.run([cli, *args], capture_output=True, timeout=120, preexec_fn=preexec, cwd=cwd)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def s98(version, devices, commands, end=True):
    """An S98 image: header (v3: device table), the commands, 0xFD when end."""
    head = bytearray(0x20 + (16 * len(devices) if version == 3 else 0))
    head[0:4] = b"S98" + str(version).encode()
    struct.pack_into("<IIIIIII", head, 4, 10, 1000, 0, 0, len(head), 0, len(devices) if version == 3 else 0)
    for k, t in enumerate(devices):
        struct.pack_into("<II", head, 0x20 + 16 * k, t, 7987200)
    return bytes(head) + bytes(commands) + (b"\xFD" if end else b"")


# YM2608 channel 1 plays A4 for three syncs.
NOTE = [0x00, 0xA4, 0x22, 0x00, 0xA0, 0x6A, 0x00, 0xB0, 0x07, 0x00, 0x4C, 0x00,
        0x00, 0x28, 0xF0, 0xFF, 0xFF, 0xFF, 0x00, 0x28, 0x00, 0xFF]
# YM2612 channel 1 plays a note: algorithm 7, carrier levels 0, key on all operators.
MD_NOTE = [(0x52, 0xB0, 0x07), (0x52, 0x4C, 0x00), (0x52, 0xA4, 0x22), (0x52, 0xA0, 0x6A), (0x52, 0x28, 0xF0)]


def md_vgm(count=1):
    """count notes of a YM2612, one every quarter second at 120 BPM's eighths."""
    note = bytes((0x52, 0x28, 0xF0)) + bytes(wait(5512)) + bytes((0x52, 0x28, 0x00)) + bytes(wait(5513))
    cmds = b"".join(bytes(c) for c in MD_NOTE[:-1]) + note * count + b"\x66"
    return vgm(cmds, ym2612=7670454)


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def notes_in(path):
    return sum(1 for t in mido.MidiFile(path).tracks for m in t if m.type == "note_on" and m.velocity > 0)


def as_nobody(tmp):
    """Root writes into every folder: permission checks run as nobody then, with a copy
    of the program nobody may run."""
    if os.geteuid() != 0:
        return None, ORVELANT
    def drop():
        os.setgid(65534)
        os.setgroups([])
        os.setuid(65534)
    cli = os.path.join(tmp, "orvelant-cli-nobody")
    shutil.copy(ORVELANT, cli)
    os.chmod(cli, 0o755)
    return drop, cli


def output_folders(tmp):
    song = os.path.join(tmp, "of/song.s98")
    write(song, s98(3, [4], NOTE))
    # README's "-o midi/" for a folder that is not there yet, and a nested one: made and named.
    for target in ("midi/", "a/b/c"):
        code, out, err = run(ORVELANT, "-o", target, song, cwd=os.path.join(tmp, "of"))
        made = os.path.join(tmp, "of", target, "song.mid")
        check(code == 0 and os.path.exists(made), "-o %s: exit %d %r %r" % (target, code, out, err))
        check(err.splitlines().count("orvelant-cli: created folder " + target) == 1,
              "-o %s names the folder it made once: %r" % (target, err))
        if os.path.exists(made):
            check(notes_in(made) == 1, "-o %s: the one A4 of the log" % target)
    # A folder that is there is not announced.
    code, _, err = run(ORVELANT, "-o", "midi/", song, cwd=os.path.join(tmp, "of"))
    check(code == 0 and "created folder" not in err, "existing -o folder: %r" % err)
    # pellion-cli too.
    write(os.path.join(tmp, "of/md.vgm"), md_vgm())
    code, _, err = run(PELLION, "-o", os.path.join(tmp, "of/s98s/x"), os.path.join(tmp, "of/md.vgm"))
    check(code == 0 and "created folder" in err and os.path.exists(os.path.join(tmp, "of/s98s/x/md.s98")),
          "pellion-cli -o new folder: %d %r" % (code, err))
    # A usage error found after -o makes no folder.
    code, _, err = run(ORVELANT, "--loop-markers", "--loop-cc111", "-o", "never/made", song, cwd=os.path.join(tmp, "of"))
    check(code == 2 and not os.path.exists(os.path.join(tmp, "of/never")) and "created folder" not in err,
          "usage error after -o: %d %r" % (code, err))
    # A file where the folder should be: a usage error before converting, with the hint.
    write(os.path.join(tmp, "of/plain"), b"x")
    code, out, err = run(ORVELANT, "-o", os.path.join(tmp, "of/plain"), song)
    check(code == 2 and "not a folder" in err and "-o" in err and out == "", "-o FILE: %d %r" % (code, err))
    code, _, err = run(ORVELANT, "-o", os.path.join(tmp, "of/plain/sub"), song)
    check(code == 2 and "cannot create" in err, "-o under a file: %d %r" % (code, err))
    # Read-only output folders are found before converting (as nobody: root writes anywhere).
    ro = os.path.join(tmp, "of/ro")
    write(os.path.join(ro, "in.s98"), s98(3, [4], NOTE))
    for p in (tmp, os.path.join(tmp, "of")):
        os.chmod(p, 0o777)
    os.chmod(os.path.join(ro, "in.s98"), 0o644)
    os.chmod(ro, 0o555)
    drop, cli = as_nobody(tmp)
    code, out, err = run(cli, "-o", ro, song, preexec=drop)
    check(code == 2 and "cannot write into the folder" in err and "give -o a folder" in err and out == "",
          "-o read-only folder: %d %r %r" % (code, out, err))
    # Beside the input in a read-only folder: an error line with the hint, nothing converted.
    code, out, err = run(cli, os.path.join(ro, "in.s98"), preexec=drop)
    check(code == 1 and "cannot write into the folder" in out and "with -o DIR" in out and "[Done]" not in out,
          "read-only input folder: %d %r" % (code, out))
    check(sorted(os.listdir(ro)) == ["in.s98"], "nothing written into the read-only folder: %r" % os.listdir(ro))
    os.chmod(ro, 0o755)


def two_step_folder(tmp):
    d = os.path.join(tmp, "two")
    write(os.path.join(d, "song.vgm"), md_vgm())
    write(os.path.join(d, "sub/other.vgz"), __import__("gzip").compress(md_vgm()))
    code, out, _ = run(PELLION, d)
    check(code == 0 and os.path.exists(os.path.join(d, "song.s98")), "pellion-cli DIR: %d %r" % (code, out))
    code, out, err = run(ORVELANT, d)
    lines = out.splitlines()
    # Each S98 converts; its VGM twin is skipped with a note, no failure, exit 0.
    check(code == 0, "orvelant-cli DIR after pellion-cli DIR: exit %d %r" % (code, out))
    check(len(lines) == 4, "one line per file: %r" % lines)
    for s98_name, twin in (("song.s98", "song.vgm"), ("sub/other.s98", "sub/other.vgz")):
        check(any(l.startswith(os.path.join(d, s98_name) + ": [Done]") for l in lines), "%s converts: %r" % (s98_name, lines))
        check(any(l.startswith(os.path.join(d, twin) + ": skipped:") and s98_name.split("/")[-1] in l for l in lines),
              "%s skipped naming its twin: %r" % (twin, lines))
    check("error" not in out and "2 converted" in err and "2 VGM twins skipped" in err and "0 failed" in err, "summary: %r" % err)
    for mid in ("song.mid", "sub/other.mid"):
        p = os.path.join(d, mid)
        check(os.path.exists(p) and notes_in(p) == 1, "%s holds the one note" % mid)
    # With -o, the same.
    code, out, _ = run(ORVELANT, "-o", os.path.join(tmp, "two-out"), d)
    check(code == 0 and out.count("skipped:") == 2, "twins under -o: %d %r" % (code, out))
    # pellion-cli, which writes the S98, skips no VGM for it.
    code, out, _ = run(PELLION, os.path.join(d, "song.s98"), os.path.join(d, "song.vgm"))
    check(code == 1 and "skipped" not in out and len(out.splitlines()) == 2, "pellion-cli has no twin rule: %r" % out)
    # A VGM without its S98 still converts in one step; two S98 inputs that collide still fail.
    write(os.path.join(tmp, "lone/song.vgm"), md_vgm())
    code, out, _ = run(ORVELANT, os.path.join(tmp, "lone"))
    check(code == 0 and "[Done]" in out, "lone VGM: %r" % out)
    write(os.path.join(tmp, "c1/x.s98"), s98(3, [4], NOTE))
    write(os.path.join(tmp, "c2/x.s98"), s98(3, [4], NOTE))
    code, out, _ = run(ORVELANT, "-o", os.path.join(tmp, "cout"), os.path.join(tmp, "c1/x.s98"), os.path.join(tmp, "c2/x.s98"))
    check(code == 1 and "would take the names" in out, "colliding S98s still an error: %r" % out)


# Refusals: (name, bytes, the window's text, what the English adds). The offsets are where
# the fixture's bytes end or go wrong.
REFUSALS = [
    ("text.s98", b"hello\n", "ファイルが読み込めない又はファイルサイズが不正です.", "not an S98 file: 6 bytes"),
    ("longtext.s98", b"This is a text file, longer than thirty-two bytes.\n", "指定のファイルはS98形式ではありません.",
     "not an S98 file"),
    ("v4.s98", b"S984" + bytes(28), "対応していないバージョンです.", "version '4' is not supported"),
    # A register write at 0x30 whose second operand the end of the file (0x32) cuts off.
    ("cut.s98", s98(3, [4], [0x00, 0x28], end=False), "[ADDR:00000032] ダンプデータの構造に問題があります.",
     "truncated at offset 0x32: the file ends inside the command at 0x30"),
    # 0x80 at 0x20 is no command.
    ("bad.s98", s98(1, [], [0x80]), "[ADDR:00000021] ダンプデータの構造に問題があります.", "the byte at offset 0x20 is no S98 command"),
]


def refusals(tmp):
    d = os.path.join(tmp, "ref")
    for name, data, japanese, english in REFUSALS:
        write(os.path.join(d, name), data)
        code, out, _ = run(ORVELANT, os.path.join(d, name))
        line = out.strip()
        # The window's exact text, then the English in parentheses.
        check(code == 1 and line.startswith(os.path.join(d, name) + ": " + japanese + " (") and english in line,
              "%s: %d %r" % (name, code, line))
        check(not os.path.exists(os.path.join(d, name[:-4] + ".mid")), "%s: nothing written" % name)
    # Cut right after its header (v1) or its device table (v3): refused, no file, no [Done].
    for name, data, end in (("head1.s98", s98(1, [], [], end=False), "0x20"), ("head3.s98", s98(3, [4], [], end=False), "0x30")):
        write(os.path.join(d, name), data)
        code, out, _ = run(ORVELANT, os.path.join(d, name))
        check(code == 1 and "[Done]" not in out and "truncated at offset " + end in out, "%s: %d %r" % (name, code, out))
        check(not os.path.exists(os.path.join(d, name[:-4] + ".mid")), "%s: no MIDI file" % name)
    # A header followed by the end mark is a whole, empty song: written, saying why it has no note.
    write(os.path.join(d, "empty.s98"), s98(1, [], []))
    code, out, _ = run(ORVELANT, os.path.join(d, "empty.s98"))
    check(code == 0 and "(no notes: the log has no command)" in out and "[Done]" not in out, "empty song: %r" % out)


def empty_results(tmp):
    d = os.path.join(tmp, "empty")
    # YM3812 (type 8) keys on channel 1 (0xB0 bit 5): no notes without --opl.
    opl = s98(3, [8], [0x00, 0x20, 0x01, 0x00, 0x43, 0x00, 0x00, 0xA0, 0x44, 0x00, 0xB0, 0x32, 0xFF, 0xFF, 0x00, 0xB0, 0x12, 0xFF])
    write(os.path.join(d, "opl.s98"), opl)
    code, out, _ = run(ORVELANT, os.path.join(d, "opl.s98"))
    check(code == 0 and out.strip() == os.path.join(d, "opl.s98") + ": (no notes: YM3812 logs give notes with --opl) " +
          os.path.join(d, "opl.mid"), "OPL without --opl: %r" % out)
    code, out, _ = run(ORVELANT, "--opl", os.path.join(d, "opl.s98"))
    check(code == 0 and "[Done]" in out and "no notes" not in out, "OPL with --opl: %r" % out)
    if os.path.exists(os.path.join(d, "opl.mid")):
        check(notes_in(os.path.join(d, "opl.mid")) == 1, "--opl: the one key-on is a note")
    # Logs that only set registers: written, no key-on; a YM2608's or YM2612's samples
    # would play with --drums (types 4 and 3), a YM2151's (5) would not.
    for name, device, why in (("quiet2608.s98", 4, "no key-on in the log; its YM2608 ADPCM samples give drums with --drums"),
                              ("quiet2612.s98", 3, "no key-on in the log; its YM2612 DAC samples give drums with --drums"),
                              ("quiet2151.s98", 5, "no register write of the log starts a note")):
        write(os.path.join(d, name), s98(3, [device], [0x00, 0x30, 0x01, 0xFF]))
        code, out, _ = run(ORVELANT, os.path.join(d, name))
        check(code == 0 and "(no notes: %s)" % why in out, "%s: %r" % (name, out))
    code, out, _ = run(ORVELANT, "--drums", os.path.join(d, "quiet2608.s98"))
    check(code == 0 and "(no notes: no register write of the log starts a note)" in out, "quiet with --drums: %r" % out)
    # A sounding log keeps [Done].
    write(os.path.join(d, "note.s98"), s98(3, [4], NOTE))
    code, out, _ = run(ORVELANT, os.path.join(d, "note.s98"))
    check(code == 0 and ": [Done] " in out and "no notes" not in out, "a note: %r" % out)
    # Real OPL logs, S98 and VGM: every one says why without --opl.
    for name in ("s98v3_test_ym3526.s98", "s98v3_test_ym3812.s98", "s98v3_test_ymf262.s98", "vgm151_pc_lemmings_ym3812.vgm"):
        path = os.path.join(CORPUS, name)
        if not os.path.exists(path):
            print("skipped (no corpus):", name)
            continue
        code, out, _ = run(ORVELANT, "-o", os.path.join(tmp, "empty-out"), path)
        check(code == 0 and "(no notes: " in out and "logs give notes with --opl)" in out and "[Done]" not in out,
              "%s without --opl: %r" % (name, out))


def smaller(tmp):
    # An error line names the input once.
    missing = os.path.join(tmp, "no-such.s98")
    code, out, _ = run(ORVELANT, missing)
    check(code == 1 and out.count(missing) == 1 and out.startswith(missing + ": error: "), "error line: %r" % out)
    # "no input files found" names the folder.
    os.makedirs(os.path.join(tmp, "nothing-here"), exist_ok=True)
    for cli, kinds in ((ORVELANT, "*.s98"), (PELLION, "*.vgm")):
        code, _, err = run(cli, os.path.join(tmp, "nothing-here"))
        check(code == 1 and "no input files found in " + os.path.join(tmp, "nothing-here") in err and kinds in err,
              "empty folder: %r" % err)
    # With the musician options the statistics go on indented lines of their own.
    # 32 notes: enough for --bar auto and --quantize to give their statistics.
    write(os.path.join(tmp, "wide/md.vgm"), md_vgm(32))
    code, out, _ = run(ORVELANT, "--bar", "auto", "--quantize", "--program-change", "--voices", "wopn", "--preview",
                       "-o", os.path.join(tmp, "wide/out"), os.path.join(tmp, "wide/md.vgm"))
    lines = out.splitlines()
    check(code == 0 and len(lines) >= 2 and ": [Done] " in lines[0], "wide result: %r" % lines)
    check(all(len(l) <= 160 for l in lines[:1]) and all(l.startswith("  (") for l in lines[1:]),
          "first line short, notes indented: %r" % lines)
    check(any("BPM" in l and "%" in l for l in lines[1:]) and any("quantized to rows" in l for l in lines[1:]),
          "the statistics are kept: %r" % lines)
    # --help gives the exit statuses.
    for cli in (ORVELANT, PELLION):
        code, out, _ = run(cli, "--help")
        text = " ".join(out.split())
        check(code == 0 and "Exit status: 0 when every file converted" in text and "1 when any file was refused or failed" in text
              and "2 for a usage error" in text, "%s --help exit statuses" % cli)
        # The manual page, made from --help by help2man where it is installed.
        page = os.path.join(os.path.dirname(cli), "..", "..", "man", os.path.basename(cli) + ".1.gz")
        if os.path.exists(page):
            with __import__("gzip").open(page, "rt") as f:
                check("Exit status: 0 when every file converted" in f.read(), "%s: exit statuses in the manual page" % page)


with tempfile.TemporaryDirectory() as tmp:
    os.chmod(tmp, 0o777)
    for test in (output_folders, two_step_folder, refusals, empty_results, smaller):
        test(tmp)
    for root, dirs, _ in os.walk(tmp):
        for x in dirs:
            os.chmod(os.path.join(root, x), 0o755)

print("\n".join(failures) if failures else "all first-hour checks passed")
sys.exit(1 if failures else 0)
