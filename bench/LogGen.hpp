// Generated sound logs shaped like real ones: a few register writes per 10 ms wait,
// a note changing on some channel every few waits, every chip family at once.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// One register write per chip family, cycling over channels; `step` picks the note.
struct Write {
  std::uint8_t Chip, Port, Addr, Data;
};

// The writes of one 10 ms frame: a key-off/pitch/key-on triple on one chip every
// fourth frame, a level write on every frame.
inline void FrameWrites(std::uint32_t frame, std::vector<Write>& out) {
  out.clear();
  const std::uint8_t note = std::uint8_t(frame * 7 % 48);
  const std::uint8_t ch = std::uint8_t(frame / 4 % 3);
  switch (frame % 4 == 0 ? frame / 4 % 6 : 6) {
    case 0:  // YM2608 FM
      out.push_back({0, 0, 0x28, ch});
      out.push_back({0, 0, std::uint8_t(0xA4 + ch), std::uint8_t(0x20 | (note >> 4))});
      out.push_back({0, 0, std::uint8_t(0xA0 + ch), std::uint8_t(0x80 + note)});
      out.push_back({0, 0, 0x28, std::uint8_t(0xF0 | ch)});
      break;
    case 1:  // YM2612
      out.push_back({1, 0, 0x28, ch});
      out.push_back({1, 0, std::uint8_t(0xA4 + ch), 0x22});
      out.push_back({1, 0, std::uint8_t(0xA0 + ch), std::uint8_t(0x40 + note * 3)});
      out.push_back({1, 0, 0x28, std::uint8_t(0xF0 | ch)});
      break;
    case 2:  // YM2151
      out.push_back({2, 0, 0x08, ch});
      out.push_back({2, 0, std::uint8_t(0x28 + ch), std::uint8_t(0x40 + note % 15)});
      out.push_back({2, 0, 0x08, std::uint8_t(0x78 | ch)});
      break;
    case 3:  // YM2413
      out.push_back({3, 0, std::uint8_t(0x20 + ch), 0x08});
      out.push_back({3, 0, std::uint8_t(0x10 + ch), std::uint8_t(0x80 + note)});
      out.push_back({3, 0, std::uint8_t(0x20 + ch), 0x18});
      break;
    case 4:  // AY-3-8910
      out.push_back({4, 0, std::uint8_t(ch * 2), std::uint8_t(0x40 + note * 2)});
      out.push_back({4, 0, std::uint8_t(8 + ch), 0x0F});
      break;
    case 5:  // SN76489
      out.push_back({5, 0, 0, std::uint8_t(0x80 | ch << 5 | (note & 15))});
      out.push_back({5, 0, 0, std::uint8_t(0x08 + note % 8)});
      out.push_back({5, 0, 0, std::uint8_t(0x90 | ch << 5)});
      break;
    default:  // a level change somewhere
      out.push_back({0, 0, std::uint8_t(0x4C + ch), std::uint8_t(frame % 16)});
      break;
  }
}

// An S98 v3 log of about `size` bytes: YM2608, YM2612, YM2151, YM2413, AY-3-8910, SN76489.
inline Bytes MakeS98(std::size_t size) {
  static constexpr std::uint32_t kTypes[6] = {4, 3, 5, 6, 15, 16};
  static constexpr std::uint32_t kClocks[6] = {7987200, 7670453, 3579545, 3579545, 1789772, 3579545};
  Bytes out(0x20 + 6 * 16, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  out[0] = 'S', out[1] = '9', out[2] = '8', out[3] = '3';
  put32(0x04, 10);
  put32(0x08, 1000);
  put32(0x14, 0x20 + 6 * 16);
  put32(0x1C, 6);
  for (int k = 0; k < 6; ++k) {
    put32(0x20 + 16 * std::size_t(k), kTypes[k]);
    put32(0x24 + 16 * std::size_t(k), kClocks[k]);
  }
  // Voices and levels first, so every chip sounds.
  const std::uint8_t setup[][3] = {{0, 0xB0, 7},    {0, 0xB1, 7},    {0, 0xB2, 7},    {2, 0xB0, 7},    {2, 0xB1, 7},
                                   {2, 0xB2, 7},    {4, 0x20, 0xC7}, {4, 0x21, 0xC7}, {4, 0x22, 0xC7}, {6, 0x30, 0x10},
                                   {6, 0x31, 0x10}, {6, 0x32, 0x10}, {8, 0x07, 0x38}};
  for (const auto& s : setup) out.insert(out.end(), {s[0], s[1], s[2]});
  std::vector<Write> w;
  for (std::uint32_t frame = 0; out.size() + 16 < size; ++frame) {
    FrameWrites(frame, w);
    for (const auto& x : w) out.insert(out.end(), {std::uint8_t(x.Chip * 2 + x.Port), x.Addr, x.Data});
    out.push_back(0xFF);
  }
  out.push_back(0xFD);
  return out;
}

// An S98 v3 log of about `size` bytes for one chip (S98 type and clock): the setup writes,
// then per 10 ms frame the writes frame(n, out) gives.
template <class Frame>
inline Bytes MakeOneChipS98(std::size_t size, std::uint32_t type, std::uint32_t clock, const std::vector<Write>& setup,
                            Frame frame) {
  Bytes out(0x20 + 16, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  out[0] = 'S', out[1] = '9', out[2] = '8', out[3] = '3';
  put32(0x04, 10);
  put32(0x08, 1000);
  put32(0x14, 0x20 + 16);
  put32(0x1C, 1);
  put32(0x20, type);
  put32(0x24, clock);
  for (const auto& x : setup) out.insert(out.end(), {x.Port, x.Addr, x.Data});
  std::vector<Write> w;
  for (std::uint32_t n = 0; out.size() + 32 < size; ++n) {
    w.clear();
    frame(n, w);
    for (const auto& x : w) out.insert(out.end(), {x.Port, x.Addr, x.Data});
    out.push_back(0xFF);
  }
  out.push_back(0xFD);
  return out;
}

// A YMF262 log in OPL3 mode, two four-operator pairs: per frame a key-off, pitch and
// key-on on one of the 18 channels and a carrier level write.
inline Bytes MakeOpl3S98(std::size_t size) {
  std::vector<Write> setup = {{0, 1, 0x05, 0x01}, {0, 1, 0x04, 0x09}};
  for (std::uint8_t port = 0; port < 2; ++port) {
    for (std::uint8_t slot = 0; slot < 0x16; ++slot) {
      if ((slot & 7) >= 6) continue;
      setup.push_back({0, port, std::uint8_t(0x20 + slot), 0x21});
      setup.push_back({0, port, std::uint8_t(0x40 + slot), 0x10});
      setup.push_back({0, port, std::uint8_t(0x60 + slot), 0xF4});
      setup.push_back({0, port, std::uint8_t(0x80 + slot), 0x24});
      setup.push_back({0, port, std::uint8_t(0xE0 + slot), std::uint8_t(slot & 7)});
    }
    for (std::uint8_t c = 0; c < 9; ++c) setup.push_back({0, port, std::uint8_t(0xC0 + c), 0x31});
  }
  return MakeOneChipS98(size, 9, 14318180, setup, [](std::uint32_t n, std::vector<Write>& out) {
    const std::uint8_t ch = std::uint8_t(n % 18), port = ch / 9, c = ch % 9;
    const std::uint8_t note = std::uint8_t(n * 7 % 48);
    out.push_back({0, port, std::uint8_t(0xB0 + c), 0x12});
    out.push_back({0, port, std::uint8_t(0xA0 + c), std::uint8_t(0x40 + note * 3)});
    out.push_back({0, port, std::uint8_t(0xB0 + c), std::uint8_t(0x32 | (note & 1))});
    out.push_back({0, port, std::uint8_t(0x43 + (c / 3) * 8 + c % 3), std::uint8_t(n % 16)});
  });
}

// A YM2612 log with the same shape: per frame a key-off, pitch and key-on on one of the
// 6 channels and a carrier level write.
inline Bytes MakeYM2612S98(std::size_t size) {
  std::vector<Write> setup;
  for (std::uint8_t port = 0; port < 2; ++port)
    for (std::uint8_t c = 0; c < 3; ++c) {
      setup.push_back({0, port, std::uint8_t(0xB0 + c), 0x07});
      setup.push_back({0, port, std::uint8_t(0xB4 + c), 0xC0});
      for (std::uint8_t op = 0; op < 16; op += 4) {
        setup.push_back({0, port, std::uint8_t(0x30 + op + c), 0x01});
        setup.push_back({0, port, std::uint8_t(0x40 + op + c), 0x10});
        setup.push_back({0, port, std::uint8_t(0x50 + op + c), 0x1F});
      }
    }
  return MakeOneChipS98(size, 3, 7670453, setup, [](std::uint32_t n, std::vector<Write>& out) {
    const std::uint8_t ch = std::uint8_t(n % 6), port = ch / 3, c = ch % 3;
    const std::uint8_t key = std::uint8_t(port * 4 + c), note = std::uint8_t(n * 7 % 48);
    out.push_back({0, 0, 0x28, key});
    out.push_back({0, port, std::uint8_t(0xA4 + c), 0x22});
    out.push_back({0, port, std::uint8_t(0xA0 + c), std::uint8_t(0x40 + note * 3)});
    out.push_back({0, 0, 0x28, std::uint8_t(0xF0 | key)});
    out.push_back({0, port, std::uint8_t(0x4C + c), std::uint8_t(n % 16)});
  });
}

// A VGM 1.51 log of about `size` bytes with the four chips a VGM-to-S98 conversion keeps
// (SN76489, YM2413, YM2612, YM2151), 441-sample waits between frames.
inline Bytes MakeVgm(std::size_t size) {
  Bytes out(0x40, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  out[0] = 'V', out[1] = 'g', out[2] = 'm', out[3] = ' ';
  put32(0x08, 0x151);
  put32(0x0C, 3579545);
  put32(0x10, 3579545);
  put32(0x2C, 7670453);
  put32(0x30, 3579545);
  put32(0x34, 0x0C);  // commands at 0x40
  std::vector<Write> w;
  // Chips of the generated frames that VGM carries, as VGM command bytes (0 = not carried).
  static constexpr std::uint8_t kCommand[6] = {0, 0x52, 0x54, 0x51, 0, 0x50};
  for (std::uint32_t frame = 0; out.size() + 8 < size; ++frame) {
    FrameWrites(frame, w);
    for (const auto& x : w) {
      const std::uint8_t cmd = x.Chip == 0 ? 0x52 : kCommand[x.Chip];
      if (cmd == 0) continue;
      if (cmd == 0x50)
        out.insert(out.end(), {cmd, x.Data});
      else
        out.insert(out.end(), {cmd, x.Addr, x.Data});
    }
    out.insert(out.end(), {0x61, 0xB9, 0x01});  // 441 samples
  }
  out.push_back(0x66);
  put32(0x04, std::uint32_t(out.size() - 4));
  return out;
}

// YM2612 DAC streams (--drums): a PCM block of size/2 bytes at the DAC's centre and a
// short sound, started (0x95) `perSync` times in each 441-sample sync, as many times as
// size/12 allows: each start finds the sound after the whole silence.
inline Bytes MakeDacStreamVgm(std::size_t size, std::size_t perSync) {
  Bytes out(0x40, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  out[0] = 'V', out[1] = 'g', out[2] = 'm', out[3] = ' ';
  put32(0x08, 0x160);
  put32(0x2C, 7670453);
  put32(0x34, 0x0C);
  const std::size_t silence = size / 2;
  const auto block = std::uint32_t(silence + 256);
  out.insert(out.end(), {0x52, 0x2B, 0x80, 0x67, 0x66, 0x00, std::uint8_t(block), std::uint8_t(block >> 8),
                         std::uint8_t(block >> 16), std::uint8_t(block >> 24)});
  out.insert(out.end(), silence, 0x80);
  for (int i = 0; i < 128; ++i) out.insert(out.end(), {0x10, 0xF0});
  out.insert(out.end(), {0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00});
  for (std::size_t n = 0; n < size / 12; ++n) {
    out.insert(out.end(), {0x95, 0x00, 0x00, 0x00, 0x00});
    if ((n + 1) % perSync == 0) out.insert(out.end(), {0x61, 0xB9, 0x01});
  }
  out.push_back(0x66);
  put32(0x04, std::uint32_t(out.size() - 4));
  return out;
}

// A YM2612 log of about `size` bytes that changes its FM voice at every sync (the
// modulator's multiple and detune, attack and decay), then keys the note off and on.
inline Bytes MakeVoiceChangeS98(std::size_t size) {
  const std::vector<Write> setup = {{0, 0, 0xB0, 0x00}, {0, 0, 0xB4, 0xC0}, {0, 0, 0xA4, 0x22}, {0, 0, 0xA0, 0x6A}};
  return MakeOneChipS98(size, 3, 7670453, setup, [](std::uint32_t n, std::vector<Write>& out) {
    out.push_back({0, 0, 0x30, std::uint8_t(n & 0x7F)});
    out.push_back({0, 0, 0x50, std::uint8_t(n >> 7 & 0x1F)});
    out.push_back({0, 0, 0x60, std::uint8_t(n >> 12 & 0x1F)});
    out.push_back({0, 0, 0x28, 0x00});
    out.push_back({0, 0, 0x28, 0xF0});
    out.push_back({0, 0, 0x4C, 0x00});
  });
}

// `voices` YM2612 voices whose timbre changes (a slow modulator decay), each played in
// the eight blocks: a SoundFont of voices x 8 octaves.
inline Bytes MakeManyVoicesS98(std::size_t voices) {
  const std::vector<Write> setup = {{0, 0, 0xB0, 0x00}, {0, 0, 0xB4, 0xC0}, {0, 0, 0x4C, 0x00}};
  // Per voice 3 + 8 x 4 writes of 3 bytes and 16 waits; past the last voice only waits.
  return MakeOneChipS98(0x30 + 9 + voices * 121 + 64, 3, 7670453, setup,
                        [voices](std::uint32_t n, std::vector<Write>& out) {
                          const std::uint32_t v = n / 16, block = n / 2 % 8;
                          if (v >= voices) return;
                          if (n % 2 == 1) {  // a sync later: the key-off
                            out.push_back({0, 0, 0x28, 0x00});
                            return;
                          }
                          if (block == 0) {
                            out.push_back({0, 0, 0x30, std::uint8_t(v & 0x7F)});
                            out.push_back({0, 0, 0x50, std::uint8_t(0x10 + (v >> 7))});
                            out.push_back({0, 0, 0x60, 0x04});
                          }
                          out.push_back({0, 0, 0xA4, std::uint8_t(block << 3 | 0x02)});
                          out.push_back({0, 0, 0xA0, 0x6A});
                          out.push_back({0, 0, 0x28, 0xF0});
                        });
}

}  // namespace bench
