#include "screenplay/screenplaywriter.h"

#include "dataset/ansitext.h"
#include "screenplay/textroutines.h"

namespace plotkit {

namespace {

// A title page or a scene block of ordinary size fits without the block
// growing; a larger one grows it.
constexpr size_t kBlockSize = 50000;
// Two pieces of the title page are each joined into one text of at most this
// many characters.
constexpr qsizetype kMaxJoined = 255;

constexpr std::string_view kTitleStart =
    "{\\rtf1\\ansi\\margl2160\\margr1440 \\sectd \\pgnx1710\\pgny720\\linemod0\\cols1 \\titlepg "
    "\\keep \\pard\\plain ";
constexpr std::string_view kPar = "\\par ";
constexpr char16_t kCopyright = 0x00A9;

// The end of the line that starts at `line`: the next CR, or the terminator.
const QChar* LineEnd(const QChar* line) {
  while (!line->isNull() && *line != u'\r') ++line;
  return line;
}

QString Joined(const QString& first, const QString& second) { return (first + second).left(kMaxJoined); }

}  // namespace

TScreenplayWriter::TScreenplayWriter() { block_.reserve(kBlockSize); }

QString TScreenplayWriter::ProposedFileName(const QString& storyName) {
  return StripChar(storyName, u' ').left(8) + QStringLiteral(".rtf");
}

void TScreenplayWriter::AppendText(QStringView text) {
  // One byte for each character the code page holds, an escape of up to
  // nine bytes for each other.
  size_t at = block_.size();
  block_.resize(at + static_cast<size_t>(text.size()));
  for (const QChar c : text) {
    const int byte = AnsiByte(c.unicode());
    if (byte >= 0) {
      block_[at++] = static_cast<char>(byte);
      continue;
    }
    const std::string escape = "\\u" + std::to_string(static_cast<int16_t>(c.unicode())) + "?";
    block_.resize(block_.size() + escape.size() - 1);
    block_.replace(at, escape.size(), escape);
    at += escape.size();
  }
}

void TScreenplayWriter::BuildTitlePage(const TTitlePage& page) {
  Append(kTitleStart);
  for (int i = 0; i < 13; ++i) Append(kPar);
  Append("\\qc ");
  AppendText(AsciiUpperCase(page.StoryName));
  Append("\\par \\par by \\par \\par ");
  AppendText(Joined(page.Author, QStringLiteral("\\par \\pard ")));
  for (int i = 0; i < 21; ++i) Append(kPar);
  const QString yearLine = QStringLiteral("\\pard\\plain \\s243\\li720\\tx5040\\tqr\\tx8640 ") +
                           QChar(kCopyright) + u' ' +
                           QStringLiteral("%1").arg(page.Year, 4, 10, QLatin1Char('0'));
  AppendText(Joined(yearLine, QStringLiteral("\\tab ")));
  AppendText(page.Street);
  Append("\\par \\tab ");
  AppendText(page.CityStateZip);
  Append("\\par \\tab ");
  AppendText(page.Phone);
  Append("\\pard\\plain \\s243\\li720\\tx5040\\tqr\\tx8640 ");
  Append("\\par \\pard ");
  Append("\\page ");
}

void TScreenplayWriter::BeginScenes() { Append("\\pard "); }

void TScreenplayWriter::AppendCue(QStringView cue) {
  static const QString kMark = QStringLiteral("(CONT");
  QString raised = AsciiUpperCase(cue.toString());
  const qsizetype mark = raised.indexOf(kMark);
  if (mark >= 0) {
    // Only what stands before the first mark, then the mark in its short form.
    raised.truncate(mark);
    raised += QStringLiteral("(Cont.)");
  }
  AppendText(raised);
}

void TScreenplayWriter::BuildScene(const QString& location, const QChar* text) {
  AppendText(AsciiUpperCase(location));
  Append("\\par \\par ");
  const QChar* line = SkipLineBreaks(text);
  while (line != nullptr && !line->isNull()) {
    const QChar* end = LineEnd(line);
    if (*line != u'\t') {
      // An action line.
      AppendText(QStringView(line, end));
      Append("\\par \\par ");
    } else if (line + 1 == end) {
      // A tab alone names no character: an empty paragraph.
      Append(kPar);
    } else {
      Append("\\li3600 ");
      AppendCue(QStringView(line + 1, end));
      Append("\\par \\pard \\li2160\\ri1440 ");
      // The dialogue: the next line that is not empty, whatever it holds.
      const QChar* dialogue = SkipLineBreaks(end);
      end = LineEnd(dialogue);
      AppendText(QStringView(dialogue, end));
      // A backslash and the letter n, not a line break.
      Append("\\par\\n\\pard ");
      Append(kPar);
    }
    line = SkipLineBreaks(end);
  }
}

}  // namespace plotkit
