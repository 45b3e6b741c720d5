// The cue shortcut of the scene's text: Ctrl+1 to Ctrl+9 insert at the caret
// the cue of the story's first to ninth character, a tab, the character's
// short name (else its full name) in capitals and one blank, by way of the
// clipboard.
#include <QScopeGuard>

#include "dataset/sysutils.h"
#include "forms/dialogs.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace plotkit {

namespace {

// The virtual-key codes of the main keyboard's digit keys 1 and 9.
constexpr std::uint16_t VK_1 = 0x31;
constexpr std::uint16_t VK_9 = 0x39;

}  // namespace

void TSceneForm::MemoTextKeyDown(QObject*, std::uint16_t& Key, TShiftState Shift) {
  if (Shift != ssCtrl || Key < VK_1 || Key > VK_9) return;
  const int n = Key - VK_1;
  const std::int32_t count = StoryForm->Apollo2->Count();
  if (n >= count) return;

  TDataset* chars = StoryForm->Chars;
  chars->DisableControls();
  const auto resume = qScopeGuard([chars] { chars->EnableControls(); });
  // A pending new or changed character is not remembered: the walk settles
  // it, and the table stays on the cue's character afterwards.
  TBookmark here = chars->State() == dsBrowse ? chars->GetBookmark() : TBookmark();
  try {
    chars->First();
    chars->MoveBy(n);
    QString name = chars->FieldByName(QStringLiteral("ALIAS"))->AsString();
    if (name.isEmpty()) name = chars->FieldByName(QStringLiteral("NAME"))->AsString();
    Clipboard()->SetAsText(QLatin1Char('\t') + AsciiUpperCase(name) + QLatin1Char(' '));
    MemoText->PasteFromClipboard();
  } catch (...) {
    // The failure is the one reported; the way back is tried all the same.
    try {
      chars->GotoBookmark(here);
    } catch (...) {
    }
    chars->FreeBookmark(here);
    throw;
  }
  chars->GotoBookmark(here);
  chars->FreeBookmark(here);
}

}  // namespace plotkit
