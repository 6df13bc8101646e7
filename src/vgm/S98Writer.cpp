#include "vgm/S98Writer.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/Files.hpp"

namespace pellion {

void TS98Writer::AddEvent(const TS98Event& event) {
  // Every write waits for the syncs since the one before, the first for those since the
  // start: the silence before it is part of the song.
  WaitUntil(event.Time);
  Body.insert(Body.end(), {event.Command, event.Register, event.Value});
  ++Added;
  CheckSize();
}

void TS98Writer::MarkLoop(std::uint32_t time) {
  WaitUntil(time);
  CheckSize();
  LoopAt = Body.size();
}

void TS98Writer::EndAt(std::uint32_t time) {
  WaitUntil(time);
  CheckSize();
}

void TS98Writer::WaitUntil(std::uint32_t time) {
  if (time <= LastTime) return;
  WriteWait(Body, std::int32_t(time - LastTime));
  LastTime = time;
}

TS98Event TS98Writer::Events(std::size_t index) const {
  if (index >= Added) throw std::out_of_range("S98 event index out of range");
  TS98Event e;
  std::size_t pos = kHeaderImageSize;
  for (std::size_t i = 0;; ++i) {
    std::int32_t wait = 0;
    // A loop point splits a wait in two.
    for (;;) {
      if (Body[pos] == s98::kCmdWait1) {
        wait += 1;
        ++pos;
      } else if (Body[pos] == s98::kCmdWaitN) {
        std::uint32_t v = 0;
        ++pos;
        s98::ReadVarLen(Body, pos, v);
        wait += std::int32_t(v + 2);
      } else {
        break;
      }
    }
    e.Time += std::uint32_t(wait);
    e.Delta = wait;
    if (i == index) {
      e.Command = Body[pos];
      e.Register = Body[pos + 1];
      e.Value = Body[pos + 2];
      return e;
    }
    pos += 3;
  }
}

s98::Bytes TS98Writer::Build() const& { return TS98Writer(*this).Build(); }

s98::Bytes TS98Writer::Build() && {
  // 3. Header image, then the waits and writes, then the end mark.
  s98::Bytes out = std::move(Body);
  // The room in front fits the header unless it grew past four devices.
  if (Header.size() >= kHeaderImageSize)
    out.insert(out.begin(), Header.size() - kHeaderImageSize, 0);
  else
    out.erase(out.begin(), out.begin() + std::ptrdiff_t(kHeaderImageSize - Header.size()));
  std::copy(Header.begin(), Header.end(), out.begin());
  if (LoopAt != 0) s98::PutLE32(out.data() + 0x18, std::uint32_t(LoopAt + Header.size() - kHeaderImageSize));
  out.reserve(out.size() + 1 + Trailer.size());
  out.push_back(s98::kCmdEnd);
  // 4. A tag follows the end mark, and the tag offset (0x10) points at it.
  if (!Trailer.empty()) {
    s98::PutLE32(out.data() + 0x10, std::uint32_t(out.size()));
    out.insert(out.end(), Trailer.begin(), Trailer.end());
  }
  return out;
}

void TS98Writer::SaveToFile(const std::string& fileName) {
  // 5. One piece, through a temporary file.
  base::SaveFileAtomic(fileName, Build());
}

void TS98Writer::WriteWait(s98::Bytes& out, std::int32_t d) {
  if (d <= 0) return;
  if (d == 1) {
    out.push_back(s98::kCmdWait1);
    return;
  }
  out.push_back(s98::kCmdWaitN);
  s98::WriteVarLen(out, std::uint32_t(d) - 2);
}

}  // namespace pellion
