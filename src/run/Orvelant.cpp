#include "run/Orvelant.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <utility>

#include "chips/Opl.hpp"
#include "run/BarAuto.hpp"
#include "run/Furnace.hpp"
#include "midi/NoteList.hpp"
#include "preview/PianoRoll.hpp"
#include "chips/ApuVoice.hpp"
#include "chips/Chips.hpp"
#include "voices/VoiceFiles.hpp"
#include "s98/S98Tag.hpp"

namespace orvelant {

namespace {

// Longest tag text carried into a meta event; a longer one is cut at a character boundary
// (a meta event's length is a variable-length number of at most 28 bits).
constexpr std::size_t kMaxMetaText = 65535;

Bytes MetaText(const std::string& text) {
  std::size_t n = std::min(text.size(), kMaxMetaText);
  if (n < text.size())
    while (n > 0 && (std::uint8_t(text[n]) & 0xC0) == 0x80) --n;  // not inside a UTF-8 sequence
  return Bytes(text.begin(), text.begin() + long(n));
}

// The tag's names as meta events ahead of everything at tick 0: track name (title),
// copyright (artist, year), text (game), text (system).
void AddTagNames(TSmf& smf, const s98::TagFields& tag) {
  const std::string artist = s98::TagValue(tag, "artist"), year = s98::TagValue(tag, "year");
  const std::string copyright = artist.empty() || year.empty() ? artist + year : artist + ", " + year;
  const std::pair<std::uint8_t, std::string> texts[] = {{0x01, s98::TagValue(tag, "system")},
                                                        {0x01, s98::TagValue(tag, "game")},
                                                        {0x02, copyright},
                                                        {0x03, s98::TagValue(tag, "title")}};
  for (const auto& [type, text] : texts)  // each goes in front of the ones before it
    if (!text.empty()) smf.PrependMeta(type, MetaText(text));
}

// Marker meta event, and the controller game engines read as the loop start.
constexpr std::uint8_t kMetaMarker = 0x06;
constexpr std::uint8_t kLoopController = 111;
constexpr std::uint8_t kAllNotesOff = 123;

std::string Hex(std::size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%zX", v);
  return buf;
}

// The devices of all sources, as one (the one file of --tracks).
TTrackSource AllDevices(const std::vector<TTrackSource>& sources) {
  TTrackSource all{sources.front().Conv, {}};
  for (const TTrackSource& source : sources)
    all.Devices.insert(all.Devices.end(), source.Devices.begin(), source.Devices.end());
  return all;
}

// The voices of a converter's MIDI file, with the programs and drum keys it plays; for
// song.sf2 (notes) also the octaves and lengths of each program's notes, its guests' (a
// second port in its file) too.
TVoiceSet SongVoiceSet(const TStateConv& conv, const std::string& midName,
                       const std::vector<TOrvelant::TSecondPort>& secondPorts, bool notes, double secondsPerTick,
                       const std::array<std::string, 16>& parts) {
  TVoiceSet set = VoiceSetOf(conv.Voices, conv.VoiceBank, midName);
  conv.Smf.UsedSounds(set.Programs, set.DrumKeys);
  if (conv.ApuTones)
    for (std::size_t p = set.Voices.size(); p < set.Cycles.size(); ++p)
      if (set.Programs[p]) set.Cycles[p] = ApuCycle(unsigned(p), conv.DmgWaves);
  if (!notes) return set;
  const std::array<std::int8_t, 128> first = conv.Smf.FirstChannels();
  for (std::size_t p = 0; p < first.size(); ++p)
    if (first[p] >= 0) set.Parts[p] = parts[std::size_t(first[p])];
  std::array<std::map<std::int32_t, std::uint32_t>, 128> lengths;
  conv.Smf.ProgramNotes(set.Octaves, lengths);
  for (const TOrvelant::TSecondPort& port : secondPorts)
    if (port.Conv->VoiceHost == &conv) port.Conv->Smf.ProgramNotes(set.Octaves, lengths);
  // The time into a note by which half of the program's sounding time has passed: the
  // sounding time up to t is the sum of min(length, t) over its notes.
  for (std::size_t p = 0; p < lengths.size(); ++p) {
    double half = 0, before = 0, left = 0;  // left: notes at least as long as the one looked at
    for (const auto& [length, count] : lengths[p]) {
      half += 0.5 * double(length) * count;
      left += count;
    }
    for (const auto& [length, count] : lengths[p]) {
      if (before + left * length >= half) {
        set.TimbreSeconds[p] = float((half - before) / left * secondsPerTick);
        break;
      }
      before += double(length) * count;
      left -= count;
    }
  }
  return set;
}

}  // namespace

std::uint32_t TTickClock::Settle(std::uint64_t s, double d) const {
  const long double t = (long double)s * (long double)Half * Q;
  if (d >= 0 && d < 4294967295.0) {
    // Near an integer: the extended product says on which side it falls.
    const double w = std::floor(d);
    if (t < (long double)w) return std::uint32_t(w) - 1;
    return t < (long double)w + 1 ? std::uint32_t(w) : std::uint32_t(w) + 1;
  }
  // Taken as an unsigned 32-bit number.
  const long double whole = std::trunc(t);
  return whole < 4294967296.0L ? std::uint32_t(whole) : std::uint32_t(std::fmod(whole, 4294967296.0L));
}

std::unique_ptr<TStateConv> TOrvelant::NewConverter() const {
  auto conv = std::make_unique<TStateConv>();
  conv->PitchBend = Opt.PitchBend;
  conv->PitchBendVib = Opt.PitchBendVib;
  conv->Panpot = Opt.Panpot;
  conv->ProgramChange = Opt.ProgramChanges();
  conv->KeepVoices = Opt.VoiceFormats != 0;
  conv->Velocity = Opt.Velocity;
  conv->VoiceBank = Opt.VoiceBank;
  if (Opt.Furnace) {
    conv->Log = std::make_unique<TChannelLog>();
    conv->Log->VoiceBank = Opt.VoiceBank;
  }
  // A noise hit that sounds for a quarter of a second counts as long; a restart within
  // 60 ms of its start belongs to it.
  const double ticksPerSecond = Probe.SyncTicks || RowTicks ? 0.5 / HalfSyncSeconds : 18432.0 / BarDeltaTime;
  conv->DrumLongTicks = std::max(1, int(std::lround(0.25 * ticksPerSecond)));
  conv->DrumMergeTicks = std::max(1, int(std::lround(0.06 * ticksPerSecond)));
  return conv;
}

bool VoiceBankSwitchIn(const std::string& programDir) {
  std::error_code ec;
  return !programDir.empty() && std::filesystem::exists(std::filesystem::path(programDir) / "debug.txt", ec);
}

base::Prepared TOrvelant::Prepare(const std::string& fileName) {
  return base::Guarded([&] {
    std::vector<TOutputFile> outputs;
    const base::FileImage file = base::MapFile(fileName, kMaxFileSize);
    bool converted = false;
    try {
      converted = ConvertImage(file, fileName, outputs);
    } catch (...) {
      file.CheckWhole(fileName);  // the zeros of a file cut short are no error of its own
      throw;
    }
    file.CheckWhole(fileName);
    if (!converted) return base::Prepared{{base::Outcome::Refused, Message, {}, {}}};
    for (auto& out : outputs) out.MakeFolder |= !Opt.OutputDir.empty();
    return base::Prepared{{base::Outcome::Converted, "[Done]", {}, Remarks}, std::move(outputs)};
  });
}

base::Outcome TOrvelant::Convert(const std::string& fileName) { return base::Commit(fileName, Prepare(fileName)); }

bool TOrvelant::ConvertImage(s98::ByteView file, const std::string& fileName, std::vector<TOutputFile>& outputs) {
  Message = "不明なエラー";
  Remarks.clear();
  if (Opt.BarDeltaTime < 32 || Opt.BarDeltaTime > 1024)
    throw base::ConvertError("Bar / DeltaTime must be 32 to 1024, not " + std::to_string(Opt.BarDeltaTime));
  BarDeltaTime = Opt.BarDeltaTime;
  // The models and converters of a run live only while it runs, whichever way it ends.
  struct Release {
    TOrvelant& run;
    ~Release() {
      run.OutputSources.clear();
      run.ConverterOfDevice.clear();
      run.SecondPortOf.clear();
      run.SecondPorts.clear();
      run.Converters.clear();
      run.Devices.Clear();
    }
  } release{*this};

  if (Probe.PreRead != nullptr)
    S98 = *Probe.PreRead;
  else if (!s98::Read(file, S98, Message, Pump))
    return false;
  const TRowGridTicks grid = ChooseClock(file, fileName);
  PlanDevices();
  AddTagMeta(file);
  RunCommands(file, fileName);
  for (int i = 0; i < Devices.Count(); ++i)
    if (const std::string unplayed = Devices.Get(i)->Unplayed(); !unplayed.empty())
      Remarks.push_back(
          ChipName(S98.Devices.empty() ? std::uint32_t(s98::kTypeYM2608) : S98.Devices[std::size_t(i)].CountedType()) +
          " " + unplayed);
  const std::vector<TTrackSource> sources = FinishSources();
  if (Probe.SyncTicks) {
    for (const TTrackSource& source : sources)
      for (const TNoteSpan& n : NotesOf(source.Conv->Smf).Notes) Probe.Onsets.push_back(n.Start);
    return true;
  }
  if (Opt.Quantize) {
    TQuantizeStats stats;
    if (grid.SourceRow > 0)
      for (const TTrackSource& source : sources) QuantizeToRows(source.Conv->Smf, grid, stats);
    Remarks.push_back(DescribeQuantize(grid, stats, QuarterMicroseconds));
  }
  WriteProducts(sources, fileName, outputs);
  return true;
}

TRowGridTicks TOrvelant::ChooseClock(s98::ByteView file, const std::string& fileName) {
  TTempoChoice tempo;
  if (Opt.BarAuto || Opt.Quantize) tempo = ProbeTempo(*this, file, fileName);
  if (Opt.BarAuto) {
    // On the grid the beat's own tempo is the one to keep: 192 held more onsets on whole
    // ticks only by the rounding that quantizing does away with.
    if (Opt.Quantize && tempo.BeatBar != 0) tempo.Bar = std::exchange(tempo.BeatBar, 0);
    BarDeltaTime = tempo.Bar;
    Remarks.push_back(DescribeTempo(tempo));
  }
  HalfSyncSeconds = double((long double)S98.TimerNumerator / (long double)S98.TimerDenominator * 0.5L);
  QuarterMicroseconds = QuarterNoteMicroseconds(BarDeltaTime);
  TRowGridTicks grid;
  if (Opt.Quantize) {
    grid = RowGridOf(tempo, HalfSyncSeconds, BarDeltaTime);
    QuarterMicroseconds = RowQuarterMicroseconds(grid, HalfSyncSeconds, BarDeltaTime);
  }
  RowTicks = grid.SourceRow > 0;
  return grid;
}

void TOrvelant::PlanDevices() {
  Census = {};
  for (const s98::Device& d : S98.Devices) Census.Add(Chips, d.CountedType());
  Profile = MatchProfile(Census);
  SharedConverter = Profile != kProfileNone;
  BuildDevices();
  FindOutputSources();
}

void TOrvelant::AddTagMeta(s98::ByteView file) {
  s98::TagFields tag;
  std::vector<std::string> unreadable, mended;
  // The module's song info takes the names too.
  Tag = {};
  if ((Opt.TagMeta || Opt.Furnace) && S98.Version == 3 &&
      s98::ReadTagAt(file, S98.TagOffset, tag, &unreadable, &mended)) {
    if (Opt.TagMeta)
      for (const auto& conv : Converters) AddTagNames(conv->Smf, tag);
    Tag = tag;
  }
  if (const std::size_t at = S98.IgnoredTagOffset)
    Remarks.push_back("warning: tag offset " + Hex(at) + " lies inside the " +
                      (at < S98.CommandBegin ? "header" : "commands") + ": ignored");
  for (const std::string& key : mended)
    Remarks.push_back("warning: the tag's " + key +
                      " is marked as UTF-8 but is not: bytes that do not decode became U+FFFD");
  for (const std::string& key : unreadable)
    Remarks.push_back("warning: the tag's " + key + " is neither UTF-8 nor Shift-JIS text: left out");
}

std::vector<TTrackSource> TOrvelant::FinishSources() {
  for (const TTrackSource& source : OutputSources) {
    source.Conv->Close();
    if (LoopFound) RestateAtLoop(source.Conv->Smf, LoopTick);
    if (LoopFound && Opt.LoopMarkers)
      source.Conv->Smf.AddMeta(source.Conv->Smf.EndTick, kMetaMarker, MetaText("loopEnd"));
    // The controller-111 loop runs to the end of the song; players that drop a silence
    // before a lone end of track would end it at the last note. All notes off at the end
    // keeps the song's own length.
    if (const int ch = FirstChipChannel(source.Devices); LoopFound && Opt.LoopCc111 && ch >= 0)
      source.Conv->Smf.AddControlChange(source.Conv->Smf.EndTick, std::uint8_t(ch), kAllNotesOff, 0);
  }
  // The YMF262 channels past one MIDI port: with --tracks a second port of the same file,
  // otherwise a file of their own.
  std::vector<TTrackSource> sources = OutputSources;
  for (const auto& port : SecondPorts)
    if (port.Model->SecondPortUsed()) {
      port.Conv->Close();
      if (LoopFound) RestateAtLoop(port.Conv->Smf, LoopTick);
      if (LoopFound && Opt.LoopMarkers)
        port.Conv->Smf.AddMeta(port.Conv->Smf.EndTick, kMetaMarker, MetaText("loopEnd"));
      if (const int ch = FirstChipChannel({{s98::kTypeYMF262, port.Model, true}});
          LoopFound && Opt.LoopCc111 && !Opt.Tracks && ch >= 0)
        port.Conv->Smf.AddControlChange(port.Conv->Smf.EndTick, std::uint8_t(ch), kAllNotesOff, 0);
      sources.push_back({port.Conv.get(), {{s98::kTypeYMF262, port.Model, true}}});
    }
  return sources;
}

void TOrvelant::WriteProducts(const std::vector<TTrackSource>& sources, const std::string& fileName,
                              std::vector<TOutputFile>& outputs) {
  // Each converter's product: its own MIDI file, or its tracks in the one file of
  // --tracks; its piano roll; its banks, named after its own file.
  const std::string naming = base::OutputPath(fileName, Opt.OutputDir);
  const std::string trackFile = base::ChangeFileExt(naming, ".mid");
  // The banks read the notes, whose events the MIDI writers give back as they go.
  std::vector<TVoiceSet> voiceSets(sources.size());
  std::array<int, 32> seen{};  // chips of each type named so far: "YM2203 #2"
  if (Opt.VoiceFormats != 0)
    for (std::size_t i = 0; i < sources.size(); ++i)
      if (const TStateConv& conv = *sources[i].Conv;
          conv.VoiceHost == nullptr && (!conv.Voices.empty() || conv.ApuTones))
        voiceSets[i] = SongVoiceSet(conv, conv.OutputName(naming), SecondPorts, (Opt.VoiceFormats & kVoicesSf2) != 0,
                                    QuarterMicroseconds / 1e6 / conv.Smf.Resolution,
                                    ChannelNames(sources[i].Devices, seen, conv.Drums));
  SayWhySilent(sources, naming);
  const std::size_t trackIndex = outputs.size();
  TOutputFile trackPreview = WriteTrackFile(sources, trackFile, outputs);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    TStateConv& conv = *sources[i].Conv;
    // Its programs and voices are in its host's bank.
    if (conv.VoiceHost != nullptr) continue;
    const std::string midName = conv.OutputName(naming);
    const TChannelChips chips = Opt.Preview && !Opt.Tracks ? ChannelChips(conv) : TChannelChips{};
    // The piano roll reads the notes before the events go into the MIDI image.
    const TNoteList notes = Opt.Preview && !Opt.Tracks ? NotesOf(conv.Smf) : TNoteList{};
    if (conv.Output(naming, outputs, !Opt.Tracks) && Opt.Preview) outputs.push_back(PreviewOf(midName, notes, chips));
    // The file its notes went into: with --tracks a port of the one file.
    const std::string shown = !Opt.Tracks || midName == trackFile
                                  ? base::ExtractFileName(midName)
                                  : base::ExtractFileName(trackFile) + " (" + conv.NameSuffix.substr(1) + ")";
    if (!conv.Unbanked.empty())
      Remarks.push_back(shown + ": the voice bank is full at 126 voices; " + std::to_string(conv.Unbanked.size()) +
                        " later voices send no program change: their channels keep the program they had");
    if (!trackPreview.Name.empty() && i == 0) {
      trackPreview.MakeFolder = outputs[trackIndex].MakeFolder;
      outputs.push_back(std::move(trackPreview));
    }
    if (Opt.VoiceFormats == 0) continue;
    if (conv.Voices.empty() && !conv.ApuTones)
      Remarks.push_back("no FM voice in " + shown + ": no bank written");
    else if (const std::size_t before = outputs.size();
             AppendVoiceFiles(voiceSets[i], Opt.VoiceFormats, midName, outputs), outputs.size() == before)
      Remarks.push_back("the voices of " + shown + " fit none of the chosen bank formats: no bank written");
  }
  if (Opt.Furnace) WriteModules(sources, naming, outputs);
}

void TOrvelant::WriteModules(const std::vector<TTrackSource>& sources, const std::string& naming,
                             std::vector<TOutputFile>& outputs) {
  // A module per MIDI file of its own, named after it; the YMF262's second port has none.
  for (const TTrackSource& source : sources) {
    const TStateConv& conv = *source.Conv;
    if (conv.VoiceHost != nullptr || conv.Log == nullptr || source.Devices.empty() || source.Devices.front().SecondPort)
      continue;
    const std::string furName = base::ChangeFileExt(conv.OutputName(naming), ".fur");
    const TFurPlan plan = FurPlanOf(source, Chips, Tag);
    if (plan.Systems.empty()) {
      Remarks.push_back(base::ExtractFileName(furName) + ": none of its chips is a Furnace system: not written");
      continue;
    }
    TFurTiming timing;
    timing.TicksPerBeat = conv.Smf.Resolution;
    timing.TicksPerSecond = 1e6 * conv.Smf.Resolution / QuarterMicroseconds;
    timing.EndTick = conv.Smf.EndTick;
    timing.LoopTick = ModuleLoopTick;
    std::vector<std::string> said;
    TFurSong song = BuildFurSong(plan, timing, said);
    for (const std::string& line : said) Remarks.push_back(base::ExtractFileName(furName) + ": " + line);
    outputs.push_back({furName, FurImage(song)});
  }
}

void TOrvelant::SayWhySilent(const std::vector<TTrackSource>& sources, const std::string& naming) {
  // A MIDI file without a note says why, not a bare "[Done]" (the writers release the
  // events, so they are looked at first).
  std::vector<bool> silent(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    bool notes = false;
    sources[i].Conv->Smf.ForEach([&](const TSmfEvent& e) { notes |= e.Kind() == TSmfKind::NoteOn && e.Data2 != 0; });
    silent[i] = !notes;
  }
  if (Opt.Tracks && !sources.empty() && std::ranges::all_of(silent, [](bool s) { return s; }))
    if (const std::string why = SilenceReason(AllDevices(sources)); !why.empty()) Remarks.push_back("no notes: " + why);
  if (Opt.Tracks) return;
  std::size_t files = 0;
  for (const TTrackSource& source : sources) files += source.Conv->VoiceHost == nullptr ? 1 : 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string why = silent[i] && sources[i].Conv->VoiceHost == nullptr ? SilenceReason(sources[i]) : "";
    if (!why.empty())
      Remarks.push_back(files > 1
                            ? "no notes in " + base::ExtractFileName(sources[i].Conv->OutputName(naming)) + ": " + why
                            : "no notes: " + why);
  }
}

TOutputFile TOrvelant::WriteTrackFile(const std::vector<TTrackSource>& sources, const std::string& trackFile,
                                      std::vector<TOutputFile>& outputs) const {
  if (!Opt.Tracks || sources.empty()) return {};
  // The piano roll reads the notes before the writer releases the events.
  const TNoteList notes = Opt.Preview ? TrackFileNotes(sources) : TNoteList{};
  try {
    outputs.push_back({trackFile, BuildTrackFile(sources)});
  } catch (const TSmfTrackTooLong& e) {
    throw base::ConvertError(trackFile + ": " + e.what());
  }
  if (!Opt.Preview) return {};
  // Every device's channels are drawn in the one piano roll, each in its chip's colour.
  TChannelChips trackChips{};
  for (const TTrackSource& source : sources) {
    const TChannelChips chips = ChannelChips(*source.Conv);
    for (std::size_t ch = 0; ch < chips.size(); ++ch)
      if (trackChips[ch].empty()) trackChips[ch] = chips[ch];
  }
  return PreviewOf(trackFile, notes, trackChips);
}

std::string TOrvelant::SilenceReason(const TTrackSource& source) const {
  // A chip of the OPL family plays nothing without --opl.
  if (!Opt.Opl)
    for (const TTrackDevice& d : source.Devices)
      if (const TChipInfo* row = ChipRow(Chips, d.Type); row != nullptr && row->Model != row->OplModel)
        return std::string(row->Name) + " logs give notes with --opl";
  // A chip whose part the line already names as unplayed needs no other reason.
  for (const TTrackDevice& d : source.Devices)
    if (d.Model != nullptr && !d.Model->Unplayed().empty()) return "";
  if (!NoNotesReason.empty()) return NoNotesReason;
  if (S98.Commands == 0) return "the log has no command";
  // YM2612 DAC and YM2608 ADPCM samples play as drums only with --drums.
  std::string samples;
  for (const TTrackDevice& d : source.Devices) {
    const char* what = d.Type == s98::kTypeYM2612   ? "YM2612 DAC"
                       : d.Type == s98::kTypeYM2608 ? "YM2608 ADPCM"
                                                    : nullptr;
    if (what != nullptr && samples.find(what) == std::string::npos)
      samples += (samples.empty() ? "" : " and ") + std::string(what);
  }
  if (!samples.empty() && !Opt.Drums)
    return "no key-on in the log; its " + samples + " samples give drums with --drums";
  return "no register write of the log starts a note";
}

void TOrvelant::FindOutputSources() {
  // A known combination writes one file from all devices; otherwise each modelled device
  // writes its own.
  const auto device = [&](std::uint32_t k) {
    const std::uint32_t type = S98.Devices.empty() ? std::uint32_t(s98::kTypeYM2608) : S98.Devices[k].CountedType();
    return TTrackDevice{type, Devices.Get(int(k))};
  };
  OutputSources.clear();
  if (SharedConverter) {
    TTrackSource all{Converters.front().get(), {}};
    for (int i = 0; i < Devices.Count(); ++i) all.Devices.push_back(device(std::uint32_t(i)));
    OutputSources.push_back(std::move(all));
    return;
  }
  for (int i = 0; i < Devices.Count(); ++i)
    if (Devices.Get(i)->ModelClass != &TSndNothing::Class)
      OutputSources.push_back({ConverterOfDevice[std::size_t(i)], {device(std::uint32_t(i))}});
}

void TOrvelant::MarkLoopStart(std::int32_t tick) {
  // Added when the loop's first command is reached, so they come before the events of
  // that tick; controller 111 goes to the lowest MIDI channel the output's chips play on.
  ModuleLoopTick = tick;
  if (!Opt.LoopMarkers && !Opt.LoopCc111) return;  // only the module's loop
  LoopFound = true;
  LoopTick = tick;
  for (const auto& port : SecondPorts) {
    if (Opt.LoopMarkers) port.Conv->Smf.AddMeta(tick, kMetaMarker, MetaText("loopStart"));
    // A file of its own needs its own loop start; with --tracks the port's tracks share
    // the song's.
    if (const int ch = FirstChipChannel({{s98::kTypeYMF262, port.Model, true}});
        Opt.LoopCc111 && !Opt.Tracks && ch >= 0)
      port.Conv->Smf.AddControlChange(tick, std::uint8_t(ch), kLoopController, 0);
  }
  for (const TTrackSource& source : OutputSources) {
    if (Opt.LoopMarkers) source.Conv->Smf.AddMeta(tick, kMetaMarker, MetaText("loopStart"));
    if (const int ch = FirstChipChannel(source.Devices); Opt.LoopCc111 && ch >= 0)
      source.Conv->Smf.AddControlChange(tick, std::uint8_t(ch), kLoopController, 0);
  }
}

void TOrvelant::BuildDevices() {
  const std::uint32_t tempo = QuarterMicroseconds;
  if (SharedConverter) {
    Converters.push_back(NewConverter());
    Converters.back()->Reset(tempo);
  }
  if (S98.Devices.empty()) {
    TSndDevice& d = Devices.Add(ModelClassForType(s98::kTypeYM2608));
    d.SetClock(s98::kDefaultClock);
    d.SetChannelMap(kLayoutIdentity);
    ConverterOfDevice.push_back(Converters.front().get());
    if (Opt.Drums) d.AttachDrums(*Converters.front());
    return;
  }
  for (std::uint32_t k = 0; k < S98.Devices.size(); ++k) {
    if (Pump) Pump();
    const s98::Device& entry = S98.Devices[k];
    const std::uint32_t type = entry.CountedType();
    const TChipInfo* row = ChipRow(Chips, type);
    TSndDevice& d = Devices.Add(row == nullptr ? TSndNothing::Class : Opt.Opl ? *row->OplModel : *row->Model);
    const TChannelLayout layout = row != nullptr ? LayoutOf(Profile, *row, k) : kLayoutIdentity;
    d.SetChannelMap(layout);
    d.SetClock(entry.Entry.DeviceClock != 0 ? entry.Entry.DeviceClock : s98::kDefaultClock);
    if (!SharedConverter) {
      auto conv = NewConverter();
      conv->NameSuffix = "_ID" + std::to_string(k) + "_" + (row != nullptr ? row->FileSuffix : d.ModelClass->Name);
      conv->Reset(tempo);
      Converters.push_back(std::move(conv));
    }
    ConverterOfDevice.push_back(Converters.back().get());
    if (Opt.Drums) d.AttachDrums(*Converters.back());
    SecondPortOf.resize(Converters.size());
    if (row != nullptr && row->SecondPort && d.ModelClass != &TSndNothing::Class) {
      // With one MIDI file per song and port, the second port is a file of its own.
      auto second = NewConverter();
      second->NameSuffix = Converters.back()->NameSuffix + "_port2";
      second->Reset(tempo);
      // One file with --tracks: one bank for both ports.
      if (Opt.Tracks) second->VoiceHost = Converters.back().get();
      d.SetSecondPort(second.get());
      SecondPortOf.back() = second.get();
      SecondPorts.push_back({&d, std::move(second)});
    }
  }
}

std::array<TOrvelant::TWriteTarget, s98::kMaxDevices> TOrvelant::WriteTargets() const {
  std::array<TWriteTarget, s98::kMaxDevices> targets{};
  for (int i = 0; i < Devices.Count() && i < int(s98::kMaxDevices); ++i)
    targets[std::size_t(i)] = {Devices.Get(i), ConverterOfDevice[std::size_t(i)],
                               SharedConverter ? 1 : std::uint64_t(1) << i,
                               VoiceChipOfType(S98.Devices.empty() ? std::uint32_t(s98::kTypeYM2608)
                                                                   : S98.Devices[std::size_t(i)].CountedType())};
  return targets;
}

std::uint32_t TOrvelant::TickOfSync(const TTickClock& tickOf, std::uint64_t syncCount, std::size_t at,
                                    const std::string& fileName) const {
  const std::uint32_t tick = Probe.SyncTicks || RowTicks ? std::uint32_t(syncCount) : tickOf(syncCount);
  // MIDI ticks are counted in 31 bits here: a song that reaches 2^31 ticks is refused,
  // not wrapped onto earlier ticks.
  const bool past = Probe.SyncTicks ? false
                    : RowTicks      ? syncCount > std::uint64_t(INT32_MAX)
                               : tick > std::uint32_t(INT32_MAX) || double(syncCount) * 192.0 * tickOf.Factor >= 0x1p31;
  if (past)
    throw base::ConvertError(
        fileName + ": the wait at byte offset " + Hex(at) +
        " takes the song past MIDI tick 2147483647, the last one a track holds here (a larger --bar "
        "gives fewer ticks)");
  return tick;
}

std::uint64_t TOrvelant::WriteRegister(const TWriteTarget& t, std::uint8_t cmd, std::uint8_t addr, std::uint8_t data,
                                       std::size_t at, const std::string& fileName) const {
  const bool v3 = S98.Version == 3;
  if (t.Model == nullptr)
    throw base::ConvertError(fileName + ": offset " + Hex(at) + ": register write to device " +
                             std::to_string(v3 ? cmd >> 1 : 0) + ", but the file lists " +
                             std::to_string(S98.Devices.size()) + " device(s)");
  t.State->Current.Chip = t.Chip;
  t.Model->WriteRegister(*t.State, std::uint8_t(cmd & 1), addr, data);
  return t.Bit;
}

void TOrvelant::RunCommands(s98::ByteView file, const std::string& fileName) {
  const std::array<TWriteTarget, s98::kMaxDevices> targets = WriteTargets();
  constexpr std::uint64_t kTimedSteps = 1024;
  std::uint64_t timed = 0;  // bit i: device i is told the time at every wait
  for (int i = 0; i < Devices.Count() && i < int(s98::kMaxDevices); ++i)
    if (targets[std::size_t(i)].Model->Timed()) timed |= std::uint64_t(1) << i;
  const TTickClock tickOf(HalfSyncSeconds, BarDeltaTime);
  std::uint64_t syncCount = 0;
  std::uint32_t lastTick = 0;
  // Converters written since their last emission: without writes the records equal their
  // previous copies and an emission would add nothing.
  std::uint64_t touched = 0;
  // Converters whose drum hits wait for a key or an end: emitted at every tick (--drums).
  std::uint64_t drumsBusy = 0;
  const bool v3 = S98.Version == 3;  // versions 0-2 send every write to device 0
  const std::size_t bound = S98.CommandBound;
  std::size_t pos = S98.CommandBegin;
  // The first command at or after the loop offset starts the loop; an offset before the
  // first command, or past the last, lies outside the command data.
  LoopFound = false;
  ModuleLoopTick = -1;
  const bool loopWanted = (Opt.LoopMarkers || Opt.LoopCc111 || Opt.Furnace) && S98.Head.LoopOffset != 0;
  std::size_t loopAt = loopWanted && S98.Head.LoopOffset >= S98.CommandBegin ? S98.Head.LoopOffset : SIZE_MAX;
  const auto operand = [&]() -> std::uint8_t {
    if (pos >= file.size()) throw base::ConvertError(fileName + ": command cut off at offset " + Hex(pos));
    return file[pos++];
  };
  const auto timeStep = [&](std::size_t at) {
    const std::uint32_t tick = TickOfSync(tickOf, syncCount, at, fileName);
    // The drums' DAC runs compare syncs (modulo 2^32) and start at ticks.
    if (Opt.Drums)
      for (const auto& conv : Converters) conv->Time = {std::uint32_t(syncCount), std::int32_t(tick)};
    // Changes stay pending until the tick moves; then they sound from the tick they were
    // written at.
    if (tick > lastTick) {
      touched |= drumsBusy;
      EmitPending(touched, drumsBusy, std::int32_t(lastTick));
      lastTick = tick;
    }
    // Chips that sound on between writes (length counters, envelopes) learn the time;
    // what it changes sounds from this wait's tick.
    for (std::uint64_t bits = timed; bits != 0; bits &= bits - 1) {
      const TWriteTarget& t = targets[std::size_t(std::countr_zero(bits))];
      t.State->Current.Chip = t.Chip;
      t.Model->Elapse(*t.State, double(syncCount) * 2 * HalfSyncSeconds);
      touched |= t.Bit;
    }
  };

  while (pos < file.size() && syncCount < Probe.SyncLimit) {
    const std::size_t at = pos;
    const std::uint8_t cmd = file[pos++];
    if (Pump) Pump();
    // A loop at the end mark, the last byte before the bound, is an empty loop at the end.
    if (at >= loopAt && at < bound) {
      MarkLoopStart(std::int32_t(lastTick));
      loopAt = SIZE_MAX;
    }
    if (pos >= bound) break;
    if (cmd < 0x80) {
      const std::uint8_t addr = operand();
      const std::uint8_t data = operand();
      touched |= WriteRegister(targets[v3 ? cmd >> 1 : 0], cmd, addr, data, at, fileName);
    } else if (cmd == s98::kCmdWaitN) {
      std::uint32_t v = 0;
      if (!s98::ReadVarLen(file, pos, v)) throw base::ConvertError(fileName + ": wait cut off at offset " + Hex(at));
      std::uint64_t n = std::uint64_t(v) + 2;
      // A chip that sounds on between writes changes within a long wait: its first syncs
      // are stepped one by one (1024 of the route's 10 ms syncs outlast every counter).
      for (std::uint64_t k = 0; timed != 0 && n > 1 && k < kTimedSteps; ++k, --n) {
        syncCount += 1;
        timeStep(at);
      }
      syncCount += n;
      timeStep(at);
    } else if (cmd == s98::kCmdWait1) {
      syncCount += 1;
      timeStep(at);
    } else if (cmd == s98::kCmdEnd) {
      break;
    }
  }
  WarnLoopPoint(loopWanted);
  // Every converter ends at the last tick the log reached.
  for (const auto& conv : Converters) conv->CurrentTick = std::int32_t(lastTick);
  for (const auto& port : SecondPorts) port.Conv->CurrentTick = std::int32_t(lastTick);
}

void TOrvelant::EmitPending(std::uint64_t& touched, std::uint64_t& drumsBusy, std::int32_t tick) {
  for (; touched != 0; touched &= touched - 1) {
    const auto c = std::size_t(std::countr_zero(touched));
    TStateConv& conv = *Converters[c];
    conv.CurrentTick = tick;
    conv.EmitChanges();
    if (Opt.Drums) {
      const std::uint64_t bit = std::uint64_t(1) << c;
      drumsBusy = conv.DrumsBusy() ? drumsBusy | bit : drumsBusy & ~bit;
    }
    if (TStateConv* second = c < SecondPortOf.size() ? SecondPortOf[c] : nullptr) {
      second->CurrentTick = tick;
      second->EmitChanges();
    }
  }
}

void TOrvelant::WarnLoopPoint(bool loopWanted) {
  const std::size_t loopOffset = S98.Head.LoopOffset;
  if (loopWanted && !LoopFound && ModuleLoopTick < 0) {
    Remarks.push_back("warning: loop point " + Hex(loopOffset) + " lies outside the command data: ignored");
  } else if (!loopWanted && loopOffset != 0) {
    // Unused here, but a player would loop to it.
    if (loopOffset < S98.CommandBegin)
      Remarks.push_back("warning: loop point " + Hex(loopOffset) + " lies before the command data");
    else if (S98.Version == 3 && S98.TagOffset != 0 && loopOffset >= S98.TagOffset)
      Remarks.push_back("warning: loop point " + Hex(loopOffset) + " lies inside the tag");
  }
}

}  // namespace orvelant
