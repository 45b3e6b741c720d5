// The edit commands a form's menu offers for its edits and memos: cut, copy,
// paste and undo, each acting on the form's active control, which need not
// be the control over which the menu was opened.
#pragma once

namespace plotkit {

class TForm;

enum class TEditCommand { Cut, Copy, Paste, Undo };

// Hands the form's active control its operation: cut, copy and paste go
// through the clipboard (a data-aware control first puts its record into
// edit state for a cut or a paste, as typing does); undo is the control's
// EM_UNDO, its result ignored. Does nothing when the form has no active
// control; EInvalidCast "Invalid class typecast" when the active control is
// not an edit or a memo, and then nothing changes.
void RunEditCommand(TForm& form, TEditCommand command);

}  // namespace plotkit
