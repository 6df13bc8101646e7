/*
 * Builds a SoundFont image front to back in one byte vector. Open reserves a chunk's size field
 * and Close fills it in, so nested chunks must be closed innermost first. The lists refer to one
 * another by running index: a preset or instrument record holds its first bag, a bag its first
 * generator, and a zone's last generator an instrument or a sample. Sample data goes out before
 * the sample headers, which reuse the start points noted on the way.
 */
#include "voices/Sf2.hpp"

#include "voices/Voice.hpp"

namespace orvelant {

namespace {

// Generator operators.
constexpr std::uint16_t kGenAttackVolEnv = 34;
constexpr std::uint16_t kGenHoldVolEnv = 35;
constexpr std::uint16_t kGenDecayVolEnv = 36;
constexpr std::uint16_t kGenSustainVolEnv = 37;
constexpr std::uint16_t kGenReleaseVolEnv = 38;
constexpr std::uint16_t kGenInstrument = 41;
constexpr std::uint16_t kGenKeyRange = 43;
constexpr std::uint16_t kGenSampleId = 53;
constexpr std::uint16_t kGenSampleModes = 54;
constexpr std::uint16_t kGenExclusiveClass = 57;
constexpr std::uint16_t kGenOverridingRootKey = 58;
constexpr std::uint16_t kLoopContinuously = 1;
constexpr std::uint16_t kMonoSample = 1;
// Zero points after every sample, as interpolating players read past its end.
constexpr std::uint32_t kSampleGap = 46;
constexpr std::size_t kNameSize = 20;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(v >> shift));
}

// Copies exactly four characters, so id must have at least that many.
void PutId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// A 20-byte name: cut to 19 bytes at a character boundary, zero-padded.
void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
  // Cutting to 19 bytes leaves room for at least one zero, so the field ends in a terminator.
  const std::string cut = CutUtf8(name, kNameSize - 1);
  out.insert(out.end(), cut.begin(), cut.end());
  out.insert(out.end(), kNameSize - cut.size(), 0);
}

// Opens a chunk (a LIST when form is given) and returns where its size goes.
std::size_t Open(std::vector<std::uint8_t>& out, const char* id, const char* form = nullptr) {
  PutId(out, id);
  // An offset rather than a pointer, since later growth of the vector may move its storage.
  const std::size_t at = out.size();
  Put32(out, 0);
  if (form) PutId(out, form);
  return at;
}

// Writes the size of the chunk opened at `at` and pads it to an even length.
void Close(std::vector<std::uint8_t>& out, std::size_t at) {
  // The size leaves out its own four bytes and the padding byte, but counts the form type. An
  // enclosing chunk, closed later, does count that padding.
  const auto size = std::uint32_t(out.size() - at - 4);
  for (int k = 0; k < 4; ++k) out[at + std::size_t(k)] = std::uint8_t(size >> (8 * k));
  if (size & 1) out.push_back(0);
}

void PutText(std::vector<std::uint8_t>& out, const char* id, const std::string& text) {
  const std::size_t at = Open(out, id);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  // The parity of the whole output serves for the text because chunks start at even offsets.
  // "EMU8000" and its zero make 8 bytes; "orvelant" and its zero make 9, so a second zero follows.
  if (out.size() & 1) out.push_back(0);  // text chunks have an even length with its zero
  Close(out, at);
}

struct TGen {
  std::uint16_t Oper, Amount;
};

// The generators of an instrument zone, in the order the format asks for.
std::vector<TGen> ZoneGenerators(const TSf2Zone& z, const TSf2Sample& s) {
  std::vector<TGen> g;
  // The low key sits in the low byte: keys 60 to 71 give 0x473C.
  g.push_back({kGenKeyRange, std::uint16_t(z.KeyHigh << 8 | z.KeyLow)});
  g.push_back({kGenAttackVolEnv, std::uint16_t(z.Envelope.Attack)});
  // -12000 is the format's default hold, so leaving the generator out means the same.
  if (z.Envelope.Hold > -12000) g.push_back({kGenHoldVolEnv, std::uint16_t(z.Envelope.Hold)});
  g.push_back({kGenDecayVolEnv, std::uint16_t(z.Envelope.Decay)});
  g.push_back({kGenSustainVolEnv, z.Envelope.Sustain});
  g.push_back({kGenReleaseVolEnv, std::uint16_t(z.Envelope.Release)});
  // Without this generator the format's default applies: the sample plays through once.
  if (s.LoopEnd > s.LoopStart) g.push_back({kGenSampleModes, kLoopContinuously});
  if (z.ExclusiveClass != 0) g.push_back({kGenExclusiveClass, z.ExclusiveClass});
  if (z.RootKey >= 0) g.push_back({kGenOverridingRootKey, std::uint16_t(z.RootKey)});
  g.push_back({kGenSampleId, z.Sample});
  return g;
}

}  // namespace

std::vector<std::uint8_t> Sf2File(const TSf2Font& font) {
  std::vector<std::uint8_t> out;
  const std::size_t riff = Open(out, "RIFF", "sfbk");

  const std::size_t info = Open(out, "LIST", "INFO");
  const std::size_t ifil = Open(out, "ifil");
  Put16(out, 2);
  Put16(out, 1);
  Close(out, ifil);
  PutText(out, "isng", "EMU8000");
  PutText(out, "INAM", font.Name.empty() ? std::string("orvelant") : font.Name);
  Close(out, info);

  const std::size_t sdta = Open(out, "LIST", "sdta");
  const std::size_t smpl = Open(out, "smpl");
  std::vector<std::uint32_t> starts;
  for (const TSf2Sample& s : font.Samples) {
    // Counted in points from the first byte after the size field. After a first sample of 100
    // points the second starts at 146, the gap included.
    starts.push_back(std::uint32_t((out.size() - smpl - 4) / 2));
    for (const std::int16_t p : s.Pcm) Put16(out, std::uint16_t(p));
    out.insert(out.end(), 2 * kSampleGap, 0);
  }
  Close(out, smpl);
  Close(out, sdta);

  const std::size_t pdta = Open(out, "LIST", "pdta");
  // Presets: one zone each, holding instrument n.
  std::size_t at = Open(out, "phdr");
  for (std::size_t n = 0; n < font.Presets.size(); ++n) {
    const TSf2Preset& p = font.Presets[n];
    PutName(out, p.Name);
    Put16(out, p.Program);
    Put16(out, p.Bank);
    Put16(out, std::uint16_t(n));  // its bag
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
  }
  PutName(out, "EOP");
  Put16(out, 0);
  Put16(out, 0);
  // The terminal record holds the bag index one past the last preset's, which ends that preset's
  // range.
  Put16(out, std::uint16_t(font.Presets.size()));
  out.insert(out.end(), 12, 0);
  Close(out, at);
  at = Open(out, "pbag");
  // Preset n, bag n and generator n share a number because a preset has one zone with one
  // generator. The extra bag points at the terminal generator.
  for (std::size_t n = 0; n <= font.Presets.size(); ++n) {
    Put16(out, std::uint16_t(n));  // one generator per bag
    Put16(out, 0);
  }
  Close(out, at);
  at = Open(out, "pmod");
  out.insert(out.end(), 10, 0);
  Close(out, at);
  at = Open(out, "pgen");
  for (std::size_t n = 0; n < font.Presets.size(); ++n) {
    Put16(out, kGenInstrument);
    Put16(out, std::uint16_t(n));
  }
  Put32(out, 0);
  Close(out, at);

  // Instruments: instrument n holds preset n's zones.
  std::vector<std::vector<TGen>> zones;
  at = Open(out, "inst");
  for (const TSf2Preset& p : font.Presets) {
    PutName(out, p.Name);
    // Must be written before the instrument's own zones are added, as it is the index of the first
    // of them. If the first preset has 3 zones, the second instrument holds 3.
    Put16(out, std::uint16_t(zones.size()));
    // at() throws std::out_of_range when a zone names a sample the font does not have.
    for (const TSf2Zone& z : p.Zones) zones.push_back(ZoneGenerators(z, font.Samples.at(z.Sample)));
  }
  PutName(out, "EOI");
  Put16(out, std::uint16_t(zones.size()));
  Close(out, at);
  at = Open(out, "ibag");
  std::uint16_t gen = 0;
  for (const auto& z : zones) {
    Put16(out, gen);
    Put16(out, 0);
    // A looped zone without hold, exclusive class or root key has 7 generators, so after it as the
    // first zone the next bag starts at 7.
    gen = std::uint16_t(gen + z.size());
  }
  Put16(out, gen);
  Put16(out, 0);
  Close(out, at);
  at = Open(out, "imod");
  out.insert(out.end(), 10, 0);
  Close(out, at);
  at = Open(out, "igen");
  for (const auto& z : zones)
    for (const TGen& g : z) {
      Put16(out, g.Oper);
      Put16(out, g.Amount);
    }
  Put32(out, 0);
  Close(out, at);

  at = Open(out, "shdr");
  for (std::size_t n = 0; n < font.Samples.size(); ++n) {
    const TSf2Sample& s = font.Samples[n];
    const std::uint32_t start = starts[n];
    PutName(out, s.Name);
    Put32(out, start);
    Put32(out, start + std::uint32_t(s.Pcm.size()));
    const bool loop = s.LoopEnd > s.LoopStart;
    // Loop points count from the start of all the sample data, so the sample's own start is added.
    // Without a loop they span the whole sample.
    Put32(out, start + (loop ? s.LoopStart : 0));
    Put32(out, start + (loop ? s.LoopEnd : std::uint32_t(s.Pcm.size())));
    Put32(out, s.Rate);
    out.push_back(s.RootKey);
    out.push_back(std::uint8_t(s.Correction));
    Put16(out, 0);  // no linked sample
    Put16(out, kMonoSample);
  }
  PutName(out, "EOS");
  // With the 20-byte name this makes 46 bytes, the length of the sample records above.
  out.insert(out.end(), 26, 0);
  Close(out, at);
  Close(out, pdta);
  Close(out, riff);
  return out;
}

}  // namespace orvelant
