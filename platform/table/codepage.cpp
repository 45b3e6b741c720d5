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

// The simple capital of a small letter among those the 8-bit pages hold
// (Latin-1, Latin Extended-A, Greek, Cyrillic); other code points as they are.
constexpr uint32_t capitalOf(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp == 0xB5) return 0x39C;  // micro sign: Greek capital mu
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp == 0x131) return 'I';  // dotless i
  // Latin Extended-A: pairs, the capital first, except in the two runs where
  // the small letter comes first.
  if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return cp % 2 ? cp - 1 : cp;
  if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 ? cp : cp - 1;
  if (cp == 0x192) return 0x191;
  if (cp == 0x3AC) return 0x386;
  if (cp >= 0x3AD && cp <= 0x3AF) return cp - 0x25;
  if (cp == 0x3C2) return 0x3A3;  // final sigma
  if (cp >= 0x3B1 && cp <= 0x3CB) return cp - 0x20;
  if (cp == 0x3CC) return 0x38C;
  if (cp == 0x3CD || cp == 0x3CE) return cp - 0x3F;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  if (cp == 0x491) return 0x490;
  return cp;
}

constexpr CaseTable asciiUpper() {
  CaseTable t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
  return t;
}

constexpr CaseTable upperOfPage(const detail::CodePageTable& page) {
  CaseTable t = asciiUpper();
  for (int b = 0x80; b < 0x100; ++b) {
    const uint32_t capital = capitalOf(page.upper[b - 0x80]);
    if (capital == page.upper[b - 0x80]) continue;
    if (capital < 0x80) t[b] = static_cast<unsigned char>(capital);
    for (int k = 0; k < 128; ++k) {
      if (page.upper[k] == capital) t[b] = static_cast<unsigned char>(0x80 + k);
    }
  }
  return t;
}

}  // namespace

const CaseTable& upperCaseTable(uint8_t mark) {
  // Made by the compiler: the first open of a table in a process would
  // otherwise pay for working out every page's capitals.
  static constexpr CaseTable ascii = asciiUpper();
  static constexpr auto pages = [] {
    std::array<CaseTable, std::size(detail::kCodePageTables)> all{};
    for (size_t i = 0; i < all.size(); ++i) all[i] = upperOfPage(detail::kCodePageTables[i]);
    return all;
  }();
  const int codePage = mark == 0 ? 0 : codePageOfMark(mark);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (detail::kCodePageTables[i].codePage == codePage) return pages[i];
  }
  return ascii;
}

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
