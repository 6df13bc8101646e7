#include "midi/StateConv.hpp"

#include <algorithm>
#include <bit>
#include <climits>

#include "voices/Capture.hpp"
#include "voices/OplVoice.hpp"
#include "base/Files.hpp"

namespace orvelant {

namespace {

// Samples keyed by where they lie: ADPCM start addresses, DPCM address and length, DDA runs.
bool IsAdpcm(TDrumSource source) {
  return source == TDrumSource::Adpcm || source == TDrumSource::AdpcmA || source == TDrumSource::Dda ||
         source == TDrumSource::Dpcm;
}

// General MIDI drum notes of the rhythm slots: bass, snare, ride, closed hi-hat, tom, side
// stick; then the OPL's crash cymbal and low tom.
constexpr std::uint8_t kRhythmNotes[kAllRhythmSlots] = {36, 38, 51, 42, 47, 37, 49, 45};

constexpr int kRhythmChannel = 9;

// A DAC sample has at least this many bytes after its leading silence.
constexpr std::uint16_t kMinSampleBytes = 8;

}  // namespace

void TStateConv::Reset(std::uint32_t quarterMicroseconds) {
  Vm3.Clear();
  Unbanked.clear();
  Voices.clear();
  WavePrograms.clear();
  Smf.Clear();
  VoiceCount = 0;
  CurrentTick = 0;
  Smf.AddTempo(0, quarterMicroseconds);
  // Universal real-time master volume, LSB 00 MSB 76.
  Smf.AddSysEx(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x76});
  for (int ch = 0; ch < 16; ++ch) {
    const auto c = std::uint8_t(ch);
    // RPN 0 (pitch-bend sensitivity) = 2 semitones.
    Smf.AddControlChange(0, c, 101, 0);
    Smf.AddControlChange(0, c, 100, 0);
    Smf.AddControlChange(0, c, 6, 2);
    Smf.AddControlChange(0, c, 38, 0);
    Smf.AddPitchBend(0, c, 64);
    Smf.AddControlChange(0, c, 7, 127);
    Smf.AddControlChange(0, c, 11, Velocity ? 127 : 0);
    Smf.AddControlChange(0, c, 10, 64);
    ChannelState& cur = Current.Write(std::size_t(ch));
    cur.Program = kNoProgram;
    cur.ProgramPending = 0;
    cur.KeyOn = 0;
    cur.Retrigger = 0;
    cur.Note = 0;
    cur.Chord = {};
    cur.KeyOff = 0;
    cur.PsgChannel = 0;
    cur.PsgMix = 0;
    cur.Volume = 0;
    cur.Pan = 64;
    cur.PitchFine = kPitchUnset;
    Previous[std::size_t(ch)] = cur;
  }
  for (auto& slot : Rhythm) slot = {0, 127, 0, 0};
  RhythmVolume = PrevRhythmVolume = 0;
  DrumsAudibleFrom = INT32_MAX;
}

void TStateConv::SmoothVibrato(std::uint8_t& note, std::uint8_t& fine, std::uint8_t prevNote, std::uint8_t prevFine) {
  if (int(note) == int(prevNote) + 1 && prevFine > 32 && fine < 32) {
    note = std::uint8_t(note - 1);
    fine = std::uint8_t(fine + 32);
  } else if (int(note) + 1 == int(prevNote) && prevFine < 32 && fine > 32) {
    note = std::uint8_t(note + 1);
    fine = std::uint8_t(fine - 32);
  }
}

void TStateConv::ChooseProgram(ChannelState& cur) {
  if (cur.PsgChannel == kWaveChannel) {
    ChooseWaveProgram(cur);
  } else if (cur.PsgChannel == 1) {
    if (!ProgramChange) {
      cur.Program = 80;  // square lead
    } else {
      // Tone, noise, tone+noise; pulses of 25 % and 12.5 %, triangle, the waves (kMix...).
      cur.Program = cur.PsgMix < kMixWave ? kMixPrograms[cur.PsgMix]
                                          : std::uint8_t(std::min(127, kMixPrograms[kMixWave] + cur.PsgMix - kMixWave));
    }
  } else if (ProgramChange) {
    // Voices that differ only in loudness share a program: the expression carries it.
    const TVoice voice = BankVoice(CaptureVoice(cur, VoiceBank));
    TVm3Voice record = Vm3VoiceOf(voice);
    TStateConv& bank = VoiceHost != nullptr ? *VoiceHost : *this;
    const int found = bank.Vm3.FindVoice(record);
    if (found == -1 && bank.VoiceCount < 126) {
      bank.Vm3.AddVoice(record, bank.VoiceCount, "Orvelant");
      if (bank.KeepVoices) bank.Voices.push_back(voice);
      cur.Program = bank.VoiceCount;
      ++bank.VoiceCount;
    } else {
      if (found == -1) Unbanked.insert(record);
      cur.Program = std::uint8_t(found);  // 255 for a new voice when the bank is full
    }
  } else {
    cur.Program = 87;  // bass & lead
  }
}

void TStateConv::ChooseWaveProgram(ChannelState& cur) {
  if (!ProgramChange || cur.Wave == 0 || cur.Wave > Waves.size()) {
    cur.Program = 80;  // square lead
    return;
  }
  const TWaveShape& wave = Waves[cur.Wave - 1u];
  TStateConv& bank = VoiceHost != nullptr ? *VoiceHost : *this;
  for (const auto& [known, program] : bank.WavePrograms)
    if (known == wave) {
      cur.Program = program;
      return;
    }
  // A new wave finding the bank full sends nothing; the next key-on chooses again.
  if (bank.VoiceCount >= 126) {
    cur.Program = kNoProgram;
    return;
  }
  // The .vm3 bank keeps a blank voice at the wave's number, so its voices stay numbered
  // as the programs.
  TVm3Voice blank;
  TVm3::InitVoice(blank);
  bank.Vm3.AddVoice(blank, bank.VoiceCount, "Wave");
  if (bank.KeepVoices) {
    TVoice voice;
    voice.Chip = TVoiceChip::Wave;
    voice.Wave = wave;
    bank.Voices.push_back(voice);
  }
  bank.WavePrograms.emplace_back(wave, bank.VoiceCount);
  cur.Program = bank.VoiceCount++;
}

std::uint8_t TStateConv::NoteVelocity(const ChannelState& cur, unsigned k) const {
  if (cur.Chord[0] == 0) return Velocity ? cur.Volume : 127;
  // A chord: each note at its own carrier's level; without --velocity the expression holds
  // the channel's mean level, so a note is scaled against that (quieter ones softer).
  const std::uint8_t level = cur.ChordLevel[k];
  if (Velocity) return std::max<std::uint8_t>(level, 1);
  if (cur.Volume == 0) return 127;
  return std::uint8_t(std::clamp(127 * int(level) / int(cur.Volume), 1, 127));
}

void TStateConv::EmitChanges() {
  const std::int32_t t = CurrentTick;
  const std::uint32_t written = Current.Written;
  Current.Written = 0;
  // The written channels of 0-15, lowest first.
  for (std::uint32_t bits = written & 0xFFFF; bits != 0; bits &= bits - 1) {
    const int ch = std::countr_zero(bits);
    ChannelState& cur = Current.Items[std::size_t(ch)];
    TSentState& prev = Previous[std::size_t(ch)];
    const auto c = std::uint8_t(ch);

    // Most channels are unchanged at most waits. When none of the sent fields moved, the
    // key state holds, nothing asks for a restrike and no program is to be chosen, the
    // steps below add nothing.
    const std::uint8_t keyOn = (cur.Note != 0 && cur.KeyOff == 0 && cur.Volume != 0) ? 1 : 0;
    if (keyOn == prev.KeyOn && cur.Retrigger == 0 && cur.Note == prev.Note && cur.Chord == prev.Chord &&
        cur.PitchFine == prev.PitchFine && cur.Pan == prev.Pan && cur.Program == prev.Program &&
        (keyOn == 0 || cur.Volume == prev.Volume) &&
        !(keyOn == 1 && (cur.Program == kNoProgram || cur.ProgramPending == 1))) {
      cur.KeyOn = keyOn;
      continue;
    }

    if (PitchBendVib) {
      const std::uint8_t note = cur.Note, fine = cur.PitchFine;
      SmoothVibrato(cur.Note, cur.PitchFine, prev.Note, prev.PitchFine);
      // A key held by the chord cannot sound twice on the channel.
      if (cur.Note != 0 && std::find(cur.Chord.begin(), cur.Chord.end(), cur.Note) != cur.Chord.end()) {
        cur.Note = note;
        cur.PitchFine = fine;
      }
    }
    cur.KeyOn = (cur.Note != 0 && cur.KeyOff == 0 && cur.Volume != 0) ? 1 : 0;
    if (cur.Program == kNoProgram && cur.KeyOn == 1) cur.ProgramPending = 1;

    if (cur.ProgramPending == 1 && cur.KeyOn == 1) {
      ChooseProgram(cur);
      // 255: a new voice found the bank full; nothing is sent and the next key-on chooses again.
      if (cur.Program != prev.Program && cur.Program != kNoProgram) {
        if (ProgramChange && VoiceBank) {
          Smf.AddControlChange(t, c, 0, 124);
          Smf.AddControlChange(t, c, 32, 1);
        }
        Smf.AddProgramChange(t, c, cur.Program);
      }
      cur.ProgramPending = 0;
    }

    if (Panpot && cur.Pan != prev.Pan) Smf.AddControlChange(t, c, 10, cur.Pan);
    if (!Velocity && cur.KeyOn == 1 && cur.Volume != prev.Volume && cur.Volume != 0)
      Smf.AddControlChange(t, c, 11, cur.Volume);
    if (PitchBend && cur.PitchFine != prev.PitchFine) Smf.AddPitchBend(t, c, std::uint8_t(cur.PitchFine + 32));

    // The notes sounding before and now: Note, then its chord. A note in both goes on
    // unless the channel strikes again; the ones that end go off before the new ones start.
    const std::uint8_t sounding[4] = {prev.Note, prev.Chord[0], prev.Chord[1], prev.Chord[2]};
    const std::uint8_t wanted[4] = {cur.Note, cur.Chord[0], cur.Chord[1], cur.Chord[2]};
    const bool was = prev.KeyOn == 1, is = cur.KeyOn == 1;
    const bool again = was && is && cur.Retrigger == 1;
    const auto in = [](const std::uint8_t(&notes)[4], std::uint8_t note) {
      return std::find(std::begin(notes), std::end(notes), note) != std::end(notes);
    };
    for (const std::uint8_t note : sounding)
      if (was && note != 0 && (!is || again || !in(wanted, note))) Smf.AddNoteOff(t, c, note);
    for (unsigned k = 0; k < 4; ++k) {
      const std::uint8_t note = wanted[k];
      if (!is || note == 0 || (was && !again && in(sounding, note))) continue;
      Smf.AddNoteOn(t, c, note, NoteVelocity(cur, k));
    }

    if (Log != nullptr) Log->Add(t, c, cur, prev.KeyOn, prev.Note);
    // The previous level stays at the last level heard while the key was on.
    cur.Retrigger = 0;
    const std::uint8_t heardVolume = prev.Volume;
    prev = cur;
    if (cur.KeyOn == 0) prev.Volume = heardVolume;
  }

  if (RhythmVolume != PrevRhythmVolume && RhythmVolume != 0) {
    Smf.AddControlChange(t, kRhythmChannel, 11, RhythmVolume);
    DrumsAudibleFrom = std::min(DrumsAudibleFrom, t);
  }
  PrevRhythmVolume = RhythmVolume;
  for (std::size_t j = 0; j < kAllRhythmSlots; ++j) {
    RhythmSlot& slot = Rhythm[j];
    slot.Note = kRhythmNotes[j];
    if (slot.KeyOnPending == 1) {
      Smf.AddNoteOn(t, kRhythmChannel, slot.Note, slot.Velocity);
      Smf.AddNoteOff(t + 1, kRhythmChannel, slot.Note);
      slot.KeyOnPending = 0;
    }
  }
  if (DrumsWritten || DrumsWaiting) EmitDrums(t);
}

void TStateConv::HearDrumsFrom(std::int32_t tick) {
  // Channel 10 starts at expression 0 and only a rhythm part raises it: without one the
  // hits would be silent. A hit's key may be chosen after a later hit's (a noise hit waits
  // for its end, a DAC sample only for its first bytes), so the earliest hit decides.
  if (Velocity || tick >= DrumsAudibleFrom) return;
  Smf.AddControlChange(tick, kRhythmChannel, 11, 127);
  DrumsAudibleFrom = tick;
}

void TStateConv::StrikeDrum(TDrumSlot& slot, TDrumPlay& p, std::uint8_t key) {
  HearDrumsFrom(p.Start);
  // The key is known now; the note starts where the hit began.
  Smf.AddNoteOn(p.Start, kRhythmChannel, key, std::max<std::uint8_t>(p.Velocity, 1));
  p.On = key;
  p.OnTick = p.Start;
  p.Start = -1;
  slot.Struck = 1;
}

void TStateConv::EndDrum(TDrumSlot& slot, TDrumPlay& p, std::int32_t t) {
  if (p.Start >= 0)
    StrikeDrum(slot, p, IsAdpcm(slot.Source) ? Kit.AdpcmKey(p.Sample, slot.Source == TDrumSource::AdpcmA) : p.Key);
  if (p.On == 0) return;
  Smf.AddNoteOff(std::max(t, p.OnTick + 1), kRhythmChannel, p.On);
  p.On = 0;
}

void TStateConv::EmitDacRuns(TDrumSlot& s) {
  // A run whose last byte lies a whole sync back has ended.
  if (s.RunPlaying() && Time.Sync > s.LastSync + 1) s.EndRun();
  for (TDacRun& run : s.Runs) {
    // A few bytes (a driver setting the DAC's level) or a run that stays near the centre
    // strike nothing.
    if (run.Heard && !run.Struck && (run.HeadBytes < kMinSampleBytes || run.Sound.Peak <= kDacSilence))
      run.Struck = true;
    if (run.Heard && !run.Struck) {
      run.Key = Kit.SampleKey(run.Hash, run.Sound);
      HearDrumsFrom(run.Start);
      // The loudest of the first bytes: a full-scale sample strikes at 127.
      Smf.AddNoteOn(run.Start, kRhythmChannel, run.Key, std::uint8_t(std::clamp<int>(run.Sound.Peak, 1, 127)));
      run.Struck = true;
      s.Struck = 1;
    }
    if (run.End >= 0 && run.Key != 0) Smf.AddNoteOff(std::max(run.End, run.Start + 1), kRhythmChannel, run.Key);
  }
  // Ended runs are heard, so struck: only the playing one stays.
  std::erase_if(s.Runs, [](const TDacRun& run) { return run.End >= 0; });
}

void TStateConv::EmitDrums(std::int32_t t) {
  DrumsWritten = false;
  DrumsWaiting = false;
  DrumPlay.resize(Drums.size());
  for (std::size_t i = 0; i < Drums.size(); ++i) {
    TDrumSlot& s = Drums[i];
    TDrumPlay& p = DrumPlay[i];
    if (s.Source == TDrumSource::Dac) {
      EmitDacRuns(s);
      DrumsWaiting |= !s.Runs.empty();
      continue;
    }
    // A restart a few milliseconds into a hit (a drum that changes its noise as it
    // sounds) is part of it.
    const std::int32_t began = p.Start >= 0 ? p.Start : p.On != 0 ? p.OnTick : INT32_MIN;
    if (s.Hit == kHitAgain && began != INT32_MIN && t - began < DrumMergeTicks) s.Hit = 0;
    if (s.Hit != 0) {
      EndDrum(s, p, t);
      p.Start = t;
      p.Velocity = s.Velocity;
      p.Key = s.Key;
      p.LongKey = s.LongKey;
      p.Sample = s.Sample;
      s.Hit = 0;
    }
    // A noise hit's key waits until it ends or has sounded long.
    if (p.Start >= 0) {
      if (IsAdpcm(s.Source))
        StrikeDrum(s, p, Kit.AdpcmKey(p.Sample, s.Source == TDrumSource::AdpcmA));
      else if (t - p.Start >= DrumLongTicks)
        StrikeDrum(s, p, p.LongKey);
      else if (s.Sounding == 0)
        StrikeDrum(s, p, p.Key);
    }
    if (s.Sounding == 0 && p.On != 0) EndDrum(s, p, t);
    DrumsWaiting |= p.Start >= 0;
  }
}

void RestateAtLoop(TSmf& smf, std::int32_t tick) {
  smf.SortByTick();
  // Bank select MSB and LSB, program, volume, expression, pan, sustain, pitch bend: the
  // latest event of each kind on each channel before the loop, and whether the loop has one.
  constexpr std::uint8_t kControllers[] = {0, 32, 7, 11, 10, 64};
  constexpr int kKinds = 8, kProgram = 2, kBend = 7;
  const auto kindOf = [&](const TSmfEvent& e) {
    const std::uint8_t status = e.Status & 0xF0;
    if (status == 0xC0) return kProgram;
    if (status == 0xE0) return kBend;
    if (status != 0xB0) return -1;
    for (int k = 0; k < 6; ++k)
      if (e.Data1 == kControllers[k]) return k < 2 ? k : k + 1;
    return -1;
  };
  std::size_t at = SIZE_MAX, firstAtTick = SIZE_MAX, i = 0;
  smf.ForEach([&](const TSmfEvent& e) {
    if (e.Tick == tick && at == SIZE_MAX &&
        ((e.Status == 0xFF && e.Data1 == 0x06) || ((e.Status & 0xF0) == 0xB0 && e.Data1 == 111)))  // marker, CC 111
      at = i + 1;
    if (e.Tick >= tick && firstAtTick == SIZE_MAX) firstAtTick = i;
    ++i;
  });
  if (at == SIZE_MAX) at = firstAtTick;
  std::array<std::array<TSmfEvent, kKinds>, 16> latest{};
  std::array<std::array<bool, kKinds>, 16> changed{};
  i = 0;
  smf.ForEach([&](const TSmfEvent& e) {
    const int kind = (e.Status & 0xF0) == 0xF0 ? -1 : kindOf(e);
    if (kind >= 0) {
      const std::size_t ch = e.Status & 0x0F;
      if (i < at)
        latest[ch][std::size_t(kind)] = e;
      else
        changed[ch][std::size_t(kind)] = true;
    }
    ++i;
  });
  std::vector<TSmfEvent> restated;
  for (std::size_t ch = 0; ch < 16; ++ch)
    for (std::size_t k = 0; k < kKinds; ++k)
      if (changed[ch][k] && latest[ch][k].Status != 0) {
        TSmfEvent e = latest[ch][k];
        e.Tick = tick;
        restated.push_back(e);
      }
  if (!restated.empty()) smf.InsertAt(at, restated);
}

std::string TStateConv::OutputName(const std::string& sourceFileName) const {
  const std::string name = base::ExtractFileName(sourceFileName);
  const auto dot = name.find_last_of('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  return base::ExtractFileDir(sourceFileName) + base + NameSuffix + ".mid";
}

void TStateConv::Close() {
  ++CurrentTick;
  // Every record ends its note; WriteAll leaves the chip that wrote each one as it is.
  const auto records = Current.WriteAll();
  for (std::size_t ch = 0; ch < kMidiChannels; ++ch) {
    ChannelState& r = records[ch];
    r.KeyOn = 0;
    r.Note = 0;
    r.Chord = {};
    r.KeyOff = 0;
  }
  // Every drum hit ends with the song.
  DrumsWritten = !Drums.empty();
  for (TDrumSlot& slot : Drums) {
    slot.Sounding = 0;
    slot.EndRun();
  }
  EmitChanges();
  Smf.EndTick = CurrentTick;
}

void TStateConv::Finish(const std::string& sourceFileName, std::vector<TOutputFile>& outputs) {
  Close();
  Output(sourceFileName, outputs, true);
}

bool TStateConv::Output(const std::string& sourceFileName, std::vector<TOutputFile>& outputs, bool midi) {
  const std::string midName = OutputName(sourceFileName);
  bool written = false;
  if (midi) {
    Bytes data;
    try {
      data = Smf.Build(true, TrackLimit);  // the events go as they are written
    } catch (const TSmfTrackTooLong& e) {
      throw base::ConvertError(midName + ": " + e.what());
    }
    if (!data.empty()) {
      outputs.push_back({midName, std::move(data)});
      written = true;
    }
  }
  if (ProgramChange && VoiceBank) {
    TVm3Voice end;
    TVm3::InitVoice(end);
    Vm3.AddVoice(end, VoiceCount, "Brastel-End");
    outputs.push_back({base::ChangeFileExt(midName, ".vm3"), Vm3.Build()});
  }
  return written;
}

}  // namespace orvelant
