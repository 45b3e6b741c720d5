// The frame's close step, the Database menu's Pack and Recall, and a second
// copy of the program on tables that are in use.
#include <signal.h>
#include <sys/wait.h>

#include <QAction>
#include <functional>

#include "program_fixture.h"

namespace plotkit::testing {
namespace {

class FrameTest : public ProgramTest {
 protected:
  void MakeOneStory() {
    MakeTables();
    AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}});
    AppendRecords("CHAR.DBF", {{{"NUMBER", "1"}, {"NAME", "Jake"}, {"STORY", "1"}}});
    AppendRecords("SCENE.DBF", {{{"NUMBER", "1"}, {"LOCATION", "Harbour"}, {"STORY", "1"}}});
    AppendRecords("relation.dbf", {{{"PERSON1", "1"}, {"PERSON2", "Rita"}, {"TYPE", "Friend"}}});
  }

  // Column values of every live record, in file order.
  static std::vector<std::string> Column(const char* file, const char* column) {
    auto t = table::Table::open(file);
    std::vector<std::string> values;
    for (uint32_t recno = 1; recno <= t->recordCount(); ++recno) {
      table::Record r = t->read(recno);
      if (!r.deleted()) values.push_back(r.getString(t->findField(column)));
    }
    return values;
  }
};

using Strings = std::vector<std::string>;

TEST_F(FrameTest, CloseStopsAtAnUnnamedCharacterAndTheProgramGoesOn) {
  MakeOneStory();
  StartUp();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  StoryForm->Scenes->Edit();
  StoryForm->ScenesLOCATION->SetAsString(QStringLiteral("Lighthouse"));
  StoryForm->Chars->Insert();
  StoryForm->CharsROLE->SetAsString(QStringLiteral("Nemesis"));

  MainForm->Close();
  EXPECT_EQ(errors_, QStringList{"Field 'NAME' must have a value."});
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
  EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
  EXPECT_EQ(StoryForm->CharsROLE->AsString(), "Nemesis");
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_EQ(StoryForm->WindowState(), wsNormal);
  EXPECT_EQ(CharForm->WindowState(), wsMinimized);

  // Mended, the next close posts the rest and ends the program.
  errors_.clear();
  StoryForm->CharsNAME->SetAsString(QStringLiteral("Vic"));
  MainForm->Close();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(StoryForm->Chars->State(), dsBrowse);
  EXPECT_TRUE(Application->Terminated());
  ShutDown();

  EXPECT_EQ(Column("SCENE.DBF", "LOCATION"), (Strings{"Lighthouse"}));
  EXPECT_EQ(Column("CHAR.DBF", "NAME"), (Strings{"Jake", "Vic"}));
  EXPECT_EQ(Column("CHAR.DBF", "ROLE"), (Strings{"", "Nemesis"}));
}

TEST_F(FrameTest, ExitPostsWhatEachWindowHolds) {
  struct Pending {
    const char* file;
    const char* column;
    std::function<void()> change;
  };
  const Pending cases[] = {
      {"STORY.DBF", "CATEGORY",
       [] {
         StoryForm->Stories->Edit();
         StoryForm->StoriesCATEGORY->SetAsString(QStringLiteral("Drama"));
       }},
      {"SCENE.DBF", "LOCATION",
       [] {
         SceneForm->DataSource1->DataSet()->Edit();
         StoryForm->ScenesLOCATION->SetAsString(QStringLiteral("Drama"));
       }},
      {"CHAR.DBF", "ALIAS",
       [] {
         CharForm->DataSource1->DataSet()->Edit();
         StoryForm->CharsALIAS->SetAsString(QStringLiteral("Drama"));
       }},
      {"relation.dbf", "TYPE",
       [] {
         RelForm->DataSource1->DataSet()->Edit();
         CharForm->RelationshipsTYPE->SetAsString(QStringLiteral("Drama"));
       }},
  };
  for (const Pending& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
    MakeOneStory();
    StartUp();
    c.change();
    MainForm->Exit->Action()->trigger();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_TRUE(Application->Terminated());
    ShutDown();
    EXPECT_EQ(Column(c.file, c.column), (Strings{"Drama"}));
  }
}

TEST_F(FrameTest, PackRemovesDeletedStoriesOnly) {
  MakeTables();
  AppendRecords("STORY.DBF",
                {{{"NAME", "Alpha"}, {"NUMBER", "1"}},
                 {{"NAME", "Beta"}, {"NUMBER", "2"}},
                 {{"NAME", "Gamma"}, {"NUMBER", "3"}},
                 {{"NAME", "Delta"}, {"NUMBER", "4"}}},
                {2, 4});
  AppendRecords("CHAR.DBF",
                {{{"NUMBER", "1"}, {"NAME", "Jake"}, {"STORY", "1"}},
                 {{"NUMBER", "2"}, {"NAME", "Gone"}, {"STORY", "1"}}},
                {2});
  WriteIni("[Settings]\nStory=Alpha\n");
  StartUp();
  EXPECT_EQ(StoryForm->Apollo1->RecCount(), 4);
  EXPECT_EQ(StoryForm->Apollo2->RecCount(), 2);

  MainForm->Pack1->Action()->trigger();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(StoryForm->Apollo1->RecCount(), 2);
  EXPECT_EQ(StoryForm->Apollo2->RecCount(), 2);
  EXPECT_TRUE(StoryForm->Stories->Active());
  ShutDown();

  auto stories = table::Table::open("STORY.DBF");
  EXPECT_EQ(stories->recordCount(), 2u);
  stories.reset();
  EXPECT_EQ(Column("STORY.DBF", "NAME"), (Strings{"Alpha", "Gamma"}));
  auto chars = table::Table::open("CHAR.DBF");
  EXPECT_EQ(chars->recordCount(), 2u);
  EXPECT_TRUE(chars->read(2).deleted());
}

TEST_F(FrameTest, RecallOfALiveStoryChangesNothing) {
  MakeTables();
  AppendRecords("STORY.DBF",
                {{{"NAME", "Alpha"}, {"NUMBER", "1"}}, {{"NAME", "Beta"}, {"NUMBER", "2"}}}, {2});
  StartUp();
  MainForm->Recall1->Action()->trigger();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(StoryForm->Apollo1->Count(), 1);
  EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "Alpha");
  ShutDown();
  auto stories = table::Table::open("STORY.DBF");
  ASSERT_EQ(stories->recordCount(), 2u);
  EXPECT_FALSE(stories->read(1).deleted());
  EXPECT_TRUE(stories->read(2).deleted());
}

TEST_F(FrameTest, PackStopsWhenATableDoesNotOpen) {
  MakeTables(".", {WithColumn(RelationsSpec(), "TYPE", C("TYPE", 25))});
  AppendRecords("STORY.DBF",
                {{{"NAME", "Alpha"}, {"NUMBER", "1"}}, {{"NAME", "Beta"}, {"NUMBER", "2"}}}, {2});
  StartUp();
  EXPECT_EQ(errors_, QStringList{"Field 'TYPE' is not of the expected type."});
  errors_.clear();
  MainForm->Pack1->Action()->trigger();
  MainForm->Recall1->Action()->trigger();
  EXPECT_EQ(errors_, (QStringList{"Field 'TYPE' is not of the expected type.",
                                  "Field 'TYPE' is not of the expected type."}));
  EXPECT_EQ(StoryForm->Apollo1->RecCount(), 2);
  ShutDown();
  auto stories = table::Table::open("STORY.DBF");
  EXPECT_EQ(stories->recordCount(), 2u);
  EXPECT_TRUE(stories->read(2).deleted());
}

// Every file of the folder and its contents.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path());
  return files;
}

TEST_F(FrameTest, SecondCopyOnTablesInUseIsRefusedAndChangesNothing) {
  MakeOneStory();
  WriteIni("[Settings]\nStory=Alpha\n");
  // The first copy: another process holding the four tables open.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    close(ready[0]);
    close(release[1]);
    std::vector<std::unique_ptr<table::Table>> open;
    for (const char* file : {"STORY.DBF", "CHAR.DBF", "SCENE.DBF", "relation.dbf"})
      open.push_back(table::Table::open(file));
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    (void)read(release[0], &byte, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  const auto before = Snapshot(folder_);
  StartUp();
  // The story window stops at the stories table, the character window at the
  // relationships table; each names its file.
  const QStringList errors = OpeningErrors();
  ASSERT_EQ(errors.size(), 2) << errors_.join("\n").toStdString();
  EXPECT_TRUE(errors[0].contains("STORY.DBF", Qt::CaseInsensitive)) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains("already open")) << errors[0].toStdString();
  EXPECT_TRUE(errors[1].contains("relation.dbf", Qt::CaseInsensitive)) << errors[1].toStdString();
  EXPECT_FALSE(StoryForm->Stories->Active());
  EXPECT_FALSE(CharForm->Relationships->Active());
  MainForm->Close();
  EXPECT_TRUE(Application->Terminated());
  ShutDown();
  EXPECT_EQ(Snapshot(folder_), before);

  close(release[1]);
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace plotkit::testing
