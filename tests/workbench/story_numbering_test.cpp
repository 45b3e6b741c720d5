// The numbers of new stories and characters: the physical record count + 1
// (deleted records counted), and after a pack one that no record of the
// table bears, so that a new story never inherits a stored story's
// characters and scenes.
#include "story_fixture.h"

namespace plotkit::testing {
namespace {

class StoryNumberingTest : public StoryWindowTest {};

TEST_F(StoryNumberingTest, NewStoriesAndCharactersTakeThePhysicalCountPlusOne) {
  MakeTables();
  AppendRecords("STORY.DBF", {Story(1, "Alpha"), Story(2, "Gone"), Story(3, "Beta")}, {2});
  AppendRecords("CHAR.DBF", {Character(1, 1, "Ann"), Character(3, 2, "Cy"), Character(3, 3, "Old")}, {3});
  StartUp();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  Press(nbInsert);
  EXPECT_EQ(StoryForm->StoriesNUMBER->AsInteger(), 4) << "three records, one of them deleted";
  StoryForm->StoriesNAME->SetAsString("Gamma");
  Press(nbPost);
  // A new character in the grid: three characters in the file, of all stories.
  StoryForm->TabbedNotebook1->SetActivePage("Characters");
  StoryForm->DBGrid1->setFocus();
  QTest::keyClick(StoryForm->DBGrid1, Qt::Key_Insert);
  EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
  EXPECT_EQ(StoryForm->CharsNUMBER->AsInteger(), 4);
  EXPECT_EQ(StoryForm->CharsSTORY->AsInteger(), 4);
  StoryForm->CharsNAME->SetAsString("Dee");
  StoryForm->Chars->Post();
  // A cancelled new record uses up no number.
  Press(nbInsert);
  StoryForm->Stories->Cancel();
  Press(nbInsert);
  EXPECT_EQ(StoryForm->StoriesNUMBER->AsInteger(), 5);
  StoryForm->StoriesNAME->SetAsString("Delta");
  Press(nbPost);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  ShutDown();
  EXPECT_EQ(Live(StoriesFile()), (std::vector<std::string>{"1 Alpha ", "3 Beta ", "4 Gamma ", "5 Delta "}));
  EXPECT_EQ(Live(CharsFile()), (std::vector<std::string>{"1 1 Ann", "3 2 Cy", "4 4 Dee"}));
}

TEST_F(StoryNumberingTest, AfterAPackANewStoryTakesANumberNoStoryBears) {
  MakeTables();
  AppendRecords("STORY.DBF", {Story(1, "Gone"), Story(2, "Alpha"), Story(3, "Beta")}, {1});
  AppendRecords("CHAR.DBF", {Character(3, 1, "Cy")});
  AppendRecords("SCENE.DBF", {Scene(3, 1, "Harbour")});
  StartUp();
  Press(nbInsert);  // the first new story: the numbers in use are read now
  EXPECT_EQ(StoryForm->StoriesNUMBER->AsInteger(), 4);
  StoryForm->Stories->Cancel();
  MainForm->Pack1Click(MainForm);  // two stories left, numbered 2 and 3
  ASSERT_EQ(StoryForm->Apollo1->RecCount(), 2);
  // The count + 1, 3, is Beta's: one above the highest, 4.
  Press(nbInsert);
  EXPECT_EQ(StoryForm->StoriesNUMBER->AsInteger(), 4);
  EXPECT_EQ(StoryForm->Apollo2->Count(), 0) << "none of Beta's characters";
  EXPECT_EQ(StoryForm->Apollo3->Count(), 0) << "none of Beta's scenes";
  StoryForm->StoriesNAME->SetAsString("Gamma");
  Press(nbPost);
  // Count 3 + 1 is Gamma's now: 5. Then count 4 + 1 is taken too: 6.
  for (int expected : {5, 6}) {
    Press(nbInsert);
    EXPECT_EQ(StoryForm->StoriesNUMBER->AsInteger(), expected);
    StoryForm->StoriesNAME->SetAsString(QStringLiteral("New %1").arg(expected));
    Press(nbPost);
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  ShutDown();
  EXPECT_EQ(Live(StoriesFile()),
            (std::vector<std::string>{"2 Alpha ", "3 Beta ", "4 Gamma ", "5 New 5 ", "6 New 6 "}));
}

}  // namespace
}  // namespace plotkit::testing
