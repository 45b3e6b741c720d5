// The hero: the drop-down's refill, the hero typed and stored (a new
// character for a name no character of the story bears), the hero picture
// with and without a picked entry, and their failures.
#include "story_fixture.h"

namespace plotkit::testing {
namespace {

class StoryHeroTest : public StoryWindowTest {
 protected:
  static void TypeHero(const QString& text) {
    QLineEdit* edit = StoryForm->BoxHero->lineEdit();
    StoryForm->BoxHero->setFocus();
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(edit, text);
  }
  static void DropDown() {
    StoryForm->BoxHero->showPopup();
    StoryForm->BoxHero->hidePopup();
  }
  static void Pick(int entry) {
    StoryForm->BoxHero->setCurrentIndex(entry);
    emit StoryForm->BoxHero->activated(entry);
  }
  static QStringList HeroList() {
    QStringList list;
    for (int i = 0; i < StoryForm->BoxHero->count(); ++i) list << StoryForm->BoxHero->itemText(i);
    return list;
  }
};

const std::string kThirty = "Abcdefghijklmnopqrstuvwxyz0123";  // 30 characters

TEST_F(StoryHeroTest, TypedHeroBecomesACharacterOnlyWhenNoCharacterBearsTheName) {
  struct Case {
    const char* title;
    std::vector<std::string> names;  // the story's characters, numbered 1..
    std::string typed;
    std::vector<std::string> after;  // CHAR.DBF: story, number, name of every record
    std::string storedHero;
  };
  // Story 2's character "Zoe" comes after story 1's: a name borne only in
  // another story counts as new.
  const Case cases[] = {
      {"new name", {"Ann", "Bob"}, "Zoe", {"1 1 Ann", "1 2 Bob", "2 3 Zoe", "1 4 Zoe"}, "Zoe"},
      {"existing name", {"Ann", "Bob"}, "Bob", {"1 1 Ann", "1 2 Bob", "2 3 Zoe"}, "Bob"},
      {"other case", {"Ann", "Bob"}, "bob", {"1 1 Ann", "1 2 Bob", "2 3 Zoe", "1 4 bob"}, "bob"},
      {"trailing blanks", {"Ann", "Bob"}, "Bob  ", {"1 1 Ann", "1 2 Bob", "2 3 Zoe", "1 4 Bob"}, "Bob"},
      {"over 30 characters", {kThirty, "Bob"}, kThirty + "XYZ",
       {"1 1 " + kThirty, "1 2 Bob", "2 3 Zoe", "1 4 " + kThirty}, kThirty},
      {"two of one name", {"Ann", "Bob", "Ann"}, "Ann", {"1 1 Ann", "1 2 Bob", "1 3 Ann", "2 4 Zoe"}, "Ann"},
      {"no characters yet", {}, "Zoe", {"2 1 Zoe", "1 2 Zoe"}, "Zoe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FreshFolder();
    std::vector<Values> chars;
    for (size_t i = 0; i < c.names.size(); ++i) chars.push_back(Character(1, int(i) + 1, c.names[i]));
    chars.push_back(Character(2, int(c.names.size()) + 1, "Zoe"));
    WriteIni("[Settings]\nStory=Alpha\n");
    StartWith({Story(1, "Alpha", "Old"), Story(2, "Beta")}, chars);
    const std::vector<std::string>& after = c.after;

    TDataset* ch = StoryForm->Chars;
    ch->Last();  // the current character, which the change returns to
    const QString current = StoryForm->CharsNAME->AsString();
    TypeHero(QString::fromStdString(c.typed));
    EXPECT_EQ(StoryForm->Stories->State(), dsEdit);
    Press(nbPost);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(StoryForm->Stories->State(), dsBrowse);
    EXPECT_FALSE(ch->ControlsDisabled());
    EXPECT_EQ(ch->State(), dsBrowse);
    // Back on the character that was current; with none, on the new one.
    EXPECT_EQ(StoryForm->CharsNAME->AsString(), c.names.empty() ? QString::fromStdString(c.typed) : current);
    const bool created = after.size() > chars.size();
    // The whole typed text joins the list; nothing else does.
    EXPECT_EQ(HeroList(), created ? QStringList{QString::fromStdString(c.typed)} : QStringList{});
    ShutDown();
    EXPECT_EQ(Live(CharsFile()), after);
    EXPECT_EQ(Live(StoriesFile()), (std::vector<std::string>{"1 Alpha " + c.storedHero, "2 Beta "}));
    errors_.clear();
  }
}

TEST_F(StoryHeroTest, EmptiedHeroFailsTheNameCheckAndLeavesTheNewCharacterPending) {
  StartWith({Story(1, "Alpha", "Ann")}, {Character(1, 1, "Ann"), Character(1, 2, "Bob")});
  TypeHero("");
  Press(nbPost);
  EXPECT_EQ(errors_, QStringList{"Field 'NAME' must have a value."});
  // The refresh came back; the table stays on the unnamed new character.
  EXPECT_FALSE(StoryForm->Chars->ControlsDisabled());
  EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "");
  EXPECT_EQ(StoryForm->CharsSTORY->AsInteger(), 1);
  EXPECT_EQ(StoryForm->CharsNUMBER->AsInteger(), 3);
  // While the unnamed character is pending, the next store fails the same way.
  Press(nbPost);
  EXPECT_EQ(errors_.size(), 2);
  EXPECT_EQ(errors_.last(), "Field 'NAME' must have a value.");
  ShutDown();
  EXPECT_EQ(Live(CharsFile()), (std::vector<std::string>{"1 1 Ann", "1 2 Bob"}));
  EXPECT_EQ(Live(StoriesFile()), std::vector<std::string>{"1 Alpha Ann"});
}

TEST_F(StoryHeroTest, DropDownRefillsWithTheStorysNamesAndReturnsToTheCurrentCharacter) {
  WriteIni("[Settings]\nStory=Alpha\n");
  StartWith({Story(1, "Alpha", "Bob"), Story(2, "Beta")},
            {Character(1, 1, "Ann"), Character(2, 2, "Other"), Character(1, 3, "Bob"), Character(1, 4, "Ann")});
  StoryForm->Chars->Next();
  ASSERT_EQ(StoryForm->CharsNAME->AsString(), "Bob");
  DropDown();
  EXPECT_EQ(HeroList(), (QStringList{"Ann", "Bob", "Ann"}));
  EXPECT_EQ(StoryForm->BoxHero->ItemIndex(), -1);
  EXPECT_EQ(StoryForm->BoxHero->Text(), "") << "emptied, no entry selected";
  EXPECT_EQ(StoryForm->Stories->State(), dsEdit) << "opening the list began an edit";
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Bob");
  EXPECT_FALSE(StoryForm->Chars->ControlsDisabled());
  // Closed without a pick: the stored hero stays and shows again at the next refresh.
  Press(nbPost);
  EXPECT_EQ(StoryForm->BoxHero->Text(), "Bob");
  EXPECT_EQ(StoryForm->StoriesHERO->AsString(), "Bob");
  // A story without characters: an empty list; the last refill's list goes.
  Press(nbNext);
  DropDown();
  EXPECT_EQ(HeroList(), QStringList{"Other"});
  StoryForm->Stories->Insert();
  DropDown();
  EXPECT_EQ(HeroList(), QStringList{});
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  ShutDown();
  EXPECT_EQ(CharsFile().size(), 4u);
}

TEST_F(StoryHeroTest, PictureLeadsToThePickedHeroOrToANewCharacter) {
  struct Case {
    const char* title;
    bool dropDown;
    int pick;             // the entry picked; -1 for none
    const char* current;  // the character the table then stands on; nullptr: a new one
  };
  // Opening the list began an edit of the story, which the story window
  // posts as the character window comes forward; the post first settles the
  // characters table, and an untouched new character is dropped then.
  const Case cases[] = {
      {"never dropped down", false, -1, nullptr},
      {"dropped down, closed without a pick", true, -1, "Ann#3"},
      {"Bob picked", true, 1, "Bob"},
      {"the second Ann picked: the first of that name", true, 2, "Ann#1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FreshFolder();
    StartWith({Story(1, "Alpha", "Bob")}, {Character(1, 1, "Ann"), Character(1, 2, "Bob"), Character(1, 3, "Ann")});
    ASSERT_EQ(CharForm->WindowState(), wsMinimized);
    StoryForm->Chars->Last();
    if (c.dropDown) DropDown();
    if (c.pick >= 0) Pick(c.pick);
    EXPECT_EQ(StoryForm->BoxHero->ItemIndex(), c.pick);
    int inserts = 0;
    StoryForm->Chars->AfterInsert = [&inserts](TDataset*) { ++inserts; };
    QTest::mouseClick(StoryForm->Image1, Qt::LeftButton);
    EXPECT_EQ(inserts, c.pick < 0 ? 1 : 0) << "a new character begun";
    EXPECT_EQ(CharForm->WindowState(), wsNormal);
    if (c.current == nullptr) {
      EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
      EXPECT_EQ(StoryForm->CharsNAME->AsString(), "");
      EXPECT_EQ(StoryForm->CharsSTORY->AsInteger(), 1);
    } else {
      EXPECT_EQ(StoryForm->Chars->State(), dsBrowse);
      const QString name = QString::fromLatin1(c.current);
      EXPECT_EQ(StoryForm->CharsNAME->AsString(), name.section('#', 0, 0));
      if (name.contains('#')) {
        EXPECT_EQ(StoryForm->CharsNUMBER->AsInteger(), name.section('#', 1).toInt());
      }
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    ShutDown();
    // The new character is not stored by the click.
    EXPECT_EQ(CharsFile().size(), 3u);
  }
}

TEST_F(StoryHeroTest, ClosedCharactersTableFailsEachHandlerAndTheProgramGoesOn) {
  MakeTables();
  AppendRecords("STORY.DBF", {Story(1, "Alpha", "Ann")});
  std::filesystem::remove("CHAR.CDX");
  StartUp();
  ASSERT_FALSE(StoryForm->Chars->Active());
  errors_.clear();
  const QString closed = "Cannot perform this operation on a closed dataset.";
  // Each handler ends with the closed table's message. (With the scenes
  // table closed too, the window's activations report it as well.)
  const auto reports = [&](const char* what, const std::function<void()>& action) {
    const qsizetype before = errors_.size();
    action();
    EXPECT_GT(errors_.size(), before) << what;
    EXPECT_TRUE(errors_.size() == before || errors_.last() == closed) << what;
    EXPECT_FALSE(StoryForm->Chars->ControlsDisabled()) << what;
  };
  reports("drop-down", [] {
    StoryForm->BoxHero->showPopup();
    StoryForm->BoxHero->hidePopup();
  });
  reports("picture", [] { QTest::mouseClick(StoryForm->Image1, Qt::LeftButton); });
  EXPECT_EQ(CharForm->WindowState(), wsMinimized);
  TypeHero("Zoe");
  reports("hero change", [] { Press(nbPost); });
  EXPECT_EQ(StoryForm->Stories->State(), dsEdit) << "the story is not stored";
  EXPECT_FALSE(Application->Terminated());
}

}  // namespace
}  // namespace plotkit::testing

namespace plotkit::testing {
namespace {

class StoryLeadsTest : public StoryWindowTest {};

// A double click leads to the character or scene window on the record its
// first click made current; the story is posted when the window loses
// activation.
TEST_F(StoryLeadsTest, DoubleClicksBringTheWindowsForwardOnTheClickedRecord) {
  StartWith({Story(1, "Alpha")}, {Character(1, 1, "Ann"), Character(1, 2, "Bob")},
            {Scene(1, 1, "Harbour"), Scene(1, 2, "Rocks")});
  StoryForm->BringForward();
  StoryForm->TabbedNotebook1->SetActivePage("Characters");
  QApplication::processEvents();
  TDBGrid* grid = StoryForm->DBGrid1;
  const QPoint bob = grid->visualRect(grid->model()->index(1, 0)).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, bob);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, bob);
  EXPECT_EQ(CharForm->WindowState(), wsNormal);
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Bob");

  StoryForm->BringForward();
  StoryForm->TabbedNotebook1->SetActivePage("Scenes");
  QApplication::processEvents();
  ClickSceneLine(1);
  QListWidget* box = StoryForm->BoxScenes;
  QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(1)).center());
  EXPECT_EQ(SceneForm->WindowState(), wsNormal);
  EXPECT_EQ(StoryForm->ScenesLOCATION->AsString(), "Rocks");

  // A changed name is stored when another window becomes the active one.
  StoryForm->BringForward();
  StoryForm->TabbedNotebook1->SetActivePage("Main");
  StoryForm->EditName->setFocus();
  StoryForm->EditName->selectAll();
  QTest::keyClicks(StoryForm->EditName, "Omega");
  EXPECT_EQ(StoryForm->Stories->State(), dsEdit);
  CharForm->BringForward();
  QApplication::processEvents();
  EXPECT_EQ(StoryForm->Stories->State(), dsBrowse);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  ShutDown();
  EXPECT_EQ(Live(StoriesFile()), std::vector<std::string>{"1 Omega "});
}


// Tab leaves the hero box for the next control of the story window, never for
// another window, and leaving stores the typed hero: a name no character bears
// becomes a new character at once.
TEST_F(StoryHeroTest, TabOutOfTheHeroBoxStoresTheHeroWithinTheStoryWindow) {
  FreshFolder();
  WriteIni("[Settings]\nStory=Alpha\n");
  StartWith({Story(1, "Alpha", "Old")}, {Character(1, 1, "Ann")});
  TypeHero("Zoe");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(TForm::Of(QApplication::focusWidget()), StoryForm);
  EXPECT_EQ(StoryForm->StoriesHERO->AsString(), QStringLiteral("Zoe"));
  EXPECT_EQ(StoryForm->Apollo2->Count(), 2);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}
}  // namespace
}  // namespace plotkit::testing
