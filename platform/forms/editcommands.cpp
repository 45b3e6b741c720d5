#include "forms/editcommands.h"

#include "forms/form.h"

namespace plotkit {

void RunEditCommand(TForm& form, TEditCommand command) {
  QWidget* active = form.ActiveControl();
  if (active == nullptr) return;
  TCustomEdit* edit = Cast<TCustomEdit>(active);
  switch (command) {
    case TEditCommand::Cut:
      edit->CutToClipboard();
      break;
    case TEditCommand::Copy:
      edit->CopyToClipboard();
      break;
    case TEditCommand::Paste:
      edit->PasteFromClipboard();
      break;
    case TEditCommand::Undo:
      edit->Perform(EM_UNDO, 0, 0);
      break;
  }
}

}  // namespace plotkit
