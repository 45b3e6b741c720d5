// The cue shortcut of the scene's text: Ctrl alone with the main keyboard's
// digit key n inserts the cue of the story's n-th character (a tab, the
// alias, else the full name, with a to z raised, and a blank) through the
// clipboard, and leaves the characters table where it stood.
#include "dataset/dataset.h"
#include "forms/dialogs.h"
#include "scene_fixture.h"

namespace plotkit::testing {
namespace {

// Counts what the characters' controls hear.
class NoticeCounter : public TDataLink {
 public:
  // The counters' initialisers run before this body, so a notice raised while attaching is counted
  // from zero; the expected totals cover everything since construction.
  explicit NoticeCounter(TDataSource* source) { SetDataSource(source); }
  // Detaches before the link dies, so the source is not left pointing at it. The counter is a
  // local of the test body and goes before the fixture is torn down.
  ~NoticeCounter() override { SetDataSource(nullptr); }
  int changed = 0;
  int scrolled = 0;

 protected:
  void DataSetChanged() override { ++changed; }
  void DataSetScrolled(int) override { ++scrolled; }
};

class SceneCueTest : public SceneTest {
 protected:
  static TDBMemo* Memo() { return SceneForm->MemoText; }
  static QString Text() { return Memo()->Text(); }
  // Twelve characters "Name 1" to "Name 12", aliased "al1" to "al12".
  static std::vector<std::pair<std::string, std::string>> Characters(int count) {
    // A count of 0 gives a story without characters. The aliases are lower case so that the
    // raising shows: "al2" must come out as "AL2".
    std::vector<std::pair<std::string, std::string>> characters;
    for (int i = 1; i <= count; ++i)
      characters.emplace_back("Name " + std::to_string(i), "al" + std::to_string(i));
    return characters;
  }
};

TEST_F(SceneCueTest, EachDigitUpToTheStorysCharacterCountInsertsItsCharactersCue) {
  for (int count : {0, 3, 12}) {
    SCOPED_TRACE(count);
    // The tables of the round before must not survive into this one. The folder is entered again
    // after it is made anew, as the process would otherwise still stand in the removed one.
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
    MakeStory(Characters(count), {""});
    StartOnText();
    StoryForm->Chars->Last();  // the table stands on the last character
    // With no characters this reads the number from an empty table; the check below only asks that
    // the value is the same afterwards.
    const int standing = StoryForm->CharsNUMBER->AsInteger();
    Clipboard()->SetAsText("copied before");
    QString expected;
    QString clipboard = "copied before";
    for (int digit = 1; digit <= 9; ++digit) {
      CtrlDigit(Memo(), digit);
      // The memo gathers the cues while the clipboard holds the last one. With 3 characters, digit
      // 3 leaves "\tAL1 \tAL2 \tAL3 " in the text and "\tAL3 " on the clipboard, and digits 4 to 9
      // change neither. With 12, all nine digits insert and the last three characters have no key.
      if (digit <= count) {
        clipboard = QStringLiteral("\tAL%1 ").arg(digit);
        expected += clipboard;
      }
      EXPECT_EQ(Text(), expected) << "Ctrl+" << digit;
      EXPECT_EQ(Clipboard()->AsText(), clipboard) << "Ctrl+" << digit;
    }
    EXPECT_EQ(StoryForm->Chars->ControlsDisabled(), false);
    EXPECT_EQ(StoryForm->CharsNUMBER->AsInteger(), standing);
    // Inserting puts the scene into edit state; where no digit finds a character, the scene must
    // not be touched at all.
    EXPECT_EQ(StoryForm->Scenes->State(), count > 0 ? dsEdit : dsBrowse);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    // Ends the program of this round before the next one removes the folder its tables are in.
    ShutDown();
  }
}

TEST_F(SceneCueTest, TheNameIsTheAliasElseTheFullNameWithOnlyAToZRaised) {
  const std::string thirty = "Maximiliana Konstantinopolous";  // 29
  // The rows cover an accented letter that stays small, a blank and an empty alias that give way
  // to the full name, leading blanks that are kept, digits and signs that pass unchanged, and a
  // long name taken whole.
  struct Case {
    std::string name, alias;
    QString cue;
  } cases[] = {
      {"Joseph Navarro", "José", QString::fromUtf8("\tJOSé ")},
      {"Mary Ann", "   ", "\tMARY ANN "},
      {"Pat O'Hara", "", "\tPAT O'HARA "},
      {"Albert", "  al", "\t  AL "},
      {"Bob", "r2-d2 (x)", "\tR2-D2 (X) "},
      {thirty + "s", "", QString::fromStdString("\tMAXIMILIANA KONSTANTINOPOLOUSS ")},
  };
  std::vector<std::pair<std::string, std::string>> characters;
  // The source's é is two bytes in UTF-8 and becomes the single byte that Latin-1 and Windows-1252
  // share. The names are plain ASCII and need no conversion.
  for (const Case& c : cases) {
    // The tables hold Windows-1252 text.
    characters.emplace_back(c.name, QString::fromUtf8(c.alias.c_str()).toLatin1().toStdString());
  }
  MakeStory(characters, {""});
  StartOnText();
  // Row i is character i + 1 and is reached by digit i + 1, so this table can hold nine rows at
  // most.
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(i);
    // Emptied each time, so that the whole text can be compared with one cue.
    Memo()->SetText(QString());
    CtrlDigit(Memo(), i + 1);
    EXPECT_EQ(Text(), cases[i].cue);
    EXPECT_EQ(Clipboard()->AsText(), cases[i].cue);
  }
  // Checks the test's own data: a tab, 30 characters of name (29 and the added "s") and a blank
  // make 32, so the row keeps testing a name of 30.
  EXPECT_EQ(cases[5].cue.size(), 32);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(SceneCueTest, OtherKeysAndShiftStatesInsertNothingAndTypeNoStrayDigit) {
  MakeStory(Characters(3), {"Text"});
  StartOnText();
  // With the caret at the end, a stray character would give "Text1", as the plain digit does at
  // the end of this test.
  Memo()->moveCursor(QTextCursor::End);
  Clipboard()->SetAsText("kept");
  // Each row carries the text the key would type, so a control that merely inserted the event's
  // text would be caught. Key and scan code are both given because the number pad's 1 has the same
  // Qt key as the main one and differs in scan code, 87 against 10, and in the keypad modifier.
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    const char* text;
  } cases[] = {
      {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, 19, "0"},
      {"Ctrl with the number pad's 1", Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, 87, "1"},
      {"Ctrl with the number pad's End", Qt::Key_End, Qt::ControlModifier | Qt::KeypadModifier, 87, ""},
      {"Ctrl+Shift+1", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 10, "!"},
      {"Ctrl+Alt+1", Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, 10, "1"},
      {"Ctrl+Alt+Shift+2", Qt::Key_At, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, 11, "@"},
      {"Alt+1", Qt::Key_1, Qt::AltModifier, 10, "1"},
  };
  for (const Case& c : cases) {
    PressKey(Memo(), c.key, c.modifiers, c.scanCode, QString::fromLatin1(c.text));
    EXPECT_EQ(Text(), "Text") << c.what;
    EXPECT_EQ(Clipboard()->AsText(), "kept") << c.what;
  }
  // A key that inserts nothing must not start an edit either. This is checked before the plain
  // digit below, which does change the text.
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
  // Without Ctrl the digit is typed.
  PressKey(Memo(), Qt::Key_1, Qt::NoModifier, 10, "1");
  EXPECT_EQ(Text(), "Text1");
  EXPECT_EQ(Clipboard()->AsText(), "kept");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

// Neither key code here is a digit; the scan codes 10 and 11 alone tell that these are the keys of
// 1 and 2.
TEST_F(SceneCueTest, TheKeyCountsNotTheCharacterItTypes) {
  MakeStory({{"Joe Black", "Joe"}, {"Eve White", ""}}, {""});
  StartOnText();
  // A French layout: the digit row types & and é without Shift.
  PressKey(Memo(), Qt::Key_Ampersand, Qt::ControlModifier, 10, "&");
  PressKey(Memo(), Qt::Key_Eacute, Qt::ControlModifier, 11, QString::fromUtf8("é"));
  EXPECT_EQ(Text(), "\tJOE \tEVE WHITE ");
  // Held down: each repeat inserts the cue again.
  for (int i = 0; i < 3; ++i) CtrlDigit(Memo(), 1, /*autoRepeat=*/true);
  EXPECT_EQ(Text(), "\tJOE \tEVE WHITE \tJOE \tJOE \tJOE ");
}

TEST_F(SceneCueTest, TheCueReplacesTheSelectionOrGoesInAtTheCaretWithoutALineBreak) {
  MakeStory({{"Joe Black", "Joe"}}, {"Rain falls.\r\nHe waits."});
  StartOnText();
  QTextCursor cursor = Memo()->textCursor();
  // The first call moves caret and anchor together to 5, the second moves only the caret to 10,
  // which selects positions 5 to 9.
  cursor.setPosition(5);
  cursor.setPosition(10, QTextCursor::KeepAnchor);  // "falls"
  Memo()->setTextCursor(cursor);
  CtrlDigit(Memo(), 1);
  EXPECT_EQ(Text(), "Rain \tJOE .\r\nHe waits.");
  QTest::keyClick(Memo(), Qt::Key_X);  // the caret stands behind the cue's blank
  EXPECT_EQ(Text(), "Rain \tJOE x.\r\nHe waits.");
  cursor = Memo()->textCursor();
  // Goes by way of the last block's start, then three to the right past "He ", so no position has
  // to be counted across the line break, which is one position in the document but two characters
  // in the text.
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfBlock);
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
  Memo()->setTextCursor(cursor);
  CtrlDigit(Memo(), 1);
  EXPECT_EQ(Text(), "Rain \tJOE x.\r\nHe \tJOE waits.");
  // Still the two lines of the stored text: neither cue brought a line break with it.
  EXPECT_EQ(Memo()->document()->blockCount(), 2);

  // The paste is an edit of the scene: posting stores the text.
  EXPECT_EQ(StoryForm->Scenes->State(), dsEdit);
  SceneForm->DBNavigator1->BtnClick(nbPost);
  ShutDown();
  EXPECT_EQ(Memos("SCENE.DBF", "TEXT"), (std::vector<std::string>{"Rain \tJOE x.\r\nHe \tJOE waits."}));
}

TEST_F(SceneCueTest, CountAndOrderAreTheStorysLiveCharactersInTheGridsOrder) {
  MakeTables();
  AppendRecords("STORY.DBF", {{{"NAME", "Other"}, {"NUMBER", "1"}}, {{"NAME", "Alpha"}, {"NUMBER", "2"}}});
  // The story's characters in file order: Cy, Bo (deleted), Al; others
  // belong to the first story.
  AppendRecords("CHAR.DBF",
                {{{"NUMBER", "1"}, {"NAME", "Zed"}, {"STORY", "1"}},
                 {{"NUMBER", "2"}, {"NAME", "Cy"}, {"STORY", "2"}},
                 {{"NUMBER", "3"}, {"NAME", "Bo"}, {"STORY", "2"}},
                 {{"NUMBER", "4"}, {"NAME", "Yan"}, {"STORY", "1"}},
                 {{"NUMBER", "5"}, {"NAME", "Al"}, {"STORY", "2"}}},
                {3});
  AppendRecords("SCENE.DBF", {{{"NUMBER", "1"}, {"STORY", "2"}}});
  StartOnText();
  // The expected order is read from the table itself, so the test does not depend on how the
  // characters are sorted, only on the shortcut following the same order.
  std::vector<QString> grid;
  for (StoryForm->Chars->First(); !StoryForm->Chars->EOF(); StoryForm->Chars->Next())
    grid.push_back(StoryForm->CharsNAME->AsString());
  // An assertion that ends the test, since both elements are used below.
  ASSERT_EQ(grid.size(), 2u);
  // Digit 3 has no live character left to name and inserts nothing; the deleted Bo takes up no
  // number.
  for (int digit = 1; digit <= 3; ++digit) CtrlDigit(Memo(), digit);
  EXPECT_EQ(Text(), "\t" + grid[0].toUpper() + " \t" + grid[1].toUpper() + " ");
}

TEST_F(SceneCueTest, TheCharactersTableComesBackToItsRecordAndItsControlsHearOnce) {
  MakeStory(Characters(5), {""});
  StartOnText();
  StoryForm->Chars->First();
  StoryForm->Chars->MoveBy(3);
  // Attached only after the table has been placed, so the moves above are not counted.
  NoticeCounter counter(StoryForm->DataSource2);
  CtrlDigit(Memo(), 2);
  EXPECT_EQ(Text(), "\tAL2 ");
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Name 4");
  // The walk to character 2 and the return to "Name 4" reach the controls as one change and no
  // scroll.
  EXPECT_EQ(counter.scrolled, 0);
  EXPECT_EQ(counter.changed, 1);
  EXPECT_FALSE(StoryForm->Chars->ControlsDisabled());
}

TEST_F(SceneCueTest, APendingCharacterIsSettledByTheWalkAndTheTableStaysOnTheCuesCharacter) {
  MakeStory(Characters(3), {""});
  StartOnText();
  TTable* chars = StoryForm->Chars;

  // An untouched new character is given up.
  chars->Insert();
  CtrlDigit(Memo(), 2);
  EXPECT_EQ(Text(), "\tAL2 ");
  EXPECT_EQ(chars->State(), dsBrowse);
  // The given-up record is no longer there to return to, so the table stays where the walk ended.
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Name 2");

  // A changed character is posted.
  chars->Last();
  chars->Edit();
  StoryForm->CharsROLE->SetAsString("Villain");
  // Digit 1 is pressed while the third character is being edited, so the position checked below is
  // the walk's end and not the edited record.
  CtrlDigit(Memo(), 1);
  EXPECT_EQ(Text(), "\tAL2 \tAL1 ");
  EXPECT_EQ(chars->State(), dsBrowse);
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Name 1");

  // A new character without its required name cannot be posted: the error
  // ends the shortcut, nothing is inserted and the clipboard is left alone.
  Clipboard()->SetAsText("kept");
  chars->Insert();
  StoryForm->CharsROLE->SetAsString("Nobody");
  CtrlDigit(Memo(), 3);
  EXPECT_EQ(errors_.join("|"), "Field 'NAME' must have a value.");
  EXPECT_EQ(Text(), "\tAL2 \tAL1 ");
  EXPECT_EQ(Clipboard()->AsText(), "kept");
  // The failed post keeps the new record pending with what was typed, and the controls must be
  // enabled again on this path too.
  EXPECT_EQ(chars->State(), dsInsert);
  EXPECT_EQ(StoryForm->CharsROLE->AsString(), "Nobody");
  EXPECT_FALSE(chars->ControlsDisabled());
  // The nameless record still cannot be posted, so it is dropped before the program shuts down.
  chars->Cancel();
  ShutDown();
  // Three values and no fourth: neither inserted record was stored, while the edit of the third
  // was.
  EXPECT_EQ(Memos("CHAR.DBF", "ROLE"), (std::vector<std::string>{"", "", "Villain"}));
}

TEST_F(SceneCueTest, AtTheTextLimitTheMemoTakesWhatFitsAndTheClipboardHoldsTheCue) {
  MakeStory({{"Joe Black", "Joe"}}, {std::string(32760, 'z')});
  StartOnText();
  Memo()->moveCursor(QTextCursor::End);
  CtrlDigit(Memo(), 1);  // 5 characters: 32765
  EXPECT_EQ(Text().size(), 32765);
  CtrlDigit(Memo(), 1);  // 2 fit
  EXPECT_EQ(Text().size(), 32767);
  // The last two places take the start of the cue, its tab and its "J"; the rest is cut off.
  EXPECT_TRUE(Text().endsWith("\tJOE \tJ"));
  CtrlDigit(Memo(), 1);  // none fits
  EXPECT_EQ(Text().size(), 32767);
  // The clipboard gets the whole cue even when the memo has no room for any of it.
  EXPECT_EQ(Clipboard()->AsText(), "\tJOE ");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(SceneCueTest, InAStoryWithoutScenesTheCueBeginsItsFirstScene) {
  // No scene record at all, unlike the {""} used elsewhere, which makes one scene with an empty
  // text.
  MakeStory({{"Joe Black", "Joe"}}, {});
  StartOnText();
  EXPECT_TRUE(StoryForm->Scenes->IsEmpty());
  CtrlDigit(Memo(), 1);
  // With no record to edit, the paste has to begin a new one, hence insert and not edit state.
  EXPECT_EQ(StoryForm->Scenes->State(), dsInsert);
  EXPECT_EQ(Text(), "\tJOE ");
  SceneForm->DBNavigator1->BtnClick(nbPost);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  ShutDown();
  EXPECT_EQ(Memos("SCENE.DBF", "TEXT"), (std::vector<std::string>{"\tJOE "}));
  EXPECT_EQ(Memos("SCENE.DBF", "STORY"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Memos("SCENE.DBF", "NUMBER"), (std::vector<std::string>{"1"}));  // the story's first scene
}

}  // namespace
}  // namespace plotkit::testing
