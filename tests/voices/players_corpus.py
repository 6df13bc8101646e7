#!/usr/bin/env python3
"""Every corpus tune played with its banks by libOPNMIDI's and libADLMIDI's players (built by
../shared/tools/build-players): no player may report a missing instrument or bank ("Playing
missing instrument N", "Playing missing melodic/percussion MIDI bank N", "Caught a blank
instrument"), since the bank holds every program and drum key the MIDI file plays.

Each S98, VGM and VGZ of the corpus converts in one step three ways: --voices wopn,wopl --opl;
the same with --drums; the same with --voice-bank. Every MIDI file written is played with
each bank beside it (.wopn by opnmidiplay, .wopl by adlmidiplay), its tempo raised so the
whole song passes in at most a few seconds: the players look up the instrument at every
note-on, so every note is still asked for, in order. Prints the totals.

usage: players_corpus.py PLAYERS_DIR ORVELANT_CLI CORPUS_DIR   (exit 77: no players or corpus)
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

import mido

players, orvelant, corpus = (os.path.abspath(a) for a in sys.argv[1:4])
opnmidiplay, adlmidiplay = os.path.join(players, "opnmidiplay"), os.path.join(players, "adlmidiplay")
if not (os.access(opnmidiplay, os.X_OK) and os.access(adlmidiplay, os.X_OK)):
    print(f"no players in {players} (../shared/tools/build-players {players}): skipped")
    sys.exit(77)
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)

MODES = (("plain", ("--voices", "wopn,wopl", "--opl")),
         ("drums", ("--voices", "wopn,wopl", "--opl", "--drums")),
         ("voice-bank", ("--voices", "wopn,wopl", "--opl", "--voice-bank")))
SECONDS = 2.0  # the longest a song plays here
WARNING = re.compile(r"missing|blank instrument", re.IGNORECASE)


def squeeze(src, dst):
    """The MIDI file with every tempo raised so the song lasts at most SECONDS."""
    mid = mido.MidiFile(src)
    tempos, end = [], 0  # (tick, tempo) of every track; the last tick
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "set_tempo":
                tempos.append((tick, msg.tempo))
        end = max(end, tick)
    if not any(tick == 0 for tick, _ in tempos):
        tempos.append((0, 500000))
        mid.tracks[0].insert(0, mido.MetaMessage("set_tempo", tempo=500000, time=0))
    tempos.sort(key=lambda t: t[0])
    length = sum(tempo * ((tempos[i + 1][0] if i + 1 < len(tempos) else end) - tick)
                 for i, (tick, tempo) in enumerate(tempos)) / 1e6 / mid.ticks_per_beat
    factor = max(1.0, length / SECONDS)
    for track in mid.tracks:
        for i, msg in enumerate(track):
            if msg.type == "set_tempo":
                track[i] = msg.copy(tempo=max(1, int(msg.tempo / factor)))
    mid.save(dst)


def play(mid, bank, folder):
    """The player's warnings about missing instruments and banks, or its failure."""
    fast = os.path.join(folder, os.path.basename(mid)[:-4] + "_" + bank[-4:] + ".mid")
    squeeze(mid, fast)
    # opnmidiplay takes the bank first, adlmidiplay the song first; both write SONG.mid.wav.
    args = [opnmidiplay, "-nl", bank, fast] if bank.endswith(".wopn") else [adlmidiplay, fast, bank]
    p = subprocess.run(args, capture_output=True, text=True, cwd=folder, timeout=300)
    out = re.sub(r"\x1b\[[?0-9;]*[A-Za-z]", "", p.stdout + p.stderr).replace("\r", "\n")  # no terminal codes
    wav = fast + ".wav"
    if p.returncode != 0 or not os.path.exists(wav):
        return [f"{os.path.basename(args[0])} failed ({p.returncode}): {out.strip()[-300:]}"]
    os.remove(wav)
    return sorted({line.strip() for line in out.splitlines() if WARNING.search(line)})


failures = []
jobs = []
with tempfile.TemporaryDirectory() as tmp:
    for mode, options in MODES:
        out = os.path.join(tmp, mode)
        os.makedirs(out)
        r = subprocess.run([orvelant, *options, "-o", out, corpus], capture_output=True, text=True)
        if r.returncode not in (0, 1) or "error:" in r.stdout:
            failures.append(f"{mode}: orvelant-cli {r.returncode}: {r.stdout}{r.stderr}")
        for name in sorted(os.listdir(out)):
            if name.endswith(".mid"):
                base = os.path.join(out, name[:-4])
                jobs += [(mode, base + ".mid", base + ext) for ext in (".wopn", ".wopl") if os.path.exists(base + ext)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        results = pool.map(lambda job: (job, play(job[1], job[2], os.path.dirname(job[1]))), jobs)
        for (mode, mid, bank), warnings in results:
            if warnings:
                failures.append(f"{mode}: {os.path.basename(mid)} with {os.path.basename(bank)}: {warnings}")

counts = {ext: sum(1 for j in jobs if j[2].endswith(ext)) for ext in (".wopn", ".wopl")}
print(f"{len(jobs)} MIDI files played with their banks over {len(MODES)} modes "
      f"({counts['.wopn']} by libOPNMIDI, {counts['.wopl']} by libADLMIDI)")
if not counts[".wopn"] or not counts[".wopl"]:
    failures.append("no MIDI file played by one of the players: the corpus gave no bank of that kind")
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
