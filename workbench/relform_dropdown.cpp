// Filling the related-person list: the full names of the current story's
// characters, in the order of the characters table, read afresh each time
// the list drops down.
#include <functional>
#include <memory>

#include "workbench/relform.h"
#include "workbench/storyform.h"

namespace plotkit {

void TRelForm::BoxPerson2DropDown(QObject*) {
  TTable* chars = StoryForm->Chars;
  // Emptying the box empties its text too; the text shown (the record's
  // related person, or what was typed and not yet stored) comes back once
  // the list is filled, however the filling ends.
  const QString text = BoxPerson2->Text();
  BoxPerson2->Clear();
  const std::unique_ptr<TDBComboBox, std::function<void(TDBComboBox*)>> keepText(
      BoxPerson2, [&text](TDBComboBox* box) { box->SetText(text); });

  // A pending character is settled as a move would settle it.
  chars->CheckBrowseMode();
  TBookmark here = chars->GetBookmark();
  chars->DisableControls();
  // On the way out, also after an error: the position is released and the
  // refresh resumes; after an error the table is not moved back.
  const std::unique_ptr<TTable, std::function<void(TTable*)>> resume(chars, [&here](TTable* table) {
    table->FreeBookmark(here);
    table->EnableControls();
  });
  chars->First();
  while (!chars->EOF()) {
    BoxPerson2->Items().Add(StoryForm->CharsNAME->AsString());
    chars->Next();
  }
  chars->GotoBookmark(here);
}

}  // namespace plotkit
