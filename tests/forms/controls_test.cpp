#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "forms/dialogs.h"
#include "forms/form.h"
#include "forms_test_support.h"

namespace plotkit {
namespace {

using test::App;
using test::MessageBoxRecorder;

// A window on which the controls of a test live.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    form = new TForm();
    form->SetBounds(0, 0, 400, 300);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->activateWindow();
  }
  void TearDown() override { delete form; }
  QWidget* Client() const { return form->ClientArea(); }
  TForm* form = nullptr;
};

TEST_F(ControlsTest, VirtualKeysTellMainDigitsFromNumberPadDigits) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::uint16_t code;
  } cases[] = {
      {Qt::Key_1, Qt::ControlModifier, 0x31},
      {Qt::Key_9, Qt::NoModifier, 0x39},
      {Qt::Key_0, Qt::NoModifier, 0x30},
      {Qt::Key_1, Qt::KeypadModifier | Qt::ControlModifier, 0x61},
      {Qt::Key_0, Qt::KeypadModifier, 0x60},
      {Qt::Key_A, Qt::NoModifier, 0x41},
      {Qt::Key_F1, Qt::NoModifier, 0x70},
      {Qt::Key_Return, Qt::NoModifier, VK_RETURN},
      {Qt::Key_Delete, Qt::ControlModifier, VK_DELETE},
      {Qt::Key_Down, Qt::NoModifier, VK_DOWN},
  };
  for (const Case& c : cases) {
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(VirtualKey(&event), c.code) << c.key;
  }
  EXPECT_EQ(ShiftStateOf(Qt::ControlModifier), TShiftState(ssCtrl));
  EXPECT_EQ(ShiftStateOf(Qt::ControlModifier | Qt::ShiftModifier), TShiftState(ssCtrl | ssShift));
  EXPECT_EQ(ShiftStateOf(Qt::AltModifier | Qt::KeypadModifier), TShiftState(ssAlt));
}

TEST_F(ControlsTest, MainDigitKeysAreKnownByTheirPhysicalKeyOnEveryLayout) {
  // X keycodes 10..19 are the digit row's keys 1..9, 0; what Qt makes of them
  // depends on the layout (French: & and the rest; Shift on US: !, @).
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    std::uint16_t code;
  } cases[] = {
      {Qt::Key_1, Qt::ControlModifier, 10, 0x31},
      {Qt::Key_Ampersand, Qt::ControlModifier, 10, 0x31},  // French layout
      {Qt::Key_Eacute, Qt::NoModifier, 11, 0x32},
      {Qt::Key_Exclam, Qt::ShiftModifier, 10, 0x31},       // Shift+1, US layout
      {Qt::Key_ParenLeft, Qt::ControlModifier, 18, 0x39},
      {Qt::Key_Agrave, Qt::ControlModifier, 19, 0x30},
      {Qt::Key_1, Qt::KeypadModifier | Qt::ControlModifier, 87, 0x61},
      {Qt::Key_End, Qt::KeypadModifier | Qt::ControlModifier, 87, VK_END},  // Num Lock off
      {Qt::Key_Q, Qt::ControlModifier, 24, 0x51},
  };
  for (const Case& c : cases) {
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
    EXPECT_EQ(VirtualKey(&event), c.code) << c.key << " scan " << c.scanCode;
  }
}

TEST_F(ControlsTest, MemoKeysHeldWithCtrlOrAltTypeNoCharacter) {
  auto* memo = new TMemo(Client());
  memo->show();
  memo->setFocus();
  memo->SetText("ab");
  memo->moveCursor(QTextCursor::End);
  for (Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier),
        Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, modifiers, 10, 0, 0, "1");
    QApplication::sendEvent(memo, &press);
  }
  EXPECT_EQ(memo->Text(), "ab");
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, 10, 0, 0, "1");
  QApplication::sendEvent(memo, &plain);
  EXPECT_EQ(memo->Text(), "ab1");
  // Ctrl still reaches the memo's own commands.
  Clipboard()->SetAsText("+");
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_Z);
  EXPECT_EQ(memo->Text(), "zab1+");
}

TEST_F(ControlsTest, MemoGivesBackLoneCrAndLoneLfAsTheyWereSet) {
  auto* memo = new TMemo(Client());
  memo->show();
  struct Case {
    QString text;
    int lines;  // as the memo shows them: only CR LF breaks a line
  } cases[] = {
      {"", 1},
      {"a\rb", 1},
      {"a\nb", 1},
      {"a\r\nb", 2},
      {"\r", 1},
      {"\n", 1},
      {"\r\n", 2},
      {"\n\r", 1},
      {"\r\r\n\n", 2},
      {"x\n\r\ny\r\n", 3},
      {QString::fromUtf8("non\u00A0breaking \u00E9t\u00E9\tTab"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toUtf8().toStdString());
    memo->SetText(c.text);
    EXPECT_EQ(memo->Text(), c.text);
    EXPECT_EQ(memo->GetTextLen(), c.text.size());
    EXPECT_EQ(memo->TextLength(), c.text.size());
    EXPECT_EQ(memo->document()->blockCount(), c.lines);
  }

  // Typing beside a lone CR or LF leaves it as it is.
  memo->SetText("a\rb\nc");
  memo->setFocus();
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_D);
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_Right);
  QTest::keyClick(memo, Qt::Key_Delete);  // the CR, one character
  EXPECT_EQ(memo->Text(), "ab\ncd\r\n");

  // Line breaks from the clipboard are line breaks of every kind.
  memo->SetText("");
  Clipboard()->SetAsText("one\ntwo\rthree\r\nfour");
  memo->PasteFromClipboard();
  EXPECT_EQ(memo->Text(), "one\r\ntwo\r\nthree\r\nfour");
  // Copied out, a lone CR stays one; a line break is an LF, as elsewhere here.
  memo->SetText("a\rb\r\nc");
  memo->selectAll();
  EXPECT_EQ(memo->SelText(), "a\rb\r\nc");
  memo->CopyToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "a\rb\nc");
  // Pasted into a memo, the copy is exact.
  auto* other = new TMemo(Client());
  other->SetText("<>");
  QTextCursor at = other->textCursor();
  at.setPosition(1);
  other->setTextCursor(at);
  other->PasteFromClipboard();
  EXPECT_EQ(other->Text(), "<a\rb\r\nc>");

  // A lone CR counts one against the limit, a line break two.
  memo->SetText("a\rb");
  memo->SetMaxLength(6);
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);  // 5
  QTest::keyClick(memo, Qt::Key_C);       // 6
  QTest::keyClick(memo, Qt::Key_D);       // refused
  EXPECT_EQ(memo->Text(), "a\rb\r\nc");
}

TEST_F(ControlsTest, KeyDownSeesTheCodeAndShiftStateAndMaySwallowTheKey) {
  auto* memo = new TMemo(Client());
  memo->show();
  memo->setFocus();
  std::vector<std::pair<std::uint16_t, TShiftState>> seen;
  memo->OnKeyDown = [&](QObject*, std::uint16_t& key, TShiftState shift) {
    if (key == VK_CONTROL) return;
    seen.emplace_back(key, shift);
    if (key == 'X') key = 0;
  };
  QTest::keyClick(memo, Qt::Key_2, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_X);
  QTest::keyClick(memo, Qt::Key_Y);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(std::uint16_t(0x32), TShiftState(ssCtrl)));
  EXPECT_EQ(memo->Text(), "y");
}

TEST_F(ControlsTest, ListBoxClickRunsOnlyOnAChangeBySelectionOfTheUser) {
  auto* box = new TListBox(Client());
  box->setGeometry(0, 0, 200, 200);
  box->SetSorted(true);
  box->show();
  int clicks = 0;
  box->OnClick = [&](QObject*) { ++clicks; };
  for (const char* line : {"  2   Bar", "  1   Foo", " 10   Ten", "  3   Qux"}) box->Items().Add(line);
  ASSERT_EQ(box->Items().Count(), 4);
  EXPECT_EQ(box->Items().Strings(0), "  1   Foo");
  EXPECT_EQ(box->Items().Strings(3), " 10   Ten");  // a blank sorts before every digit
  EXPECT_EQ(box->ItemIndex(), -1);

  box->SetItemIndex(1);  // by code: no click
  EXPECT_EQ(box->ItemIndex(), 1);
  EXPECT_EQ(clicks, 0);

  const QRect row2 = box->visualItemRect(box->item(2));
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, row2.center());
  EXPECT_EQ(box->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, row2.center());  // no change
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(5, box->viewport()->height() - 3));  // below the lines
  EXPECT_EQ(box->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::ControlModifier, row2.center());  // no deselecting
  EXPECT_EQ(box->ItemIndex(), 2);
  QTest::mouseClick(box->viewport(), Qt::RightButton, {}, box->visualItemRect(box->item(0)).center());
  EXPECT_EQ(box->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->ItemIndex(), 3);
  EXPECT_EQ(clicks, 2);
  QTest::keyClick(box, Qt::Key_Down);  // already on the last line
  EXPECT_EQ(clicks, 2);

  int doubles = 0;
  box->OnDblClick = [&](QObject*) { ++doubles; };
  const QRect row0 = box->visualItemRect(box->item(0));
  QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, row0.center());
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(box->ItemIndex(), 0);
  EXPECT_EQ(clicks, 3);
  // A double click of the right button is no double click of the list.
  QTest::mouseDClick(box->viewport(), Qt::RightButton, {}, row2.center());
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(box->ItemIndex(), 0);
  EXPECT_EQ(clicks, 3);
}

TEST_F(ControlsTest, AFullListBoxRefusesALine) {
  auto* box = new TListBox(Client());
  for (int i = 0; i < TListBox::MaxLines; ++i) box->addItem(QString());
  try {
    box->Items().Add("one more");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "Unable to insert a line");
  }
}

TEST_F(ControlsTest, PopupShortCutsTakePrecedenceInACarryingControlOnly) {
  auto* popup = new TPopupMenu(form);
  int cuts = 0;
  TMenuItem* cut = popup->Add("&Cut", "Ctrl+X");
  cut->OnClick = [&](QObject*) { ++cuts; };
  auto* carrying = new TEdit(Client());
  auto* plain = new TEdit(Client());
  carrying->SetPopupMenu(popup);
  carrying->show();
  plain->move(0, 40);
  plain->show();
  carrying->SetText("hello");
  carrying->selectAll();
  carrying->setFocus();
  QTest::keyClick(carrying, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(carrying->Text(), "hello");  // the control never saw the key

  plain->SetText("world");
  plain->selectAll();
  plain->setFocus();
  QTest::keyClick(plain, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(plain->Text(), "");
}

TEST_F(ControlsTest, AHiddenMenuAndItsItemsStayEnabled) {
  auto* menu = new TMainMenu(form);
  TMenuItem* file = menu->Add("&File");
  TMenuItem* database = menu->Add("&Database");
  TMenuItem* pack = database->Add("&Pack");
  TMenuItem* recall = database->Add("&Recall");
  form->SetMenu(menu);
  database->SetVisible(false);
  EXPECT_FALSE(database->Visible());
  for (TMenuItem* item : {file, database, pack, recall}) {
    EXPECT_TRUE(item->Enabled()) << item->Caption().toStdString();
  }
  int packs = 0;
  pack->OnClick = [&](QObject*) { ++packs; };
  pack->Action()->trigger();
  EXPECT_EQ(packs, 1);

  // Disabled while hidden, it stays disabled when shown, and the other way.
  recall->SetVisible(false);
  recall->SetEnabled(false);
  recall->SetVisible(true);
  EXPECT_FALSE(recall->Enabled());
  database->SetEnabled(false);
  database->SetVisible(true);
  EXPECT_FALSE(database->Enabled());
  database->SetEnabled(true);
  database->SetVisible(false);
  EXPECT_TRUE(database->Enabled());
}

TEST_F(ControlsTest, ARightClickOpensThePopupMenuAndLeavesTheFocusWhereItWas) {
  auto* popup = new TPopupMenu(form);
  popup->Add("&Paste", "Ctrl+V")->OnClick = [this](QObject*) {
    Cast<TCustomEdit>(form->ActiveControl())->PasteFromClipboard();
  };
  auto* name = new TEdit(Client());
  auto* occupation = new TEdit(Client());
  occupation->move(0, 40);
  name->SetPopupMenu(popup);
  occupation->SetPopupMenu(popup);
  name->show();
  occupation->show();
  name->setFocus();
  QTest::mouseClick(occupation, Qt::RightButton, {}, QPoint(5, 5));
  QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), occupation->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(occupation, &request);
  EXPECT_TRUE(name->hasFocus());
  EXPECT_EQ(occupation->focusPolicy(), Qt::StrongFocus);
  EXPECT_TRUE(popup->Menu()->isVisible());
  Clipboard()->SetAsText("Ann");
  popup->Items(0)->Action()->trigger();
  popup->Menu()->hide();
  EXPECT_EQ(name->Text(), "Ann");
  EXPECT_EQ(occupation->Text(), "");
  QTest::mouseClick(occupation, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(occupation->hasFocus());
}

TEST_F(ControlsTest, AnErrorInAMenuCommandIsShownAndTheProgramGoesOn) {
  MessageBoxRecorder boxes;
  App().SetTitle("Plotkit");
  auto* popup = new TPopupMenu(form);
  popup->Add("&Paste", "Ctrl+V")->OnClick = [this](QObject*) {
    Cast<TCustomEdit>(form->ActiveControl())->PasteFromClipboard();
  };
  auto* edit = new TEdit(Client());
  auto* notebook = new TTabbedNotebook(Client());
  notebook->AddPage("Main");
  notebook->move(0, 50);
  edit->SetPopupMenu(popup);
  edit->show();
  notebook->show();
  notebook->setFocus();
  ASSERT_EQ(form->ActiveControl(), notebook);
  popup->Items(0)->Action()->trigger();
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Text, "Invalid class typecast.");
  Clipboard()->SetAsText("pasted");
  edit->setFocus();
  popup->Items(0)->Action()->trigger();
  EXPECT_EQ(edit->Text(), "pasted");
  EXPECT_EQ(boxes.requests.size(), 1u);
}

TEST_F(ControlsTest, NotebookTakesTheFocusWhenThePageWithTheFocusIsLeft) {
  auto* notebook = new TTabbedNotebook(Client());
  notebook->setGeometry(0, 0, 300, 200);
  QWidget* main = notebook->AddPage("Main");
  QWidget* notes = notebook->AddPage("Notes");
  auto* onMain = new TEdit(main);
  auto* onNotes = new TEdit(notes);
  notebook->show();
  EXPECT_EQ(notebook->Pages(), QStringList({"Main", "Notes"}));
  notebook->SetActivePage("Notes");
  onNotes->setFocus();
  notebook->SetActivePage("Main");
  EXPECT_EQ(notebook->ActivePage(), "Main");
  EXPECT_EQ(form->ActiveControl(), notebook);
  onMain->setFocus();
  notebook->SetActivePage("Nowhere");
  EXPECT_EQ(notebook->ActivePage(), "Main");
  // A click on a tab.
  const QRect tab = notebook->tabBar()->tabRect(1);
  QTest::mouseClick(notebook->tabBar(), Qt::LeftButton, {}, tab.center());
  EXPECT_EQ(notebook->ActivePage(), "Notes");
  EXPECT_EQ(form->ActiveControl(), notebook);
}

TEST_F(ControlsTest, MemoTextUsesCrLfAndItsLimitCountsLineBreaksTwice) {
  auto* memo = new TMemo(Client());
  memo->show();
  memo->SetText("one\r\ntwo");
  EXPECT_EQ(memo->toPlainText(), "one\ntwo");
  EXPECT_EQ(memo->Text(), "one\r\ntwo");
  EXPECT_EQ(memo->GetTextLen(), 8);
  QChar buffer[5];
  EXPECT_EQ(memo->GetTextBuf(buffer, 5), 4);
  EXPECT_EQ(QString(buffer, 4), "one\r");
  EXPECT_EQ(buffer[4], QChar(0));

  memo->SetMaxLength(10);
  memo->setFocus();
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);  // 10 with its CR LF
  QTest::keyClick(memo, Qt::Key_A);       // refused
  EXPECT_EQ(memo->Text(), "one\r\ntwo\r\n");
  memo->SetMaxLength(12);
  Clipboard()->SetAsText("xyz");
  memo->PasteFromClipboard();  // cut to what fits
  EXPECT_EQ(memo->Text(), "one\r\ntwo\r\nxy");
  memo->Perform(EM_UNDO, 0, 0);
  EXPECT_EQ(memo->Text(), "one\r\ntwo\r\n");
}

TEST_F(ControlsTest, MemoTabsAndReturns) {
  auto* memo = new TMemo(Client());
  auto* next = new TEdit(Client());
  next->move(0, 100);
  memo->show();
  next->show();
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus());
  memo->SetWantTabs(true);
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Tab);
  QTest::keyClicks(memo, "JOE ");
  QTest::keyClick(memo, Qt::Key_Enter);
  EXPECT_EQ(memo->Text(), "\tJOE \r\n");
}

TEST_F(ControlsTest, ComboBoxKeepsItsListOrderAndNoSelectionUntilAPick) {
  auto* box = new TComboBox(Client());
  box->show();
  box->SetText("typed");
  for (const char* entry : {"Zed", "Amy", "Zed"}) box->Items().Add(entry);
  EXPECT_EQ(box->ItemIndex(), -1);
  EXPECT_EQ(box->Text(), "typed");
  EXPECT_EQ(box->Items().Strings(0), "Zed");
  EXPECT_EQ(box->Items().Strings(1), "Amy");
  EXPECT_EQ(box->Items().Count(), 3);
  int drops = 0;
  box->OnDropDown = [&](QObject* sender) {
    ++drops;
    static_cast<TComboBox*>(sender)->Clear();
    static_cast<TComboBox*>(sender)->Items().Add("Bob");
  };
  box->showPopup();
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(box->Items().Count(), 1);
  EXPECT_EQ(box->Text(), "");
  box->hidePopup();
  box->SetItemIndex(0);
  EXPECT_EQ(box->Text(), "Bob");
}

TEST_F(ControlsTest, SaveDialogIsAnsweredThroughItsHook) {
  TSaveDialog dialog(form);
  dialog.SetFileName("MYSTORY.rtf");
  QString proposed;
  TSaveDialog::ExecuteHook = [&](TSaveDialog& d) {
    proposed = d.FileName();
    d.SetFileName("/tmp/chosen.rtf");
    return true;
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(proposed, "MYSTORY.rtf");
  EXPECT_EQ(dialog.FileName(), "/tmp/chosen.rtf");
  TSaveDialog::ExecuteHook = [](TSaveDialog&) { return false; };
  EXPECT_FALSE(dialog.Execute());
  TSaveDialog::ExecuteHook = nullptr;
}

// The dialog itself, answered by a callback queued before it opens.
TEST_F(ControlsTest, SaveDialogOffersNoFilterOrExtensionAndReplacesWithoutAsking) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.filePath("MyBigSto.rtf");
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  TSaveDialog dialog(form);
  dialog.SetFileName(existing);
  struct Seen {
    bool dialog = false;
    QStringList filters;
    QString suffix;
    bool question = false;
  } seen;
  // Answers a question box, should one come, so that the test never waits.
  auto answerQuestion = [&seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen.question = true;
      box->done(QMessageBox::Yes);
    }
  };
  auto answer = [&](bool accept) {
    QTimer::singleShot(0, [&, accept] {
      auto* file = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (file == nullptr) return;
      seen.dialog = true;
      seen.filters = file->nameFilters();
      seen.suffix = file->defaultSuffix();
      QTimer::singleShot(0, answerQuestion);
      QTimer::singleShot(50, answerQuestion);
      QMetaObject::invokeMethod(file, accept ? "accept" : "reject");
      if (file->isVisible()) file->reject();  // a question kept it open
    });
  };
  answer(true);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(seen.dialog);
  EXPECT_FALSE(seen.question);
  EXPECT_TRUE(seen.suffix.isEmpty());
  for (const QString& filter : seen.filters) EXPECT_EQ(filter, "All Files (*)") << filter.toStdString();
  EXPECT_EQ(QFileInfo(dialog.FileName()).absoluteFilePath(), QFileInfo(existing).absoluteFilePath());

  dialog.SetFileName("Other.rtf");
  seen = Seen();
  answer(false);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(seen.dialog);
  EXPECT_EQ(dialog.FileName(), "Other.rtf");
}

TEST_F(ControlsTest, ImageClickAndLabelHint) {
  auto* image = new TImage(Client());
  image->setGeometry(0, 0, 32, 32);
  image->show();
  int clicks = 0;
  image->OnClick = [&](QObject*) { ++clicks; };
  QTest::mouseClick(image, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  TLabel label(Client(), "Concept");
  label.SetHint("This is where you express your story idea in a single sentence");
  EXPECT_EQ(label.toolTip(), "This is where you express your story idea in a single sentence");
}

TEST_F(ControlsTest, ALabelNamesItsFocusControlWithoutAccessKeyMarks) {
  TEdit edit(Client());
  TLabel label(Client(), "&Full name");
  label.SetFocusControl(&edit);
  EXPECT_EQ(label.FocusControl(), &edit);
  EXPECT_EQ(edit.accessibleName(), "Full name");
  label.SetCaption("Fish && chips");
  EXPECT_EQ(edit.accessibleName(), "Fish & chips");
}

}  // namespace
}  // namespace plotkit
