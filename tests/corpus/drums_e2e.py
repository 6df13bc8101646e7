#!/usr/bin/env python3
"""orvelant-cli --drums on the corpus, read back with mido.

For each tune with percussion: the number of drum notes on MIDI channel 10 is the one
listed (the table of docs/drums.md), none of them at volume or expression 0 (with and without
--tracks), every drum note is a General MIDI percussion key with a velocity and ends at
least a tick after it starts, the rhythm part's notes and the
notes of every other channel are those of the conversion without --drums (noise-only
SSG/PSG channels lose their pitched notes), the one-step VGM route equals
pellion-cli --drums followed by orvelant-cli --drums byte for byte, --tracks puts the
drums on one track named after their sources, and --preview draws a piano roll.
Prints a line per tune.

usage: drums_e2e.py ORVELANT_CLI PELLION_CLI CORPUS_DIR   (exit 77: no corpus)
"""
import collections
import os
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402

orvelant, pellion, corpus = sys.argv[1:4]
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} not found: skipped")
    sys.exit(77)

# Tune, its drum notes on channel 10 with --drums (rhythm part included), the sources the
# drums track names, and the MIDI channels (from 0) of noise-only channels that lose notes.
TUNES = [
    ("edge_vgm151_bbc_sn76489_no_end_marker.vgm", 379, ["SN76489 Noise"], []),
    ("vgm101_sms_ym2413_sn76489.vgm", 28, ["YM2413 Rhythm", "SN76489 Noise"], []),
    ("vgm150_sms_alien3_level_start_sn76489.vgm", 4, ["SN76489 Noise"], []),
    ("big_vgm150_md_sonic2_emerald_hill_pcm.vgm", 401, ["SN76489 Noise", "YM2612 DAC"], []),
    ("big_vgm150_md_comix_zone_pcm.vgm", 501, ["YM2612 DAC"], []),
    ("vgm150_md_contra_hardcorps_stage_clear_pcm.vgm", 23, ["YM2612 DAC"], []),
    ("big_vgm160_md_smetroid_intro_dacstream.vgm", 140, ["YM2612 DAC"], []),
    ("vgm161_mml2vgm_ym2612_pcm_stream.vgm", 13, ["YM2612 DAC"], []),
    ("big_s98v3_test_ym2612_dac_22050.s98", 1, ["YM2612 DAC"], []),
    ("vgm170_pc88_emerald_dragon_ym2203.vgz", 74, ["YM2203 SSG noise"], []),
    ("big_vgm170_ym2203_tower_city.vgm", 1432, ["YM2203 SSG noise"], []),
    ("vgm151_zx_red_cap_ay8910.vgm", 716, ["YM2149 SSG noise"], [0]),
    ("vgm160_mml2vgm_ym2608_adpcm.vgm", 81, ["YM2608 Rhythm", "YM2608 ADPCM"], []),
    ("big_s98v3_test_ym2608_adpcm.s98", 1, ["YM2608 Rhythm", "YM2608 ADPCM"], []),
]


def run(tool, *args):
    r = subprocess.run([tool, "-j", "1", *args], capture_output=True, text=True)
    check(r.returncode == 0, f"{tool} {' '.join(args)}: exit {r.returncode}: {r.stdout}{r.stderr}")


def notes(path):
    """Note-ons per channel as (tick, key, velocity), and the length of each channel-10
    note (two sources may sound one key at once: each note-off ends the oldest)."""
    on = collections.defaultdict(list)
    lengths = []
    started = collections.defaultdict(list)
    for track in mido.MidiFile(path).tracks:
        tick = 0
        for e in track:
            tick += e.time
            if e.type not in ("note_on", "note_off"):
                continue
            if e.type == "note_on" and e.velocity > 0:
                on[e.channel].append((tick, e.note, e.velocity))
                if e.channel == 9:
                    started[e.note].append(tick)
            elif e.channel == 9 and started[e.note]:
                lengths.append(tick - started[e.note].pop(0))
    return on, lengths


def silent_hits(path):
    """Channel-10 note-ons at volume (CC7) or expression (CC11) 0: silent in every synth.
    Before any controller a channel is at volume 100 and expression 127 (General MIDI)."""
    control = {7: 100, 11: 127}
    silent = 0
    for msg in mido.MidiFile(path):
        if getattr(msg, "channel", None) != 9:
            continue
        if msg.type == "control_change" and msg.control in control:
            control[msg.control] = msg.value
        elif msg.type == "note_on" and msg.velocity > 0 and 0 in control.values():
            silent += 1
    return silent


def track_names(path):
    names = {}
    for track in mido.MidiFile(path).tracks:
        name = next((e.name for e in track if e.type == "track_name"), "")
        chans = {e.channel for e in track if e.type == "note_on"}
        names[name] = chans
    return names


with tempfile.TemporaryDirectory() as tmp:
    for d in ("plain", "drums", "tracks", "two"):
        os.mkdir(os.path.join(tmp, d))
    for tune, hits, sources, noise_only in TUNES:
        src = os.path.join(corpus, tune)
        if not os.path.exists(src):
            print(f"{tune}: not in the corpus, skipped")
            continue
        base = tune.rsplit(".", 1)[0]
        plain, drums, tracks, two = (os.path.join(tmp, d, base) for d in ("plain", "drums", "tracks", "two"))
        run(orvelant, "-o", os.path.dirname(plain), src)
        run(orvelant, "--drums", "--preview", "-o", os.path.dirname(drums), src)
        run(orvelant, "--drums", "--tracks", "-o", os.path.dirname(tracks), src)
        without, _ = notes(plain + ".mid")
        withd, lengths = notes(drums + ".mid")
        drum_notes = withd.get(9, [])
        check(len(drum_notes) == hits, f"{tune}: {len(drum_notes)} drum notes, not {hits}")
        check(all(35 <= k <= 81 and 1 <= v <= 127 for _, k, v in drum_notes), f"{tune}: a drum note off the GM keys")
        check(len(lengths) == len(drum_notes) and min(lengths, default=1) >= 1, f"{tune}: a drum note without an end")
        check(not collections.Counter(without.get(9, [])) - collections.Counter(drum_notes),
              f"{tune}: the rhythm part lost notes")
        for ch in set(without) | set(withd):
            if ch == 9:
                continue
            if ch in noise_only:
                check(set(withd.get(ch, [])) < set(without.get(ch, [])), f"{tune}: channel {ch + 1} kept its noise notes")
            else:
                check(withd.get(ch, []) == without.get(ch, []), f"{tune}: channel {ch + 1} changed")
        for path in (drums, tracks):
            n = silent_hits(path + ".mid")
            check(n == 0, f"{tune}: {n} drum notes on channel 10 at volume or expression 0 ({os.path.basename(os.path.dirname(path))})")
        check(os.path.getsize(drums + ".png") > 0, f"{tune}: no preview")
        names = track_names(tracks + ".mid")
        drum_track = [n for n, chans in names.items() if n.startswith("Drums: ")]
        check(drum_track == ["Drums: " + ", ".join(sources)], f"{tune}: drums track {drum_track}")
        if tune.endswith((".vgm", ".vgz")):
            run(pellion, "--drums", "--all-chips", "--tags", "--loop", "-o", os.path.dirname(two), src)
            run(orvelant, "--drums", "-o", os.path.dirname(two), two + ".s98")
            check(open(two + ".mid", "rb").read() == open(drums + ".mid", "rb").read(),
                  f"{tune}: the two routes differ")
        keys = collections.Counter(k for _, k, _ in drum_notes)
        print(f"{tune}: {len(drum_notes)} drum notes, keys {dict(sorted(keys.items()))}")

print(f"{len(failures)} failure(s)" if failures else "all drum checks passed")
sys.exit(1 if failures else 0)
