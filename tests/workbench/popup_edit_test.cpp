// The pop-up edit menu of the story, scene and character windows: its items,
// the active-control rule of its commands (they act on the control that has
// the focus, whichever control the menu was opened over, and fail with
// "Invalid class typecast" on a control of another kind), its short-cuts in
// carrying and other controls, and what cut, paste and undo do to the record.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <functional>

#include "char_fixture.h"

namespace plotkit::testing {
namespace {

QString ClipboardText() { return QGuiApplication::clipboard()->text(); }
void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

// The widget of a control that takes the mouse: a memo's viewport.
QWidget* MouseTarget(QWidget* control) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) return area->viewport();
  return control;
}

// Opens a window's pop-up menu with a right click over a control, as the
// user does, and chooses an item from it with the mouse.
void ChooseFromMenuOver(QWidget* control, TPopupEditMenu* window, TMenuItem* item) {
  QWidget* target = MouseTarget(control);
  const QPoint at(5, 5);
  QTest::mouseClick(target, Qt::RightButton, {}, at);
  QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &request);
  QMenu* menu = window->PopupMenu1->Menu();
  ASSERT_TRUE(menu->isVisible()) << control->objectName().toStdString();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item->Action()).center());
  EXPECT_FALSE(menu->isVisible());
}

// Counts the runs of the four commands of a window while it lives.
class CommandRuns {
 public:
  explicit CommandRuns(TPopupEditMenu* window) {
    for (TMenuItem* item : {window->Cut1, window->Copy1, window->Paste1, window->Undo1}) {
      TNotifyEvent command = item->OnClick;
      item->OnClick = [this, command](QObject* s) {
        ++count;
        command(s);
      };
    }
  }
  int count = 0;
};

class PopupEditTest : public CharWindowsTest {
 protected:
  // The stories of CharWindowsTest, Alpha with one scene at "Harbour".
  void Start() {
    MakeStories();
    AppendRecords("SCENE.DBF", {{{"NUMBER", "1"}, {"LOCATION", "Harbour"}, {"STORY", "1"}}});
    StartUp();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    Activate(StoryForm);
  }

  // Brings a window forward on a page with the focus in a control.
  static void FocusOn(TForm* window, TTabbedNotebook* notebook, const char* page, QWidget* control) {
    Activate(window);
    notebook->SetActivePage(QString::fromLatin1(page));
    Process();
    control->setFocus(Qt::MouseFocusReason);
    Process();
    ASSERT_TRUE(control->hasFocus()) << control->objectName().toStdString();
  }
};

TEST_F(PopupEditTest, EachWindowsMenuHoldsTheFourItemsInOrder) {
  Start();
  const std::pair<const char*, TPopupEditMenu*> windows[] = {
      {"story", StoryForm}, {"scene", SceneForm}, {"character", CharForm}};
  for (const auto& [name, window] : windows) {
    SCOPED_TRACE(name);
    QStringList captions, shortCuts;
    for (QAction* action : window->PopupMenu1->Menu()->actions()) {
      captions << action->text();
      shortCuts << action->shortcut().toString(QKeySequence::PortableText);
      EXPECT_TRUE(action->isEnabled());
      EXPECT_TRUE(action->isVisible());
    }
    EXPECT_EQ(captions, (QStringList{"&Cut", "&Copy", "&Paste", "&Undo"}));
    EXPECT_EQ(shortCuts, (QStringList{"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+Z"}));
    EXPECT_EQ(window->PopupMenu1->Items(0), window->Cut1);
    EXPECT_EQ(window->PopupMenu1->Items(3), window->Undo1);
  }
}

// The menu opened over one control acts on the control that has the focus.
TEST_F(PopupEditTest, TheCommandsActOnTheFocusedControlNotTheOneUnderTheMenu) {
  Start();
  GoToCharacter("Rita");
  FocusOn(CharForm, CharForm->TabbedNotebook1, "Main", CharForm->EditName);
  CharForm->EditName->selectAll();
  SetClipboardText("Ann");
  ChooseFromMenuOver(CharForm->EditOccupation, CharForm, CharForm->Paste1);
  EXPECT_EQ(CharForm->EditName->Text(), "Ann");
  EXPECT_EQ(CharForm->EditOccupation->Text(), "");
  EXPECT_TRUE(CharForm->EditName->hasFocus());
  EXPECT_EQ(StoryForm->Chars->State(), dsEdit);

  // Copy from a memo while the menu is opened over an edit.
  FocusOn(SceneForm, SceneForm->TabbedNotebook1, "Main", SceneForm->MemoOutline);
  SceneForm->MemoOutline->SetText(QString());
  QTest::keyClicks(SceneForm->MemoOutline, "dawn");
  SceneForm->MemoOutline->selectAll();
  StoryForm->Scenes->Post();
  ChooseFromMenuOver(SceneForm->EditLocation, SceneForm, SceneForm->Copy1);
  EXPECT_EQ(ClipboardText(), "dawn");
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);  // copy leaves the record as it is
  EXPECT_EQ(SceneForm->EditLocation->Text(), "Harbour");
  EndProgram();
}

// With the focus on a control that is no edit or memo, every item shows the
// error box and changes nothing.
TEST_F(PopupEditTest, AControlOfAnotherKindFailsWithInvalidClassTypecast) {
  Start();
  struct Case {
    const char* name;
    std::function<void()> focus;  // leaves the focus on the control of another kind
    QWidget* expectedFocus;
    QWidget* menuOver;
    TForm* window;
    TDataset* table;  // the window's own
  };
  TCharForm* c = CharForm;
  TStoryForm* s = StoryForm;
  const Case cases[] = {
      {"character role box", [c] { FocusOn(c, c->TabbedNotebook1, "Main", c->BoxRole); }, c->BoxRole,
       c->EditName, c, s->Chars},
      {"story category box", [s] { FocusOn(s, s->TabbedNotebook1, "Main", s->BoxCategory); }, s->BoxCategory,
       s->EditName, s, s->Stories},
      {"story hero box", [s] { FocusOn(s, s->TabbedNotebook1, "Main", s->BoxHero); }, s->BoxHero, s->MemoConcept,
       s, s->Stories},
      {"notebook after a click on a tab",
       [c] {
         FocusOn(c, c->TabbedNotebook1, "Main", c->EditAlias);
         QTabBar* tabs = c->TabbedNotebook1->tabBar();
         QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());  // "Background"
         Process();
       },
       c->TabbedNotebook1, c->MemoBackground, c, s->Chars},
      {"notebook after the navigator showed page Main",
       [c] {
         FocusOn(c, c->TabbedNotebook1, "Motivation", c->MemoInnerConflict);
         c->DBNavigator1->Button(nbNext)->click();
         Process();
         ASSERT_EQ(c->TabbedNotebook1->ActivePage(), "Main");
       },
       c->TabbedNotebook1, c->EditOccupation, c, s->Chars},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.focus();
    auto* menu = dynamic_cast<TPopupEditMenu*>(k.window);
    ASSERT_EQ(k.window->ActiveControl(), k.expectedFocus);
    auto* over = dynamic_cast<TCustomEdit*>(k.menuOver);
    const QString overText = over->Text();
    const TDataSetState state = k.table->State();
    SetClipboardText("kept");
    for (TMenuItem* item : {menu->Cut1, menu->Copy1, menu->Paste1, menu->Undo1}) {
      SCOPED_TRACE(item->Caption().toStdString());
      errors_.clear();
      captions_.clear();
      ChooseFromMenuOver(k.menuOver, menu, item);
      EXPECT_EQ(errors_, QStringList{"Invalid class typecast."});
      EXPECT_EQ(captions_, QStringList{"Plotkit"});
      EXPECT_EQ(ClipboardText(), "kept");
      EXPECT_EQ(k.window->ActiveControl(), k.expectedFocus);
      EXPECT_EQ(over->Text(), overText);
      EXPECT_EQ(k.table->State(), state);
    }
  }
  errors_.clear();
  EndProgram();
}

// A window whose controls never had the focus has no active control: its
// commands do nothing.
TEST_F(PopupEditTest, WithoutAnActiveControlTheCommandsDoNothing) {
  Start();
  ASSERT_EQ(SceneForm->ActiveControl(), nullptr);
  SetClipboardText("kept");
  SceneForm->Paste1->Action()->trigger();  // as the menu chooses it
  SceneForm->Cut1Click(SceneForm->Cut1->Action());
  EXPECT_TRUE(errors_.isEmpty());
  EXPECT_EQ(ClipboardText(), "kept");
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
  EXPECT_EQ(SceneForm->EditLocation->Text(), "Harbour");
  EndProgram();
}

// Ctrl+X, C, V and Z in a carrying control run the commands on it; in a
// control that carries no menu they do not run them.
TEST_F(PopupEditTest, ShortCutsRunTheCommandsOnlyInCarryingControls) {
  Start();
  CommandRuns storyRuns(StoryForm), sceneRuns(SceneForm), charRuns(CharForm);
  struct Case {
    const char* name;
    TForm* window;
    TTabbedNotebook* notebook;
    const char* page;
    QWidget* control;
    Qt::Key key;
    int runs;
    TDataset* table;
    TDataSetState state;  // of `table` afterwards
    const char* text;     // of the control afterwards; null: not checked
    const char* clipboard;
  };
  TStoryForm* s = StoryForm;
  TSceneForm* n = SceneForm;
  TCharForm* c = CharForm;
  // Each case starts with the record unchanged, the control's text all
  // selected and "clip" on the clipboard.
  const Case cases[] = {
      {"story name, cut", s, s->TabbedNotebook1, "Main", s->EditName, Qt::Key_X, 1, s->Stories, dsEdit, "",
       "Alpha"},
      {"story concept, paste", s, s->TabbedNotebook1, "Main", s->MemoConcept, Qt::Key_V, 1, s->Stories, dsEdit,
       "clip", "clip"},
      {"scene location, copy", n, n->TabbedNotebook1, "Main", n->EditLocation, Qt::Key_C, 1, s->Scenes, dsBrowse,
       "Harbour", "Harbour"},
      {"scene text, paste", n, n->TabbedNotebook1, "Text", n->MemoText, Qt::Key_V, 1, s->Scenes, dsEdit, "clip",
       "clip"},
      {"character alias, undo", c, c->TabbedNotebook1, "Main", c->EditAlias, Qt::Key_Z, 1, s->Chars, dsBrowse,
       "", "clip"},
      {"character name, cut", c, c->TabbedNotebook1, "Main", c->EditName, Qt::Key_X, 1, s->Chars, dsEdit, "",
       "Jake"},
      {"character notes, cut with nothing selected", c, c->TabbedNotebook1, "Notes", c->MemoNotes, Qt::Key_X, 1,
       s->Chars, dsEdit, "", "clip"},
      {"story category box", s, s->TabbedNotebook1, "Main", s->BoxCategory, Qt::Key_V, 0, s->Stories, dsEdit,
       nullptr, "clip"},
      {"story characters grid", s, s->TabbedNotebook1, "Characters", s->DBGrid1, Qt::Key_X, 0, s->Chars, dsBrowse,
       nullptr, "clip"},
      {"character role box", c, c->TabbedNotebook1, "Main", c->BoxRole, Qt::Key_Z, 0, s->Chars, dsBrowse, nullptr,
       "clip"},
      {"character relationships grid", c, c->TabbedNotebook1, "Relationships", c->DBGrid1, Qt::Key_C, 0, s->Chars,
       dsBrowse, nullptr, "clip"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (TDataset* table : {s->Stories, s->Scenes, s->Chars}) table->Cancel();
    FocusOn(k.window, k.notebook, k.page, k.control);
    auto* edit = dynamic_cast<TCustomEdit*>(k.control);
    if (edit != nullptr) edit->SelectAll();
    SetClipboardText("clip");
    const int before = storyRuns.count + sceneRuns.count + charRuns.count;
    QTest::keyClick(k.control, k.key, Qt::ControlModifier);
    Process();
    EXPECT_EQ(storyRuns.count + sceneRuns.count + charRuns.count - before, k.runs);
    EXPECT_EQ(k.table->State(), k.state);
    if (k.text != nullptr) {
      EXPECT_EQ(edit->Text(), k.text);
    }
    EXPECT_EQ(ClipboardText(), k.clipboard);
  }
  for (TDataset* table : {s->Stories, s->Scenes, s->Chars}) table->Cancel();
  errors_.clear();
  EndProgram();
}

TEST_F(PopupEditTest, APastedStoryNameIsStoredWhenTheWindowIsLeft) {
  Start();
  FocusOn(StoryForm, StoryForm->TabbedNotebook1, "Main", StoryForm->EditName);
  StoryForm->EditName->selectAll();
  SetClipboardText("Omega");
  ChooseFromMenuOver(StoryForm->EditName, StoryForm, StoryForm->Paste1);
  EXPECT_EQ(StoryForm->Stories->State(), dsEdit);
  EXPECT_EQ(StoryForm->EditName->Text(), "Omega");
  Activate(CharForm);
  EXPECT_EQ(StoryForm->Stories->State(), dsBrowse);
  EXPECT_EQ(StoryForm->StoriesNAME->AsString(), "Omega");
  EndProgram();
  std::vector<std::string> names;
  for (const Row& row : LiveRows("STORY.DBF", {"NAME"})) names.push_back(row.at("NAME"));
  EXPECT_EQ(names, (std::vector<std::string>{"Omega", "Beta"}));
}

TEST_F(PopupEditTest, UndoAfterACutTakesTheCutBack) {
  Start();
  FocusOn(SceneForm, SceneForm->TabbedNotebook1, "Main", SceneForm->EditLocation);
  SceneForm->EditLocation->selectAll();
  ChooseFromMenuOver(SceneForm->EditLocation, SceneForm, SceneForm->Cut1);
  EXPECT_EQ(SceneForm->EditLocation->Text(), "");
  EXPECT_EQ(ClipboardText(), "Harbour");
  EXPECT_EQ(StoryForm->Scenes->State(), dsEdit);
  ChooseFromMenuOver(SceneForm->MemoOutline, SceneForm, SceneForm->Undo1);
  EXPECT_EQ(SceneForm->EditLocation->Text(), "Harbour");
  EXPECT_EQ(ClipboardText(), "Harbour");  // undo leaves the clipboard alone

  // In a memo too, by its short-cut.
  FocusOn(SceneForm, SceneForm->TabbedNotebook1, "Text", SceneForm->MemoText);
  QTest::keyClicks(SceneForm->MemoText, "Tide comes in.");
  SceneForm->MemoText->selectAll();
  QTest::keyClick(SceneForm->MemoText, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(SceneForm->MemoText->Text(), "");
  QTest::keyClick(SceneForm->MemoText, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(SceneForm->MemoText->Text(), "Tide comes in.");
  EXPECT_EQ(ClipboardText(), "Tide comes in.");

  StoryForm->Scenes->Post();
  EndProgram();
  EXPECT_EQ(LiveRows("SCENE.DBF", {"LOCATION", "TEXT"}),
            (std::vector<Row>{{{"LOCATION", "Harbour"}, {"TEXT", "Tide comes in."}}}));
}

}  // namespace
}  // namespace plotkit::testing
