// The character window: one character of the current story, the record on
// which the story window's characters table stands, on five pages; the last
// lists the character's relationships. It owns the relationships table.
#pragma once

#include "dataset/dataset.h"
#include "dataset/ttable.h"
#include "forms/dbcontrols.h"
#include "workbench/popupeditmenu.h"
#include "workbench/recordform.h"

namespace plotkit {

class TCharForm : public TRecordForm, public TPopupEditMenu {
  Q_OBJECT

 public:
  TCharForm();

  TDBNavigator* DBNavigator1;
  TDBText* DBText2;  // the character's full name
  TTabbedNotebook* TabbedNotebook1;

  // Page "Main"
  TLabel* LabelName;
  TDBEdit* EditName;
  TLabel* LabelAlias;
  TDBEdit* EditAlias;
  TLabel* LabelRole;
  TDBComboBox* BoxRole;
  TLabel* LabelPhysicaldescription;
  TDBEdit* EditPhysicaldescription;
  TLabel* LabelPersonality;
  TDBMemo* MemoPersonality;
  TLabel* LabelChangeDuringStory;
  TDBMemo* MemoChangeDuringStory;
  TLabel* LabelOccupation;
  TDBEdit* EditOccupation;

  // Page "Motivation"
  TLabel* LabelOuterMotivation;
  TDBMemo* MemoOuterMotivation;
  TLabel* LabelOuterConflict;
  TDBMemo* MemoOuterConflict;
  TLabel* LabelInnerMotivation;
  TDBMemo* MemoInnerMotivation;
  TLabel* LabelInnerConflict;
  TDBMemo* MemoInnerConflict;

  // Pages "Background", "Notes" and "Relationships"
  TDBMemo* MemoBackground;
  TDBMemo* MemoNotes;
  TDBGrid* DBGrid1;  // on DataSource2

  // PopupMenu1 (TPopupEditMenu): carried by every edit and memo of the
  // window.

  // DataSource1 (TRecordForm): bound to the story window's Chars at creation.

  TTable* Relationships;
  TStringField* RelationshipsTYPE;
  TStringField* RelationshipsDESCRIP;
  TStringField* RelationshipsCHANGE;
  TFloatField* RelationshipsPERSON1;
  TStringField* RelationshipsPERSON2;
  TDataSource* DataSource2;  // Relationships

  void FormCreate(QObject* Sender);
  // FormClose and FormDeactivate (TRecordForm) post the pending character.
  void DBNavigator1Click(QObject* Sender, TNavigateBtn Button);
  void DBGrid1DblClick(QObject* Sender);

 private:
  // The layout, a function per part of the window (charform_layout.cpp).
  void MakeTitleRow();
  void MakeMainPage(QWidget* page);
  void MakeMotivationPage(QWidget* page);
  void MakeBackgroundPage(QWidget* page);
  void MakeNotesPage(QWidget* page);
  void MakeRelationshipsPage(QWidget* page);
};

extern TCharForm* CharForm;

}  // namespace plotkit
