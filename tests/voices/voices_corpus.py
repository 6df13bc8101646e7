#!/usr/bin/env python3
"""--voices over the corpus: every VGM/VGZ goes through pellion-cli --all-chips, then
every S98 through orvelant-cli --voices wopn,opm,dmp, with and without --voice-bank.
For every MIDI file written, the banks beside it must parse and hold as many voices as
the MIDI file selects FM programs (programs 0 to n-1, in order of first use); tone
generator programs (80, 76, 77) outside voice-bank mode have no voice but a stand-in in
the WOPN bank. A MIDI file without FM programs gets no bank. A third run with --drums
and --opl (banks wopn and wopl): every program and every channel-10 key of every MIDI
file has an instrument in its WOPN or WOPL bank, drums with a fixed note. Prints the
totals.

usage: voices_corpus.py PELLION_CLI ORVELANT_CLI CORPUS_DIR   (exit 77: no corpus)
"""
import os
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import banks  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402

pellion, orvelant, corpus = sys.argv[1:4]
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)

TONE_PROGRAMS = {76, 77, 80}
totals = {"logs": 0, "midi": 0, "banks": 0, "voices": 0, "sounds": 0}


def first_use_programs(path):
    seen = []
    for msg in mido.merge_tracks(mido.MidiFile(path).tracks):
        if msg.type == "program_change" and msg.program not in seen:
            seen.append(msg.program)
    return seen


def check_banks(mid, voice_bank, line):
    base = mid[:-4]
    progs = first_use_programs(mid)
    fm = [p for p in progs if voice_bank or p not in TONE_PROGRAMS]
    has_bank = os.path.exists(base + ".wopn")
    if not fm:
        check(not has_bank and not os.path.exists(base + ".opm") and not os.path.isdir(base + "_voices"),
              f"{mid}: a bank without FM programs")
        check("no FM voice in " + os.path.basename(mid) in line, f"{mid}: the line does not say no bank: {line}")
        return
    if not check(has_bank, f"{mid}: FM programs {fm} but no bank"):
        return
    with open(base + ".wopn", "rb") as f:
        wopn = banks.read_wopn(f.read())
    with open(base + ".opm", encoding="utf-8") as f:
        opm = banks.read_opm(f.read())
    dmps = sorted(os.listdir(base + "_voices"))
    check(dmps[:1] == [".orvelant-written"], f"{mid}: the record of the presets written")
    dmps = dmps[1:]
    melodic = wopn["melodic"][0]
    count = len(opm)
    check(all(i is not None for i in melodic["instruments"][:count]), f"{mid}: blank instrument inside the bank")
    stand_ins = [n for n, i in enumerate(melodic["instruments"][count:], count) if i is not None]
    check(stand_ins == sorted(p for p in progs if p >= count), f"{mid}: stand-ins {stand_ins} for programs {progs}")
    for path in dmps:
        with open(os.path.join(base + "_voices", path), "rb") as f:
            banks.read_dmp(f.read())
    check(len(dmps) == count, f"{mid}: opm {count}, dmp {len(dmps)} voices")
    # The FM programs are 0 to n-1 in order of first use; only tone programs lie outside.
    fm = [p for p in progs if p < count]
    check(fm == list(range(count)), f"{mid}: programs {progs} against {count} voices")
    others = [p for p in progs if p >= count]
    check(not others if voice_bank else set(others) <= TONE_PROGRAMS, f"{mid}: programs {others} without a voice")
    check((melodic["msb"], melodic["lsb"]) == ((124, 1) if voice_bank else (0, 0)), f"{mid}: bank number")
    totals["banks"] += 1
    totals["voices"] += count


def check_sounds(mid):
    """Every program and channel-10 key of the MIDI file has an instrument in its bank."""
    base = mid[:-4]
    progs, keys = banks.sounds_asked(mid)
    for ext, read in ((".wopn", banks.read_wopn), (".wopl", banks.read_wopl)):
        if os.path.exists(base + ext):
            with open(base + ext, "rb") as f:
                bank = read(f.read())
            break
    else:
        check(not progs - TONE_PROGRAMS, f"{mid}: programs {sorted(progs)} but no bank")
        return
    melodic, drums = bank["melodic"][0]["instruments"], bank["percussion"][0]["instruments"]
    missing = sorted(p for p in progs if melodic[p] is None)
    check(not missing, f"{mid}: no instrument for programs {missing}")
    missing = sorted(k for k in keys if drums[k] is None or drums[k]["percussion_key"] == 0)
    check(not missing, f"{mid}: no drum for keys {missing}")
    totals["sounds"] += len(progs) + len(keys)


with tempfile.TemporaryDirectory() as tmp:
    logs = []
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if name.lower().endswith(".s98"):
            logs.append(path)
        elif name.lower().endswith((".vgm", ".vgz")):
            out = os.path.join(tmp, "s98", name.replace(".", "_"))
            os.makedirs(out)
            subprocess.run([pellion, "--all-chips", "-o", out, path], capture_output=True)
            logs += [os.path.join(out, f) for f in os.listdir(out) if f.endswith(".s98")]
    for log in logs:
        totals["logs"] += 1
        for mode, options in (("plain", ("--voices", "wopn,opm,dmp")),
                              ("vb", ("--voices", "wopn,opm,dmp", "--voice-bank")),
                              ("drums", ("--voices", "wopn,wopl", "--drums", "--opl"))):
            out = os.path.join(tmp, "out", os.path.basename(os.path.dirname(log)), os.path.basename(log), mode)
            os.makedirs(out)
            r = subprocess.run([orvelant, *options, "-o", out, log], capture_output=True, text=True)
            if not check(r.returncode in (0, 1) and "error:" not in r.stdout, f"{log} {options}: {r.stdout}{r.stderr}"):
                continue
            for mid in sorted(f for f in os.listdir(out) if f.endswith(".mid")):
                totals["midi"] += 1
                check_sounds(os.path.join(out, mid))
                if mode != "drums":
                    check_banks(os.path.join(out, mid), mode == "vb", r.stdout)

print(f"{totals['logs']} logs, {totals['midi']} MIDI files (three modes), {totals['banks']} banks, "
      f"{totals['voices']} voices, {totals['sounds']} programs and drum keys found in their banks")
if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
