#include "s98/S98Tag.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iconv.h>

namespace s98 {

namespace {

// "[S98]" opens a version-3 tag; EF BB BF marks its text as UTF-8.
static constexpr std::uint8_t kTagMagic[] = {'[', 'S', '9', '8', ']'};
static constexpr std::uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr std::uint8_t kLineEnd = 0x0A;
constexpr std::uint8_t kTagEnd = 0x00;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Shift-JIS text (as Windows writes it, CP932) in UTF-8; false when the bytes are not
// Shift-JIS.
bool ShiftJisToUtf8(const std::string& in, std::string& out) {
  const iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == iconv_t(-1)) return false;
  std::string result(in.size() * 3 + 4, '\0');  // a CP932 byte gives at most 3 bytes of UTF-8
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = result.data();
  std::size_t dstLeft = result.size();
  const bool ok = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft) != std::size_t(-1) && srcLeft == 0;
  ::iconv_close(cd);
  if (!ok) return false;
  result.resize(result.size() - dstLeft);
  out = std::move(result);
  return true;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = std::uint8_t(s[i]);
    std::size_t n;
    char32_t cp, min;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto c = std::uint8_t(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string MendUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = std::uint8_t(s[i]);
    // The continuation bytes a lead byte takes, and the range of the first one (which
    // rules out overlong forms, surrogates and code points past U+10FFFF).
    std::size_t n = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF)
      n = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      n = 2, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4)
      n = 3, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    std::size_t k = 1;  // bytes of a well-formed prefix
    for (; n > 0 && k <= n && i + k < s.size(); ++k) {
      const auto c = std::uint8_t(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
    }
    if (n > 0 && k == n + 1) {
      out.append(s, i, k);
    } else {
      AppendUtf8(out, 0xFFFD);  // one for the longest prefix that could have begun a character
    }
    i += k;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

Bytes BuildTag(const TagFields& fields) {
  Bytes out;
  out.reserve(64);
  out.insert(out.end(), std::begin(kTagMagic), std::end(kTagMagic));
  out.insert(out.end(), std::begin(kUtf8Bom), std::end(kUtf8Bom));
  for (const auto& [key, value] : fields) {
    if (value.empty()) continue;
    out.insert(out.end(), key.begin(), key.end());
    out.push_back('=');
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;  // CR LF: one break
      out.push_back(c == '\r' || c == '\n' || c == '\0' ? std::uint8_t(' ') : std::uint8_t(c));
    }
    out.push_back(kLineEnd);
  }
  out.push_back(kTagEnd);
  return out;
}

bool ReadTag(ByteView file, TagFields& fields) {
  fields.clear();
  if (file.size() < kHeaderSize) return false;
  const Header h = ReadHeader(file);
  if (std::memcmp(h.Magic.data(), "S98", 3) != 0 || h.Version != '3') return false;
  return ReadTagAt(file, h.TagOffset, fields);
}

bool ReadTagAt(ByteView file, std::size_t pos, TagFields& fields, std::vector<std::string>* unreadable,
               std::vector<std::string>* mended) {
  fields.clear();
  if (pos == 0 || pos > file.size() || file.size() - pos < sizeof kTagMagic) return false;
  if (!std::equal(std::begin(kTagMagic), std::end(kTagMagic), file.begin() + long(pos))) return false;
  pos += sizeof kTagMagic;
  const bool utf8 = file.size() - pos >= sizeof kUtf8Bom &&
                    std::equal(std::begin(kUtf8Bom), std::end(kUtf8Bom), file.begin() + long(pos));
  if (utf8) pos += sizeof kUtf8Bom;

  // Lines up to the closing 0x00 (or the end of the file); a line without '=' is skipped.
  while (pos < file.size() && file[pos] != kTagEnd) {
    std::size_t end = pos;
    while (end < file.size() && file[end] != kLineEnd && file[end] != kTagEnd) ++end;
    std::string line(file.begin() + long(pos), file.begin() + long(end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end < file.size() && file[end] == kLineEnd ? end + 1 : end;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string value = line.substr(eq + 1);
    // Marked as UTF-8 but not: what does not decode becomes U+FFFD.
    if (utf8 && !IsUtf8(value)) {
      value = MendUtf8(value);
      if (mended != nullptr) mended->push_back(Lower(line.substr(0, eq)));
    }
    // Without the mark the text is Shift-JIS, unless it reads as UTF-8 (plain ASCII does).
    if (!utf8 && !IsUtf8(value) && !ShiftJisToUtf8(std::string(value), value)) {
      if (unreadable != nullptr) unreadable->push_back(Lower(line.substr(0, eq)));
      continue;
    }
    fields.emplace_back(Lower(line.substr(0, eq)), std::move(value));
  }
  return true;
}

std::string TagValue(const TagFields& fields, const std::string& key) {
  const std::string k = Lower(key);
  for (const auto& [name, value] : fields)
    if (name == k) return value;
  return "";
}

}  // namespace s98
