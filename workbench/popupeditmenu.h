// The pop-up edit menu of the story, scene and character windows, carried by
// their edits and memos: Cut, Copy, Paste and Undo, in that order. Each item
// runs a command of the window that acts on the window's active control
// (RunEditCommand), not on the control over which the menu was opened; its
// short-cut runs it while the focus is in a carrying control. The three
// windows inherit their menu and its commands from here.
#pragma once

#include "forms/controls.h"

namespace plotkit {

class TForm;

class TPopupEditMenu {
 public:
  TPopupEditMenu(const TPopupEditMenu&) = delete;
  TPopupEditMenu& operator=(const TPopupEditMenu&) = delete;

  // Owned by the window.
  TPopupMenu* PopupMenu1;
  TMenuItem* Cut1;    // "&Cut", Ctrl+X
  TMenuItem* Copy1;   // "&Copy", Ctrl+C
  TMenuItem* Paste1;  // "&Paste", Ctrl+V
  TMenuItem* Undo1;   // "&Undo", Ctrl+Z

  void Cut1Click(QObject* Sender);
  void Copy1Click(QObject* Sender);
  void Paste1Click(QObject* Sender);
  void Undo1Click(QObject* Sender);

 protected:
  explicit TPopupEditMenu(TForm* window);
  ~TPopupEditMenu() = default;

 private:
  TForm* window_;
};

}  // namespace plotkit
