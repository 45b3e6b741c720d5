// File, Generate Screenplay over tables: the save dialog, the title page from
// the settings file, the walk of the current story's scenes through the scene
// window's text control, and the file's errors.
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

#include "dataset/textfile.h"
#include "forms/dialogs.h"
#include "program_fixture.h"
#include "scene_cases.h"
#include "screenplay/clock.h"
#include "story_tables.h"
#include "table/codepage.h"

namespace plotkit::testing {
namespace {

struct Scene {
  int number;
  QString location;
  QString text;
  int story = 1;
};

struct DialogSeen {
  QString proposed, filter, defaultExt, title;
};

class ScreenplayTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    CurrentDateHook = [this] { return today_; };
    TSaveDialog::ExecuteHook = [this](TSaveDialog& dialog) {
      seen_.push_back({dialog.FileName(), dialog.Filter(), dialog.DefaultExt(), dialog.Title()});
      if (chosen_.isEmpty()) return false;
      dialog.SetFileName(chosen_);
      return true;
    };
    chosen_ = QString::fromStdString((folder_ / "out.rtf").string());
  }

  void TearDown() override {
    CurrentDateHook = nullptr;
    TSaveDialog::ExecuteHook = nullptr;
    ProgramTest::TearDown();
  }

  // The four tables, the scenes table in the given code page, with the
  // stories (numbered from 1) and scenes given.
  void MakeStories(const std::vector<QString>& stories, const std::vector<Scene>& scenes, int codePage = 1252) {
    for (const TableSpec& layout : AllSpecs())
      if (layout.fileName != "SCENE.DBF") MakeTable(layout);
    const TableSpec layout = ScenesSpec();
    table::Table::create(layout.fileName, layout.fields, layout.tags, codePage == 1250 ? 0xC8 : 0x03);
    std::vector<Values> storyRecords;
    for (size_t i = 0; i < stories.size(); ++i)
      storyRecords.push_back({{"NAME", Bytes(stories[i], 1252)}, {"NUMBER", std::to_string(i + 1)}});
    AppendRecords("STORY.DBF", storyRecords);
    std::vector<Values> sceneRecords;
    for (const Scene& s : scenes)
      sceneRecords.push_back({{"NUMBER", std::to_string(s.number)},
                              {"LOCATION", Bytes(s.location, codePage)},
                              {"TEXT", Bytes(s.text, codePage)},
                              {"STORY", std::to_string(s.story)}});
    AppendRecords("SCENE.DBF", sceneRecords);
  }

  static std::string Bytes(const QString& text, int codePage) {
    const std::optional<std::string> bytes = table::fromUtf8(text.toStdString(), codePage);
    EXPECT_TRUE(bytes.has_value()) << text.toStdString();
    return bytes.value_or(std::string());
  }

  void StartOn(const QString& story) {
    WriteIni("[Settings]\nStory=" + story.toStdString() + "\n" + authorKeys_);
    StartUp();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    ASSERT_EQ(StoryForm->StoriesNAME->AsString(), story);
  }

  // File, Generate Screenplay, as the menu runs it.
  void Generate() { MainForm->GenerateScreenplay->Action()->trigger(); }

  std::string Output() const { return ReadFile(chosen_.toStdString()); }

  static std::string TitlePage(const std::string& upperName, const std::string& author,
                               const std::string& year, const std::string& street,
                               const std::string& city, const std::string& phone) {
    std::string pars13;
    for (int i = 0; i < 13; ++i) pars13 += "\\par ";
    std::string pars21;
    for (int i = 0; i < 21; ++i) pars21 += "\\par ";
    return "{\\rtf1\\ansi\\margl2160\\margr1440 \\sectd \\pgnx1710\\pgny720\\linemod0\\cols1 \\titlepg \\keep "
           "\\pard\\plain " + pars13 + "\\qc " + upperName + "\\par \\par by \\par \\par " + author +
           "\\par \\pard " + pars21 + "\\pard\\plain \\s243\\li720\\tx5040\\tqr\\tx8640 \xA9 " + year + "\\tab " +
           street + "\\par \\tab " + city + "\\par \\tab " + phone +
           "\\pard\\plain \\s243\\li720\\tx5040\\tqr\\tx8640 \\par \\pard \\page \r\n";
  }

  QDate today_{1997, 3, 14};
  QString chosen_;
  std::vector<DialogSeen> seen_;
  std::string authorKeys_ =
      "[Registration]\nAuthor=Ann Writer\nStreet=12 Harbour Road\nCityStateZip=Dover, NH\nPhone=555 12 34\n";
};

TEST_F(ScreenplayTest, TheWorkedExampleThroughTheMenu) {
  MakeStories({"Before", "The Long Night", "After"},
              {{1, "before", "Not this.", 1},
               {2, "ext. street - night", "He steps out.\r\n\tjoe (cont'd)\r\nWhere to now?", 2},
               {1, "after", "Nor this.", 3},
               {1, "int. diner - night", "Rain streaks the window.\r\n\r\n\tJOE \r\nCoffee. Black.\r\n", 2}});
  StartOn("The Long Night");
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(Output(), kWorkedExample);

  // The save dialog with nothing set, proposing the story's name.
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].proposed, "TheLongN.rtf");
  EXPECT_EQ(seen_[0].filter, "");
  EXPECT_EQ(seen_[0].defaultExt, "");
  EXPECT_EQ(seen_[0].title, "");

  // The scenes table and the scene window on the story's last scene.
  EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "The Long Night");
  EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 2);
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
  EXPECT_EQ(SceneForm->MemoText->Text(), "He steps out.\r\n\tjoe (cont'd)\r\nWhere to now?");

  // A second run on the same day replaces the file with the same bytes,
  // without a question.
  WriteFile(chosen_.toStdString(), std::string(100000, 'x'));
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(Output(), kWorkedExample);
}

TEST_F(ScreenplayTest, EveryCaseOfTheSceneTextLanguageReadThroughTheSceneWindow) {
  for (const int codePage : {1252, 1250}) {
    SCOPED_TRACE(codePage);
    std::vector<Scene> scenes;
    std::string blocks;
    for (const SceneCase& c : SceneCases()) {
      if (c.codePage != codePage) continue;
      scenes.push_back({static_cast<int>(scenes.size()) + 1, c.location, c.text});
      blocks += c.block + "\r\n";
    }
    ASSERT_FALSE(scenes.empty());
    MakeStories({"Cases"}, scenes, codePage);
    StartOn("Cases");
    Generate();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    const std::string expected = TitlePage("CASES", "Ann Writer", "1997", "12 Harbour Road", "Dover, NH", "555 12 34") +
                                 "\\pard " + blocks + "\\par }\r\n";
    const std::string output = Output();
    EXPECT_EQ(output, expected);
    // Case by case, for a readable failure.
    size_t at = output.find("\\pard ", output.find("\\page \r\n")) + 6;
    for (const SceneCase& c : SceneCases()) {
      if (c.codePage != codePage) continue;
      const size_t end = output.find("\r\n", at);
      EXPECT_EQ(output.substr(at, end - at), c.block) << c.what << ": " << Shown(c.text);
      at = end + 2;
    }
    ShutDown();
    for (const TableSpec& layout : AllSpecs())
      for (const std::string& file : layout.fileNames()) std::filesystem::remove(file);
  }
}

TEST_F(ScreenplayTest, AStoryWithoutScenesAndWithoutANameOrAuthor) {
  authorKeys_.clear();
  MakeStories({"   "}, {});
  StartOn("");
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].proposed, ".rtf");
  EXPECT_EQ(Output(), TitlePage("", "", "1997", "", "", "") + "\\par }\r\n");
}

TEST_F(ScreenplayTest, TheChosenFileNameIsUsedWhole) {
  MakeStories({"Named"}, {});
  StartOn("Named");
  const std::filesystem::path folder = folder_ / std::string(60, 'd');
  std::filesystem::create_directory(folder);
  chosen_ = QString::fromStdString((folder / (std::string(120, 'n') + ".screenplay.rtf")).string());
  ASSERT_GT(chosen_.size(), 200);
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(Output().substr(0, 6), "{\\rtf1");
}

TEST_F(ScreenplayTest, CancelWritesNothingAndChangesNothing) {
  MakeStories({"Quiet"}, {{1, "one", "A."}, {2, "two", "B."}});
  StartOn("Quiet");
  WriteFile(chosen_.toStdString(), "kept");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const QString chosen = chosen_;
  chosen_.clear();  // the dialog is cancelled
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_EQ(ReadFile(chosen.toStdString()), "kept");
  std::vector<std::filesystem::path> after;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) after.push_back(entry.path());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, files);
  EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 1);
}

TEST_F(ScreenplayTest, FileErrorsEndTheCommandWithTheirMessageAndTheProgramGoesOn) {
  MakeStories({"Errors"}, {{1, "one", "A."}, {2, "two", "B."}, {3, "three", "C."}});
  StartOn("Errors");
  WriteFile(folder_ / "plain", "a regular file");
  // A folder in which no file may be made, by root too: the kernel's own
  // folder of devices and drivers takes none; other users are kept out of a
  // folder without write permission.
  std::filesystem::path refusing = "/sys";
  if (geteuid() != 0) {
    refusing = folder_ / "locked";
    std::filesystem::create_directory(refusing);
    chmod(refusing.c_str(), 0555);
  }
  const struct {
    std::filesystem::path file;
    QString message;
  } cases[] = {
      {refusing / "Errors.rtf", "File access denied."},
      {folder_ / "plain" / "Errors.rtf", "Invalid filename."},
      {folder_ / "missing" / "Errors.rtf", "Invalid filename."},
      {"/dev/full", "Disk full."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    // The walk has not begun when these fail: the scenes stay where they were.
    StoryForm->Scenes->First();
    StoryForm->Scenes->Next();
    errors_.clear();
    captions_.clear();
    chosen_ = QString::fromStdString(c.file.string());
    Generate();
    EXPECT_EQ(errors_, QStringList{c.message});
    EXPECT_EQ(captions_, QStringList{"Plotkit"});
    EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 2);
    if (c.file != "/dev/full") {
      EXPECT_FALSE(std::filesystem::exists(c.file));
    }
  }
  // The program goes on: the next run writes its file.
  errors_.clear();
  chosen_ = QString::fromStdString((folder_ / "out.rtf").string());
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_NE(Output().find("THREE\\par \\par C.\\par \\par \r\n\\par }\r\n"), std::string::npos);
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(ScreenplayTest, APendingChangeOfTheScenesIsPostedWhenTheWalkBegins) {
  MakeStories({"Edits"}, {{1, "one", "A."}, {2, "two", "B."}});
  StartOn("Edits");
  StoryForm->Scenes->Edit();
  StoryForm->ScenesLOCATION->SetAsString("first, changed");
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_NE(Output().find("\\pard FIRST, CHANGED\\par \\par A."), std::string::npos) << Output();
  ShutDown();
  auto scenes = table::Table::open("SCENE.DBF");
  EXPECT_EQ(scenes->read(1).getString(scenes->findField("LOCATION")), "first, changed");
}

TEST_F(ScreenplayTest, TheTitlePageTakesTheStoredAuthorKeysWhole) {
  // Characters beyond the code page, from the settings file's UTF-8.
  authorKeys_ = "[Registration]\nAuthor=\xC5\x81ucja Zo\xC3\xAB\nStreet=ul. \xC5\x9Aliska 3 {b}\nPhone=\\ 7\n";
  MakeStories({"Keys"}, {});
  StartOn("Keys");
  // Typed in the dialog but not confirmed: the stored values count.
  TForm::ShowModalHook = [](TForm&) {
    AuthorInfoForm->AuthorEdit->SetText("Not confirmed");
    AuthorInfoForm->close();
  };
  MainForm->AuthorInfo1->Action()->trigger();
  TForm::ShowModalHook = nullptr;
  Generate();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(Output(), TitlePage("KEYS", "\\u321?ucja Zo\xEB", "1997", "ul. \\u346?liska 3 {b}", "", "\\ 7") +
                          "\\par }\r\n");
}

TEST_F(ScreenplayTest, AStoredTextTheSceneWindowRefusesEndsTheCommandThere) {
  MakeStories({"Long"}, {{1, "one", "A."}, {2, "two", QString(40000, u'x')}, {3, "three", "C."}});
  StartOn("Long");
  Generate();
  EXPECT_EQ(errors_, QStringList{"Text greater than 32K."});
  // The file keeps what was written before, closed; the walk stopped on the
  // refused scene.
  const std::string output = Output();
  const std::string scenes = output.substr(output.find("\\page \r\n") + 8);
  EXPECT_EQ(scenes.substr(0, 200), "\\pard ONE\\par \\par A.\\par \\par \r\n");
  EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 2);
  EXPECT_FALSE(Application->Terminated());
}

// The lines of a text as a plain-text reader gives them, trimmed, empty ones
// left out.
std::vector<std::string> PlainLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const QString trimmed = QString::fromStdString(line).trimmed();
    if (!trimmed.isEmpty()) lines.push_back(trimmed.toStdString());
  }
  return lines;
}

std::string RunReader(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

TEST_F(ScreenplayTest, AnRtfReaderReadsEveryHeadingCueAndLineOfTheSampleStories) {
  tools::createTables(folder_);
  tools::addSamples(folder_, {3, 8});
  StartUp();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  Generate();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  const std::string rtf = Output();
  EXPECT_EQ(std::count(rtf.begin(), rtf.end(), '{'), std::count(rtf.begin(), rtf.end(), '}'));

  const std::string text = RunReader("unrtf --text '" + chosen_.toStdString() + "' 2>&1");
  const std::vector<std::string> read = PlainLines(text);
  // What the reader must show, in this order: the story's name, then each
  // scene's heading and the lines of its text, a cue as the character's name
  // with its short continuation mark.
  std::vector<std::string> expected{StoryForm->StoriesNAME->AsString().toUpper().toStdString()};
  int scenes = 0;
  StoryForm->Scenes->First();
  while (!StoryForm->Scenes->EOF()) {
    ++scenes;
    expected.push_back(StoryForm->ScenesLOCATION->AsString().toUpper().toStdString());
    for (const QString& line : StoryForm->ScenesTEXT->AsString().split("\r\n", Qt::SkipEmptyParts)) {
      QString shown = line.trimmed();
      if (line.startsWith(u'\t')) shown = shown.toUpper().replace("(CONT'D)", "(Cont.)");
      expected.push_back(shown.toStdString());
    }
    StoryForm->Scenes->Next();
  }
  EXPECT_EQ(scenes, 8);
  size_t at = 0;
  for (const std::string& line : expected) {
    const auto found = std::find(read.begin() + static_cast<long>(at), read.end(), line);
    ASSERT_NE(found, read.end()) << "not read: " << line << "\n" << text;
    at = static_cast<size_t>(found - read.begin()) + 1;
  }
}

}  // namespace
}  // namespace plotkit::testing
