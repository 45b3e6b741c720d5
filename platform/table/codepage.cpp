#include "table/codepage.h"

#include "table/codepage_tables.h"

namespace plotkit::table {

namespace {

const detail::CodePageTable* tableOf(int codePage) {
  for (const auto& t : detail::kCodePageTables) {
    if (t.codePage == codePage) return &t;
  }
  return nullptr;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. nullopt for a malformed,
// overlong or surrogate sequence.
std::optional<uint32_t> nextCodePoint(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  uint32_t cp;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - i <= static_cast<size_t>(extra)) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

}  // namespace

int codePageOfMark(uint8_t mark) {
  switch (mark) {
    case 0x00:
    case 0x03:
    case 0x57:  // the current ANSI code page: Windows-1252 here
    case 0x58:  // Western European ANSI
    case 0x59:  // Spanish ANSI
      return 1252;
    case 0x01:
    case 0x09:  // Dutch, Finnish, French, German, Italian, Swedish, Spanish,
    case 0x0B:  // British and US OEM
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
      return 437;
    case 0x02:
    case 0x0A:  // Dutch, French, German, Italian, Spanish, Swedish, British,
    case 0x0E:  // Portuguese and US OEM on the multilingual page
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
      return 850;
    case 0x64:
    case 0x1F:  // Czech, Hungarian, Polish and Romanian OEM
    case 0x22:
    case 0x23:
    case 0x40:
      return 852;
    case 0x65:
    case 0x26:  // Russian OEM
      return 866;
    case 0x7D:
      return 1255;
    case 0x7E:
      return 1256;
    case 0xC8:
      return 1250;
    case 0xC9:
      return 1251;
    case 0xCA:
      return 1254;
    case 0xCB:
      return 1253;
    default:
      return 0;
  }
}

std::string toUtf8(std::string_view bytes, int codePage) {
  const auto* t = tableOf(codePage);
  if (!t) t = tableOf(1252);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      appendUtf8(out, t->upper[b - 0x80]);
    }
  }
  return out;
}

std::optional<std::string> fromUtf8(std::string_view utf8, int codePage) {
  const auto* t = tableOf(codePage);
  if (!t) t = tableOf(1252);
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto cp = nextCodePoint(utf8, i);
    if (!cp) return std::nullopt;
    if (*cp < 0x80) {
      out += static_cast<char>(*cp);
      continue;
    }
    int found = -1;
    for (int k = 0; k < 128; ++k) {
      if (t->upper[k] == *cp) {
        found = k;
        break;
      }
    }
    if (found < 0) return std::nullopt;
    out += static_cast<char>(0x80 + found);
  }
  return out;
}

}  // namespace plotkit::table
