#include "table/codepage.h"

#include <gtest/gtest.h>

namespace plotkit::table {
namespace {

TEST(CodePage, MarksNameTheirCodePages) {
  const std::pair<uint8_t, int> cases[] = {
      {0x00, 1252}, {0x03, 1252}, {0x01, 437},  {0x02, 850},  {0x64, 852},  {0x65, 866},
      {0x7D, 1255}, {0x7E, 1256}, {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253}, {0xCA, 1254},
      // dBASE-style language drivers naming the same pages
      {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x1B, 437},  {0x0F, 437},  {0x10, 850},
      {0x37, 850},  {0x1F, 852},  {0x23, 852},  {0x26, 866},
  };
  for (auto [mark, cp] : cases) EXPECT_EQ(codePageOfMark(mark), cp) << int(mark);
  EXPECT_EQ(codePageOfMark(0x42), 0);
}

struct Conversion {
  int codePage;
  std::string bytes;
  std::string utf8;
};

TEST(CodePage, ConvertsBothWays) {
  const Conversion cases[] = {
      {1252, "caf\xE9", "caf\xC3\xA9"},                 // é
      {1252, "\x80 5", "\xE2\x82\xAC 5"},               // euro sign
      {1252, "\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {437, "\x82t\x82", "\xC3\xA9t\xC3\xA9"},          // é
      {437, "\xB0\xDB", "\xE2\x96\x91\xE2\x96\x88"},    // light shade, full block
      {850, "\xD5", "\xC4\xB1"},                        // dotless i
      {850, "\x9B", "\xC3\xB8"},                        // ø
      {1251, "\xC0\xFF", "\xD0\x90\xD1\x8F"},           // А я
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toUtf8(c.bytes, c.codePage), c.utf8) << c.codePage;
    EXPECT_EQ(fromUtf8(c.utf8, c.codePage), c.bytes) << c.codePage;
  }
}

TEST(CodePage, EveryByteOfTheFullTablesRoundTrips) {
  for (int cp : {1252, 437, 850}) {
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      EXPECT_EQ(fromUtf8(toUtf8(one, cp), cp), one) << cp << " byte " << b;
    }
  }
}

TEST(CodePage, RefusesWhatTheCodePageCannotHold) {
  EXPECT_EQ(fromUtf8("\xE2\x82\xAC", 437), std::nullopt);   // euro sign
  EXPECT_EQ(fromUtf8("\xD0\x90", 1252), std::nullopt);      // Cyrillic А
  EXPECT_EQ(fromUtf8("\xF0\x9F\x8E\xAC", 1252), std::nullopt);  // emoji
  EXPECT_EQ(fromUtf8("ab\xC3", 1252), std::nullopt);        // cut sequence
  EXPECT_EQ(fromUtf8("\xC0\xAF", 1252), std::nullopt);      // overlong
  EXPECT_EQ(fromUtf8("plain", 437), "plain");
}

// UPPER(): a to z alone without a mark; the small letters of the declared
// page otherwise. The pairs come from the code pages' charts.
TEST(CodePage, UpperRaisesTheLettersOfTheDeclaredPage) {
  for (uint8_t mark : {uint8_t{0x00}, uint8_t{0x42}}) {  // none, and one not known here
    const CaseTable& upper = upperCaseTable(mark);
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(upper[b], b >= 'a' && b <= 'z' ? b - 32 : b) << "mark " << int(mark) << " byte " << b;
    }
  }

  // Windows-1252, whole: a to z, the accented letters, and the four capitals
  // outside the Latin-1 rows; sharp s, micro, f-hook, ordinals and signs stay.
  CaseTable expected{};
  for (int b = 0; b < 256; ++b) expected[b] = static_cast<unsigned char>(b);
  for (int b = 'a'; b <= 'z'; ++b) expected[b] = static_cast<unsigned char>(b - 32);
  for (int b = 0xE0; b <= 0xFE; ++b) {
    if (b != 0xF7) expected[b] = static_cast<unsigned char>(b - 32);
  }
  expected[0x9A] = 0x8A;  // s caron
  expected[0x9C] = 0x8C;  // oe
  expected[0x9E] = 0x8E;  // z caron
  expected[0xFF] = 0x9F;  // y diaeresis
  const CaseTable& ansi = upperCaseTable(0x03);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(ansi[b], expected[b]) << "Windows-1252 byte " << b;
  EXPECT_EQ(&upperCaseTable(0x57), &ansi);

  struct Letter {
    uint8_t mark;
    unsigned char small, capital;
  };
  const Letter letters[] = {
      {0x01, 0x81, 0x9A}, {0x01, 0x82, 0x90}, {0x01, 0x87, 0x80}, {0x01, 0xA4, 0xA5},  // 437: ü é ç ñ
      {0x01, 0xE5, 0xE4},                                                            // 437: sigma
      {0x01, 0xA0, 0xA0}, {0x01, 0xE1, 0xE1},  // 437: á (no capital there), sharp s
      {0x02, 0xA0, 0xB5}, {0x02, 0x9B, 0x9D}, {0x02, 0xD5, 'I'}, {0x02, 0xE6, 0xE6},  // 850: á ø ı µ
      {0xC8, 0xB3, 0xA3}, {0xC8, 0xB9, 0xA5}, {0xC8, 0x9A, 0x8A},                    // 1250: ł ą š
      {0xC9, 0xE0, 0xC0}, {0xC9, 0xFF, 0xDF}, {0xC9, 0x83, 0x81}, {0xC9, 0xB8, 0xA8},  // 1251: а я ѓ ё
      {0xCB, 0xF2, 0xD3}, {0xCB, 0xDC, 0xA2}, {0xCB, 0xB5, 0xCC}, {0xCB, 0xC0, 0xC0},  // 1253: ς ά µ ΐ
      {0x65, 0xA0, 0x80}, {0x65, 0xF1, 0xF0},                                        // 866: а ё
  };
  for (const auto& l : letters) {
    EXPECT_EQ(upperCaseTable(l.mark)[l.small], l.capital) << "mark " << int(l.mark) << " byte " << int(l.small);
  }
}

}  // namespace
}  // namespace plotkit::table
