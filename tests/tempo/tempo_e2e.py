#!/usr/bin/env python3
"""--bar auto and --preview end to end through orvelant-cli.

Generated YM2608 logs whose frame rate, row length and rows per beat are set: a kick on
every beat, a hi-hat on every row, a bass on the beats and half beats, a melody on
random rows. Their sync is either the frame or a 10 ms / 1 ms timer that the frames do
not divide (as in logs made from VGM files), so onsets there wobble by a sync. The tempo
found must be the set one, or half or double it, on at least 9 of the 10, and the MIDI
file must equal the one --bar N gives for the value chosen. Prints the table.

usage: tempo_e2e.py ORVELANT_CLI MAKE_EXAMPLE_PY
"""
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import zlib

import mido

cli, maker_path = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.dirname(os.path.abspath(maker_path)))
import make_example as maker  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402


# name, timer numerator/denominator (s per sync), frames per second, frames per row, rows per beat
SONGS = [
    ("ntsc-frames-6x4", 1, 60, 60, 6, 4),
    ("ntsc-frames-7x4", 1, 60, 60, 7, 4),
    ("10ms-ntsc-6x4", 10, 1000, 60, 6, 4),
    ("10ms-ntsc-5x4", 10, 1000, 60, 5, 4),
    ("10ms-ntsc-8x4", 10, 1000, 60, 8, 4),
    ("pal-frames-6x4", 1, 50, 50, 6, 4),
    ("10ms-pal-7x4", 10, 1000, 50, 7, 4),
    ("ntsc-frames-10x3", 1, 60, 60, 10, 3),
    ("1ms-ntsc-9x4", 1, 1000, 60, 9, 4),
    ("10ms-ntsc-12x2", 10, 1000, 60, 12, 2),
]


def song(num, den, fps, frames_per_row, rows_per_beat, seed, bars=24, lead_in=0.137, notes=None):
    """An S98 v3 log of one YM2608; returns its bytes. notes: cut off after this many rows."""
    rng = random.Random(seed)
    log = maker.Log()
    maker.fm_voice(log, 0, 4, 5, [30, 8, 28, 10])
    maker.fm_voice(log, 1, 2, 6, [35, 40, 30, 6])
    log.write(0, 0x11, 0x30)
    for k in range(6):
        log.write(0, 0x18 + k, 0xDC)
    sync = num / den
    rows = bars * 4 * rows_per_beat if notes is None else notes
    at = 0  # sync count reached
    for r in range(rows):
        start = int((lead_in + r * frames_per_row / fps) / sync + 1e-9)
        log.wait(start - at)
        at = start
        beat = r % rows_per_beat == 0
        half = rows_per_beat % 2 == 0 and r % rows_per_beat == rows_per_beat // 2
        if notes is not None:
            maker.fm_key(log, 0, 60 + r)
            continue
        log.write(0, 0x10, (0x01 if beat else 0) | 0x08)  # kick on the beat, hi-hat on every row
        if beat or half:
            maker.fm_key(log, 1, rng.choice([36, 38, 41, 43]))
        if rng.random() < 0.5:
            maker.fm_key(log, 0, rng.choice([67, 69, 72, 74, 76, 79]))
    log.wait(int(frames_per_row / fps / sync) + 1)
    log.write(0, 0x28, 0)
    log.write(0, 0x28, 1)
    log.cmds.append(0xFD)
    header = b"S983" + struct.pack("<7I", num, den, 0, 0, 0x30, 0, 1)
    return header + struct.pack("<4I", 4, maker.CLOCK, 0, 0) + bytes(log.cmds)


def run(*args):
    r = subprocess.run([cli, *args], capture_output=True, text=True)
    return r.returncode, r.stdout


def png_pixels(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    width, height, depth, colour = ihdr[:4]
    assert depth == 8 and colour == 2, ihdr
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


LINE = re.compile(r"\(bar (\d+), ([\d.]+) BPM(?:, kept over ([\d.]+) BPM)?; onsets on the tick grid (\d+)%, steps (\d+)%; at 192: (\d+)%, (\d+)%\)")

with tempfile.TemporaryDirectory() as tmp:
    auto_dir, fixed_dir = os.path.join(tmp, "auto"), os.path.join(tmp, "fixed")
    os.mkdir(auto_dir)
    os.mkdir(fixed_dir)
    print("| log | sync | row | rows/beat | set BPM | bar chosen | BPM found | on the grid | steps whole | "
          "at 192: on the grid | steps whole |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    recovered = 0
    for i, (name, num, den, fps, frames, per_beat) in enumerate(SONGS):
        src = os.path.join(tmp, name + ".s98")
        with open(src, "wb") as f:
            f.write(song(num, den, fps, frames, per_beat, seed=i))
        bpm = 60.0 * fps / (frames * per_beat)
        code, out = run("--bar", "auto", "-o", auto_dir, src)
        m = LINE.search(out)
        check(code == 0 and m, f"{name}: {out!r}")
        if not m:
            continue
        bar, found = int(m.group(1)), float(m.group(2))
        ok = any(abs(found / (bpm * k) - 1) <= 0.03 for k in (0.5, 1, 2))
        recovered += ok
        print(f"| {name} | {num}/{den} s | {frames} frames of 1/{fps} s | {per_beat} | {bpm:.1f} | {bar} | "
              f"{found:.1f}{'' if ok else ' (missed)'} | {m.group(4)}% | {m.group(5)}% | {m.group(6)}% | {m.group(7)}% |")
        # The value chosen converts exactly as if the user had given it.
        code, _ = run("--bar", str(bar), "-o", fixed_dir, src)
        with open(os.path.join(auto_dir, name + ".mid"), "rb") as a, open(os.path.join(fixed_dir, name + ".mid"), "rb") as b:
            check(code == 0 and a.read() == b.read(), f"{name}: --bar auto differs from --bar {bar}")
        mid = mido.MidiFile(os.path.join(auto_dir, name + ".mid"))
        tempo = next(msg.tempo for msg in mid.tracks[0] if msg.type == "set_tempo")
        # A quarter note lasts a quarter of the bar's bar/96 s, to the nearest microsecond.
        check(abs(tempo * 384 - bar * 1_000_000) <= 192, f"{name}: tempo event {tempo} for bar {bar}")
    print(f"recovered {recovered} of {len(SONGS)}")
    check(recovered >= 9, f"tempo recovered on {recovered} of {len(SONGS)}")

    # --quantize: every onset on a row of the found grid at the found tempo, with nothing
    # lost or reordered on any channel; jittered onsets (10 ms and 1 ms syncs) included.
    quant_dir = os.path.join(tmp, "quantized")
    os.mkdir(quant_dir)
    QLINE = re.compile(r"quantized to rows of ([\d.]+) ticks: onsets on the grid (\d+)%, largest shift ([\d.]+) ms")

    def channel_messages(mid):
        """(tick, channel, bytes) of every channel message, in file order."""
        t, out = 0, []
        for msg in mid.tracks[0]:
            t += msg.time
            if not msg.is_meta and msg.type != "sysex":
                out.append((t, msg.channel, tuple(msg.bytes())))
        return out

    for name, _num, _den, fps, frames_per_row, rows_per_beat in SONGS:
        src = os.path.join(tmp, name + ".s98")
        code, out = run("--bar", "auto", "--quantize", "-o", quant_dir, src)
        m, q = LINE.search(out), QLINE.search(out)
        check(code == 0 and m and q and q.group(2) == "100", f"{name} --quantize: {out!r}")
        if not (m and q):
            continue
        row = float(q.group(1))
        plain = channel_messages(mido.MidiFile(os.path.join(auto_dir, name + ".mid")))
        mid = mido.MidiFile(os.path.join(quant_dir, name + ".mid"))
        snapped = channel_messages(mid)
        tempo = next(msg.tempo for msg in mid.tracks[0] if msg.type == "set_tempo")
        # The quarter note is the song's own beat (or its double or half) to the microsecond,
        # not the whole-number bar's, so the file does not drift from the song: 6 NTSC frames
        # a row, 4 rows a beat is 400,000 us.
        beat_us = frames_per_row / fps * rows_per_beat * 1_000_000
        octave = round(math.log2(tempo / beat_us))
        check(abs(tempo - beat_us * 2 ** octave) <= 1, f"{name} --quantize: tempo {tempo}, beat {beat_us:.1f} us")
        onsets = [t for t, _, b in snapped if b[0] & 0xF0 == 0x90 and b[2] > 0]
        check(all(abs(t / row - round(t / row)) < 1e-9 for t in onsets), f"{name}: onsets off rows of {row}")
        for ch in range(16):
            check([b for _, c, b in plain if c == ch] == [b for _, c, b in snapped if c == ch],
                  f"{name}: channel {ch} lost or reordered events")
        # A note lasts at least half a row unless the channel's next note starts first.
        on = {}
        for t, c, b in snapped:
            if b[0] & 0xF0 == 0x90 and b[2] > 0:
                on[c] = t
            elif b[0] & 0xF0 == 0x80 and c in on:
                later = [u for u, cc, bb in snapped if cc == c and u >= on[c] and bb[0] & 0xF0 == 0x90 and bb[2]]
                nxt = min([u for u in later if u > on[c]] or [1 << 30])
                check(t - on[c] >= min(row / 2, nxt - on[c]), f"{name}: a note of {t - on[c]} ticks at {on[c]}")
                del on[c]
    # Literal ticks: 10 ms syncs, rows of six NTSC frames (0.1 s), four to a beat, found at
    # bar 153 (150.6 BPM): rows of 12 ticks from the 0.137 s lead-in's row on.
    mid = mido.MidiFile(os.path.join(quant_dir, "10ms-ntsc-6x4.mid"))
    onsets = [t for t, _, b in channel_messages(mid) if b[0] & 0xF0 == 0x90 and b[2] > 0]
    check(onsets[:12] == [12, 12, 12, 12, 24, 36, 36, 36, 48, 60, 60, 60], f"10ms-ntsc-6x4 onsets {onsets[:12]}")
    # With --bar N the row found is kept at that tempo: 0.1 s rows are 9.6 ticks at bar 192,
    # each on its nearest whole tick.
    code, out = run("--bar", "192", "--quantize", "-o", quant_dir, os.path.join(tmp, "10ms-ntsc-6x4.s98"))
    q = QLINE.search(out)
    check(code == 0 and q and q.groups()[:2] == ("9.6", "100"), f"--bar 192 --quantize: {out!r}")
    mid = mido.MidiFile(os.path.join(quant_dir, "10ms-ntsc-6x4.mid"))
    onsets = sorted({t for t, _, b in channel_messages(mid) if b[0] & 0xF0 == 0x90 and b[2] > 0})
    check(onsets[:8] == [10, 19, 29, 38, 48, 58, 67, 77], f"--bar 192 rows {onsets[:8]}")

    # Fewer than 8 notes: 192 stays, and the file is the default one.
    few = os.path.join(tmp, "few.s98")
    with open(few, "wb") as f:
        f.write(song(10, 1000, 60, 6, 4, seed=1, notes=5))
    code, out = run("--bar", "auto", "-o", auto_dir, few)
    check(code == 0 and out.rstrip().endswith("(fewer than 8 notes: bar 192 kept)"), f"few notes: {out!r}")
    run("-o", fixed_dir, few)
    with open(os.path.join(auto_dir, "few.mid"), "rb") as a, open(os.path.join(fixed_dir, "few.mid"), "rb") as b:
        check(a.read() == b.read(), "few notes: --bar auto differs from the default")

    # A usage error names both kinds of value.
    code, out = run("--bar", "fast", few)
    check(code == 2, f"--bar fast: exit status {code}")

    # --preview: song.png beside song.mid, of the preview width, with notes drawn in the
    # chip's colour (YM2608: orange) and nothing else changed.
    prev_dir = os.path.join(tmp, "preview")
    os.mkdir(prev_dir)
    src = os.path.join(tmp, SONGS[0][0] + ".s98")
    code, out = run("--preview", "-o", prev_dir, src)
    mid_name, png_name = (os.path.join(prev_dir, SONGS[0][0] + e) for e in (".mid", ".png"))
    check(code == 0 and out.strip() == f"{src}: [Done] {mid_name} {png_name}", f"preview line: {out!r}")
    run("-o", fixed_dir, src)
    with open(mid_name, "rb") as a, open(os.path.join(fixed_dir, SONGS[0][0] + ".mid"), "rb") as b:
        check(a.read() == b.read(), "--preview changes the MIDI file")
    with open(png_name, "rb") as f:
        width, height, rows = png_pixels(f.read())
    check(width == 1600 and 200 <= height <= 1000, f"preview size {width}x{height}")
    orange = sum(1 for row in rows for x in range(0, len(row), 3)
                 if row[x] > 200 and 100 < row[x + 1] < 190 and row[x + 2] < 90)
    check(orange > 2000, f"preview: {orange} pixels in the YM2608 colour")
    # The top rows hold the title and legend, the rest of the picture is not one colour.
    check(len({row for row in rows}) > 50, "preview: too few distinct rows")

    # Devices that form no known combination: one MIDI file each, and a preview beside each.
    two = bytearray(song(1, 60, 60, 6, 4, seed=3, bars=2))
    struct.pack_into("<I", two, 0x1C, 2)  # two devices: the YM2608 and a YM2151
    body = bytes(two[0x30:])
    two = bytes(two[:0x30]) + struct.pack("<4I", 5, 3579545, 0, 0) + bytes([2, 0x08, 0x00]) + body
    two = two[:0x14] + struct.pack("<I", 0x40) + two[0x18:]  # commands after both entries
    src = os.path.join(tmp, "two.s98")
    with open(src, "wb") as f:
        f.write(two)
    code, out = run("--preview", "-o", prev_dir, src)
    names = [os.path.join(prev_dir, "two_ID0_TSndYM2608"), os.path.join(prev_dir, "two_ID1_TSndYM2151")]
    # The YM2151 gets one write and no note: the line names its file as the one without notes.
    check(code == 0 and out.strip() == f"{src}: [Done] " + " ".join(f"{n}.mid {n}.png" for n in names)
          + " (no notes in two_ID1_TSndYM2151.mid: no register write of the log starts a note)",
          f"per-device previews: {out!r}")
    for n in names:
        if os.path.exists(n + ".png"):
            with open(n + ".png", "rb") as f:
                check(png_pixels(f.read())[0] == 1600, f"{n}.png width")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
