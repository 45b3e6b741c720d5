// The relationship window: one relationship of the current character, the
// record on which the character window's relationships table stands. The
// related person is picked from the current story's characters.
#pragma once

#include "dataset/dataset.h"
#include "forms/dbcontrols.h"
#include "workbench/recordform.h"

namespace plotkit {

class TRelForm : public TRecordForm {
  Q_OBJECT

 public:
  TRelForm();

  TDBNavigator* DBNavigator1;
  TLabel* TextRel;  // the character whose relationships are shown, as of the last activation
  TBevel* Bevel1;
  TLabel* LabelPerson2;
  TDBComboBox* BoxPerson2;
  TLabel* LabelType;
  TDBComboBox* BoxType;
  TLabel* LabelGeneralDescription;
  TDBMemo* MemoGeneralDescription;
  TLabel* LabelChangeDuringStory;
  TDBMemo* MemoChangeDuringStory;
  // DataSource1 (TRecordForm): bound to the character window's Relationships
  // at creation.

  // FormClose and FormDeactivate (TRecordForm) post the pending relationship.
  void FormCreate(QObject* Sender);
  void BoxPerson2DropDown(QObject* Sender);
  void FormActivate(QObject* Sender);

 private:
  void MakeLayout();
};

extern TRelForm* RelForm;

}  // namespace plotkit
