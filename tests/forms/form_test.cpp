#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include "forms/form.h"
#include "forms_test_support.h"

namespace plotkit {
namespace {

using test::App;
using test::MessageBoxRecorder;

class Frame : public TForm {
 public:
  Frame() {
    SetFormStyle(fsMDIForm);
    SetBounds(0, 0, 570, 477);
  }
};

class Child : public TForm {
 public:
  Child() {
    SetFormStyle(fsMDIChild);
    SetVisible(true);
    OnClose = [this](QObject*, TCloseAction&) { ++closeSteps; };
    OnActivate = [this](QObject*) { log += "activate "; };
    OnDeactivate = [this](QObject*) { log += "deactivate "; };
  }
  int closeSteps = 0;
  std::string log;
};

// A child that starts as an icon, as the record windows do.
class IconChild : public Child {
 public:
  IconChild() { SetWindowState(wsMinimized); }
};

class Dialog : public TForm {
 public:
  Dialog() {
    SetBorderStyle(bsDialog);
    Edit = new TEdit(ClientArea());
    Ok = new TBitBtn(ClientArea(), bkOK);
    Ok->move(0, 40);
    Ok->OnClick = [this](QObject*) { modalResultAtClick = ModalResult(); };
  }
  TEdit* Edit;
  TBitBtn* Ok;
  int modalResultAtClick = -1;
};

Frame* MainFrame = nullptr;
Child* ChildA = nullptr;
Child* ChildB = nullptr;
IconChild* Icon = nullptr;
Dialog* Dlg = nullptr;

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App().CreateForm(MainFrame);
    App().CreateForm(ChildA);
    App().CreateForm(ChildB);
    MainFrame->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainFrame));
  }
  void TearDown() override {
    TForm::ShowModalHook = nullptr;
    App().DestroyForms();
  }
};

TEST_F(FormTest, ClosingAChildWithAMinimiseBoxRunsItsCloseStepAndMinimisesIt) {
  ChildA->SetBounds(3, 3, 434, 340);
  ChildA->Close();
  EXPECT_EQ(ChildA->closeSteps, 1);
  EXPECT_EQ(ChildA->WindowState(), wsMinimized);
  EXPECT_FALSE(ChildA->SubWindow()->isHidden());  // an icon in the frame

  // A child without a minimise box stays as it was.
  ChildB->SetBorderIcons(biSystemMenu);
  ChildB->Close();
  EXPECT_EQ(ChildB->closeSteps, 1);
  EXPECT_EQ(ChildB->WindowState(), wsNormal);
  EXPECT_FALSE(ChildB->SubWindow()->isHidden());
}

TEST_F(FormTest, AFrameShownKeepsTheOuterSizeSetBeforeItsFirstShowing) {
  EXPECT_EQ(MainFrame->Left(), 0);
  EXPECT_EQ(MainFrame->Top(), 0);
  EXPECT_EQ(MainFrame->Width(), 570);
  EXPECT_EQ(MainFrame->Height(), 477);
}

TEST_F(FormTest, BoundsLieInTheClientAreaAndBoundsSetWhileMinimisedAreRestored) {
  ChildA->SetLeft(3);
  ChildA->SetTop(3);
  ChildA->SetWidth(434);
  ChildA->SetHeight(340);
  EXPECT_EQ(ChildA->SubWindow()->geometry(), QRect(3, 3, 434, 340));
  EXPECT_EQ(ChildA->Left(), 3);
  EXPECT_EQ(ChildA->Height(), 340);

  ChildA->SetWindowState(wsMinimized);
  ASSERT_EQ(ChildA->WindowState(), wsMinimized);
  ChildA->SetBounds(20, 30, 300, 200);
  EXPECT_EQ(ChildA->WindowState(), wsMinimized);
  EXPECT_EQ(ChildA->Left(), 20);
  ChildA->BringForward();
  EXPECT_EQ(ChildA->WindowState(), wsNormal);
  EXPECT_EQ(ChildA->SubWindow()->geometry(), QRect(20, 30, 300, 200));
  EXPECT_EQ(MainFrame->MdiArea()->activeSubWindow(), ChildA->SubWindow());
}

TEST_F(FormTest, AChildStartingMinimisedIsShownAsAnIcon) {
  Child* late = nullptr;
  struct Minimised : Child {
    Minimised() { OnCreate = [this](QObject*) { SetWindowState(wsMinimized); }; }
  };
  Minimised* m = nullptr;
  App().CreateForm(m);
  late = m;
  EXPECT_FALSE(late->SubWindow()->isHidden());
  EXPECT_TRUE(late->SubWindow()->isMinimized());
  EXPECT_EQ(late->WindowState(), wsMinimized);
}

TEST_F(FormTest, AChildWithoutSystemMenuShowsNoTitleBarButtons) {
  ChildA->SetBorderIcons(biMinimize);
  const Qt::WindowFlags flags = ChildA->SubWindow()->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  // A close request still only minimises it.
  ChildA->Close();
  EXPECT_EQ(ChildA->WindowState(), wsMinimized);
}

TEST_F(FormTest, ActivatingAnotherChildDeactivatesTheFirst) {
  ChildA->BringForward();
  ChildA->log.clear();
  ChildB->log.clear();
  ChildB->BringForward();
  ChildA->BringForward();
  ChildA->BringForward();  // already active: nothing
  EXPECT_EQ(ChildA->log, "deactivate activate ");
  EXPECT_EQ(ChildB->log, "activate deactivate ");
}

TEST_F(FormTest, NoChildIsActivatedWhileTheFormsAreDestroyed) {
  static std::string logA;
  ChildA->OnActivate = [](QObject*) { logA += "activate "; };
  ChildA->OnDeactivate = [](QObject*) { logA += "deactivate "; };
  ChildA->BringForward();
  ChildB->BringForward();  // ChildB, destroyed first, is the active child
  logA.clear();
  App().DestroyForms();
  EXPECT_EQ(logA, "");
}

TEST_F(FormTest, AChildFirstShownAsAnIconTakesNoActivation) {
  QApplication::processEvents();
  ASSERT_EQ(MainFrame->MdiArea()->activeSubWindow(), ChildB->SubWindow()) << "the last child shown normal";
  ChildB->log.clear();
  App().CreateForm(Icon);
  QApplication::processEvents();
  EXPECT_EQ(Icon->WindowState(), wsMinimized);
  EXPECT_EQ(MainFrame->MdiArea()->activeSubWindow(), ChildB->SubWindow());
  EXPECT_EQ(Icon->log, "");
  EXPECT_EQ(ChildB->log, "");
  // Brought forward, it is activated like any other child.
  Icon->BringForward();
  QApplication::processEvents();
  EXPECT_EQ(Icon->log, "activate ");
  EXPECT_EQ(ChildB->log, "deactivate ");
}

TEST_F(FormTest, ModalDialogEndsWithTheOkButtonsResultSetBeforeItsClick) {
  App().CreateForm(Dlg);
  EXPECT_TRUE(Dlg->Ok->isDefault());
  EXPECT_EQ(Dlg->Ok->text(), "OK");
  EXPECT_FALSE(Dlg->Ok->icon().isNull());
  QTimer::singleShot(0, [] {
    EXPECT_TRUE(Dlg->isVisible());
    QTest::mouseClick(Dlg->Ok, Qt::LeftButton);
  });
  EXPECT_EQ(Dlg->ShowModal(), mrOk);
  EXPECT_EQ(Dlg->modalResultAtClick, mrOk);
  EXPECT_FALSE(Dlg->isVisible());
}

TEST_F(FormTest, EnterInAnEditPressesTheDefaultButtonAndClosingCancels) {
  App().CreateForm(Dlg);
  TForm::ShowModalHook = [](TForm& form) {
    auto& dialog = static_cast<Dialog&>(form);
    dialog.Edit->setFocus();
    QTest::keyClicks(dialog.Edit, "abc");
    QTest::keyClick(dialog.Edit, Qt::Key_Return);
  };
  EXPECT_EQ(Dlg->ShowModal(), mrOk);
  EXPECT_EQ(Dlg->Edit->Text(), "abc");
  TForm::ShowModalHook = [](TForm& form) { form.Close(); };
  EXPECT_EQ(Dlg->ShowModal(), mrCancel);
  EXPECT_EQ(Dlg->Edit->Text(), "abc");  // the same dialog object keeps its content
}

TEST_F(FormTest, ActiveControlIsTheFocusedControlOfTheForm) {
  MainFrame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainFrame));
  ChildA->BringForward();
  auto* edit = new TEdit(ChildA->ClientArea());
  auto* other = new TEdit(ChildA->ClientArea());
  edit->show();
  other->show();
  edit->setFocus();
  EXPECT_EQ(ChildA->ActiveControl(), edit);
  other->setFocus();
  EXPECT_EQ(ChildA->ActiveControl(), other);
  ChildB->BringForward();  // the form remembers its control while inactive
  EXPECT_EQ(ChildA->ActiveControl(), other);
  ChildA->SetActiveControl(edit);  // while inactive: focused on activation
  EXPECT_FALSE(edit->hasFocus());
  ChildA->BringForward();
  EXPECT_TRUE(edit->hasFocus());
  MessageBoxRecorder boxes;
  EXPECT_NO_THROW(Cast<TCustomEdit>(ChildA->ActiveControl()));
  auto* notebook = new TTabbedNotebook(ChildA->ClientArea());
  EXPECT_THROW(Cast<TCustomEdit>(static_cast<QWidget*>(notebook)), EInvalidCast);
}

TEST_F(FormTest, AChildRestoredFromItsIconGivesTheFocusToItsActiveControl) {
  MainFrame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainFrame));
  auto* first = new TEdit(ChildA->ClientArea());
  auto* second = new TEdit(ChildA->ClientArea());
  second->move(0, 30);
  first->show();
  second->show();
  ChildA->SetActiveControl(second);
  ChildA->SetWindowState(wsMinimized);
  ChildB->BringForward();
  ChildA->BringForward();
  QCoreApplication::processEvents();
  EXPECT_TRUE(second->hasFocus());
  EXPECT_FALSE(first->hasFocus());
}

TEST_F(FormTest, MainMenuShortCutsActFromAnEditOfAChildWindow) {
  auto* menu = new TMainMenu(MainFrame);
  TMenuItem* file = menu->Add("&File");
  TMenuItem* generate = file->Add("&Generate Screenplay...", "Ctrl+G");
  file->Add("-");
  file->Add("E&xit", "Alt+F4");
  TMenuItem* settings = menu->Add("&Settings");
  TMenuItem* author = settings->Add("&Author Info...", "Ctrl+A");
  TMenuItem* database = menu->Add("&Database");
  database->Add("&Pack");
  database->SetVisible(false);
  TMenuItem* help = menu->Add("&Help");
  TMenuItem* contents = help->Add("&Contents", "F1");
  MainFrame->SetMenu(menu);
  std::string ran;
  generate->OnClick = [&](QObject*) { ran += "G"; };
  author->OnClick = [&](QObject*) { ran += "A"; };
  contents->OnClick = [&](QObject*) { ran += "F1"; };

  QStringList shown;
  for (QAction* action : MainFrame->menuBar()->actions()) {
    if (action->isVisible()) shown << action->text();
  }
  EXPECT_EQ(shown, QStringList({"&File", "&Settings", "&Help"}));
  EXPECT_EQ(file->Count(), 3);
  EXPECT_EQ(file->Items(1)->Action()->isSeparator(), true);

  MainFrame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainFrame));
  ChildA->BringForward();
  auto* edit = new TEdit(ChildA->ClientArea());
  edit->show();
  edit->SetText("some text");
  edit->setFocus();
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_G, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_F1);
  EXPECT_EQ(ran, "AGF1");
  EXPECT_EQ(edit->selectedText(), "");  // the edit never saw Ctrl+A
}

}  // namespace
}  // namespace plotkit
