// String routines of the screenplay writer.
#pragma once

#include <QChar>
#include <QString>

#include "dataset/sysutils.h"  // AsciiUpperCase

namespace plotkit {

// The text without every occurrence of `ch`, at most its first 50 characters.
QString StripChar(const QString& text, QChar ch);

// Advances a position in a zero-terminated text over every CR and LF; stops
// at the terminator or at any other character. A null position stays null.
const QChar* SkipLineBreaks(const QChar* position);

}  // namespace plotkit
