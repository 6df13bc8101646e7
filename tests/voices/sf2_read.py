"""What a MIDI file asks of its SoundFont and what the SoundFont holds, for the tests of
--voices sf2: the font is read by libInstPatch and played by FluidSynth through the
sf2_check program (sf2_check.cpp), the MIDI file by mido; Polyphone, the SoundFont
editor, reads the font and saves it again from its command line."""
import math
import os
import shutil
import subprocess

import mido

# A channel counts as sounding when FluidSynth's output for it peaks above this (-94 dB).
SOUND_PEAK = 2e-5


def dump(sf2_check, path):
    """{'samples': [dict], 'presets': {(bank, program): {'name', 'zones': [dict]}}}"""
    r = subprocess.run([sf2_check, "dump", path], capture_output=True, text=True)
    if r.returncode != 0:
        raise ValueError(f"{path}: libInstPatch does not read it: {r.stderr}")
    font = {"samples": [], "presets": {}}
    preset = None
    for line in r.stdout.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "samples":
            font["count"] = int(rest)
        elif kind == "sample":
            rate, points, start, end, root, cents, name = rest.split(" ", 6)
            font["samples"].append({"rate": int(rate), "points": int(points), "loop": (int(start), int(end)),
                                    "root": int(root), "cents": int(cents), "name": name})
        elif kind == "preset":
            bank, program, name = rest.split(" ", 2)
            preset = font["presets"][(int(bank), int(program))] = {"name": name, "zones": []}
        elif kind == "zone":
            low, high, root, exclusive, sample = rest.split(" ", 4)
            preset["zones"].append({"keys": (int(low), int(high)), "root": int(root), "exclusive": int(exclusive),
                                    "sample": sample})
    return font


def channels(sf2_check, sf2, mid):
    """{channel: peak} of FluidSynth playing the MIDI file with the font."""
    r = subprocess.run([sf2_check, "channels", sf2, mid], capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        raise ValueError(f"{sf2} with {mid}: {r.stderr}")
    out = {}
    for line in r.stdout.splitlines():
        if line.startswith("channel "):
            _, ch, _rms, peak = line.split()
            out[int(ch)] = float(peak)
    return out


# A note the MIDI file itself puts this far down is silent: General MIDI's gain of
# 40 log10(value / 127) dB for its velocity, the channel volume and the expression together.
MUTED_DB = -60


def gain_db(*values):
    return sum(40 * math.log10(v / 127) for v in values) if all(values) else -math.inf


def asked(mid):
    """What the MIDI file plays: 'programs' {(bank MSB, program)} it selects or plays
    without a selection (bank 0 program 0), drum 'keys' struck on channel 10, the
    'channels' that start notes, and of those the ones whose every note the MIDI file
    itself puts more than 60 dB down ('muted': silent in any synthesizer)."""
    programs, keys, chans, audible = set(), set(), set(), set()
    msb, selected = {}, set()
    control = {}
    for msg in mido.MidiFile(mid):
        if msg.type == "control_change":
            control[(msg.channel, msg.control)] = msg.value
            if msg.control == 0:
                msb[msg.channel] = msg.value
        elif msg.type == "program_change":
            programs.add((msb.get(msg.channel, 0), msg.program))
            selected.add(msg.channel)
        elif msg.type == "note_on" and msg.velocity > 0:
            chans.add(msg.channel)
            if msg.channel == 9:
                keys.add(msg.note)
            elif msg.channel not in selected:
                programs.add((0, 0))
            if gain_db(msg.velocity, control.get((msg.channel, 7), 100), control.get((msg.channel, 11), 127)) > MUTED_DB:
                audible.add(msg.channel)
    return {"programs": programs, "keys": keys, "channels": chans, "muted": chans - audible}


def missing(font, want):
    """What the MIDI file asks for that the font lacks, as text (empty: nothing)."""
    problems = []
    presets = font["presets"]
    for bank, program in sorted(want["programs"]):
        if (bank, program) not in presets:
            problems.append(f"no preset bank {bank} program {program}")
    kit = presets.get((128, 0), {"zones": []})["zones"]
    for key in sorted(want["keys"]):
        if not any(z["keys"][0] <= key <= z["keys"][1] for z in kit):
            problems.append(f"no drum on key {key}")
    return problems


def polyphone_resave(path, work):
    """The font as Polyphone loads and saves it (polyphone -1, offscreen), or None when
    Polyphone is not installed. Raises ValueError with its output when it fails."""
    exe = shutil.which("polyphone")
    if exe is None:
        return None
    out = os.path.join(work, "polyphone")
    runtime = os.path.join(work, "runtime")
    os.makedirs(out, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
    r = subprocess.run([exe, "-1", "-i", path, "-d", out, "-o", "resaved"], capture_output=True, text=True,
                       env=env, timeout=120)
    said = [line for line in (r.stdout + r.stderr).splitlines() if line.strip() and not line.startswith("ALSA lib")]
    saved = os.path.join(out, "resaved.sf2")
    expected = ['"Loading file ' + path + '..."', '"File loaded"', '"Saving file ' + saved + ' ..."', '"done"']
    if r.returncode != 0 or not os.path.exists(saved) or said != expected:
        raise ValueError(f"Polyphone on {path}: status {r.returncode}: " + "\n".join(said))
    return saved
