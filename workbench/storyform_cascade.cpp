// What a deleted story or character takes with it. Nothing of a cascade is
// undone when a later step fails: what was deleted stays deleted, and the
// story (or character) stays with its remaining records.
#include "workbench/charform.h"
#include "workbench/storyform.h"

namespace plotkit {

// Every deletion of a character first takes its relationships (through
// CharsBeforeDelete); every deletion of a scene renumbers the later scenes
// (ScenesBeforeDelete).
void TStoryForm::StoriesBeforeDelete(TDataset*) {
  Chars->First();
  while (!Chars->EOF()) Chars->Delete();
  Scenes->First();
  while (!Scenes->EOF()) Scenes->Delete();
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
