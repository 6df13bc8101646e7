"""Reads MIDI files back with mido for the --tracks and --loop-markers tests."""
import mido


def absolute(track):
    """(tick, message) of every message of a track, ticks counted from its start."""
    t, out = 0, []
    for msg in track:
        t += msg.time
        out.append((t, msg))
    return out


def channel_events(track):
    """{channel: [(tick, bytes)]} of the channel messages of a track, in track order."""
    out = {}
    for t, msg in absolute(track):
        if not msg.is_meta and msg.type != "sysex":
            out.setdefault(msg.channel, []).append((t, tuple(msg.bytes())))
    return out


def metas(track, kind):
    return [(t, m) for t, m in absolute(track) if m.is_meta and m.type == kind]


def played(events):
    """A channel plays: it starts a note or takes the loop controller (111)."""
    return any((b[0] & 0xF0 == 0x90 and b[2] > 0) or (b[0] & 0xF0 == 0xB0 and b[1] == 111) for _, b in events)


def compare_tracks(format0_files, format1_file):
    """Problems found comparing format-1 output with the format-0 files it stands for
    (one per MIDI port, in port order). Each channel that plays must have a track holding
    exactly its events; no other channel may have one (set-up events alone make none)."""
    problems = []
    f1 = mido.MidiFile(format1_file)
    if f1.type != 1:
        return [f"{format1_file}: format {f1.type}"]
    several = len(format0_files) > 1
    seen = set()
    for track in f1.tracks[1:]:
        events = channel_events(track)
        ports = [m.port for _, m in metas(track, "midi_port")]
        port = ports[0] if ports else 0
        if several != bool(ports):
            problems.append(f"{track.name}: port events {ports}")
        if len(events) != 1:
            problems.append(f"{track.name}: channels {sorted(events)}")
            continue
        (ch, evs), = events.items()
        seen.add((port, ch, tuple(evs)))
    want = set()
    for port, path in enumerate(format0_files):
        f0 = mido.MidiFile(path)
        for ch, evs in channel_events(f0.tracks[0]).items():
            if played(evs):
                want.add((port, ch, tuple(evs)))
    if seen != want:
        missing = sorted((p, c) for p, c, _ in want - seen)
        extra = sorted((p, c) for p, c, _ in seen - want)
        problems.append(f"{format1_file}: tracks differ from format 0 (missing {missing}, unexpected {extra})")
    # The conductor: tempo and time signature, and no channel events.
    conductor = f1.tracks[0]
    if not metas(conductor, "set_tempo") or not metas(conductor, "time_signature"):
        problems.append(f"{format1_file}: conductor without tempo or time signature")
    if channel_events(conductor):
        problems.append(f"{format1_file}: channel events in the conductor")
    # ... and every meta event of the first format-0 file, in its order.
    def meta_list(track, skip):
        return [(t, tuple(m.bytes())) for t, m in absolute(track) if m.is_meta and m.type not in skip]
    f0 = mido.MidiFile(format0_files[0])
    if meta_list(conductor, ("time_signature", "end_of_track")) != meta_list(f0.tracks[0], ("end_of_track",)):
        problems.append(f"{format1_file}: conductor meta events differ from format 0")
    ends = {absolute(t)[-1][0] for t in f1.tracks} | {absolute(f0.tracks[0])[-1][0]}
    if len(ends) != 1:
        problems.append(f"{format1_file}: tracks end at ticks {sorted(ends)}")
    return problems


def track_names(path):
    return [t.name for t in mido.MidiFile(path).tracks]
