#!/usr/bin/env python3
"""--voices sf2 over the corpus: every S98, VGM and VGZ file (the VGM files through the
one-step route) converts with --voices sf2 alone, with --voice-bank, and with --drums
--opl. For every MIDI file written: with FM programs it has its song.sf2, which
libInstPatch reads and which holds a preset for every program the MIDI file selects (in
the bank it selects) and a drum for every key it strikes on channel 10; without, none,
and the run's line says so. FluidSynth, playing the MIDI file with its font, gives sound
on every channel that starts notes (but for channels whose every note the MIDI file puts
more than 60 dB down by velocity, volume and expression: silent by the MIDI file itself
in any synthesizer, counted apart).
Prints the totals.

usage: sf2_corpus.py ORVELANT_CLI SF2_CHECK CORPUS_DIR   (exit 77: no corpus)
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sf2_read  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402

orvelant, sf2_check, corpus = sys.argv[1:4]
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)

MODES = {"plain": (), "vb": ("--voice-bank",), "drums": ("--drums", "--opl")}
TONE_PROGRAMS = {76, 77, 80}


def zero_level_drums(mid):
    """Channel-10 note-ons at volume (7) or expression (11) 0 (General MIDI: 100 and 127
    before any controller)."""
    control = {7: 100, 11: 127}
    count = 0
    for msg in mido.MidiFile(mid):
        if getattr(msg, "channel", None) != 9:
            continue
        if msg.type == "control_change" and msg.control in control:
            control[msg.control] = msg.value
        elif msg.type == "note_on" and msg.velocity > 0:
            count += 0 in control.values()
    return count


def convert(log, mode, tmp):
    """Converts one log in one mode; returns the problems and counts."""
    out = os.path.join(tmp, mode, os.path.basename(log))
    os.makedirs(out)
    r = subprocess.run([orvelant, "--voices", "sf2", *MODES[mode], "-o", out, log], capture_output=True, text=True)
    result = {"problems": [], "midi": 0, "fonts": 0, "presets": 0, "keys": 0, "channels": 0, "muted": 0}
    if r.returncode != 0 or "error:" in r.stdout:
        result["problems"].append(f"{log} {mode}: {r.stdout}{r.stderr}")
        return result
    for name in sorted(f for f in os.listdir(out) if f.endswith(".mid")):
        result["midi"] += 1
        base = os.path.join(out, name[:-4])
        want = sf2_read.asked(base + ".mid")
        fm = {p for _, p in want["programs"]} - (set() if mode == "vb" else TONE_PROGRAMS)
        if not os.path.exists(base + ".sf2"):
            if fm:
                result["problems"].append(f"{log} {mode} {name}: FM programs {sorted(fm)} but no font")
            elif "no FM voice in " + name not in r.stdout:
                result["problems"].append(f"{log} {mode} {name}: no font and the line does not say so: {r.stdout}")
            continue
        result["fonts"] += 1
        try:
            font = sf2_read.dump(sf2_check, base + ".sf2")
            peaks = sf2_read.channels(sf2_check, base + ".sf2", base + ".mid")
        except ValueError as e:
            result["problems"].append(f"{log} {mode}: {e}")
            continue
        result["problems"] += [f"{log} {mode} {name}: {p}" for p in sf2_read.missing(font, want)]
        result["presets"] += len(want["programs"])
        result["keys"] += len(want["keys"])
        for ch in sorted(want["channels"]):
            if ch == 9 and "--drums" in MODES[mode] and zero_level_drums(base + ".mid"):
                # --drums raises channel 10's expression from its first hit.
                result["problems"].append(f"{log} {mode} {name}: channel 10 strikes at volume or expression 0")
            if ch in want["muted"]:
                result["muted"] += 1
            elif peaks[ch] <= sf2_read.SOUND_PEAK:
                result["problems"].append(f"{log} {mode} {name}: channel {ch + 1} is silent ({peaks[ch]:.3g})")
            else:
                result["channels"] += 1
    return result


logs = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.lower().endswith((".s98", ".vgm", ".vgz")))
totals = {"midi": 0, "fonts": 0, "presets": 0, "keys": 0, "channels": 0, "muted": 0}
with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
    for result in pool.map(lambda job: convert(*job, tmp), [(log, mode) for log in logs for mode in MODES]):
        for p in result["problems"]:
            check(False, p)
        for k in totals:
            totals[k] += result[k]

print(f"{len(logs)} logs in {len(MODES)} modes: {totals['midi']} MIDI files, {totals['fonts']} fonts; "
      f"{totals['presets']} programs and {totals['keys']} drum keys found in their fonts; "
      f"{totals['channels']} channels with notes sound in FluidSynth, "
      f"{totals['muted']} silent by the MIDI file itself (every note more than 60 dB down)")
if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
