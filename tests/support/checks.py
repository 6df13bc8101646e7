"""What the end-to-end scripts share: the checks that failed, each printed as it fails."""
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


def note_spans(path):
    """(channel 1-16, key, velocity, on tick, off tick) of every note of a MIDI file (read
    with mido), by its on tick; notes never ended follow as ("held", (channel, key))."""
    import mido
    out, held, tick = [], {}, 0
    for msg in mido.merge_tracks(mido.MidiFile(path).tracks):
        tick += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            held[(msg.channel, msg.note)] = (tick, msg.velocity)
        elif msg.type in ("note_on", "note_off") and (msg.channel, msg.note) in held:
            on, vel = held.pop((msg.channel, msg.note))
            out.append((msg.channel + 1, msg.note, vel, on, tick))
    return sorted(out, key=lambda n: (n[3], n[0])) + [("held", k) for k in held]
