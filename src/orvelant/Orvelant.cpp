/*
 * Turns an S98 image into MIDI outputs. The image is validated, its device list is counted into a
 * census, and the census decides whether the devices share one converter or get one apiece.
 * Register writes then go through the device models into the converters' current state, and waits
 * advance a sync count; when that moves the MIDI tick, the pending changes are emitted. Finishing
 * the converters appends the outputs in memory, so an error before that point leaves nothing on
 * disk. The steps depend on each other: the profile must be known before devices are built, and
 * the devices before commands run.
 */
#include "orvelant/Orvelant.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "orvelant/BarAuto.hpp"
#include "orvelant/preview/PianoRoll.hpp"
#include "orvelant/sound/SndDevices.hpp"
#include "orvelant/voices/VoiceFiles.hpp"
#include "s98/S98Tag.hpp"

namespace {

// A row matches when its counts equal the whole census, so a device type missing from the row must
// be absent from the file too.
struct ProfileEntry {
  std::uint8_t Profile;
  std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> Used;  // device type, count
};

// Known device combinations; each shares one converter and writes one file.
const ProfileEntry kProfiles[] = {
    {0, {}},
    {2, {{s98::kTypeYM2149, 1}, {s98::kTypeYM2151, 1}}},
    {3, {{s98::kTypeYM2149, 3}}},
    {3, {{s98::kTypeYM2149, 2}}},
    {4, {{s98::kTypeYM2149, 1}}},
    {5, {{s98::kTypeYM2203, 1}}},
    {6, {{s98::kTypeYM2612, 1}}},
    {7, {{s98::kTypeYM2608, 1}}},
    {8, {{s98::kTypeYM2151, 1}}},
    {9, {{s98::kTypeYM2413, 1}}},
    {10, {{s98::kTypeYM3526, 1}}},
    {11, {{s98::kTypeYM3812, 1}}},
    {12, {{s98::kTypeYMF262, 1}}},
    {13, {{s98::kTypeAY38910, 1}}},
    {14, {{s98::kTypeSN76489, 1}}},
    {15, {{s98::kTypeYM2413, 1}, {s98::kTypeSN76489, 1}}},
    {16, {{s98::kTypeYM2612, 1}, {s98::kTypeSN76489, 1}}},
};

// Longest tag text carried into a meta event; a longer one is cut at a character boundary
// (a meta event's length is a variable-length number of at most 28 bits).
constexpr std::size_t kMaxMetaText = 65535;

// If the first byte cut off is a continuation byte, the cut moves back to that character's lead
// byte, which then falls outside the text as well. A three-byte character starting at 65533 fits
// whole; one starting at 65534 is dropped and 65534 bytes remain.
TArrayOfByte MetaText(const std::string& text) {
  std::size_t n = std::min(text.size(), kMaxMetaText);
  if (n < text.size())
    while (n > 0 && (std::uint8_t(text[n]) & 0xC0) == 0x80) --n;  // not inside a UTF-8 sequence
  return TArrayOfByte(text.begin(), text.begin() + long(n));
}

// The tag's names as meta events ahead of everything at tick 0: track name (title),
// copyright (artist, year), text (game), text (system).
void AddTagNames(TSmf& smf, const s98::TagFields& tag) {
  const std::string artist = s98::TagValue(tag, "artist"), year = s98::TagValue(tag, "year");
  // With one of the two empty, plain joining yields the other one alone, without a stray comma.
  const std::string copyright = artist.empty() || year.empty() ? artist + year : artist + ", " + year;
  // Listed in reverse, because prepending turns the order round: the title ends up first and the
  // system last.
  const std::pair<std::uint8_t, std::string> texts[] = {{0x01, s98::TagValue(tag, "system")},
                                                        {0x01, s98::TagValue(tag, "game")},
                                                        {0x02, copyright},
                                                        {0x03, s98::TagValue(tag, "title")}};
  for (const auto& [type, text] : texts)  // each goes in front of the ones before it
    if (!text.empty()) smf.PrependMeta(type, MetaText(text));
}

std::string Hex(std::size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%zX", v);
  return buf;
}

}  // namespace

// An empty census matches the first row and gives 0. The result 1 stands for no match and is what
// makes ConvertImage use separate converters, so no row may use it.
std::uint8_t TOrvelant::MatchProfile(const std::array<std::uint8_t, 17>& census) {
  for (const auto& p : kProfiles) {
    std::array<std::uint8_t, 17> wanted{};
    for (const auto& [type, count] : p.Used) wanted[type] = count;
    if (wanted == census) return p.Profile;
  }
  return 1;
}

// The double d may have landed on the wrong side of an integer, so its floor w is only a
// candidate. If d came out as 5.0 but the extended product t is just under 5, the tick is 4; if d
// is just under 5 and t reaches 5, the tick is 5.
std::uint32_t TTickClock::Settle(std::uint32_t s, double d) const {
  const long double t = (long double)s * (long double)Half * Q;
  if (d >= 0 && d < 4294967295.0) {
    // Near an integer: the extended product says on which side it falls.
    const double w = std::floor(d);
    if (t < (long double)w) return std::uint32_t(w) - 1;
    return t < (long double)w + 1 ? std::uint32_t(w) : std::uint32_t(w) + 1;
  }
  // Taken as an unsigned 32-bit number.
  const long double whole = std::trunc(t);
  // A product of 2^32 or more is reduced before the cast, since converting an out-of-range
  // floating value to an integer is undefined: 4294967301 becomes 5.
  return whole < 4294967296.0L ? std::uint32_t(whole) : std::uint32_t(std::fmod(whole, 4294967296.0L));
}

// Type 0 keeps the entry out of the census, so an unused entry does not spoil a known combination.
std::uint32_t TOrvelant::EntryType(const s98::Bytes& file, std::uint32_t k) const {
  // An entry no write addresses, or one cut off by the end of the file, counts as none.
  bool complete = false;
  const s98::DeviceEntry e = s98::ReadDeviceEntry(file, k, complete);
  return DeviceUsed[k] && complete ? e.DeviceType : 0;
}

std::unique_ptr<TStateConv> TOrvelant::NewConverter() const {
  auto conv = std::make_unique<TStateConv>();
  conv->PitchBend = PitchBend;
  conv->PitchBendVib = PitchBendVib;
  conv->Panpot = Panpot;
  conv->ProgramChange = ProgramChange || VoiceFormats != 0;
  conv->KeepVoices = VoiceFormats != 0;
  conv->Velocity = Velocity;
  conv->VoiceBank = VoiceBank;
  return conv;
}

s98::Outcome TOrvelant::Convert(const std::string& fileName) {
  return s98::Guarded([&] {
    std::vector<TOutputFile> outputs;
    if (!ConvertImage(s98::LoadFile(fileName, kMaxFileSize), fileName, outputs))
      return s98::Outcome{s98::Outcome::Refused, Message, {}, {}};
    // The |= keeps a folder request that an output already carries.
    for (auto& out : outputs) out.MakeFolder |= !OutputDir.empty();
    s98::WriteAll(outputs);
    s98::Outcome done{s98::Outcome::Converted, "[Done]", {}, Remarks};
    for (const auto& out : outputs) done.Written.push_back(out.Name);
    return done;
  });
}

bool TOrvelant::ConvertImage(const s98::Bytes& file, const std::string& fileName, std::vector<TOutputFile>& outputs) {
  // Stands as the refusal text unless validation puts its own in Message.
  Message = "不明なエラー";
  Remarks.clear();
  if (BarDeltaTime < 32 || BarDeltaTime > 1024)
    throw s98::ConvertError("Bar / DeltaTime must be 32 to 1024, not " + std::to_string(BarDeltaTime));
  // The models and converters of a run live only while it runs, whichever way it ends.
  struct Release {
    // ConverterOfDevice holds bare pointers into Converters, so the two have to be emptied
    // together; a destructor does it on refusals and exceptions too.
    TOrvelant& run;
    ~Release() {
      run.ConverterOfDevice.clear();
      run.Converters.clear();
      run.Devices.Clear();
    }
  } release{*this};

  // With an error code passed in, a failing lookup counts as no file instead of throwing.
  std::error_code ec;
  if (!DebugSwitchDir.empty() && std::filesystem::exists(DebugSwitchDir + "/debug.txt", ec)) VoiceBank = true;

  const int version = ValidatedVersion >= 0 ? ValidatedVersion : s98::Validate(file, Message, DeviceUsed, Pump);
  if (version < 0) return false;
  if (BarAuto) {
    const TTempoChoice tempo = ProbeTempo(*this, version, file, fileName);
    BarDeltaTime = tempo.Bar;
    Remarks.push_back(DescribeTempo(tempo));
  }

  Header = s98::ReadHeader(file);
  if (Header.TimerNumerator == 0) Header.TimerNumerator = 10;
  if (Header.TimerDenominator == 0) Header.TimerDenominator = 1000;
  // Computed after the defaults are filled in, as a zero denominator would otherwise reach the
  // division. 10/1000 gives 0.005.
  HalfSyncSeconds = double((long double)Header.TimerNumerator / (long double)Header.TimerDenominator * 0.5L);
  // Leaves the census empty for older versions, which leads to profile 0 and the single default
  // device in BuildDevices.
  if (version < 3) Header.DeviceCount = 0;
  // RunCommands stops a version-3 log at TagOffset; left at 0, it would stop at the first command.
  if (version == 3 && Header.TagOffset == 0) Header.TagOffset = std::uint32_t(file.size());

  TypeCensus.fill(0);
  for (std::uint32_t k = 0; k < Header.DeviceCount; ++k) {
    const std::uint32_t type = EntryType(file, k);
    // The range check keeps the index inside the 17 counters; other types are left out of the
    // match.
    if (type >= 1 && type <= 16) ++TypeCensus[type];
  }
  Profile = MatchProfile(TypeCensus);
  SharedConverter = Profile != 1;

  // The tag names below go into the converters' MIDI data, so the converters have to exist first.
  BuildDevices(file);
  s98::TagFields tag;
  if (TagMeta && version == 3 && s98::ReadTag(file, tag))
    for (const auto& conv : Converters) AddTagNames(conv->Smf, tag);
  RunCommands(file, version, fileName);

  // Finish every converter; the outputs stay in memory until the caller writes them.
  const std::string naming = s98::OutputPath(fileName, OutputDir);
  const auto finish = [&](TStateConv& conv) {
    const TChannelChips chips = Preview ? ChannelChips(conv) : TChannelChips{};
    conv.Finish(naming, outputs);
    if (Preview) AppendPreview(conv.OutputName(naming), chips, outputs);
    if (VoiceFormats == 0) return;
    const std::string midName = conv.OutputName(naming);
    if (conv.Voices.empty())
      Remarks.push_back("no FM voice in " + s98::ExtractFileName(midName) + ": no bank written");
    else
      AppendVoiceFiles(VoiceSetOf(conv, midName), VoiceFormats, midName, outputs);
  };
  if (SharedConverter) {
    finish(*Converters.front());
  } else {
    for (int i = 0; i < Devices.Count(); ++i)
      if (Devices.Get(i)->ModelClass != &TSndNothing::Class) finish(*ConverterOfDevice[std::size_t(i)]);
  }
  return true;
}

void TOrvelant::BuildDevices(const s98::Bytes& file) {
  // Whole beats per minute: 192 gives 120. The permitted bars of 32 to 1024 give 720 down to 22,
  // which fits 16 bits.
  const auto tempo = std::uint16_t(23040 / BarDeltaTime);
  if (SharedConverter) {
    Converters.push_back(NewConverter());
    Converters.back()->Reset(tempo);
  }
  // Converters.front() exists here: no devices means an empty census, hence profile 0 and a shared
  // converter.
  if (Header.DeviceCount == 0) {
    TSndDevice& d = Devices.Add(ModelClassForType(s98::kTypeYM2608));
    d.SetClock(s98::kDefaultClock);
    d.SetChannelMap(0);
    ConverterOfDevice.push_back(Converters.front().get());
    return;
  }
  // An entry of type 0 still adds a device, so positions in Devices and ConverterOfDevice stay
  // equal to S98 device numbers, by which RunCommands finds them.
  for (std::uint32_t k = 0; k < Header.DeviceCount; ++k) {
    if (Pump) Pump();
    bool complete = false;
    const s98::DeviceEntry e = s98::ReadDeviceEntry(file, k, complete);
    const std::uint32_t type = EntryType(file, k);
    TSndDevice& d = Devices.Add(ModelClassForType(type));
    std::uint8_t variant = 0;
    switch (type) {
      case s98::kTypeYM2149:
      case s98::kTypeAY38910:
        if (Profile == 2) {
          variant = 1;
        } else if (Profile == 3) {
          // First, second and third PSG take MIDI channels 0-2, 3-5, 6-8.
          const int n = Devices.Count();
          variant = n == 1 ? 3 : n == 2 ? 4 : n == 3 ? 5 : 0;
        }
        break;
      case s98::kTypeYM2203:
      case s98::kTypeYM2612:
      case s98::kTypeYM2608:
      case s98::kTypeYM3526:
      case s98::kTypeYM3812:
        variant = Profile == 2 ? 1 : 0;
        break;
      case s98::kTypeYM2413:
        variant = Profile == 2 ? 1 : 6;
        break;
      case s98::kTypeSN76489:
        variant = (Profile == 15 || Profile == 16) ? 7 : 0;
        break;
    }
    d.SetChannelMap(variant);
    d.SetClock(e.DeviceClock != 0 ? e.DeviceClock : s98::kDefaultClock);
    if (!SharedConverter) {
      auto conv = NewConverter();
      // The device number keeps the output names apart when two devices have the same model.
      conv->NameSuffix = "_ID" + std::to_string(k) + "_" + d.ModelClass->Name;
      conv->Reset(tempo);
      Converters.push_back(std::move(conv));
    }
    // The last converter is either the one just made for this device or the single shared one.
    ConverterOfDevice.push_back(Converters.back().get());
  }
}

void TOrvelant::RunCommands(const s98::Bytes& file, int version, const std::string& fileName) {
  // Each addressable device (a write names one of 64) with the records it writes into.
  struct Target {
    TSndDevice* Model = nullptr;
    TMusicState* State = nullptr;
    std::uint64_t Bit = 0;  // the converter's bit in `touched`
    TVoiceChip Chip = TVoiceChip::None;
  };
  // Entries beyond the device list keep a null Model, which is how a write to an unlisted device
  // is caught below.
  std::array<Target, s98::kMaxDevices> targets{};
  for (int i = 0; i < Devices.Count() && i < int(s98::kMaxDevices); ++i)
    targets[std::size_t(i)] = {Devices.Get(i), ConverterOfDevice[std::size_t(i)],
                               SharedConverter ? 1 : std::uint64_t(1) << i,
                               VoiceChipOfModel(Devices.Get(i)->ModelClass->Name)};

  const TTickClock tickOf(HalfSyncSeconds, BarDeltaTime);
  std::uint32_t syncCount = 0;
  std::uint32_t lastTick = 0;
  // Converters written since their last emission: without writes the records equal their
  // previous copies and an emission would add nothing.
  std::uint64_t touched = 0;
  std::size_t pos = Header.DumpOffset;
  const auto operand = [&]() -> std::uint8_t {
    if (pos >= file.size()) throw s98::ConvertError(fileName + ": command cut off at offset " + Hex(pos));
    return file[pos++];
  };
  // With a 10/1000 s timer and a bar of 192, a sync is 0.96 tick. Sync 1 is still tick 0, so
  // writes after it join those already pending; sync 2 gives 1.92, tick 1, and the pending changes
  // are emitted at tick 0.
  const auto timeStep = [&] {
    const std::uint32_t tick = SyncTicks ? syncCount : tickOf(syncCount);
    if (tick <= lastTick) return;  // changes stay pending until the tick moves
    // Pending changes sound from the tick they were written at.
    for (; touched != 0; touched &= touched - 1) {
      // The lowest set bit is the converter's index, and the loop then clears it: 0b101 emits
      // converter 0, then 2. A shared converter has bit 0.
      TStateConv& conv = *Converters[std::size_t(std::countr_zero(touched))];
      conv.CurrentTick = std::int32_t(lastTick);
      conv.EmitChanges();
    }
    lastTick = tick;
  };

  // The limit is tested between commands, so one long wait may carry syncCount past it.
  while (pos < file.size() && syncCount < SyncLimit) {
    const std::size_t at = pos;
    const std::uint8_t cmd = file[pos++];
    if (Pump) Pump();
    if (version == 3 && pos >= Header.TagOffset) break;
    if (cmd < 0x80) {
      // The low bit is the port and the rest the device: in version 3, 0x05 is device 2, port 1.
      // Older versions send every write to device 0.
      const std::uint8_t port = cmd & 1;
      const std::uint8_t addr = operand();
      const std::uint8_t data = operand();
      const Target& t = targets[version == 3 ? cmd >> 1 : 0];
      if (t.Model == nullptr)
        throw s98::ConvertError(fileName + ": offset " + Hex(at) + ": register write to device " +
                                std::to_string(version == 3 ? cmd >> 1 : 0) + ", but the file lists " +
                                std::to_string(Header.DeviceCount) + " device(s)");
      touched |= t.Bit;
      // Set on each write, because devices sharing a converter also share this state.
      t.State->Current.Chip = t.Chip;
      t.Model->WriteRegister(*t.State, port, addr, data);
    } else if (cmd == s98::kCmdWaitN) {
      std::uint32_t v = 0;
      if (!s98::ReadVarLen(file, pos, v)) throw s98::ConvertError(fileName + ": wait cut off at offset " + Hex(at));
      // The stored number is two less than the wait, so 0 means 2 syncs.
      syncCount += v + 2;
      timeStep();
    } else if (cmd == s98::kCmdWait1) {
      syncCount += 1;
      timeStep();
    } else if (cmd == s98::kCmdEnd) {
      break;
    }
  }
  // Every converter ends at the last tick the log reached.
  for (const auto& conv : Converters) conv->CurrentTick = std::int32_t(lastTick);
}
