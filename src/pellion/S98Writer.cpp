#include "pellion/S98Writer.hpp"

#include "s98/Files.hpp"

s98::Bytes TS98Writer::Build() {
  // 1. The first write follows the header at once: silence before it is not kept.
  // 2. Every later write waits for the syncs since the one before.
  for (std::size_t i = 0; i < List.size(); ++i)
    List[i].Delta = i == 0 ? 0 : std::int32_t(List[i].Time - List[i - 1].Time);

  // 3. Header image, then wait + three bytes per write, then the end mark.
  s98::Bytes out(Header.begin(), Header.end());
  out.reserve(Header.size() + List.size() * 5 + 1);
  for (const TS98Event& e : List) {
    WriteWait(out, e.Delta);
    out.push_back(e.Command);
    out.push_back(e.Register);
    out.push_back(e.Value);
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
