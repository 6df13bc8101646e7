// A fresh converter and one chip model, for register-level tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "midi/StateConv.hpp"
#include "chips/SndBase.hpp"
#include "support/StatePrint.hpp"

template <class Model>
class ModelTest : public ::testing::Test {
 protected:
  orvelant::TStateConv Conv;
  std::optional<Model> Chip;

  // A fresh converter and a freshly constructed model; table-driven tests call it per case.
  void SetUp() override {
    Conv = orvelant::TStateConv{};
    Conv.Reset(500000);
    Chip.emplace();
  }
  void Write(std::uint8_t addr, std::uint8_t data, std::uint8_t port = 0) {
    Chip->WriteRegister(Conv, port, addr, data);
  }
  orvelant::ChannelState& Rec(int midiChannel) { return Conv.Current.Write(std::size_t(midiChannel)); }
  // What the converter does to the one-wait flags after an emission.
  void ClearFlags() {
    for (auto& r : Conv.Current.WriteAll()) {
      r.Retrigger = 0;
      r.ProgramPending = 0;
    }
    for (auto& s : Conv.Rhythm) s.KeyOnPending = 0;
  }
};
