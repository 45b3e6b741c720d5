// The RTF of a screenplay, built one block at a time: the title page, then one
// block for each scene, each written by the caller as one line of the file,
// then the closing line.
//
// Texts go into the RTF in the ANSI code page (Windows-1252) as they are:
// nothing is escaped, so a backslash or a brace in a text is RTF markup. A
// character that the code page cannot hold is written as an RTF Unicode
// escape (\uN? with N the signed 16-bit code unit), so that no name comes out
// with a question mark in place of a letter.
//
// The scene-text language: a text is a sequence of lines, each ended by CR
// (or by the end of the text); before each line every CR and LF is skipped,
// so empty lines carry nothing. A line that begins with a tab is a cue line:
// after the tab stands a character's name, maybe followed by a continuation
// mark that begins "(CONT" in any case. The next line that is not empty,
// whatever it holds, is that character's dialogue. A tab alone on a line
// (where no dialogue is due) is an empty paragraph. Every other line is an
// action line.
#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace plotkit {

// What the title page shows.
struct TTitlePage {
  QString StoryName{};
  QString Author{};
  QString Street{};
  QString CityStateZip{};
  QString Phone{};
  int Year = 0;
};

class TScreenplayWriter {
 public:
  TScreenplayWriter();

  // The block built so far: the text of one line of the file.
  std::string_view Block() const { return block_; }
  // Empties the block, keeping its storage for the next one.
  void EmptyBlock() { block_.clear(); }

  // Appends the title page.
  void BuildTitlePage(const TTitlePage& page);
  // Appends what stands before the first scene's block.
  void BeginScenes();
  // Appends one scene's block: its location as the heading, then its text, a
  // zero-terminated text (null for none) in the scene-text language.
  void BuildScene(const QString& location, const QChar* text);

  // The file name proposed for a story: its name without blanks, cut to 8
  // characters, then ".rtf".
  static QString ProposedFileName(const QString& storyName);

  // The file's last line.
  static constexpr std::string_view ClosingLine = "\\par }";

 private:
  void Append(std::string_view markup) { block_.append(markup); }
  // Appends a text in the ANSI code page.
  void AppendText(QStringView text);
  void AppendCue(QStringView cue);
  std::string block_;
};

}  // namespace plotkit
