#include "dataset/convert.h"

#include "dataset/exceptions.h"

namespace plotkit {

namespace {

int DigitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (base == 16 && u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (base == 16 && u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

}  // namespace

int32_t TextToInteger(const QString& text) {
  const auto invalid = [&text] {
    return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  };
  int i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == QLatin1Char('$')) {
    base = 16;
    ++i;
  }
  if (i >= text.size()) throw invalid();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) throw invalid();
    value = value * base + digit;
    if (value > (int64_t{1} << 32)) throw invalid();
  }
  if (negative) value = -value;
  // A hexadecimal number fills the 32 bits: $FFFFFFFF is -1.
  if (base == 16 && value > INT32_MAX && value <= UINT32_MAX)
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  if (value < INT32_MIN || value > INT32_MAX) throw invalid();
  return static_cast<int32_t>(value);
}

}  // namespace plotkit
