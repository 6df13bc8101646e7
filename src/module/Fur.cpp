/*
 * Turns a TFurSong into the bytes of a Furnace module held in memory. FurBytes checks the song's
 * limits, lists the patterns that hold anything, then appends header, INFO, directories, chip
 * flags, instruments and patterns to one TOut buffer, handing that buffer to WriteInstrument and
 * WritePattern for their blocks. INFO holds offsets of blocks that come after it, so it is written
 * with zero slots whose positions are kept, and each slot is patched when its block starts.
 * FurImage runs FurBytes and compresses the result.
 */
#include "module/Fur.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace orvelant {

namespace {

// Growing little-endian buffer. The header goes into the same buffer as the blocks, so a position
// from Here is also the offset in the uncompressed module and can be patched in as a pointer.
class TOut {
 public:
  std::vector<std::uint8_t> B;
  void U8(unsigned v) { B.push_back(std::uint8_t(v & 0xFF)); }
  void U16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void F32(float f) { U32(std::bit_cast<std::uint32_t>(f)); }
  void Str(const std::string& s) {
    // A zero inside would end the string early: it stops there.
    B.insert(B.end(), s.begin(), std::find(s.begin(), s.end(), '\0'));
    U8(0);
  }
  // Copies exactly four characters and no terminator, so id must point to at least four.
  void Id(const char* id) { B.insert(B.end(), id, id + 4); }
  std::size_t Here() const { return B.size(); }
  // Overwrites four bytes that must already have been written; the buffer does not grow here.
  void Patch32(std::size_t at, std::size_t v) {
    for (int k = 0; k < 4; ++k) B[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
  }
  // A block: its id and a size patched when it ends.
  std::size_t Begin(const char* id) {
    Id(id);
    U32(0);
    return Here();
  }
  // start is the value Begin returned, just past the size field, so the field sits at start - 4
  // and the size leaves out the 8 bytes of id and size. An ADIR holding one 32-bit zero gets size
  // 4.
  void End(std::size_t start) { Patch32(start - 4, Here() - start); }
};

// Compatibility flags as a new song of Furnace 0.6.8 has them; linear pitch 2 is full
// linear pitch in format 232 (1 was linear pitch changes only).
constexpr std::uint8_t kCompat[20] = {0, 2, 2, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
constexpr std::uint8_t kExtendedCompat[28] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 4,
                                              0, 0, 1, 1, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0};
constexpr std::uint8_t kMoreCompat[8] = {};

// Appends one INS2 block: the name, the FM feature when ins.Fm is set, then the end code.
void WriteInstrument(TOut& o, const TFurInstrument& ins) {
  const std::size_t block = o.Begin("INS2");
  o.U16(kFurVersion);
  o.U16(ins.Type);
  const auto feature = [&](const char* code, auto body) {
    o.U8(std::uint8_t(code[0]));
    o.U8(std::uint8_t(code[1]));
    const std::size_t at = o.Here();
    o.U16(0);
    body();
    const std::size_t n = o.Here() - at - 2;
    // The length leaves out the code and itself. It is patched by hand because it has two bytes:
    // Patch32 would write four and spoil the start of the body.
    o.B[at] = std::uint8_t(n);
    o.B[at + 1] = std::uint8_t(n >> 8);
  };
  feature("NA", [&] { o.Str(ins.Name); });
  if (ins.Fm)
    feature("FM", [&] {
      // n also bounds the loop over ins.Op, so OpCount must not exceed that array's 4 entries.
      // Four operators give 0xF4 in the next byte, two give 0x32.
      const unsigned n = ins.OpCount & 15;
      o.U8((((1u << n) - 1) << 4) | n);  // the first n operators enabled
      o.U8(unsigned(ins.Alg & 7) << 4 | (ins.Fb & 7));
      o.U8(unsigned(ins.Ams & 3) << 3 | (ins.Fms & 7));
      o.U8(unsigned(ins.FourOp) << 6 | (ins.OpllPatch & 31));
      o.U8(0);  // block
      // Eight bytes per operator after five common ones: 37 bytes for four operators, 21 for two.
      // The masks keep a value that is too wide from spilling into the neighbouring bit fields.
      for (unsigned k = 0; k < n; ++k) {
        const TFurOperator& p = ins.Op[k];
        o.U8(unsigned(p.Ksr & 1) << 7 | unsigned(p.Dt & 7) << 4 | (p.Mult & 15));
        o.U8(unsigned(p.Sus & 1) << 7 | (p.Tl & 127));
        o.U8(unsigned(p.Rs & 3) << 6 | unsigned(p.Vib & 1) << 5 | (p.Ar & 31));
        o.U8(unsigned(p.Am & 1) << 7 | unsigned(p.Ksl & 3) << 5 | (p.Dr & 31));
        o.U8(unsigned(p.Egt & 1) << 7 | 2u << 5 | (p.D2r & 31));  // KVS 2: the volume scales carriers
        o.U8(unsigned(p.Sl & 15) << 4 | (p.Rr & 15));
        o.U8(p.Ssg & 15);
        o.U8(unsigned(p.Dt2 & 3) << 3 | (p.Ws & 7));
      }
    });
  // The end code is written without the length that feature gives the others.
  o.U8('E');
  o.U8('N');
  o.End(block);
}

// Appends one PATN block. rows is the channel's whole list and the pattern is the length rows from
// first on, so first + length must not pass its end.
void WritePattern(TOut& o, int channel, int index, const std::vector<TFurCell>& rows, std::size_t first, int length) {
  const std::size_t block = o.Begin("PATN");
  o.U8(0);  // subsong
  o.U8(unsigned(channel));
  o.U16(unsigned(index));
  o.Str("");
  int skip = 0;
  const auto flush = [&] {
    // One byte skips 2-129 rows, a zero mask one.
    while (skip >= 2) {
      const int n = std::min(skip, 129);
      o.U8(0x80 | unsigned(n - 2));
      skip -= n;
    }
    if (skip == 1) o.U8(0);
    skip = 0;
  };
  // Rows after the last filled one are left to the end byte. The loop below therefore finishes on
  // a filled row, which has flushed the skip count, and nothing is pending when 0xFF is written.
  int last = -1;
  for (int r = 0; r < length; ++r)
    if (!rows[first + std::size_t(r)].Empty()) last = r;
  for (int r = 0; r <= last; ++r) {
    const TFurCell& c = rows[first + std::size_t(r)];
    if (c.Empty()) {
      ++skip;
      continue;
    }
    flush();
    std::uint16_t fx = 0;
    // Two bits per effect, command and value: three effects give 0x3F and need only mask bit 5,
    // five give 0x3FF and need bits 5 and 6. Stopping at 8 effects keeps this within 16 bits.
    for (std::size_t k = 0; k < c.Effects.size() && k < kFurMaxEffects; ++k) fx |= std::uint16_t(3u << (2 * k));
    // A cell that is not Empty sets at least one bit, so its mask cannot be mistaken for the zero
    // that stands for one empty row; bit 7 stays clear, as it marks a skip.
    unsigned mask = (c.Note >= 0 ? 1u : 0u) | (c.Ins >= 0 ? 2u : 0u) | (c.Volume >= 0 ? 4u : 0u);
    if (fx & 0xFF) mask |= 32;
    if (fx >> 8) mask |= 64;
    o.U8(mask);
    if (mask & 32) o.U8(fx & 0xFF);
    if (mask & 64) o.U8(fx >> 8);
    if (c.Note >= 0) o.U8(unsigned(c.Note));
    if (c.Ins >= 0) o.U8(unsigned(c.Ins));
    if (c.Volume >= 0) o.U8(unsigned(c.Volume));
    // Must stop at the same count as the loop that built fx, or the reader would lose its place in
    // the rows.
    for (std::size_t k = 0; k < c.Effects.size() && k < kFurMaxEffects; ++k) {
      o.U8(c.Effects[k].first);
      o.U8(c.Effects[k].second);
    }
  }
  o.U8(0xFF);
  o.End(block);
}

}  // namespace

// Throws std::invalid_argument when a limit is broken, before any byte is written.
std::vector<std::uint8_t> FurBytes(const TFurSong& song) {
  if (song.Systems.empty() || song.Systems.size() > 32) throw std::invalid_argument("a module has 1 to 32 systems");
  if (song.PatternLength < 1 || song.PatternLength > kFurMaxRows) throw std::invalid_argument("pattern length");
  if (song.Instruments.size() > 256) throw std::invalid_argument("more than 256 instruments");
  std::size_t channels = 0;
  for (const TFurSystem& s : song.Systems) channels += s.Channels;
  if (song.Rows.size() != channels) throw std::invalid_argument("a row list per channel");
  // Channel 0 sets the row count, and the other channels are indexed up to it, so all lists must
  // be of one length.
  const std::size_t rows = channels != 0 ? song.Rows[0].size() : 0;
  const std::size_t length = std::size_t(song.PatternLength);
  // Rounded up, and at least one order even without rows: 130 rows in patterns of 64 make (130 +
  // 63) / 64 = 3 orders.
  const std::size_t orders = std::max<std::size_t>(1, (rows + length - 1) / length);
  if (orders > kFurMaxOrders) throw std::invalid_argument("more than 256 orders");

  // The patterns that hold anything: (channel, order).
  std::vector<std::pair<int, int>> patterns;
  // This list fixes the pattern count, the pointer slots and the order of the PATN blocks, which
  // have to agree. A pattern without content gets no block, though the order table still names its
  // number.
  for (std::size_t ch = 0; ch < channels; ++ch)
    for (std::size_t ord = 0; ord < orders; ++ord) {
      bool any = false;
      for (std::size_t r = ord * length; r < std::min(rows, (ord + 1) * length) && !any; ++r)
        any = !song.Rows[ch][r].Empty();
      if (any) patterns.emplace_back(int(ch), int(ord));
    }

  TOut o;
  o.Id("-Fur");
  o.Id("nace");
  o.Id(" mod");
  o.Id("ule-");
  o.U16(kFurVersion);
  o.U16(0);
  // 16 bytes of magic, 2 + 2 of version and reserved, 4 for this offset and 8 reserved make 32.
  o.U32(32);  // INFO follows the header
  o.U32(0);
  o.U32(0);

  const std::size_t info = o.Begin("INFO");
  o.U8(0);  // time base
  o.U8(song.Speed);
  o.U8(song.Speed);
  o.U8(1);  // arpeggio time
  o.F32(song.TicksPerSecond);
  o.U16(unsigned(length));
  o.U16(unsigned(orders));
  o.U8(song.HighlightA);
  o.U8(song.HighlightB);
  o.U16(unsigned(song.Instruments.size()));
  o.U16(0);  // wavetables
  o.U16(0);  // samples
  o.U32(std::uint32_t(patterns.size()));
  for (std::size_t k = 0; k < 32; ++k) o.U8(k < song.Systems.size() ? song.Systems[k].Id : 0);
  for (std::size_t k = 0; k < 32; ++k) o.U8(64);  // volume 1.0
  for (std::size_t k = 0; k < 32; ++k) o.U8(0);   // centre
  // All 32 slots are present whatever the number of systems; those past the last system stay 0.
  const std::size_t flagPointers = o.Here();
  for (std::size_t k = 0; k < 32; ++k) o.U32(0);
  o.Str(song.Name);
  o.Str(song.Author);
  o.F32(440.0f);
  for (std::uint8_t b : kCompat) o.U8(b);
  const std::size_t insPointers = o.Here();
  for (std::size_t k = 0; k < song.Instruments.size(); ++k) o.U32(0);
  const std::size_t patPointers = o.Here();
  for (std::size_t k = 0; k < patterns.size(); ++k) o.U32(0);
  // Each order plays the pattern of its own number, matching the index given to WritePattern. With
  // at most 256 orders the number fits a byte.
  for (std::size_t ch = 0; ch < channels; ++ch)
    for (std::size_t ord = 0; ord < orders; ++ord) o.U8(unsigned(ord));
  for (std::size_t ch = 0; ch < channels; ++ch) {
    // The widest cell decides, from 1 to 8 columns, under the same cap as WritePattern.
    std::size_t cols = 1;
    for (const TFurCell& c : song.Rows[ch])
      cols = std::max(cols, std::min<std::size_t>(c.Effects.size(), kFurMaxEffects));
    o.U8(unsigned(cols));
  }
  for (std::size_t ch = 0; ch < channels; ++ch) o.U8(3);  // shown in the patterns and the oscilloscope
  for (std::size_t ch = 0; ch < channels; ++ch) o.U8(0);
  for (std::size_t ch = 0; ch < channels; ++ch) o.Str(ch < song.ChannelNames.size() ? song.ChannelNames[ch] : "");
  for (std::size_t ch = 0; ch < channels; ++ch) o.Str("");
  o.Str("");    // comment
  o.F32(1.0f);  // master volume
  for (std::uint8_t b : kExtendedCompat) o.U8(b);
  o.U16(1);  // virtual tempo 1/1
  o.U16(1);
  o.Str("");  // subsong name, comment
  o.Str("");
  o.U8(0);  // no more subsongs
  o.U8(0);
  o.U8(0);
  o.U8(0);
  o.Str(song.SystemName);
  o.Str(song.Game);
  for (int k = 0; k < 4; ++k) o.Str("");  // Japanese names
  for (std::size_t k = 0; k < song.Systems.size(); ++k) {
    o.F32(song.Systems[k].Volume);
    o.F32(0.0f);
    o.F32(0.0f);
  }
  o.U32(0);  // patchbay connections
  o.U8(1);   // automatic patchbay
  for (std::uint8_t b : kMoreCompat) o.U8(b);
  o.U8(1);  // speed pattern: one speed
  o.U8(song.Speed);
  for (int k = 1; k < 16; ++k) o.U8(0);
  o.U8(0);                                   // grooves
  const std::size_t dirPointers = o.Here();  // instrument, wavetable and sample directories
  o.U32(0);
  o.U32(0);
  o.U32(0);
  // Closed before the other blocks begin, so that INFO's size covers INFO alone.
  o.End(info);

  // Furnace reads the three directory blocks wherever they point: each an empty ADIR.
  for (std::size_t k = 0; k < 3; ++k) {
    // Patched before Begin, so the offset points at the block's id and not at its data.
    o.Patch32(dirPointers + 4 * k, o.Here());
    const std::size_t block = o.Begin("ADIR");
    o.U32(0);
    o.End(block);
  }

  for (std::size_t k = 0; k < song.Systems.size(); ++k) {
    o.Patch32(flagPointers + 4 * k, o.Here());
    const std::size_t block = o.Begin("FLAG");
    o.Str(song.Systems[k].Flags);
    o.End(block);
  }
  // Written in list order, because cells refer to instruments by index.
  for (std::size_t k = 0; k < song.Instruments.size(); ++k) {
    o.Patch32(insPointers + 4 * k, o.Here());
    WriteInstrument(o, song.Instruments[k]);
  }
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    o.Patch32(patPointers + 4 * k, o.Here());
    const auto [ch, ord] = patterns[k];
    const std::size_t first = std::size_t(ord) * length;
    // The last pattern may be short: with 130 rows and length 64, order 2 starts at 128 and has 2
    // rows. The subtraction cannot wrap, since a listed pattern has a filled row before the end.
    WritePattern(o, ch, ord, song.Rows[std::size_t(ch)], first, int(std::min(length, rows - first)));
  }
  // A member of a local object is not moved implicitly on return; without std::move the whole
  // buffer would be copied.
  return std::move(o.B);
}

std::vector<std::uint8_t> FurImage(const TFurSong& song) {
  const std::vector<std::uint8_t> raw = FurBytes(song);
  // size goes in as the room available, the worst case for this input, and comes back from
  // compress2 as the bytes used, to which out is then cut.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib could not compress the module");
  out.resize(size);
  return out;
}

}  // namespace orvelant
