// The story database at start-up and at the end: the remembered story, the
// column rules and their messages, the settings key written at the end.
#include "dataset/inifile.h"
#include "program_fixture.h"

namespace plotkit::testing {
namespace {

class DatabaseTest : public ProgramTest {
 protected:
  // Stories numbered 1, 2, ... in file order; `deleted` lists record numbers.
  void MakeStories(const std::vector<std::string>& names, const std::vector<uint32_t>& deleted = {}) {
    std::vector<Values> records;
    for (size_t i = 0; i < names.size(); ++i)
      records.push_back({{"NAME", names[i]}, {"NUMBER", std::to_string(i + 1)}});
    AppendRecords("STORY.DBF", records, deleted);
  }

  QString IniValue(const char* section, const char* key) {
    return TIniFile(QStringLiteral("Plotkit.INI"))
        .ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<none>"));
  }
};

struct RememberCase {
  const char* title;
  std::vector<std::string> stories;
  std::vector<uint32_t> deleted;
  const char* ini;  // settings file text; nullptr for no file
  int current;      // NUMBER of the story made current; 0 for none
};

TEST_F(DatabaseTest, RememberedStoryIsFoundByExactNameInFileOrder) {
  const RememberCase cases[] = {
      {"first of two equal names", {"Alpha", "Beta", "Beta", "Gamma"}, {}, "[Settings]\nStory=Beta\n", 2},
      {"no match: the last story", {"Alpha", "Beta", "Gamma"}, {}, "[Settings]\nStory=Delta\n", 3},
      {"case counts", {"beta", "BETA", "Gamma"}, {}, "[Settings]\nStory=Beta\n", 3},
      {"fill blanks do not count", {"Alpha", "Beta", "Gamma"}, {}, "[Settings]\nStory=Beta\n", 2},
      {"a trailing blank of the key counts", {"Alpha", "Beta", "Gamma"}, {},
       "[Settings]\nStory=\"Beta \"\n", 3},
      {"leading blanks of a name count", {"Alpha", " Beta", "Gamma"}, {}, "[Settings]\nStory=Beta\n", 3},
      {"no key: the first empty name", {"Alpha", "", "Beta", ""}, {}, "[Settings]\nOther=1\n", 2},
      {"no file: the first empty name", {"Alpha", "", "Beta"}, {}, nullptr, 2},
      {"no key and no empty name: the last", {"Alpha", "Beta"}, {}, nullptr, 2},
      {"a deleted story is never chosen", {"Beta", "Alpha", "Beta", "Gamma"}, {1},
       "[Settings]\nStory=Beta\n", 3},
      {"only a deleted story of that name", {"Alpha", "Beta", "Gamma"}, {2}, "[Settings]\nStory=Beta\n", 3},
      {"a deleted last story", {"Alpha", "Beta", "Gamma"}, {3}, "[Settings]\nStory=Delta\n", 2},
      {"an empty table", {}, {}, "[Settings]\nStory=Beta\n", 0},
  };
  for (const RememberCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
    std::filesystem::remove(IniPath());
    if (c.ini != nullptr) WriteIni(c.ini);
    MakeTables();
    MakeStories(c.stories, c.deleted);
    // Each story has one character and one scene, so the details show whose they are.
    std::vector<Values> chars, scenes;
    for (size_t i = 0; i < c.stories.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      chars.push_back({{"NUMBER", n}, {"NAME", "Char of " + n}, {"STORY", n}});
      scenes.push_back({{"NUMBER", "1"}, {"LOCATION", "Scene of " + n}, {"STORY", n}});
    }
    AppendRecords("CHAR.DBF", chars);
    AppendRecords("SCENE.DBF", scenes);

    StartUp();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    if (c.current == 0) {
      EXPECT_TRUE(StoryForm->Stories->IsEmpty());
      EXPECT_TRUE(StoryForm->Chars->IsEmpty());
      EXPECT_TRUE(StoryForm->Scenes->IsEmpty());
      EXPECT_EQ(StoryForm->EditName->Text(), "");
    } else {
      EXPECT_EQ(StoryForm->StoriesNUMBER->AsInteger(), c.current);
      const QString n = QString::number(c.current);
      EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Char of " + n);
      EXPECT_EQ(StoryForm->ScenesLOCATION->AsString(), "Scene of " + n);
      EXPECT_EQ(StoryForm->EditName->Text(), StoryForm->StoriesNAME->AsString());
    }
    ShutDown();
    errors_.clear();
  }
}

TEST_F(DatabaseTest, CurrentStoryNameIsWrittenAtTheEnd) {
  MakeTables();
  MakeStories({"Alpha", "Beta", "Gamma"});
  WriteIni("[Settings]\nStory=Gamma\n[Registration]\nAuthor=Ann\n");
  StartUp();
  EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "Gamma");
  StoryForm->Stories->First();
  StoryForm->Stories->Next();
  ShutDown();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(IniValue("Settings", "Story"), "Beta");
  EXPECT_EQ(IniValue("Registration", "Author"), "Ann");

  // The next run finds it again.
  StartUp();
  EXPECT_EQ(StoryForm->StoriesNUMBER->AsInteger(), 2);
}

TEST_F(DatabaseTest, EmptyStoriesTableWritesAnEmptyName) {
  MakeTables();
  WriteIni("[Settings]\nStory=Gamma\n");
  StartUp();
  ShutDown();
  EXPECT_EQ(IniValue("Settings", "Story"), "");
}

TEST_F(DatabaseTest, StoriesTableThatDidNotOpenKeepsTheRememberedName) {
  MakeTables(".", {WithColumn(StoriesSpec(), "NAME", C("NAME", 40))});
  WriteIni("[Settings]\nStory=Gamma\n");
  const std::string before = ReadFile(IniPath());
  StartUp();
  EXPECT_EQ(OpeningErrors(), QStringList{"Field 'NAME' is not of the expected type."});
  ShutDown();
  EXPECT_EQ(ReadFile(IniPath()), before);
}

TEST_F(DatabaseTest, FailedWriteAtTheEndIsReportedAndTheProgramEnds) {
  MakeTables();
  MakeStories({"Alpha"});
  // A settings folder that is a file: nothing can be written there.
  WriteFile(folder_ / "blocker", "");
  setenv("XDG_CONFIG_HOME", (folder_ / "blocker" / "config").c_str(), 1);
  StartUp();
  ShutDown();
  EXPECT_EQ(errors_, QStringList{"Unable to write to Plotkit.INI."});
  EXPECT_EQ(StoryForm, nullptr);
  EXPECT_EQ(MainForm, nullptr);
}

struct ColumnCase {
  const char* title;
  TableSpec layout;
  const char* message;  // the whole message; nullptr: only that there is one
  std::string mentions;  // what a message without a fixed text names
  int tablesOpen;        // of Stories, Chars, Scenes, Relationships, in this order
};

TEST_F(DatabaseTest, ColumnRulesRefuseTablesAndStartUpGoesOn) {
  TableSpec noStoryTag = CharsSpec();
  noStoryTag.tags.clear();
  TableSpec otherLink = RelationsSpec();
  otherLink.tags = {{"CharRel", "TYPE", "", false, false}};
  TableSpec sceneNumberText = WithColumn(ScenesSpec(), "NUMBER", C("NUMBER", 10));
  sceneNumberText.tags = {{"StoryScene", "STR(STORY,10)+NUMBER", "", false, false}};
  TableSpec wrongTagName = ScenesSpec();
  wrongTagName.tags = {{"Scenes", "STR(STORY,10)+STR(NUMBER,10)", "", false, false}};
  const ColumnCase cases[] = {
      {"ALIAS 30 wide", WithColumn(CharsSpec(), "ALIAS", C("ALIAS", 30)),
       "Field 'ALIAS' is not of the expected type.", "", 0b1001},
      {"character NUMBER N 4", WithColumn(CharsSpec(), "NUMBER", N("NUMBER", 4)),
       "Field '#' is not of the expected type.", "", 0b1001},
      {"scene NUMBER as text", sceneNumberText,
       "Field '#' is not of the expected type.", "", 0b1011},
      {"PERSON2 20 wide", WithColumn(RelationsSpec(), "PERSON2", C("PERSON2", 20)),
       "Field 'RELATED PERSON' is not of the expected type.", "", 0b0111},
      {"story NAME missing", WithColumn(StoriesSpec(), "NAME", std::nullopt), "Field 'NAME' not found.", "",
       0b1000},
      {"scene TEXT not a memo", WithColumn(ScenesSpec(), "TEXT", C("TEXT", 10)),
       "Field 'TEXT' is not of the expected type.", "", 0b1011},
      {"story memo as text", WithColumn(StoriesSpec(), "CONCEPT", C("CONCEPT", 254)),
       "Field 'CONCEPT' is not of the expected type.", "", 0b1000},
      {"relation TYPE missing", WithColumn(RelationsSpec(), "TYPE", std::nullopt),
       "Field 'TYPE' not found.", "", 0b0111},
      {"characters without their tag", noStoryTag, nullptr, "StoryChara", 0b1001},
      {"scenes tag under another name", wrongTagName, nullptr, "StoryScene", 0b1011},
      {"relationships tag on another column", otherLink, nullptr, "CharRel", 0b0111},
      {"N 5 without decimals", WithColumn(StoriesSpec(), "NUMBER", N("NUMBER", 5)), "", "", 0b1111},
      {"N 3 with decimals", WithColumn(CharsSpec(), "STORY", N("STORY", 3, 1)), "", "", 0b1111},
      {"a further column is ignored", WithColumn(ScenesSpec(), "EXTRA", C("EXTRA", 7)), "", "", 0b1111},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
    MakeTables(".", {c.layout});
    if (c.layout.fileName != "STORY.DBF") AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}});

    StartUp();
    const QStringList errors = OpeningErrors();
    if (c.message == nullptr) {
      ASSERT_EQ(errors.size(), 1);
      EXPECT_TRUE(errors[0].contains(QString::fromStdString(c.mentions), Qt::CaseInsensitive))
          << errors[0].toStdString();
    } else if (*c.message == 0) {
      EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    } else {
      EXPECT_EQ(errors, QStringList{QString::fromLatin1(c.message)});
    }
    for (const QString& caption : captions_) EXPECT_EQ(caption, "Plotkit");
    const bool open[] = {StoryForm->Stories->Active(), StoryForm->Chars->Active(),
                         StoryForm->Scenes->Active(), CharForm->Relationships->Active()};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(open[i], ((c.tablesOpen >> i) & 1) != 0) << "table " << i;

    // Every window is there and start-up went on.
    for (TForm* form : {(TForm*)MainForm, (TForm*)StoryForm, (TForm*)SceneForm, (TForm*)CharForm,
                        (TForm*)RelForm, (TForm*)AuthorInfoForm, (TForm*)AboutBox})
      EXPECT_NE(form, nullptr);
    EXPECT_EQ(SceneForm->WindowState(), wsMinimized);
    EXPECT_EQ(CharForm->WindowState(), wsMinimized);
    EXPECT_EQ(RelForm->WindowState(), wsMinimized);
    EXPECT_EQ(SceneForm->DataSource1->DataSet(), StoryForm->Scenes);
    // A character window whose table did not open stays unbound.
    EXPECT_EQ(CharForm->DataSource1->DataSet() != nullptr, open[3]);
    // The story window's creation step ended at the failing table.
    const bool placed = StoryForm->Left() == 3 && StoryForm->Top() == 3 &&
                        StoryForm->Width() == 434 && StoryForm->Height() == 340;
    EXPECT_EQ(placed, open[0] && open[1] && open[2]);
    ShutDown();
    errors_.clear();
    captions_.clear();
  }
}

TEST_F(DatabaseTest, MissingTableFilesAreReportedByName) {
  // A table, its memo file or its index file: each missing file names itself.
  for (const char* missing : {"STORY.DBF", "CHAR.DBF", "SCENE.DBF", "relation.dbf", "STORY.FPT",
                              "CHAR.FPT", "SCENE.FPT", "CHAR.CDX", "SCENE.CDX", "relation.cdx"}) {
    SCOPED_TRACE(missing);
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
    MakeTables();
    std::filesystem::remove(missing);
    StartUp();
    const QStringList errors = OpeningErrors();
    ASSERT_EQ(errors.size(), 1) << errors_.join("\n").toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromLatin1(missing), Qt::CaseInsensitive))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith('.'));
    EXPECT_NE(AboutBox, nullptr);
    // The table whose file is missing stays closed; the program runs.
    const std::string base = std::filesystem::path(missing).stem().string();
    TTable* table = base == "STORY" ? StoryForm->Stories
                    : base == "CHAR"  ? StoryForm->Chars
                    : base == "SCENE" ? StoryForm->Scenes
                                      : CharForm->Relationships;
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(Application->Terminated());
    ShutDown();
    errors_.clear();
  }
}

TEST_F(DatabaseTest, DamagedTableFilesAreReportedAndStartUpGoesOn) {
  struct Damage {
    const char* file;
    const char* how;
    int tablesOpen;  // of Stories, Chars, Scenes, Relationships, in this order
  };
  const Damage cases[] = {
      {"STORY.DBF", "empty", 0b1000},      {"STORY.FPT", "empty", 0b1000},
      {"CHAR.CDX", "garbage", 0b1001},     {"SCENE.DBF", "cut short", 0b1011},
      {"relation.cdx", "empty", 0b0111},   {"relation.dbf", "garbage", 0b0111},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.how);
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
    MakeTables();
    AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}});
    AppendRecords("SCENE.DBF", {{{"NUMBER", "1"}, {"LOCATION", "Harbour"}, {"STORY", "1"}}});
    const std::string whole = ReadFile(c.file);
    const std::string how = c.how;
    WriteFile(folder_ / "db" / c.file, how == "empty"     ? std::string()
                      : how == "garbage" ? std::string(whole.size(), '\x5A')
                                         : whole.substr(0, whole.size() / 2));
    StartUp();
    const QStringList errors = OpeningErrors();
    ASSERT_EQ(errors.size(), 1) << errors_.join("\n").toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromLatin1(c.file), Qt::CaseInsensitive))
        << errors[0].toStdString();
    const bool open[] = {StoryForm->Stories->Active(), StoryForm->Chars->Active(),
                         StoryForm->Scenes->Active(), CharForm->Relationships->Active()};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(open[i], ((c.tablesOpen >> i) & 1) != 0) << "table " << i;
    EXPECT_NE(AboutBox, nullptr);
    MainForm->Close();
    EXPECT_TRUE(Application->Terminated());
    ShutDown();
    errors_.clear();
  }
}

}  // namespace
}  // namespace plotkit::testing
