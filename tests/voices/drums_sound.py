#!/usr/bin/env python3
"""--drums heard: channel 10 alone, cut a second after its first hit, played by FluidSynth
(through sf2_check) with a General MIDI SoundFont (Debian's, or the song's own song.sf2
when none is installed), gives sound. Every drum source (YM2612 DAC, SN76489 noise, SSG
noise, YM2608 ADPCM beside its rhythm part) on small generated logs, and the corpus songs
whose only drums are the YM2612 DAC, each under several option sets.

usage: drums_sound.py ORVELANT_CLI SF2_CHECK CORPUS_DIR
"""
import math
import os
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chips  # noqa: E402
import sf2_read  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures  # noqa: E402

orvelant, sf2_check, corpus = sys.argv[1:4]

GM_FONTS = ["/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
            "/usr/share/sounds/sf2/TimGM6mb.sf2"]
GM_FONT = next((f for f in GM_FONTS if os.path.exists(f)), None)

OPTION_SETS = [(), ("--tracks",), ("--bar", "auto", "--quantize"), ("--loop-markers",), ("--loop-cc111",),
               ("--velocity",), ("--opl", "--program-change")]

# Songs of the corpus whose only drums are the YM2612 DAC (channel 10 has nothing else).
DAC_SONGS = ["vgm150_md_contra_hardcorps_stage_clear_pcm.vgm", "big_vgm160_md_smetroid_intro_dacstream.vgm",
             "big_vgm150_md_sonic2_emerald_hill_pcm.vgm", "vgm161_mml2vgm_ym2612_pcm_stream.vgm"]


def dac_song():
    """YM2612: silence for half a second, then a kick of 400 bytes on the DAC (80 a sync)."""
    log = chips.Log("YM2612")
    log.wait(50)
    log.w(0x2B, 0x80)
    for i in range(400):
        log.w(0x2A, 128 + round(120 * math.exp(-i / 150) * math.sin(2 * math.pi * i / 40)))
        if i % 80 == 79:
            log.cmds += b"\xFF"  # one sync
    log.wait(20)
    return log.build()


def noise_song():
    """SN76489: white noise N/1024 (a snare) at full level for 50 ms, after 0.3 s."""
    log = chips.Log("SN76489")
    log.wait(30)
    log.w(0, 0xE5)
    log.w(0, 0xF0)
    log.wait(5)
    log.w(0, 0xFF)
    log.wait(20)
    return log.build()


def ssg_song():
    """YM2203: SSG channel A noise only (period 5: a snare), level 15, for 50 ms."""
    log = chips.Log("YM2203")
    log.wait(30)
    for reg, x in ((0x06, 5), (0x07, 0x37), (0x08, 15)):
        log.w(reg, x)
    log.wait(5)
    log.w(0x08, 0)
    log.wait(20)
    return log.build()


def adpcm_song():
    """YM2608: an ADPCM sample started at address 0 after 0.3 s, no rhythm part struck."""
    log = chips.Log("YM2608")
    log.wait(30)
    log.w(0x0B, 200, port=1)
    log.w(0x00, 0x01, port=1)
    log.w(0x02, 0x00, port=1)
    log.w(0x03, 0x00, port=1)
    log.w(0x00, 0xA0, port=1)
    log.wait(10)
    log.w(0x00, 0x01, port=1)
    log.wait(20)
    return log.build()


FIXTURES = {"dac": dac_song, "noise": noise_song, "ssg": ssg_song, "adpcm": adpcm_song}


def channel_ten_from_first_hit(mid, out):
    """A MIDI file of mid's channel 10 (and its tempo) up to a second after its first hit;
    None when channel 10 strikes nothing."""
    src = mido.MidiFile(mid)
    merged = mido.merge_tracks(src.tracks)
    keep, first, seconds, tempo = [], None, 0.0, 500000
    tick = 0
    for msg in merged:
        seconds += mido.tick2second(msg.time, src.ticks_per_beat, tempo)
        tick += msg.time
        if msg.type == "set_tempo":
            tempo = msg.tempo
        if first is None and msg.type == "note_on" and msg.channel == 9 and msg.velocity > 0:
            first = seconds
        if first is not None and seconds > first + 1:
            break
        if msg.is_meta and msg.type == "set_tempo" or getattr(msg, "channel", None) == 9:
            keep.append((tick, msg))
    if first is None:
        return None
    track = mido.MidiTrack()
    last = 0
    for t, msg in keep:
        track.append(msg.copy(time=t - last))
        last = t
    mido.MidiFile(type=0, ticks_per_beat=src.ticks_per_beat, tracks=[track]).save(out)
    return out


def heard(src, options, work):
    """Converts src with --drums and options; whether channel 10 alone sounds from its first hit."""
    out = os.path.join(work, os.path.basename(src) + "_" + "_".join(o.strip("-") for o in options))
    os.makedirs(out)
    extra = () if GM_FONT else ("--voices", "sf2")
    r = subprocess.run([orvelant, "-j", "1", "--drums", *options, *extra, "-o", out, src], capture_output=True,
                       text=True)
    if r.returncode != 0:
        return f"exit {r.returncode}: {r.stdout}{r.stderr}"
    base = os.path.join(out, os.path.basename(src).rsplit(".", 1)[0])
    alone = channel_ten_from_first_hit(base + ".mid", base + "_ch10.mid")
    if alone is None:
        return "no hit on channel 10"
    font = GM_FONT or base + ".sf2"
    if not os.path.exists(font):  # no GM font installed, and the song has no FM voice for a font
        print(f"{os.path.basename(src)} {' '.join(options)}: no SoundFont to play it with, skipped")
        return None
    peaks = sf2_read.channels(sf2_check, font, alone)
    if peaks[9] <= sf2_read.SOUND_PEAK:
        return f"channel 10 is silent from its first hit (peak {peaks[9]:.3g})"
    return None


with tempfile.TemporaryDirectory() as tmp:
    songs = []
    for name, make in FIXTURES.items():
        path = os.path.join(tmp, name + ".s98")
        with open(path, "wb") as f:
            f.write(make())
        songs.append(path)
    for song in DAC_SONGS:
        path = os.path.join(corpus, song)
        if os.path.exists(path):
            songs.append(path)
        else:
            print(f"{song}: not in the corpus, skipped")
    print(f"font: {GM_FONT or 'each song.sf2'}")
    for src in songs:
        for options in OPTION_SETS:
            problem = heard(src, options, tmp)
            check(problem is None, f"{os.path.basename(src)} --drums {' '.join(options)}: {problem}")
        print(f"{os.path.basename(src)}: {len(OPTION_SETS)} option sets")

print(f"{len(failures)} failure(s)" if failures else "channel 10 sounds from its first hit everywhere")
sys.exit(1 if failures else 0)
