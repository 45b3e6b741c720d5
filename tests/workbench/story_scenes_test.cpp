// The scene order: the scene list and its selection, the move buttons,
// clicks in the list, renumbering on delete, numbers that are not 1..n, more
// than 999 scenes, and the navigator's clicks with the page they show.
#include "story_fixture.h"

namespace plotkit::testing {
namespace {

class StorySceneOrderTest : public StoryWindowTest {
 protected:
  // Story 1 with scenes of the given numbers, located "S<i>" in record order
  // (the first "S1"), and story 2 with one scene.
  void StartWithScenes(const std::vector<int>& numbers) {
    std::vector<Values> scenes{Scene(2, 1, "Other")};
    for (size_t i = 0; i < numbers.size(); ++i) scenes.push_back(Scene(1, numbers[i], "S" + std::to_string(i + 1)));
    StartWith({Story(2, "Beta"), Story(1, "Alpha")}, {}, scenes);
    StoryForm->TabbedNotebook1->SetActivePage("Scenes");
    // Active already, so that a click is not also the window's activation
    // (which rebuilds the list under the mouse).
    StoryForm->BringForward();
    QApplication::processEvents();
  }
  // Story 1's scenes in the file after the program ended: "number location",
  // live ones, in record order.
  std::vector<std::string> Story1Scenes() {
    std::vector<std::string> scenes;
    for (const std::string& row : Live(ScenesFile()))
      if (row.rfind("1 ", 0) == 0) scenes.push_back(row.substr(2));
    return scenes;
  }
  static std::string Current() { return StoryForm->ScenesLOCATION->AsString().toStdString(); }
  static int Selected() { return StoryForm->BoxScenes->ItemIndex(); }
  static std::pair<bool, bool> Buttons() {
    return {StoryForm->ButtonMoveUp->isEnabled(), StoryForm->ButtonMoveDown->isEnabled()};
  }
  static void GoToScene(const QString& location) {
    TDataset* scenes = StoryForm->Scenes;
    scenes->First();
    while (!scenes->EOF() && StoryForm->ScenesLOCATION->AsString() != location) scenes->Next();
    ASSERT_EQ(StoryForm->ScenesLOCATION->AsString(), location);
  }
};

TEST_F(StorySceneOrderTest, ListShowsEachSceneUnderItsNumberInTextOrder) {
  StartWithScenes({2, 1, 3, -5, 0, 10, 100, 2});
  // A blank sorts before every digit, so 0 to 999 stand in numeric order; the
  // minus sign sorts after the blank.
  EXPECT_EQ(Lines(), (QStringList{"  0   S5", "  1   S2", "  2   S1", "  2   S8", "  3   S3", " -5   S4",
                                  " 10   S6", "100   S7"}.join('|').toStdString()));
  // The list stands on the scene that was current; the buttons wait for a
  // selection.
  GoToScene("S3");
  StoryForm->RefreshSceneList();
  EXPECT_EQ(Current(), "S3");
  EXPECT_EQ(Selected(), 2) << "the line at position number - 1";
  EXPECT_EQ(Buttons(), std::make_pair(false, false));
  EXPECT_FALSE(StoryForm->Scenes->ControlsDisabled());
  // A click locates the first scene, in the story's order, bearing the number.
  ClickSceneLine(3);  // "  2   S8"
  EXPECT_EQ(Current(), "S1");
  EXPECT_EQ(Buttons(), std::make_pair(true, true));
  ClickSceneLine(5);  // " -5   S4"
  EXPECT_EQ(Current(), "S4");
  ClickSceneLine(0);
  EXPECT_EQ(Current(), "S5");
  EXPECT_EQ(Buttons(), std::make_pair(false, true));
  ClickSceneLine(7);
  EXPECT_EQ(Current(), "S7");
  EXPECT_EQ(Buttons(), std::make_pair(true, false));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(StorySceneOrderTest, MovesExchangeNumbersWithTheNeighbour) {
  struct Case {
    const char* title;
    std::vector<int> numbers;
    const char* moving;
    bool up;
    std::vector<std::string> after;  // story 1's scenes in record order
    const char* current;
  };
  const Case cases[] = {
      {"up on 3 of 5", {1, 2, 3, 4, 5}, "S3", true, {"1 S1", "3 S2", "2 S3", "4 S4", "5 S5"}, "S3"},
      {"down on 3 of 5", {1, 2, 3, 4, 5}, "S3", false, {"1 S1", "2 S2", "4 S3", "3 S4", "5 S5"}, "S3"},
      {"up on the first", {1, 2, 3}, "S1", true, {"1 S1", "2 S2", "3 S3"}, "S1"},
      {"down on the last", {1, 2, 3}, "S3", false, {"1 S1", "2 S2", "3 S3"}, "S3"},
      {"one scene", {1}, "S1", false, {"1 S1"}, "S1"},
      // Scenes 1, 2 and 5: Move Down compares with the scene count, 3.
      {"down on 5 of 1, 2, 5", {1, 2, 5}, "S3", false, {"1 S1", "2 S2", "5 S3"}, "S3"},
      // No scene bears 3: the search ends on the story's last scene, S3 (5),
      // which takes the number 2; the moving scene then takes 3.
      {"down on 2 of 1, 2, 5", {1, 2, 5}, "S2", false, {"1 S1", "3 S2", "2 S3"}, "S2"},
      {"up on 0", {0, 1, 2}, "S1", true, {"0 S1", "1 S2", "2 S3"}, "S1"},
      {"down on 0", {0, 1, 2}, "S1", false, {"1 S1", "0 S2", "2 S3"}, "S1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FreshFolder();
    StartWithScenes(c.numbers);
    GoToScene(c.moving);
    (c.up ? StoryForm->ButtonMoveUp : StoryForm->ButtonMoveDown)->Click();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(Current(), c.current);
    EXPECT_FALSE(StoryForm->Scenes->ControlsDisabled());
    EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
    ShutDown();
    EXPECT_EQ(Story1Scenes(), c.after);
    EXPECT_EQ(Live(ScenesFile()).front(), "2 1 Other");
    errors_.clear();
  }
}

TEST_F(StorySceneOrderTest, AMoveRebuildsTheListAndKeepsTheMovedSceneSelected) {
  StartWithScenes({1, 2, 3, 4, 5});
  ClickSceneLine(2);
  ASSERT_EQ(Current(), "S3");
  StoryForm->ButtonMoveUp->Click();
  EXPECT_EQ(Lines(), (QStringList{"  1   S1", "  2   S3", "  3   S2", "  4   S4", "  5   S5"}.join('|').toStdString()));
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(Buttons(), std::make_pair(true, true));
  StoryForm->ButtonMoveUp->Click();
  EXPECT_EQ(Lines(), (QStringList{"  1   S3", "  2   S1", "  3   S2", "  4   S4", "  5   S5"}.join('|').toStdString()));
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Buttons(), std::make_pair(false, true));
  StoryForm->ButtonMoveUp->Click();  // scene 1: nothing
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Current(), "S3");
  // Keys move the selection like clicks.
  QTest::keyClick(StoryForm->BoxScenes, Qt::Key_End);
  EXPECT_EQ(Current(), "S5");
  EXPECT_EQ(Buttons(), std::make_pair(true, false));
  StoryForm->ButtonMoveDown->Click();  // scene 5 of 5: nothing
  EXPECT_EQ(Current(), "S5");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(StorySceneOrderTest, DeletingASceneMovesTheLaterScenesDown) {
  struct Case {
    const char* title;
    std::vector<int> numbers;
    const char* deleted;
    const char* editedTo;  // a number typed into the scene before the deletion; nullptr: none
    std::vector<std::string> live;
    std::string deletedAs;
  };
  const Case cases[] = {
      {"scene 2 of 1..4", {1, 2, 3, 4}, "S2", nullptr, {"1 S1", "2 S3", "3 S4"}, "2 S2"},
      {"the last scene", {1, 2, 3}, "S3", nullptr, {"1 S1", "2 S2"}, "3 S3"},
      {"the first scene", {1, 2, 3}, "S1", nullptr, {"1 S2", "2 S3"}, "1 S1"},
      // The renumbering starts from the number as edited: 3 + 1 = 4 only.
      {"edited, not yet stored", {1, 2, 3, 4}, "S2", "3", {"1 S1", "3 S3", "3 S4"}, "3 S2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FreshFolder();
    StartWithScenes(c.numbers);
    GoToScene(c.deleted);
    if (c.editedTo != nullptr) {
      StoryForm->Scenes->Edit();
      StoryForm->ScenesNUMBER->SetAsString(c.editedTo);
    }
    StoryForm->Scenes->Delete();
    // The list is not rebuilt by the deletion.
    EXPECT_EQ(SceneLines().size(), int(c.numbers.size()));
    EXPECT_FALSE(StoryForm->Scenes->ControlsDisabled());
    ShutDown();
    EXPECT_EQ(Story1Scenes(), c.live);
    std::vector<std::string> deleted;
    for (const std::string& row : Deleted(ScenesFile())) deleted.push_back(row.substr(2));
    EXPECT_EQ(deleted, std::vector<std::string>{c.deletedAs});
  }
}

TEST_F(StorySceneOrderTest, NewScenesTakeTheSceneCountPlusOne) {
  StartWithScenes({1, 3});
  StoryForm->Scenes->Insert();
  EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 3) << "two scenes: 3, even though one bears 3";
  EXPECT_EQ(StoryForm->ScenesSTORY->AsInteger(), 1);
  StoryForm->ScenesLOCATION->SetAsString("S3");
  StoryForm->Scenes->Post();
  StoryForm->Scenes->Insert();
  StoryForm->Scenes->Cancel();  // a cancelled scene uses no number
  Press(nbFirst);               // story 2
  StoryForm->Stories->Insert();  // a new story has no scenes: its first is 1
  StoryForm->StoriesNAME->SetAsString("Gamma");
  StoryForm->Stories->Post();
  StoryForm->Scenes->Insert();
  EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 1);
  EXPECT_EQ(StoryForm->ScenesSTORY->AsInteger(), 3);
  StoryForm->ScenesLOCATION->SetAsString("G1");
  StoryForm->Scenes->Post();
  ShutDown();
  EXPECT_EQ(Live(ScenesFile()), (std::vector<std::string>{"2 1 Other", "1 1 S1", "1 3 S2", "1 3 S3", "3 1 G1"}));
}

TEST_F(StorySceneOrderTest, MoreThan999ScenesListInTextOrder) {
  std::vector<int> numbers;
  for (int n = 1; n <= 1234; ++n) numbers.push_back(n);
  StartWithScenes(numbers);
  const QStringList lines = SceneLines();
  ASSERT_EQ(lines.size(), 1234);
  // The lines of 1000 to 1009 stand between those of 100 and 101.
  const int at100 = lines.indexOf("100   S100");
  ASSERT_GE(at100, 0);
  EXPECT_EQ(lines[at100 + 1], "1000   S1000");
  EXPECT_EQ(lines[at100 + 10], "1009   S1009");
  EXPECT_EQ(lines[at100 + 11], "101   S101");
  // The selection for scene k is the line at position k - 1 of that order.
  GoToScene("S1234");
  StoryForm->RefreshSceneList();
  EXPECT_EQ(Selected(), 1233);
  // A click on the line of scene 1234 locates scene 123.
  const int at1234 = lines.indexOf("1234   S1234");
  ClickSceneLine(at1234);
  EXPECT_EQ(Selected(), at1234) << lines[Selected()].toStdString();
  EXPECT_EQ(Current(), "S123");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

// A number column with decimals: 2.5 reads as 2 (to even), while the tag's
// key rounds it to 3, so the scene of 2 is found by the walk, not the tag.
TEST_F(StorySceneOrderTest, NumbersWithDecimalsAreLocatedAsTheyRead) {
  MakeTables(".", {WithColumn(ScenesSpec(), "NUMBER", N("NUMBER", 10, 2))});
  AppendRecords("STORY.DBF", {Story(1, "Alpha")});
  AppendRecords("SCENE.DBF", {Scene(1, 1, "S1"), {{"STORY", "1"}, {"NUMBER", "2.5"}, {"LOCATION", "S2"}},
                              Scene(1, 3, "S3")});
  StartUp();
  StoryForm->TabbedNotebook1->SetActivePage("Scenes");
  StoryForm->BringForward();
  QApplication::processEvents();
  EXPECT_EQ(Lines(), "  1   S1|  2   S2|  3   S3");
  ClickSceneLine(2);
  EXPECT_EQ(Current(), "S3");
  ClickSceneLine(1);
  EXPECT_EQ(Current(), "S2");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(StorySceneOrderTest, ALineThatDoesNotReadAsANumberIsReported) {
  StartWithScenes({1, 2});
  ClickSceneLine(1);
  ASSERT_EQ(Buttons(), std::make_pair(true, false));
  StoryForm->BoxScenes->Items().Add("abc   Stray");  // sorts after the numbers
  ClickSceneLine(2);
  EXPECT_EQ(errors_, QStringList{"'abc' is not a valid integer value."});
  EXPECT_EQ(Current(), "S2");
  EXPECT_EQ(Buttons(), std::make_pair(true, false)) << "the buttons are not updated";
}

TEST_F(StorySceneOrderTest, NavigatorClicksShowPageMainExceptPostAndRebuildTheList) {
  struct Case {
    TNavigateBtn button;
    bool answerOk;
    const char* page;  // the page shown after the click
    QStringList lines;
  };
  const QStringList alpha{"  1   S1", "  2   S2"};
  const Case cases[] = {
      {nbPost, true, "Scenes", alpha},
      {nbFirst, true, "Main", {"  1   Other"}},
      {nbLast, true, "Main", alpha},
      {nbDelete, false, "Main", alpha},  // declined: still the page and the rebuild
      {nbInsert, true, "Main", {}},
  };
  StartWithScenes({1, 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    TApplication::MessageBoxHook = [&c](const TMessageBoxRequest&) {
      return c.answerOk ? QMessageBox::Ok : QMessageBox::Cancel;
    };
    StoryForm->TabbedNotebook1->SetActivePage("Scenes");
    StoryForm->BoxScenes->clear();
    StoryForm->BoxScenes->addItem("stale");
    if (c.button == nbPost) StoryForm->Stories->Edit();
    Press(c.button);
    EXPECT_EQ(StoryForm->TabbedNotebook1->ActivePage(), c.page);
    EXPECT_EQ(Lines(), c.lines.join('|').toStdString());
    EXPECT_EQ(Buttons(), std::make_pair(false, false));
  }
  // Activation rebuilds the list too.
  Press(nbLast);
  StoryForm->BoxScenes->clear();
  SceneForm->BringForward();
  StoryForm->BringForward();
  EXPECT_EQ(Lines(), alpha.join('|').toStdString());
}

}  // namespace
}  // namespace plotkit::testing
