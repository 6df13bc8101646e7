"""Prints the channel messages of a MIDI file, one per line: tick kind channel a b.

Read with mido, independently of the project's own MIDI reader.
"""
import sys

import mido

for path in sys.argv[1:]:
    mid = mido.MidiFile(path)
    print("file", mid.type, mid.ticks_per_beat, len(mid.tracks))
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                print(tick, "on", msg.channel, msg.note, msg.velocity)
            elif msg.type in ("note_on", "note_off"):
                print(tick, "off", msg.channel, msg.note, 0)
            elif msg.type == "control_change":
                print(tick, "cc", msg.channel, msg.control, msg.value)
            elif msg.type == "program_change":
                print(tick, "program", msg.channel, msg.program, 0)
            elif msg.type == "pitchwheel":
                print(tick, "bend", msg.channel, (msg.pitch + 8192) >> 7, (msg.pitch + 8192) & 127)
