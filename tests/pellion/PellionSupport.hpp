// Test helpers for pellion: a VGM image builder, an S98 reader written apart from
// the writer, and a scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + std::size_t(i)) = std::uint8_t(v >> (8 * i));
}
inline std::uint32_t GetLe32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b.at(at + std::size_t(i));
  return v;
}

// A VGM image: header (0x40 bytes or longer), command bytes, optional GD3 tag.
struct VgmBuilder {
  std::string Ident = "Vgm ";
  std::uint32_t Version = 0x150;
  std::uint32_t DataOffset = 0;  // the field at 0x34, relative to 0x34
  std::uint32_t Sn76489 = 0, Ym2413 = 0, Ym2612 = 0, Ym2151 = 0;
  std::size_t HeaderSize = 0x40;  // where the command bytes are placed
  Bytes Commands;
  Bytes Gd3;                   // placed after the commands; its offset is set when not empty
  bool Gd3OffsetSet = true;    // false: the tag is there but the header does not say so
  std::int64_t EofAdjust = 0;  // added to the end-of-file offset
  std::vector<std::pair<std::size_t, std::uint32_t>> Fields;  // more header fields: offset, value
  Bytes Trailer;                                              // bytes after the declared end of the file

  static VgmBuilder AllChips() {
    VgmBuilder v;
    v.Sn76489 = 3579545;
    v.Ym2413 = 3579545;
    v.Ym2612 = 7670453;
    v.Ym2151 = 3579545;
    return v;
  }
  VgmBuilder& Cmd(std::initializer_list<std::uint8_t> bytes) {
    Commands.insert(Commands.end(), bytes);
    return *this;
  }
  VgmBuilder& Cmd(const Bytes& bytes) {
    Commands.insert(Commands.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A GD3 tag with empty texts: "Gd3 ", version 1.00, length, eleven UTF-16 nulls.
  static Bytes EmptyGd3() {
    Bytes g = {'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00, 22, 0, 0, 0};
    g.insert(g.end(), 22, 0x00);
    return g;
  }
  Bytes Build() const {
    Bytes out(HeaderSize, 0);
    for (std::size_t i = 0; i < 4 && i < Ident.size(); ++i) out[i] = std::uint8_t(Ident[i]);
    PutLe32(out, 0x08, Version);
    PutLe32(out, 0x0C, Sn76489);
    PutLe32(out, 0x10, Ym2413);
    PutLe32(out, 0x2C, Ym2612);
    PutLe32(out, 0x30, Ym2151);
    PutLe32(out, 0x34, DataOffset);
    out.insert(out.end(), Commands.begin(), Commands.end());
    if (!Gd3.empty()) {
      if (Gd3OffsetSet) PutLe32(out, 0x14, std::uint32_t(out.size() - 0x14));
      out.insert(out.end(), Gd3.begin(), Gd3.end());
    }
    PutLe32(out, 0x04, std::uint32_t(std::int64_t(out.size()) - 4 + EofAdjust));
    for (const auto& [at, value] : Fields) PutLe32(out, at, value);
    out.insert(out.end(), Trailer.begin(), Trailer.end());
    return out;
  }
};

// One register write read back from an S98 file.
struct S98Write {
  std::uint32_t Time;
  std::uint8_t Command, Register, Value;
  bool operator==(const S98Write&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const S98Write& w) {
  return os << "{t" << w.Time << " cmd" << int(w.Command) << " reg" << int(w.Register) << " val" << int(w.Value) << "}";
}

// Reads a version-3 S98 file back on its own terms (not through the writer's code).
struct S98File {
  Bytes Raw;
  std::uint32_t DeviceCount = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Devices;  // type, clock of the four entries
  std::vector<S98Write> Writes;
  bool EndsWithEndMark = false;

  static S98File Parse(const Bytes& d) {
    S98File f;
    f.Raw = d;
    if (d.size() < 0x61) throw std::runtime_error("S98 file shorter than its header");
    if (std::string(d.begin(), d.begin() + 4) != "S983") throw std::runtime_error("not S983");
    f.DeviceCount = GetLe32(d, 0x1C);
    for (std::size_t k = 0; k < 4; ++k) f.Devices.emplace_back(GetLe32(d, 0x20 + 16 * k), GetLe32(d, 0x24 + 16 * k));
    std::size_t p = GetLe32(d, 0x14);
    std::uint32_t time = 0;
    while (p < d.size()) {
      const std::uint8_t c = d[p++];
      if (c < 0x80) {
        if (p + 2 > d.size()) throw std::runtime_error("cut-off write");
        f.Writes.push_back({time, c, d[p], d[p + 1]});
        p += 2;
      } else if (c == 0xFF) {
        time += 1;
      } else if (c == 0xFE) {
        std::uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
          const std::uint8_t b = d.at(p++);
          v |= std::uint32_t(b & 0x7F) << shift;
          if (!(b & 0x80)) break;
        }
        time += v + 2;
      } else if (c == 0xFD) {
        f.EndsWithEndMark = p == d.size();
        break;
      } else {
        throw std::runtime_error("bad S98 command byte");
      }
    }
    return f;
  }
};

inline Bytes ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + p.string());
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
inline void WriteAll(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A fresh folder per test, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir;
  void SetUp() override {
    std::random_device rd;
    Dir = std::filesystem::temp_directory_path() / ("pellion_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};
