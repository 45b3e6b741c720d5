// The scene window: its layout, the page it shows after a navigator click,
// and the posting of the scene when the window closes or loses activation,
// with their failures.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include "dataset/exceptions.h"
#include "scene_fixture.h"

namespace plotkit::testing {
namespace {

// Drives the scene window through its navigator and its controls and checks the dataset's state,
// the recorded messages and, after ShutDown, the tables. The pattern repeats: a change puts the
// scene into edit state, then a move, a close or a loss of activation has to post it, and a
// refused post must leave both the edit and the window as they were.
class SceneWindowTest : public SceneTest {
 protected:
  // Goes through the button as a mouse click would, whereas some tests call the navigator's
  // BtnClick directly.
  static void Click(TNavigateBtn button) { SceneForm->DBNavigator1->Button(button)->click(); }
  static QString Page() { return SceneForm->TabbedNotebook1->ActivePage(); }
  static void Type(QWidget* control, const char* text) {
    // This focus reason matters: on focus by Tab a QLineEdit selects its whole text, and the
    // typing would then replace it instead of adding to it.
    control->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(control, QString::fromLatin1(text));
  }
  // Makes every post of a scene fail, as a full disk would.
  static void FailScenePosts() {
    // The handler throws before anything is written. Nothing here takes it away again, so the
    // tests install it only after the posts that have to succeed.
    StoryForm->Scenes->BeforePost = [](TDataset*) { throw EDatabaseError(QStringLiteral("Disk full")); };
  }
};

TEST_F(SceneWindowTest, LayoutCaptionsHintsLimitsAndAccessibleNames) {
  MakeStory({}, {"Rain."});
  StartUp();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  // The window starts minimized, so its normal place and size can be read only after it has been
  // brought forward.
  SceneForm->BringForward();
  QApplication::processEvents();
  // Where it shows when first brought forward.
  EXPECT_EQ(SceneForm->WindowState(), wsNormal);
  EXPECT_EQ((QRect(SceneForm->Left(), SceneForm->Top(), SceneForm->Width(), SceneForm->Height())),
            QRect(43, 19, 436, 377));
  EXPECT_EQ(SceneForm->Caption(), "Scene");
  EXPECT_FALSE(SceneForm->SubWindow()->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(SceneForm->SubWindow()->windowFlags() & Qt::WindowMinimizeButtonHint);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(SceneForm->TabbedNotebook1->Pages(), (QStringList{"Main", "Notes", "Text"}));
  EXPECT_EQ(Page(), "Main");

  // The top strip: seven buttons, the number and the location.
  EXPECT_EQ(SceneForm->DBNavigator1->VisibleButtons(),
            (TButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost}));
  // Runs parallel to the buttons array below: names[i] belongs to buttons[i], so both must change
  // together.
  const char* names[] = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Post"};
  const TNavigateBtn buttons[] = {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(SceneForm->DBNavigator1->Button(buttons[i])->accessibleName(), names[i]);
  EXPECT_EQ(SceneForm->TextNumber->text(), "1");
  EXPECT_EQ(SceneForm->DBText3->text(), "Place 1");

  // "Main": the labels, their hints, the controls they name.
  QWidget* main = SceneForm->TabbedNotebook1->Page("Main");
  struct Labelled {
    TLabel* label;
    const char* caption;
    const char* hint;
    QWidget* control;
  } labels[] = {
      {SceneForm->Label1, "Location", "Where the scene takes place", SceneForm->EditLocation},
      {SceneForm->Label3, "#", "", SceneForm->EditNumber},
      {SceneForm->Label2, "Outline", "General description of what happens in the scene", SceneForm->MemoOutline},
  };
  for (const Labelled& l : labels) {
    SCOPED_TRACE(l.caption);
    EXPECT_EQ(l.label->Caption(), l.caption);
    EXPECT_EQ(l.label->Hint(), l.hint);
    EXPECT_EQ(l.control->accessibleName(), l.caption);
    EXPECT_TRUE(main->isAncestorOf(l.label));
    EXPECT_TRUE(main->isAncestorOf(l.control));
    // geometry() is relative to the parent widget, so this comparison has meaning only while label
    // and control share one.
    EXPECT_LT(l.label->geometry().bottom(), l.control->geometry().top());  // the label above
  }
  EXPECT_LT(SceneForm->EditLocation->geometry().right(), SceneForm->EditNumber->geometry().left());
  // Hints show over those two labels only.
  for (QWidget* w : SceneForm->findChildren<QWidget*>()) {
    if (w != SceneForm->Label1 && w != SceneForm->Label2) {
      EXPECT_TRUE(w->toolTip().isEmpty()) << w->metaObject()->className();
    }
  }
  EXPECT_EQ(SceneForm->EditLocation->maxLength(), 50);
  EXPECT_EQ(SceneForm->MemoNotes->accessibleName(), "Notes");
  EXPECT_TRUE(SceneForm->TabbedNotebook1->Page("Notes")->isAncestorOf(SceneForm->MemoNotes));

  // "Text".
  TDBMemo* text = SceneForm->MemoText;
  EXPECT_TRUE(SceneForm->TabbedNotebook1->Page("Text")->isAncestorOf(text));
  EXPECT_EQ(text->accessibleName(), "Text");
  // Two separate limits kept equal: this one stops typing and pasting, LoadLimit refuses longer
  // stored texts. If the load limit were lower, a text typed up to the maximum could be posted and
  // then not be shown again.
  EXPECT_EQ(text->MaxLength(), 32767);
  EXPECT_EQ(text->LoadLimit(), 32767);
  EXPECT_TRUE(text->WantTabs());
  EXPECT_TRUE(text->WantReturns());
  EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(text->font().family(), "MS Sans Serif");
  EXPECT_EQ(text->font().pixelSize(), 11);
  EXPECT_TRUE(text->testAttribute(Qt::WA_SetFont));  // set on the control itself

  // The pop-up menu is carried by the edits and memos only.
  for (TControl* control : std::initializer_list<TControl*>{SceneForm->EditLocation, SceneForm->EditNumber,
                                                             SceneForm->MemoOutline, SceneForm->MemoNotes, text})
    EXPECT_EQ(control->PopupMenu(), SceneForm->PopupMenu1);
  EXPECT_EQ(SceneForm->DBNavigator1->PopupMenu(), nullptr);
  EXPECT_EQ(SceneForm->TabbedNotebook1->PopupMenu(), nullptr);
}

TEST_F(SceneWindowTest, TabTypesATabAndEnterALineBreakInTheText) {
  MakeStory({}, {""});
  StartOnText();
  TDBMemo* memo = SceneForm->MemoText;
  QTest::keyClick(memo, Qt::Key_Tab);
  QTest::keyClicks(memo, "JOE");
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "Hi.");
  // Tab went into the text and did not move the focus on, as the tab in front of "JOE" also shows.
  EXPECT_TRUE(memo->hasFocus());
  EXPECT_EQ(memo->Text(), "\tJOE\r\nHi.");
  // Long lines wrap on screen and stay one line of the text.
  memo->SetText(QString(2000, 'w') + " " + QString(2000, 'w'));
  // Lets pending resize and layout events run before the wrapped lines are counted.
  QApplication::processEvents();
  // The 4001 characters hold no line break, so they stay one block; only that block's layout has
  // several lines.
  EXPECT_EQ(memo->document()->blockCount(), 1);
  EXPECT_GT(memo->document()->firstBlock().layout()->lineCount(), 1);
}

TEST_F(SceneWindowTest, NavigatorClicksShowPageMainButPostLeavesThePage) {
  MakeStory({}, {"one", "two", "three"});
  StartOnText();
  // The rows build on each other: from scene 1 they go to 2, 3, 2 and 1, stay on 1, insert a new
  // scene, and end with a post that follows that insert. Reordering them changes what each click
  // does.
  struct Case {
    const char* page;
    TNavigateBtn button;
    const char* after;
  } cases[] = {
      {"Notes", nbNext, "Main"},  {"Text", nbLast, "Main"},   {"Notes", nbPrior, "Main"},
      {"Text", nbFirst, "Main"},  {"Notes", nbFirst, "Main"},  // the first already: still a click
      {"Text", nbInsert, "Main"}, {"Notes", nbPost, "Notes"},
  };
  for (const Case& c : cases) {
    // Set anew for each row, so that finding "Main" afterwards proves the click switched the page.
    SceneForm->TabbedNotebook1->SetActivePage(c.page);
    SceneForm->DBNavigator1->BtnClick(c.button);
    EXPECT_EQ(Page(), c.after) << c.button;
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(SceneWindowTest, ADeclinedDeleteShowsMainAndAFailedActionLeavesThePage) {
  MakeStory({}, {"one", "two"});
  StartOnText();
  // Records every message and answers Cancel to the delete question only; error boxes get Ok so
  // that the program goes on.
  TApplication::MessageBoxHook = [this](const TMessageBoxRequest& request) {
    errors_ << request.Text;
    return request.Text == "Delete record?" ? QMessageBox::Cancel : QMessageBox::Ok;
  };
  SceneForm->TabbedNotebook1->SetActivePage("Notes");
  Click(nbDelete);
  EXPECT_EQ(errors_.join("|"), "Delete record?");
  EXPECT_EQ(Page(), "Main");
  // Both scenes are still there, so the page changes even though the delete did not take place.
  EXPECT_EQ(StoryForm->Apollo3->Count(), 2);

  // The question was recorded in the same list and would otherwise stand in front of the error
  // expected next.
  errors_.clear();
  // The edit is what makes the next click post: leaving a changed scene has to store it first.
  Type(SceneForm->EditLocation, "!");
  SceneForm->TabbedNotebook1->SetActivePage("Text");
  FailScenePosts();
  Click(nbNext);
  EXPECT_EQ(errors_.join("|"), "Disk full.");
  EXPECT_EQ(Page(), "Text");
  EXPECT_EQ(StoryForm->Scenes->State(), dsEdit);
  // The failed post stops the move as well, so scene 1 stays current with its edit pending.
  EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 1);
}

TEST_F(SceneWindowTest, ClosingPostsTheSceneAndMinimisesUnlessThePostFails) {
  MakeStory({}, {"one"});
  StartOnText();
  // The location box is on this page, and a widget on a hidden page cannot take the focus that
  // Type gives it.
  SceneForm->TabbedNotebook1->SetActivePage("Main");
  Type(SceneForm->EditLocation, " A");
  SceneForm->Close();
  QApplication::processEvents();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
  EXPECT_EQ(SceneForm->WindowState(), wsMinimized);
  // Closing only minimizes the window; it is not hidden, so it can be brought forward again below.
  EXPECT_TRUE(SceneForm->Visible());

  // A number that is no number cannot be stored: the window stays open and
  // the scene in edit state, and the program goes on.
  SceneForm->BringForward();
  QApplication::processEvents();
  Type(SceneForm->EditNumber, "x");
  SceneForm->Close();
  QApplication::processEvents();
  // An assertion that ends the test, because errors_[0] is read next.
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("not a valid")) << errors_[0].toStdString();
  EXPECT_EQ(SceneForm->WindowState(), wsNormal);
  EXPECT_EQ(StoryForm->Scenes->State(), dsEdit);
  EXPECT_FALSE(Application->Terminated());

  // Mended, the next close stores it.
  errors_.clear();
  // Selects the bad text so that the 7 replaces it; typed beside the "x" it would still be no
  // number.
  SceneForm->EditNumber->selectAll();
  QTest::keyClicks(SceneForm->EditNumber, "7");
  SceneForm->Close();
  QApplication::processEvents();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(SceneForm->WindowState(), wsMinimized);
  ShutDown();
  // The " A" was stored by the first close and has outlasted the failed one.
  EXPECT_EQ(Memos("SCENE.DBF", "LOCATION"), (std::vector<std::string>{"Place 1 A"}));
  EXPECT_EQ(Memos("SCENE.DBF", "NUMBER"), (std::vector<std::string>{"7"}));
}

TEST_F(SceneWindowTest, LosingActivationPostsTheSceneAndAFailureLeavesItInEditState) {
  MakeStory({}, {"one"});
  StartOnText();
  QTest::keyClicks(SceneForm->MemoText, "Go.");
  EXPECT_EQ(StoryForm->Scenes->State(), dsEdit);
  // Bringing another window forward takes the activation from the scene window, which is what
  // triggers the post.
  StoryForm->BringForward();
  QApplication::processEvents();
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
  // The caret stood at the start of the loaded text, so the typing went in front of "one".
  EXPECT_EQ(StoryForm->ScenesTEXT->AsString(), "Go.one");

  SceneForm->BringForward();
  QApplication::processEvents();
  SceneForm->MemoText->setFocus();
  QTest::keyClicks(SceneForm->MemoText, "!");
  // Installed only now, as the first change above had to be stored.
  FailScenePosts();
  StoryForm->BringForward();
  QApplication::processEvents();
  // The scene window's post fails, then the story window, active all the
  // same, fails to settle the scene as it rebuilds its scene list.
  EXPECT_EQ(errors_.join("|"), "Disk full.|Disk full.");
  EXPECT_EQ(StoryForm->Scenes->State(), dsEdit);
  EXPECT_EQ(StoryForm->SubWindow(), MainForm->MdiArea()->activeSubWindow());
  // The "!" landed behind "Go.", so the caret kept its place through the post and the change of
  // windows.
  EXPECT_EQ(StoryForm->ScenesTEXT->AsString(), "Go.!one");  // pending, not lost
}

}  // namespace
}  // namespace plotkit::testing
