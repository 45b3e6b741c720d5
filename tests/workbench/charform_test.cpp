// The character window: its pages and controls, its navigator's page
// switch, the limits of its fields, its relationships grid, and what it
// stores when it loses activation or is closed.
#include <QHeaderView>
#include <QMdiArea>
#include <QTest>
#include <QToolButton>

#include "char_fixture.h"

namespace plotkit::testing {
namespace {

// Tests of the character window in the running program. Each test sets up the story tables, works
// the window through its controls or its data sets, and checks what the windows show. The tests
// that store something then end the program and read the table files, since EndProgram posts
// nothing itself and the files therefore show only what the window stored.
class CharFormTest : public CharWindowsTest {
 protected:
  // Answers "Delete record?" with `deleteAnswer`, records every box.
  void AnswerDelete(QMessageBox::StandardButton answer) {
    // Each text goes into errors_, the list that also collects the error boxes. A test that
    // expects the delete question must therefore clear the list before EndProgram, which fails on
    // anything left in it. The hook keeps its own copy of the answer, so changing the answer takes
    // another call.
    TApplication::MessageBoxHook = [this, answer](const TMessageBoxRequest& request) {
      errors_ << request.Text;
      return request.Text == "Delete record?" ? answer : QMessageBox::Ok;
    };
  }
};

// One row of the expected layout: where a control sits, how it is labelled and which column it
// edits.
struct LabelledControl {
  const char* page;
  QWidget* control;
  // Null for the memos of the pages Background and Notes; the label checks are then skipped, while
  // the caption is still compared with the control's accessible name.
  TLabel* label;
  const char* caption;
  const char* hint;  // empty for none
  const char* column;
};

// The layout table holds plain widgets, so the bound column is found by trying the three
// data-aware classes in turn. Another kind of control gives an empty string, which matches no
// column in the table and so fails the check.
QString DataFieldOf(QWidget* control) {
  if (auto* c = dynamic_cast<TDBEdit*>(control)) return c->DataField();
  if (auto* c = dynamic_cast<TDBMemo*>(control)) return c->DataField();
  if (auto* c = dynamic_cast<TDBComboBox*>(control)) return c->DataField();
  return QString();
}

// Whether the focus lies in `control` (a combo box's edit counts as the box).
bool HasFocusIn(QWidget* control) {
  QWidget* focus = QApplication::focusWidget();
  // isAncestorOf is false for the widget itself, hence the separate comparison. It is needed for
  // an editable combo box, where the focus widget can be the line edit inside it.
  return focus != nullptr && (focus == control || control->isAncestorOf(focus));
}

TEST_F(CharFormTest, PagesControlsLabelsAndHints) {
  StartOnStories();
  TCharForm* f = CharForm;
  EXPECT_EQ(f->Caption(), "Character");
  EXPECT_EQ(f->TabbedNotebook1->Pages(),
            (QStringList{"Main", "Motivation", "Background", "Notes", "Relationships"}));
  EXPECT_EQ(f->DBNavigator1->VisibleButtons(),
            (TButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost}));
  EXPECT_EQ(f->DBNavigator1->DataSource(), f->DataSource1);
  EXPECT_EQ(f->DBText2->DataSource(), f->DataSource1);
  EXPECT_EQ(f->DBText2->DataField(), "NAME");

  const LabelledControl labelled[] = {
      {"Main", f->EditName, f->LabelName, "Full name", "", "NAME"},
      {"Main", f->EditAlias, f->LabelAlias, "Short name", "Optional shorthand name - used in scenes", "ALIAS"},
      {"Main", f->BoxRole, f->LabelRole, "Role", "How the character relates to the main character", "ROLE"},
      {"Main", f->EditPhysicaldescription, f->LabelPhysicaldescription, "Physical description",
       "The physical makeup of the character.  Age, sex, appearance, disabilities, etc", "PHYS_DESC"},
      {"Main", f->MemoPersonality, f->LabelPersonality, "Personality",
       "How the character acts.  Intelligence, emotional makeup, etc", "PERSONALIT"},
      {"Main", f->MemoChangeDuringStory, f->LabelChangeDuringStory, "Change during story",
       "The character development during the story", "CHANGE"},
      {"Main", f->EditOccupation, f->LabelOccupation, "Occupation",
       "What the character does for a living.  Doesn't have to be a job:  can be student, unemployed, etc",
       "OCCUPATION"},
      {"Motivation", f->MemoOuterMotivation, f->LabelOuterMotivation, "Outer motivation",
       "What the character wants to achieve by the end of the story", "OUTER_MOTI"},
      {"Motivation", f->MemoOuterConflict, f->LabelOuterConflict, "Outer conflict",
       "What stands in the way of the character achieving his outer motivation", "OUTER_CONF"},
      {"Motivation", f->MemoInnerMotivation, f->LabelInnerMotivation, "Inner motivation",
       "Why the character wants to achieve the outer motivation", "INNER_MOTI"},
      {"Motivation", f->MemoInnerConflict, f->LabelInnerConflict, "Inner conflict",
       "What stands in the way of the character achieving his inner motivation", "INNER_CONF"},
      {"Background", f->MemoBackground, nullptr, "Background", "", "BACKGROUND"},
      {"Notes", f->MemoNotes, nullptr, "Notes", "", "NOTES"},
  };
  // The trace names the caption, so a failure in this shared loop can be tied to its control.
  for (const LabelledControl& c : labelled) {
    SCOPED_TRACE(c.caption);
    QWidget* page = f->TabbedNotebook1->Page(QString::fromLatin1(c.page));
    EXPECT_TRUE(page->isAncestorOf(c.control));
    EXPECT_EQ(c.control->accessibleName(), c.caption);
    EXPECT_EQ(DataFieldOf(c.control), c.column);
    EXPECT_TRUE(c.control->toolTip().isEmpty());  // only labels show hints
    if (c.label != nullptr) {
      EXPECT_TRUE(page->isAncestorOf(c.label));
      EXPECT_EQ(c.label->Caption(), c.caption);
      EXPECT_EQ(c.label->Hint(), c.hint);
    }
    // Only memos are checked here. With both scroll bars off, wrapping at the widget's width is
    // what keeps long lines in view.
    if (auto* memo = dynamic_cast<TDBMemo*>(c.control)) {
      EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
      EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    // The edits and memos carry the pop-up menu; the role box does not.
    EXPECT_EQ(dynamic_cast<TControl*>(c.control)->PopupMenu(),
              c.control == f->BoxRole ? nullptr : f->PopupMenu1);
  }
  QStringList roles;
  for (int i = 0; i < f->BoxRole->Items().Count(); ++i) roles << f->BoxRole->Items().Strings(i);
  EXPECT_EQ(roles, (QStringList{"Main character", "Nemesis", "Romance", "Reflection", "Secondary character"}));
  // The five roles are suggestions only: the box must also take typed text that is not in the
  // list.
  EXPECT_TRUE(f->BoxRole->isEditable());

  // The relationships grid: the visible fields of the relationships table.
  TDBGrid* grid = f->DBGrid1;
  EXPECT_TRUE(f->TabbedNotebook1->Page("Relationships")->isAncestorOf(grid));
  EXPECT_EQ(grid->DataSource(), f->DataSource2);
  EXPECT_EQ(grid->PopupMenu(), nullptr);
  EXPECT_EQ(grid->Options(), dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                                 dgTabs | dgRowSelect | dgConfirmDelete | dgCancelOnExit);
  // The relationships table also has PERSON1, DESCRIP and CHANGE, and none of them may turn up as
  // a column here.
  ASSERT_EQ(grid->model()->columnCount(), 2);
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "TYPE");
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "RELATED PERSON");
  EXPECT_EQ(f->RelationshipsTYPE->DisplayWidth(), 20);
  EXPECT_EQ(f->RelationshipsPERSON2->DisplayWidth(), 30);
  // Thirty characters are wider than twenty.
  EXPECT_GT(grid->columnWidth(1), grid->columnWidth(0));
}

TEST_F(CharFormTest, TabOrderWithinEachPageIsTheListedOrder) {
  StartOnStories();
  Activate(CharForm);
  TCharForm* f = CharForm;
  const std::pair<const char*, std::vector<QWidget*>> pages[] = {
      {"Main",
       {f->EditName, f->EditAlias, f->BoxRole, f->EditPhysicaldescription, f->MemoPersonality,
        f->MemoChangeDuringStory, f->EditOccupation}},
      {"Motivation", {f->MemoOuterMotivation, f->MemoOuterConflict, f->MemoInnerMotivation, f->MemoInnerConflict}},
  };
  for (const auto& [page, order] : pages) {
    SCOPED_TRACE(page);
    f->TabbedNotebook1->SetActivePage(QString::fromLatin1(page));
    // Only the first control gets the focus directly. Each Tab then goes to whatever widget has
    // the focus at that moment, so the seven controls of page Main are reached by six key presses
    // in a row.
    order.front()->setFocus();
    for (size_t i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_TRUE(HasFocusIn(order[i])) << "after control " << i - 1;
    }
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(CharFormTest, NavigatorShowsPageMainAfterEveryButtonButPostAndAfterAFailure) {
  StartOnStories();
  Activate(CharForm);
  TCharForm* f = CharForm;
  // Goes to page Notes before every click, so the page returned tells whether this click switched:
  // "Main" if it did, "Notes" if it did not.
  const auto click = [f](TNavigateBtn button) {
    f->TabbedNotebook1->SetActivePage(QStringLiteral("Notes"));
    f->DBNavigator1->Button(button)->click();
    return f->TabbedNotebook1->ActivePage();
  };
  // Wherever the walk starts, it ends on Rita: Last goes to Vic, Prior to Rita, First to Jake and
  // Next to Rita again.
  for (TNavigateBtn button : {nbLast, nbPrior, nbFirst, nbNext}) EXPECT_EQ(click(button), "Main");
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Rita");

  AnswerDelete(QMessageBox::Cancel);
  // A delete the user cancels still counts as a button that worked, so the page switches. The
  // count of 3 shows that Jake, Rita and Vic are all still there.
  EXPECT_EQ(click(nbDelete), "Main");
  EXPECT_EQ(errors_, QStringList{"Delete record?"});
  EXPECT_EQ(StoryForm->Apollo2->Count(), 3);

  errors_.clear();
  EXPECT_EQ(click(nbInsert), "Main");
  EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
  // A post that fails leaves the page, and so does one that succeeds.
  EXPECT_EQ(click(nbPost), "Notes");
  EXPECT_EQ(errors_, QStringList{"Field 'NAME' must have a value."});
  EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
  // Any other button whose action fails leaves the page too.
  StoryForm->CharsROLE->SetAsString(QStringLiteral("Nemesis"));
  errors_.clear();
  // Moving away from a new record that holds a value has to post it first. The role is set but the
  // name is not, so the post fails, the move is given up and the record stays in insert state.
  EXPECT_EQ(click(nbFirst), "Notes");
  EXPECT_EQ(errors_, QStringList{"Field 'NAME' must have a value."});
  EXPECT_EQ(StoryForm->Chars->State(), dsInsert);
  // With a name the same record can be posted. The page must stay on Notes again, which shows that
  // Post leaves it alone on success as well as on failure.
  StoryForm->CharsNAME->SetAsString(QStringLiteral("Nora"));
  EXPECT_EQ(click(nbPost), "Notes");
  EXPECT_EQ(StoryForm->Chars->State(), dsBrowse);

  errors_.clear();
  AnswerDelete(QMessageBox::Ok);
  // Nora is looked up by name so that the confirmed delete hits the record this test added and
  // none of the four it started with.
  GoToCharacter(QStringLiteral("Nora"));
  EXPECT_EQ(click(nbDelete), "Main");
  EXPECT_EQ(errors_, QStringList{"Delete record?"});
  // EndProgram fails if any box text is left, and the delete question is one.
  errors_.clear();
  EndProgram();
  EXPECT_EQ(LiveRows("CHAR.DBF", {"NAME", "STORY"}),
            (std::vector<Row>{{{"NAME", "Jake"}, {"STORY", "1"}},
                              {{"NAME", "Rita"}, {"STORY", "1"}},
                              {{"NAME", "Vic"}, {"STORY", "1"}},
                              {{"NAME", "Zed"}, {"STORY", "2"}}}));
}

TEST_F(CharFormTest, EditsStopAtTheirColumnWidthAndTheRestIsCutWhenStored) {
  StartOnStories();
  GoToCharacter(QStringLiteral("Vic"));
  Activate(CharForm);
  TCharForm* f = CharForm;
  // No character comes back within 62 places, so a text cut at the wrong place or with a key lost
  // does not compare equal to the expected one.
  const QString long300 = LongText(300);

  // The edits take no more than their column holds.
  struct Edit {
    TDBEdit* edit;
    int width;
  };
  for (const Edit& e : {Edit{f->EditName, 30}, Edit{f->EditAlias, 20}, Edit{f->EditPhysicaldescription, 100},
                        Edit{f->EditOccupation, 50}}) {
    SCOPED_TRACE(e.edit->accessibleName().toStdString());
    e.edit->setFocus();
    e.edit->selectAll();
    // Types ten characters more than fit: the name edit gets 40 and must keep the first 30.
    // Selecting all first makes the typing replace the stored value instead of adding to it.
    QTest::keyClicks(e.edit, long300.left(e.width + 10));
    EXPECT_EQ(e.edit->Text(), long300.left(e.width));
  }
  // The role box and the memos on text columns take more; the memo columns
  // keep everything.
  f->BoxRole->setFocus();
  // The role box shows all 40 characters although its column holds 30; the cut comes only when the
  // record is stored.
  QTest::keyClicks(f->BoxRole->lineEdit(), long300.left(40));
  EXPECT_EQ(f->BoxRole->Text(), long300.left(40));
  f->MemoPersonality->setFocus();
  QTest::keyClicks(f->MemoPersonality, long300);
  // A control on a hidden page cannot hold the focus, so each page is shown before its memo is
  // typed into.
  f->TabbedNotebook1->SetActivePage(QStringLiteral("Motivation"));
  f->MemoOuterMotivation->setFocus();
  QTest::keyClicks(f->MemoOuterMotivation, long300.left(120));
  f->TabbedNotebook1->SetActivePage(QStringLiteral("Background"));
  f->MemoBackground->setFocus();
  QTest::keyClicks(f->MemoBackground, long300);
  // Everything typed on the three pages is still one pending edit of one record, so the single
  // post below stores it all.
  EXPECT_EQ(StoryForm->Chars->State(), dsEdit);
  f->DBNavigator1->BtnClick(nbPost);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EndProgram();
  const std::vector<Row> rows =
      LiveRows("CHAR.DBF", {"NAME", "ALIAS", "ROLE", "PHYS_DESC", "PERSONALIT", "OCCUPATION", "OUTER_MOTI",
                            "BACKGROUND"});
  ASSERT_EQ(rows.size(), 4u);
  const std::string text = long300.toStdString();
  // Row 2 is Vic, the third record of the file. The cut follows the column, not the control:
  // Personality was typed with 300 characters and keeps 255, Outer motivation had 120 and keeps
  // 100, and the memo column Background keeps all 300.
  EXPECT_EQ(rows[2], (Row{{"NAME", text.substr(0, 30)},
                          {"ALIAS", text.substr(0, 20)},
                          {"ROLE", text.substr(0, 30)},
                          {"PHYS_DESC", text.substr(0, 100)},
                          {"PERSONALIT", text.substr(0, 255)},
                          {"OCCUPATION", text.substr(0, 50)},
                          {"OUTER_MOTI", text.substr(0, 100)},
                          {"BACKGROUND", text}}));
}

TEST_F(CharFormTest, StoryWithoutCharactersShowsNothingAndInsertBeginsItsFirst) {
  MakeStories();
  AppendRecords("STORY.DBF", {{{"NAME", "Gamma"}, {"NUMBER", "3"}}});
  // Replaces the settings MakeStories wrote, which name Alpha. It has to happen before StartUp for
  // Gamma to be the current story, and StartOnStories cannot be used because it insists on Alpha.
  WriteIni("[Settings]\nStory=Gamma\n");
  StartUp();
  ASSERT_EQ(StoryForm->StoriesNAME->AsString(), "Gamma");
  Activate(CharForm);
  TCharForm* f = CharForm;
  Process();
  for (TCustomEdit* edit : std::initializer_list<TCustomEdit*>{
           f->EditName, f->EditAlias, f->EditPhysicaldescription, f->EditOccupation, f->MemoPersonality,
           f->MemoChangeDuringStory, f->MemoOuterMotivation, f->MemoOuterConflict, f->MemoInnerMotivation,
           f->MemoInnerConflict, f->MemoBackground, f->MemoNotes})
    EXPECT_TRUE(edit->Text().isEmpty());
  EXPECT_TRUE(f->BoxRole->Text().isEmpty());
  EXPECT_TRUE(f->DBText2->text().isEmpty());
  // Alpha and Beta do have characters and relationships, so an empty window and grid show that
  // nothing of theirs comes through.
  EXPECT_EQ(f->DBGrid1->RowCount(), 0);
  EXPECT_FALSE(f->DBNavigator1->Button(nbDelete)->isEnabled());

  f->DBNavigator1->BtnClick(nbInsert);
  f->EditName->setFocus();
  QTest::keyClicks(f->EditName, "Gus");
  f->DBNavigator1->BtnClick(nbPost);
  EXPECT_EQ(f->DBText2->text(), "Gus");
  EndProgram();
  const std::vector<Row> rows = LiveRows("CHAR.DBF", {"NAME", "STORY"});
  ASSERT_EQ(rows.size(), 5u);
  // The test typed only the name. The 3 in STORY, Gamma's number, was filled in by the program
  // when the record was inserted.
  EXPECT_EQ(rows[4], (Row{{"NAME", "Gus"}, {"STORY", "3"}}));
}

TEST_F(CharFormTest, MovingToAnotherCharacterChangesTheFieldsAndTheRelationshipsRows) {
  StartOnStories();
  Activate(CharForm);
  TCharForm* f = CharForm;
  struct Shown {
    const char* name;
    std::vector<std::pair<QString, QString>> rows;  // type, related person
  };
  // The row counts go down from 2 to 1 to 0, so rows left over from the character before would be
  // noticed.
  const Shown shown[] = {{"Jake", {{"Friend", "Rita"}, {"Enemy", "Vic"}}}, {"Rita", {{"Lover", "Jake"}}},
                         {"Vic", {}}};
  StoryForm->Chars->First();
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.name);
    // Lets queued events run before the controls are read, here and after each move to the next
    // character.
    Process();
    EXPECT_EQ(f->EditName->Text(), s.name);
    EXPECT_EQ(f->DBText2->text(), s.name);
    ASSERT_EQ(f->DBGrid1->RowCount(), static_cast<int>(s.rows.size()));
    for (int row = 0; row < f->DBGrid1->RowCount(); ++row) {
      EXPECT_EQ(f->DBGrid1->CellText(row, 0), s.rows[row].first);
      EXPECT_EQ(f->DBGrid1->CellText(row, 1), s.rows[row].second);
    }
    // The relationship window follows the first relationship of each.
    EXPECT_EQ(RelForm->BoxPerson2->Text(), s.rows.empty() ? QString() : s.rows.front().second);
    StoryForm->Chars->Next();
  }
  // Moving with the window's own navigator moves the characters table.
  f->DBNavigator1->BtnClick(nbFirst);
  // The loop left the table at its end, on Vic, so Jake can only be current because the button
  // moved the table.
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Jake");
}

TEST_F(CharFormTest, GridDoubleClickBringsTheRelationshipWindowOnTheRowClicked) {
  StartOnStories();
  Activate(CharForm);
  TCharForm* f = CharForm;
  f->TabbedNotebook1->SetActivePage(QStringLiteral("Relationships"));
  Process();
  TDBGrid* grid = f->DBGrid1;
  ASSERT_EQ(grid->RowCount(), 2);
  // Row 1, column 1 is the cell "Vic" of Jake's second relationship. Asking the grid for its
  // rectangle keeps the click right whatever the column widths are.
  const QRect second = grid->visualRect(grid->model()->index(1, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, second.center());
  Process();
  EXPECT_EQ(RelForm->WindowState(), wsNormal);
  EXPECT_EQ(MainForm->MdiArea()->activeSubWindow(), RelForm->SubWindow());
  // Rita, the first relationship, is what the window shows without the click, so Vic and Enemy
  // prove that it followed the row.
  EXPECT_EQ(RelForm->BoxPerson2->Text(), "Vic");
  EXPECT_EQ(RelForm->BoxType->Text(), "Enemy");

  // A character without relationships: the window comes with no record.
  RelForm->Close();
  Process();
  GoToCharacter(QStringLiteral("Vic"));
  Activate(CharForm);
  f->TabbedNotebook1->SetActivePage(QStringLiteral("Relationships"));
  Process();
  ASSERT_EQ(grid->RowCount(), 0);
  // There is no cell to aim at in an empty grid, so the double click goes to a fixed point of its
  // viewport.
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  Process();
  EXPECT_EQ(RelForm->WindowState(), wsNormal);
  EXPECT_TRUE(CharForm->Relationships->IsEmpty());
  EXPECT_TRUE(RelForm->BoxPerson2->Text().isEmpty());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(CharFormTest, TheRelationshipsGridsKeysChangeTheCharactersRelationships) {
  StartOnStories();
  // Rita has exactly one relationship, which makes the first row also the last one: a single Down
  // is then enough to append.
  GoToCharacter(QStringLiteral("Rita"));
  Activate(CharForm);
  TCharForm* f = CharForm;
  TTable* relationships = f->Relationships;
  f->TabbedNotebook1->SetActivePage(QStringLiteral("Relationships"));
  TDBGrid* grid = f->DBGrid1;
  grid->setFocus();
  Process();
  ASSERT_EQ(grid->RowCount(), 1);

  // Insert begins a relationship of the character shown; Escape drops it.
  QTest::keyClick(grid, Qt::Key_Insert);
  EXPECT_EQ(relationships->State(), dsInsert);
  // The insert itself fills in Rita's number, 2; nothing has been typed yet.
  EXPECT_EQ(f->RelationshipsPERSON1->AsInteger(), 2);
  QTest::keyClick(grid, Qt::Key_Escape);
  EXPECT_EQ(relationships->State(), dsBrowse);
  // Down on the last row appends one; Up from it, untouched, drops it.
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(relationships->State(), dsInsert);
  QTest::keyClick(grid, Qt::Key_Up);
  EXPECT_EQ(relationships->State(), dsBrowse);
  // A new row left untouched goes when the grid loses the focus.
  QTest::keyClick(grid, Qt::Key_Insert);
  // Hiding the page and focusing an edit on another one takes the focus off the grid, which must
  // drop the empty row instead of storing it.
  f->TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
  f->EditAlias->setFocus();
  EXPECT_EQ(relationships->State(), dsBrowse);
  Process();

  // A new row given a value through the relationship window is stored with
  // the character's number.
  f->TabbedNotebook1->SetActivePage(QStringLiteral("Relationships"));
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Insert);
  f->RelationshipsTYPE->SetAsString(QStringLiteral("Sister"));
  relationships->Post();
  Process();
  // The relationships are now Lover, which was there before, and Sister.
  EXPECT_EQ(grid->RowCount(), 2);

  // Ctrl+Delete asks first; Cancel keeps the relationship, OK deletes it.
  AnswerDelete(QMessageBox::Cancel);
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(errors_, QStringList{"Delete record?"});
  EXPECT_EQ(relationships->VisibleCount(), 2u);
  errors_.clear();
  AnswerDelete(QMessageBox::Ok);
  grid->setFocus();
  // Ctrl+Home goes to the first row, so the delete that follows hits Lover and leaves Sister.
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(errors_, QStringList{"Delete record?"});
  errors_.clear();
  EXPECT_EQ(relationships->VisibleCount(), 1u);

  EndProgram();
  // The rows come in file order without deleted records: Rita's old relationship, the third
  // record, is gone, and Sister stands last because it was appended. Its PERSON2 is empty, as only
  // the type was set.
  EXPECT_EQ(Relationships(),
            (std::vector<Row>{
                {{"PERSON1", "1"}, {"PERSON2", "Rita"}, {"TYPE", "Friend"}, {"DESCRIP", ""}, {"CHANGE", ""}},
                {{"PERSON1", "1"}, {"PERSON2", "Vic"}, {"TYPE", "Enemy"}, {"DESCRIP", ""}, {"CHANGE", ""}},
                {{"PERSON1", "4"}, {"PERSON2", "Jake"}, {"TYPE", "Co-worker"}, {"DESCRIP", ""}, {"CHANGE", ""}},
                {{"PERSON1", "2"}, {"PERSON2", ""}, {"TYPE", "Sister"}, {"DESCRIP", ""}, {"CHANGE", ""}}}));
}

TEST_F(CharFormTest, LeavingOrClosingStoresThePendingCharacterButNeverItsRelationships) {
  StartOnStories();
  Activate(CharForm);
  TCharForm* f = CharForm;
  // A relationship left pending in the relationships grid is the relationship
  // window's to store.
  CharForm->Relationships->Edit();
  CharForm->RelationshipsTYPE->SetAsString(QStringLiteral("Brother"));
  Activate(StoryForm);
  // Going to the story window stores a pending character but must leave this edit open. It is then
  // cancelled, so that the steps below start without it and the type in the file stays Friend.
  EXPECT_EQ(CharForm->Relationships->State(), dsEdit);
  CharForm->Relationships->Cancel();

  Activate(CharForm);
  f->EditAlias->setFocus();
  QTest::keyClicks(f->EditAlias, "J");
  // Leaving the window is what stores the alias; no button was pressed.
  Activate(StoryForm);
  EXPECT_EQ(StoryForm->Chars->State(), dsBrowse);

  // An emptied full name: the error box, and the edit stays pending.
  Activate(CharForm);
  f->EditName->setFocus();
  f->EditName->selectAll();
  QTest::keyClick(f->EditName, Qt::Key_Backspace);
  Activate(StoryForm);
  EXPECT_EQ(errors_, QStringList{"Field 'NAME' must have a value."});
  EXPECT_EQ(StoryForm->Chars->State(), dsEdit);
  // A failed store does not hold the user in the window: the story window is active all the same.
  // The character window keeps the name edit as its active control, ready for the return.
  EXPECT_EQ(MainForm->MdiArea()->activeSubWindow(), StoryForm->SubWindow());
  EXPECT_EQ(f->ActiveControl(), f->EditName);
  errors_.clear();
  // Closing fails the same way and the window stays.
  Activate(CharForm);
  f->Close();
  Process();
  EXPECT_EQ(errors_, QStringList{"Field 'NAME' must have a value."});
  // Closing normally makes the window an icon, so the normal state shows that the close was given
  // up.
  EXPECT_EQ(f->WindowState(), wsNormal);
  errors_.clear();
  // Named again, closing stores it and makes the window an icon.
  f->EditName->setFocus();
  // The edit is still empty from the Backspace above, so typing gives exactly "Jack".
  QTest::keyClicks(f->EditName, "Jack");
  f->Close();
  Process();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(f->WindowState(), wsMinimized);
  EXPECT_EQ(StoryForm->Chars->State(), dsBrowse);

  EndProgram();
  const std::vector<Row> chars = LiveRows("CHAR.DBF", {"NAME", "ALIAS"});
  ASSERT_EQ(chars.size(), 4u);
  // "J" was stored by leaving the window and "Jack" by closing it. EndProgram posts nothing, so
  // the file shows that both really were written.
  EXPECT_EQ(chars[0], (Row{{"NAME", "Jack"}, {"ALIAS", "J"}}));
  EXPECT_EQ(Relationships()[0].at("TYPE"), "Friend");
}

TEST_F(CharFormTest, WithoutItsRelationshipsTableTheWindowIsUnboundAndTheProgramGoesOn) {
  MakeStories();
  // The table has to go after MakeStories creates it and before StartUp opens it. StartOnStories
  // would not do here, because it fails on any error box.
  std::filesystem::remove("relation.dbf");
  StartUp();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("relation.dbf", Qt::CaseInsensitive)) << errors_[0].toStdString();
  errors_.clear();
  TCharForm* f = CharForm;
  EXPECT_EQ(f->WindowState(), wsMinimized);
  // Only the relationships table is missing, yet the window is cut off from the characters too,
  // which is why its edits are empty and its buttons disabled below.
  EXPECT_EQ(f->DataSource1->DataSet(), nullptr);
  Activate(f);
  // Not the bounds of its creation step: the window system's place.
  EXPECT_FALSE(f->Left() == 81 && f->Top() == 35 && f->Width() == 437 && f->Height() == 378);
  EXPECT_TRUE(f->EditName->Text().isEmpty());
  for (TNavigateBtn button : {nbFirst, nbNext, nbInsert, nbDelete, nbPost})
    EXPECT_FALSE(f->DBNavigator1->Button(button)->isEnabled());
  // Calls the navigator directly, past the disabled button. Even so nothing may be inserted: the
  // characters table, which did open, stays in browse state on Jake.
  f->DBNavigator1->BtnClick(nbInsert);
  EXPECT_EQ(StoryForm->Chars->State(), dsBrowse);
  EXPECT_EQ(StoryForm->CharsNAME->AsString(), "Jake");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_FALSE(Application->Terminated());
}

}  // namespace
}  // namespace plotkit::testing
