// The story window: the hub of the workbench. It edits the current story,
// shows the story's characters in a grid and its scenes in an ordered list,
// leads to the character and scene windows, keeps the story's hero among its
// characters and takes a story's characters, their relationships and its
// scenes with it when the story is deleted. It holds the story database
// (TStoryDatabase), which the other windows share, and the settings file.
//
// The class is split over files by concern:
//   storyform.cpp            creation, destruction, activation, double clicks
//   storyform_layout.cpp     the controls, one function per notebook page
//   storyform_hero.cpp       the hero box and the hero picture
//   storyform_cascade.cpp    what a deleted story or character takes with it
//   storyform_numbering.cpp  the numbers of new stories, characters, scenes
//   storyform_scenes.cpp     the scene list and the scene order
#pragma once

#include <cstdint>
#include <memory>

#include "dataset/inifile.h"
#include "forms/componentlist.h"
#include "forms/controls.h"
#include "forms/dbcontrols.h"
#include "forms/dialogs.h"
#include "forms/form.h"
#include "workbench/popupeditmenu.h"
#include "workbench/recordnumbers.h"
#include "workbench/storydatabase.h"

namespace plotkit {

class TStoryForm : public TForm, public TStoryDatabase, public TPopupEditMenu {
  Q_OBJECT

 public:
  TStoryForm();
  ~TStoryForm() override;

  // Top strip.
  TDBNavigator* DBNavigator1;  // the stories: First .. Last, Insert, Delete, Post
  TDBText* DBText2;            // the story's name

  TTabbedNotebook* TabbedNotebook1;  // "Main", "Outline", "Notes", "Characters", "Scenes"

  // Page "Main".
  TLabel* LabelName;
  TDBEdit* EditName;
  TLabel* LabelCategory;
  TDBComboBox* BoxCategory;
  TLabel* LabelConcept;
  TDBMemo* MemoConcept;
  TLabel* LabelHero;
  TDBComboBox* BoxHero;
  TImage* Image1;  // the hero picture

  // Pages "Outline" and "Notes".
  TDBMemo* MemoOutline;
  TDBMemo* MemoNotes;

  // Page "Characters".
  TDBGrid* DBGrid1;

  // Page "Scenes".
  TLabel* Label4;  // "#"
  TLabel* Label5;  // "Location"
  TListBox* BoxScenes;
  TButton* ButtonMoveUp;
  TButton* ButtonMoveDown;

  // PopupMenu1 (TPopupEditMenu): carried by EditName, MemoConcept,
  // MemoOutline and MemoNotes.
  // The screenplay command asks for its file through it.
  TSaveDialog* SaveDialog1;

  // "Plotkit.INI": lives as long as the window.
  std::unique_ptr<TIniFile> SettingsFile;

  // Creation, destruction, activation.
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void FormActivate(QObject* Sender);
  void FormDeactivate(QObject* Sender);

  // Leading to the other windows.
  void DBGrid1DblClick(QObject* Sender);
  void BoxScenesDblClick(QObject* Sender);

  // The hero.
  void BoxHeroDropDown(QObject* Sender);
  void StoriesHEROChange(TField* Sender);
  void Image1Click(QObject* Sender);

  // Cascades.
  void StoriesBeforeDelete(TDataset* DataSet);
  void CharsBeforeDelete(TDataset* DataSet);

  // Numbering of new records.
  void StoriesNewRecord(TDataset* DataSet);
  void CharsNewRecord(TDataset* DataSet);
  void ScenesNewRecord(TDataset* DataSet);

  // The scene order.
  void ScenesBeforeDelete(TDataset* DataSet);
  void DBNavigator1Click(QObject* Sender, TNavigateBtn Button);
  void BoxScenesClick(QObject* Sender);
  void ButtonMoveUpClick(QObject* Sender);
  void ButtonMoveDownClick(QObject* Sender);
  void RefreshSceneList();
  void UpdateMoveButtons();
  void LocateScene(int16_t SceneNumber);
  void MoveScene(int16_t Delta);

  // The Generate Screenplay command.
  void WriteScreenplay();

  // For tests: false runs a story cascade's scene deletions one by one, each
  // with its renumbering, where they can be worked out ahead.
  static inline bool WorkOutSceneCascade = true;

 private:
  void LayOutTopStrip(QWidget* strip);
  void LayOutMainPage(QWidget* page);
  void LayOutOutlinePage(QWidget* page);
  void LayOutNotesPage(QWidget* page);
  void LayOutCharactersPage(QWidget* page);
  void LayOutScenesPage(QWidget* page);
  void SetEvents();
  bool ScenesNumberedInOrder();
  void DeleteScenesWorkedOut();

  // False while a worked-out cascade deletes scenes without renumbering.
  bool renumberOnDelete_ = true;

  // The numbers borne by the stories and by the characters (all stories).
  TRecordNumbers storyNumbers_;
  TRecordNumbers charNumbers_;
  TComponentList components_;
};

extern TStoryForm* StoryForm;

}  // namespace plotkit
