// The character and relationship windows with the story window: moving in
// the story window's characters grid moves both, and deleting a character
// takes only the relationships it owns.
#include <QTest>
#include <QToolButton>

#include "char_fixture.h"

namespace plotkit::testing {
namespace {

class CharWindowsTogetherTest : public CharWindowsTest {
 protected:
  // Clicks a row of the story window's characters grid.
  static void ClickCharacterRow(int row) {
    TDBGrid* grid = StoryForm->DBGrid1;
    StoryForm->TabbedNotebook1->SetActivePage(QStringLiteral("Characters"));
    Process();
    ASSERT_LT(row, grid->RowCount());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 0)).center());
    Process();
  }
};

TEST_F(CharWindowsTogetherTest, TheStoryWindowsGridMovesBothWindows) {
  StartOnStories();
  Activate(CharForm);
  Activate(RelForm);
  EXPECT_EQ(RelForm->TextRel->Caption(), "Jake");
  Activate(StoryForm);
  ClickCharacterRow(1);
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Rita");
  EXPECT_EQ(CharForm->EditName->Text(), "Rita");
  EXPECT_EQ(CharForm->DBText2->text(), "Rita");
  ASSERT_EQ(CharForm->DBGrid1->RowCount(), 1);
  EXPECT_EQ(CharForm->DBGrid1->CellText(0, 1), "Jake");
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Jake");
  EXPECT_EQ(RelForm->BoxType->Text(), "Lover");
  EXPECT_EQ(RelForm->TextRel->Caption(), "Jake");  // until the window is activated

  ClickCharacterRow(2);
  EXPECT_EQ(CharForm->EditName->Text(), "Vic");
  EXPECT_EQ(CharForm->DBGrid1->RowCount(), 0);
  EXPECT_TRUE(RelForm->BoxPerson2->Text().isEmpty());
  Activate(RelForm);
  EXPECT_EQ(RelForm->TextRel->Caption(), "Vic");

  // And the character window's navigator moves the grid.
  Activate(CharForm);
  CharForm->DBNavigator1->Button(nbFirst)->click();
  Process();
  EXPECT_EQ(StoryForm->DBGrid1->CurrentRow(), 0);
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Rita");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(CharWindowsTogetherTest, ADeletedCharacterTakesItsOwnRelationshipsAndLeavesItsNameInOthers) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Rita"));
  Activate(CharForm);
  CharForm->DBNavigator1->Button(nbDelete)->click();
  EXPECT_EQ(errors_, QStringList{"Delete record?"});
  errors_.clear();
  Process();
  EXPECT_EQ(StoryForm->Apollo2->Count(), 2);

  // Jake still names Rita; the list no longer offers her.
  GoToCharacter(QStringLiteral("Jake"));
  Activate(RelForm);
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Rita");
  RelForm->BoxPerson2->setFocus();
  RelForm->BoxPerson2->showPopup();
  EXPECT_EQ(RelForm->BoxPerson2->Items().Count(), 2);
  EXPECT_EQ(RelForm->BoxPerson2->Items().IndexOf(QStringLiteral("Rita")), -1);
  RelForm->BoxPerson2->hidePopup();
  Activate(StoryForm);

  EndProgram();
  EXPECT_EQ(Relationships(),
            (std::vector<Row>{
                {{"PERSON1", "1"}, {"PERSON2", "Rita"}, {"TYPE", "Friend"}, {"DESCRIP", ""}, {"CHANGE", ""}},
                {{"PERSON1", "1"}, {"PERSON2", "Vic"}, {"TYPE", "Enemy"}, {"DESCRIP", ""}, {"CHANGE", ""}},
                {{"PERSON1", "4"}, {"PERSON2", "Jake"}, {"TYPE", "Co-worker"}, {"DESCRIP", ""}, {"CHANGE", ""}}}));
  EXPECT_EQ(LiveRows("CHAR.DBF", {"NAME"}),
            (std::vector<Row>{{{"NAME", "Jake"}}, {{"NAME", "Vic"}}, {{"NAME", "Zed"}}}));
}

}  // namespace
}  // namespace plotkit::testing
