// The RTF of the title page and of scene blocks, built from plain texts.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "screenplay/screenplaywriter.h"
#include "screenplay/textroutines.h"
#include "scene_cases.h"

namespace plotkit::testing {
namespace {

// The block of one scene, not the first of its story.
std::string SceneBlock(const QString& location, const QString& text) {
  TScreenplayWriter writer;
  writer.BuildScene(location, text.isNull() ? nullptr : text.constData());
  return std::string(writer.Block());
}

TEST(SceneBlock, TheSceneTextLanguage) {
  for (const SceneCase& c : SceneCases()) {
    EXPECT_EQ(SceneBlock(c.location, c.text), c.block) << c.what << ": " << Shown(c.text);
  }
}

TEST(SceneBlock, LongLinesCuesAndBlocksAreWrittenWhole) {
  // Beyond a 50000-byte block, a 32767-character line and a 51-character cue.
  const QString action(40000, u'a');
  const QString cue = QString(60, u'b') + QStringLiteral(" (cont'd)");
  const QString dialogue(33000, u'c');
  const QString text = action + "\r\n\t" + cue + "\r\n" + dialogue;
  const std::string expected = "X\\par \\par " + std::string(40000, 'a') + "\\par \\par " +
                               Cue(std::string(60, 'B') + " (Cont.)", std::string(33000, 'c'));
  EXPECT_EQ(SceneBlock("x", text), expected);
}

TEST(TitlePage, MissingKeysLeaveTheirPlacesEmpty) {
  TScreenplayWriter writer;
  writer.BuildTitlePage({.StoryName = "", .Year = 2024});
  const std::string pars13 = R"(\par \par \par \par \par \par \par \par \par \par \par \par \par )";
  const std::string pars21 = pars13 + R"(\par \par \par \par \par \par \par \par )";
  EXPECT_EQ(writer.Block(),
            R"({\rtf1\ansi\margl2160\margr1440 \sectd \pgnx1710\pgny720\linemod0\cols1 \titlepg \keep \pard\plain )" +
                pars13 + R"(\qc \par \par by \par \par \par \pard )" + pars21 +
                "\\pard\\plain \\s243\\li720\\tx5040\\tqr\\tx8640 \xA9 2024\\tab \\par \\tab \\par \\tab "
                R"(\pard\plain \s243\li720\tx5040\tqr\tx8640 \par \pard \page )");
}

// What follows the author's name on the title page, up to the 21 paragraphs.
std::string AfterAuthor(const QString& author) {
  TScreenplayWriter writer;
  writer.BuildTitlePage({.StoryName = "S", .Author = author, .Year = 2000});
  const std::string page(writer.Block());
  const std::string before = R"(\qc S\par \par by \par \par )";
  const size_t start = page.find(before) + before.size();
  const size_t end = page.find(R"(\par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \pard\plain)");
  return page.substr(start, end - start);
}

TEST(TitlePage, TheAuthorsNameAndWhatFollowsItHoldAtMost255Characters) {
  const struct {
    int length;
    std::string follows;
  } cases[] = {
      {0, R"(\par \pard )"}, {244, R"(\par \pard )"}, {245, R"(\par \pard)"},
      {250, R"(\par )"},     {254, R"(\)"},           {255, ""},
  };
  for (const auto& c : cases) {
    const QString author(c.length, u'w');
    EXPECT_EQ(AfterAuthor(author), std::string(c.length, 'w') + c.follows) << c.length;
  }
}

TEST(TitlePage, TextsKeepTheirCharacters) {
  TScreenplayWriter writer;
  writer.BuildTitlePage({.StoryName = u"d\u00e9j\u00e0 {vu} \\i"_qs,
                         .Author = u"Zo\u00eb \u0141uk"_qs,
                         .Street = "1 {Main}",
                         .CityStateZip = u"K\u00f8ge \u20ac"_qs,
                         .Phone = "\\b 5",
                         .Year = 987});
  const std::string page(writer.Block());
  EXPECT_NE(page.find("\\qc D\xE9J\xE0 {VU} \\I\\par \\par by "), std::string::npos) << page;
  EXPECT_NE(page.find("Zo\xEB \\u321?uk\\par \\pard "), std::string::npos) << page;
  EXPECT_NE(page.find("\xA9 0987\\tab 1 {Main}\\par \\tab K\xF8ge \x80\\par \\tab \\b 5\\pard"), std::string::npos)
      << page;
}

TEST(Screenplay, TheWorkedExample) {
  TScreenplayWriter writer;
  std::string file;
  const auto writeLine = [&](std::string_view line) {
    file += line;
    file += "\r\n";
  };
  writer.BuildTitlePage({.StoryName = "The Long Night",
                         .Author = "Ann Writer",
                         .Street = "12 Harbour Road",
                         .CityStateZip = "Dover, NH",
                         .Phone = "555 12 34",
                         .Year = 1997});
  writeLine(writer.Block());
  writer.EmptyBlock();
  writer.BeginScenes();
  const QString first = "Rain streaks the window.\r\n\r\n\tJOE \r\nCoffee. Black.\r\n";
  writer.BuildScene("int. diner - night", first.constData());
  writeLine(writer.Block());
  writer.EmptyBlock();
  const QString second = "He steps out.\r\n\tjoe (cont'd)\r\nWhere to now?";
  writer.BuildScene("ext. street - night", second.constData());
  writeLine(writer.Block());
  writer.EmptyBlock();
  writeLine(TScreenplayWriter::ClosingLine);

  EXPECT_EQ(file, kWorkedExample);
}

TEST(TextRoutines, TheProposedFileName) {
  const struct {
    QString story;
    QString proposed;
  } cases[] = {
      {"My Big Story", "MyBigSto.rtf"}, {"", ".rtf"},           {"    ", ".rtf"},
      {" a b c ", "abc.rtf"},            {"Abcdefgh", "Abcdefgh.rtf"}, {"Ab cd ef gh", "Abcdefgh.rtf"},
      {u"d\u00e9j\u00e0-vu.x/y"_qs, u"d\u00e9j\u00e0-vu..rtf"_qs}, {"ABCDEFGHIJ", "ABCDEFGH.rtf"},
  };
  for (const auto& c : cases) EXPECT_EQ(TScreenplayWriter::ProposedFileName(c.story), c.proposed) << c.story.toStdString();
}

TEST(TextRoutines, StripCharRemovesEveryOccurrenceAndKeepsAtMost50Characters) {
  EXPECT_EQ(StripChar(" My  Big Story ", u' '), "MyBigStory");
  EXPECT_EQ(StripChar("   ", u' '), "");
  EXPECT_EQ(StripChar(QString(30, u'a') + " " + QString(30, u'b'), u' '), QString(30, u'a') + QString(20, u'b'));
  EXPECT_EQ(SkipLineBreaks(nullptr), nullptr);
}

}  // namespace
}  // namespace plotkit::testing
