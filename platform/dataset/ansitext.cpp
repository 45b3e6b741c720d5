#include "dataset/ansitext.h"

#include <array>
#include <string>

#include "table/codepage.h"

namespace plotkit {

namespace {

// The characters of the bytes 0x80 to 0xFF.
std::array<char16_t, 128> MakeUpperHalf() {
  std::array<char16_t, 128> upper{};
  for (int i = 0; i < 128; ++i) {
    const char byte = static_cast<char>(0x80 + i);
    const std::string utf8 = table::toUtf8(std::string_view(&byte, 1), 1252);
    // Every such character lies below U+10000: two or three UTF-8 bytes.
    const auto b = [&](size_t k) { return static_cast<char16_t>(static_cast<unsigned char>(utf8[k])); };
    upper[i] = utf8.size() == 2 ? static_cast<char16_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F))
                                : static_cast<char16_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
  }
  return upper;
}

}  // namespace

int AnsiByte(char16_t unit) {
  static const std::array<char16_t, 128> upper = MakeUpperHalf();
  if (unit < 0x80) return unit;
  // Most of the upper half is the code point of the same value.
  if (unit <= 0xFF && upper[unit - 0x80] == unit) return unit;
  for (int i = 0; i < 128; ++i)
    if (upper[i] == unit) return 0x80 + i;
  return -1;
}

}  // namespace plotkit
