#!/usr/bin/env python3
"""Corpus tunes played with their banks by libOPNMIDI's and libADLMIDI's players (built by
../shared/tools/build-players): no player may report a missing instrument, since the
bank holds every program and drum key the MIDI file plays.

usage: players_corpus.py PLAYERS_DIR ORVELANT_CLI CORPUS_DIR   (exit 77: no players or corpus)
"""
import os
import re
import subprocess
import sys
import tempfile

players, orvelant, corpus = (os.path.abspath(a) for a in sys.argv[1:4])
opnmidiplay, adlmidiplay = os.path.join(players, "opnmidiplay"), os.path.join(players, "adlmidiplay")
if not (os.access(opnmidiplay, os.X_OK) and os.access(adlmidiplay, os.X_OK)):
    print(f"no players in {players} (../shared/tools/build-players {players}): skipped")
    sys.exit(77)
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)

# (tune, options, bank): FM with a PSG part; FM with rhythm and ADPCM drums; YM2612 DAC
# and SN76489 noise drums; OPL2.
TUNES = (("vgm150_md_fatality_small.vgm", ("--voices", "wopn"), ".wopn"),
         ("vgm160_mml2vgm_ym2608_adpcm.vgm", ("--voices", "wopn", "--drums"), ".wopn"),
         ("vgm161_mml2vgm_ym2612_pcm_stream.vgm", ("--voices", "wopn", "--drums"), ".wopn"),
         ("vgm151_pc_lemmings_ym3812.vgm", ("--voices", "wopl", "--opl"), ".wopl"))

failures = []
played = 0
with tempfile.TemporaryDirectory() as tmp:
    for tune, options, ext in TUNES:
        src = os.path.join(corpus, tune)
        if not os.path.exists(src):
            continue
        r = subprocess.run([orvelant, *options, "-o", tmp, src], capture_output=True, text=True)
        base = os.path.join(tmp, tune.rsplit(".", 1)[0])
        if r.returncode != 0 or not os.path.exists(base + ext):
            failures.append(f"{tune}: no bank: {r.stdout}{r.stderr}")
            continue
        # opnmidiplay takes the bank first, adlmidiplay the song first; both write SONG.mid.wav.
        args = [opnmidiplay, "-nl", base + ext, base + ".mid"] if ext == ".wopn" else [adlmidiplay, base + ".mid", base + ext]
        p = subprocess.run(args, capture_output=True, text=True, cwd=tmp, timeout=300)
        out = re.sub(r"\x1b\[[?0-9;]*[A-Za-z]", "", p.stdout + p.stderr).replace("\r", "\n")  # no terminal codes
        missing = sorted({line.strip() for line in out.splitlines() if "missing instrument" in line.lower()})
        if p.returncode != 0 or not os.path.exists(base + ".mid.wav"):
            failures.append(f"{tune}: the player failed ({p.returncode})")
        elif missing:
            failures.append(f"{tune}: {missing}")
        played += 1

print(f"{played} tunes played")
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
