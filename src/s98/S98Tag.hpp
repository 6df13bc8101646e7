// S98 version-3 song tag: names of the song, placed after the command stream.
//
// Tag layout (at the header's tag offset, which is also the end bound of the commands):
//   "[S98]"          5 bytes
//   EF BB BF         UTF-8 byte-order mark (without it the text is Shift-JIS)
//   key=value 0A     one line per field: title, game, system, artist, year, s98by, comment
//   ...
//   00               end of the tag
// Keys are matched without regard to case. Versions 1 and 2 may carry plain text after
// the header; that is not a tag.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "s98/S98.hpp"

namespace s98 {

// Fields of a tag in file order: key, value (UTF-8).
using TagFields = std::vector<std::pair<std::string, std::string>>;

// The whole tag: "[S98]", the byte-order mark, the lines and the closing 0x00. Empty values
// are left out; line breaks inside a value become spaces, so every field stays one line.
Bytes BuildTag(const TagFields& fields);

// Reads the tag of a version-3 S98 image: true when the tag offset points at "[S98]".
// Text without the byte-order mark is Shift-JIS, converted to UTF-8, unless it is valid
// UTF-8 already.
bool ReadTag(ByteView file, TagFields& fields);
// The same for a tag offset already read (View::TagOffset); the keys of values that are
// neither UTF-8 nor Shift-JIS, left out, go to unreadable when given, and those of values
// marked as UTF-8 that are not, with U+FFFD in place of what does not decode, to mended.
bool ReadTagAt(ByteView file, std::size_t offset, TagFields& fields, std::vector<std::string>* unreadable = nullptr,
               std::vector<std::string>* mended = nullptr);

// The text with U+FFFD in place of each longest run of bytes that does not decode as UTF-8
// (the maximal subparts: "\xE6\x9B" cut short is one, a lone continuation byte one).
std::string MendUtf8(const std::string& text);

// The value of a key (matched without regard to case), or "" when it is missing.
std::string TagValue(const TagFields& fields, const std::string& key);

// Appends code point cp as UTF-8 (1 to 4 bytes).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace s98
