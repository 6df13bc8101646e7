#include "pellion/S98Writer.hpp"

#include "s98/Files.hpp"

namespace {

// Bytes of a wait's variable-length number: seven bits each.
std::size_t VarLenSize(std::uint32_t v) {
  std::size_t n = 1;
  while (v >>= 7) ++n;
  return n;
}

}  // namespace

TS98Event TS98Writer::Events(std::size_t index) const {
  const Stored& e = List.at(index);
  TS98Event out;
  out.Time = e.Time;
  out.Delta = index == 0 ? 0 : std::int32_t(e.Time - List[index - 1].Time);
  out.Command = e.Command;
  out.Register = e.Register;
  out.Value = e.Value;
  return out;
}

s98::Bytes TS98Writer::Build() {
  // 1. The first write follows the header at once: silence before it is not kept.
  // 2. Every later write waits for the syncs since the one before.
  // 3. Header image, then wait + three bytes per write, then the end mark (sized exactly first).
  std::size_t size = Header.size() + 1 + Trailer.size();
  std::uint32_t previous = List.empty() ? 0 : List.front().Time;
  for (const Stored& e : List) {
    const auto d = std::int32_t(e.Time - previous);
    size += 3 + (d <= 0 ? 0 : d == 1 ? 1 : 1 + VarLenSize(std::uint32_t(d) - 2));
    previous = e.Time;
  }
  s98::Bytes out;
  out.reserve(size);
  out.insert(out.end(), Header.begin(), Header.end());
  previous = List.empty() ? 0 : List.front().Time;
  for (const Stored& e : List) {
    WriteWait(out, std::int32_t(e.Time - previous));
    out.insert(out.end(), {e.Command, e.Register, e.Value});
    previous = e.Time;
  }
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
  s98::SaveFileAtomic(fileName, Build());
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
