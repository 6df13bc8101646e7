// Builds small S98 files for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "s98/S98.hpp"

// Collects devices and commands through chained calls; Build then lays out the header, the device
// table and the commands in that order. Nothing is checked, so tests can also describe malformed
// files.
struct S98Builder {
  // The character, not the number: the header stores the digit's ASCII code.
  char Version = '3';
  std::uint32_t TimerNumerator = 0;
  std::uint32_t TimerDenominator = 0;
  std::uint32_t TagOffset = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Devices;  // type, clock
  s98::Bytes Commands;

  S98Builder& Device(std::uint32_t type, std::uint32_t clock = 0) {
    Devices.emplace_back(type, clock);
    return *this;
  }
  S98Builder& Write(int device, int port, std::uint8_t addr, std::uint8_t data) {
    // The command byte numbers the ports of all devices in one row: device 1, port 1 becomes 3.
    Commands.insert(Commands.end(), {std::uint8_t(device * 2 + port), addr, data});
    return *this;
  }
  // A wait of n syncs: 0xFF for one, 0xFE with a variable-length n - 2 otherwise.
  S98Builder& Wait(std::uint32_t n = 1) {
    // Adds nothing for 0, where the unsigned n - 2 below would wrap round.
    if (n == 0) return *this;
    if (n == 1) {
      Commands.push_back(0xFF);
    } else {
      Commands.push_back(0xFE);
      // A wait of 5 syncs is written as 0xFE followed by 3.
      s98::WriteVarLen(Commands, n - 2);
    }
    return *this;
  }
  S98Builder& Raw(std::initializer_list<std::uint8_t> bytes) {
    Commands.insert(Commands.end(), bytes);
    return *this;
  }
  S98Builder& Fill(std::size_t n, std::uint8_t byte) {
    Commands.insert(Commands.end(), n, byte);
    return *this;
  }
  S98Builder& End() {
    Commands.push_back(0xFD);
    return *this;
  }

  s98::Bytes Build() const {
    // The commands start right behind the device table, so this one value is both the size of the
    // first part and the dump offset in the header.
    const std::size_t dump = s98::kHeaderSize + Devices.size() * s98::kDeviceEntrySize;
    s98::Bytes out(dump);
    s98::Header h;
    h.Magic = {'S', '9', '8'};
    h.Version = std::uint8_t(Version);
    h.TimerNumerator = TimerNumerator;
    h.TimerDenominator = TimerDenominator;
    // Stored as given: Build appends no tag text, so a test that sets the offset must supply the
    // bytes itself.
    h.TagOffset = TagOffset;
    h.DumpOffset = std::uint32_t(dump);
    h.DeviceCount = std::uint32_t(Devices.size());
    s98::WriteHeader(out.data(), h);
    for (std::size_t k = 0; k < Devices.size(); ++k)
      s98::WriteDeviceEntry(out.data() + s98::kHeaderSize + k * s98::kDeviceEntrySize,
                            {Devices[k].first, Devices[k].second, 0, 0});
    // No end mark is added here; a log has one only if End() or Raw() put it in Commands.
    out.insert(out.end(), Commands.begin(), Commands.end());
    return out;
  }

  std::string Save(const std::filesystem::path& path) const { return SaveBytes(path, Build()); }

  // Takes finished bytes, so a test can alter or cut a built image before saving it.
  static std::string SaveBytes(const std::filesystem::path& path, const s98::Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
  }
};
