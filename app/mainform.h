// The main window: the MDI frame with the program's main menu.
#pragma once

#include "forms/form.h"

namespace plotkit {

class TMainForm : public TForm {
  Q_OBJECT

 public:
  TMainForm();

  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* GenerateScreenplay;
  TMenuItem* N1;
  TMenuItem* Exit;
  TMenuItem* Settings1;
  TMenuItem* Help2;
  TMenuItem* AuthorInfo1;
  TMenuItem* Contents1;
  TMenuItem* N2;
  TMenuItem* About1;
  TMenuItem* Database1;
  TMenuItem* Pack1;
  TMenuItem* Recall1;

  void FormCreate(QObject* Sender);
  void GenerateScreenplayClick(QObject* Sender);
  void AuthorInfo1Click(QObject* Sender);
  void Contents1Click(QObject* Sender);
  void ExitClick(QObject* Sender);
  void About1Click(QObject* Sender);
  void Pack1Click(QObject* Sender);
  void Recall1Click(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);

 private:
  // The Database menu's commands first open the four tables (an open table
  // stays as it is).
  void OpenAllTables();
};

extern TMainForm* MainForm;

}  // namespace plotkit
