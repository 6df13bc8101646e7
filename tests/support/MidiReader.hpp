// Reads the single track of a format-0 MIDI file back into (tick, bytes) events.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

struct MidiEvent {
  std::uint32_t Tick;
  std::vector<std::uint8_t> Bytes;  // status and data; meta and SysEx as written
  // Returns 0 for an event without bytes, so the tests below fail on the status before they index
  // the data.
  std::uint8_t Status() const { return Bytes.empty() ? 0 : Bytes[0]; }
  // A note-on with velocity 0 is not counted, and IsNoteOff does not report it either.
  bool IsNoteOn() const { return (Status() & 0xF0) == 0x90 && Bytes[2] != 0; }
  bool IsNoteOff() const { return (Status() & 0xF0) == 0x80; }
  bool IsControl(std::uint8_t controller) const { return (Status() & 0xF0) == 0xB0 && Bytes[1] == controller; }
  // Meaningful for channel messages only: a meta event, status 0xFF, would give 15.
  int Channel() const { return Status() & 0x0F; }
};

struct MidiFile {
  std::uint16_t Format = 0, Tracks = 0, Division = 0;
  std::vector<MidiEvent> Events;  // end of track excluded
  std::uint32_t EndTick = 0;

  static MidiFile Parse(const std::vector<std::uint8_t>& d) {
    // Reads n bytes, high byte first; at() throws when the data ends early.
    auto be = [&](std::size_t at, int n) {
      std::uint32_t v = 0;
      for (int i = 0; i < n; ++i) v = v << 8 | d.at(at + std::size_t(i));
      return v;
    };
    if (d.size() < 22 || std::string(d.begin(), d.begin() + 4) != "MThd") throw std::runtime_error("not a MIDI file");
    MidiFile m;
    m.Format = std::uint16_t(be(8, 2));
    m.Tracks = std::uint16_t(be(10, 2));
    m.Division = std::uint16_t(be(12, 2));
    // 22 is the 14-byte file header plus the track's 8-byte tag and length. With a single track,
    // its data must end exactly where the file does.
    const std::size_t end = 22 + be(18, 4);
    if (end != d.size()) throw std::runtime_error("track length does not match the file size");
    std::size_t p = 22;
    std::uint32_t tick = 0;
    auto vlq = [&] {
      std::uint32_t v = 0;
      std::uint8_t b;
      do {
        b = d.at(p++);
        // Each byte adds seven bits, and a set top bit means another follows: 0x81 0x48 gives 1 *
        // 128 + 72 = 200.
        v = v << 7 | (b & 0x7F);
      } while (b & 0x80);
      return v;
    };
    while (p < end) {
      tick += vlq();
      // Taken after the delta time, so the stored bytes begin with the status.
      const std::size_t start = p;
      const std::uint8_t s = d.at(p++);
      if (s == 0xFF) {
        const std::uint8_t type = d.at(p++);
        const std::uint32_t len = vlq();
        p += len;
        if (type == 0x2F) {
          m.EndTick = tick;
          // Leaves before the push below, which keeps this event out of Events.
          break;
        }
      } else if (s == 0xF0) {
        const std::uint32_t len = vlq();
        p += len;
      } else if ((s & 0xF0) == 0xC0 || (s & 0xF0) == 0xD0) {
        // Program change and channel pressure carry one data byte; the other channel messages
        // carry two.
        p += 1;
      } else if (s & 0x80) {
        p += 2;
      } else {
        // A data byte in the status position is rejected, so each event read has its own status
        // byte.
        throw std::runtime_error("running status is not expected");
      }
      m.Events.push_back({tick, std::vector<std::uint8_t>(d.begin() + long(start), d.begin() + long(p))});
    }
    return m;
  }

  static MidiFile Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    return Parse(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {}));
  }

  // A negative channel selects the note-ons of all channels, in file order.
  std::vector<MidiEvent> NoteOns(int channel = -1) const {
    std::vector<MidiEvent> out;
    for (const auto& e : Events)
      if (e.IsNoteOn() && (channel < 0 || e.Channel() == channel)) out.push_back(e);
    return out;
  }
};
