/*
 * Builds the edit menu and routes its four items to the window's edit commands. The constructor
 * adds the items, then gives each an OnClick that calls the matching handler, and the handler
 * passes window_ to RunEditCommand.
 */
#include "workbench/popupeditmenu.h"

#include <utility>

#include "forms/editcommands.h"
#include "forms/form.h"

namespace plotkit {

// TCharForm passes itself here, which works because its TRecordForm base is listed first and so is
// already constructed when the menu takes the window as parent.
TPopupEditMenu::TPopupEditMenu(TForm* window) : window_(window) {
  PopupMenu1 = new TPopupMenu(window);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Cut1 = PopupMenu1->Add(QStringLiteral("&Cut"), QStringLiteral("Ctrl+X"));
  Copy1 = PopupMenu1->Add(QStringLiteral("&Copy"), QStringLiteral("Ctrl+C"));
  Paste1 = PopupMenu1->Add(QStringLiteral("&Paste"), QStringLiteral("Ctrl+V"));
  Undo1 = PopupMenu1->Add(QStringLiteral("&Undo"), QStringLiteral("Ctrl+Z"));
  Cut1->OnClick = [this](QObject* s) { Cut1Click(s); };
  Copy1->OnClick = [this](QObject* s) { Copy1Click(s); };
  Paste1->OnClick = [this](QObject* s) { Paste1Click(s); };
  Undo1->OnClick = [this](QObject* s) { Undo1Click(s); };
  const std::pair<TMenuItem*, const char*> names[] = {
      {Cut1, "Cut1"}, {Copy1, "Copy1"}, {Paste1, "Paste1"}, {Undo1, "Undo1"}};
  // The object name goes on the item's action, not on the item.
  for (const auto& [item, name] : names) item->Action()->setObjectName(QString::fromLatin1(name));
}

void TPopupEditMenu::Cut1Click(QObject*) { RunEditCommand(*window_, TEditCommand::Cut); }
void TPopupEditMenu::Copy1Click(QObject*) { RunEditCommand(*window_, TEditCommand::Copy); }
void TPopupEditMenu::Paste1Click(QObject*) { RunEditCommand(*window_, TEditCommand::Paste); }
void TPopupEditMenu::Undo1Click(QObject*) { RunEditCommand(*window_, TEditCommand::Undo); }

}  // namespace plotkit
