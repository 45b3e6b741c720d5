// What a deleted story or character takes with it. Nothing of a cascade is
// undone when a later step fails: what was deleted stays deleted, and the
// story (or character) stays with its remaining records.
#include "workbench/charform.h"
#include "workbench/scenecascade.h"
#include "workbench/storyform.h"
#include "workbench/tablewalk.h"

namespace plotkit {

// Every deletion of a character first takes its relationships (through
// CharsBeforeDelete); every deletion of a scene renumbers the later scenes
// (ScenesBeforeDelete).
void TStoryForm::StoriesBeforeDelete(TDataset*) {
  Chars->First();
  while (!Chars->EOF()) Chars->Delete();
  Scenes->First();
  // Scenes numbered 1 to n: the first deletion, carried out, reaches every
  // scene of the story once (its renumbering seeks each later number), so
  // the scene window's text control has shown each of them; what the others
  // would do is then worked out and written directly.
  if (WorkOutSceneCascade && !Scenes->EOF() && ScenesNumberedInOrder()) {
    Scenes->Delete();
    DeleteScenesWorkedOut();
  }
  while (!Scenes->EOF()) Scenes->Delete();
}

// Whether the current story's scenes bear the numbers 1 to n, once each, in
// a column of whole numbers (at most 32767 scenes).
bool TStoryForm::ScenesNumberedInOrder() {
  if (!Scenes->WholeNumberColumn(*ScenesNUMBER) || Apollo3->Count() > INT16_MAX) return false;
  bool inOrder = true;
  WalkAndReturn(
      *Scenes, [] {},
      [&] {
        int32_t expected = 1;
        for (Scenes->First(); !Scenes->EOF() && inOrder; Scenes->Next())
          inOrder = ScenesNUMBER->AsInteger() == expected++;
      });
  return inOrder;
}

// The rest of the cascade from where the table stands: each scene, in the
// order the one-by-one deletions would take them, given the number it would
// bear then and deleted, without renumbering the others again.
void TStoryForm::DeleteScenesWorkedOut() {
  if (Scenes->IsEmpty()) return;
  std::vector<TSceneNumber> scenes;
  const uint32_t current = Scenes->GetBookmark().recno;
  Scenes->DisableControls();
  renumberOnDelete_ = false;
  try {
    for (Scenes->First(); !Scenes->EOF(); Scenes->Next())
      scenes.push_back({Scenes->GetBookmark().recno, ScenesNUMBER->AsInteger()});
    for (const TSceneNumber& scene : SceneCascade(std::move(scenes), current)) {
      Scenes->GotoBookmark(TBookmark{scene.recno});
      if (ScenesNUMBER->AsInteger() != scene.number) {
        Scenes->Edit();
        ScenesNUMBER->SetAsInteger(scene.number);
        Scenes->Post();
      }
      Scenes->Delete();
    }
  } catch (...) {
    renumberOnDelete_ = true;
    Scenes->EnableControls();
    throw;
  }
  renumberOnDelete_ = true;
  Scenes->EnableControls();
}

// The character window's relationships table holds exactly the relationships
// the character owns. Relationships of other characters that name this one
// as the related person keep the name.
void TStoryForm::CharsBeforeDelete(TDataset*) {
  TTable* relationships = CharForm->Relationships;
  relationships->First();
  while (!relationships->EOF()) relationships->Delete();
}

}  // namespace plotkit
