// The scene window: one scene of the current story, the record on which the
// story window's scenes table stands. In the scene's text, Ctrl+1 to Ctrl+9
// insert the cue of the story's first to ninth character.
#pragma once

#include <cstdint>

#include "dataset/dataset.h"
#include "forms/dbcontrols.h"
#include "workbench/popupeditmenu.h"
#include "workbench/recordform.h"

namespace plotkit {

class TSceneForm : public TRecordForm, public TPopupEditMenu {
  Q_OBJECT

 public:
  // The most the scene's text holds, a line break counting two: what may be
  // typed or pasted into it, and what a stored text may hold to be shown.
  static constexpr int TextLimit = 32767;

  TSceneForm();

  TTabbedNotebook* TabbedNotebook1;
  TDBNavigator* DBNavigator1;
  TDBMemo* MemoNotes;
  // DataSource1 (TRecordForm): bound to the story window's Scenes at creation.
  TDBText* DBText3;     // the scene's location, in the title line
  TLabel* Label1;
  TLabel* Label2;
  TDBMemo* MemoText;
  TDBEdit* EditLocation;
  TDBText* TextNumber;  // the scene's number, in the title line
  // PopupMenu1 (TPopupEditMenu): carried by EditLocation, EditNumber,
  // MemoOutline, MemoNotes and MemoText.
  TLabel* Label3;
  TDBEdit* EditNumber;
  TDBMemo* MemoOutline;

  void FormCreate(QObject* Sender);
  // FormClose and FormDeactivate (TRecordForm) post the pending scene.
  void MemoTextKeyDown(QObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void DBNavigator1Click(QObject* Sender, TNavigateBtn Button);

 private:
  // The layout: the top strip, then the notebook with one function per page.
  void LayOut();
  void LayOutTopStrip(QWidget* strip);
  void LayOutMainPage(QWidget* page);
  void LayOutNotesPage(QWidget* page);
  void LayOutTextPage(QWidget* page);
};

extern TSceneForm* SceneForm;

}  // namespace plotkit
