// Single-track Standard MIDI File writer: a list of timed events, stably sorted
// by tick and written as format 0 with division 48 and no running status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using TArrayOfByte = std::vector<std::uint8_t>;

class TSmfEvent {
 public:
  std::int32_t Tick = 0;
  std::uint8_t Status = 0;  // 0: skipped by the writer
  virtual ~TSmfEvent() = default;
  // Writes the event body (everything after the delta time); returns its length.
  virtual std::size_t Serialize(TArrayOfByte& out) const = 0;
};

class TSmfNoteOn : public TSmfEvent {
 public:
  std::uint8_t Note = 0, Velocity = 0;
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfNoteOff : public TSmfEvent {
 public:
  std::uint8_t Note = 0, Velocity = 0;
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfProgramChange : public TSmfEvent {
 public:
  std::uint32_t Program = 0;
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfControlChange : public TSmfEvent {
 public:
  std::uint8_t Controller = 0, Value = 0;
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfPitchBendShort : public TSmfEvent {
 public:
  std::int32_t Value = 64;  // 128 steps, 64 = centre; only the MSB is sent
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfDirect : public TSmfEvent {
 public:
  TArrayOfByte Data;
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfSysEx : public TSmfDirect {
 public:
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfMeta : public TSmfDirect {
 public:
  std::uint8_t MetaType = 0;
  std::size_t Serialize(TArrayOfByte& out) const override;
};

class TSmfTempo : public TSmfMeta {
 public:
  std::uint32_t Bpm = 0;
};

// Appends a MIDI variable-length quantity (big-endian 7-bit groups, at most four bytes).
std::size_t WriteSmfVarLen(TArrayOfByte& out, std::uint32_t value);

class TSmf {
 public:
  std::int32_t Resolution = 48;
  std::int32_t EndTick = 0;

  TSmfControlChange& AddControlChange(std::int32_t tick, std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
  TSmfNoteOn& AddNoteOn(std::int32_t tick, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
  TSmfNoteOff& AddNoteOff(std::int32_t tick, std::uint8_t channel, std::uint8_t note);
  TSmfPitchBendShort& AddPitchBend(std::int32_t tick, std::uint8_t channel, std::int32_t value);
  TSmfProgramChange& AddProgramChange(std::int32_t tick, std::uint8_t channel, std::uint8_t program);
  TSmfTempo& AddTempo(std::int32_t tick, std::uint32_t bpm);
  TSmfSysEx& AddSysEx(std::int32_t tick, const TArrayOfByte& body);
  TSmfMeta& AddMeta(std::int32_t tick, std::uint8_t metaType, const TArrayOfByte& data);

  std::size_t Count() const { return Events.size(); }
  const TSmfEvent& operator[](std::size_t i) const { return *Events[i]; }
  void Clear() { Events.clear(); }

  // Stable sort by tick: equal ticks keep their insertion order.
  void SortByTick();
  // Sorts, then returns the whole file image (empty when there are no events).
  TArrayOfByte Build();
  // Writes the file through a temporary file; does nothing when there are no events.
  void SaveToFile(const std::string& fileName);

 private:
  template <class E>
  E& Append(std::int32_t tick, std::uint8_t status);

  std::vector<std::unique_ptr<TSmfEvent>> Events;
};
