// The scene order: a story's scenes numbered 1 to n in the order of the tag
// "StoryScene", shown on the page "Scenes", moved up and down there, and
// renumbered when one is deleted. Scene numbers here are signed 16-bit
// numbers: a value taken from a field, a count or a text keeps its low 16
// bits; the tests of the move buttons work in 32 bits.
#include "dataset/convert.h"
#include "workbench/storyform.h"
#include "workbench/tablewalk.h"

namespace plotkit {

namespace {

int16_t Low16(int32_t value) { return static_cast<int16_t>(value); }

// A scene's line: its number right-aligned in 3 characters (a longer number
// whole), three blanks, its location.
QString SceneLine(int32_t number, const QString& location) {
  return QString::number(number).rightJustified(3, QLatin1Char(' ')) + QStringLiteral("   ") + location;
}

}  // namespace

void TStoryForm::FormActivate(QObject*) { RefreshSceneList(); }

void TStoryForm::DBNavigator1Click(QObject*, TNavigateBtn Button) {
  if (Button != nbPost) TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
  RefreshSceneList();
}

void TStoryForm::RefreshSceneList() {
  BoxScenes->Clear();
  WalkAndReturn(
      *Scenes, [] {},
      [this] {
        Scenes->First();
        while (!Scenes->EOF()) {
          BoxScenes->Items().Add(SceneLine(ScenesNUMBER->AsInteger(), ScenesLOCATION->AsString()));
          Scenes->Next();
        }
      });
  // Nothing is selected yet: both buttons end disabled, whatever is selected
  // next.
  UpdateMoveButtons();
  BoxScenes->SetItemIndex(Low16(ScenesNUMBER->AsInteger() - 1));
}

void TStoryForm::UpdateMoveButtons() {
  const int16_t selected = Low16(BoxScenes->ItemIndex());
  const int16_t lines = Low16(BoxScenes->Items().Count());
  if (selected != -1 && lines > 1) {
    ButtonMoveDown->SetEnabled(selected < lines - 1);
    ButtonMoveUp->SetEnabled(selected > 0);
  } else {
    ButtonMoveDown->SetEnabled(false);
    ButtonMoveUp->SetEnabled(false);
  }
}

// The first scene, in the story's order, that bears the number; with none,
// the story's last scene with EOF set, where a walk from the first scene
// ends. The scenes tag orders a story's scenes by number, so a seek on it
// finds that scene at once where the walk passes every scene before it. The
// walk still decides where the tag's key might not tell the numbers apart as
// the whole-number reading does: a number column with decimals, or a tag
// keyed otherwise (the seek then lands on a scene of another number).
void TStoryForm::LocateScene(int16_t SceneNumber) {
  if (Scenes->Active() && Scenes->WholeNumberColumn(*ScenesNUMBER)) {
    if (!Scenes->FindKey({{ScenesNUMBER, SceneNumber}})) {
      Scenes->Last();
      return;
    }
    if (ScenesNUMBER->AsInteger() == static_cast<int32_t>(SceneNumber)) return;
  }
  Scenes->First();
  while (!Scenes->EOF()) {
    if (ScenesNUMBER->AsInteger() == static_cast<int32_t>(SceneNumber)) return;
    Scenes->Next();
  }
}

void TStoryForm::BoxScenesClick(QObject*) {
  const int selected = BoxScenes->ItemIndex();
  if (selected != -1)
    LocateScene(Low16(TextToInteger(BoxScenes->Items().Strings(selected).left(3))));
  UpdateMoveButtons();
}

void TStoryForm::ButtonMoveUpClick(QObject*) {
  if (ScenesNUMBER->AsInteger() > 1) MoveScene(-1);
}

void TStoryForm::ButtonMoveDownClick(QObject*) {
  if (ScenesNUMBER->AsInteger() < Apollo3->Count()) MoveScene(+1);
}

void TStoryForm::MoveScene(int16_t Delta) {
  Scenes->DisableControls();
  try {
    Scenes->Edit();
    const int16_t n = Low16(ScenesNUMBER->AsInteger());
    const int16_t neighbour = Low16(n + Delta);
    ScenesNUMBER->SetAsInteger(0);
    // Posts the moving scene with the number 0, ahead of the story's other
    // scenes, then finds the neighbour.
    LocateScene(neighbour);
    Scenes->Edit();
    ScenesNUMBER->SetAsInteger(n);
    Scenes->Post();
    LocateScene(0);
    Scenes->Edit();
    ScenesNUMBER->SetAsInteger(neighbour);
    Scenes->Post();
    RefreshSceneList();
    BoxScenes->SetItemIndex(Low16(n - 1 + Delta));
    LocateScene(neighbour);
    UpdateMoveButtons();
  } catch (...) {
    Scenes->EnableControls();
    throw;
  }
  Scenes->EnableControls();
}

// Runs before the current scene is removed; an error here cancels the
// deletion, and the numbers already changed stay changed.
void TStoryForm::ScenesBeforeDelete(TDataset*) {
  if (!renumberOnDelete_) return;  // a worked-out cascade gave the numbers already
  TBookmark deleted = Scenes->GetBookmark();
  const int16_t first = Low16(ScenesNUMBER->AsInteger() + 1);
  const int16_t last = Low16(Apollo3->Count());
  try {
    for (int16_t i = first; i <= last; ++i) {
      LocateScene(i);
      Scenes->Edit();
      ScenesNUMBER->SetAsInteger(Low16(i - 1));
      Scenes->Post();
      if (i == INT16_MAX) break;
    }
    Scenes->GotoBookmark(deleted);
  } catch (...) {
    Scenes->FreeBookmark(deleted);
    throw;
  }
  Scenes->FreeBookmark(deleted);
}

}  // namespace plotkit
