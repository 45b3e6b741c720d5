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

}  // namespace
}  // namespace plotkit::table
