// What a deleted story takes with it (its characters, their relationships,
// its scenes) and what a deleted character takes (its relationships), asked
// first with "Delete record?"; a failure part-way undoes nothing.
#include <algorithm>
#include <numeric>
#include <random>

#include "story_fixture.h"

namespace plotkit::testing {
namespace {

class StoryCascadeTest : public StoryWindowTest {
 protected:
  // Answers "Delete record?" with `ok`; every box is recorded.
  void AnswerDelete(bool ok) {
    TApplication::MessageBoxHook = [this, ok](const TMessageBoxRequest& request) {
      errors_ << request.Text;
      return request.Text == "Delete record?" && !ok ? QMessageBox::Cancel : QMessageBox::Ok;
    };
  }

  // Story 1 "Alpha" (current, last in the file) with characters Ann (1, two
  // relationships) and Bob (2, one), three scenes; story 2 "Beta" with Cy
  // (3), whose relationships name Ann, and two scenes.
  void StartWithTwoStories() {
    StartWith({Story(2, "Beta"), Story(1, "Alpha", "Ann")},
              {Character(1, 1, "Ann"), Character(1, 2, "Bob"), Character(2, 3, "Cy")},
              {Scene(1, 2, "Harbour"), Scene(2, 1, "Train"), Scene(1, 1, "Cottage"), Scene(1, 3, "Rocks"),
               Scene(2, 2, "Border")},
              {Relation(1, "Bob"), Relation(3, "Ann"), Relation(2, "Ann"), Relation(1, "Cy")});
    ASSERT_EQ(StoryForm->StoriesNAME->AsString(), "Alpha");
  }
};

TEST_F(StoryCascadeTest, NavigatorDeleteTakesTheStorysCharactersRelationshipsAndScenes) {
  StartWithTwoStories();
  AnswerDelete(true);
  Press(nbDelete);
  EXPECT_EQ(errors_, QStringList{"Delete record?"});
  EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "Beta");
  ShutDown();
  EXPECT_EQ(Live(StoriesFile()), std::vector<std::string>{"2 Beta "});
  EXPECT_EQ(Deleted(StoriesFile()), std::vector<std::string>{"1 Alpha Ann"});
  EXPECT_EQ(Live(CharsFile()), std::vector<std::string>{"2 3 Cy"});
  EXPECT_EQ(Deleted(CharsFile()), (std::vector<std::string>{"1 1 Ann", "1 2 Bob"}));
  // Cy's relationship still names Ann.
  EXPECT_EQ(Live(RelationsFile()), std::vector<std::string>{"3 Ann"});
  EXPECT_EQ(Deleted(RelationsFile()), (std::vector<std::string>{"1 Bob", "2 Ann", "1 Cy"}));
  EXPECT_EQ(Live(ScenesFile()), (std::vector<std::string>{"2 1 Train", "2 2 Border"}));
  // The cascade deletes the current scene until none is left, starting from
  // the first, and each deletion first moves the later scenes down by one.
  // Cottage (1) goes first, as scene 1: Harbour becomes 1, Rocks 2. Equal
  // numbers stand in record order, so Harbour (record 1) now comes before
  // Cottage (record 3), and the deletion leaves the table on the scene after
  // Cottage: Rocks, deleted as 2, renumbering nothing; then Harbour as 1.
  EXPECT_EQ(Deleted(ScenesFile()), (std::vector<std::string>{"1 1 Harbour", "1 1 Cottage", "1 2 Rocks"}));
}

TEST_F(StoryCascadeTest, CancelDeletesNothing) {
  StartWithTwoStories();
  AnswerDelete(false);
  Press(nbDelete);
  StoryForm->DBGrid1->setFocus();
  QTest::keyClick(StoryForm->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(errors_, (QStringList{"Delete record?", "Delete record?"}));
  ShutDown();
  for (const auto& rows : {StoriesFile(), CharsFile(), ScenesFile(), RelationsFile()})
    EXPECT_TRUE(Deleted(rows).empty());
}

TEST_F(StoryCascadeTest, StoryWithoutCharactersOrScenesTakesOnlyItself) {
  StartWith({Story(2, "Beta"), Story(1, "Alpha")}, {Character(2, 1, "Cy")}, {Scene(2, 1, "Train")},
            {Relation(1, "Cy")});
  AnswerDelete(true);
  Press(nbDelete);
  ShutDown();
  EXPECT_EQ(Deleted(StoriesFile()), std::vector<std::string>{"1 Alpha "});
  EXPECT_TRUE(Deleted(CharsFile()).empty());
  EXPECT_TRUE(Deleted(ScenesFile()).empty());
  EXPECT_TRUE(Deleted(RelationsFile()).empty());
}

TEST_F(StoryCascadeTest, CtrlDeleteInTheGridTakesTheCharactersOwnRelationships) {
  StartWithTwoStories();
  AnswerDelete(true);
  StoryForm->TabbedNotebook1->SetActivePage("Characters");
  StoryForm->DBGrid1->setFocus();
  ASSERT_EQ(StoryForm->CharsNAME->AsString(), "Ann");
  QTest::keyClick(StoryForm->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(errors_, QStringList{"Delete record?"});
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Bob");
  ShutDown();
  EXPECT_EQ(Deleted(CharsFile()), std::vector<std::string>{"1 1 Ann"});
  // Bob's and Cy's relationships that name Ann stay.
  EXPECT_EQ(Live(RelationsFile()), (std::vector<std::string>{"3 Ann", "2 Ann"}));
  EXPECT_EQ(Deleted(RelationsFile()), (std::vector<std::string>{"1 Bob", "1 Cy"}));
  EXPECT_TRUE(Deleted(StoriesFile()).empty());
}

// A story whose scenes are numbered 1 to n has its cascade worked out ahead
// rather than renumbered deletion by deletion: the tables end the same,
// deleted records and their numbers included, whatever the scenes' record
// order (which decides the order of equal numbers while the cascade runs).
TEST_F(StoryCascadeTest, WorkedOutSceneDeletionsEndAsTheOneByOneDeletions) {
  std::mt19937 random(7);
  for (int round = 0; round < 16; ++round) {
    const int n = 1 + (round * 5) % 23;
    std::vector<int> numbers(n);
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), random);
    std::vector<Values> scenes;
    for (int i = 0; i < n; ++i) {
      scenes.push_back(Scene(1, numbers[i], "S" + std::to_string(numbers[i])));
      if (random() % 3 == 0) scenes.push_back(Scene(2, i + 1, "Other"));
    }
    std::vector<std::vector<FileRow>> ends;
    for (const bool workedOut : {false, true}) {
      SCOPED_TRACE(std::to_string(round) + (workedOut ? " worked out" : " one by one"));
      FreshFolder();
      TStoryForm::WorkOutSceneCascade = workedOut;
      WriteIni("[Settings]\nStory=Alpha\n");
      StartWith({Story(2, "Beta"), Story(1, "Alpha")}, {}, scenes);
      AnswerDelete(true);
      Press(nbDelete);
      EXPECT_EQ(errors_, QStringList{"Delete record?"}) << errors_.join("\n").toStdString();
      EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "Beta");
      ShutDown();
      errors_.clear();
      ends.push_back(ReadRows("SCENE.DBF", {"STORY", "NUMBER", "LOCATION"}));
    }
    TStoryForm::WorkOutSceneCascade = true;
    ASSERT_EQ(ends[0].size(), ends[1].size());
    for (size_t r = 0; r < ends[0].size(); ++r) {
      EXPECT_EQ(ends[1][r].values, ends[0][r].values) << "round " << round << " record " << r + 1;
      EXPECT_EQ(ends[1][r].deleted, ends[0][r].deleted) << "round " << round << " record " << r + 1;
    }
  }
}

// The scenes table did not open: the characters go (with their
// relationships), then the cascade fails at the scenes; the story stays,
// and nothing deleted comes back.
TEST_F(StoryCascadeTest, FailurePartWayKeepsWhatWasDeleted) {
  MakeTables();
  AppendRecords("STORY.DBF", {Story(1, "Alpha")});
  AppendRecords("CHAR.DBF", {Character(1, 1, "Ann"), Character(1, 2, "Bob")});
  AppendRecords("relation.dbf", {Relation(1, "Bob"), Relation(2, "Ann")});
  std::filesystem::remove("SCENE.CDX");
  StartUp();
  ASSERT_FALSE(StoryForm->Scenes->Active());
  AnswerDelete(true);
  errors_.clear();
  Press(nbDelete);
  ASSERT_FALSE(errors_.isEmpty());
  EXPECT_EQ(errors_[0], "Delete record?");
  EXPECT_TRUE(errors_.contains("Cannot perform this operation on a closed dataset."));
  EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "Alpha");
  EXPECT_FALSE(Application->Terminated());
  ShutDown();
  EXPECT_TRUE(Deleted(StoriesFile()).empty());
  EXPECT_EQ(Deleted(CharsFile()), (std::vector<std::string>{"1 1 Ann", "1 2 Bob"}));
  EXPECT_EQ(Deleted(RelationsFile()), (std::vector<std::string>{"1 Bob", "2 Ann"}));
}

// With the relationships table closed no character can be deleted, and so
// no story that has characters.
TEST_F(StoryCascadeTest, ClosedRelationshipsTableStopsEveryCharacterDeletion) {
  MakeTables();
  AppendRecords("STORY.DBF", {Story(2, "Beta"), Story(1, "Alpha")});
  AppendRecords("CHAR.DBF", {Character(1, 1, "Ann")});
  AppendRecords("SCENE.DBF", {Scene(1, 1, "Harbour"), Scene(2, 1, "Train")});
  std::filesystem::remove("relation.cdx");
  StartUp();
  ASSERT_FALSE(CharForm->Relationships->Active());
  ASSERT_TRUE(StoryForm->Scenes->Active());
  AnswerDelete(true);
  errors_.clear();
  Press(nbDelete);
  EXPECT_EQ(errors_, (QStringList{"Delete record?", "Cannot perform this operation on a closed dataset."}));
  EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "Alpha");
  // A story without characters still goes, with its scenes.
  Press(nbFirst);
  Press(nbDelete);
  ShutDown();
  EXPECT_EQ(Deleted(StoriesFile()), std::vector<std::string>{"2 Beta "});
  EXPECT_TRUE(Deleted(CharsFile()).empty());
  EXPECT_EQ(Deleted(ScenesFile()), std::vector<std::string>{"2 1 Train"});
}

}  // namespace
}  // namespace plotkit::testing
