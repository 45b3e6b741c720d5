// The ANSI code page's bytes for the program's Unicode text.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "dataset/ansitext.h"
#include "table/codepage.h"

namespace plotkit::testing {
namespace {

TEST(AnsiText, EveryByteThatATableReadsComesBackAsThatByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const QString text = QString::fromStdString(table::toUtf8(std::string_view(&c, 1), 1252));
    ASSERT_EQ(text.size(), 1) << byte;
    EXPECT_EQ(AnsiByte(text[0].unicode()), byte) << byte;
  }
}

TEST(AnsiText, CharactersBeyondTheCodePageHaveNoByte) {
  const struct {
    char16_t unit;
    int byte;
  } cases[] = {
      {u'A', 'A'},     {0x00E9, 0xE9},  {0x00A9, 0xA9}, {0x20AC, 0x80}, {0x0152, 0x8C},
      {0x2019, 0x92},  {0x0080, -1},    {0x0100, -1},   {0x0142, -1},   {0x2603, -1},
      {0xD83D, -1},    {0xDE00, -1},    {0xFFFD, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiByte(c.unit), c.byte) << std::hex << int(c.unit);
}

}  // namespace
}  // namespace plotkit::testing
