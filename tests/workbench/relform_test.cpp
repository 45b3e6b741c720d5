// The relationship window: its layout, the name shown at activation, the
// related-person list filled from the story's characters, and what reaches
// the relationships table.
#include <QAbstractItemView>
#include <QMdiArea>
#include <QTest>
#include <QToolButton>

#include "char_fixture.h"

namespace plotkit::testing {
namespace {

// The entries come in the list's own order with duplicates kept, so comparing the result with a
// whole QStringList also fails on a wrong order or an extra entry.
QStringList EntriesOf(TComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->Items().Count(); ++i) entries << box->Items().Strings(i);
  return entries;
}

// Counts what a data set tells the controls bound to it.
class NoticeCounter : public TDataLink {
 public:
  explicit NoticeCounter(TDataset* dataSet) {
    source_.SetDataSet(dataSet);
    SetDataSource(&source_);
  }
  // The link lets go of its source here because source_, a member, is destroyed before the
  // TDataLink base; otherwise the base would end while still bound to a dead source.
  ~NoticeCounter() override { SetDataSource(nullptr); }
  int changes = 0;
  int scrolls = 0;
  int records = 0;

 protected:
  void DataSetChanged() override { ++changes; }
  void DataSetScrolled(int) override { ++scrolls; }
  void RecordChanged(TField*) override { ++records; }

 private:
  TDataSource source_;
};

// The expectations below rest on these records: Jake is number 1, Rita 2 and Vic 3. Jake is
// related to Rita and then to Vic, his enemy; Rita is related to Jake as a lover; Vic has no
// relationship. With one more row of none of the three, the table starts with four.
class RelFormTest : public CharWindowsTest {
 protected:
  // Opens the related-person list as a click on its button does.
  static void OpenList(TComboBox* box) {
    // Qt's showPopup does not move the focus, so the box takes it first, as it would from a mouse
    // click.
    box->setFocus();
    box->showPopup();
  }
  // Opens the list and picks an entry with the keyboard.
  static void Pick(TComboBox* box, const QString& entry) {
    // The list must be open before the entry is looked up, since opening is what fills the
    // related-person box; a search made earlier would see the old entries or none.
    OpenList(box);
    const int index = box->findText(entry);
    // A failed assertion leaves only this helper, not the calling test. Of two equal entries
    // findText gives the first.
    ASSERT_GE(index, 0) << entry.toStdString();
    box->view()->setCurrentIndex(box->model()->index(index, 0));
    // Return in the open list chooses its current entry, so the box gets the choice by the same
    // path as a user's.
    QTest::keyClick(box->view(), Qt::Key_Return);
  }
  static void Type(TComboBox* box, const QString& text) {
    box->setFocus();
    // With all text selected the first key replaces the old value. Real key events are used
    // because QLineEdit reports them as edits by the user, which it does not do for setText.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
  }
  // PERSON1 is compared as text, as the rows hold strings. Rows keep the order of the table, so
  // index 0 is a character's oldest relationship. The tests call this after EndProgram, when
  // pending records have been dealt with.
  static std::vector<Row> RelationshipsOf(int person1) {
    std::vector<Row> rows;
    for (const Row& row : Relationships())
      if (row.at("PERSON1") == std::to_string(person1)) rows.push_back(row);
    return rows;
  }
};

TEST_F(RelFormTest, LayoutLabelsHintsListsAndTabOrder) {
  StartOnStories();
  TRelForm* f = RelForm;
  EXPECT_EQ(f->Caption(), "Relationship");
  EXPECT_EQ(f->DBNavigator1->VisibleButtons(),
            (TButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost}));
  EXPECT_EQ(f->DBNavigator1->DataSource(), f->DataSource1);
  EXPECT_EQ(f->TextRel->textFormat(), Qt::PlainText);

  struct Field {
    QWidget* control;
    TLabel* label;
    const char* caption;
    const char* hint;
    QString column;
  };
  const Field fields[] = {
      {f->BoxPerson2, f->LabelPerson2, "Related person", "", f->BoxPerson2->DataField()},
      {f->BoxType, f->LabelType, "Type", "", f->BoxType->DataField()},
      {f->MemoGeneralDescription, f->LabelGeneralDescription, "General description",
       "A general description of the relationship, independent of the change during story",
       f->MemoGeneralDescription->DataField()},
      {f->MemoChangeDuringStory, f->LabelChangeDuringStory, "Change during story",
       "The evolution of the relationship during the story", f->MemoChangeDuringStory->DataField()},
  };
  // The names match fields by index, so both tables must be kept in the same order, top to bottom.
  const char* const columns[] = {"PERSON2", "TYPE", "DESCRIP", "CHANGE"};
  for (int i = 0; i < 4; ++i) {
    const Field& c = fields[i];
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.column, columns[i]);
    EXPECT_EQ(c.label->Caption(), c.caption);
    EXPECT_EQ(c.label->Hint(), c.hint);
    EXPECT_EQ(c.control->accessibleName(), c.caption);
    // The hint belongs to the label alone; the control itself shows no tool tip.
    EXPECT_TRUE(c.control->toolTip().isEmpty());
    EXPECT_EQ(dynamic_cast<TControl*>(c.control)->PopupMenu(), nullptr);
    // Each field stands under its label.
    EXPECT_GT(c.control->y(), c.label->y());
    // The first label has no field above it. Only the top edges are compared, so this checks the
    // order down the window and not that the controls are clear of each other.
    if (i > 0) {
      EXPECT_GT(c.label->y(), fields[i - 1].control->y());
    }
  }
  EXPECT_EQ(f->MemoGeneralDescription->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(f->MemoChangeDuringStory->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(f->BoxPerson2->isEditable());
  EXPECT_TRUE(f->BoxType->isEditable());
  // The related-person list is empty until it is first opened.
  EXPECT_EQ(f->BoxPerson2->Items().Count(), 0);
  EXPECT_EQ(f->BoxPerson2->DropDownCount(), 8);
  // The type list has 17 entries, so a drop-down of 17 rows shows them without scrolling.
  EXPECT_EQ(f->BoxType->DropDownCount(), 17);
  EXPECT_EQ(EntriesOf(f->BoxType),
            (QStringList{"Friend", "Lover", "Co-worker", "Roomate", "Classmate", "Neighbor", "Enemy", "Competitor",
                         "Acquaintance", "Wife", "Husband", "Sister", "Brother", "Mother", "Father", "Son",
                         "Daughter"}));

  // The first field has the focus when the window is first activated; Tab
  // goes through the four in their order.
  Activate(f);
  // An editable box hands the focus to its line edit, so both the box and a widget inside it count
  // as focused.
  EXPECT_TRUE(f->BoxPerson2->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == f->BoxPerson2);
  for (QWidget* next : {static_cast<QWidget*>(f->BoxType), static_cast<QWidget*>(f->MemoGeneralDescription),
                        static_cast<QWidget*>(f->MemoChangeDuringStory)}) {
    // The key goes to whatever holds the focus now, so each step continues from the one before.
    // The last step also shows that Tab leaves the first memo instead of being typed into it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == next || next->isAncestorOf(focus)) << next->accessibleName().toStdString();
  }
}

TEST_F(RelFormTest, TheCharactersNameIsTakenOnlyWhenTheWindowIsActivated) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Jake"));
  Activate(RelForm);
  EXPECT_EQ(RelForm->TextRel->Caption(), "Jake");
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Rita");

  // Shown but not active: the fields follow another character, the name stays.
  Activate(StoryForm);
  StoryForm->Chars->Next();
  Process();
  // The window is not minimised, so its fields are on view while the name above them belongs to
  // the previous character.
  EXPECT_EQ(RelForm->WindowState(), wsNormal);
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Jake");
  EXPECT_EQ(RelForm->BoxType->Text(), "Lover");
  EXPECT_EQ(RelForm->TextRel->Caption(), "Jake");
  Activate(RelForm);
  EXPECT_EQ(RelForm->TextRel->Caption(), "Rita");
}

TEST_F(RelFormTest, TheListHoldsTheStorysCharactersAndChangesNothingElse) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Rita"));
  Activate(RelForm);
  TRelForm* f = RelForm;
  // Both counters are made after the activation, so they count just the notices that opening the
  // list causes.
  NoticeCounter chars(StoryForm->Chars);
  NoticeCounter relationships(CharForm->Relationships);

  OpenList(f->BoxPerson2);
  // Every character of the story, the one shown included, in table order.
  EXPECT_EQ(EntriesOf(f->BoxPerson2), (QStringList{"Jake", "Rita", "Vic"}));
  EXPECT_EQ(f->BoxPerson2->Text(), "Jake");
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Rita");
  EXPECT_EQ(StoryForm->Chars->State(), dsBrowse);
  // Filling walks the characters table with its controls disabled. If the disabling were not
  // undone, the bound windows would stop following the table.
  EXPECT_FALSE(StoryForm->Chars->ControlsDisabled());
  // The controls of the characters table heard once, at the end of the walk.
  EXPECT_EQ(chars.scrolls, 0);
  EXPECT_EQ(chars.changes, 1);
  // The relationship shown is the one it was, now being edited.
  EXPECT_EQ(relationships.changes + relationships.scrolls, 0);
  EXPECT_EQ(CharForm->RelationshipsPERSON2->AsString(), "Jake");
  // Opening the list on an existing relationship already begins an edit, before anything is
  // chosen.
  EXPECT_EQ(CharForm->Relationships->State(), dsEdit);

  // A relationship to oneself is stored like any other.
  f->BoxPerson2->hidePopup();
  Pick(f->BoxPerson2, QStringLiteral("Rita"));
  EXPECT_EQ(f->BoxPerson2->Text(), "Rita");
  EXPECT_EQ(CharForm->RelationshipsPERSON2->AsString(), "Jake");  // stored when posted
  f->DBNavigator1->Button(nbPost)->click();
  EXPECT_EQ(CharForm->RelationshipsPERSON2->AsString(), "Rita");

  // Two characters of one name give two entries; another story's characters
  // none. The list is filled afresh each time.
  StoryForm->Chars->Edit();
  // The current record is Rita's, so the names become Jake, Jake and Vic.
  StoryForm->CharsNAME->SetAsString(QStringLiteral("Jake"));
  StoryForm->Chars->Post();
  OpenList(f->BoxPerson2);
  // Three entries, not six: the old ones are cleared before the walk adds the new ones.
  EXPECT_EQ(EntriesOf(f->BoxPerson2), (QStringList{"Jake", "Jake", "Vic"}));
  f->BoxPerson2->hidePopup();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EndProgram();
  // The stored person is still Rita, although the character was renamed to Jake after the post.
  EXPECT_EQ(RelationshipsOf(2), (std::vector<Row>{{{"PERSON1", "2"},
                                                   {"PERSON2", "Rita"},
                                                   {"TYPE", "Lover"},
                                                   {"DESCRIP", ""},
                                                   {"CHANGE", ""}}}));
}

TEST_F(RelFormTest, ANewRelationshipTakesThePickAndTheOneBeforeKeepsItsPerson) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Jake"));
  Activate(RelForm);
  TRelForm* f = RelForm;
  f->DBNavigator1->Button(nbInsert)->click();
  // Opening the list below must leave this state alone, because turning the insert into an edit or
  // moving the table would drop the new record.
  EXPECT_EQ(CharForm->Relationships->State(), dsInsert);
  EXPECT_TRUE(f->BoxPerson2->Text().isEmpty());
  OpenList(f->BoxPerson2);
  EXPECT_EQ(CharForm->Relationships->State(), dsInsert);  // the new record is not dropped
  f->BoxPerson2->hidePopup();
  Pick(f->BoxPerson2, QStringLiteral("Vic"));
  Pick(f->BoxType, QStringLiteral("Brother"));
  Activate(StoryForm);  // leaving the window stores it
  EXPECT_EQ(CharForm->Relationships->State(), dsBrowse);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EndProgram();
  const std::vector<Row> jakes = RelationshipsOf(1);
  // The size is asserted first so that the indexes below stay within the vector. Two rows now name
  // Vic and are told apart by their type: Enemy is the old one, Brother the new one at the end.
  ASSERT_EQ(jakes.size(), 3u);
  EXPECT_EQ(jakes[0].at("PERSON2"), "Rita");
  EXPECT_EQ(jakes[1].at("PERSON2"), "Vic");
  EXPECT_EQ(jakes[1].at("TYPE"), "Enemy");
  EXPECT_EQ(jakes[2].at("PERSON2"), "Vic");
  EXPECT_EQ(jakes[2].at("TYPE"), "Brother");
}

TEST_F(RelFormTest, ACharacterWithoutRelationshipsGetsOneOnlyByAChoice) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Vic"));
  Activate(RelForm);
  TRelForm* f = RelForm;
  OpenList(f->BoxPerson2);
  EXPECT_EQ(EntriesOf(f->BoxPerson2), (QStringList{"Jake", "Rita", "Vic"}));
  f->BoxPerson2->hidePopup();
  // With no record to edit, opening the list begins nothing, unlike on an existing relationship,
  // where it leads to dsEdit.
  EXPECT_EQ(CharForm->Relationships->State(), dsBrowse);
  EXPECT_TRUE(CharForm->Relationships->IsEmpty());
  // Leaving the window stores what is pending, so coming back to an empty table proves that no
  // blank relationship was begun.
  Activate(StoryForm);
  Activate(RelForm);
  EXPECT_TRUE(CharForm->Relationships->IsEmpty());

  // Choosing a name begins a relationship of the character shown.
  Pick(f->BoxPerson2, QStringLiteral("Rita"));
  EXPECT_EQ(CharForm->Relationships->State(), dsInsert);
  // The new record takes its owner, Vic's number 3, from the character shown; the user never
  // enters it.
  EXPECT_EQ(CharForm->RelationshipsPERSON1->AsInteger(), 3);
  // And so does typing, for the next one.
  Activate(StoryForm);
  Activate(RelForm);
  // The first relationship was stored on leaving and is now the one shown, so typing alone would
  // change it. The insert button makes room for a second.
  f->DBNavigator1->Button(nbInsert)->click();
  Type(f->BoxType, QStringLiteral("Rival"));
  Activate(StoryForm);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EndProgram();
  EXPECT_EQ(RelationshipsOf(3),
            (std::vector<Row>{
                {{"PERSON1", "3"}, {"PERSON2", "Rita"}, {"TYPE", ""}, {"DESCRIP", ""}, {"CHANGE", ""}},
                {{"PERSON1", "3"}, {"PERSON2", ""}, {"TYPE", "Rival"}, {"DESCRIP", ""}, {"CHANGE", ""}}}));
  // Four rows at the start and two added for Vic make six.
  EXPECT_EQ(Relationships().size(), 6u);
}

TEST_F(RelFormTest, TextTypedBeforeTheListOpensStaysUntilThePost) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Jake"));
  Activate(RelForm);
  TRelForm* f = RelForm;
  // Typed, the list opened and closed without a choice: the typed text is stored.
  Type(f->BoxPerson2, QStringLiteral("Ann"));
  OpenList(f->BoxPerson2);
  // Refilling the entries must not touch the text of the box, even when that text matches none of
  // them.
  EXPECT_EQ(f->BoxPerson2->Text(), "Ann");
  EXPECT_EQ(EntriesOf(f->BoxPerson2), (QStringList{"Jake", "Rita", "Vic"}));
  f->BoxPerson2->hidePopup();
  // The field keeps its old value while the box shows the typed one; the post carries the text
  // over.
  EXPECT_EQ(CharForm->RelationshipsPERSON2->AsString(), "Rita");
  f->DBNavigator1->Button(nbPost)->click();
  EXPECT_EQ(CharForm->RelationshipsPERSON2->AsString(), "Ann");

  // Typed, then an entry chosen instead: the entry is stored.
  f->DBNavigator1->Button(nbNext)->click();
  Type(f->BoxPerson2, QStringLiteral("Bob"));
  Pick(f->BoxPerson2, QStringLiteral("Jake"));
  EXPECT_EQ(CharForm->RelationshipsPERSON2->AsString(), "Vic");
  f->DBNavigator1->Button(nbPost)->click();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EndProgram();
  const std::vector<Row> jakes = RelationshipsOf(1);
  ASSERT_EQ(jakes.size(), 2u);
  EXPECT_EQ(jakes[0].at("PERSON2"), "Ann");
  EXPECT_EQ(jakes[1].at("PERSON2"), "Jake");
}

TEST_F(RelFormTest, TheRelatedPersonIsTextThatDoesNotFollowTheCharacter) {
  StartOnStories();
  // Rita renamed: Jake's relationship keeps the old name; the list shows the new one.
  GoToCharacter(QStringLiteral("Rita"));
  StoryForm->Chars->Edit();
  StoryForm->CharsNAME->SetAsString(QStringLiteral("Margarita"));
  StoryForm->Chars->Post();
  GoToCharacter(QStringLiteral("Jake"));
  Activate(RelForm);
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Rita");
  OpenList(RelForm->BoxPerson2);
  EXPECT_EQ(EntriesOf(RelForm->BoxPerson2), (QStringList{"Jake", "Margarita", "Vic"}));
  RelForm->BoxPerson2->hidePopup();
  Activate(StoryForm);

  // A name matching no character is stored as typed.
  Activate(RelForm);
  // Jake's second relationship is used here, so the first one can still be checked for the old
  // name at the end.
  RelForm->DBNavigator1->Button(nbNext)->click();
  Type(RelForm->BoxPerson2, QStringLiteral("Nobody at all"));
  Activate(StoryForm);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EndProgram();
  const std::vector<Row> jakes = RelationshipsOf(1);
  ASSERT_EQ(jakes.size(), 2u);
  EXPECT_EQ(jakes[0].at("PERSON2"), "Rita");
  EXPECT_EQ(jakes[1].at("PERSON2"), "Nobody at all");
}

TEST_F(RelFormTest, AStoryWithoutCharactersGivesAnEmptyListAndAnEmptyName) {
  MakeStories();
  AppendRecords("STORY.DBF", {{{"NAME", "Gamma"}, {"NUMBER", "3"}}});
  // The settings and the added story must be in place before StartUp, which opens the tables and
  // selects the story. Gamma has number 3, which no character carries.
  WriteIni("[Settings]\nStory=Gamma\n");
  StartUp();
  Activate(RelForm);
  EXPECT_TRUE(RelForm->TextRel->Caption().isEmpty());
  OpenList(RelForm->BoxPerson2);
  EXPECT_EQ(RelForm->BoxPerson2->Items().Count(), 0);
  RelForm->BoxPerson2->hidePopup();
  EXPECT_TRUE(CharForm->Relationships->IsEmpty());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(RelFormTest, LongerTextIsCutToTheColumnWhenStored) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Rita"));
  Activate(RelForm);
  TRelForm* f = RelForm;
  const QString long300 = LongText(300);
  // Both texts are longer than their columns: 40 characters against 30 for the person, and 25
  // against 20 for the type. The memos get 300 against 255.
  Type(f->BoxPerson2, long300.left(40));
  Type(f->BoxType, long300.left(25));
  EXPECT_EQ(f->BoxPerson2->Text(), long300.left(40));  // the boxes take longer text
  f->MemoGeneralDescription->setFocus();
  QTest::keyClicks(f->MemoGeneralDescription, long300);
  f->MemoChangeDuringStory->setFocus();
  QTest::keyClicks(f->MemoChangeDuringStory, long300);
  EXPECT_EQ(f->MemoChangeDuringStory->Text(), long300);
  Activate(StoryForm);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EndProgram();
  const std::string text = long300.toStdString();
  // The cut keeps the beginning of each text and happens at the post without an error message.
  EXPECT_EQ(RelationshipsOf(2), (std::vector<Row>{{{"PERSON1", "2"},
                                                   {"PERSON2", text.substr(0, 30)},
                                                   {"TYPE", text.substr(0, 20)},
                                                   {"DESCRIP", text.substr(0, 255)},
                                                   {"CHANGE", text.substr(0, 255)}}}));
}

TEST_F(RelFormTest, ClosingStoresThePendingEditAndRestoringShowsIt) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Jake"));
  Activate(RelForm);
  TRelForm* f = RelForm;
  f->DBNavigator1->Button(nbLast)->click();
  f->MemoGeneralDescription->setFocus();
  QTest::keyClicks(f->MemoGeneralDescription, "Old feud");
  // Closing minimises the window and does not destroy it, so f remains valid and can be activated
  // again.
  f->Close();
  Process();
  EXPECT_EQ(f->WindowState(), wsMinimized);
  EXPECT_EQ(CharForm->Relationships->State(), dsBrowse);
  Activate(f);
  EXPECT_EQ(f->BoxPerson2->Text(), "Vic");
  EXPECT_EQ(f->MemoGeneralDescription->Text(), "Old feud");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EndProgram();
  // Index 1 is the relationship to Vic, the last of Jake's two, which was edited.
  EXPECT_EQ(RelationshipsOf(1)[1].at("DESCRIP"), "Old feud");
}

TEST_F(RelFormTest, TheNavigatorsDeleteAsksAndDeletesTheRelationshipShown) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Jake"));
  Activate(RelForm);
  RelForm->DBNavigator1->Button(nbLast)->click();
  ASSERT_EQ(RelForm->BoxPerson2->Text(), "Vic");
  for (const bool ok : {false, true}) {
    // This replaces the fixture's hook, which answers Ok to everything. The answer is captured by
    // value because the hook outlives the loop variable.
    TApplication::MessageBoxHook = [this, ok](const TMessageBoxRequest& request) {
      errors_ << request.Text;
      return ok ? QMessageBox::Ok : QMessageBox::Cancel;
    };
    RelForm->DBNavigator1->Button(nbDelete)->click();
    // Exactly one question comes per click, and the list is emptied so that the second pass is
    // counted alone.
    EXPECT_EQ(errors_, QStringList{"Delete record?"});
    errors_.clear();
  }
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Rita");
  EndProgram();
  const std::vector<Row> jakes = RelationshipsOf(1);
  // One row left shows that Cancel deleted nothing: had both passes deleted, Jake would have none.
  // Four rows less one give the three checked below.
  ASSERT_EQ(jakes.size(), 1u);
  EXPECT_EQ(jakes[0].at("PERSON2"), "Rita");
  EXPECT_EQ(Relationships().size(), 3u);
}

TEST_F(RelFormTest, AFailedFillingStopsWhereItFailedAndResumesTheRefresh) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Vic"));
  Activate(RelForm);
  TRelForm* f = RelForm;

  // A character being inserted without a name cannot be settled.
  StoryForm->Chars->Insert();
  StoryForm->CharsROLE->SetAsString(QStringLiteral("Nemesis"));
  Type(f->BoxType, QStringLiteral("Enemy"));
  f->BoxPerson2->setFocus();
  f->BoxPerson2->lineEdit()->setText(QStringLiteral("Typed"));
  OpenList(f->BoxPerson2);
  // The failure reaches the user as an error box, recorded by the hook, and does not come out of
  // showPopup as an exception.
  EXPECT_EQ(errors_, QStringList{"Field 'NAME' must have a value."});
  // The walk was refused before its first name. The typed text and the character being inserted
  // are both kept.
  EXPECT_EQ(f->BoxPerson2->Items().Count(), 0);
  EXPECT_EQ(f->BoxPerson2->Text(), "Typed");
  EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
  EXPECT_FALSE(StoryForm->Chars->ControlsDisabled());
  // Both unfinished records are dropped; otherwise the missing name would also stop the next move
  // in the characters table.
  StoryForm->Chars->Cancel();
  CharForm->Relationships->Cancel();
  errors_.clear();

  // Reading fails part way: the names read so far, and the table stays where
  // the walk stopped.
  GoToCharacter(QStringLiteral("Vic"));
  // The handler runs after each move. The first move reaches Jake, whose name is read; the second
  // reaches Rita and throws before hers is added. So the list holds Jake alone and the table
  // stands on Rita.
  int moves = 0;
  StoryForm->Chars->AfterScroll = [&moves](TDataset*) {
    if (++moves == 2) throw EDatabaseError(QStringLiteral("Read error"));
  };
  OpenList(f->BoxPerson2);
  // The handler refers to the local counter, so it must be gone before the test ends and the
  // windows are shut down.
  StoryForm->Chars->AfterScroll = nullptr;
  EXPECT_EQ(errors_, QStringList{"Read error."});
  EXPECT_EQ(EntriesOf(f->BoxPerson2), QStringList{"Jake"});
  // A completed walk returns to the character it started from, here Vic; a failed one does not.
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Rita");
  EXPECT_FALSE(StoryForm->Chars->ControlsDisabled());
  Process();
  EXPECT_EQ(CharForm->EditName->Text(), "Rita");  // the windows show where it stands
  // Rita has one relationship and Vic none, so a count of one shows that the relationships
  // followed the table to where it stopped.
  EXPECT_EQ(CharForm->Relationships->VisibleCount(), 1u);
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(RelFormTest, WithoutTheCharactersTableTheNameIsEmptyAndTheListFails) {
  MakeStories();
  // The file goes after MakeStories has written it and before StartUp tries to open it. The
  // relative name works because the fixture makes the scratch folder the current directory.
  std::filesystem::remove("CHAR.DBF");
  StartUp();
  // Contains is used, not equality, because start-up may report other errors besides this one.
  ASSERT_TRUE(errors_.contains("CHAR.DBF: the file does not exist.")) << errors_.join("\n").toStdString();
  Activate(StoryForm);
  errors_.clear();  // what the story window says of its closed tables
  Activate(RelForm);
  // Activating the window with the characters table closed gives an empty name without a message;
  // only opening the list reports the closed table.
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_TRUE(RelForm->TextRel->Caption().isEmpty());
  OpenList(RelForm->BoxPerson2);
  EXPECT_EQ(errors_, QStringList{"Cannot perform this operation on a closed dataset."});
  EXPECT_EQ(RelForm->BoxPerson2->Items().Count(), 0);
  EXPECT_FALSE(StoryForm->Chars->ControlsDisabled());
  EXPECT_FALSE(Application->Terminated());
}

}  // namespace
}  // namespace plotkit::testing
