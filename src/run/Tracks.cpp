#include "run/Tracks.hpp"

#include <algorithm>
#include <array>

#include "midi/SmfTracks.hpp"
#include "chips/Chips.hpp"
#include "s98/S98.hpp"

namespace orvelant {

namespace {

constexpr int kRhythmChannel = 9;

// Controller 111: the loop start of --loop-cc111, kept on its channel's track.
constexpr std::uint8_t kLoopController = 111;

// The YMF262's chip channels from here play on MIDI 1-3 of its second port.
constexpr std::uint8_t kSecondPortFirst = 15;

// The MIDI channel a chip channel of the device plays on in its file or port; 16 for none.
std::uint8_t MidiChannelOf(const TTrackDevice& d, std::uint8_t k) {
  if (d.SecondPort) return k >= kSecondPortFirst ? std::uint8_t(k - kSecondPortFirst) : 16;
  return d.Model->MidiChannelOf(k);
}

// 4/4, a metronome click every quarter note (24 MIDI clocks), 8 32nd notes a quarter.
const Bytes kTimeSignature = {4, 2, 24, 8};

// What a drum slot's source is called after its chip's name.
const char* DrumSourceName(TDrumSource source) {
  switch (source) {
    case TDrumSource::DcsgNoise:
      return "Noise";
    case TDrumSource::SsgNoise:
      return "SSG noise";
    case TDrumSource::Dac:
      return "DAC";
    case TDrumSource::Adpcm:
      return "ADPCM";
    case TDrumSource::Dda:
      return "DDA";
    case TDrumSource::WaveNoise:
      return "Noise";
    case TDrumSource::AdpcmA:
      return "ADPCM-A";
    case TDrumSource::ApuNoise:
      return "Noise";
    case TDrumSource::Dpcm:
      return "DPCM";
  }
  return "";
}

}  // namespace

std::array<std::string, 16> ChannelNames(const std::vector<TTrackDevice>& devices, std::array<int, 32>& seen,
                                         const std::vector<TDrumSlot>& drums) {
  std::array<std::string, 16> names;
  std::vector<std::string> drumSources;  // "YM2612 DAC", ... of the slots that struck
  for (const TTrackDevice& d : devices) {
    const std::uint32_t type = d.Type < seen.size() ? d.Type : 0;
    // The second port of a chip is the same chip: its number stays.
    const int nth = d.SecondPort ? std::max(seen[type], 1) : ++seen[type];
    const std::string chip = ChipName(d.Type) + (nth > 1 ? " #" + std::to_string(nth) : "");
    for (std::uint8_t k = 0; k < kMaxChipChannels; ++k) {
      const std::string name = ChipChannelName(d.Type, k);
      if (name.empty()) continue;
      const std::uint8_t ch = MidiChannelOf(d, k);
      if (ch < 16 && names[ch].empty()) names[ch] = chip + " " + name;
    }
    const TChipInfo* info = ChipInfo(d.Type);
    if (info != nullptr && info->Rhythm && !d.SecondPort && names[kRhythmChannel].empty())
      names[kRhythmChannel] = chip + " Rhythm";
    for (const TDrumSlot& slot : drums) {
      const std::string name = chip + " " + DrumSourceName(slot.Source);
      if (slot.Owner == d.Model && slot.Struck == 1 &&
          std::find(drumSources.begin(), drumSources.end(), name) == drumSources.end())
        drumSources.push_back(name);
    }
  }
  // --drums: channel 10 carries the rhythm part (if any) and every source that struck.
  if (!drumSources.empty()) {
    std::string text = "Drums: " + names[kRhythmChannel];
    for (const std::string& source : drumSources) text += (text.back() == ' ' ? "" : ", ") + source;
    names[kRhythmChannel] = text;
  }
  return names;
}

int FirstChipChannel(const std::vector<TTrackDevice>& devices) {
  int first = -1;
  for (const TTrackDevice& d : devices)
    for (std::uint8_t k = 0; k < kMaxChipChannels; ++k)
      if (!ChipChannelName(d.Type, k).empty()) {
        const int ch = MidiChannelOf(d, k);
        if (ch < 16 && (first < 0 || ch < first)) first = ch;
      }
  return first;
}

Bytes BuildTrackFile(const std::vector<TTrackSource>& sources) {
  std::vector<TSmfTrack> tracks(1);  // the conductor
  AppendLeadMeta(tracks[0].Lead, 0x58, kTimeSignature);
  std::vector<TSmfRouting> routing;
  std::array<int, 32> seen{};
  std::int32_t endTick = 0;
  std::int32_t resolution = 48;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    TSmf& smf = sources[s].Conv->Smf;
    smf.SortByTick();
    endTick = std::max(endTick, smf.EndTick);
    resolution = smf.Resolution;
    // Reset's set-up events (RPN 0, bend centre, volume, expression, pan) and a bend
    // written before any key make no part to show: a channel keeps a track by a note.
    std::array<bool, 16> played{};
    smf.ForEach([&](const TSmfEvent& e) {
      const std::uint8_t kind = e.Status & 0xF0;
      if ((kind == 0x90 && e.Data2 != 0) || (kind == 0xB0 && e.Data1 == kLoopController))
        played[e.Status & 0x0F] = true;
    });
    const std::array<std::string, 16> names = ChannelNames(sources[s].Devices, seen, sources[s].Conv->Drums);

    TSmfRouting r;
    r.Source = &smf;
    r.Release = &smf;  // each event goes once written
    for (int ch = 0; ch < 16; ++ch) {
      if (!played[std::size_t(ch)]) continue;
      TSmfTrack track;
      const std::string& name = names[std::size_t(ch)];
      const std::string text = name.empty() ? "Channel " + std::to_string(ch + 1) : name;
      AppendLeadMeta(track.Lead, 0x03, Bytes(text.begin(), text.end()));
      // Port meta event: the MIDI port this device plays on.
      if (sources.size() > 1) AppendLeadMeta(track.Lead, 0x21, {std::uint8_t(s)});
      r.ChannelTrack[std::size_t(ch)] = int(tracks.size());
      if (r.SysExTrack < 0) r.SysExTrack = int(tracks.size());
      tracks.push_back(std::move(track));
    }
    // The meta events (tempo, names, markers) are the same in every converter: the first
    // one's go to the conductor. Its SysEx goes there too when no channel carries events.
    if (s == 0) {
      r.MetaTrack = 0;
      if (r.SysExTrack < 0) r.SysExTrack = 0;
    }
    routing.push_back(r);
  }
  return BuildSmfTracks(tracks, routing, endTick, resolution);
}

TNoteList TrackFileNotes(const std::vector<TTrackSource>& sources) {
  TNoteList all;
  std::uint8_t track = 0;  // the conductor
  for (const TTrackSource& source : sources) {
    TNoteList own = NotesOf(source.Conv->Smf);
    all.Division = own.Division;
    all.EndTick = std::max(all.EndTick, own.EndTick);
    // Each channel's notes in a track of its own, the channels in order.
    std::stable_sort(own.Notes.begin(), own.Notes.end(),
                     [](const TNoteSpan& a, const TNoteSpan& b) { return a.Channel < b.Channel; });
    for (std::size_t i = 0; i < own.Notes.size(); ++i) {
      if (i == 0 || own.Notes[i].Channel != own.Notes[i - 1].Channel) ++track;
      own.Notes[i].Track = track;
    }
    all.Notes.insert(all.Notes.end(), own.Notes.begin(), own.Notes.end());
  }
  return all;
}

}  // namespace orvelant
