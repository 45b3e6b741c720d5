// The numbers of new records. The events run after the table has filled the
// link column of a new character or scene, before the record is stored; a
// new record that is cancelled uses up no number.
#include "workbench/storyform.h"

namespace plotkit {

// The physical count + 1 while it is free (see TRecordNumbers).
void TStoryForm::StoriesNewRecord(TDataset*) {
  StoriesNUMBER->SetAsInteger(storyNumbers_.NextNumber(*Stories, *StoriesNUMBER));
}

void TStoryForm::CharsNewRecord(TDataset*) {
  CharsNUMBER->SetAsInteger(charNumbers_.NextNumber(*Chars, *CharsNUMBER));
}

// The current story's scene count + 1 (deleted scenes not counted).
void TStoryForm::ScenesNewRecord(TDataset*) { ScenesNUMBER->SetAsInteger(Apollo3->Count() + 1); }

}  // namespace plotkit
