// Filling the related-person list: the full names of the current story's
// characters, in the order of the characters table, read afresh each time
// the list drops down.
#include <QScopeGuard>

#include "workbench/relform.h"
#include "workbench/storyform.h"
#include "workbench/tablewalk.h"

namespace plotkit {

void TRelForm::BoxPerson2DropDown(QObject*) {
  TDataset& chars = *StoryForm->Chars;
  // Emptying the box empties its text too; the text shown (the record's
  // related person, or what was typed and not yet stored) comes back once
  // the list is filled, however the filling ends.
  const QString text = BoxPerson2->Text();
  BoxPerson2->Clear();
  const auto keepText = qScopeGuard([this, &text] { BoxPerson2->SetText(text); });

  WalkAndReturn(
      chars,
      // A pending character is settled as a move would settle it; with the
      // refresh suspended, the relationships that follow the characters do
      // not hear of it, and keep their own pending record.
      [&] { chars.CheckBrowseMode(); },
      [&] {
        chars.First();
        while (!chars.EOF()) {
          BoxPerson2->Items().Add(StoryForm->CharsNAME->AsString());
          chars.Next();
        }
      });
}

}  // namespace plotkit
