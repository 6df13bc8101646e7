// A Furnace song from the channel logs of a conversion: one Furnace channel per chip
// channel, a row grid on the song's ticks, the loop as an order jump (docs/furnace.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/ChannelLog.hpp"
#include "module/Fur.hpp"

namespace orvelant {

// What a channel plays: the instrument type, the volume column's range, the pan effect.
enum class TFurPart : std::uint8_t { None, Opn, Opm, Opll, Opl, Sn76489, Ay };

struct TFurChannel {
  const TChannelLog* Log = nullptr;  // null: the channel stays empty
  std::uint8_t MidiChannel = 0;      // its record in the log
  TFurPart Part = TFurPart::None;
  std::string Name;  // empty: the system's own
};

struct TFurTiming {
  double TicksPerSecond = 96;  // the log's ticks
  int TicksPerBeat = 48;
  std::int64_t EndTick = 0;    // the song's last tick
  std::int64_t LoopTick = -1;  // -1: no loop
};

struct TFurPlan {
  std::vector<TFurSystem> Systems;
  std::vector<TFurChannel> Channels;  // as many as the systems have, in their order
  std::string Name, Author, SystemName, Game;
};

// The song; `remarks` gets a line for what did not fit (rows past 65536, instruments past 256).
TFurSong BuildFurSong(const TFurPlan& plan, const TFurTiming& timing, std::vector<std::string>& remarks);

// Row timing: Furnace ticks of `group` log ticks, `speed` Furnace ticks per row.
struct TFurGrid {
  int Group = 1;
  int Speed = 1;
  int RowsPerBeat = 1;
  double TicksPerSecond = 96;
};
TFurGrid FurGridOf(const TFurTiming& timing);

// The instrument of a captured voice (an FM part) or of a tone generator.
TFurInstrument FurInstrumentOf(TFurPart part, const TVoice* voice, const std::string& name);

}  // namespace orvelant
