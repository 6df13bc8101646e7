// One S98-to-MIDI conversion: validate, build a model per logged chip, replay the
// register writes with their timing and write the MIDI file(s).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/Options.hpp"
#include "run/Tracks.hpp"
#include "midi/Quantize.hpp"
#include "midi/StateConv.hpp"
#include "chips/Chips.hpp"
#include "chips/SndBase.hpp"
#include "preview/PianoRoll.hpp"
#include "base/Files.hpp"
#include "base/Outcome.hpp"
#include "s98/S98.hpp"
#include "s98/S98Tag.hpp"

namespace orvelant {

static_assert(std::numeric_limits<long double>::digits == 64, "the tick clock needs a 64-bit long double mantissa");

// The MIDI tempo of a bar length: a 4/4 bar of barDeltaTime/96 s is four quarter notes of
// barDeltaTime/384 s, in whole microseconds, rounded to the nearest (192 gives 500,000).
constexpr std::uint32_t QuarterNoteMicroseconds(std::uint32_t barDeltaTime) {
  return std::uint32_t((std::uint64_t(barDeltaTime) * 1000000 + 192) / 384);
}

// Sync count to MIDI tick for one file: trunc(syncs x 192 x half sync seconds x 192 / bar),
// the sync product in 64 bits and the tick taken modulo 2^32, as computed in 80-bit
// extended precision.
struct TTickClock {
  TTickClock(double halfSyncSeconds, std::uint32_t barDeltaTime)
      : Half(halfSyncSeconds),
        Q(192.0L / (long double)barDeltaTime),
        Factor(halfSyncSeconds * (192.0 / double(barDeltaTime))) {}
  std::uint32_t operator()(std::uint64_t syncCount) const {
    // Exact in a double up to 2^53: 2^45 syncs, years at any sync length.
    const std::uint64_t s = syncCount * 192u;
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
  std::uint32_t Settle(std::uint64_t s, double d) const;
};

// Voice-bank mode is also switched on by a file "debug.txt" in the program's folder.
bool VoiceBankSwitchIn(const std::string& programDir);

class TOrvelant {
 public:
  explicit TOrvelant(Options options = {}) : Opt(std::move(options)) {}

  // The conversion's options; the run only reads them.
  Options Opt;
  // Called before every command so a window stays live; may be empty.
  s98::Pump Pump;

  // For the onset probe of BarAuto: a tick per sync, no commands after SyncLimit syncs,
  // and the view its run read, so the file is not read and checked twice. Such a run
  // writes nothing: it gives the onset of every note its MIDI files would hold.
  struct TProbe {
    bool SyncTicks = false;
    std::uint64_t SyncLimit = UINT64_MAX;
    const s98::View* PreRead = nullptr;
    std::vector<std::uint32_t> Onsets;
  } Probe;

  std::uint32_t BarDeltaTime = 192;  // the bar of the last conversion: Opt's, or the one BarAuto chose
  // The tempo of the last conversion's files, microseconds per quarter note: the bar's, or
  // with --quantize the rows' own.
  std::uint32_t QuarterMicroseconds = 500000;
  bool RowTicks = false;  // --quantize with a row: the run counts a tick a sync
  double HalfSyncSeconds = 0;
  s98::View S98;  // the file of the last conversion
  // The rows the run plans with: which model plays a device type, its MIDI channels, the
  // name of its own file.
  TChipTable Chips = DefaultChipTable();
  TChipCensus Census;
  TProfile Profile = kProfileNoDevices;
  bool SharedConverter = false;
  TSndDeviceList Devices;
  // One converter for a known combination, else one per device in device order.
  std::vector<std::unique_ptr<TStateConv>> Converters;
  std::vector<TStateConv*> ConverterOfDevice;  // index: S98 device number
  // The converters that give outputs, in output order, each with its devices.
  std::vector<TTrackSource> OutputSources;
  // YMF262 channels past one MIDI port (TSndDevice::SetSecondPort): a converter of their own,
  // emitted with the device's converter and written as a second file named "_port2" when
  // a note started on it. A file with several ports would take it as its second track.
  struct TSecondPort {
    const TSndDevice* Model;
    std::unique_ptr<TStateConv> Conv;
  };
  std::vector<TSecondPort> SecondPorts;
  std::vector<TStateConv*> SecondPortOf;  // index: converter index; null for none
  std::string Message;
  std::vector<std::string> Remarks;  // what the last run has to say beside its outcome
  // Why a MIDI file of the log has no notes, when the reader of the log knows it better
  // than the run (the VGM route: the parts it left out, "the SegaPCM part is sampled
  // sound"); empty: the run says what it finds.
  std::string NoNotesReason;

  // Converts the file and writes every output or none: converted with "[Done]" and the
  // files written, refused with the refusal text, or failed with the error.
  base::Outcome Convert(const std::string& fileName);
  // The same without writing: the outcome and the outputs base::Commit writes.
  base::Prepared Prepare(const std::string& fileName);
  // The same on a file image held in memory: the outputs (named after fileName, or
  // placed in OutputDir) are appended to outputs and not written. True when converted;
  // false with Message set to the refusal text. Errors throw base::ConvertError.
  bool ConvertImage(s98::ByteView file, const std::string& fileName, std::vector<TOutputFile>& outputs);

  // S98 offsets are 32-bit: a larger file cannot be a whole S98 file.
  static constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

 private:
  // The steps of ConvertImage: the bar and tick clock (and the row grid of --quantize),
  // the models and converters from the chip table, the tag's names, the end of every
  // converter's events, the outputs made of them.
  TRowGridTicks ChooseClock(s98::ByteView file, const std::string& fileName);
  void PlanDevices();
  void AddTagMeta(s98::ByteView file);
  std::vector<TTrackSource> FinishSources();
  void WriteProducts(const std::vector<TTrackSource>& sources, const std::string& fileName,
                     std::vector<TOutputFile>& outputs);
  // A remark for each MIDI file without a note, saying why.
  void SayWhySilent(const std::vector<TTrackSource>& sources, const std::string& naming);
  // The one file of --tracks; its piano roll (no name without --preview).
  TOutputFile WriteTrackFile(const std::vector<TTrackSource>& sources, const std::string& trackFile,
                             std::vector<TOutputFile>& outputs) const;
  // Emits the changes of the converters of touched (bits) at tick; drumsBusy keeps those
  // whose drum hits wait for a key or an end.
  void EmitPending(std::uint64_t& touched, std::uint64_t& drumsBusy, std::int32_t tick);
  // A loop point that cannot be used, or would mislead a player, is said.
  void WarnLoopPoint(bool loopWanted);
  void BuildDevices();
  std::unique_ptr<TStateConv> NewConverter() const;
  // Each addressable device (a write names one of 64) with the records it writes into.
  struct TWriteTarget {
    TSndDevice* Model = nullptr;
    TMusicState* State = nullptr;
    std::uint64_t Bit = 0;  // the converter's bit in RunCommands' `touched`
    TVoiceChip Chip = TVoiceChip::None;
  };
  std::array<TWriteTarget, s98::kMaxDevices> WriteTargets() const;
  // The MIDI tick of a sync count; a wait (at byte offset at) that takes the song past
  // 2^31 ticks is refused.
  std::uint32_t TickOfSync(const TTickClock& tickOf, std::uint64_t syncCount, std::size_t at,
                           const std::string& fileName) const;
  // A register write (S98 command cmd at byte offset at) into its device; the converter's bit.
  std::uint64_t WriteRegister(const TWriteTarget& t, std::uint8_t cmd, std::uint8_t addr, std::uint8_t data,
                              std::size_t at, const std::string& fileName) const;
  void RunCommands(s98::ByteView file, const std::string& fileName);
  void FindOutputSources();
  void MarkLoopStart(std::int32_t tick);
  // Why the source's MIDI file has no notes; empty when another remark of the run says it.
  std::string SilenceReason(const TTrackSource& source) const;
  // The Furnace module of each source (--furnace).
  void WriteModules(const std::vector<TTrackSource>& sources, const std::string& naming,
                    std::vector<TOutputFile>& outputs);
  bool LoopFound = false;
  std::int32_t LoopTick = 0;  // the loop start's tick, when found
  // The loop start's tick for the module (-1: none), and the song tag's names.
  std::int64_t ModuleLoopTick = -1;
  s98::TagFields Tag;
};

}  // namespace orvelant
