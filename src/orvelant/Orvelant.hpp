// One S98-to-MIDI conversion: validate, build a model per logged chip, replay the
// register writes with their timing and write the MIDI file(s).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvelant/midi/StateConv.hpp"
#include "orvelant/sound/SndBase.hpp"
#include "s98/Files.hpp"
#include "s98/Outcome.hpp"
#include "s98/S98.hpp"

// Sync count to MIDI tick for one file: trunc(syncs x 192 x half sync seconds x 192 / bar),
// with the sync product wrapping modulo 2^32 and the tick taken modulo 2^32, as computed
// in 80-bit extended precision.
struct TTickClock {
  TTickClock(double halfSyncSeconds, std::uint32_t barDeltaTime)
      : Half(halfSyncSeconds),
        Q(192.0L / (long double)barDeltaTime),
        Factor(halfSyncSeconds * (192.0 / double(barDeltaTime))) {}
  std::uint32_t operator()(std::uint32_t syncCount) const {
    const std::uint32_t s = syncCount * 192u;  // wraps modulo 2^32
    // Three double roundings put the product within 4e-16 of its relative value, as are
    // the extended ones: the whole part agrees unless the product lies that close to an
    // integer.
    const double d = double(s) * Factor;
    if (d >= 0 && d < 4294967295.0) {
      const double w = std::floor(d);
      const double margin = d * 0x1p-48;
      if (d - w > margin && w + 1 - d > margin) return std::uint32_t(w);
    }
    return Settle(s, d);
  }

  double Half;
  long double Q;  // 192 / bar
  double Factor;  // the two constant factors in double precision

 private:
  // The tick where the double product cannot decide it.
  std::uint32_t Settle(std::uint32_t s, double d) const;
};

class TOrvelant {
 public:
  // Options, as the window's check boxes and scroll bar set them.
  bool Panpot = true;
  bool ProgramChange = false;
  bool PitchBend = true;
  bool PitchBendVib = true;
  bool Velocity = false;
  bool VoiceBank = false;        // also switched on by "debug.txt" beside the program
  std::uint32_t BarDeltaTime = 192;  // one 4/4 bar in 1/96 s, 32 to 1024
  // The names of a version-3 song tag as meta events at the start of every MIDI file:
  // FF 03 title, FF 02 artist and year, FF 01 game, FF 01 system.
  bool TagMeta = false;
  // Bank formats (kVoicesWopn, kVoicesOpm, kVoicesDmp) for the captured FM voices of
  // every MIDI file; any of them switches program changes on.
  unsigned VoiceFormats = 0;
  // Choose BarDeltaTime from the song's note onsets before the run (BarAuto.hpp).
  bool BarAuto = false;
  // A piano roll of every MIDI file's notes beside it, as NAME.png (preview/PianoRoll.hpp).
  bool Preview = false;
  // For the onset probe of BarAuto: a tick per sync, and no commands after SyncLimit syncs.
  bool SyncTicks = false;
  std::uint64_t SyncLimit = UINT64_MAX;
  // For the probe: the S98 version its run's validation found (with DeviceUsed copied), so
  // the file is not validated twice; -1 to validate.
  int ValidatedVersion = -1;

  // Where "debug.txt" is looked for: the folder of the running program.
  std::string DebugSwitchDir = s98::ExecutableDir();
  // Folder for the outputs; empty: beside the input.
  std::string OutputDir;
  // Called before every command so a window stays live; may be empty.
  s98::Pump Pump;

  double HalfSyncSeconds = 0;
  s98::DeviceMarks DeviceUsed{};
  s98::Header Header;
  std::array<std::uint8_t, 17> TypeCensus{};
  std::uint8_t Profile = 0;
  bool SharedConverter = false;
  TSndDeviceList Devices;
  // One converter for a known combination, else one per device in device order.
  std::vector<std::unique_ptr<TStateConv>> Converters;
  std::vector<TStateConv*> ConverterOfDevice;  // index: S98 device number
  std::string Message;
  std::vector<std::string> Remarks;  // what the last run has to say beside its outcome

  // Converts the file and writes every output or none: converted with "[Done]" and the
  // files written, refused with the refusal text, or failed with the error.
  s98::Outcome Convert(const std::string& fileName);
  // The same on a file image held in memory: the outputs (named after fileName, or
  // placed in OutputDir) are appended to outputs and not written. True when converted;
  // false with Message set to the refusal text. Errors throw s98::ConvertError.
  bool ConvertImage(const s98::Bytes& file, const std::string& fileName, std::vector<TOutputFile>& outputs);

  // S98 offsets are 32-bit: a larger file cannot be a whole S98 file.
  static constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

  // Device combination of a census (1 when none of the known ones matches).
  static std::uint8_t MatchProfile(const std::array<std::uint8_t, 17>& census);
  // MIDI tick of a sync count, in 80-bit extended precision.
  static std::uint32_t SyncToTick(std::uint32_t syncCount, double halfSyncSeconds, std::uint32_t barDeltaTime) {
    return TTickClock(halfSyncSeconds, barDeltaTime)(syncCount);
  }

 private:
  std::uint32_t EntryType(const s98::Bytes& file, std::uint32_t k) const;
  void BuildDevices(const s98::Bytes& file);
  std::unique_ptr<TStateConv> NewConverter() const;
  void RunCommands(const s98::Bytes& file, int version, const std::string& fileName);
};
