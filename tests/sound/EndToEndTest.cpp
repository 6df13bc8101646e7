// Small S98 logs of every chip family converted by orvelant-cli; the MIDI files are read
// back with Python's mido (midi_dump.py), the voice banks byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/S98Builder.hpp"

namespace fs = std::filesystem;

namespace {

// The meaning of A and B depends on Kind: note and velocity for on, controller and value for cc.
// For program and bend the value is in A.
struct Msg {
  long Tick;
  std::string Kind;  // on, off, cc, program, bend
  int Channel, A, B;
};

struct Midi {
  std::vector<Msg> Messages;
  std::vector<Msg> Of(const std::string& kind, int channel = -1) const {
    std::vector<Msg> out;
    for (const Msg& m : Messages)
      if (m.Kind == kind && (channel < 0 || m.Channel == channel)) out.push_back(m);
    return out;
  }
  std::set<int> NoteChannels() const {
    std::set<int> s;
    for (const Msg& m : Of("on")) s.insert(m.Channel);
    return s;
  }
  std::vector<int> Notes(int channel) const {
    std::vector<int> v;
    for (const Msg& m : Of("on", channel)) v.push_back(m.A);
    return v;
  }
  // Value of the last controller or bend of a channel, -1 if none.
  int Last(const std::string& kind, int channel, int controller = -1) const {
    // Later matches overwrite earlier ones, so the final value wins. The controller filter
    // compares A, which holds the value itself for program and bend; leave it at -1 for those.
    int v = -1;
    for (const Msg& m : Of(kind, channel))
      if (controller < 0 || m.A == controller) v = kind == "cc" ? m.B : m.A;
    return v;
  }
};

Midi ReadWithMido(const fs::path& file) {
  // The interpreter and script paths are macros that the build must define. Quotes keep a path
  // with spaces in one piece. A failed popen throws, while a bad exit status or header line only
  // records a test failure and parsing goes on.
  const std::string cmd = std::string(ORV_PYTHON) + " " + ORV_MIDI_DUMP + " '" + file.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  std::istringstream in(out);
  std::string first;
  // The header line has to be taken off first, because the loop below reads five fields per
  // message.
  std::getline(in, first);
  EXPECT_EQ(first, "file 0 48 1") << "format 0, division 48, one track";
  Midi m;
  Msg msg;
  while (in >> msg.Tick >> msg.Kind >> msg.Channel >> msg.A >> msg.B) m.Messages.push_back(msg);
  return m;
}

class EndToEnd : public ::testing::Test {
 protected:
  fs::path Dir;

  // Gives each test an empty directory under its own name. Tests with several cases call this
  // again by hand before each conversion, since Convert lists whatever is in Dir and leftovers
  // would be counted.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = fs::path(::testing::TempDir()) / (std::string("orv_sound_") + info->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  // Converts with orvelant-cli; returns the names of the files in Dir after the run.
  std::set<std::string> Convert(const S98Builder& log, const std::string& options = "") {
    // The log is saved into the output directory, so song.s98 is always among the returned names:
    // one MIDI file makes a set of two.
    const std::string in = log.Save(Dir / "song.s98");
    const std::string cmd =
        std::string(ORV_CLI) + " " + options + " -o '" + Dir.string() + "' '" + in + "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.insert(e.path().filename().string());
    return names;
  }
  Midi Read(const std::string& name = "song.mid") { return ReadWithMido(Dir / name); }
};

// OPN2 writes: FM channel on `port`/`ch` with the given algorithm, all multipliers 1,
// all total levels 0, pan byte, block and F-number, then key on.
void Opn2Note(S98Builder& b, int dev, int port, std::uint8_t ch, std::uint8_t alg, std::uint8_t pan, std::uint8_t hi,
              std::uint8_t lo) {
  b.Write(dev, port, std::uint8_t(0xB0 + ch), alg);
  for (std::uint8_t op = 0; op < 16; op += 4) {
    b.Write(dev, port, std::uint8_t(0x30 + op + ch), 0x01);
    b.Write(dev, port, std::uint8_t(0x40 + op + ch), 0x00);
    b.Write(dev, port, std::uint8_t(0x50 + op + ch), 0x1F);
    b.Write(dev, port, std::uint8_t(0x80 + op + ch), 0x0F);
  }
  b.Write(dev, port, std::uint8_t(0xB4 + ch), pan);
  // The high byte goes first: the chip holds block and upper F-number bits back until the low byte
  // is written.
  b.Write(dev, port, std::uint8_t(0xA4 + ch), hi);
  b.Write(dev, port, std::uint8_t(0xA0 + ch), lo);
  // Key-on is register 0x28 on port 0 for both ports. The high nibble switches on all four
  // operators, and port 1 channels count from 4, so port 1 with ch 0 writes 0xF4.
  b.Write(dev, 0, 0x28, std::uint8_t(0xF0 | (port * 4 + ch)));
}

// DCSG: tone channel k at `period` and loudest volume.
void DcsgTone(S98Builder& b, int dev, int k, std::uint16_t period) {
  // The ten-bit period goes out as a latch byte with the low four bits and a data byte with the
  // upper six: tone 0 at 1023 gives 0x8F, 0x3F. The period must not exceed 1023, or the second
  // byte spills into its flag bits. Attenuation 0 in the last byte is the loudest level.
  b.Write(dev, 0, 0, std::uint8_t(0x80 | k << 5 | (period & 15)));
  b.Write(dev, 0, 0, std::uint8_t(period >> 4));
  b.Write(dev, 0, 0, std::uint8_t(0x90 | k << 5));
}

// OPN2 at 7670453 Hz beside a DCSG: F-number 1083 block 4 is A4, block 5 A5.
S98Builder Opn2WithDcsg() {
  S98Builder b;
  b.Device(3, 7670453).Device(16, 3579545);
  // 0x24 holds block 4 and upper F-number bits 4; with 0x3B that is 0x43B = 1083. The next line's
  // 0x2C changes only the block, to 5.
  Opn2Note(b, 0, 0, 0, 7, 0x80, 0x24, 0x3B);    // MIDI 0: A4, pan left
  Opn2Note(b, 0, 1, 0, 4, 0x40, 0x2C, 0x3B);    // MIDI 3: A5, another voice, pan right
  DcsgTone(b, 1, 0, 1023);                      // MIDI 10: 45, fine 29
  DcsgTone(b, 1, 2, 0xFE);                      // MIDI 12
  b.Write(1, 0, 0, 0xE4).Write(1, 0, 0, 0xF0);  // noise: a volume but no pitch
  b.Wait(50);
  b.Write(1, 0, 1, 0xFF).Write(1, 0, 1, 0x4F);  // Game Gear stereo bytes
  b.Wait(50);
  b.Write(0, 0, 0x28, 0x00).Write(0, 0, 0x28, 0x04);
  // The FM keys go off at sync 100 and the log runs on to 110, so the DCSG notes, which are never
  // silenced, end later than the FM ones.
  b.Wait(10).End();
  return b;
}

}  // namespace

TEST_F(EndToEnd, Opn2AndDcsgShareOneFile) {
  EXPECT_EQ(Convert(Opn2WithDcsg(), "--program-change"), (std::set<std::string>{"song.mid", "song.s98"}));
  const Midi m = Read();
  EXPECT_EQ(m.NoteChannels(), (std::set<int>{0, 3, 10, 12}));
  EXPECT_EQ(m.Notes(0), std::vector<int>{69});
  EXPECT_EQ(m.Notes(3), std::vector<int>{81});
  EXPECT_EQ(m.Notes(10), std::vector<int>{45});  // the stereo bytes strike nothing
  // Period 1023 sounds at 3579545 / (32 * 1023) = 109.35 Hz, about a tenth of a semitone under the
  // 110 Hz of note 45. The fine value 29 lies three steps below 32, and the added 32 makes the
  // bend 61.
  EXPECT_EQ(m.Last("bend", 10), 29 + 32);
  EXPECT_EQ(m.Last("cc", 0, 10), 0);
  EXPECT_EQ(m.Last("cc", 3, 10), 127);
  EXPECT_EQ(m.Last("program", 0), 0);
  EXPECT_EQ(m.Last("program", 3), 1);
  EXPECT_EQ(m.Last("program", 10), 80);
  EXPECT_EQ(m.Last("program", 12), 80);
  EXPECT_EQ(m.Of("program", 13).size(), 0u);
  // Key-offs end the FM notes at the tick of the wait before them.
  ASSERT_EQ(m.Of("off", 0).size(), 1u);
  EXPECT_LT(m.Of("off", 0)[0].Tick, m.Of("off", 10)[0].Tick);
}

TEST_F(EndToEnd, OpllAndDcsgShareOneFile) {
  S98Builder b;
  b.Device(6, 3579545).Device(16, 3579545);
  b.Write(0, 0, 0x0E, 0x00);                                                  // melody mode
  // Registers 0x10, 0x20 and 0x30 belong to the first channel. The write to 0x20 comes last
  // because it carries the key bit: 0x19 is key on, block 4 and F-number bit 8, giving F-number
  // 0x120.
  b.Write(0, 0, 0x30, 0x10).Write(0, 0, 0x10, 0x20).Write(0, 0, 0x20, 0x19);  // violin, 69 fine 28
  b.Write(0, 0, 0x38, 0x30).Write(0, 0, 0x18, 0x20).Write(0, 0, 0x28, 0x1B);  // piano, block 5: 81
  DcsgTone(b, 1, 1, 1023);
  b.Wait(20);
  // Bit 5 of 0x0E turns the last three channels into drums, which is why the piano on the ninth
  // channel is played before this.
  b.Write(0, 0, 0x0E, 0x20).Write(0, 0, 0x36, 0x00);  // rhythm mode: 0x36 is the bass drum volume
  b.Write(0, 0, 0x0E, 0x30);                          // bass drum
  b.Wait(20);
  // Bit 5 stays set while the bass drum bit is dropped and the snare bit set, so one new drum is
  // struck.
  b.Write(0, 0, 0x0E, 0x28);  // snare drum
  b.Wait(20).End();
  Convert(b, "--program-change");
  const Midi m = Read();
  EXPECT_EQ(m.NoteChannels(), (std::set<int>{0, 8, 9, 11}));
  EXPECT_EQ(m.Notes(0), std::vector<int>{69});
  EXPECT_EQ(m.Last("bend", 0), 28 + 32);
  EXPECT_EQ(m.Notes(8), std::vector<int>{81});
  EXPECT_EQ(m.Notes(9), (std::vector<int>{36, 38}));
  EXPECT_EQ(m.Of("on", 9)[0].B, 114);  // bass drum volume nibble 0
  EXPECT_EQ(m.Last("cc", 9, 11), 108);
  EXPECT_EQ(m.Notes(11), std::vector<int>{45});
  EXPECT_EQ(m.Last("program", 0), 0);
  EXPECT_EQ(m.Last("program", 8), 1);
  EXPECT_EQ(m.Last("program", 11), 80);
}

TEST_F(EndToEnd, PsgBesideOpmTakesChannelsTenToTwelve) {
  S98Builder b;
  b.Device(1, 3579545).Device(5, 4000000);
  // Mixer value 0x38 opens all three tones, but only the first gets a volume, so just MIDI 10
  // sounds. Period 0xD5 = 213 gives 3579545 / (32 * 213) = 525 Hz, slightly above note 72.
  b.Write(0, 0, 7, 0x38).Write(0, 0, 0, 0xD5).Write(0, 0, 8, 0x0F);  // 72, fine 34
  for (std::uint8_t c : {0, 1}) {
    b.Write(1, 0, std::uint8_t(0x20 + c), c == 0 ? 0x47 : 0x87);  // algorithm 7, pan left / right
    for (std::uint8_t s = 0; s < 32; s += 8) {
      b.Write(1, 0, std::uint8_t(0x40 + s + c), 0x01);
      b.Write(1, 0, std::uint8_t(0x60 + s + c), 0x00);
    }
    b.Write(1, 0, std::uint8_t(0x28 + c), c == 0 ? 0x4A : 0x4E);
    b.Write(1, 0, 0x08, std::uint8_t(0x78 | c));
  }
  b.Wait(30).End();
  Convert(b);
  const Midi m = Read();
  EXPECT_EQ(m.NoteChannels(), (std::set<int>{0, 1, 10}));
  EXPECT_EQ(m.Notes(10), std::vector<int>{72});
  EXPECT_EQ(m.Last("bend", 10), 34 + 32);
  EXPECT_EQ(m.Notes(0), std::vector<int>{71});  // 0x4A at 4 MHz
  EXPECT_EQ(m.Last("bend", 0), 29 + 32);
  // OPM panning is expected at 32 and 96, not at the 0 and 127 of the OPN2 test.
  EXPECT_EQ(m.Last("cc", 0, 10), 32);
  EXPECT_EQ(m.Last("cc", 1, 10), 96);
  EXPECT_EQ(m.Last("program", 0), 87);  // program changes off: fixed programs
  EXPECT_EQ(m.Last("program", 10), 80);
}

TEST_F(EndToEnd, SeveralPsgsTakeThreeChannelsEach) {
  struct Case {
    std::vector<std::uint32_t> Types;
    std::set<int> Channels;
  } const cases[] = {
      {{1}, {0}},
      {{15}, {0}},
      {{1, 1}, {0, 3}},
      {{1, 1, 1}, {0, 3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Types.size() << " PSGs, type " << c.Types[0]);
    SetUp();
    S98Builder b;
    for (std::uint32_t t : c.Types) b.Device(t, 3579545);
    // Only the first tone of each PSG plays, so the note channels show where each chip's group of
    // three starts: 0, 3 and 6.
    for (int d = 0; d < int(c.Types.size()); ++d) b.Write(d, 0, 7, 0x3E).Write(d, 0, 0, 0xD5).Write(d, 0, 8, 0x0F);
    b.Wait(30).End();
    EXPECT_EQ(Convert(b).size(), 2u);
    const Midi m = Read();
    EXPECT_EQ(m.NoteChannels(), c.Channels);
    for (int ch : c.Channels) EXPECT_EQ(m.Notes(ch), std::vector<int>{72});
  }
}

TEST_F(EndToEnd, OpnaWithDcsgWritesOneFilePerDevice) {
  S98Builder b;
  b.Device(4, 7987200).Device(16, 3579545);
  // The period is 0x11C = 284, and 7987200 / (64 * 284) = 439.4 Hz rounds to note 69.
  b.Write(0, 0, 0x07, 0x3E).Write(0, 0, 0x00, 0x1C).Write(0, 0, 0x01, 0x01).Write(0, 0, 0x08, 0x0F);  // 284: 69
  DcsgTone(b, 1, 0, 1023);
  b.Wait(30).End();
  // Separate files carry the device's index and model name, so two devices cannot overwrite each
  // other's output.
  EXPECT_EQ(Convert(b), (std::set<std::string>{"song.s98", "song_ID0_TSndYM2608.mid", "song_ID1_TSndSN76489.mid"}));
  const Midi opna = Read("song_ID0_TSndYM2608.mid");
  EXPECT_EQ(opna.NoteChannels(), std::set<int>{6});
  EXPECT_EQ(opna.Notes(6), std::vector<int>{69});
  const Midi dcsg = Read("song_ID1_TSndSN76489.mid");
  EXPECT_EQ(dcsg.NoteChannels(), std::set<int>{0});  // no profile: channel map 0
  EXPECT_EQ(dcsg.Notes(0), std::vector<int>{45});
}

TEST_F(EndToEnd, OplLogsConvertToNoNotes) {
  for (std::uint32_t type : {7u, 8u, 9u}) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    SetUp();
    S98Builder b;
    b.Device(type, 3579545);
    // A4 key-on on channel 1 of an OPL: F-number, block and key bit.
    b.Write(0, 0, 0x20, 0x01).Write(0, 0, 0x40, 0x00).Write(0, 0, 0x60, 0xF0).Write(0, 0, 0x80, 0x0F);
    b.Write(0, 0, 0x23, 0x01).Write(0, 0, 0x43, 0x00).Write(0, 0, 0x63, 0xF0).Write(0, 0, 0x83, 0x0F);
    // 0x32 sets key on, block 4 and upper F-number bits 2, so with 0x41 the F-number is 0x241.
    // 0xBD then turns on rhythm mode with all five drum bits, and even these must give no note.
    b.Write(0, 0, 0xA0, 0x41).Write(0, 0, 0xB0, 0x32).Write(0, 0, 0xBD, 0x3F);
    b.Wait(30).End();
    EXPECT_EQ(Convert(b), (std::set<std::string>{"song.mid", "song.s98"}));
    const Midi m = Read();
    EXPECT_TRUE(m.Of("on").empty());
    EXPECT_TRUE(m.Of("program").empty());
  }
}

namespace {

struct Vm3Voice {
  int Number, Program;
  std::string Name;
  std::vector<std::uint8_t> Voice;  // connection and operators
};

// Reads a bank of "FMM3", a big-endian length that leaves out these eight bytes, and records of 55
// bytes. In a record the number is at 0, the program at 5, a 16-byte name at 8 and 29 voice bytes
// from 26. Wrong sizes are reported without stopping the read.
std::vector<Vm3Voice> ReadVm3(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_GE(d.size(), 8u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "FMM3");
  const std::size_t size = std::size_t(d[4]) << 24 | std::size_t(d[5]) << 16 | std::size_t(d[6]) << 8 | d[7];
  EXPECT_EQ(size + 8, d.size());
  EXPECT_EQ(size % 55, 0u);
  std::vector<Vm3Voice> out;
  for (std::size_t at = 8; at + 55 <= d.size(); at += 55) {
    Vm3Voice v;
    v.Number = d[at] << 8 | d[at + 1];
    v.Program = d[at + 5];
    v.Name.assign(d.begin() + long(at) + 8, d.begin() + long(at) + 24);
    // For a name of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole name
    // is erased.
    v.Name.erase(v.Name.find_last_not_of(' ') + 1);
    v.Voice.assign(d.begin() + long(at) + 26, d.begin() + long(at) + 55);
    out.push_back(v);
  }
  return out;
}

}  // namespace

TEST_F(EndToEnd, VoiceBankHoldsEveryDistinctVoice) {
  struct Case {
    const char* Name;
    S98Builder Log;
    std::vector<int> Channels;  // channels with distinct voices, in order of first use
  };
  S98Builder opm;
  opm.Device(5, 3579545);
  for (std::uint8_t c : {0, 1, 2}) {
    opm.Write(0, 0, std::uint8_t(0x20 + c), std::uint8_t(0xC0 | (c == 1 ? 4 : 7)));
    for (std::uint8_t s = 0; s < 32; s += 8) {
      opm.Write(0, 0, std::uint8_t(0x40 + s + c), 0x01);
      opm.Write(0, 0, std::uint8_t(0x60 + s + c), 0x00);
    }
    // The attack values 0x10, 0x12 and 0x14 keep the first and third channels apart, as both use
    // algorithm 7. The wait after each key-on fixes the order of first use.
    opm.Write(0, 0, std::uint8_t(0x80 + c), std::uint8_t(0x10 + 2 * c));  // M1 attack differs per channel
    opm.Write(0, 0, std::uint8_t(0x28 + c), 0x4A);
    opm.Write(0, 0, 0x08, std::uint8_t(0x78 | c));
    opm.Wait(10);
  }
  opm.Wait(10).End();
  // In voice-bank mode the DCSG tone channels play their preset voice: one more entry.
  Case cases[] = {{"OPN2 and DCSG", Opn2WithDcsg(), {0, 3, 10}}, {"OPM", opm, {0, 1, 2}}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    const auto names = Convert(c.Log, "--voice-bank --program-change");
    ASSERT_TRUE(names.count("song.vm3")) << "no voice bank";
    const auto bank = ReadVm3(Dir / "song.vm3");
    // One record more than the voices: the bank closes with an end record whose program equals the
    // voice count.
    ASSERT_EQ(bank.size(), c.Channels.size() + 1);
    EXPECT_EQ(bank.back().Name, "Brastel-End");
    EXPECT_EQ(bank.back().Program, int(c.Channels.size()));
    const Midi m = Read();
    for (std::size_t i = 0; i < c.Channels.size(); ++i) {
      EXPECT_EQ(bank[i].Name, "Orvelant");
      EXPECT_EQ(bank[i].Number, int(i));
      EXPECT_EQ(bank[i].Program, int(i));
      EXPECT_EQ(m.Last("program", c.Channels[i]), int(i)) << "channel " << c.Channels[i];
      EXPECT_EQ(m.Last("cc", c.Channels[i], 0), 124);
      EXPECT_EQ(m.Last("cc", c.Channels[i], 32), 1);
      // Comparing with every earlier entry covers each pair once, so a voice stored twice is
      // caught.
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(bank[i].Voice, bank[j].Voice) << i << " vs " << j;
    }
  }
  // The second DCSG tone channel shares the tone preset's bank entry.
  SetUp();
  Convert(Opn2WithDcsg(), "--voice-bank --program-change");
  const Midi m = Read();
  // Four channels play but the bank holds three voices, so MIDI 12 must select the same program as
  // MIDI 10.
  EXPECT_EQ(m.Last("program", 12), m.Last("program", 10));
}
