#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <iterator>
#include <new>
#include <string>

#include "forms/form.h"
#include "forms_test_support.h"

namespace plotkit {
namespace {

using test::App;
using test::MessageBoxRecorder;

std::string trace;

class FrameForm : public TForm {
 public:
  FrameForm() {
    SetFormStyle(fsMDIForm);
    SetCaption("Frame");
    OnCreate = [](QObject*) { trace += "frame-create "; };
    OnDestroy = [](QObject*) { trace += "frame-destroy "; };
  }
};
FrameForm* Frame = nullptr;

class ChildForm : public TForm {
 public:
  ChildForm() {
    SetFormStyle(fsMDIChild);
    SetVisible(true);
    OnCreate = [this](QObject*) {
      // The global reference is already set while the creation step runs.
      trace += Child == this ? "child-create " : "child-create-unset ";
    };
    OnDestroy = [](QObject*) { trace += "child-destroy "; };
  }
  static ChildForm* Child;
};
ChildForm* ChildForm::Child = nullptr;

class FailingForm : public TForm {
 public:
  FailingForm() {
    SetFormStyle(fsMDIChild);
    SetVisible(true);
    OnCreate = [](QObject*) { throw EDatabaseError("Table does not exist"); };
  }
};
FailingForm* Failing = nullptr;

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App().SetTitle("Plotkit");
    trace.clear();
  }
  void TearDown() override { App().DestroyForms(); }
};

TEST_F(ApplicationTest, ErrorBoxShowsTheMessageAndAPeriodUnderTheTitle) {
  MessageBoxRecorder boxes;
  struct Case {
    std::function<void()> raise;
    QString text;
  } cases[] = {
      {[] { throw EDatabaseError("Field 'NAME' must have a value"); }, "Field 'NAME' must have a value."},
      {[] { throw EInvalidCast("Invalid class typecast"); }, "Invalid class typecast."},
      {[] { throw std::runtime_error("disk full"); }, "disk full."},
      // A message that already ends a sentence gets no second period.
      {[] { throw EDatabaseError("The index of STORY.DBF is damaged."); }, "The index of STORY.DBF is damaged."},
      {[] { throw EInOutError(2, "File not found"); }, "File not found."},
      // A failed memory request reads as the platform's own message.
      {[] { throw std::bad_alloc(); }, "Out of memory."},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Guard(c.raise));
  }
  ASSERT_EQ(boxes.requests.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(boxes.requests[i].Text, cases[i].text);
    EXPECT_EQ(boxes.requests[i].Caption, "Plotkit");
    EXPECT_EQ(boxes.requests[i].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.requests[i].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
  EXPECT_TRUE(Guard([] {}));
  EXPECT_EQ(boxes.requests.size(), std::size(cases));
}

TEST_F(ApplicationTest, ErrorBoxCaptionKeepsAtMost63Characters) {
  MessageBoxRecorder boxes;
  App().SetTitle(QString(70, 'T'));
  Guard([] { throw EDatabaseError("x"); });
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Caption, QString(63, 'T'));
}

TEST_F(ApplicationTest, CreateFormSetsTheReferenceBeforeTheCreationStepAndDestroysInReverse) {
  App().CreateForm(Frame);
  App().CreateForm(ChildForm::Child);
  EXPECT_EQ(App().MainForm(), Frame);
  EXPECT_EQ(trace, "frame-create child-create ");
  ASSERT_NE(ChildForm::Child->SubWindow(), nullptr);
  EXPECT_EQ(ChildForm::Child->SubWindow()->mdiArea(), Frame->MdiArea());
  // Shown because the layout made it visible.
  EXPECT_FALSE(ChildForm::Child->SubWindow()->isHidden());
  trace.clear();
  App().DestroyForms();
  EXPECT_EQ(trace, "child-destroy frame-destroy ");
  EXPECT_EQ(Frame, nullptr);
  EXPECT_EQ(ChildForm::Child, nullptr);
}

TEST_F(ApplicationTest, AnMdiChildWithoutAFrameCannotBeCreated) {
  try {
    App().CreateForm(ChildForm::Child);
    FAIL() << "no error";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "Cannot create form. No MDI forms are currently active");
  }
  EXPECT_EQ(ChildForm::Child, nullptr);
  EXPECT_EQ(App().MainForm(), nullptr);
}

TEST_F(ApplicationTest, AnErrorInACreationStepIsShownAndTheFormExists) {
  MessageBoxRecorder boxes;
  App().CreateForm(Frame);
  App().CreateForm(Failing);
  ASSERT_NE(Failing, nullptr);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Text, "Table does not exist.");
  EXPECT_FALSE(Failing->SubWindow()->isHidden());
  App().CreateForm(ChildForm::Child);  // start-up goes on
  EXPECT_NE(ChildForm::Child, nullptr);
}

TEST_F(ApplicationTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  App().CreateForm(Frame);
  App().CreateForm(ChildForm::Child);
  bool shownDuringLoop = false;
  QTimer::singleShot(0, [&] {
    shownDuringLoop = Frame->isVisible();
    Frame->Close();
  });
  trace.clear();
  App().Run();
  EXPECT_TRUE(shownDuringLoop);
  EXPECT_EQ(trace, "child-destroy frame-destroy ");
  EXPECT_EQ(App().Forms().size(), 0u);
}

TEST_F(ApplicationTest, AFailingCloseStepKeepsTheProgramRunning) {
  MessageBoxRecorder boxes;
  App().CreateForm(Frame);
  int closes = 0;
  Frame->OnClose = [&](QObject*, TCloseAction&) {
    if (++closes == 1) throw EDatabaseError("Field 'NAME' must have a value");
  };
  QTimer::singleShot(0, [&] {
    Frame->Close();  // fails: the frame stays
    EXPECT_TRUE(Frame->isVisible());
    EXPECT_FALSE(App().Terminated());
    Frame->Close();  // mended: the program ends
  });
  App().Run();
  EXPECT_EQ(closes, 2);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Text, "Field 'NAME' must have a value.");
}

TEST_F(ApplicationTest, HelpContentsOpensTheViewerOrSaysTheFileIsMissing) {
  App().SetHelpFile("NO-SUCH-HELP.HLP");
  EXPECT_TRUE(App().HelpCommand(HELP_CONTENTS, 0));
  ASSERT_NE(App().HelpViewer(), nullptr);
  EXPECT_TRUE(App().HelpViewer()->toPlainText().contains("NO-SUCH-HELP.HLP"));
  EXPECT_TRUE(App().HelpViewer()->isVisible());
  EXPECT_FALSE(App().HelpCommand(0x7777, 0));
  App().SetHelpFile(PLOTKIT_SOURCE_DIR "/resources/PLOTKIT.HLP");
  EXPECT_TRUE(App().HelpCommand(HELP_CONTENTS, 0));
  EXPECT_FALSE(App().HelpViewer()->toPlainText().contains("could not be found"));
  EXPECT_FALSE(App().HelpViewer()->toPlainText().isEmpty());
  EXPECT_TRUE(App().HelpCommand(HELP_QUIT, 0));
  EXPECT_FALSE(App().HelpViewer()->isVisible());
}

}  // namespace
}  // namespace plotkit
