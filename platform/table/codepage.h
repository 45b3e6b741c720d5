// Code pages of the DBF header's language driver byte, and conversion between
// a table's 8-bit text and UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plotkit::table {

// The code page a language-driver mark names: 1252 for 0x03 and for 0 (none
// named), 437 for 0x01, 850 for 0x02, ... 0 when the mark is unknown.
int codePageOfMark(uint8_t mark);

// 8-bit text of that code page to UTF-8. Every byte has a meaning.
std::string toUtf8(std::string_view bytes, int codePage);
// UTF-8 to that code page; nullopt when a character has no place in it (the
// caller refuses the value instead of storing it changed).
std::optional<std::string> fromUtf8(std::string_view utf8, int codePage);

}  // namespace plotkit::table
