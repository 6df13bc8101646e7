"""Every VGM/VGZ of the shared corpus through pellion-cli --all-chips --tags and
orvelant-cli --meta; every file whose chips orvelant models must give notes.
Exits 77 (skipped) when the corpus folder is absent.

usage: corpus_allchips.py PELLION_CLI ORVELANT_CLI CORPUS_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

import mido

PELLION, ORVELANT, CORPUS = sys.argv[1], sys.argv[2], sys.argv[3]

# S98 device types whose models make notes (OPL family and unknown types make none).
MELODIC = {1, 2, 3, 4, 5, 6, 15, 16}
# Files whose modelled chips are written but never sound a note, with the reason.
SILENT = {
    "vgm151_arcade_powerdrift_ym2151_segapcm.vgz": "the YM2151 is never keyed on; the tune is SegaPCM",
}

if not os.path.isdir(CORPUS):
    print("corpus: %s absent, skipped" % CORPUS)
    sys.exit(77)
inputs = sorted(f for f in os.listdir(CORPUS) if f.lower().endswith((".vgm", ".vgz")))
if not inputs:
    print("corpus: no VGM files, skipped")
    sys.exit(77)

failures = []
with_notes = 0
with tempfile.TemporaryDirectory() as tmp:
    for name in inputs:
        base = os.path.splitext(name)[0]
        p = subprocess.run([PELLION, "--all-chips", "--tags", "-o", tmp, os.path.join(CORPUS, name)],
                           capture_output=True, text=True)
        s98 = os.path.join(tmp, base + ".s98")
        if p.returncode != 0 or not os.path.exists(s98):
            failures.append("%s: pellion-cli %r" % (name, p.stdout + p.stderr))
            continue
        with open(s98, "rb") as f:
            data = f.read()
        count, = struct.unpack_from("<I", data, 0x1C)
        types = {struct.unpack_from("<I", data, 0x20 + 16 * k)[0] for k in range(count)}
        p = subprocess.run([ORVELANT, "--meta", "-o", tmp, s98], capture_output=True, text=True)
        if p.returncode != 0:
            failures.append("%s: orvelant-cli %r" % (name, p.stdout + p.stderr))
            continue
        mids = [f for f in os.listdir(tmp) if f.startswith(base) and f.endswith(".mid")
                and (f == base + ".mid" or f.startswith(base + "_ID"))]
        notes = sum(1 for m in mids for msg in mido.merge_tracks(mido.MidiFile(os.path.join(tmp, m)).tracks)
                    if msg.type == "note_on" and msg.velocity > 0)
        with_notes += notes > 0
        if types & MELODIC and notes == 0 and name not in SILENT:
            failures.append("%s: devices %r, no notes" % (name, sorted(types)))
        for m in mids:
            os.remove(os.path.join(tmp, m))
        os.remove(s98)

print("corpus: %d of %d files with notes" % (with_notes, len(inputs)))
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
