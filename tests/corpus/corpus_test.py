#!/usr/bin/env python3
"""Converts every VGM, VGZ and S98 file of the corpus: VGM through pellion-cli, then
every S98 through orvelant-cli. Each must convert or be refused with one of the exact
refusal texts, never crash, and every MIDI file written must parse (mido) with its
notes inside the duration of the S98 log. Prints a summary line per file.

usage: corpus_test.py PELLION_CLI ORVELANT_CLI CORPUS_DIR   (exit 77: no corpus)
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

pellion, orvelant, corpus = sys.argv[1:4]
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)

S98_REFUSALS = (
    "ファイルが読み込めない又はファイルサイズが不正です.",
    "指定のファイルはS98形式ではありません.",
    "対応していないバージョンです.",
    "圧縮データには対応していません.",
    "使用デバイス数が不正です.",
    "ダンプデータのアドレスが不正です.",
    "ダンプデータの構造に問題があります.",
)
VGM_REFUSALS = ("Vgm ファイルではありません.", "未知のイベントが存在します.", "no chip write was found")
# The lowest note of a YM2203 log's bass, played at the chip's own rate (an FM sample
# every 72 clocks), as a pitch tracker of its sound finds it: MIDI 23, B0.
YM2203_BASS = {"vgm170_pc88_emerald_dragon_ym2203.vgz": (3, 23)}  # MIDI channel, lowest note


def s98_seconds(path):
    """Length of an S98 log in seconds, read independently of the converters."""
    d = open(path, "rb").read()
    num, den, _, tag, dump = struct.unpack_from("<5I", d, 4)
    num, den = num or 10, den or 1000
    version = d[3] - ord("0")
    end = (tag or len(d)) if version == 3 else len(d)
    pos, syncs = dump, 0
    while pos < len(d):
        c = d[pos]
        pos += 1
        if version == 3 and pos >= end:
            break
        if c < 0x80:
            pos += 2
        elif c == 0xFD:
            break
        elif c == 0xFF:
            syncs += 1
        elif c == 0xFE:
            v, shift = 0, 0
            while True:
                b = d[pos]
                pos += 1
                v |= (b & 0x7F) << shift
                shift += 7
                if not b & 0x80:
                    break
            syncs += v + 2
    return syncs * num / den


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode < 0:
        raise AssertionError(f"{cmd} crashed with signal {-r.returncode}")
    return r


failures, summary, with_notes, converted = [], [], 0, 0
with tempfile.TemporaryDirectory() as tmp:
    logs = []
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        low = name.lower()
        if low.endswith((".vgm", ".vgz")):
            r = run([pellion, "-o", tmp, path])
            line = r.stdout.strip()
            if r.returncode == 0 and line.startswith(f"{path}: ok "):
                # The S98 written, before any note in brackets ("(carried as with --all-chips: ...)").
                logs.append((name, line[len(f"{path}: ok "):].split(" (")[0]))
            elif any(line == f"{path}: {m}" or line.startswith(f"{path}: {m} ") for m in VGM_REFUSALS):
                summary.append(f"{name}: refused by pellion: {line[len(path) + 2:]}")
            else:
                failures.append(f"{name}: pellion-cli: {line} {r.stderr.strip()}")
        elif low.endswith(".s98"):
            logs.append((name, path))

    for name, s98 in logs:
        r = run([orvelant, "-o", tmp, s98])
        line = r.stdout.strip()
        if r.returncode != 0:
            # The window's refusal text, then on the command line its English in parentheses.
            if any(m in line for m in S98_REFUSALS):
                summary.append(f"{name}: refused: {line[len(s98) + 2:]}")
            else:
                failures.append(f"{name}: orvelant-cli: {line} {r.stderr.strip()}")
            continue
        converted += 1
        # "[Done] FILES", or "(no notes: WHY) FILES" for a file without notes.
        mids = [w for w in line[len(s98) + 2:].split() if w.endswith(".mid")]
        limit = s98_seconds(s98) * 18432 / 192 + 2  # ticks at Bar / DeltaTime 192, plus the closing tick
        notes, channels, lowest = 0, set(), {}
        for mid_path in mids:
            try:
                mid = mido.MidiFile(mid_path)
            except Exception as e:  # noqa: BLE001 - any parse error is a failure
                failures.append(f"{name}: {mid_path} does not parse: {e}")
                continue
            tick = 0
            for msg in mid.tracks[0]:
                tick += msg.time
                if msg.type == "note_on" and msg.velocity > 0:
                    notes += 1
                    channels.add(msg.channel + 1)
                    lowest[msg.channel + 1] = min(lowest.get(msg.channel + 1, 127), msg.note)
                    if tick > limit:
                        failures.append(f"{name}: note at tick {tick} after the end of the log ({limit:.0f})")
                        break
        with_notes += notes > 0
        if name in YM2203_BASS:
            channel, note = YM2203_BASS[name]
            if lowest.get(channel) != note:
                failures.append(f"{name}: bass on channel {channel} from {lowest.get(channel)}, not {note}")
        summary.append(f"{name}: {len(mids)} file(s), {notes} notes on channels {sorted(channels)}")

for line in summary:
    print(line)
print(f"corpus: {with_notes} of {converted} converted logs with notes")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
