"""Every OPL log of the shared corpus through orvelant-cli --opl (VGM files first through
pellion-cli --all-chips): each must give notes. Prints the files with notes of the files
converted. Exits 77 (skipped) when the corpus folder is absent.

usage: opl_corpus.py PELLION_CLI ORVELANT_CLI CORPUS_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

PELLION, ORVELANT, CORPUS = sys.argv[1], sys.argv[2], sys.argv[3]
OPL_TYPES = {7, 8, 9}  # YM3526, YM3812, YMF262

if not os.path.isdir(CORPUS):
    print("corpus: %s absent, skipped" % CORPUS)
    sys.exit(77)


def device_types(s98):
    with open(s98, "rb") as f:
        data = f.read()
    if data[3:4] != b"3":
        return set()
    count, = struct.unpack_from("<I", data, 0x1C)
    return {struct.unpack_from("<I", data, 0x20 + 16 * k)[0] for k in range(count)}


failures = []
converted = with_notes = 0
with tempfile.TemporaryDirectory() as tmp:
    for name in sorted(os.listdir(CORPUS)):
        base, ext = os.path.splitext(name)
        work = os.path.join(tmp, base)
        os.makedirs(work, exist_ok=True)  # song.s98 and song.mid share a base name
        s98 = os.path.join(work, base + ".s98")
        if ext.lower() in (".vgm", ".vgz"):
            p = subprocess.run([PELLION, "--all-chips", "-o", work, os.path.join(CORPUS, name)],
                               capture_output=True, text=True)
            if p.returncode != 0 or not os.path.exists(s98):
                continue  # not every VGM converts; the pellion tests judge that
        elif ext.lower() == ".s98":
            s98 = os.path.join(CORPUS, name)
        else:
            continue
        if not device_types(s98) & OPL_TYPES:
            continue
        p = subprocess.run([ORVELANT, "--opl", "-o", work, s98], capture_output=True, text=True)
        if p.returncode != 0:
            failures.append("%s: orvelant-cli %r" % (name, p.stdout + p.stderr))
            continue
        converted += 1
        notes = sum(1 for f in os.listdir(work) if f.endswith(".mid")
                    for msg in mido.merge_tracks(mido.MidiFile(os.path.join(work, f)).tracks)
                    if msg.type == "note_on" and msg.velocity > 0)
        print("%s: %d notes" % (name, notes))
        if notes:
            with_notes += 1
        else:
            failures.append("%s: no notes" % name)

print("corpus: %d of %d OPL files with notes" % (with_notes, converted))
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures or converted == 0 else 0)
