// String routines of the run time.
#pragma once

#include <QString>

namespace plotkit {

// The text with the letters a to z raised to A to Z; every other character,
// accented letters among them, stays as it is.
inline QString AsciiUpperCase(QString text) {
  for (QChar& c : text) {
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - ('a' - 'A'));
  }
  return text;
}

}  // namespace plotkit
