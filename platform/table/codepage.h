// Code pages of the DBF header's language driver byte, and conversion between
// a table's 8-bit text and UTF-8.
#pragma once

#include <array>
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

// UPPER() over a table's text: the capital of each byte. A table whose mark
// names no code page (0, as other xBase programs leave it, or a mark unknown
// here) raises a to z alone; one whose mark names a code page raises every
// small letter of that page whose capital the page holds too (so "\xDF" and
// the micro sign of Windows-1252 stay as they are).
using CaseTable = std::array<unsigned char, 256>;
const CaseTable& upperCaseTable(uint8_t mark);

}  // namespace plotkit::table
