// The run time's conversion of text to a whole number.
#pragma once

#include <QString>
#include <cstdint>

namespace plotkit {

// Leading blanks, an optional sign, then decimal digits (or '$' and
// hexadecimal digits), and nothing after them; a signed 32-bit result.
// Anything else: EConvertError "'%s' is not a valid integer value" (the
// text in place of %s).
int32_t TextToInteger(const QString& text);

}  // namespace plotkit
