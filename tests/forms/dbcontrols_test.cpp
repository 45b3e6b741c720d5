#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "dataset/apollo.h"
#include "dataset/ttable.h"
#include "forms/dbcontrols.h"
#include "forms/dialogs.h"
#include "forms/form.h"
#include "forms_test_support.h"
#include "tests/support/scratch_folder.h"
#include "tools/story_tables.h"

namespace plotkit {
namespace {

using test::App;
using test::MessageBoxRecorder;

// The stories and characters tables, fresh, in a folder of their own.
class Tables {
 public:
  Tables() {
    tools::createTables(folder_.path());
    env_.SetDeleted(true);
    Stories.SetTableName("STORY.DBF");
    Chars.SetTableName("CHAR.DBF");
    for (TTable* t : {&Stories, &Chars}) {
      t->SetTableType(ttSXFOX);
      t->SetExclusive(true);
    }
    StoriesNAME = Field<TStringField>(&Stories, "NAME", 50);
    StoriesNUMBER = Field<TFloatField>(&Stories, "NUMBER");
    StoriesHERO = Field<TStringField>(&Stories, "HERO", 30);
    StoriesNOTES = Field<TBlobField>(&Stories, "NOTES");
    CharsNUMBER = Field<TFloatField>(&Chars, "NUMBER");
    CharsNUMBER->SetVisible(false);
    CharsNAME = Field<TStringField>(&Chars, "NAME", 30);
    CharsNAME->SetRequired(true);
    CharsALIAS = Field<TStringField>(&Chars, "ALIAS", 20);
    CharsALIAS->SetDisplayWidth(12);
    CharsSTORY = Field<TFloatField>(&Chars, "STORY");
    CharsSTORY->SetVisible(false);
    StorySource.SetDataSet(&Stories);
    CharSource.SetDataSet(&Chars);
    Chars.SetIndexName("StoryChara");
    Chars.SetMasterSource(&StorySource);
    Chars.SetMasterFields("NUMBER");
    Stories.Open();
    Chars.Open();
  }
  ~Tables() {
    Chars.Close();
    Stories.Close();
  }

  void AddStory(const QString& name, int number) {
    Stories.Insert();
    StoriesNAME->SetAsString(name);
    StoriesNUMBER->SetAsInteger(number);
    Stories.Post();
  }
  void AddChar(const QString& name, const QString& alias) {
    Chars.Insert();
    CharsNUMBER->SetAsInteger(static_cast<int>(Chars.PhysicalCount()) + 1);
    CharsNAME->SetAsString(name);
    CharsALIAS->SetAsString(alias);
    Chars.Post();
  }

  TTable Stories, Chars;
  TDataSource StorySource, CharSource;
  TStringField *StoriesNAME, *StoriesHERO, *CharsNAME, *CharsALIAS;
  TFloatField *StoriesNUMBER, *CharsNUMBER, *CharsSTORY;
  TBlobField* StoriesNOTES;

 private:
  template <class F>
  static F* Field(TTable* table, const char* column, int size = 0) {
    auto* field = new F(table);
    field->SetFieldName(QString::fromLatin1(column));
    if constexpr (std::is_same_v<F, TStringField>) field->SetSize(size);
    return field;
  }
  testing::CurrentScratchFolder folder_{"plotkit-forms"};
  TApolloEnv env_;
};

// A window of data-aware controls over the tables.
class DbControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App().SetTitle("Plotkit");
    form = new TForm();
    QWidget* client = form->ClientArea();
    form->SetBounds(0, 0, 600, 500);
    Name = new TDBEdit(client);
    Name->setGeometry(0, 0, 200, 24);
    Name->SetDataSource(&db.StorySource);
    Name->SetDataField("NAME");
    Notes = new TDBMemo(client);
    Notes->setGeometry(0, 30, 200, 80);
    Notes->SetDataSource(&db.StorySource);
    Notes->SetDataField("NOTES");
    Hero = new TDBComboBox(client);
    Hero->setGeometry(0, 120, 200, 24);
    Hero->SetDataSource(&db.StorySource);
    Hero->SetDataField("HERO");
    Title = new TDBText(client);
    Title->setGeometry(210, 0, 200, 24);
    Title->SetDataSource(&db.StorySource);
    Title->SetDataField("NAME");
    Navigator = new TDBNavigator(client);
    Navigator->setGeometry(0, 150, 300, 25);
    Navigator->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost});
    Navigator->SetDataSource(&db.StorySource);
    Navigator->OnClick = [this](QObject*, TNavigateBtn button) { clicks.push_back(button); };
    Grid = new TDBGrid(client);
    Grid->setGeometry(0, 180, 400, 200);
    Grid->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                     dgRowSelect | dgConfirmDelete | dgCancelOnExit);
    Grid->SetDataSource(&db.CharSource);
    Other = new TEdit(client);
    Other->setGeometry(0, 400, 200, 24);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->activateWindow();
  }
  void TearDown() override {
    TApplication::MessageBoxHook = nullptr;
    delete form;
  }
  static void Settle() { QCoreApplication::processEvents(); }

  Tables db;
  TForm* form = nullptr;
  TDBEdit* Name;
  TDBMemo* Notes;
  TDBComboBox* Hero;
  TDBText* Title;
  TDBNavigator* Navigator;
  TDBGrid* Grid;
  TEdit* Other;
  std::vector<TNavigateBtn> clicks;
};

TEST_F(DbControlsTest, TypingBeginsAnEditAndTheTextReachesTheFieldOnLeaving) {
  db.AddStory("First", 1);
  EXPECT_EQ(Name->Text(), "First");
  EXPECT_EQ(Title->text(), "First");
  EXPECT_EQ(Name->maxLength(), 50);  // the field's size
  Name->setFocus();
  Name->setCursorPosition(5);
  QTest::keyClicks(Name, " story");
  EXPECT_EQ(db.Stories.State(), dsEdit);
  EXPECT_EQ(db.StoriesNAME->AsString(), "First");  // not yet
  Other->setFocus();
  EXPECT_EQ(db.StoriesNAME->AsString(), "First story");
  EXPECT_EQ(Title->text(), "First story");
  db.Stories.Post();
  EXPECT_EQ(db.Stories.State(), dsBrowse);
}

TEST_F(DbControlsTest, TypingInAnEmptyTableBeginsAnInsertAndPostStoresTheText) {
  Name->setFocus();
  QTest::keyClicks(Name, "New");
  EXPECT_EQ(db.Stories.State(), dsInsert);
  Navigator->Button(nbPost)->click();  // the post writes the pending text first
  EXPECT_EQ(db.Stories.State(), dsBrowse);
  EXPECT_EQ(db.StoriesNAME->AsString(), "New");
  EXPECT_EQ(db.Stories.VisibleCount(), 1u);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], nbPost);
}

TEST_F(DbControlsTest, PasteAndCutBeginAnEditCopyAndUndoDoNot) {
  db.AddStory("Clip", 1);
  Name->setFocus();
  Name->selectAll();
  Name->CopyToClipboard();
  EXPECT_EQ(db.Stories.State(), dsBrowse);
  EXPECT_EQ(Clipboard()->AsText(), "Clip");
  Name->Perform(EM_UNDO, 0, 0);
  EXPECT_EQ(db.Stories.State(), dsBrowse);
  Name->selectAll();
  Name->CutToClipboard();
  EXPECT_EQ(db.Stories.State(), dsEdit);
  EXPECT_EQ(Name->Text(), "");
  db.Stories.Cancel();
  EXPECT_EQ(Name->Text(), "Clip");
  Clipboard()->SetAsText(" pasted");
  Name->setCursorPosition(4);
  Name->PasteFromClipboard();
  EXPECT_EQ(db.Stories.State(), dsEdit);
  db.Stories.Post();
  EXPECT_EQ(db.StoriesNAME->AsString(), "Clip pasted");
}

TEST_F(DbControlsTest, MemoHandsItsTextWithCrLfAndRefusesTextBeyondItsLoadLimit) {
  db.AddStory("Memo", 1);
  Notes->setFocus();
  QTest::keyClicks(Notes, "one");
  QTest::keyClick(Notes, Qt::Key_Return);
  QTest::keyClicks(Notes, "two");
  db.Stories.Post();
  EXPECT_EQ(db.StoriesNOTES->AsString(), "one\r\ntwo");

  db.AddStory("Long", 2);
  db.Stories.Edit();
  db.StoriesNOTES->SetAsString(QString(11, 'x'));
  db.Stories.Post();
  Notes->SetLoadLimit(10);
  db.Stories.First();
  EXPECT_EQ(Notes->Text(), "one\r\ntwo");
  try {
    db.Stories.Last();
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Text greater than 32K");
  }
  EXPECT_EQ(db.StoriesNAME->AsString(), "Long");
  EXPECT_FALSE(Notes->Loaded());
  EXPECT_TRUE(Notes->isReadOnly());
  EXPECT_EQ(Notes->Text(), "");
  Notes->setFocus();
  QTest::keyClicks(Notes, "typed");  // takes no input
  EXPECT_EQ(Notes->Text(), "");
  EXPECT_EQ(db.Stories.State(), dsBrowse);
  EXPECT_EQ(db.StoriesNOTES->AsString(), QString(11, 'x'));  // left as stored
  db.Stories.First();
  EXPECT_TRUE(Notes->Loaded());
  EXPECT_FALSE(Notes->isReadOnly());
  EXPECT_EQ(Notes->Text(), "one\r\ntwo");
}

TEST_F(DbControlsTest, MemoStoresLoneCrAndLfAsTheyWereAfterAnEditElsewhere) {
  db.AddStory("Breaks", 1);
  db.Stories.Edit();
  db.StoriesNOTES->SetAsString("a\rb\nc\r\n");
  db.Stories.Post();
  EXPECT_EQ(Notes->Text(), "a\rb\nc\r\n");
  Notes->setFocus();
  Notes->moveCursor(QTextCursor::End);
  QTest::keyClicks(Notes, "d");
  Other->setFocus();
  db.Stories.Post();
  EXPECT_EQ(db.StoriesNOTES->AsString(), "a\rb\nc\r\nd");
}

TEST_F(DbControlsTest, ComboBoxBeginsAnEditWhenItsListOpensBeforeItsDropDownEvent) {
  db.AddStory("Combo", 1);
  TDataSetState stateAtDropDown = dsInactive;
  Hero->OnDropDown = [&](QObject*) {
    stateAtDropDown = db.Stories.State();
    Hero->Clear();
    Hero->Items().Add("Anna");
    Hero->Items().Add("Ben");
  };
  Hero->setFocus();
  Hero->showPopup();
  EXPECT_EQ(stateAtDropDown, dsEdit);
  EXPECT_EQ(Hero->ItemIndex(), -1);
  // A pick by the keyboard in the open list.
  Hero->view()->setCurrentIndex(Hero->model()->index(0, 0));
  QTest::keyClick(Hero->view(), Qt::Key_Return);
  EXPECT_EQ(Hero->Text(), "Anna");
  EXPECT_EQ(Hero->ItemIndex(), 0);
  EXPECT_EQ(db.StoriesHERO->AsString(), "");
  Other->setFocus();
  EXPECT_EQ(db.StoriesHERO->AsString(), "Anna");
}

TEST_F(DbControlsTest, ComboBoxTextTypedStaysPendingWhileItsListIsOpen) {
  db.AddStory("Combo", 1);
  Hero->setFocus();
  QTest::keyClicks(Hero->lineEdit(), "Zoe");
  Hero->showPopup();
  EXPECT_EQ(Hero->Text(), "Zoe");
  EXPECT_EQ(db.StoriesHERO->AsString(), "");
  Hero->hidePopup();
  Other->setFocus();
  EXPECT_EQ(db.StoriesHERO->AsString(), "Zoe");
}

TEST_F(DbControlsTest, ComboBoxListOverAnEmptyTableBeginsNoRecordUntilAPick) {
  Hero->OnDropDown = [&](QObject*) {
    Hero->Clear();
    Hero->Items().Add("Anna");
    Hero->Items().Add("Ben");
  };
  Hero->setFocus();
  Hero->showPopup();
  EXPECT_EQ(db.Stories.State(), dsBrowse);
  Hero->hidePopup();
  EXPECT_EQ(db.Stories.State(), dsBrowse);

  // A pick begins the new record, and the pick is what it stores.
  Hero->showPopup();
  Hero->view()->setCurrentIndex(Hero->model()->index(1, 0));
  QTest::keyClick(Hero->view(), Qt::Key_Return);
  EXPECT_EQ(db.Stories.State(), dsInsert);
  EXPECT_EQ(Hero->Text(), "Ben");
  EXPECT_EQ(Hero->ItemIndex(), 1);
  db.StoriesNAME->SetAsString("New");
  db.Stories.Post();
  EXPECT_EQ(db.StoriesHERO->AsString(), "Ben");
  EXPECT_EQ(db.Stories.VisibleCount(), 1u);
}

TEST_F(DbControlsTest, NavigatorButtonsAreNamedForTheirActions) {
  const std::pair<TNavigateBtn, const char*> names[] = {
      {nbFirst, "First"}, {nbPrior, "Prior"}, {nbNext, "Next"},  {nbLast, "Last"},     {nbInsert, "Insert"},
      {nbDelete, "Delete"}, {nbEdit, "Edit"}, {nbPost, "Post"}, {nbCancel, "Cancel"}, {nbRefresh, "Refresh"}};
  for (const auto& [button, name] : names) EXPECT_EQ(Navigator->Button(button)->accessibleName(), name);
}

TEST_F(DbControlsTest, AFailedWriteOnLeavingKeepsTheFocusAndTheChangePending) {
  db.AddStory("Hero", 1);
  MessageBoxRecorder boxes;
  int writes = 0;
  db.StoriesHERO->OnChange = [&](TField*) {
    if (++writes == 1) throw EDatabaseError("Field 'NAME' must have a value");
  };
  Hero->setFocus();
  QTest::keyClicks(Hero->lineEdit(), "Zoe");
  EXPECT_EQ(db.Stories.State(), dsEdit);
  Other->setFocus();
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Text, "Field 'NAME' must have a value.");
  EXPECT_TRUE(Hero->hasFocus() || Hero->lineEdit()->hasFocus());
  EXPECT_EQ(Hero->lineEdit()->selectedText(), "Zoe");
  db.Stories.Post();  // the change is still pending: written now
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(db.StoriesHERO->AsString(), "Zoe");
}

TEST_F(DbControlsTest, NavigatorDeleteAsksAndTheClickFollowsEvenWhenDeclined) {
  db.AddStory("One", 1);
  db.AddStory("Two", 2);
  for (const bool ok : {false, true}) {
    MessageBoxRecorder boxes(ok ? QMessageBox::Ok : QMessageBox::Cancel);
    clicks.clear();
    Navigator->BtnClick(nbDelete);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].Text, "Delete record?");
    EXPECT_EQ(boxes.requests[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(db.Stories.VisibleCount(), ok ? 1u : 2u);
    EXPECT_EQ(clicks, std::vector<TNavigateBtn>{nbDelete});
  }
}

TEST_F(DbControlsTest, NavigatorMovesAndSkipsItsClickWhenTheActionFails) {
  db.AddStory("One", 1);
  db.AddStory("Two", 2);
  db.AddStory("Three", 3);
  Navigator->Button(nbFirst)->click();
  EXPECT_EQ(Name->Text(), "One");
  EXPECT_FALSE(Navigator->Button(nbPrior)->isEnabled());
  Navigator->Button(nbNext)->click();
  EXPECT_EQ(Name->Text(), "Two");
  Navigator->Button(nbLast)->click();
  EXPECT_EQ(Name->Text(), "Three");
  Navigator->Button(nbPrior)->click();
  EXPECT_EQ(Name->Text(), "Two");
  EXPECT_EQ(clicks, (std::vector<TNavigateBtn>{nbFirst, nbNext, nbLast, nbPrior}));
  EXPECT_FALSE(Navigator->Button(nbEdit)->isVisible());

  MessageBoxRecorder boxes;
  db.Stories.BeforePost = [](TDataset*) { throw EDatabaseError("refused"); };
  Navigator->Button(nbInsert)->click();
  EXPECT_EQ(db.Stories.State(), dsInsert);
  clicks.clear();
  Navigator->Button(nbPost)->click();
  EXPECT_TRUE(clicks.empty());
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Text, "refused.");
  db.Stories.BeforePost = nullptr;
  db.Stories.Cancel();
}

TEST_F(DbControlsTest, GridShowsVisibleFieldsTitledByLabelWithWidthsInCharacters) {
  db.AddStory("Grid", 1);
  db.AddChar("Anna Karenina", "Anna");
  db.AddChar("Ben Hur", "");
  Settle();
  ASSERT_EQ(Grid->model()->columnCount(), 2);
  EXPECT_EQ(Grid->model()->headerData(0, Qt::Horizontal).toString(), "NAME");
  EXPECT_EQ(Grid->model()->headerData(1, Qt::Horizontal).toString(), "ALIAS");
  // A field with a display label is titled by it.
  db.CharsALIAS->SetDisplayLabel("SHORT NAME");
  EXPECT_EQ(Grid->model()->headerData(1, Qt::Horizontal).toString(), "SHORT NAME");
  db.CharsALIAS->SetDisplayLabel(QString());
  const int charWidth = Grid->fontMetrics().averageCharWidth();
  EXPECT_GE(Grid->columnWidth(0), 30 * charWidth);
  EXPECT_LT(Grid->columnWidth(1), 30 * charWidth);
  EXPECT_GE(Grid->columnWidth(1), 12 * charWidth);
  ASSERT_EQ(Grid->RowCount(), 2);
  EXPECT_EQ(Grid->CellText(0, 0), "Anna Karenina");
  EXPECT_EQ(Grid->CellText(1, 0), "Ben Hur");
  EXPECT_EQ(Grid->CurrentRow(), 1);
  EXPECT_EQ(Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  // A click makes the row's record current; a double click follows.
  int doubles = 0;
  Grid->OnDblClick = [&](QObject*) { ++doubles; };
  const QRect first = Grid->visualRect(Grid->model()->index(0, 0));
  QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(db.CharsNAME->AsString(), "Anna Karenina");
  EXPECT_EQ(Grid->CurrentRow(), 0);
  QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(doubles, 1);
  const QRect second = Grid->visualRect(Grid->model()->index(1, 0));
  QTest::mouseDClick(Grid->viewport(), Qt::RightButton, {}, second.center());
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(db.CharsNAME->AsString(), "Anna Karenina");
}

TEST_F(DbControlsTest, GridKeysInsertAppendCancelAndDelete) {
  db.AddStory("Keys", 1);
  db.AddChar("Anna", "");
  db.AddChar("Ben", "");
  Settle();
  Grid->setFocus();
  db.Chars.First();
  Settle();
  QTest::keyClick(Grid, Qt::Key_Down);  // to the last row
  EXPECT_EQ(db.CharsNAME->AsString(), "Ben");
  QTest::keyClick(Grid, Qt::Key_Down);  // appends
  EXPECT_EQ(db.Chars.State(), dsInsert);
  EXPECT_EQ(Grid->RowCount(), 3);
  EXPECT_EQ(Grid->CurrentRow(), 2);
  QTest::keyClick(Grid, Qt::Key_Up);  // an untouched new row goes
  EXPECT_EQ(db.Chars.State(), dsBrowse);
  Settle();
  EXPECT_EQ(Grid->RowCount(), 2);

  QTest::keyClick(Grid, Qt::Key_Insert);
  EXPECT_EQ(db.Chars.State(), dsInsert);
  QTest::keyClick(Grid, Qt::Key_Escape);
  EXPECT_EQ(db.Chars.State(), dsBrowse);

  QTest::keyClick(Grid, Qt::Key_Insert);
  Other->setFocus();  // leaving the grid drops the untouched row
  EXPECT_EQ(db.Chars.State(), dsBrowse);
  Settle();
  EXPECT_EQ(Grid->RowCount(), 2);

  // Going to another window is no leaving of the grid: the new row stays.
  Grid->setFocus();
  QTest::keyClick(Grid, Qt::Key_Insert);
  TForm elsewhere;
  auto* there = new TEdit(elsewhere.ClientArea());
  elsewhere.Show();
  elsewhere.activateWindow();
  there->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  EXPECT_EQ(db.Chars.State(), dsInsert);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  db.Chars.Cancel();

  Grid->setFocus();
  db.Chars.First();
  for (const bool ok : {false, true}) {
    MessageBoxRecorder boxes(ok ? QMessageBox::Ok : QMessageBox::Cancel);
    QTest::keyClick(Grid, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].Text, "Delete record?");
  }
  Settle();
  EXPECT_EQ(db.Chars.VisibleCount(), 1u);
  EXPECT_EQ(Grid->RowCount(), 1);
  EXPECT_EQ(Grid->CellText(0, 0), "Ben");
  QTest::keyClick(Grid, Qt::Key_Delete);  // Delete alone does nothing
  EXPECT_EQ(db.Chars.VisibleCount(), 1u);
}

TEST_F(DbControlsTest, GridFollowsTheOwnerAndTabMovesBetweenColumns) {
  db.AddStory("A", 1);
  db.AddChar("Anna", "");
  db.AddStory("B", 2);
  db.AddChar("Bob", "");
  db.AddChar("Bea", "");
  Settle();
  EXPECT_EQ(Grid->RowCount(), 2);
  db.Stories.First();
  Settle();
  ASSERT_EQ(Grid->RowCount(), 1);
  EXPECT_EQ(Grid->CellText(0, 0), "Anna");
  Grid->setFocus();
  QTest::keyClick(Grid, Qt::Key_Tab);
  EXPECT_TRUE(Grid->hasFocus());
  EXPECT_EQ(Grid->currentIndex().column(), 1);
}

TEST_F(DbControlsTest, ARequiredFieldFailureFocusesItsControl) {
  db.AddStory("Req", 1);
  auto* charName = new TDBEdit(form->ClientArea());
  charName->setGeometry(250, 30, 100, 24);
  charName->show();
  charName->SetDataSource(&db.CharSource);
  charName->SetDataField("NAME");
  db.Chars.Insert();
  Other->setFocus();
  EXPECT_THROW(db.Chars.Post(), EDatabaseError);
  EXPECT_TRUE(charName->hasFocus());
  db.Chars.Cancel();
}

class Frame : public TForm {
 public:
  Frame() { SetFormStyle(fsMDIForm); }
};
class Child : public TForm {
 public:
  Child() {
    SetFormStyle(fsMDIChild);
    SetVisible(true);
    Edit = new TDBEdit(ClientArea());
    Other = new TEdit(ClientArea());
    Other->move(0, 30);
  }
  TDBEdit* Edit;
  TEdit* Other;
};
Frame* MdiFrame = nullptr;
Child* ChildOne = nullptr;
Child* ChildTwo = nullptr;

TEST(DbControlsMdiTest, AnEditKeepsItsTextPendingWhenAnotherChildWindowTakesTheFocus) {
  App();
  Tables db;
  db.AddStory("Frame", 1);
  App().CreateForm(MdiFrame);
  App().CreateForm(ChildOne);
  App().CreateForm(ChildTwo);
  MdiFrame->Show();
  MdiFrame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MdiFrame));
  ChildOne->Edit->SetDataSource(&db.StorySource);
  ChildOne->Edit->SetDataField("NAME");
  ChildOne->BringForward();
  ChildOne->Edit->setFocus();
  QTest::keyClicks(ChildOne->Edit, "d");
  ChildTwo->BringForward();
  ChildTwo->Other->setFocus();
  EXPECT_EQ(db.StoriesNAME->AsString(), "Frame");  // written by the post, not by the window change
  db.Stories.Post();
  EXPECT_EQ(db.StoriesNAME->AsString(), "Framed");
  ChildOne->BringForward();
  ChildOne->Other->setFocus();
  App().DestroyForms();
}

TEST(DbControlsMdiTest, AValueMissingAsAWindowLosesActivationLeavesTheFocusWhereTheUserTookIt) {
  Tables db;
  db.AddStory("Story", 1);
  MessageBoxRecorder boxes;
  App().CreateForm(MdiFrame);
  App().CreateForm(ChildOne);
  App().CreateForm(ChildTwo);
  TDBEdit* name = ChildOne->Edit;
  name->SetDataSource(&db.CharSource);
  name->SetDataField("NAME");
  ChildOne->OnDeactivate = [&](QObject*) { PostPendingChanges(&db.CharSource); };
  MdiFrame->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(MdiFrame));
  ChildOne->BringForward();
  ChildOne->Other->setFocus();
  db.Chars.Insert();
  db.CharsALIAS->SetAsString("Nameless");

  ChildTwo->BringForward();
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Text, "Field 'NAME' must have a value.");
  EXPECT_EQ(db.Chars.State(), dsInsert);
  EXPECT_EQ(MdiFrame->MdiArea()->activeSubWindow(), ChildTwo->SubWindow());
  // The name edit takes the focus when its window comes back.
  EXPECT_EQ(ChildOne->ActiveControl(), name);
  ChildOne->OnDeactivate = nullptr;
  ChildOne->BringForward();
  EXPECT_TRUE(name->hasFocus());
  db.Chars.Cancel();
  App().DestroyForms();
}

}  // namespace
}  // namespace plotkit
