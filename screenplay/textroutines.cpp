#include "screenplay/textroutines.h"

namespace plotkit {

QString StripChar(const QString& text, QChar ch) {
  constexpr qsizetype kMaxLength = 50;
  QString out;
  out.reserve(std::min(text.size(), kMaxLength));
  for (const QChar c : text) {
    if (c == ch) continue;
    if (out.size() == kMaxLength) break;
    out += c;
  }
  return out;
}

const QChar* SkipLineBreaks(const QChar* position) {
  if (position == nullptr) return nullptr;
  while (*position == u'\r' || *position == u'\n') ++position;
  return position;
}

}  // namespace plotkit
